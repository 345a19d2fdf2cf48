// The widget views as laid out by the view host, asserted on the tree dump: the layout numbers,
// texts, colours, links and the rendering-mode and settings variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "Globals/ProgramBundles.h"
#include "QuilloryResources/BrandLogosUtility.h"
#include "QuilloryWidgetExtension/BackportWidgetAccentedRenderingMode.h"
#include "QuilloryWidgetExtension/DeepLink.h"
#include "QuilloryWidgetExtension/MultipleCardWidgetView.h"
#include "QuilloryWidgetExtension/QuilloryWidgets.h"
#include "QuilloryWidgetExtension/SingleCardWidgetView.h"
#include "QuilloryWidgetExtension/WidgetCodeType.h"
#include "QuilloryWidgetExtension/WidgetEntryViews.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/ViewHost.h"
#include "platform/ui/WidgetSizes.h"
#include "platform/widgetkit/WidgetRendering.h"
#include "tests/platform/ui/TreeQuery.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace json = boost::json;
using platform::ColorScheme;
using platform::WidgetFamily;
using platform::WidgetRenderingMode;
using platform::testing::frameOf;
using platform::testing::number;

// The upper-case form of the fixed card UUID. Deep links are expected to carry exactly this text
// even when the UUID was built from lower case.
constexpr const char* kUUID = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// ---- Tree lookups

using Node = json::object;
using Predicate = std::function<bool(const Node&)>;

// The chain of nodes from `node` down to the first node (in tree order) that satisfies `match`,
// outermost first; empty when none does. Everything works on references into the document, so
// the pointers stay valid as long as the document does.
bool findPath(const Node& node, const Predicate& match, std::vector<const Node*>& path) {
  // The node is pushed before testing, so on success the path ends at the match. If neither it nor
  // any child matches, the pop below hands the caller the path exactly as it was before the call.
  path.push_back(&node);
  if (match(node)) return true;
  // Nodes without "children" are leaves; children that are not objects are skipped.
  if (const auto* children = node.if_contains("children")) {
    for (const auto& child : children->as_array()) {
      if (child.is_object() && findPath(child.get_object(), match, path)) return true;
    }
  }
  path.pop_back();
  return false;
}

// The result is empty when nothing matches, because every failed branch pops itself off again.
std::vector<const Node*> pathTo(const Node& root, const Predicate& match) {
  std::vector<const Node*> path;
  findPath(root, match, path);
  return path;
}
// The JSON value must hold an object; as_object throws otherwise.
std::vector<const Node*> pathTo(const json::value& root, const Predicate& match) {
  return pathTo(root.as_object(), match);
}

// Pre-order walk that includes the root. Unlike findPath, it expects every child to be an object.
void collect(const Node& node, std::string_view kind, std::vector<const Node*>& out) {
  if (node.at("kind").as_string() == kind) out.push_back(&node);
  if (const auto* children = node.if_contains("children")) {
    for (const auto& child : children->as_array()) collect(child.as_object(), kind, out);
  }
}

// Matches come back in tree order, so [0] is the first one drawn in the dump.
std::vector<const Node*> nodesOfKind(const Node& root, std::string_view kind) {
  std::vector<const Node*> out;
  collect(root, kind, out);
  return out;
}
std::vector<const Node*> nodesOfKind(const json::value& root, std::string_view kind) {
  return nodesOfKind(root.as_object(), kind);
}

// The nearest ancestor of the path's last node of `kind`.
const Node* ancestor(const std::vector<const Node*>& path, std::string_view kind) {
  // Starts one past the last node so a node is never its own ancestor; the path must not be empty.
  for (auto it = path.rbegin() + 1; it < path.rend(); ++it) {
    if ((*it)->at("kind").as_string() == kind) return *it;
  }
  // Returns null when no node of that kind encloses it; callers check this or rely on the kind
  // being present.
  return nullptr;
}

Predicate isKind(std::string_view kind) {
  // The kind is copied into the closure, so the predicate stays usable after the caller's string
  // view goes away.
  return [kind = std::string(kind)](const Node& n) { return n.at("kind").as_string() == kind; };
}

Predicate isImageFrom(std::string_view source) {
  // Matches image nodes by where the image comes from: "picture" for decoded bytes, "symbol" for
  // system symbols, "asset" for catalogue images.
  return [source = std::string(source)](const Node& n) {
    return n.at("kind").as_string() == "image" &&
           n.at("image").as_object().at("source").as_string() == source;
  };
}

// Text contents in tree order, used to compare whole labels of a view or subtree.
std::vector<std::string> texts(const Node& root) {
  std::vector<std::string> out;
  for (const Node* n : nodesOfKind(root, "text")) out.emplace_back(n->at("text").as_string());
  return out;
}
std::vector<std::string> texts(const json::value& root) { return texts(root.as_object()); }

// Only named colours carry "name"; at throws for colours given as components.
std::string colorName(const json::value& color) {
  return std::string(color.as_object().at("name").as_string());
}

// A small black-and-white bitmap, as a barcode picture would be stored.
platform::Data stripesPNG() {
  platform::EnvironmentValues environment;
  // Four alternating black and white colours side by side with no spacing, laid out in a 16×8
  // frame.
  const platform::View stripes =
      platform::HStack(platform::VerticalAlignment::center, 0,
                       {platform::Color::black(), platform::Color::white(),
                        platform::Color::black(), platform::Color::white()});
  platform::RenderOptions options;
  // Scale 1 makes the PNG as many pixels wide as the layout is points, which is the 16 checked as
  // pixelWidth later.
  options.scale = 1;
  options.clipToWidgetShape = false;
  const std::string png =
      platform::renderPNG(platform::layoutView(stripes, {16, 8}, environment), options);
  return platform::Data(png.begin(), png.end());
}

