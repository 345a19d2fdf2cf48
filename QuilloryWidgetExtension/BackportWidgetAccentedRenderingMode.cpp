/*
 * Maps the four accented rendering modes between their enum values, their raw text and the
 * platform's values. Both text lookups read one shared table. An image gets a mode only when the
 * environment reports system 18 or later and a mode is given. The static constants wrap each enum
 * value so that callers can name a mode directly.
 */
#include "QuilloryWidgetExtension/BackportWidgetAccentedRenderingMode.h"

#include <array>
#include <utility>

namespace quillory {
namespace {

using Mode = BackportWidgetAccentedRenderingMode::Mode;

// This one table feeds both rawValue and modeFromRawValue, so the text and the enum cannot drift
// apart. Each raw text is the case name.
constexpr std::array<std::pair<Mode, std::string_view>, 4> kModes{{
    {Mode::accented, "accented"},
    {Mode::desaturated, "desaturated"},
    {Mode::accentedDesaturated, "accentedDesaturated"},
    {Mode::fullColor, "fullColor"},
}};

}  // namespace

const BackportWidgetAccentedRenderingMode BackportWidgetAccentedRenderingMode::accented{
    Mode::accented};
const BackportWidgetAccentedRenderingMode BackportWidgetAccentedRenderingMode::desaturated{
    Mode::desaturated};
const BackportWidgetAccentedRenderingMode BackportWidgetAccentedRenderingMode::accentedDesaturated{
    Mode::accentedDesaturated};
const BackportWidgetAccentedRenderingMode BackportWidgetAccentedRenderingMode::fullColor{
    Mode::fullColor};

std::string_view BackportWidgetAccentedRenderingMode::rawValue(Mode mode) {
  for (const auto& [value, text] : kModes) {
    if (value == mode) return text;
  }
  // Reached only for a value outside the four cases. The empty text it returns is also what
  // std::hash then hashes.
  return {};
}

std::optional<BackportWidgetAccentedRenderingMode::Mode>
BackportWidgetAccentedRenderingMode::modeFromRawValue(std::string_view text) {
  for (const auto& [value, raw] : kModes) {
    if (raw == text) return value;
  }
  return std::nullopt;
}

platform::WidgetAccentedRenderingMode
BackportWidgetAccentedRenderingMode::widgetAccentedRenderingMode() const {
  switch (mode) {
    case Mode::accented:
      return platform::WidgetAccentedRenderingMode::accented;
    case Mode::desaturated:
      return platform::WidgetAccentedRenderingMode::desaturated;
    case Mode::accentedDesaturated:
      return platform::WidgetAccentedRenderingMode::accentedDesaturated;
    case Mode::fullColor:
      return platform::WidgetAccentedRenderingMode::fullColor;
  }
  // Fallback after the switch for an out-of-range value; it gives the same mode as the struct's
  // default.
  return platform::WidgetAccentedRenderingMode::fullColor;
}

platform::ImageView applyAccentedRenderingMode(
    platform::ImageView image, std::optional<BackportWidgetAccentedRenderingMode> mode,
    const platform::EnvironmentValues& environment) {
  // For example, on system 17 with mode accented, the image comes back untouched.
  if (!environment.isOSAtLeast(18) || !mode) return image;
  return image.widgetAccentedRenderingMode(mode->widgetAccentedRenderingMode());
}

}  // namespace quillory
