// The entry views of the three widgets, and the configuration content that hands them to the
// widget host.
//
// `SingleBarcodeWidgetEntryView` draws a single-card entry with `SingleCardWidgetView`, which
// reads family, rendering mode and its settings itself and starts without a loaded picture.
// `MultipleCardWidgetEntryView` draws a grid entry with `MultipleCardWidgetView` over a clear
// container background, so only the tiles are drawn; the multiple-cards and the card-usage widgets
// share it.
//
// The content functions give, for each timeline entry, a `platform::HostedEntryView` (inside the
// configuration's `std::any`) with the extension's own asset catalogue; a fresh entry view per
// entry, so every rendering starts from empty view state.
#pragma once

#include "QuilloryWidgetExtension/SingleCardWidgetView.h"
#include "QuilloryWidgetExtension/WidgetEntries.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetConfiguration.h"

namespace quillory {

class SingleBarcodeWidgetEntryView {
 public:
  explicit SingleBarcodeWidgetEntryView(SingleBarcodeWidgetEntry entry);
  [[nodiscard]] const SingleBarcodeWidgetEntry& entry() const { return entry_; }
  [[nodiscard]] platform::View body(const platform::EnvironmentValues& environment) const;

 private:
  SingleBarcodeWidgetEntry entry_;
  // Kept across body builds: it holds the view state the appear action fills.
  SingleCardWidgetView view_;
};

class MultipleCardWidgetEntryView {
 public:
  explicit MultipleCardWidgetEntryView(MultipleCardWidgetSimpleEntry entry);
  [[nodiscard]] const MultipleCardWidgetSimpleEntry& entry() const { return entry_; }
  [[nodiscard]] platform::View body(const platform::EnvironmentValues& environment) const;

 private:
  MultipleCardWidgetSimpleEntry entry_;
};

// The named pictures of the extension's asset catalogue, its custom symbols drawn as templates.
[[nodiscard]] platform::AssetImageResolver extensionAssetImages();

// Configuration content: the single-card entry view, marked never redacted.
[[nodiscard]] platform::WidgetConfiguration::Content singleBarcodeWidgetContent();
// Configuration content: the grid entry view, marked never redacted when `unredacted`.
[[nodiscard]] platform::WidgetConfiguration::Content multipleCardWidgetContent(bool unredacted);

}  // namespace quillory
