// The watch complication's configuration intent: one flag, whether the circular complication
// shows the app icon picture (on by default) or the barcode symbol.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>
#include <tuple>

#include "platform/appintents/AppIntent.h"

namespace quillory {

struct ConfigurationAppIntent {
  static constexpr std::string_view typeName = "ConfigurationAppIntent";

  bool displayAppIcon = true;

  [[nodiscard]] static platform::IntentMetadata metadata();
  [[nodiscard]] static auto parameters() {
    return std::tuple{platform::parameter(&ConfigurationAppIntent::displayAppIcon,
                                          {.key = "displayAppIcon", .title = "Display App Icon"})};
  }

  // The platform's default for a widget configuration intent: nothing.
  [[nodiscard]] boost::asio::awaitable<platform::IntentResult<>> perform() const;
};

}  // namespace quillory
