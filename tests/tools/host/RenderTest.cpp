// quillory-host render against the real extension process: the files it writes, the pixels a
// person sees (card colour, logo, crisp barcode) and the errors.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

constexpr const char* kUUID = "BBBBBBBB-0000-4000-8000-000000000001";

// PNG bytes of a view drawn at scale 1.
std::string png(const platform::View& view, platform::Size size) {
  platform::EnvironmentValues environment;
  // Drawn at scale 1 and not clipped to the widget shape, so the whole rectangle is filled. This
  // makes the logo file and the barcode image below.
  return platform::renderPNG(platform::layoutView(view, size, environment),
                             {.scale = 1, .clipToWidgetShape = false});
}

std::string base64(const std::string& bytes) {
  // Views the string's bytes as unsigned bytes for the encoder. The result goes into the card's
  // "barcodeImage" field.
  return platform::base64::encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Laid-out trees nest deeper than the parser's default limit.
json::value parseTree(const std::string& text) {
  json::parse_options options;
  // A depth of 1000 allows deeply nested laid-out trees to parse.
  options.max_depth = 1000;
  return json::parse(text, {}, options);
}

// Frames in the tree are in points. Callers multiply by the scale of 3 to reach pixels.
platform::Rect frameOf(const json::value& node) {
  const auto& f = node.at("frame");
  return {f.at("x").to_number<double>(), f.at("y").to_number<double>(),
          f.at("width").to_number<double>(), f.at("height").to_number<double>()};
}

// Walks the tree depth-first, visiting each node before its children. The output follows tree
// order, which the first render test relies on when it takes the logo first and the barcode
// second.
void collectPictures(const json::value& node, std::vector<platform::Rect>& out) {
  if (node.at("kind") == "image" && node.at("image").at("source") == "picture") {
    out.push_back(frameOf(node));
  }
  if (const auto* children = node.as_object().if_contains("children")) {
    for (const auto& child : children->as_array()) collectPictures(child, out);
  }
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path container = device_.container();
    // A green brand logo (legacy PNG file) and a card of that brand with a striped barcode.
    writeFile(container / "local_images" / "acme.png",
              png(platform::Color::sRGB(0, 1, 0), {24, 24}));
    // Registers the brand "acme", which the card's "symbol" field names below, with its image
    // folder "acme".
    writeFile(container / "brands.json",
              R"({"acme": {"name": "Acme", "folder": "acme", "url": "acme.example", "tld": "com",
                  "color": "#FF8800", "modified": 1, "old_folder": ""}})");
    // Five bars with no spacing that alternate black and white, starting and ending with black.
    // They are drawn into a 15 by 6 image and stored as the card's barcode picture.
    const platform::View stripes = platform::HStack(
        platform::VerticalAlignment::center, 0,
        {platform::Color::black(), platform::Color::white(), platform::Color::black(),
         platform::Color::white(), platform::Color::black()});
    // The card has the blue colour, is a favourite, has a uuid, and includes its barcode picture
    // encoded in base64.
    json::array cards{json::object{{"name", "Acme Card"},
                                   {"color", json::object{{"name", "blue"}}},
                                   {"barcode", "12345"},
                                   {"type", "code128"},
                                   {"favorite", true},
                                   {"symbol", "acme"},
                                   {"nameDisplayed", true},
                                   {"uuid", kUUID},
                                   {"barcodeImage", base64(png(stripes, {15, 6}))}}};
    writeFile(container / "Items" / "items.json", json::serialize(cards));
    // The output folder is not created here. The error test later puts a file at this path.
    out_ = device_.root() / "renders";
  }

  HostRun render(std::vector<std::string> args) const {
    // Every render writes into out_, and the caller's options follow "--out".
    args.insert(args.begin(), {"render", "--out", out_.string()});
    return runHost(device_.root(), args);
  }

  TempDevice device_;
  fs::path out_;
};

