// String tables keyed by the English text, and formatting of the looked-up text.
//
// A table is a JSON object of key -> translated text in `<tables folder>/<language>.json`; the
// folder of the program's table "Localizable" is `resourcesDirectory()/Localizable`. The current
// language comes from ICU's default locale (LC_ALL, LC_MESSAGES, LANG): the table of the full
// locale ("pt_BR.json") is tried before the language's ("pt.json"). A key that no table holds
// stands for itself, so English needs no table. Tables are read once per process. Thread-safe.
//
// Keys that carry values hold the platform's format specifiers: "%lld" (and "%d", "%ld") for an
// integer, "%@" for a text, "%%" for a percent sign; positional forms such as "%1$@" let a
// translation reorder the values. `localized(key, values...)` looks the key up and formats the
// text with the values.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using FormatArgument = std::variant<long long, double, std::string>;

// The folder of the program's string table "Localizable".
[[nodiscard]] std::filesystem::path localizableTablesFolder();

// The text of `key` in the current language from the tables in `folder`, else `key` itself.
[[nodiscard]] std::string localizedString(std::string_view key,
                                          const std::filesystem::path& folder);
[[nodiscard]] std::string localizedString(std::string_view key);

// Replaces the format specifiers of `format` with `arguments` (missing ones give nothing).
[[nodiscard]] std::string formatLocalized(std::string_view format,
                                          std::span<const FormatArgument> arguments);

namespace detail {
template <class T>
FormatArgument toFormatArgument(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return static_cast<long long>(value);
  } else if constexpr (std::integral<T>) {
    return static_cast<long long>(value);
  } else if constexpr (std::floating_point<T>) {
    return static_cast<double>(value);
  } else {
    return std::string(std::string_view(value));
  }
}
}  // namespace detail

template <class... Args>
[[nodiscard]] std::string localized(std::string_view key, const Args&... args) {
  std::string text = localizedString(key);
  if constexpr (sizeof...(Args) == 0) {
    return text;
  } else {
    const std::vector<FormatArgument> arguments{detail::toFormatArgument(args)...};
    return formatLocalized(text, arguments);
  }
}

}  // namespace platform