// A blue code128 card with its name shown and the fixed UUID. The default symbol "star" is not one
// of the brands registered in SetUp, so it takes the unbranded layout.
CodableItem card(std::string name = "Gym", std::string symbol = "star") {
  CodableItem item;
  item.name = std::move(name);
  item.barcode = "4006381333931";
  item.type = "code128";
  item.symbol = std::move(symbol);
  item.color.name = "blue";
  item.nameDisplayed = true;
  item.uuid = platform::UUID::fromString(kUUID);
  return item;
}

// The default variant is the full-colour light appearance on system 18; tests override only what
// they vary.
struct Variant {
  WidgetRenderingMode mode = WidgetRenderingMode::fullColor;
  ColorScheme scheme = ColorScheme::light;
  int os = 18;
};

class WidgetViews : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registers the two brand symbols the tests use, "acme" and "dim". The dim logo is the one
    // expected to render desaturated when accented.
    Brand acme{"Acme", "acme", "acme.example", "com", "#FF8800", 1, "", false};
    Brand dim{"Dim", "dim", "dim.example", "com", "#223344", 1, "", true};
    BrandLogosUtility::updateBrandLogos({{"acme", acme}, {"dim", dim}});
  }
  // Clears the brand table so later tests do not see these brands.
  void TearDown() override { BrandLogosUtility::updateBrandLogos({}); }

  // Dereferenced without a check, so every family a test hosts must have a known widget size.
  static platform::Size sizeOf(WidgetFamily family) { return *platform::widgetSize(family); }

  // Turns the family and variant into render settings, builds the widget environment with the
  // extension's asset images, hosts the body at the family's size, and returns the dumped layout
  // tree as JSON.
  json::value host(const platform::ViewBody& body, WidgetFamily family,
                   const Variant& variant = {}) const {
    platform::WidgetRenderSettings settings;
    settings.family = family;
    settings.renderingMode = variant.mode;
    settings.colorScheme = variant.scheme;
    settings.osMajorVersion = variant.os;
    const auto environment = platform::widgetEnvironment(settings, extensionAssetImages());
    return platform::dumpTree(platform::hostView(body, sizeOf(family), environment));
  }

  json::value single(const CodableItem& item, WidgetFamily family, const Variant& variant = {}) {
    SingleCardWidgetView view(item, settings_);
    // The view is captured by copy, so the body stays valid after this function returns.
    return host([view](const auto& e) { return view.body(e); }, family, variant);
  }

  json::value grid(std::vector<CodableItem> items, WidgetFamily family,
                   const Variant& variant = {}) {
    MultipleCardWidgetView view(std::move(items), settings_);
    return host([view](const auto& e) { return view.body(e); }, family, variant);
  }

  // Declared before settings_ so the temporary device exists when SettingsKeys is constructed;
  // members initialise in declaration order.
  testing::TempDevice device_{quillory::widgetExtensionBundle()};
  SettingsKeys settings_;
};

// ---- Shared pieces

TEST(WidgetCodeType, RawTextsMatchExactlyAndKeepDeclarationOrder) {
  // The loop indexes this list by position, so allWidgetCodeTypes must list exactly these raw
  // texts in this order.
  const char* expected[] = {"aztec", "code39", "code93",  "code128", "dataMatrix",
                            "ean8",  "ean13",  "i2of5",   "itf14",   "pdf417",
                            "qr",    "upce",   "codabar", "text"};
  const auto& all = allWidgetCodeTypes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(rawValue(all[i]), expected[i]);
    EXPECT_EQ(widgetCodeType(expected[i]), all[i]);
  }
  // Parsing is exact: letter case, surrounding spaces, the empty string and a bare prefix are all
  // rejected.
  for (const char* other : {"QR", "qr ", " code39", "", "ean"}) {
    EXPECT_FALSE(widgetCodeType(other).has_value()) << other;
  }
  // A code type hashes like its raw text.
  EXPECT_EQ(std::hash<WidgetCodeType>()(WidgetCodeType::qr), std::hash<std::string_view>()("qr"));
}

