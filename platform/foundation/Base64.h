// Base64 text of the standard alphabet (A-Z a-z 0-9 + /) with "=" padding.
//
// Decoding is strict, as the platform's default Base64 decoding: the length must be a multiple of
// four, padding may only end the text, and any other character (white space and line breaks
// included) makes the whole text invalid. Surplus bits in the last group are ignored. Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"

namespace platform::base64 {

[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);
// Appends the encoding to `out`.
void encodeAppend(std::span<const std::uint8_t> bytes, std::string& out);

// Replaces `out` with the decoded bytes; false (with `out` unspecified) when the text is invalid.
[[nodiscard]] bool decode(std::string_view text, Data& out);
[[nodiscard]] std::optional<Data> decode(std::string_view text);
// The number of bytes `text` decodes to when it is valid (any number for invalid text).
[[nodiscard]] std::size_t decodedSize(std::string_view text);

// Base64 text that arrives in pieces (a JSON string read in chunks), decoded as it comes under the
// rules of `decode`, so the text itself is never held whole.
class StreamDecoder {
 public:
  // Appends the bytes of `text` to `out`; false once the text so far cannot be valid (nothing
  // more is appended then).
  bool append(std::string_view text, Data& out);
  // Whether the whole text was valid; the decoder is then ready for another text.
  [[nodiscard]] bool finish();

 private:
  bool appendGroups(const unsigned char* s, std::size_t groups, Data& out);

  unsigned char pending_[4] = {};
  std::size_t pendingCount_ = 0;
  bool padded_ = false;  // a group with padding was seen: the text must end
  bool failed_ = false;
};

}  // namespace platform::base64
