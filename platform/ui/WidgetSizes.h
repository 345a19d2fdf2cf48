// Widget sizes in points per family and device: a recent large phone and a large watch.
//
// Families a device does not offer (the extra-large home-screen widget and the corner complication
// on a phone, home-screen families on a watch) have no size.
#pragma once

#include <optional>

#include "platform/ui/Environment.h"
#include "platform/ui/Geometry.h"

namespace platform {

[[nodiscard]] std::optional<Size> widgetSize(WidgetFamily family,
                                             DeviceKind device = DeviceKind::phone);

// The corner radius the system rounds a placed widget of the family with (0: no rounding; a
// circular family is clipped to a circle instead).
[[nodiscard]] double widgetCornerRadius(WidgetFamily family, DeviceKind device = DeviceKind::phone);

}  // namespace platform