TEST(BackportWidgetAccentedRenderingMode, ModesMapToThePlatformValuesOfTheSameName) {
  using B = BackportWidgetAccentedRenderingMode;
  const struct {
    B value;
    const char* raw;
    platform::WidgetAccentedRenderingMode platform;
  } cases[] = {
      {B::accented, "accented", platform::WidgetAccentedRenderingMode::accented},
      {B::desaturated, "desaturated", platform::WidgetAccentedRenderingMode::desaturated},
      {B::accentedDesaturated, "accentedDesaturated",
       platform::WidgetAccentedRenderingMode::accentedDesaturated},
      {B::fullColor, "fullColor", platform::WidgetAccentedRenderingMode::fullColor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    // The raw text round-trips in both directions, and each mode converts to the platform value of
    // the same name.
    EXPECT_EQ(B::rawValue(c.value.mode), c.raw);
    EXPECT_EQ(B::modeFromRawValue(c.raw), c.value.mode);
    EXPECT_EQ(c.value.widgetAccentedRenderingMode(), c.platform);
  }
  // Mode names are case-sensitive.
  EXPECT_FALSE(B::modeFromRawValue("Accented").has_value());
  EXPECT_NE(B::accented, B::fullColor);
}

TEST(DeepLink, UpperCaseUUIDOrTheSchemeAlone) {
  CodableItem item = card();
  item.uuid = platform::UUID::fromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  // Lower-case UUID input still gives the upper-case kUUID in the link.
  EXPECT_EQ(deepLinkURLString(item), std::string("quillory://") + kUUID);
  EXPECT_EQ(deepLinkURL(item), deepLinkURLString(item));
  // Without a UUID the link is the scheme alone.
  item.uuid.reset();
  EXPECT_EQ(deepLinkURLString(item), "quillory://");
  EXPECT_EQ(deepLinkURL(item), "quillory://");
}

// ---- Single card, home screen

TEST_F(WidgetViews, HeaderRowFollowsBrandAndNameSetting) {
  // Brand symbols get padding 5 and show their logo; other symbols get padding 10 and a symbol
  // image. The name shows when nameDisplayed is set or when there is no brand.
  const struct {
    const char* symbol;
    bool nameDisplayed;
    double padding;
    bool logo;
    bool name;
  } cases[] = {
      {"acme", false, 5, true, false},  // only the logo, centred
      {"acme", true, 5, true, true},
      {"star", false, 10, false, true},  // without a brand the name always shows
      {"no.such.symbol", true, 10, false, true},
  };
  for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
    const platform::Size size = sizeOf(family);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.symbol) + (c.nameDisplayed ? " shown " : " hidden ") +
                   std::string(platform::toString(family)));
      CodableItem item = card("Gym", c.symbol);
      item.nameDisplayed = c.nameDisplayed;
      const json::value doc = single(item, family);
      const auto& root = doc.at("root");

      // The header is the first frame whose first child is an hstack.
      const auto header = pathTo(root, [](const Node& n) {
        return n.at("kind").as_string() == "frame" &&
               n.at("children").as_array().at(0).at("kind").as_string() == "hstack";
      });
      ASSERT_FALSE(header.empty());
      const Node& frame = *header.back();
      // The header takes 30% of the widget height minus the top and bottom padding; with padding 5
      // and height H that is 0.3·H − 10.
      EXPECT_NEAR(frameOf(frame).height, 0.3 * size.height - 2 * c.padding, 1e-6);
      const Node* padding = ancestor(header, "padding");
      ASSERT_NE(padding, nullptr);
      EXPECT_EQ(number(padding->at("padding").at("top")), c.padding);
      EXPECT_EQ(number(padding->at("padding").at("leading")), c.padding);
      // The header starts exactly one padding below the top of its padding node.
      EXPECT_NEAR(frameOf(frame).y, frameOf(*padding).y + c.padding, 1e-6);

      const auto& row = frame.at("children").at(0);
      const auto logo = pathTo(row, isImageFrom("picture"));
      EXPECT_EQ(!logo.empty(), c.logo);
      if (!logo.empty()) {
        const Node* limits = ancestor(logo, "flexibleFrame");
        ASSERT_NE(limits, nullptr);
        // The logo may grow to 80% of the width minus 20 and to the header's height, with no
        // minimum width.
        EXPECT_NEAR(number(limits->at("maxWidth")), 0.8 * size.width - 20, 1e-6);
        EXPECT_NEAR(number(limits->at("maxHeight")), 0.3 * size.height - 2 * c.padding, 1e-6);
        EXPECT_TRUE(limits->at("minWidth").is_null());
        EXPECT_EQ(logo.back()->at("image").at("accentedRenderingMode"), "accented");
      } else {
        // Without a logo the row shows a non-resizable, accentable symbol image under the card's
        // symbol name, even for "no.such.symbol".
        const auto symbol = pathTo(row, isImageFrom("symbol"));
        ASSERT_FALSE(symbol.empty());
        EXPECT_EQ(symbol.back()->at("image").at("name"), c.symbol);
        EXPECT_EQ(symbol.back()->at("accentable"), true);
        EXPECT_EQ(symbol.back()->at("image").at("resizable"), false);
      }
      EXPECT_EQ(texts(row), c.name ? std::vector<std::string>{"Gym"} : std::vector<std::string>{});
      // A spacer appears only together with the name.
      EXPECT_EQ(nodesOfKind(row, "spacer").size(), c.name ? 1u : 0u);
      if (c.name) {
        const Node& text = *nodesOfKind(row, "text").front();
        EXPECT_EQ(text.at("weight"), "bold");
        EXPECT_EQ(text.at("lineLimit"), 1);
        // White text on the blue card.
        EXPECT_EQ(colorName(text.at("foregroundColor")), "white");
      }
    }
  }
}

TEST_F(WidgetViews, DesaturatedBrandLogoAndCustomSymbol) {
  // The dim brand's logo renders accentedDesaturated instead of accented.
  json::value doc = single(card("Fuel", "dim"), WidgetFamily::systemSmall);
  auto logo = pathTo(doc.at("root"), isImageFrom("picture"));
  ASSERT_FALSE(logo.empty());
  EXPECT_EQ(logo.back()->at("image").at("accentedRenderingMode"), "accentedDesaturated");

  // The custom symbol is drawn from the asset catalogue, and the catalogue must actually contain
  // it.
  doc = single(card("Leaf", "marijuana-leaf"), WidgetFamily::systemSmall);
  auto custom = pathTo(doc.at("root"), isImageFrom("asset"));
  ASSERT_FALSE(custom.empty());
  EXPECT_EQ(custom.back()->at("image").at("name"), "marijuana-leaf");
  EXPECT_EQ(custom.back()->at("image").at("found"), true);
  // Letter case matters: this one is a system symbol name.
  doc = single(card("Leaf", "Marijuana-Leaf"), WidgetFamily::systemSmall);
  EXPECT_FALSE(pathTo(doc.at("root"), isImageFrom("symbol")).empty());
}

