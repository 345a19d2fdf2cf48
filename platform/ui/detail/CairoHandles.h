// Owners of cairo objects, and the size limits of drawing surfaces. Internal to platform/ui.
#pragma once

#include <cairo.h>

#include <cmath>
#include <memory>

#include "platform/ui/Image.h"

namespace platform::detail {

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct PatternDestroy {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDestroy>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDestroy>;

// A surface that cairo could make: one of an impossible size is an inert error object whose data
// pointer is null, and drawing it would put the whole picture into the error state.
inline bool usable(const SurfacePtr& surface) {
  return surface && cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

// Whether a surface of this many pixels a side can be made, within the pixel budget of pictures.
inline bool fitsSurface(double width, double height) {
  return width >= 0 && height >= 0 && std::ceil(width) <= Image::kMaxSide &&
         std::ceil(height) <= Image::kMaxSide &&
         std::ceil(width) * std::ceil(height) <= static_cast<double>(Image::kMaxPixels);
}

}  // namespace platform::detail
