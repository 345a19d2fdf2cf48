// How a picture is drawn in the accented rendering mode, for systems that offer it: the four modes
// by their raw text (the case name), and the image modifier that applies one only from system 18
// on.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

namespace quillory {

struct BackportWidgetAccentedRenderingMode {
  enum class Mode { accented, desaturated, accentedDesaturated, fullColor };

  Mode mode = Mode::fullColor;

  static const BackportWidgetAccentedRenderingMode accented;
  static const BackportWidgetAccentedRenderingMode desaturated;
  static const BackportWidgetAccentedRenderingMode accentedDesaturated;
  static const BackportWidgetAccentedRenderingMode fullColor;

  [[nodiscard]] static std::string_view rawValue(Mode mode);
  // Exact match of one of the four case names; nullopt for any other text.
  [[nodiscard]] static std::optional<Mode> modeFromRawValue(std::string_view rawValue);
  // The platform's value of the same name.
  [[nodiscard]] platform::WidgetAccentedRenderingMode widgetAccentedRenderingMode() const;

  friend bool operator==(const BackportWidgetAccentedRenderingMode&,
                         const BackportWidgetAccentedRenderingMode&) = default;
};

// Gives `image` the accented rendering mode `mode` on systems from 18 on (as the environment
// says); without a mode, or on older systems, the image is returned unchanged.
[[nodiscard]] platform::ImageView applyAccentedRenderingMode(
    platform::ImageView image, std::optional<BackportWidgetAccentedRenderingMode> mode,
    const platform::EnvironmentValues& environment);

}  // namespace quillory

template <>
struct std::hash<quillory::BackportWidgetAccentedRenderingMode> {
  std::size_t operator()(const quillory::BackportWidgetAccentedRenderingMode& m) const noexcept {
    return std::hash<std::string_view>()(
        quillory::BackportWidgetAccentedRenderingMode::rawValue(m.mode));
  }
};
