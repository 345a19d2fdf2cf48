// The soft edge of a shadow: the coverage of some content, blurred and scaled to device pixels,
// ready to be painted through in the shadow's colour. Internal to platform/ui.
#pragma once

#include <cairo.h>

#include <functional>

#include "platform/ui/Geometry.h"
#include "platform/ui/detail/CairoHandles.h"

namespace platform::detail {

struct ShadowMask {
  enum class Outcome : std::uint8_t {
    ready,        // `surface` holds the mask
    contentOnly,  // too large for a surface: the content draws without its shadow
    nothing,      // the area has no pixels: neither shadow nor content draws
  };
  Outcome outcome = Outcome::nothing;
  // An A8 surface at the device scale, to be placed at `area`'s origin (plus the shadow's offset).
  SurfacePtr surface;
  // In points: the content's ink bounds grown by the blur's reach.
  Rect area;
};

// The shadow of radius `radius` points of the content that `drawCoverage` draws (in points, onto
// the context it is given) within `content`, for a picture of `scale` pixels per point. The blur
// is a Gaussian of deviation radius/2 points made of three box passes.
[[nodiscard]] ShadowMask shadowMask(Rect content, double radius, double scale,
                                    const std::function<void(cairo_t*)>& drawCoverage);

}  // namespace platform::detail
