// Reduction of a bitmap picture by area averaging, onto whole device pixels. Internal to
// platform/ui.
//
// Each device pixel gets the mean of the picture over the part of the pixel the picture covers,
// so a bar narrower than it was keeps its share of ink in a grey edge pixel instead of being
// dropped or doubled by point sampling; a scanner reads a dense barcode reduced this way.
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
// rectangle). Nothing for an empty picture or rectangle.
[[nodiscard]] std::optional<DevicePixels> areaAverage(const Image& picture, double left, double top,
                                                      double right, double bottom);

}  // namespace platform::detail
