// The widget centre: a program's way to ask the widget host for new timelines.
//
// `reloadAllTimelines` leaves a signal for the host in the device root (the file
// `WidgetHost/reload-requests`, one JSON line per request: {"date", "bundle"}); the host answers
// every placed widget's timeline again when it next reloads and then clears the file. Callable
// from any thread; a request that cannot be written is dropped (the host then keeps the old
// timelines, as it does on the phone when it is busy).
#pragma once

#include <filesystem>

namespace platform {

class WidgetCenter {
 public:
  [[nodiscard]] static WidgetCenter& shared();

  void reloadAllTimelines();

  // The signal file below the device root.
  [[nodiscard]] static std::filesystem::path reloadRequestsPath();

 private:
  WidgetCenter() = default;
};

}  // namespace platform
