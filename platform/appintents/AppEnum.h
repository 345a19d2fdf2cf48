// App enums: enumerations whose cases a person picks from a fixed list in a parameter editor.
//
// An enumeration `E` becomes an app enum by specialising `AppEnumTraits<E>`:
//   static constexpr std::string_view typeDisplayName;
//   static std::span<const AppEnumCase<E>> cases();   // every case, in the offered order
// The stored form of a value is its raw text; a raw text that names no case (letter case
// matters) decodes to no value.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

template <class E>
struct AppEnumCase {
  E value;
  std::string_view rawValue;
  std::string_view displayName;  // the case's display representation title
};

template <class E>
struct AppEnumTraits;  // specialised per app enum

template <class E>
concept AppEnum = requires {
  { AppEnumTraits<E>::typeDisplayName } -> std::convertible_to<std::string_view>;
  { AppEnumTraits<E>::cases() } -> std::convertible_to<std::span<const AppEnumCase<E>>>;
};

template <AppEnum E>
[[nodiscard]] std::span<const AppEnumCase<E>> allCases() {
  return AppEnumTraits<E>::cases();
}

template <AppEnum E>
[[nodiscard]] std::string_view rawValue(E value) {
  for (const auto& c : AppEnumTraits<E>::cases()) {
    if (c.value == value) return c.rawValue;
  }
  return {};
}

template <AppEnum E>
[[nodiscard]] std::string_view caseDisplayName(E value) {
  for (const auto& c : AppEnumTraits<E>::cases()) {
    if (c.value == value) return c.displayName;
  }
  return {};
}

template <AppEnum E>
[[nodiscard]] std::optional<E> enumFromRawValue(std::string_view raw) {
  for (const auto& c : AppEnumTraits<E>::cases()) {
    if (c.rawValue == raw) return c.value;
  }
  return std::nullopt;
}

}  // namespace platform
