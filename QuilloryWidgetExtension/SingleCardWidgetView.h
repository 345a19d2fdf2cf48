// The single-card widget's view.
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

#include <optional>

#include "BrandRecord/Brand.h"
#include "QuilloryWidgetExtension/CodableItem.h"
#include "QuilloryWidgetExtension/SettingsKeys.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"

namespace quillory {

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
