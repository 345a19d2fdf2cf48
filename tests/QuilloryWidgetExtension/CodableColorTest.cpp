/*
 * Tests colour handling for widget cards. It covers how a stored CodableColor turns into a display
 * colour, the table between names and system colours, the text colour chosen for a card background
 * by contrast, and which CodableItem fields count for equality. colorOf builds the stored colours
 * the cases need. Each table test runs its cases under SCOPED_TRACE so a failure names its case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuilloryWidgetExtension/CodableColor.h"
#include "QuilloryWidgetExtension/CodableItem.h"
#include "QuilloryWidgetExtension/GeneratedAssetSymbols.h"

using platform::Color;
using quillory::CodableColor;
using quillory::CodableItem;

namespace {

// Built field by field: brace-initialised tables of optional texts trip a false warning of g++ 12.
CodableColor colorOf(const char* name, std::optional<double> red = {},
                     std::optional<double> green = {}, std::optional<double> blue = {},
                     std::optional<double> opacity = {}) {
  CodableColor color;
  // A null name leaves the name unset, which the cases with components only need.
  if (name != nullptr) color.name = name;
  color.red = red;
  color.green = green;
  color.blue = blue;
  color.opacity = opacity;
  return color;
}

}  // namespace

TEST(CodableColor, ResolvesNameThenComponentsThenAccent) {
  struct Case {
    const char* label;
    CodableColor color;
    Color expected;
  };
  // A known name wins even when components are set. An unknown or wrongly cased name falls through
  // to the components, and those count only when all four are set. Red, green and blue without
  // opacity therefore resolve to the accent colour, as does a colour with nothing set.
  const std::vector<Case> cases = {
      {"nothing set", colorOf(nullptr), Color::accentColor()},
      {"known name", colorOf("teal"), Color::teal()},
      {"name wins over components", colorOf("red", 0, 1, 0, 1), Color::red()},
      {"names are case-sensitive", colorOf("Blue"), Color::accentColor()},
      {"asset colour name", colorOf("dark gray"),
       quillory::color(quillory::ColorResource::darkGray)},
      {"unknown name with components", colorOf("crimson", 1, 0, 0, 1), Color::sRGB(1, 0, 0, 1)},
      {"components only", colorOf(nullptr, 0.2, 0.4, 0.6, 0.8), Color::sRGB(0.2, 0.4, 0.6, 0.8)},
      {"three components", colorOf(nullptr, 1, 0, 0), Color::accentColor()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // On failure, the resolved colour's description is printed.
    EXPECT_EQ(c.color.resolvedColor(), c.expected) << c.color.resolvedColor().description();
  }
}

TEST(CodableColor, ColorNameIsTheReverseOfTheNameTable) {
  // Each of the thirteen names resolves to a colour, and colorName maps that colour back to the
  // same name.
  for (const char* name : {"pink", "red", "orange", "yellow", "green", "teal", "blue", "indigo",
                           "purple", "dark gray", "black", "white", "gray"}) {
    SCOPED_TRACE(name);
    auto color = quillory::namedSystemColor(name);
    ASSERT_TRUE(color.has_value());
    EXPECT_EQ(quillory::colorName(*color), name);
  }
  // Names outside the table give no colour, including "darkgray" without the space.
  EXPECT_EQ(quillory::namedSystemColor("mint"), std::nullopt);
  EXPECT_EQ(quillory::namedSystemColor("darkgray"), std::nullopt);
  // The accent colour maps back to "blue". Colours outside the table, plain sRGB components and
  // the placeholder background have no name.
  EXPECT_EQ(quillory::colorName(Color::accentColor()), "blue");
  EXPECT_EQ(quillory::colorName(Color::mint()), std::nullopt);
  EXPECT_EQ(quillory::colorName(Color::sRGB(1, 0, 0, 1)), std::nullopt);
  EXPECT_EQ(quillory::colorName(quillory::openAppItemBackgroundColor()), std::nullopt);
}

TEST(CodableColor, ContrastPicksTextColourAtThe1Point5Boundary) {
  const auto grey = [](double v) { return Color::sRGB(v, v, v, 1); };
  struct Case {
    const char* label;
    Color card;
    Color text;
  };
  // Without the second flag, black text is picked when the card's contrast falls under 1.5, and
  // white otherwise. Grey 0.65 is exactly 1.5 against white and keeps white text, while grey 0.66
  // falls under and takes black. A colour that cannot be read, or has a NaN component, gets white.
  const Case cases[] = {
      {"white", Color::sRGB(1, 1, 1, 1), Color::black()},
      {"yellow", Color::sRGB(1, 1, 0, 1), Color::black()},
      {"mid grey", grey(0.5), Color::white()},
      {"blue", Color::sRGB(0, 0, 1, 1), Color::white()},
      {"black", Color::black(), Color::white()},
      {"grey 0.65", grey(0.65), Color::white()},
      {"grey 0.66", grey(0.66), Color::black()},
      {"unreadable", Color::asset("Missing", "nowhere", std::nullopt), Color::white()},
      {"not a number", Color::sRGB(NAN, 0, 0, 1), Color::white()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(quillory::contrastingTextColor(c.card, false), c.text);
    // With the flag set, the text is white for every card colour.
    EXPECT_EQ(quillory::contrastingTextColor(c.card, true), Color::white());
  }
  // The ratio depends on argument order: white over grey 0.65 is exactly 1.5, while a dark grey
  // over white gives less than 1.
  EXPECT_EQ(quillory::contrastRatio(Color::sRGB(1, 1, 1, 1), grey(0.65)), 1.5f);
  EXPECT_LT(quillory::contrastRatio(grey(0.2), Color::white()), 1.0f);
  // An asset that cannot be found reads as four zero components.
  EXPECT_EQ(quillory::rgbaComponents(Color::asset("Missing", "nowhere", std::nullopt)),
            (std::array<double, 4>{0, 0, 0, 0}));
}

TEST(CodableItem, EqualityIgnoresColourDatesIdentityPictureAndCount) {
  // Checks every field of the placeholder card, including the fields it leaves empty.
  const CodableItem placeholder = quillory::placeholderItem();
  EXPECT_EQ(placeholder.name, "Open app");
  EXPECT_EQ(placeholder.barcode, "987654");
  EXPECT_EQ(placeholder.type, "code128");
  EXPECT_TRUE(placeholder.favorite);
  EXPECT_EQ(placeholder.symbol, "questionmark");
  EXPECT_FALSE(placeholder.nameDisplayed);
  EXPECT_FALSE(placeholder.date || placeholder.uuid || placeholder.barcodeImage ||
               placeholder.lastUsed || placeholder.useCount);
  // The sample colour is no named colour, so it travels as components.
  EXPECT_FALSE(placeholder.color.name.has_value());
  ASSERT_TRUE(placeholder.color.red && placeholder.color.green && placeholder.color.blue &&
              placeholder.color.opacity);
  // The placeholder's components are those of the open-app background colour.
  const auto background = quillory::rgbaComponents(quillory::openAppItemBackgroundColor());
  EXPECT_EQ(*placeholder.color.red, background[0]);
  EXPECT_EQ(*placeholder.color.opacity, background[3]);

  // Changing the colour, date, uuid, picture or use count leaves the item equal to the
  // placeholder.
  CodableItem same = placeholder;
  same.color = colorOf("red");
  same.date = platform::Instant{};
  same.uuid = platform::UUID::random();
  same.barcodeImage = platform::Data{1};
  same.useCount = 9;
  EXPECT_EQ(same, placeholder);

  // differs copies the placeholder, applies one change and reports whether the copy is now
  // unequal. lastUsed counts here, although date does not.
  const auto differs = [&](auto change) {
    CodableItem other = placeholder;
    change(other);
    return !(other == placeholder);
  };
  EXPECT_TRUE(differs([](CodableItem& c) { c.name = "x"; }));
  EXPECT_TRUE(differs([](CodableItem& c) { c.barcode = "x"; }));
  EXPECT_TRUE(differs([](CodableItem& c) { c.type = "qr"; }));
  EXPECT_TRUE(differs([](CodableItem& c) { c.favorite = false; }));
  EXPECT_TRUE(differs([](CodableItem& c) { c.symbol = "x"; }));
  EXPECT_TRUE(differs([](CodableItem& c) { c.nameDisplayed = true; }));
  EXPECT_TRUE(differs([](CodableItem& c) { c.lastUsed = platform::Instant{}; }));
}