TEST_F(WidgetViews, EmptyNameShowsTheBarcodePayload) {
  // With an empty name the header shows the barcode payload instead.
  const json::value doc = single(card("", "star"), WidgetFamily::systemSmall);
  const auto all = texts(doc.at("root"));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), "4006381333931");
}

// Each case gives the inset the barcode picture gets at its bottom and trailing edges. Medium
// always uses 10. Small uses 2.5 without the spacing setting; with it, code39 gets 0, itf14 2.5,
// and qr or an unknown type 10.
TEST_F(WidgetViews, DecodedBarcodeFillsSeventyPercentWithTheInsetOfTheTable) {
  const struct {
    WidgetFamily family;
    bool spacing;
    const char* type;
    double inset;
  } cases[] = {
      {WidgetFamily::systemMedium, false, "code39", 10},
      {WidgetFamily::systemMedium, true, "code39", 10},
      {WidgetFamily::systemSmall, false, "code39", 2.5},
      {WidgetFamily::systemSmall, false, "qr", 2.5},
      {WidgetFamily::systemSmall, true, "code39", 0},
      {WidgetFamily::systemSmall, true, "itf14", 2.5},
      {WidgetFamily::systemSmall, true, "qr", 10},
      {WidgetFamily::systemSmall, true, "not a symbology", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::toString(c.family)) + " " + c.type +
                 (c.spacing ? " spacing" : ""));
    // The setting persists in the device's defaults, so each case writes it explicitly before
    // rendering.
    ASSERT_TRUE(settings_.alwaysAddSpacingOnSmallWidgets.set(c.spacing));
    CodableItem item = card();
    item.type = c.type;
    // A decodable PNG makes the view show the picture instead of the no-card text.
    item.barcodeImage = stripesPNG();
    const json::value doc = single(item, c.family);
    const platform::Size size = sizeOf(c.family);

    const auto picture = pathTo(doc.at("root"), isImageFrom("picture"));
    ASSERT_FALSE(picture.empty()) << "the appear action stored no picture";
    const auto& image = picture.back()->at("image");
    EXPECT_EQ(image.at("pixelWidth"), 16);
    // The bitmap is drawn without interpolation and always in full colour, at full opacity in this
    // mode.
    EXPECT_EQ(image.at("interpolation"), "none");
    EXPECT_EQ(image.at("accentedRenderingMode"), "fullColor");
    const Node* opacity = ancestor(picture, "opacity");
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(number(opacity->at("opacity")), 1.0);
    const Node* padding = ancestor(picture, "padding");
    ASSERT_NE(padding, nullptr);
    EXPECT_EQ(number(padding->at("padding").at("bottom")), c.inset);
    EXPECT_EQ(number(padding->at("padding").at("trailing")), c.inset);

    const Node* area = ancestor(picture, "flexibleFrame");
    ASSERT_NE(area, nullptr);
    // The barcode area fills the lower 70% at full width: on the 170-point-high medium widget it
    // starts at y 51 and is 119 high.
    EXPECT_NEAR(frameOf(*area).height, 0.7 * size.height, 1e-6);
    EXPECT_NEAR(frameOf(*area).y, 0.3 * size.height, 1e-6);
    EXPECT_NEAR(number(area->at("maxWidth")), size.width, 1e-6);
    EXPECT_EQ(number(area->at("minWidth")), 0);
    // The backdrop is plain white, framed to the whole area.
    const auto backdrop = pathTo(*ancestor(picture, "background"), isKind("color"));
    ASSERT_FALSE(backdrop.empty());
    EXPECT_EQ(colorName(backdrop.back()->at("color")), "white");
    EXPECT_NEAR(frameOf(*backdrop.back()).width, size.width, 1e-6);
    EXPECT_NEAR(frameOf(*backdrop.back()).height, 0.7 * size.height, 1e-6);
    EXPECT_TRUE(texts(doc.at("root")).size() == 1u);  // the name only
  }
}

TEST_F(WidgetViews, BarcodeBytesThatAreNoPictureKeepTheNoCardText) {
  for (const std::optional<platform::Data>& bytes :
       {std::optional<platform::Data>(),
        std::optional<platform::Data>(platform::Data{'G', 'I', 'F', '8'})}) {
    CodableItem item = card();
    item.barcodeImage = bytes;
    SingleCardWidgetView view(item, settings_);
    const json::value doc =
        host([view](const auto& e) { return view.body(e); }, WidgetFamily::systemMedium);
    EXPECT_FALSE(view.retrievedImage().get().has_value());
    const auto text = pathTo(doc.at("root"), [](const Node& n) {
      return n.at("kind").as_string() == "text" &&
             n.at("text").as_string() == "No card found. Please configure widget by holding down.";
    });
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back()->at("font"), "caption");
    // Walks from the text outward to the nearest style node that sets a line limit.
    const auto limit = std::find_if(text.rbegin(), text.rend(), [](const Node* n) {
      return n->at("kind") == "style" && n->contains("lineLimit");
    });
    ASSERT_NE(limit, text.rend());
    EXPECT_EQ((*limit)->at("lineLimit"), 5);
    EXPECT_EQ(colorName(text.back()->at("foregroundColor")), "accentColor");
    // The message sits 20 below its padding's top on a white shape, inside a frame 0.7 × 170 = 119
    // high on the medium widget.
    EXPECT_EQ(number(ancestor(text, "padding")->at("padding").at("top")), 20);
    const auto fill = pathTo(*ancestor(text, "background"), isKind("shape"));
    ASSERT_FALSE(fill.empty());
    EXPECT_EQ(colorName(fill.back()->at("fill")), "white");
    EXPECT_NEAR(frameOf(*ancestor(text, "flexibleFrame")).height, 0.7 * 170, 1e-6);
  }
}

