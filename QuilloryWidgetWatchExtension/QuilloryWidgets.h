// The watch extension put together: the widget bundle `QuilloryWidgets` (the process's main type)
// with its one widget, the complication "WatchWidget".
//
//   kind            intent                   families
//   "WatchWidget"   ConfigurationAppIntent   accessoryCircular, accessoryInline, accessoryCorner
//
// Creating the bundle sets the watch's log facade (`FakeLog`) up once per process and writes
// "Watch Widget initialised" to the unified log. The watch reads no card data and writes no file
// of its own: no app-group container, settings, card list, brand files or log files.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/appintents/IntentRegistry.h"
#include "platform/widgetkit/WidgetBundle.h"

namespace quillory {

struct WatchWidget {
  static constexpr std::string_view kind = "WatchWidget";
  [[nodiscard]] platform::WidgetConfiguration body() const;
};

class QuilloryWidgets final : public platform::WidgetBundle {
 public:
  QuilloryWidgets();
  [[nodiscard]] std::vector<platform::WidgetConfiguration> body() const override;
};

// The bundle factory of the extension main.
[[nodiscard]] std::unique_ptr<platform::WidgetBundle> makeWatchWidgets();

// The intents the extension performs besides its widget's: `ViewSelectedCard`.
[[nodiscard]] std::vector<platform::IntentType> watchExtensionIntents();

}  // namespace quillory
