// The values a view reads from its surroundings while its body is built and while it is drawn:
// widget family, rendering mode, colour scheme, operating-system version, display scale and where
// named pictures come from.
//
// The host fills one `EnvironmentValues` per rendering and hands it to the body function, the
// layout pass and the renderer; the value is copied freely and never changed behind a view's back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appintents/IntentWidgetFamily.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace platform {

// One family enumeration for views, widgets and intents, so a widget's family reaches its views
// without conversion.
using WidgetFamily = IntentWidgetFamily;

enum class WidgetRenderingMode : std::uint8_t { fullColor, accented, vibrant };

// How a picture is drawn in the accented rendering mode.
enum class WidgetAccentedRenderingMode : std::uint8_t {
  accented,
  desaturated,
  accentedDesaturated,
  fullColor,
};

enum class DeviceKind : std::uint8_t { phone, watch };

[[nodiscard]] std::string_view widgetFamilyName(WidgetFamily family);
[[nodiscard]] std::optional<WidgetFamily> widgetFamilyFromName(std::string_view name);
[[nodiscard]] std::string_view widgetRenderingModeName(WidgetRenderingMode mode);
[[nodiscard]] std::optional<WidgetRenderingMode> widgetRenderingModeFromName(std::string_view name);
[[nodiscard]] std::string_view accentedRenderingModeName(WidgetAccentedRenderingMode mode);
[[nodiscard]] std::string_view colorSchemeName(ColorScheme scheme);

// A named picture of an asset catalogue, ready to draw: either decoded pixels or SVG text. A
// template picture (a custom symbol) is drawn as a silhouette in the foreground colour.
struct AssetImage {
  std::optional<Image> bitmap;
  std::string svg;
  Size size;  // in points
  bool isTemplate = false;
};

// Looks a named picture up; nullopt when the catalogue has none of that name.
using AssetImageResolver = std::function<std::optional<AssetImage>(std::string_view name)>;

struct EnvironmentValues {
  WidgetFamily widgetFamily = WidgetFamily::systemSmall;
  WidgetRenderingMode widgetRenderingMode = WidgetRenderingMode::fullColor;
  ColorScheme colorScheme = ColorScheme::light;
  DeviceKind device = DeviceKind::phone;
  // Major version of the operating system being imitated.
  int osMajorVersion = 18;
  // Whether pictures honour their accented rendering mode (a feature of newer systems); when
  // false every picture is drawn as if it had none.
  bool offersAccentedRenderingModes = true;
  // Pixels per point of the display.
  double displayScale = 3;
  // The colours of the two groups of the accented rendering mode: accentable content (the accent
  // group) and all other content (the default group) are drawn in them. The default group is
  // fainter, so plain white content is not the white of a full-colour picture.
  RGBA accentTint{1, 1, 1, 1};
  RGBA defaultTint{1, 1, 1, 0.5};
  // Named pictures; without a resolver every named picture is missing and draws nothing.
  AssetImageResolver assetImages;

  [[nodiscard]] bool isOSAtLeast(int major) const { return osMajorVersion >= major; }
};

}  // namespace platform
