/*
 * Converts the environment's enumerations to and from their names as written in code. Widget
 * families and rendering modes use small tables of enumerator and name pairs, searched linearly in
 * either direction by two shared templates. The accented rendering mode and the colour scheme map
 * only one way, through a switch and a conditional.
 */
#include "platform/ui/Environment.h"

#include <array>
#include <utility>

namespace platform {

namespace {

// Each enumerator appears once and its name matches its spelling, so a lookup by name followed by
// one by value returns the same enumerator.
constexpr std::array<std::pair<WidgetFamily, std::string_view>, 8> kFamilies{{
    {WidgetFamily::systemSmall, "systemSmall"},
    {WidgetFamily::systemMedium, "systemMedium"},
    {WidgetFamily::systemLarge, "systemLarge"},
    {WidgetFamily::systemExtraLarge, "systemExtraLarge"},
    {WidgetFamily::accessoryCircular, "accessoryCircular"},
    {WidgetFamily::accessoryRectangular, "accessoryRectangular"},
    {WidgetFamily::accessoryInline, "accessoryInline"},
    {WidgetFamily::accessoryCorner, "accessoryCorner"},
}};

constexpr std::array<std::pair<WidgetRenderingMode, std::string_view>, 3> kRenderingModes{{
    {WidgetRenderingMode::fullColor, "fullColor"},
    {WidgetRenderingMode::accented, "accented"},
    {WidgetRenderingMode::vibrant, "vibrant"},
}};

// Linear search by value. An enumerator that is not in the table gives an empty view.
template <class Enum, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
  for (const auto& [candidate, name] : table) {
    if (candidate == value) return name;
  }
  return {};
}

// Linear search by exact, case-sensitive name. An unknown name gives nullopt.
template <class Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& table,
                            std::string_view name) {
  for (const auto& [value, candidate] : table) {
    if (candidate == name) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view widgetFamilyName(WidgetFamily family) { return nameOf(kFamilies, family); }

std::optional<WidgetFamily> widgetFamilyFromName(std::string_view name) {
  return valueOf(kFamilies, name);
}

std::string_view widgetRenderingModeName(WidgetRenderingMode mode) {
  return nameOf(kRenderingModes, mode);
}

std::optional<WidgetRenderingMode> widgetRenderingModeFromName(std::string_view name) {
  return valueOf(kRenderingModes, name);
}

std::string_view accentedRenderingModeName(WidgetAccentedRenderingMode mode) {
  switch (mode) {
    case WidgetAccentedRenderingMode::accented:
      return "accented";
    case WidgetAccentedRenderingMode::desaturated:
      return "desaturated";
    case WidgetAccentedRenderingMode::accentedDesaturated:
      return "accentedDesaturated";
    case WidgetAccentedRenderingMode::fullColor:
      return "fullColor";
  }
  // Reached only by a value outside the enumeration; callers get an empty view.
  return {};
}

// Any scheme other than dark is named "light".
std::string_view colorSchemeName(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? "dark" : "light";
}

}  // namespace platform
