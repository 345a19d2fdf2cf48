// Resampling of a bitmap picture by area averaging, onto whole device pixels. Internal to
// platform/ui.
//
// Each device pixel gets the mean of the picture over the pixel's area, so every bar keeps its
// exact width: a bar edge that falls inside a device pixel makes that one pixel grey, instead of
// point sampling's rounding of each bar to a whole number of pixels, which makes equal modules
// unequal (or drops them when reduced) and barcodes unreadable. Enlarged by a whole factor on
// the pixel grid, the picture comes out replicated, pixel for pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/Image.h"

namespace platform::detail {

// Premultiplied ARGB32 words (cairo's format), rows of `width` words, placed at the whole device
// pixel (`x`, `y`).
struct DevicePixels {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> words;
};

// The picture stretched over the device rectangle from (`left`, `top`) to (`right`, `bottom`),
// fractional device coordinates, averaged pixel by pixel; the result covers every device pixel the
// rectangle touches, its edge pixels repeating the picture's edge (the caller clips to the
// rectangle). Nothing for an empty picture or rectangle, or one of more than `kMaxPixels` device
// pixels.
inline constexpr long long kMaxPixels = 1LL << 26;
[[nodiscard]] std::optional<DevicePixels> areaAverage(const Image& picture, double left, double top,
                                                      double right, double bottom);

}  // namespace platform::detail
