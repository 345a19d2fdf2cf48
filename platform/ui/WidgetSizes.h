// Widget sizes in points per family and device: a recent large phone and a 45 mm watch.
//
// Families a device does not offer (the extra-large home-screen widget and the corner complication
// on a phone, home-screen families on a watch) have no size.
//
// On the watch a corner complication is a square in the screen's top-leading corner of which only
// a segment shows: the part inside a circle about the square's inner (bottom-trailing) corner,
// whose arc follows the rounded screen corner.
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

// The radius of the circle that cuts a corner complication of `size` to its visible segment.
[[nodiscard]] double widgetCornerSegmentRadius(Size size);

}  // namespace platform
