/*
 * Checks the renderer by laying out small view trees, drawing them to images and sampling pixels
 * at points of the widget. The render helper lays out and draws at a scale of 3 and clips to the
 * widget's shape unless told not to, while at and expectNear turn a point into a pixel and compare
 * channels within a small tolerance. Cases cover container backgrounds and corners, the accented
 * and vibrant rendering modes, group opacity, shadows, oversized content, symbols, PNG output,
 * asset catalog images and a reused drawing surface.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/CatalogImages.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/View.h"
#include "tests/platform/ui/TreeQuery.h"

namespace platform {
namespace {

constexpr double kScale = 3;

// The pixel at a point of the widget (in points) of a rendering at `kScale`.
RGBA8 at(const Image& image, double x, double y) {
  // Truncates to a pixel index: 85 points at scale 3 reads pixel 255, and 0.5 reads pixel 1, just
  // inside the widget's corner.
  return image.pixel(static_cast<int>(x * kScale), static_cast<int>(y * kScale));
}

void expectNear(RGBA8 actual, RGBA8 expected, int tolerance = 2) {
  EXPECT_NEAR(actual.red, expected.red, tolerance);
  EXPECT_NEAR(actual.green, expected.green, tolerance);
  EXPECT_NEAR(actual.blue, expected.blue, tolerance);
  EXPECT_NEAR(actual.alpha, expected.alpha, tolerance);
}

// The clip flag becomes clipToWidgetShape; without clipping, the square widget keeps its corners.
Image render(const View& view, const EnvironmentValues& environment, Size size = {170, 170},
             bool clip = true) {
  return renderImage(layoutView(view, size, environment),
                     {.scale = kScale, .clipToWidgetShape = clip});
}

// Builds an opaque square of one colour, side × side pixels of four bytes each.
Image solidPicture(std::uint8_t r, std::uint8_t g, std::uint8_t b, int side = 8) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return Image::fromRGBA(side, side, rgba);
}

// A red square in the middle of a widget with a blue container background.
View squareOnBlue(bool accentable) {
  // The 40-point square sits centred, so in a 170-point widget it spans 65 to 105 on each axis and
  // point 85 hits its middle.
  return ZStack({View(Color::sRGB(1, 0, 0)).frame(40, 40).widgetAccentable(accentable)})
      .containerBackground(Color::sRGB(0, 0, 1));
}

TEST(Renderer, DrawsAtScaleWithContainerBackgroundAndWidgetCorners) {
  Image image = render(squareOnBlue(false), {});
  // 170 points at scale 3 give 510 pixels per side.
  EXPECT_EQ(image.width(), 510);
  EXPECT_EQ(image.height(), 510);
  expectNear(at(image, 85, 85), {255, 0, 0, 255});
  expectNear(at(image, 20, 85), {0, 0, 255, 255});
  expectNear(at(image, 0.5, 0.5), {0, 0, 0, 0});  // outside the rounded corner
  expectNear(at(image, 169.5, 169.5), {0, 0, 0, 0});
  expectNear(at(image, 85, 0.5), {0, 0, 255, 255});  // the edge between corners stays

  EnvironmentValues watch;
  watch.device = DeviceKind::watch;
  watch.displayScale = 2;
  // With no options the scale comes from the environment's displayScale: 50 points at 2 give 100
  // pixels.
  Image byEnvironment = renderImage(layoutView(squareOnBlue(false), {50, 50}, watch));
  EXPECT_EQ(byEnvironment.width(), 100);
  EXPECT_DOUBLE_EQ(byEnvironment.scale(), 2);

  Image square = render(squareOnBlue(false), {}, {170, 170}, /*clip=*/false);
  expectNear(at(square, 0.5, 0.5), {0, 0, 255, 255});

  EnvironmentValues circular;
  circular.widgetFamily = WidgetFamily::accessoryCircular;
  Image round = render(squareOnBlue(false), circular, {76, 76});
  // In the circular family the clip is a circle of diameter 76: (3, 3) lies outside it, while (38,
  // 2) near the top centre lies inside.
  expectNear(at(round, 3, 3), {0, 0, 0, 0});
  expectNear(at(round, 38, 2), {0, 0, 255, 255});
}

