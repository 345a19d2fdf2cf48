/*
 * Opens a named suite with a fallback to the standard defaults, and converts stored values to the
 * four key types; Key::value uses its default whenever a conversion gives nullopt.
 */
#include "platform/foundation/Defaults.h"

#include <cmath>

namespace platform::Defaults {

std::shared_ptr<UserDefaults> suiteOrStandard(std::string_view suiteName) {
  // When the suite cannot be opened, the standard defaults are used, so keys still read and write.
  if (auto suite = UserDefaults::open(suiteName)) return suite;
  return UserDefaults::standard();
}

namespace detail {

template <>
std::optional<bool> convert<bool>(const UserDefaults::Value& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  // Only 0 and 1 count as flags; a stored 2 gives nullopt, so the key reads its default.
  if (const auto* i = std::get_if<std::int64_t>(&value); i && (*i == 0 || *i == 1)) {
    return *i == 1;
  }
  return std::nullopt;
}

template <>
std::optional<std::string> convert<std::string>(const UserDefaults::Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return std::nullopt;
}

template <>
std::optional<std::int64_t> convert<std::int64_t>(const UserDefaults::Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  // Integral doubles below 2^63 in magnitude convert: 3.0 gives 3, while 3.5, NaN and the
  // infinities give nullopt.
  if (const auto* d = std::get_if<double>(&value);
      d && std::trunc(*d) == *d && std::abs(*d) < 9.2233720368547758e18) {
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

template <>
std::optional<double> convert<double>(const UserDefaults::Value& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  // Integers above 2^53 in magnitude may be rounded to the nearest double.
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace detail
}  // namespace platform::Defaults
