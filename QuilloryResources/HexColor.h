// Brand colours: the colour of a hexadecimal colour text, and a brand's colour.
//
// `colorFromHex` never fails. It trims every character that is not a letter, mark or digit from
// both ends ("#", white space), scans a hexadecimal number from the start (an optional "0x"
// prefix is accepted and counts toward the length; scanning stops at the first non-hex
// character; nothing scanned reads as 0), then goes by the number of user-perceived characters
// of the trimmed text:
//   8   AARRGGBB
//   6   RRGGBB, opaque
//   any other count: red 1/255, green 1/255, blue 0, opacity 1/255 (almost black, almost clear)
// The result is an sRGB colour with each component divided by 255. Safe on any thread.
#pragma once

#include <string_view>

#include "BrandRecord/Brand.h"
#include "platform/ui/Color.h"

namespace quillory {

[[nodiscard]] platform::Color colorFromHex(std::string_view text);

// `colorFromHex` of the brand's `color`.
[[nodiscard]] platform::Color colorForBrand(const Brand& brand);

}  // namespace quillory
