#include <gtest/gtest.h>

#include "QuilloryResources/HexColor.h"

namespace quillory {
namespace {

TEST(HexColor, ReadsByTrimmedCharacterCount) {
  struct Case {
    std::string text;
    int red, green, blue, alpha;  // out of 255
  };
  const std::vector<Case> cases = {
      {"#FF8800", 255, 136, 0, 255},
      {"ff8800", 255, 136, 0, 255},
      {"  #ff8800\n", 255, 136, 0, 255},
      {"80FF0000", 255, 0, 0, 128},       // AARRGGBB
      {"0x112233", 0x11, 0x22, 0x33, 0},  // 0x counts: eight characters, alpha from "0x"
      {"0x1234", 0, 0x12, 0x34, 255},     // six characters with the prefix
      {"zzzzzz", 0, 0, 0, 255},           // six characters, nothing scannable
      {"12zzzz", 0, 0, 0x12, 255},        // scanning stops at the first non-hex character
      {"fff", 1, 1, 0, 1},                // any other count: the fixed near-black
      {"", 1, 1, 0, 1},
      {"#", 1, 1, 0, 1},
      {"FF88001", 1, 1, 0, 1},
      {"e\u0301e\u0301e\u0301", 1, 1, 0, 1},  // three characters, six code points
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto rgba = colorFromHex(c.text).resolve();
    ASSERT_TRUE(rgba);
    EXPECT_DOUBLE_EQ(rgba->red, c.red / 255.0);
    EXPECT_DOUBLE_EQ(rgba->green, c.green / 255.0);
    EXPECT_DOUBLE_EQ(rgba->blue, c.blue / 255.0);
    EXPECT_DOUBLE_EQ(rgba->alpha, c.alpha / 255.0);
  }
}

TEST(HexColor, BrandColourIsItsHexText) {
  Brand brand;
  brand.color = "#336699";
  EXPECT_EQ(colorForBrand(brand), colorFromHex("336699"));
  EXPECT_EQ(colorForBrand(brand), platform::Color::sRGB(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0));
}

}  // namespace
}  // namespace quillory