TEST_F(Render, WritesPictureAndTreeAndShowsCardColourLogoAndCrispBarcode) {
  const HostRun run = render({"--kind", "QuilloryWidget", "--family", "systemSmall", "--card-id",
                              kUUID, "--card-display", "Acme Card"});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto& entries = run.json.at("entries").as_array();
  ASSERT_EQ(entries.size(), 1u);
  const auto& entry = entries[0];
  // The single entry links to the card by its uuid.
  EXPECT_EQ(entry.at("links"), (json::array{std::string("quillory://") + kUUID}));
  const fs::path pngPath(std::string(entry.at("png").as_string()));
  const fs::path treePath(std::string(entry.at("tree").as_string()));
  EXPECT_EQ(pngPath.parent_path(), out_);
  // Default file names combine kind, family, rendering mode, colour scheme and entry index.
  EXPECT_EQ(pngPath.filename(), "QuilloryWidget-systemSmall-fullColor-light-0.png");
  EXPECT_EQ(treePath.filename(), "QuilloryWidget-systemSmall-fullColor-light-0.tree.json");

  const auto picture = platform::Image::fromData(readFile(pngPath));
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width(), 510);  // 170 points at scale 3
  const json::value tree = parseTree(readFile(treePath));
  EXPECT_EQ(tree.at("family"), "systemSmall");

  // The header's background is the card colour (away from the logo and the text).
  const platform::RGBA8 header = picture->pixel(255, 6);
  EXPECT_LT(header.red, 60);
  EXPECT_GT(header.blue, 200);

  std::vector<platform::Rect> pictures;
  collectPictures(tree.at("root"), pictures);
  ASSERT_EQ(pictures.size(), 2u);  // logo, barcode
  const platform::Rect logo = pictures[0];
  // The centre of the logo's frame in points, times 3, gives its pixel. The logo file was pure
  // green, so the pixel must be pure green too.
  const platform::RGBA8 logoCentre =
      picture->pixel(static_cast<int>((logo.x + logo.width / 2) * 3),
                     static_cast<int>((logo.y + logo.height / 2) * 3));
  EXPECT_EQ(logoCentre, (platform::RGBA8{0, 255, 0, 255}));

  // Across the barcode every pixel is black or white but for one blended pixel where a bar edge
  // falls inside it: no blurred bar edges.
  const platform::Rect barcode = pictures[1];
  // One row through the middle of the barcode's frame, in pixels.
  const int y = static_cast<int>((barcode.y + barcode.height / 2) * 3);
  int blacks = 0;
  bool previousGrey = false;
  // The first and last pixels of the span are skipped, since they can blend with what surrounds
  // the barcode.
  for (int x = static_cast<int>(barcode.x * 3) + 1; x < static_cast<int>(barcode.maxX() * 3) - 1;
       ++x) {
    const platform::RGBA8 p = picture->pixel(x, y);
    // Tolerances of 3 either way still count a pixel as pure black or white despite rounding.
    const bool black = p.red < 3 && p.green < 3 && p.blue < 3;
    const bool white = p.red > 252 && p.green > 252 && p.blue > 252;
    // A non-pure pixel may appear, but the one after it must be pure. A bar edge may blend one
    // pixel, never two in a row.
    EXPECT_FALSE(previousGrey && !black && !white) << x;
    previousGrey = !black && !white;
    blacks += black ? 1 : 0;
  }
  // More than 100 black pixels in the row means the bars were actually drawn, not left blank.
  EXPECT_GT(blacks, 100);
}

TEST_F(Render, RenderingOptionsReachTheTreeAndThePicture) {
  const HostRun run = render({"--kind", "MultiCardWidget", "--family", "systemMedium",
                              "--rendering-mode", "accented", "--color-scheme", "dark", "--os",
                              "17", "--scale", "2", "--name", "grid"});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto& entry = run.json.at("entries").at(0);
  EXPECT_EQ(fs::path(std::string(entry.at("png").as_string())).filename(), "grid-0.png");
  const json::value tree = parseTree(readFile(std::string(entry.at("tree").as_string())));
  EXPECT_EQ(tree.at("renderingMode"), "accented");
  EXPECT_EQ(tree.at("colorScheme"), "dark");
  // The options reach the tree: rendering mode, colour scheme and OS version.
  EXPECT_EQ(tree.at("osVersion"), 17);
  const auto picture =
      platform::Image::fromData(readFile(std::string(entry.at("png").as_string())));
  ASSERT_TRUE(picture.has_value());
  // At scale 2 a width of 728 pixels is 364 points.
  EXPECT_EQ(picture->width(), 728);
  EXPECT_EQ(entry.at("links"), (json::array{std::string("quillory://") + kUUID}));
}

