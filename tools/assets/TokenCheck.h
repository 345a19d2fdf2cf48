// The token comparison of the asset server and the logo service.
#pragma once

#include <algorithm>
#include <string_view>

namespace quillory::assets {

// Compares without stopping at the first difference, so answer times do not reveal how much of a
// guessed token was right.
inline bool constantTimeEquals(std::string_view a, std::string_view b) {
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace quillory::assets
