/*
 * Draws the watch complication and hands that drawing to the widget host. watchWidgetContent
 * unpacks a type-erased timeline entry into a hosted view. At render time, that view builds a
 * WatchWidgetEntryView for the environment's family, puts it on a faint grey background and pairs
 * it with the process-wide picture resolver. The body uses showsAppIcon to pick the app icon
 * picture or a barcode symbol, then centres it in a frame that fills the complication.
 */
#include "QuilloryWidgetWatchExtension/WatchWidgetEntryView.h"

#include <string>

#include "QuilloryWidgetWatchExtension/GeneratedAssetSymbols.h"
#include "QuilloryWidgetWatchExtension/SymbolsList.h"
#include "platform/ui/CatalogImages.h"
#include "platform/widgetkit/WidgetRendering.h"

namespace quillory {
namespace {

using platform::Color;
using platform::ImageView;
using platform::View;

// The fill shape style at its tertiary level: a faint grey over the watch face.
Color tertiaryFill() { return Color::sRGB(118.0 / 255, 118.0 / 255, 128.0 / 255, 0.24); }

// A symbol name drawn by the common rule: custom symbols from the catalogue, others from the
// system.
ImageView symbolImage(const std::string& name) {
  // "barcode" is not in the custom list, so it takes the system branch.
  if (SymbolsList::isCustomSymbol(name)) return ImageView::named(name);
  return ImageView::systemName(name);
}

}  // namespace

// For example, displayAppIcon true on accessoryInline or accessoryCorner still gives false, so
// only the circular family can show the icon.
bool WatchWidgetEntryView::showsAppIcon() const {
  return entry_.configuration.displayAppIcon &&
         family_ == platform::WidgetFamily::accessoryCircular;
}

View WatchWidgetEntryView::body() const {
  View symbol;
  if (showsAppIcon()) {
    symbol = ImageView::named(std::string(ImageResource::watchWidgetIcon.name))
                 .resizable()
                 .widgetAccentedRenderingMode(platform::WidgetAccentedRenderingMode::desaturated)
                 .scaledToFit()
                 .unredacted();
  } else {
    symbol = symbolImage("barcode").imageScale(platform::ImageScale::large).unredacted();
  }
  // A black layer at 1% opacity, practically invisible, sits under the symbol, and the whole stack
  // is marked accentable for accented rendering.
  return platform::ZStack(platform::Alignment::center(),
                          {View(Color::black().opacity(0.01)), symbol})
      .contentShape(platform::ContainerRelativeShape())
      .frame(platform::FlexibleFrame{.maxWidth = platform::kInfinity,
                                     .maxHeight = platform::kInfinity,
                                     .alignment = platform::Alignment::center()})
      .widgetAccentable(true);
}

platform::AssetImageResolver extensionAssetImages() {
  // One resolver per process: it keeps every picture it has read.
  static const platform::AssetImageResolver resolver =
      platform::catalogImages(resourceBundle(), SymbolsList::customSymbols());
  return resolver;
}

platform::WidgetConfiguration::Content watchWidgetContent() {
  return [](const platform::AnyTimelineEntry& erased) -> std::any {
    const auto* entry = std::any_cast<WatchWidgetEntry>(&erased.value);
    // An entry of any other type yields an empty any instead of a view.
    if (entry == nullptr) return {};
    // The closure captures this copy by value, so it owns its entry after this call returns.
    const WatchWidgetEntry copy = *entry;
    return platform::HostedEntryView{[copy](const platform::EnvironmentValues& environment) {
                                       return WatchWidgetEntryView(copy, environment.widgetFamily)
                                           .body()
                                           .containerBackground(View(tertiaryFill()));
                                     },
                                     extensionAssetImages()};
  };
}

}  // namespace quillory