TEST_F(Render, VibrantIsDrawnForTheDarkSchemeUnlessTold) {
  struct Case {
    std::vector<std::string> options;
    const char* scheme;
  };
  // The vibrant mode is expected to choose the dark scheme unless --color-scheme says otherwise.
  // Accented and the default mode draw light.
  const std::vector<Case> cases{
      {{"--rendering-mode", "vibrant"}, "dark"},
      {{"--rendering-mode", "vibrant", "--color-scheme", "light"}, "light"},
      {{"--rendering-mode", "accented"}, "light"},
      {{}, "light"},
  };
  for (const Case& c : cases) {
    // Every case renders the same card on the circular accessory family, with the case's options
    // appended.
    std::vector<std::string> args{
        "--kind", "QuilloryWidget", "--family", "accessoryCircular", "--card-id",
        kUUID,    "--card-display", "Acme Card"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.size());
    const HostRun run = render(args);
    ASSERT_EQ(run.status, 0) << run.out;
    const auto& entry = run.json.at("entries").at(0);
    const json::value tree = parseTree(readFile(std::string(entry.at("tree").as_string())));
    EXPECT_EQ(tree.at("colorScheme"), c.scheme);
    // The chosen scheme also appears in the file name, for example "-dark-0".
    EXPECT_NE(std::string(entry.at("png").as_string()).find(std::string("-") + c.scheme + "-0"),
              std::string::npos);
  }
}

TEST_F(Render, AnUnknownSymbolIsAnEmptyImageAndLogged) {
  // Sends the unified log to a file so the error message can be read back below.
  device_.writeSettings(R"({"unifiedLogDestination": "file"})");
  json::array cards{json::object{{"name", "Odd"},
                                 {"color", json::object{{"name", "blue"}}},
                                 {"barcode", "1"},
                                 {"type", "code128"},
                                 {"favorite", false},
                                 {"symbol", "no.such.symbol"},
                                 {"nameDisplayed", true},
                                 {"uuid", kUUID}}};
  writeFile(device_.container() / "Items" / "items.json", json::serialize(cards));
  const HostRun run = render({"--kind", "QuilloryWidget", "--family", "systemSmall", "--card-id",
                              kUUID, "--card-display", "Odd"});
  ASSERT_EQ(run.status, 0) << run.out;
  const json::value tree =
      parseTree(readFile(std::string(run.json.at("entries").at(0).at("tree").as_string())));
  // Points into tree, which lives until the end of the test. The last symbol image found is the
  // one kept.
  const json::value* symbol = nullptr;
  // Held in a std::function so the lambda can call itself for each child.
  std::function<void(const json::value&)> find = [&](const json::value& node) {
    if (node.at("kind") == "image" && node.at("image").at("source") == "symbol") symbol = &node;
    if (const auto* children = node.as_object().if_contains("children")) {
      for (const auto& child : children->as_array()) find(child);
    }
  };
  find(tree.at("root"));
  ASSERT_NE(symbol, nullptr);
  // The image node records that no symbol was found and takes up no width.
  EXPECT_EQ(symbol->at("image").at("found"), false);
  EXPECT_EQ(frameOf(*symbol).width, 0);

  // The message goes to the platform.ui log file under the device's UnifiedLog folder.
  const std::string log = readFile(device_.root() / "UnifiedLog" / "platform.ui.log");
  EXPECT_NE(log.find("Error [platform.ui:Image] No system symbol named \"no.such.symbol\"; "
                     "drawing an empty image"),
            std::string::npos)
      << log;
}

TEST_F(Render, ErrorsAreReportedAsJSON) {
  // The single-card widget does not offer systemLarge, as the gallery test shows.
  HostRun run = render({"--kind", "QuilloryWidget", "--family", "systemLarge"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.json.at("error").at("code"), "unsupportedFamily");

  run = render({"--kind", "NoSuchWidget", "--family", "systemSmall"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.json.at("error").at("code"), "unknownKind");

  // A file where the output folder should be.
  writeFile(out_, "not a folder");
  run = render({"--kind", "QuilloryWidget", "--family", "systemSmall"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.json.at("error").at("code"), "writeFailed");

  // An unknown rendering mode is refused. Only a nonzero status is expected, with no error code
  // checked.
  run = render({"--kind", "QuilloryWidget", "--family", "systemSmall", "--rendering-mode", "x"});
  EXPECT_NE(run.status, 0);
}

}  // namespace
}  // namespace quillory::testing