TEST_F(WidgetViews, AccentedRenderingClearsTheBackgroundAndDimsTheBarcode) {
  CodableItem item = card();
  item.barcodeImage = stripesPNG();

  json::value doc = single(item, WidgetFamily::systemSmall);
  // In full colour the container background is the card's own colour.
  EXPECT_EQ(colorName(doc.at("containerBackground").at("color")), "blue");

  // With the setting on in accented mode, the container turns clear and the barcode is drawn at
  // 0.8 opacity.
  ASSERT_TRUE(settings_.useWhiteBackgroundForTintedWidgets.set(true));
  doc = single(item, WidgetFamily::systemSmall, {WidgetRenderingMode::accented});
  EXPECT_EQ(colorName(doc.at("containerBackground").at("color")), "clear");
  auto picture = pathTo(doc.at("root"), isImageFrom("picture"));
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(number(ancestor(picture, "opacity")->at("opacity")), 0.8);
  // The backdrop is the full-colour white picture, so it stays white when tinted.
  auto backdrop = pathTo(*ancestor(picture, "background"), [](const Node& n) {
    // The backdrop picture is told apart from the 16-pixel barcode by its pixel width of 10.
    return n.at("kind").as_string() == "image" && n.at("image").at("pixelWidth") == 10;
  });
  ASSERT_FALSE(backdrop.empty());
  EXPECT_EQ(backdrop.back()->at("image").at("accentedRenderingMode"), "fullColor");

  // Before system 18: no accented rendering modes at all, and the backdrop is plain white.
  doc = single(item, WidgetFamily::systemSmall,
               {WidgetRenderingMode::accented, ColorScheme::light, 17});
  for (const Node* image : nodesOfKind(doc.at("root"), "image")) {
    EXPECT_TRUE(image->at("image").at("accentedRenderingMode").is_null());
  }
  picture = pathTo(doc.at("root"), isImageFrom("picture"));
  ASSERT_FALSE(picture.empty());
  // On system 17 the backdrop is a plain colour node rather than a picture.
  EXPECT_FALSE(pathTo(*ancestor(picture, "background"), isKind("color")).empty());
}

// Drawn: only the setting's full-colour white picture keeps the barcode's backdrop white in the
// accented mode; plain white belongs to the default group, which the system draws fainter.
TEST_F(WidgetViews, TintedBarcodeBackdropIsWhiteOnlyWithTheSetting) {
  CodableItem item = card();
  item.barcodeImage = stripesPNG();
  struct Case {
    WidgetRenderingMode mode;
    bool setting;
    bool white;
  };
  // Full colour is white with or without the setting; accented mode is white only with the
  // setting.
  for (const Case& c : {Case{WidgetRenderingMode::fullColor, false, true},
                        Case{WidgetRenderingMode::fullColor, true, true},
                        Case{WidgetRenderingMode::accented, false, false},
                        Case{WidgetRenderingMode::accented, true, true}}) {
    SCOPED_TRACE(std::string(platform::widgetRenderingModeName(c.mode)) +
                 (c.setting ? ", setting on" : ", setting off"));
    ASSERT_TRUE(settings_.useWhiteBackgroundForTintedWidgets.set(c.setting));
    SingleCardWidgetView view(item, settings_);
    platform::WidgetRenderSettings settings;
    settings.family = WidgetFamily::systemSmall;
    settings.renderingMode = c.mode;
    // The layout tree is kept rather than only dumped, because it is also rendered into pixels
    // below.
    const platform::LayoutTree tree =
        platform::hostView([view](const auto& e) { return view.body(e); }, sizeOf(settings.family),
                           platform::widgetEnvironment(settings, extensionAssetImages()));
    const json::value doc = platform::dumpTree(tree);
    const auto picture = pathTo(doc.at("root"), isImageFrom("picture"));
    ASSERT_FALSE(picture.empty());
    // A point of the backdrop above the barcode picture.
    const platform::Rect area = frameOf(*ancestor(picture, "background"));
    const platform::Rect bars = frameOf(*picture.back());
    // The gap above the bars must exceed 2 points so that the sampled point lies in the backdrop,
    // not on the bars.
    ASSERT_GT(bars.y - area.y, 2);
    const platform::Image image = platform::renderImage(tree, {.scale = 3});
    // Samples halfway across the area and halfway between its top and the bars, times the render
    // scale 3. For example, an area at y 51 with bars at y 61 gives y 56 points, or pixel row 168.
    const platform::RGBA8 backdrop =
        image.pixel(static_cast<int>((area.x + area.width / 2) * 3),
                    static_cast<int>((area.y + (bars.y - area.y) / 2) * 3));
    EXPECT_EQ(backdrop.alpha, 255);
    if (c.white) {
      EXPECT_EQ(backdrop, (platform::RGBA8{255, 255, 255, 255}));
    } else {
      // The fainter accented backdrop is detected by its red channel falling below 200.
      EXPECT_LT(backdrop.red, 200);
    }
  }
}

TEST_F(WidgetViews, ColourWithoutComponentsFallsBackToTheAccentColour) {
  CodableItem item = card();
  // Giving only the red component leaves the colour incomplete, so the background falls back to
  // the accent colour.
  item.color = CodableColor{};
  item.color.red = 0.5;  // incomplete components
  const json::value doc = single(item, WidgetFamily::systemSmall);
  EXPECT_EQ(colorName(doc.at("containerBackground").at("color")), "accentColor");
}