// The accented mode's backdrop: what shows behind a widget whose background the system removed.
constexpr RGBA8 kBackdrop{33, 33, 38, 255};

TEST(Renderer, AccentedModeDrawsEachViewInItsGroupsColour) {
  EnvironmentValues accented;
  accented.widgetRenderingMode = WidgetRenderingMode::accented;
  accented.accentTint = {0, 1, 0, 1};
  accented.defaultTint = {0, 0, 1, 1};

  // The container background gives way to the backdrop; the red square is a template of its
  // alpha in its group's colour.
  Image plain = render(squareOnBlue(false), accented);
  // The default tint is blue and the accent tint green, so the same red square comes out blue when
  // it is not accentable and green when it is.
  expectNear(at(plain, 20, 85), kBackdrop);
  expectNear(at(plain, 85, 85), {0, 0, 255, 255});
  expectNear(at(render(squareOnBlue(true), accented), 85, 85), {0, 255, 0, 255});

  // White content outside the accent group is not white: the default group is fainter, so only
  // a full-colour picture keeps a white backdrop white.
  EnvironmentValues standard;
  standard.widgetRenderingMode = WidgetRenderingMode::accented;
  const View white = View(Color::white()).frame(40, 40);
  const View whitePicture = ImageView(solidPicture(255, 255, 255))
                                .resizable()
                                .widgetAccentedRenderingMode(WidgetAccentedRenderingMode::fullColor)
                                .frame(40, 40);
  // With no tints set in the environment, white in the default group is drawn with red below 200
  // but fully opaque.
  const RGBA8 tinted = at(render(white, standard), 85, 85);
  EXPECT_LT(tinted.red, 200);
  EXPECT_EQ(tinted.alpha, 255);
  // The fullColor picture is not tinted and stays pure white.
  expectNear(at(render(whitePicture, standard), 85, 85), {255, 255, 255, 255});

  // The lock screen keeps brightness only, as white of that opacity, and no background.
  EnvironmentValues vibrant;
  vibrant.widgetRenderingMode = WidgetRenderingMode::vibrant;
  Image lockScreen = render(squareOnBlue(true), vibrant);
  expectNear(at(lockScreen, 20, 85), {0, 0, 0, 0});
  // In vibrant mode the background becomes transparent and the red square becomes white with
  // partial alpha, its brightness turned into opacity.
  expectNear(at(lockScreen, 85, 85), {255, 255, 255, 54});
  View blackAndWhite =
      HStack(VerticalAlignment::center, 0,
             {View(Color::black()).frame(20, 20), View(Color::white()).frame(20, 20)});
  Image mono = render(blackAndWhite, vibrant);
  // The two 20-point boxes, centred with no spacing, span 65 to 85 and 85 to 105: the black one
  // becomes transparent and the white one stays opaque white.
  expectNear(at(mono, 75, 85), {0, 0, 0, 0});
  expectNear(at(mono, 95, 85), {255, 255, 255, 255});
}

