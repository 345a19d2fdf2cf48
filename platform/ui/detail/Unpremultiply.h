// Conversion of premultiplied ARGB32 pixels (cairo's format) to straight-alpha RGBA bytes.
// Internal to platform/ui.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform::detail {

// Straight-alpha RGBA bytes of one row of premultiplied ARGB32 pixels; a fully transparent pixel
// becomes all zero.
inline void unpremultiplyRow(const std::uint32_t* in, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    std::uint32_t p = in[x];
    std::uint32_t a = p >> 24;
    std::uint8_t* o = out + static_cast<std::ptrdiff_t>(x) * 4;
    if (a == 0) {
      o[0] = o[1] = o[2] = o[3] = 0;
      continue;
    }
    if (a == 255) {
      o[0] = static_cast<std::uint8_t>(p >> 16);
      o[1] = static_cast<std::uint8_t>(p >> 8);
      o[2] = static_cast<std::uint8_t>(p);
      o[3] = 255;
      continue;
    }
    auto unpremultiply = [a](std::uint32_t c) {
      return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    o[0] = unpremultiply((p >> 16) & 0xff);
    o[1] = unpremultiply((p >> 8) & 0xff);
    o[2] = unpremultiply(p & 0xff);
    o[3] = static_cast<std::uint8_t>(a);
  }
}

}  // namespace platform::detail
