// The watch complication's entry view, and the configuration content that hands it to the
// widget host.
//
// The view centres one picture on an almost invisible black layer that makes the whole area a
// hit target: the app icon picture "Watch Widget Icon" (desaturated in the accented rendering
// mode) when the configuration asks for it and the family is circular, else the "barcode"
// symbol. The whole is accentable, so in the accented rendering mode it is drawn in the accent
// group. Nothing of it is ever redacted.
#pragma once

#include "QuilloryWidgetWatchExtension/WatchWidgetProvider.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetConfiguration.h"

namespace quillory {

class WatchWidgetEntryView {
 public:
  WatchWidgetEntryView(WatchWidgetEntry entry, platform::WidgetFamily family)
      : entry_(std::move(entry)), family_(family) {}

  [[nodiscard]] const WatchWidgetEntry& entry() const { return entry_; }
  [[nodiscard]] platform::WidgetFamily family() const { return family_; }
  // Whether the view shows the app icon picture rather than the barcode symbol.
  [[nodiscard]] bool showsAppIcon() const;

  [[nodiscard]] platform::View body() const;

 private:
  WatchWidgetEntry entry_;
  platform::WidgetFamily family_;
};

// The named pictures of the extension's asset catalogue, its custom symbols drawn as templates.
[[nodiscard]] platform::AssetImageResolver extensionAssetImages();

// Configuration content: the entry view for the environment's family, over the container
// background of the fill shape style at its tertiary level.
[[nodiscard]] platform::WidgetConfiguration::Content watchWidgetContent();

}  // namespace quillory