TEST(Renderer, PicturesFollowTheirAccentedRenderingMode) {
  // Black on the left, white on the right: luminance modes make the black half transparent.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t v = x < 4 ? 0 : 255;
      rgba.insert(rgba.end(), {v, v, v, 255});
    }
  }
  // An 8 × 8 picture, black in columns 0 to 3 and white in columns 4 to 7.
  const Image picture = Image::fromRGBA(8, 8, rgba);
  struct Case {
    const char* name;
    std::optional<WidgetAccentedRenderingMode> mode;
    WidgetRenderingMode rendering;
    bool offered;
    bool accentable;
    RGBA8 black;  // where the picture is black
    RGBA8 white;  // where it is white
  };
  const RGBA8 accent{0, 255, 0, 255};
  const RGBA8 standard{0, 0, 255, 255};
  const RGBA8 clear{0, 0, 0, 0};
  const RGBA8 black{0, 0, 0, 255};
  const RGBA8 white{255, 255, 255, 255};
  // Where the picture turns transparent, kBackdrop shows, because accented mode replaces the
  // widget background with it. The desaturated case stays in the default group's blue even though
  // the view is accentable, and a mode the environment does not offer gives a default-group
  // template.
  const std::vector<Case> cases = {
      {"full colour rendering keeps colours", WidgetAccentedRenderingMode::accented,
       WidgetRenderingMode::fullColor, true, false, black, white},
      {"fullColor keeps colours", WidgetAccentedRenderingMode::fullColor,
       WidgetRenderingMode::accented, true, false, black, white},
      {"accented is a template in the accent group", WidgetAccentedRenderingMode::accented,
       WidgetRenderingMode::accented, true, false, accent, accent},
      {"accentedDesaturated: luminance as opacity, accent group",
       WidgetAccentedRenderingMode::accentedDesaturated, WidgetRenderingMode::accented, true, false,
       kBackdrop, accent},
      {"desaturated: luminance as opacity, default group", WidgetAccentedRenderingMode::desaturated,
       WidgetRenderingMode::accented, true, true, kBackdrop, standard},
      {"no mode: a template in the default group", std::nullopt, WidgetRenderingMode::accented,
       true, false, standard, standard},
      {"no mode: a template in the accent group", std::nullopt, WidgetRenderingMode::accented, true,
       true, accent, accent},
      {"a mode not offered is ignored", WidgetAccentedRenderingMode::fullColor,
       WidgetRenderingMode::accented, false, false, standard, standard},
      {"vibrant keeps brightness only", WidgetAccentedRenderingMode::fullColor,
       WidgetRenderingMode::vibrant, true, false, clear, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentValues environment;
    environment.widgetRenderingMode = c.rendering;
    environment.offersAccentedRenderingModes = c.offered;
    environment.accentTint = {0, 1, 0, 1};
    environment.defaultTint = {0, 0, 1, 1};
    // Interpolation none keeps the two halves sharp; the 60-point frame spans 55 to 115, so point
    // 70 lies in the black half and 100 in the white one.
    View view = ImageView(picture)
                    .resizable()
                    .interpolation(ImageInterpolation::none)
                    .widgetAccentedRenderingMode(c.mode)
                    .frame(60, 60)
                    .widgetAccentable(c.accentable);
    const Image image = render(view, environment);
    expectNear(at(image, 70, 85), c.black);
    expectNear(at(image, 100, 85), c.white);
  }

  // Luminance becomes opacity in proportion: mid grey is the group's colour at half strength,
  // over the backdrop.
  EnvironmentValues accented;
  accented.widgetRenderingMode = WidgetRenderingMode::accented;
  accented.accentTint = {0, 1, 0, 1};
  const View grey =
      ImageView(solidPicture(128, 128, 128))
          .resizable()
          .widgetAccentedRenderingMode(WidgetAccentedRenderingMode::accentedDesaturated)
          .frame(60, 60);
  // Grey 128 is about half opacity: green 255 over the backdrop (33, 33, 38) mixes to about (17,
  // 144, 19), within the tolerance of 3.
  expectNear(at(render(grey, accented), 85, 85), {17, 145, 19, 255}, 3);
}

TEST(Renderer, OpacityFadesTheWholeGroupOnce) {
  View background = View(Color::white());
  // A single primitive.
  Image single = render(ZStack({background, View(Color::black()).frame(40, 40).opacity(0.5)}), {});
  // Black at half opacity over white gives 128 in each channel.
  expectNear(at(single, 85, 85), {128, 128, 128, 255});
  // Overlapping children fade together: the top one shows, the one below does not shine through.
  View group =
      ZStack({View(Color::sRGB(1, 0, 0)).frame(40, 40), View(Color::sRGB(0, 0, 1)).frame(20, 20)})
          .opacity(0.5);
  Image grouped = render(ZStack({background, group}), {});
  // The blue square covers point 85, while 70 lies inside the 40-point red square but outside the
  // 20-point blue one; faded as one group, the centre is half blue over white with no red showing
  // through.
  expectNear(at(grouped, 85, 85), {128, 128, 255, 255});
  expectNear(at(grouped, 70, 85), {255, 128, 128, 255});
  // Nothing at all at opacity 0.
  expectNear(at(render(ZStack({background, View(Color::black()).opacity(0)}), {}), 85, 85),
             {255, 255, 255, 255});
}

