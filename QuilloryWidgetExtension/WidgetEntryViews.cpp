/*
 * Wraps timeline entries in views and packages them for the widget host. Each entry view holds its
 * own copy of the entry and builds a `platform::View` for a given environment. The content
 * functions unpack the type-erased timeline entry and build a fresh entry view from it. They
 * return a `HostedEntryView` that pairs a render closure with the shared asset resolver.
 */
#include "QuilloryWidgetExtension/WidgetEntryViews.h"

#include "QuilloryWidgetExtension/GeneratedAssetSymbols.h"
#include "QuilloryWidgetExtension/MultipleCardWidgetView.h"
#include "QuilloryWidgetExtension/SymbolsList.h"
#include "platform/ui/CatalogImages.h"
#include "platform/widgetkit/WidgetRendering.h"

namespace quillory {

// `entry_` is declared before `view_`, so it is already moved in when `view_` is built from its
// item.
SingleBarcodeWidgetEntryView::SingleBarcodeWidgetEntryView(SingleBarcodeWidgetEntry entry)
    : entry_(std::move(entry)), view_(entry_.item) {}

platform::View SingleBarcodeWidgetEntryView::body(
    const platform::EnvironmentValues& environment) const {
  return view_.body(environment);
}

MultipleCardWidgetEntryView::MultipleCardWidgetEntryView(MultipleCardWidgetSimpleEntry entry)
    : entry_(std::move(entry)) {}

platform::View MultipleCardWidgetEntryView::body(
    const platform::EnvironmentValues& environment) const {
  // The clear container background leaves only the tiles visible, with no widget backdrop behind
  // them.
  return MultipleCardWidgetView(entry_.items)
      .body(environment)
      .containerBackground(platform::Color::clear(), platform::Alignment::center());
}

platform::AssetImageResolver extensionAssetImages() {
  // One resolver per process: it keeps every picture it has read.
  static const platform::AssetImageResolver resolver =
      platform::catalogImages(resourceBundle(), SymbolsList::customSymbols());
  return resolver;
}

platform::WidgetConfiguration::Content singleBarcodeWidgetContent() {
  return [](const platform::AnyTimelineEntry& erased) -> std::any {
    // The pointer form of `any_cast` yields null for an entry of another type. The content then
    // returns an empty `std::any` instead of throwing.
    const auto* entry = std::any_cast<SingleBarcodeWidgetEntry>(&erased.value);
    if (entry == nullptr) return {};
    SingleBarcodeWidgetEntryView view(*entry);
    // The view is captured by value, so the closure still holds it after this lambda returns.
    return platform::HostedEntryView{[view](const platform::EnvironmentValues& environment) {
                                       return view.body(environment).unredacted();
                                     },
                                     extensionAssetImages()};
  };
}

platform::WidgetConfiguration::Content multipleCardWidgetContent(bool unredacted) {
  return [unredacted](const platform::AnyTimelineEntry& erased) -> std::any {
    const auto* entry = std::any_cast<MultipleCardWidgetSimpleEntry>(&erased.value);
    if (entry == nullptr) return {};
    MultipleCardWidgetEntryView view(*entry);
    return platform::HostedEntryView{
        [view, unredacted](const platform::EnvironmentValues& environment) {
          platform::View body = view.body(environment);
          // Redaction is lifted only when the content was made with `unredacted`; otherwise the
          // body is returned unchanged.
          return unredacted ? body.unredacted() : body;
        },
        extensionAssetImages()};
  };
}

}  // namespace quillory
