/*
 * Turns a hexadecimal colour text into an sRGB colour, and turns a brand's colour text into its
 * colour.
 */
#include "QuilloryResources/HexColor.h"

#include <cstdint>

#include "platform/foundation/Text.h"

namespace quillory {

platform::Color colorFromHex(std::string_view text) {
  namespace pt = platform::text;
  const std::string trimmed = pt::trimming(text, pt::CharacterSet::alphanumerics, true);
  const std::uint64_t number = pt::scanHexUInt64(trimmed).value;
  std::uint64_t alpha = 1;
  std::uint64_t red = 1;
  std::uint64_t green = 1;
  std::uint64_t blue = 0;
  // The count is of user-perceived characters of the trimmed text. For example, "#FF8000" trims to
  // six characters and scans as 0xFF8000, giving red 255, green 128, blue 0 and alpha 255, that is
  // (1, 0.502, 0, 1).
  switch (pt::characterCount(trimmed)) {
    case 8:
      alpha = number >> 24;
      red = (number >> 16) & 0xff;
      green = (number >> 8) & 0xff;
      blue = number & 0xff;
      break;
    case 6:
      red = number >> 16;
      green = (number >> 8) & 0xff;
      blue = number & 0xff;
      alpha = 255;
      break;
    default:
      break;
  }
  return platform::Color::sRGB(static_cast<double>(red) / 255, static_cast<double>(green) / 255,
                               static_cast<double>(blue) / 255, static_cast<double>(alpha) / 255);
}

platform::Color colorForBrand(const Brand& brand) { return colorFromHex(brand.color); }

}  // namespace quillory