TEST(Renderer, ShadowFallsBelowItsShape) {
  View tile = RoundedRectangle(10)
                  .fill(Color::white())
                  .shadow(Color(Color::RGBColorSpace::sRGBLinear, 0, 0.2), 1, 0, 1)
                  .frame(100, 50);
  // Centred in 170, the 100 × 50 tile spans x 35 to 135 and y 60 to 110.
  Image image = render(ZStack({View(Color::white()), tile}), {});
  // The tile spans y 60...110; its shadow shows just below, not above, and fades out.
  EXPECT_LT(at(image, 85, 110.6).red, 250);
  // The shadow's y offset of 1 puts it below the tile; above, at 59.4, nothing shows, and by 116
  // it has faded out.
  EXPECT_EQ(at(image, 85, 59.4).red, 255);
  EXPECT_EQ(at(image, 85, 116).red, 255);
  // The tile itself stays white.
  EXPECT_EQ(at(image, 85, 85).red, 255);
}

// Content larger than any drawing surface (a shadow around a huge frame, a huge radius) draws
// what it can; the rest of the widget is unharmed.
TEST(Renderer, ContentBeyondTheLargestSurfaceLeavesTheRestIntact) {
  // A frame 40000 points wide and a shadow radius of 20000 both go far beyond a single drawing
  // surface at scale 3.
  const View wideShadow = View(Color::white()).shadow(Color::sRGB(0, 0, 0), 2).frame(40000, 10);
  const View deepShadow = View(Color::white()).shadow(Color::sRGB(0, 0, 0), 20000).frame(10, 10);
  for (const View& odd : {wideShadow, deepShadow}) {
    Image image = render(ZStack({odd, View(Color::sRGB(1, 0, 0)).frame(40, 40)})
                             .containerBackground(Color::sRGB(0, 0, 1)),
                         {});
    // The red square drawn after the oversized child still comes out whole.
    expectNear(at(image, 85, 85), {255, 0, 0, 255});
  }
  // A whole picture beyond the largest surface cannot be drawn at all.
  const LayoutTree tree = layoutView(squareOnBlue(false), {170, 170}, {});
  // At scale 200 the 170-point widget would need 34000 pixels a side: renderImage returns an empty
  // image and renderPNG an empty string, while scale 2 on the same tree gives 340.
  EXPECT_TRUE(renderImage(tree, {.scale = 200}).isEmpty());
  EXPECT_EQ(renderPNG(tree, {.scale = 200}), "");
  EXPECT_EQ(renderImage(tree, {.scale = 2}).width(), 340);
}

TEST(Renderer, TextAndSymbolsDrawInTheForegroundColour) {
  View view =
      VStack({Text("Hello"), ImageView::systemName("star.fill").imageScale(ImageScale::large)})
          .foregroundColor(Color::white());
  auto tree = layoutView(ZStack({View(Color::black()), view}), {170, 170}, {});
  Image image = renderImage(tree, {.scale = kScale});
  auto dump = dumpTree(tree);
  for (const char* kind : {"text", "image"}) {
    SCOPED_TRACE(kind);
    Rect frame = testing::frameOf(*testing::nodesOfKind(dump.at("root"), kind).at(0));
    int bright = 0;
    // Walks every pixel of the node's frame, one step of 1 / kScale points at a time, and counts
    // the bright ones, since glyphs cover only part of the frame.
    for (double y = frame.y; y < frame.maxY(); y += 1 / kScale) {
      for (double x = frame.x; x < frame.maxX(); x += 1 / kScale) {
        if (at(image, x, y).red > 200) ++bright;
      }
    }
    // More than 20 bright pixels on black shows that the white foreground reached both the text
    // and the symbol.
    EXPECT_GT(bright, 20);
  }
}