TEST_F(WidgetViews, LinksUseTheDeepLinkAndThePlaceholderShowsItsPicture) {
  json::value doc = single(card(), WidgetFamily::systemSmall);
  // The real card renders exactly one link, and it carries the upper-case UUID.
  auto links = nodesOfKind(doc.at("root"), "link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]->at("url").as_string(), std::string("quillory://") + kUUID);

  // The placeholder card links to the bare scheme and shows the catalogue's primary image, kept to
  // its aspect ratio. It has no appear action and no text.
  SingleCardWidgetView placeholder(placeholderItem(), settings_);
  doc = host([placeholder](const auto& e) { return placeholder.body(e); },
             WidgetFamily::systemMedium);
  links = nodesOfKind(doc.at("root"), "link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]->at("url"), "quillory://");
  const auto picture = pathTo(doc.at("root"), isImageFrom("asset"));
  ASSERT_FALSE(picture.empty());
  EXPECT_EQ(picture.back()->at("image").at("name"), "Widget Primary Image");
  EXPECT_EQ(picture.back()->at("image").at("found"), true);
  EXPECT_EQ(picture.back()->at("image").at("accentedRenderingMode"), "accentedDesaturated");
  EXPECT_NE(ancestor(picture, "aspectRatio"), nullptr);
  EXPECT_TRUE(nodesOfKind(doc.at("root"), "onAppear").empty());
  EXPECT_TRUE(texts(doc.at("root")).empty());
}

// ---- Single card, lock screen

TEST_F(WidgetViews, CircularShowsTheAppIconOrTheBarcodeSymbol) {
  // By default the circular accessory shows the app icon asset clipped to a circle, inside a link
  // and over the accessory background.
  json::value doc = single(card(), WidgetFamily::accessoryCircular);
  auto icon = pathTo(doc.at("root"), isImageFrom("asset"));
  ASSERT_FALSE(icon.empty());
  EXPECT_EQ(icon.back()->at("image").at("name"), "Watch Widget Icon");
  EXPECT_EQ(ancestor(icon, "clipShape")->at("shape"), "circle");
  EXPECT_NE(ancestor(icon, "link"), nullptr);
  EXPECT_FALSE(nodesOfKind(doc.at("root"), "accessoryWidgetBackground").empty());

  // With the lock-screen setting on, it shows the large, accentable barcode symbol instead.
  ASSERT_TRUE(settings_.useSymbolForLockscreenWidget.set(true));
  doc = single(card(), WidgetFamily::accessoryCircular);
  icon = pathTo(doc.at("root"), isImageFrom("symbol"));
  ASSERT_FALSE(icon.empty());
  EXPECT_EQ(icon.back()->at("image").at("name"), "barcode");
  EXPECT_EQ(icon.back()->at("image").at("imageScale"), "large");
  EXPECT_EQ(icon.back()->at("accentable"), true);
}

TEST_F(WidgetViews, InlineShowsTheAppNameWithoutLink) {
  // The inline accessory is a single label titled "Quillory" with the barcode symbol, and it has
  // no link at all.
  const json::value doc = single(card(), WidgetFamily::accessoryInline);
  const auto labels = nodesOfKind(doc.at("root"), "label");
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->at("title"), "Quillory");
  const auto symbol = pathTo(doc.at("root"), isImageFrom("symbol"));
  ASSERT_FALSE(symbol.empty());
  EXPECT_EQ(symbol.back()->at("image").at("name"), "barcode");
  EXPECT_TRUE(nodesOfKind(doc.at("root"), "link").empty());
}

// ---- Grid

TEST_F(WidgetViews, GridCellsAndFillersFollowTheFamily) {
  // Fillers pad the cards up to columns × rows. One card on small (2×2) gets 3 fillers, 11 on
  // large (3×4) get 1, and 5 on small get none, because the grid itself does not cap the count.
  const struct {
    WidgetFamily family;
    int cards;
    std::size_t fillers;
    int columns;
    double reserve;
    int rows;
  } cases[] = {
      {WidgetFamily::systemSmall, 1, 3, 2, 30, 2},  {WidgetFamily::systemSmall, 4, 0, 2, 30, 2},
      {WidgetFamily::systemSmall, 5, 0, 2, 30, 2},  {WidgetFamily::systemMedium, 2, 4, 3, 30, 2},
      {WidgetFamily::systemLarge, 11, 1, 3, 50, 4}, {WidgetFamily::systemLarge, 12, 0, 3, 50, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::toString(c.family)) + " " + std::to_string(c.cards));
    std::vector<CodableItem> items;
    for (int i = 0; i < c.cards; ++i) items.push_back(card("C" + std::to_string(i)));
    const json::value doc = grid(items, c.family);
    const auto grids = nodesOfKind(doc.at("root"), "lazyVGrid");
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0]->at("columns").as_array().size(), static_cast<std::size_t>(c.columns));
    EXPECT_EQ(number(grids[0]->at("spacing")), 10);
    // The reserve is taken off the height before dividing it among the rows: medium gives (170 −
    // 30) / 2 = 70 per cell.
    const double cell = (sizeOf(c.family).height - c.reserve) / c.rows;

    const auto& cells = grids[0]->at("children").as_array();
    ASSERT_EQ(cells.size(), c.cards + c.fillers);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const bool filler = i >= static_cast<std::size_t>(c.cards);
      // Card cells are links; filler cells are frames around a clear colour, and all cells share
      // one height.
      EXPECT_EQ(cells[i].at("kind"), filler ? "frame" : "link") << i;
      EXPECT_NEAR(frameOf(cells[i].as_object()).height, cell, 1e-6) << i;
      if (filler) {
        EXPECT_EQ(colorName(cells[i].at("children").at(0).at("color")), "clear");
      }
    }
    // The first padding in tree order carries the grid's leading inset of 10.
    const auto padding = pathTo(doc.at("root"), isKind("padding"));
    ASSERT_FALSE(padding.empty());
    EXPECT_EQ(number(padding.back()->at("padding").at("leading")), 10);
  }
}

