// The single-card widget's view, and the small pieces the other widget views share with it: the
// deep link of a card, the barcode symbologies, the accented rendering modes of pictures and the
// picture of a symbol name.
//
// `SingleCardWidgetView` draws one card: on the home screen (small and medium families) a header
// with the brand logo or the card's symbol and its name above the barcode picture, over the card
// colour, all inside a link to the card; on the lock screen a circular icon (circular family) or
// the app's name with a barcode symbol (inline family).
//
// The view is a value hosted by the platform (platform/ui/ViewHost.h): `body` is built afresh for
// each pass and reads the family, rendering mode and system version from the environment, and
// three settings from the shared settings suite. Its only state is the decoded barcode picture,
// which the appear action stores (once) so the next pass shows it; until then, and for a card
// whose barcode bytes are no picture, the barcode area shows the "No card found" text. Nothing
// here fails: a missing brand logo draws nothing, an unknown symbol draws the fallback glyph, an
// unresolvable colour is the accent colour. Bodies run on the main thread.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "BrandRecord/Brand.h"
#include "QuilloryWidgetExtension/CodableItem.h"
#include "QuilloryWidgetExtension/SettingsKeys.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"

namespace quillory {

// ---- Barcode symbologies, by their raw text (the case name).
enum class WidgetCodeType {
  aztec,
  code39,
  code93,
  code128,
  dataMatrix,
  ean8,
  ean13,
  i2of5,
  itf14,
  pdf417,
  qr,
  upce,
  codabar,
  text,
};

[[nodiscard]] std::string_view rawValue(WidgetCodeType type);
// Exact, case-sensitive match of a raw text; nullopt for any other text.
[[nodiscard]] std::optional<WidgetCodeType> widgetCodeType(std::string_view rawValue);
// Every case in declaration order.
[[nodiscard]] const std::array<WidgetCodeType, 14>& allWidgetCodeTypes();

// ---- How a picture is drawn in the accented rendering mode, for systems that offer it.
struct BackportWidgetAccentedRenderingMode {
  enum class Mode { accented, desaturated, accentedDesaturated, fullColor };

  Mode mode = Mode::fullColor;

  static const BackportWidgetAccentedRenderingMode accented;
  static const BackportWidgetAccentedRenderingMode desaturated;
  static const BackportWidgetAccentedRenderingMode accentedDesaturated;
  static const BackportWidgetAccentedRenderingMode fullColor;

  [[nodiscard]] static std::string_view rawValue(Mode mode);
  // Exact match of one of the four case names; nullopt for any other text.
  [[nodiscard]] static std::optional<Mode> modeFromRawValue(std::string_view rawValue);
  // The platform's value of the same name.
  [[nodiscard]] platform::WidgetAccentedRenderingMode widgetAccentedRenderingMode() const;

  friend bool operator==(const BackportWidgetAccentedRenderingMode&,
                         const BackportWidgetAccentedRenderingMode&) = default;
};

// Gives `image` the accented rendering mode `mode` on systems from 18 on (as the environment
// says); without a mode, or on older systems, the image is returned unchanged.
[[nodiscard]] platform::ImageView applyAccentedRenderingMode(
    platform::ImageView image, std::optional<BackportWidgetAccentedRenderingMode> mode,
    const platform::EnvironmentValues& environment);

// ---- Cards
// "quillory://" followed by the card's upper-case UUID text; "quillory://" alone for a card
// without uuid.
[[nodiscard]] std::string deepLinkURLString(const CodableItem& item);
// The deep link when its text forms a URL (the only form a link is attached with).
[[nodiscard]] std::optional<std::string> deepLinkURL(const CodableItem& item);

// The brand of the card's symbol in the process-wide brand lookup; nullopt when none matches.
[[nodiscard]] std::optional<Brand> brandOf(const CodableItem& item);

// The picture of a symbol name: the asset catalogue's custom symbol when the name is in
// `SymbolsList`, else the system symbol of that name.
[[nodiscard]] platform::ImageView symbolImage(std::string_view name);

// The text a card shows as its name: its name, or its barcode payload when the name is empty.
[[nodiscard]] std::string cardTitle(const CodableItem& item);

class SingleCardWidgetView {
 public:
  // The settings are read through `settings` (the process-wide keys by default).
  explicit SingleCardWidgetView(CodableItem item,
                                const SettingsKeys& settings = SettingsKeys::shared());

  [[nodiscard]] platform::View body(const platform::EnvironmentValues& environment) const;

  [[nodiscard]] const CodableItem& item() const { return item_; }
  // The decoded barcode picture; empty until the appear action stored one.
  [[nodiscard]] const platform::State<std::optional<platform::Image>>& retrievedImage() const {
    return retrievedImage_;
  }

  // ---- Layout values, computed afresh on every body build
  // The inset around the header row: 5 for a branded card, 10 otherwise.
  [[nodiscard]] double headerPadding() const;
  [[nodiscard]] double headerPadding(const std::optional<Brand>& brand) const;
  // The inset around the barcode picture.
  [[nodiscard]] double barcodePadding(const platform::EnvironmentValues& environment) const;
  // The white behind the barcode picture.
  [[nodiscard]] platform::View barcodeBackdrop(
      const platform::EnvironmentValues& environment) const;

 private:
  platform::View circularContent() const;
  platform::View cardContent(const platform::EnvironmentValues& environment) const;
  platform::View cardLayout(platform::Size size, const std::optional<Brand>& brand,
                            const platform::EnvironmentValues& environment) const;
  platform::View header(platform::Size size, const std::optional<Brand>& brand,
                        const platform::EnvironmentValues& environment) const;
  platform::View barcodeRow(platform::Size size,
                            const platform::EnvironmentValues& environment) const;
  void decodeBarcodeImage() const;

  CodableItem item_;
  SettingsKeys settings_;
  platform::State<std::optional<platform::Image>> retrievedImage_;
};

}  // namespace quillory

template <>
struct std::hash<quillory::WidgetCodeType> {
  std::size_t operator()(quillory::WidgetCodeType type) const noexcept {
    return std::hash<std::string_view>()(quillory::rawValue(type));
  }
};

template <>
struct std::hash<quillory::BackportWidgetAccentedRenderingMode> {
  std::size_t operator()(const quillory::BackportWidgetAccentedRenderingMode& m) const noexcept {
    return std::hash<std::string_view>()(
        quillory::BackportWidgetAccentedRenderingMode::rawValue(m.mode));
  }
};
