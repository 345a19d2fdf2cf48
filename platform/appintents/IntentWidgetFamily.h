// The widget families, as intents and widgets both name them.
//
// A configuration intent limits list parameters per family (`IntentCollectionSize`), and a widget
// lists the families it supports; both use this one enumeration. Its text form is the case name
// ("systemSmall", "accessoryInline", ...), which the widget host protocol carries.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace platform {

enum class IntentWidgetFamily {
  systemSmall,
  systemMedium,
  systemLarge,
  systemExtraLarge,
  accessoryCircular,
  accessoryRectangular,
  accessoryInline,
  accessoryCorner,
};

[[nodiscard]] std::string_view toString(IntentWidgetFamily family);
// nullopt for a text that names no family (letter case matters).
[[nodiscard]] std::optional<IntentWidgetFamily> widgetFamilyFromString(std::string_view text);
// Every family, in declaration order.
[[nodiscard]] std::span<const IntentWidgetFamily> allWidgetFamilies();

}  // namespace platform