TEST_F(WidgetViews, EmptyGridShowsTheHintAndPlaceholderTilesAreEmpty) {
  // Without cards the view shows only the hint, in the secondary colour, and builds no grid.
  json::value doc = grid({}, WidgetFamily::systemMedium);
  EXPECT_EQ(texts(doc.at("root")),
            std::vector<std::string>{"Tap and hold on this widget to configure cards"});
  EXPECT_EQ(colorName(nodesOfKind(doc.at("root"), "text")[0]->at("foregroundColor")), "secondary");
  EXPECT_TRUE(nodesOfKind(doc.at("root"), "lazyVGrid").empty());

  // The placeholder card still counts as a card: one tile (empty, linked) and two fillers.
  doc = grid({card(), placeholderItem()}, WidgetFamily::systemSmall);
  const auto links = nodesOfKind(doc.at("root"), "link");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1]->at("url"), "quillory://");
  EXPECT_TRUE(texts(*links[1]).empty());
  // 2 cards plus 2 fillers fill the small 2×2 grid.
  EXPECT_EQ(nodesOfKind(doc.at("root"), "lazyVGrid")[0]->at("children").as_array().size(), 4u);
}

TEST_F(WidgetViews, TileFillNameAndLogoFrame) {
  const platform::Size size = sizeOf(WidgetFamily::systemSmall);
  CodableItem branded = card("Acme Card", "acme");
  branded.color.name = "yellow";  // dark text on yellow, although the fill is the brand's
  CodableItem hidden = branded;
  hidden.nameDisplayed = false;
  CodableItem plain = card("", "star");
  const json::value doc = grid({branded, hidden, plain}, WidgetFamily::systemSmall);
  const auto tiles = nodesOfKind(doc.at("root"), "link");
  ASSERT_EQ(tiles.size(), 3u);

  // Returns a null JSON value when the tile has no shape.
  const auto fillOf = [](const Node& tile) {
    const auto shape = pathTo(tile, isKind("shape"));
    return shape.empty() ? json::value() : shape.back()->at("fill");
  };
  const auto opacityOf = [](const Node& tile) {
    const auto shape = pathTo(tile, isKind("shape"));
    // Uses the opacity nearest the shape; the tile must contain a shape.
    return number(ancestor(shape, "opacity")->at("opacity"));
  };
  const json::value brandFill = fillOf(*tiles[0]);  // the brand's "#FF8800"
  EXPECT_EQ(number(brandFill.at("red")), 1);
  // The acme brand fill of "#FF8800" gives green 136/255 ≈ 0.533, with red 1 and blue 0.
  EXPECT_NEAR(number(brandFill.at("green")), 0x88 / 255.0, 1e-6);
  EXPECT_EQ(number(brandFill.at("blue")), 0);
  EXPECT_EQ(opacityOf(*tiles[0]), 1.0);
  EXPECT_EQ(colorName(fillOf(*tiles[2])), "blue");
  // A tile without a brand is drawn at 0.9 opacity; a branded tile at 1.
  EXPECT_EQ(opacityOf(*tiles[2]), 0.9);

  for (int i : {0, 1}) {
    const auto logo = pathTo(*tiles[i], isImageFrom("picture"));
    ASSERT_FALSE(logo.empty());
    const Node* frame = ancestor(logo, "frame");
    // The logo frame is sized from half the widget: ×0.9 − 20 wide and ×0.8 − 20 high, whether or
    // not the name shows.
    EXPECT_NEAR(number(frame->at("width")), size.width / 2 * 0.9 - 20, 1e-6);
    EXPECT_NEAR(number(frame->at("height")), size.height / 2 * 0.8 - 20, 1e-6);
  }
  EXPECT_EQ(texts(*tiles[0]), std::vector<std::string>{"Acme Card"});
  EXPECT_TRUE(texts(*tiles[1]).empty());
  // The tile with an empty name shows the barcode payload.
  EXPECT_EQ(texts(*tiles[2]), std::vector<std::string>{"4006381333931"});

  const Node& name = *nodesOfKind(*tiles[0], "text")[0];
  // On yellow the name is black, in a bold footnote font, and accentable.
  EXPECT_EQ(colorName(name.at("foregroundColor")), "black");
  EXPECT_EQ(name.at("font"), "footnote");
  EXPECT_EQ(name.at("weight"), "bold");
  EXPECT_EQ(name.at("accentable"), true);
  const auto symbol = pathTo(*tiles[2], isImageFrom("symbol"));
  ASSERT_FALSE(symbol.empty());
  // The tile without a brand shows its symbol large and in white.
  EXPECT_EQ(symbol.back()->at("image").at("imageScale"), "large");
  EXPECT_EQ(colorName(symbol.back()->at("foregroundColor")), "white");
}

