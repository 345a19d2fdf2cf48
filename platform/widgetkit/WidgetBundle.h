// A widget bundle: the main type of a widget extension. The extension main creates it once per
// process (its constructor is the program's once-per-process set-up) and then asks its body for
// the widgets, in order, whenever it needs them.
//
// A widget type `W` is a record with `static constexpr std::string_view kind` and
// `WidgetConfiguration body() const`; a bundle's body lists the configurations of its widgets.
#pragma once

#include <vector>

#include "platform/widgetkit/WidgetConfiguration.h"

namespace platform {

class WidgetBundle {
 public:
  virtual ~WidgetBundle() = default;
  [[nodiscard]] virtual std::vector<WidgetConfiguration> body() const = 0;
};

}  // namespace platform
