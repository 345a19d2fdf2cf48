// The widget extension put together: the widget bundle `QuilloryWidgets` (the process's main
// type) and its three widgets. The kinds identify placed widgets across launches and never change.
//
//   kind               intent                                   families
//   "QuilloryWidget"   ViewSelectedCard                         accessoryCircular, accessoryInline,
//                                                               systemSmall, systemMedium
//   "MultiCardWidget"  ViewMultipleCards                        systemSmall, systemMedium,
//   systemLarge "CardUsageWidget"  CardUsageWidgetConfigurationAppIntent    systemSmall,
//   systemMedium, systemLarge
//
// Creating the bundle sets up and rotates the widget's log files once per process (7 days,
// containing app's bundle identifier).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/widgetkit/WidgetBundle.h"

namespace quillory {

struct QuilloryWidget {
  static constexpr std::string_view kind = "QuilloryWidget";
  [[nodiscard]] platform::WidgetConfiguration body() const;
};

struct MultiCardWidget {
  static constexpr std::string_view kind = "MultiCardWidget";
  [[nodiscard]] platform::WidgetConfiguration body() const;
};

struct CardUsageWidget {
  static constexpr std::string_view kind = "CardUsageWidget";
  [[nodiscard]] platform::WidgetConfiguration body() const;
};

// On systems from 18 on, a newly added widget asks for its configuration first; earlier systems
// keep the configuration unchanged.
[[nodiscard]] platform::WidgetConfiguration promptsForConfiguration(
    platform::WidgetConfiguration configuration);

class QuilloryWidgets final : public platform::WidgetBundle {
 public:
  QuilloryWidgets();
  [[nodiscard]] std::vector<platform::WidgetConfiguration> body() const override;
};

// The bundle factory of the extension main (and of a host running the extension in-process).
[[nodiscard]] std::unique_ptr<platform::WidgetBundle> makeQuilloryWidgets();

}  // namespace quillory