TEST_F(WidgetViews, TileOutlineShadowAndAccentedBackground) {
  // Light full colour gets a shadow and no outline, dark full colour an outline and no shadow, and
  // accented light an outer opacity of 0 plus the shadow.
  const struct {
    Variant variant;
    double opacity;
    bool outline;
    bool shadow;
  } cases[] = {
      {{WidgetRenderingMode::fullColor, ColorScheme::light}, 1, false, true},
      {{WidgetRenderingMode::fullColor, ColorScheme::dark}, 1, true, false},
      {{WidgetRenderingMode::accented, ColorScheme::light}, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::widgetRenderingModeName(c.variant.mode)) + " " +
                 std::string(platform::colorSchemeName(c.variant.scheme)));
    const json::value doc = grid({card("Acme", "acme")}, WidgetFamily::systemMedium, c.variant);
    const auto& tile = *nodesOfKind(doc.at("root"), "link")[0];
    const auto shape = pathTo(tile, isKind("shape"));
    ASSERT_FALSE(shape.empty());
    // The outer opacity is the rendering mode's.
    const Node* outer = nullptr;
    // The path runs from the tile inward, so the first opacity node found is the outermost one.
    for (const Node* n : shape) {
      if (n->at("kind") == "opacity" && outer == nullptr) outer = n;
    }
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(number(outer->at("opacity")), c.opacity);

    const auto shadows = nodesOfKind(tile, "shadow");
    EXPECT_EQ(shadows.size(), c.shadow ? 1u : 0u);
    if (c.shadow) {
      const auto& s = shadows[0]->at("shadow");
      EXPECT_EQ(number(s.at("radius")), 1);
      EXPECT_EQ(number(s.at("x")), 0);
      EXPECT_EQ(number(s.at("y")), 1);
      // The shadow is black at 20% alpha, with radius 1 and offset 1 downwards.
      EXPECT_NEAR(number(s.at("color").at("alpha")), 0.2, 1e-6);
      EXPECT_EQ(number(s.at("color").at("red")), 0);
    }
    const auto overlays = nodesOfKind(tile, "overlay");
    EXPECT_EQ(overlays.size(), c.outline ? 1u : 0u);
    if (c.outline) {
      const auto stroke = pathTo(*overlays[0], [](const Node& n) { return n.contains("stroke"); });
      ASSERT_FALSE(stroke.empty());
      // The dark-mode outline is a 0.25-wide white stroke with corner radius 10.
      EXPECT_EQ(number(stroke.back()->at("stroke").at("lineWidth")), 0.25);
      EXPECT_EQ(colorName(stroke.back()->at("stroke").at("color")), "white");
      EXPECT_EQ(number(stroke.back()->at("cornerRadius")), 10);
    }
  }
}

TEST_F(WidgetViews, BrandLogosGetAccentedModesOnlyFromSystem18) {
  for (int os : {17, 18}) {
    SCOPED_TRACE(os);
    const json::value doc =
        grid({card("Acme", "acme"), card("Dim", "dim")}, WidgetFamily::systemMedium,
             {WidgetRenderingMode::accented, ColorScheme::light, os});
    // Exactly two images are drawn, the acme logo then the dim logo, in tree order.
    const auto logos = nodesOfKind(doc.at("root"), "image");
    ASSERT_EQ(logos.size(), 2u);
    // On system 17 neither logo carries an accented rendering mode.
    if (os == 17) {
      EXPECT_TRUE(logos[0]->at("image").at("accentedRenderingMode").is_null());
      EXPECT_TRUE(logos[1]->at("image").at("accentedRenderingMode").is_null());
    } else {
      EXPECT_EQ(logos[0]->at("image").at("accentedRenderingMode"), "accented");
      EXPECT_EQ(logos[1]->at("image").at("accentedRenderingMode"), "accentedDesaturated");
    }
  }
}

}  // namespace
}  // namespace quillory

namespace quillory {
namespace {

// The bundle lists three widgets in this order. Each must match its kind, name, description and
// families, and have content margins disabled. Each draws its placeholder entry at systemSmall;
// only the usage widget's root is not an unredacted node.
TEST_F(WidgetViews, BundleWidgetsOfferTheirFamiliesAndDrawTheirEntries) {
  using F = WidgetFamily;
  const struct {
    const char* kind;
    const char* name;
    const char* description;
    std::vector<F> families;
    bool unredacted;
  } expected[] = {
      {"QuilloryWidget",
       "Single Card",
       "Shows a single card for fast access.",
       {F::accessoryCircular, F::accessoryInline, F::systemSmall, F::systemMedium},
       true},
      {"MultiCardWidget",
       "Multiple Cards",
       "Shows multiple cards for fast access.",
       {F::systemSmall, F::systemMedium, F::systemLarge},
       true},
      {"CardUsageWidget",
       "Most/Recently Used Cards",
       "Show your most used or recently used cards.",
       {F::systemSmall, F::systemMedium, F::systemLarge},
       false},
  };
  const auto widgets = QuilloryWidgets().body();
  ASSERT_EQ(widgets.size(), 3u);
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const auto& w = widgets[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.kind);
    EXPECT_EQ(w.kind(), e.kind);
    EXPECT_EQ(w.displayName(), e.name);
    EXPECT_EQ(w.description(), e.description);
    EXPECT_EQ(w.families(), e.families);
    EXPECT_TRUE(w.isContentMarginsDisabled());

    platform::TimelineProviderContext context;
    context.family = F::systemSmall;
    // The entry view comes back type-erased; any_cast yields null if it holds anything other than
    // a hosted entry view.
    const std::any content = w.view(w.placeholder(context));
    const auto* hosted = std::any_cast<platform::HostedEntryView>(&content);
    ASSERT_NE(hosted, nullptr);
    const json::value doc = host(hosted->body, F::systemSmall);
    EXPECT_EQ(doc.at("root").at("kind") == "unredacted", e.unredacted);
    // Widgets after the first are the grid widgets, which draw only their tiles over a clear
    // container.
    if (i > 0) {
      // Only the tiles are drawn: the grid's own background is clear.
      EXPECT_EQ(colorName(doc.at("containerBackground").at("color")), "clear");
    }
  }
}

}  // namespace
}  // namespace quillory
