// Decoding of picture bytes (WebP, PNG, JPEG) for `Image::fromData`. Internal to platform/ui.
//
// The decoders live with the drawing code in the separately loaded drawing module: their libraries
// are needed only by requests that show pictures, and every widget request starts a new process.
#pragma once

#include <cstdint>

#include "platform/ui/Image.h"

namespace platform::detail {

// Whether a picture of `width` × `height` pixels is within the limits of `Image`.
[[nodiscard]] inline bool acceptablePictureSize(std::uint64_t width, std::uint64_t height) {
  constexpr auto kMaxSide = static_cast<std::uint64_t>(Image::kMaxSide);
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= Image::kMaxPixels;
}

}  // namespace platform::detail
