/*
 * Checks how Color values compare and resolve, and how AssetCatalog turns a folder's colors.json
 * and picture files into colours and paths. Equality follows how a colour was made, not what it
 * resolves to. So system colours, literals, opacity variants and colour spaces stay distinct,
 * while asset colours compare by name and catalog alone. resolve takes a ColorScheme and yields an
 * optional RGBA, which is empty when an asset colour carries no values.
 */
#include <gtest/gtest.h>

#include "platform/ui/AssetCatalog.h"
#include "platform/ui/Color.h"
#include "tests/support/TempDevice.h"

using platform::Color;
using platform::ColorScheme;
using platform::RGBA;

TEST(Color, EqualityKeepsSystemColoursApartFromLookalikes) {
  EXPECT_EQ(Color::red(), Color::red());
  // The accent colour is a different value from blue, even though the next check shows both
  // resolve to the same components.
  EXPECT_NE(Color::accentColor(), Color::blue());
  EXPECT_EQ(Color::accentColor().resolve(), Color::blue().resolve());
  EXPECT_NE(Color::white(), Color::sRGB(1, 1, 1, 1));
  EXPECT_EQ(Color::sRGB(1, 0, 0, 1), Color::sRGB(1, 0, 0, 1));
  EXPECT_NE(Color::sRGB(1, 0, 0, 1), Color::sRGB(1, 0, 0, 0.5));
  EXPECT_NE(Color::red(), Color::red().opacity(0.9));
  EXPECT_NE(Color(Color::RGBColorSpace::sRGBLinear, 0, 0.2), Color::sRGB(0, 0, 0, 0.2));
  // Asset colours compare by name and catalog only: one carrying values equals one carrying none,
  // and changing either string makes them differ.
  EXPECT_EQ(Color::asset("A", "cat", platform::AppearanceColors{{1, 0, 0, 1}, {1, 0, 0, 1}}),
            Color::asset("A", "cat", std::nullopt));
  EXPECT_NE(Color::asset("A", "cat", std::nullopt), Color::asset("B", "cat", std::nullopt));
  EXPECT_NE(Color::asset("A", "cat", std::nullopt), Color::asset("A", "other", std::nullopt));
}

TEST(Color, ResolvesComponentsPerAppearance) {
  EXPECT_EQ(Color::sRGB(0.25, 0.5, 0.75, 0.5).resolve(ColorScheme::dark),
            (RGBA{0.25, 0.5, 0.75, 0.5}));
  EXPECT_EQ(Color::black().resolve(), (RGBA{0, 0, 0, 1}));
  EXPECT_EQ(Color::white().opacity(0.8).resolve(), (RGBA{1, 1, 1, 0.8}));
  EXPECT_EQ(Color::primary().resolve(ColorScheme::light), (RGBA{0, 0, 0, 1}));
  EXPECT_EQ(Color::primary().resolve(ColorScheme::dark), (RGBA{1, 1, 1, 1}));
  EXPECT_EQ(Color::clear().resolve()->alpha, 0);

  // Linear components are gamma-encoded: linear 0.5 is about sRGB 0.735.
  const auto linear = Color(Color::RGBColorSpace::sRGBLinear, 0.5, 1).resolve();
  // Traced through the sRGB curve: 1.055 × 0.5^(1/2.4) − 0.055 ≈ 1.055 × 0.7492 − 0.055 ≈ 0.7354.
  EXPECT_NEAR(linear->red, 0.7354, 1e-4);

  const platform::AppearanceColors values{{0.1, 0.2, 0.3, 1}, {0.4, 0.5, 0.6, 1}};
  const Color asset = Color::asset("Tint", "cat", values);
  EXPECT_EQ(asset.resolve(ColorScheme::light), values.light);
  EXPECT_EQ(asset.resolve(ColorScheme::dark), values.dark);
  // Without values, an asset colour resolves to nothing rather than to a fallback colour.
  EXPECT_EQ(Color::asset("Missing", "cat", std::nullopt).resolve(), std::nullopt);
}

TEST(AssetCatalog, FindsPicturesAndColoursByName) {
  quillory::testing::TempDevice device;
  const auto folder = device.root() / "Assets";
  // Hex values may drop the '#', and eight digits carry alpha, so 80 becomes 128/255. A missing
  // dark entry falls back to light, and a two-digit value leaves the colour without values.
  quillory::testing::writeFile(folder / "colors.json", R"({
    "Both": {"light": "#FF0000", "dark": "#00FF0080"},
    "LightOnly": {"light": "336699"},
    "Broken": {"light": "#12"}
  })");
  quillory::testing::writeFile(folder / "Card Art.svg", "<svg/>");
  const platform::AssetCatalog catalog(folder);

  // Pictures are looked up by name without extension, expected to match case exactly and to refuse
  // names that climb out of the folder.
  EXPECT_EQ(catalog.imagePath("Card Art"), folder / "Card Art.svg");
  EXPECT_EQ(catalog.imagePath("card art"), std::nullopt);
  EXPECT_EQ(catalog.imagePath("../Assets/Card Art"), std::nullopt);

  const auto both = catalog.color("Both");
  EXPECT_EQ(both.resolve(ColorScheme::light), (RGBA{1, 0, 0, 1}));
  EXPECT_EQ(both.resolve(ColorScheme::dark), (RGBA{0, 1, 0, 128 / 255.0}));
  EXPECT_EQ(catalog.color("LightOnly").resolve(ColorScheme::dark),
            (RGBA{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}));
  EXPECT_EQ(catalog.color("Broken").resolve(), std::nullopt);
  // Looking a colour up again yields an equal Color, since asset colours compare by name and
  // catalog.
  EXPECT_EQ(catalog.color("Both"), both);
  EXPECT_EQ(both.assetName(), "Both");
}

TEST(AssetCatalog, ProgramCatalogHoldsTheWidgetResources) {
  // main() is the program's own catalog, returned by reference; these names must stay in it for
  // the widgets that use them.
  const auto& catalog = platform::AssetCatalog::main();
  for (const char* picture : {"Widget Primary Image", "Watch Widget Icon", "marijuana-leaf"}) {
    SCOPED_TRACE(picture);
    EXPECT_TRUE(catalog.imagePath(picture).has_value());
  }
  for (const char* color : {"OpenAppItemBackground", "DarkGrayColor"}) {
    SCOPED_TRACE(color);
    EXPECT_TRUE(catalog.colorValues(color).has_value());
  }
}
