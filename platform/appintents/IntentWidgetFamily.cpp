/*
 * Converts widget families to and from their case-name text and gives the fixed list of all
 * families. `widgetFamilyFromString` renders each listed family with `toString` and compares, so
 * parsing and printing always agree for every family in `kFamilies`.
 */
#include "platform/appintents/IntentWidgetFamily.h"

#include <array>

namespace platform {
namespace {

// Declaration order; backs both the reverse lookup and `allWidgetFamilies`, so a family left out
// here could never be parsed.
constexpr std::array kFamilies = {
    IntentWidgetFamily::systemSmall,       IntentWidgetFamily::systemMedium,
    IntentWidgetFamily::systemLarge,       IntentWidgetFamily::systemExtraLarge,
    IntentWidgetFamily::accessoryCircular, IntentWidgetFamily::accessoryRectangular,
    IntentWidgetFamily::accessoryInline,   IntentWidgetFamily::accessoryCorner,
};

}  // namespace

std::string_view toString(IntentWidgetFamily family) {
  switch (family) {
    case IntentWidgetFamily::systemSmall:
      return "systemSmall";
    case IntentWidgetFamily::systemMedium:
      return "systemMedium";
    case IntentWidgetFamily::systemLarge:
      return "systemLarge";
    case IntentWidgetFamily::systemExtraLarge:
      return "systemExtraLarge";
    case IntentWidgetFamily::accessoryCircular:
      return "accessoryCircular";
    case IntentWidgetFamily::accessoryRectangular:
      return "accessoryRectangular";
    case IntentWidgetFamily::accessoryInline:
      return "accessoryInline";
    case IntentWidgetFamily::accessoryCorner:
      return "accessoryCorner";
  }
  // Reached only for a value outside the enumerators, such as a cast integer, which then prints as
  // the first family.
  return "systemSmall";
}

std::optional<IntentWidgetFamily> widgetFamilyFromString(std::string_view text) {
  for (IntentWidgetFamily family : kFamilies) {
    // Exact comparison: "SystemSmall" or "systemsmall" give nullopt.
    if (toString(family) == text) return family;
  }
  return std::nullopt;
}

std::span<const IntentWidgetFamily> allWidgetFamilies() { return kFamilies; }

}  // namespace platform
