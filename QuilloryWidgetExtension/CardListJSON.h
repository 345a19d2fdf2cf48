// The JSON form of the card list file `items.json`: one array of card objects.
//
// Decoding is strict, as the containing app's platform decoder: texts are JSON strings, flags JSON
// booleans, colour components and instants JSON numbers (instants are seconds since 2001-01-01
// 00:00:00 UTC, any finite number), `useCount` an integral number within 64 bits, `uuid`
// hyphenated UUID text in either letter case, `barcodeImage` Base64 text. A key that is absent or
// null gives an absent optional; a required key that is absent or null, a value of the wrong JSON
// type (also under an optional key), malformed JSON, invalid UTF-8 or nesting deeper than the
// platform's limit anywhere fails the whole list. Unknown keys are ignored (their values are still
// checked to be JSON). Of repeated keys only the last one counts, also when an earlier one holds a
// value of the wrong type. A number too small for a double reads as zero. Failures are
// `platform::DecodingError`s handed back as error values: a text that is not JSON is reported
// before any card's fault, and of the cards' faults the first card's, in the order of the fields.
//
// The decoder streams over the text (detail/CardListDecoder.h, which takes it in pieces) without a
// document tree and decodes Base64 into the card's byte buffer as it goes, so a load needs little
// more memory than the cards.
//
// Encoding writes the same keys in declaration order with the same value forms and leaves out
// absent optionals; numbers in their shortest form that reads back the same. It fails only for a
// number that JSON cannot hold (infinite or NaN). Thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuilloryWidgetExtension/CodableItem.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Error.h"

namespace quillory {

using platform::kDecodingErrorDomain;

// Hooks of one decoding, for a caller that keeps its memory low while it decodes.
struct CardListDecoding {
  // Called before each card with a number of leading bytes of the text that the decoder will not
  // read again (a multiple of the pieces it takes the text in), so that the caller can give their
  // memory back.
  std::function<void(std::size_t consumed)> consumed;
};

[[nodiscard]] platform::Result<std::vector<CodableItem>> decodeCardList(
    std::string_view json, const CardListDecoding& hooks = {});

[[nodiscard]] platform::Result<std::string> encodeCardList(std::span<const CodableItem> items);
[[nodiscard]] platform::Result<std::string> encodeCard(const CodableItem& item);

}  // namespace quillory
