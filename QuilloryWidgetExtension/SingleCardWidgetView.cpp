/*
 * Draws a single-card widget and holds the helpers it relies on: text tables for code types and
 * rendering modes, the deep link to a card, and brand and symbol lookups. body() returns early for
 * the two lock-screen families; otherwise it builds cardContent, whose geometry reader lays out
 * the header over the barcode row from the reader's size and a brand looked up once per build. The
 * barcode row shows the picture held in retrievedImage_, which decodeBarcodeImage fills from the
 * appear action, and shows fallback text until then. Every accented-mode choice on a picture goes
 * through applyAccentedRenderingMode, which does nothing below system 18.
 */
#include "QuilloryWidgetExtension/SingleCardWidgetView.h"

#include <algorithm>
#include <vector>

#include "QuilloryResources/BrandLogoImage.h"
#include "QuilloryResources/BrandLogosUtility.h"
#include "QuilloryWidgetExtension/GeneratedAssetSymbols.h"
#include "QuilloryWidgetExtension/GeneratedStringSymbols_Localizable.h"
#include "QuilloryWidgetExtension/SymbolsList.h"
#include "platform/foundation/URL.h"

namespace quillory {
namespace {

using platform::Alignment;
using platform::Color;
using platform::EnvironmentValues;
using platform::FlexibleFrame;
using platform::ImageView;
using platform::Size;
using platform::View;
using platform::WidgetFamily;
using platform::WidgetRenderingMode;

// Raw text for each code type, scanned linearly by rawValue and widgetCodeType; its row order is
// the order allWidgetCodeTypes returns.
constexpr std::array<std::pair<WidgetCodeType, std::string_view>, 14> kCodeTypes{{
    {WidgetCodeType::aztec, "aztec"},
    {WidgetCodeType::code39, "code39"},
    {WidgetCodeType::code93, "code93"},
    {WidgetCodeType::code128, "code128"},
    {WidgetCodeType::dataMatrix, "dataMatrix"},
    {WidgetCodeType::ean8, "ean8"},
    {WidgetCodeType::ean13, "ean13"},
    {WidgetCodeType::i2of5, "i2of5"},
    {WidgetCodeType::itf14, "itf14"},
    {WidgetCodeType::pdf417, "pdf417"},
    {WidgetCodeType::qr, "qr"},
    {WidgetCodeType::upce, "upce"},
    {WidgetCodeType::codabar, "codabar"},
    {WidgetCodeType::text, "text"},
}};

using Mode = BackportWidgetAccentedRenderingMode::Mode;

// Raw text for the four backported accented modes, searched in both directions by rawValue and
// modeFromRawValue.
constexpr std::array<std::pair<Mode, std::string_view>, 4> kModes{{
    {Mode::accented, "accented"},
    {Mode::desaturated, "desaturated"},
    {Mode::accentedDesaturated, "accentedDesaturated"},
    {Mode::fullColor, "fullColor"},
}};

// The card's uuid text is appended to this prefix to form the link to a card.
constexpr std::string_view kDeepLinkPrefix = "quillory://";

// A 10 × 10 point picture filled with white, the backdrop that stays white in tinted widgets.
const platform::Image& whitePicture() {
  static const platform::Image picture = [] {
    // 400 bytes, every channel 255, so every pixel is opaque white; built once and reused by every
    // body build.
    std::vector<std::uint8_t> rgba(10 * 10 * 4, 255);
    return platform::Image::fromRGBA(10, 10, rgba, 1.0);
  }();
  return picture;
}

}  // namespace

// ---- WidgetCodeType

std::string_view rawValue(WidgetCodeType type) {
  for (const auto& [value, text] : kCodeTypes) {
    if (value == type) return text;
  }
  return {};
}

std::optional<WidgetCodeType> widgetCodeType(std::string_view text) {
  for (const auto& [value, raw] : kCodeTypes) {
    if (raw == text) return value;
  }
  return std::nullopt;
}

const std::array<WidgetCodeType, 14>& allWidgetCodeTypes() {
  // Filled once on the first call, copying the table's first column in row order.
  static const std::array<WidgetCodeType, 14> all = [] {
    std::array<WidgetCodeType, 14> out{};
    for (std::size_t i = 0; i < kCodeTypes.size(); ++i) out[i] = kCodeTypes[i].first;
    return out;
  }();
  return all;
}

// ---- BackportWidgetAccentedRenderingMode

const BackportWidgetAccentedRenderingMode BackportWidgetAccentedRenderingMode::accented{
    Mode::accented};
const BackportWidgetAccentedRenderingMode BackportWidgetAccentedRenderingMode::desaturated{
    Mode::desaturated};
const BackportWidgetAccentedRenderingMode BackportWidgetAccentedRenderingMode::accentedDesaturated{
    Mode::accentedDesaturated};
const BackportWidgetAccentedRenderingMode BackportWidgetAccentedRenderingMode::fullColor{
    Mode::fullColor};

std::string_view BackportWidgetAccentedRenderingMode::rawValue(Mode mode) {
  for (const auto& [value, text] : kModes) {
    if (value == mode) return text;
  }
  return {};
}

std::optional<BackportWidgetAccentedRenderingMode::Mode>
BackportWidgetAccentedRenderingMode::modeFromRawValue(std::string_view text) {
  for (const auto& [value, raw] : kModes) {
    if (raw == text) return value;
  }
  return std::nullopt;
}

platform::WidgetAccentedRenderingMode
BackportWidgetAccentedRenderingMode::widgetAccentedRenderingMode() const {
  // Maps each backported mode to the platform mode of the same name; the return after the switch
  // is reached only for a value outside the four enumerators.
  switch (mode) {
    case Mode::accented:
      return platform::WidgetAccentedRenderingMode::accented;
    case Mode::desaturated:
      return platform::WidgetAccentedRenderingMode::desaturated;
    case Mode::accentedDesaturated:
      return platform::WidgetAccentedRenderingMode::accentedDesaturated;
    case Mode::fullColor:
      return platform::WidgetAccentedRenderingMode::fullColor;
  }
  return platform::WidgetAccentedRenderingMode::fullColor;
}

ImageView applyAccentedRenderingMode(ImageView image,
                                     std::optional<BackportWidgetAccentedRenderingMode> mode,
                                     const EnvironmentValues& environment) {
  // Below system 18, or with no mode, the image comes back untouched, so callers can pass a mode
  // without checking the version.
  if (!environment.isOSAtLeast(18) || !mode) return image;
  return image.widgetAccentedRenderingMode(mode->widgetAccentedRenderingMode());
}

// ---- Card helpers

std::string deepLinkURLString(const CodableItem& item) {
  // Without a uuid the text is the prefix alone.
  std::string text(kDeepLinkPrefix);
  // UUID text is hexadecimal digits and hyphens, which a URL path carries as they are.
  if (item.uuid) text += item.uuid->uuidString();
  return text;
}

std::optional<std::string> deepLinkURL(const CodableItem& item) {
  // Text that does not parse gives nullopt, and callers then draw the card without a link.
  auto url = platform::URL::fromString(deepLinkURLString(item));
  if (!url) return std::nullopt;
  return url->absoluteString();
}

std::optional<Brand> brandOf(const CodableItem& item) {
  // The brand comes from the card's symbol name; nullopt means the header shows the symbol instead
  // of a logo.
  return BrandLogosUtility::shared().brandForSymbol(item.symbol);
}

ImageView symbolImage(std::string_view name) {
  // Custom symbols are loaded from the asset catalogue by name; any other name is taken as a
  // system symbol.
  if (SymbolsList::isCustomSymbol(name)) return ImageView::named(std::string(name));
  return ImageView::systemName(std::string(name));
}

std::string cardTitle(const CodableItem& item) {
  // A card with an empty name is titled by its barcode text.
  return item.name.empty() ? item.barcode : item.name;
}

// ---- SingleCardWidgetView

SingleCardWidgetView::SingleCardWidgetView(CodableItem item, const SettingsKeys& settings)
    : item_(std::move(item)), settings_(settings) {}

// Does its own brand lookup; layout code that already holds the brand calls the overload instead.
double SingleCardWidgetView::headerPadding() const { return headerPadding(brandOf(item_)); }

double SingleCardWidgetView::headerPadding(const std::optional<Brand>& brand) const {
  return brand ? 5 : 10;
}

double SingleCardWidgetView::barcodePadding(const EnvironmentValues& environment) const {
  // Example: the medium family gives 10; small without the spacing setting gives 2.5; small with
  // it gives 0 for code39, 2.5 for itf14 and 10 for any other type.
  if (environment.widgetFamily != WidgetFamily::systemSmall) return 10;
  if (!settings_.alwaysAddSpacingOnSmallWidgets.value()) return 2.5;
  if (item_.type == "code39") return 0;
  if (item_.type == "itf14") return 2.5;
  return 10;
}

View SingleCardWidgetView::barcodeBackdrop(const EnvironmentValues& environment) const {
  // On system 18 and later with the setting on, the white picture, forced to full colour, is used
  // instead of the plain white colour.
  if (environment.isOSAtLeast(18) && settings_.useWhiteBackgroundForTintedWidgets.value()) {
    return applyAccentedRenderingMode(ImageView(whitePicture()).resizable(),
                                      BackportWidgetAccentedRenderingMode::fullColor, environment);
  }
  return Color::white();
}

View SingleCardWidgetView::body(const EnvironmentValues& environment) const {
  // The two lock-screen families return here, so they get neither the card colour nor the outer
  // link.
  switch (environment.widgetFamily) {
    case WidgetFamily::accessoryCircular:
      return platform::ZStack(Alignment::center(),
                              {platform::AccessoryWidgetBackground(), circularContent()});
    case WidgetFamily::accessoryInline:
      return platform::Label(localized("Quillory"), symbolImage("barcode"));
    default:
      break;
  }
  View content = cardContent(environment);
  if (auto url = deepLinkURL(item_)) {
    // The rectangle content shape makes the whole area, transparent parts included, respond to the
    // link.
    content = platform::Link(*url, content).contentShape(platform::RectangleShape());
  }
  // In accented rendering the card colour is dropped for a clear background.
  const Color background = environment.widgetRenderingMode == WidgetRenderingMode::accented
                               ? Color::clear()
                               : item_.color.resolvedColor();
  return content.containerBackground(background, Alignment::center());
}

View SingleCardWidgetView::circularContent() const {
  View icon;
  // The setting chooses an accent-tinted barcode symbol over the named icon clipped to a circle.
  if (settings_.useSymbolForLockscreenWidget.value()) {
    icon = symbolImage("barcode")
               .imageScale(platform::ImageScale::large)
               .widgetAccentable()
               .unredacted();
  } else {
    icon = ImageView::named(std::string(ImageResource::watchWidgetIcon.name))
               .resizable()
               .clipShape(platform::CircleShape())
               .unredacted()
               .containerBackground(Color::clear());
  }
  // With a link the background is clear; without one the icon sits on the standard accessory
  // background.
  if (auto url = deepLinkURL(item_)) {
    return platform::Link(*url, icon)
        .contentShape(platform::RectangleShape())
        .containerBackground(Color::clear());
  }
  return icon.containerBackground(platform::AccessoryWidgetBackground());
}

View SingleCardWidgetView::cardContent(const EnvironmentValues& environment) const {
  // The placeholder card shows the generic widget picture, desaturated under accenting, instead of
  // a barcode.
  if (item_ == placeholderItem()) {
    return applyAccentedRenderingMode(
               ImageView::named(std::string(ImageResource::widgetPrimaryImage.name)).resizable(),
               BackportWidgetAccentedRenderingMode::accentedDesaturated, environment)
        .scaledToFit();
  }
  // One brand lookup per body build; the geometry reader's content reuses it.
  const std::optional<Brand> brand = brandOf(item_);
  const SingleCardWidgetView self = *this;
  View reader =
      platform::GeometryReader([self, brand, environment](const platform::GeometryProxy& geometry) {
        return self.cardLayout(geometry.size, brand, environment);
      });
  // Decoding waits until the view appears, so the first pass shows the fallback text.
  return platform::ZStack(Alignment::center(), {reader}).onAppear([self] {
    self.decodeBarcodeImage();
  });
}

void SingleCardWidgetView::decodeBarcodeImage() const {
  // With no barcode bytes, or bytes that do not decode to a picture, nothing is stored and the
  // fallback text stays.
  if (!item_.barcodeImage) return;
  if (auto picture =
          platform::Image::fromData(std::span<const std::uint8_t>(*item_.barcodeImage))) {
    retrievedImage_.set(std::move(picture));
  }
}

View SingleCardWidgetView::cardLayout(Size size, const std::optional<Brand>& brand,
                                      const EnvironmentValues& environment) const {
  // Example at 170 points high with a brand: padding 5, header frame 0.3 × 170 − 10 = 41, plus 5
  // above and 5 below makes 51, leaving 0.7 × 170 = 119 for the barcode row.
  const double padding = headerPadding(brand);
  return platform::VStack(platform::HorizontalAlignment::center, 0,
                          {
                              header(size, brand, environment)
                                  .frame(std::nullopt, 0.3 * size.height - 2 * padding)
                                  .padding(padding),
                              platform::Spacer(0),
                              barcodeRow(size, environment),
                          })
      .foregroundColor(Color::white());
}

View SingleCardWidgetView::header(Size size, const std::optional<Brand>& brand,
                                  const EnvironmentValues& environment) const {
  // Text and symbol colour comes from contrast with the card colour, unless the override setting
  // forces it.
  const Color textColor = contrastingTextColor(item_.color.resolvedColor(),
                                               settings_.overrideContrastingTextColor.value());
  platform::ViewList row;
  if (brand) {
    const double padding = headerPadding(brand);
    FlexibleFrame limits;
    // At 170 points wide the logo may be at most 0.8 × 170 − 20 = 116 points wide.
    limits.maxWidth = 0.8 * size.width - 20;
    limits.maxHeight = 0.3 * size.height - 2 * padding;
    row.push_back(applyAccentedRenderingMode(
                      ImageView(imageForBrand(*brand)).resizable(),
                      brand->desaturate ? BackportWidgetAccentedRenderingMode::accentedDesaturated
                                        : BackportWidgetAccentedRenderingMode::accented,
                      environment)
                      .scaledToFit()
                      .frame(limits));
  } else {
    row.push_back(symbolImage(item_.symbol).foregroundColor(textColor).widgetAccentable());
  }
  // A branded card shows its name only when nameDisplayed is set; the trailing spacer pushes the
  // icon and the name to the leading edge.
  if (!brand || item_.nameDisplayed) {
    row.push_back(platform::Text(cardTitle(item_))
                      .bold()
                      .lineLimit(1)
                      .foregroundColor(textColor)
                      .widgetAccentable());
    row.push_back(platform::Spacer());
  }
  return platform::HStack(platform::VerticalAlignment::center, std::nullopt, std::move(row));
}

View SingleCardWidgetView::barcodeRow(Size size, const EnvironmentValues& environment) const {
  // Equal minimum and maximum heights pin the row to 70 % of the reader's height, while its width
  // may shrink to zero.
  const double areaHeight = 0.7 * size.height;
  FlexibleFrame limits;
  limits.minWidth = 0;
  limits.maxWidth = size.width;
  limits.minHeight = areaHeight;
  limits.maxHeight = areaHeight;
  View area;
  // The picture is drawn in full colour over the backdrop, inset by barcodePadding; in accented
  // rendering it is 80 % opaque.
  if (const auto& picture = retrievedImage_.get()) {
    // Barcode pictures are small bitmaps drawn much larger: resampling them without smoothing
    // keeps the bars' edges sharp enough to scan.
    area =
        applyAccentedRenderingMode(
            ImageView(*picture).resizable().interpolation(platform::ImageInterpolation::none),
            BackportWidgetAccentedRenderingMode::fullColor, environment)
            .scaledToFit()
            .opacity(environment.widgetRenderingMode == WidgetRenderingMode::accented ? 0.8 : 1.0)
            .padding(barcodePadding(environment))
            .background(barcodeBackdrop(environment).frame(size.width, areaHeight))
            .frame(limits);
  } else {
    // The fallback text sits on plain white of the same area size, in the accent colour, wrapping
    // to at most five lines.
    area = platform::Text(localized("No card found. Please configure widget by holding down."))
               .font(platform::Font::caption())
               .lineLimit(5)
               .padding(20)
               .foregroundColor(Color::accentColor())
               .background(platform::Rectangle().fill(Color::white()).frame(size.width, areaHeight))
               .frame(limits);
  }
  // Zero-width spacers on both sides centre the area horizontally.
  return platform::HStack(platform::VerticalAlignment::center, std::nullopt,
                          {platform::Spacer(0), area, platform::Spacer(0)});
}

}  // namespace quillory