TEST(SystemSymbols, UnknownNamesDrawAnEmptyImage) {
  auto symbol = [](const std::string& name) {
    return ZStack({View(Color::black()),
                   ImageView::systemName(name).frame(40, 40).foregroundColor(Color::white())});
  };
  auto argb = [](const Image& image) {
    // Copies the ARGB words so that whole pictures can be compared with EXPECT_EQ.
    auto words = image.argb32();
    return std::vector<std::uint32_t>(words.begin(), words.end());
  };
  const Image blank = render(View(Color::black()), {});
  // An unknown or empty symbol name draws nothing, leaving exactly the black background.
  EXPECT_EQ(argb(render(symbol("no.such.symbol"), {})), argb(blank));
  EXPECT_EQ(argb(render(symbol(""), {})), argb(blank));
  EXPECT_NE(argb(render(symbol("barcode"), {})), argb(blank));

  // An empty image: no size of its own, and marked as not found in the tree.
  const View row = HStack(VerticalAlignment::center, 0,
                          {ImageView::systemName("Barcode"), ImageView::systemName("barcode")});
  // Symbol names are case-sensitive: the capitalised name is not found and takes zero width, while
  // the lower-case one has a size.
  const auto dump = dumpTree(layoutView(row, {170, 170}, {}));
  const auto images = testing::nodesOfKind(dump.at("root"), "image");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(testing::frameOf(*images[0]).width, 0);
  EXPECT_EQ(images[0]->at("image").at("found"), false);
  EXPECT_GT(testing::frameOf(*images[1]).width, 0);
  EXPECT_EQ(images[1]->at("image").at("found"), true);

  for (const char* name : {"barcode", "questionmark", "plus", "creditcard", "cart", "gift", "star",
                           "heart", "person", "house"}) {
    EXPECT_TRUE(hasSystemSymbol(name)) << name;
  }
  EXPECT_FALSE(hasSystemSymbol("Barcode"));
  EXPECT_FALSE(hasSystemSymbol("marijuana-leaf"));
}

TEST(Renderer, PNGBytesDecodeToTheSamePicture) {
  auto tree = layoutView(squareOnBlue(false), {170, 170}, {});
  std::string png = renderPNG(tree, {.scale = kScale});
  // A PNG starts with its eight-byte signature, so anything shorter cannot be one.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto decoded = Image::fromData(png);
  ASSERT_TRUE(decoded);
  Image direct = renderImage(tree, {.scale = kScale});
  ASSERT_EQ(decoded->width(), 510);
  ASSERT_EQ(decoded->height(), 510);
  for (auto [x, y] :
       std::vector<std::pair<int, int>>{{0, 0}, {255, 255}, {60, 255}, {509, 509}, {3, 40}}) {
    // Decoded pixels match the direct rendering within 1 at the corners, the centre and near the
    // edges.
    expectNear(decoded->pixel(x, y), direct.pixel(x, y), 1);
  }

  // A taller picture is cut into several deflate slices; they must still read back whole.
  auto tall = layoutView(squareOnBlue(false), {364, 382}, {});
  auto decodedTall = Image::fromData(renderPNG(tall, {.scale = kScale}));
  ASSERT_TRUE(decodedTall);
  // The 364 × 382 widget at scale 3 is 1092 × 1146 pixels; (546, 573) is the centre of the red
  // square, and (546, 1100) lies in the blue background below it.
  expectNear(decodedTall->pixel(546, 573), {255, 0, 0, 255}, 1);
  expectNear(decodedTall->pixel(546, 1100), {0, 0, 255, 255}, 1);

  auto file = std::filesystem::temp_directory_path() / "quillory-render-test.png";
  ASSERT_TRUE(writePNG(tree, file, {.scale = kScale}));
  // The file holds exactly the bytes that renderPNG returns.
  EXPECT_EQ(std::filesystem::file_size(file), png.size());
  std::filesystem::remove(file);
  // Writing into a folder that does not exist makes writePNG return false.
  EXPECT_FALSE(writePNG(tree, "/nonexistent-folder/x.png", {.scale = kScale}));
}

class CatalogImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent test runs apart.
    folder_ =
        std::filesystem::temp_directory_path() / ("quillory-catalog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    // Dot.svg declares its own 20 × 10 size, Leaf.svg has only a viewBox, and Broken.svg is not
    // SVG at all.
    write("Dot.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                     R"(<rect width="20" height="10" fill="#ff0000"/></svg>)");
    write("Leaf.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                      R"(<rect width="10" height="10" fill="#000000"/></svg>)");
    write("Broken.svg", "not a picture");
  }
  // Removes the folder and everything written into it after each test.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
  }

  std::filesystem::path folder_;
};

TEST_F(CatalogImagesTest, NamedPicturesAndTemplateSymbolsDraw) {
  AssetCatalog catalog(folder_);
  EnvironmentValues environment;
  // Leaf is passed to catalogImages as a template, so it draws in the foreground colour rather
  // than in its own black.
  environment.assetImages = catalogImages(catalog, {"Leaf"});
  View view =
      ZStack({View(Color::black()),
              VStack(HorizontalAlignment::center, 0,
                     {ImageView::named("Dot"), ImageView::named("Leaf").resizable().frame(30, 30),
                      ImageView::named("Missing"), ImageView::named("Broken")})
                  .foregroundColor(Color::sRGB(0, 1, 0))});
  auto tree = layoutView(view, {170, 170}, environment);
  auto dump = dumpTree(tree);
  auto images = testing::nodesOfKind(dump.at("root"), "image");
  // Named images that are missing or cannot be read still appear as image nodes, marked as not
  // found.
  ASSERT_EQ(images.size(), 4u);
  Rect dot = testing::frameOf(*images[0]);
  EXPECT_DOUBLE_EQ(dot.width, 20);  // the SVG's own size
  EXPECT_DOUBLE_EQ(dot.height, 10);
  EXPECT_TRUE(images[0]->at("image").at("found").as_bool());
  EXPECT_FALSE(images[2]->at("image").at("found").as_bool());
  EXPECT_FALSE(images[3]->at("image").at("found").as_bool());
  EXPECT_DOUBLE_EQ(testing::frameOf(*images[2]).width, 0);

  Image image = renderImage(tree, {.scale = kScale});
  // Dot draws in its own red, untouched by the green foreground.
  expectNear(at(image, dot.x + dot.width / 2, dot.y + dot.height / 2), {255, 0, 0, 255});
  Rect leaf = testing::frameOf(*images[1]);
  // The template's black becomes the foreground green.
  expectNear(at(image, leaf.x + leaf.width / 2, leaf.y + leaf.height / 2), {0, 255, 0, 255});
}

TEST(Renderer, ARenderOfTheSameSizeStartsFromEmptyPixels) {
  // The renderer keeps its drawing surface for the next picture of the same size; nothing of
  // the previous picture may show through a transparent one.
  Image opaque = render(View(Color::sRGB(1, 0, 0)), {}, {170, 170}, /*clip=*/false);
  expectNear(at(opaque, 85, 85), {255, 0, 0, 255});
  Image clear = render(View(Color::clear()), {}, {170, 170}, /*clip=*/false);
  ASSERT_EQ(clear.width(), opaque.width());
  int painted = 0;
  for (int y = 0; y < clear.height(); ++y) {
    for (int x = 0; x < clear.width(); ++x) painted += clear.pixel(x, y).alpha != 0 ? 1 : 0;
  }
  EXPECT_EQ(painted, 0);

  const std::string first = renderPNG(layoutView(View(Color::clear()), {170, 170}, {}),
                                      {.scale = kScale, .clipToWidgetShape = false});
  (void)render(View(Color::sRGB(0, 1, 0)), {}, {170, 170}, false);
  const std::string second = renderPNG(layoutView(View(Color::clear()), {170, 170}, {}),
                                       {.scale = kScale, .clipToWidgetShape = false});
  // Identical PNG bytes before and after a green render show that nothing left on the kept surface
  // leaks into later pictures.
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace platform
