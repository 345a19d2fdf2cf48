// Turning a log message into text, late.
//
// Log calls take their message unevaluated: either a callable that produces the message, or any
// value. `describeLogMessage` runs the callable (once per call of its own) and turns the result
// into its text description; it is called only when a line is really produced.
//
// Text of a value: a text is itself; a `bool` is "true"/"false"; a value with a
// `localizedDescription()` (platform::Error) is that; a path is its text; anything fmt can format
// or that streams into an ostream is that text.
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

template <class T>
[[nodiscard]] std::string describeLogValue(const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
    return value.string();
  } else if constexpr (requires { value.localizedDescription(); }) {
    return std::string(value.localizedDescription());
  } else if constexpr (fmt::is_formattable<V>::value) {
    return fmt::format("{}", value);
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

template <class M>
[[nodiscard]] std::string describeLogMessage(M&& message) {
  if constexpr (std::is_invocable_v<M&>) {
    if constexpr (std::is_void_v<std::invoke_result_t<M&>>) {
      message();
      return {};
    } else {
      return describeLogValue(message());
    }
  } else {
    return describeLogValue(message);
  }
}

// The part of a source file text that names the file: its last "/"-separated component up to
// its first "." ("QuilloryResources/BrandCatalogStore.cpp" -> "BrandCatalogStore").
[[nodiscard]] std::string_view sourceFileBaseName(std::string_view file);

}  // namespace platform
