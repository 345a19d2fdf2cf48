// The most the brand asset road takes from the asset server or a seed archive. The server is not
// trusted to stay small: each body is counted as its bytes arrive (after content decoding, so a
// small compressed answer cannot inflate past its limit), and passing a limit fails that step
// with an error that names the limit. The limits are far above what honest data needs.
#pragma once

#include <cstdint>
#include <string>

namespace quillory {

// A catalog entry takes about 200 bytes: 200,000 brands fit in 40 MiB.
inline constexpr std::int64_t kCatalogByteLimit = std::int64_t{64} << 20;
// A catalog version: a date or a hash.
inline constexpr std::int64_t kWatermarkByteLimit = std::int64_t{4} << 10;
// One logo is a small WebP picture of some tens of KiB.
inline constexpr std::int64_t kLogoByteLimit = std::int64_t{4} << 20;

// "<what> is larger than <limit> bytes", the text of a step that passed its limit.
[[nodiscard]] inline std::string exceedsLimitDescription(const std::string& what,
                                                         std::int64_t limit) {
  return what + " is larger than its limit of " + std::to_string(limit) + " bytes.";
}

}  // namespace quillory
