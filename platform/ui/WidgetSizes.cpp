#include "platform/ui/WidgetSizes.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

struct Entry {
  WidgetFamily family;
  DeviceKind device;
  Size size;
};

constexpr std::array<Entry, 10> kSizes{{
    {WidgetFamily::systemSmall, DeviceKind::phone, {170, 170}},
    {WidgetFamily::systemMedium, DeviceKind::phone, {364, 170}},
    {WidgetFamily::systemLarge, DeviceKind::phone, {364, 382}},
    {WidgetFamily::accessoryCircular, DeviceKind::phone, {76, 76}},
    {WidgetFamily::accessoryRectangular, DeviceKind::phone, {172, 76}},
    {WidgetFamily::accessoryInline, DeviceKind::phone, {257, 26}},
    // A 45 mm watch (a 198 x 242 point screen).
    {WidgetFamily::accessoryCircular, DeviceKind::watch, {50, 50}},
    {WidgetFamily::accessoryRectangular, DeviceKind::watch, {184, 82}},
    {WidgetFamily::accessoryCorner, DeviceKind::watch, {40, 40}},
    {WidgetFamily::accessoryInline, DeviceKind::watch, {184, 20}},
}};

}  // namespace

std::optional<Size> widgetSize(WidgetFamily family, DeviceKind device) {
  for (const Entry& entry : kSizes) {
    if (entry.family == family && entry.device == device) return entry.size;
  }
  return std::nullopt;
}

double widgetCornerSegmentRadius(Size size) {
  // Large enough that a picture centred in the square stays whole, small enough that the outer
  // corner is cut away as the screen's rounded corner cuts it.
  return 1.2 * std::min(size.width, size.height);
}

double widgetCornerRadius(WidgetFamily family, DeviceKind device) {
  if (device != DeviceKind::phone) return 0;
  switch (family) {
    case WidgetFamily::systemSmall:
    case WidgetFamily::systemMedium:
    case WidgetFamily::systemLarge:
    case WidgetFamily::systemExtraLarge:
      return 22;
    case WidgetFamily::accessoryRectangular:
      return 8;
    default:
      return 0;
  }
}

}  // namespace platform
