// A 128-bit universally unique identifier, as the platform's `UUID`.
//
// Text form: 36 characters "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" of hexadecimal digits; parsing
// accepts either letter case and nothing else (no braces, no surrounding space), `uuidString`
// writes upper case. Values are plain data; `random()` is thread-safe.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  [[nodiscard]] static std::optional<UUID> fromString(std::string_view text);
  [[nodiscard]] static UUID random();  // version 4
  [[nodiscard]] std::string uuidString() const;

  friend auto operator<=>(const UUID&, const UUID&) = default;
  friend bool operator==(const UUID&, const UUID&) = default;
};

}  // namespace platform
