// The JSON form of the card list file `items.json`: one array of card objects.
//
// Decoding is strict, as the containing app's platform decoder: texts are JSON strings, flags JSON
// booleans, colour components and instants JSON numbers (instants are seconds since 2001-01-01
// 00:00:00 UTC), `useCount` an integral number within 64 bits, `uuid` hyphenated UUID text in
// either letter case, `barcodeImage` Base64 text. A key that is absent or null gives an absent
// optional; a required key that is absent or null, a value of the wrong JSON type (also under an
// optional key), malformed JSON or invalid UTF-8 anywhere fails the whole list. Unknown keys are
// ignored (their values are still checked to be JSON). Of repeated keys the last one counts.
//
// The decoder works straight on the bytes, without a document tree, and decodes Base64 into the
// card's byte buffer, so a load needs little more memory than the file and the cards.
//
// Encoding writes the same keys in declaration order with the same value forms and leaves out
// absent optionals; numbers in their shortest form that reads back the same. It fails only for a
// number that JSON cannot hold (infinite or NaN). Thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "QuilloryWidgetExtension/CodableItem.h"

namespace quillory {

inline constexpr const char* kDecodingErrorDomain = "DecodingError";

// Error codes of kDecodingErrorDomain.
enum class DecodingErrorCode { dataCorrupted = 1, keyNotFound, valueNotFound, typeMismatch };

[[nodiscard]] platform::Result<std::vector<CodableItem>> decodeCardList(std::string_view json);

[[nodiscard]] platform::Result<std::string> encodeCardList(std::span<const CodableItem> items);
[[nodiscard]] platform::Result<std::string> encodeCard(const CodableItem& item);

}  // namespace quillory
