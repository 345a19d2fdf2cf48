/*
 * Applies the environment's widget rendering mode to what is drawn: primitive and glyphColor
 * return one colour, picture and glyphs return a PixelTint, and the static recolor applies such a
 * tint in place to the pixels of an image surface. The non-static methods read the environment
 * through a reference, so it must outlive the object. Accentable content takes the accent tint and
 * all other content the default tint.
 */
#include "platform/ui/detail/RenderingModeTint.h"

#include <algorithm>
#include <cmath>

namespace platform::detail {
namespace {

constexpr RGBA kWhite{1, 1, 1, 1};

}  // namespace

RGBA RenderingModeTint::primitive(const RGBA& c, bool accentable) const {
  switch (env_.widgetRenderingMode) {
    case WidgetRenderingMode::fullColor:
      return c;
    case WidgetRenderingMode::accented: {
      // Only the source alpha survives, scaled by the group's alpha: alpha 0.5 in a group of alpha
      // 0.8 gives 0.4 in the group's colour.
      const RGBA& g = group(accentable);
      return {g.red, g.green, g.blue, c.alpha * g.alpha};
    }
    case WidgetRenderingMode::vibrant:
      // The lock screen shows content as brightness only: light parts opaque, dark parts clear.
      return {1, 1, 1, c.alpha * luminance(c.red, c.green, c.blue)};
  }
  // Reached only for a value outside the listed modes; the colour is then left unchanged.
  return c;
}

PixelTint RenderingModeTint::picture(std::optional<WidgetAccentedRenderingMode> requested,
                                     bool accentable) const {
  switch (env_.widgetRenderingMode) {
    case WidgetRenderingMode::fullColor:
      return {};
    case WidgetRenderingMode::vibrant:
      return {PixelTint::Kind::luminance, kWhite};
    case WidgetRenderingMode::accented:
      break;
  }
  // With no accented modes offered, or none requested, a picture becomes a silhouette in its
  // group's colour, like a primitive.
  if (!env_.offersAccentedRenderingModes || !requested) {
    return {PixelTint::Kind::silhouette, group(accentable)};
  }
  switch (*requested) {
    case WidgetAccentedRenderingMode::accented:
      return {PixelTint::Kind::silhouette, env_.accentTint};
    case WidgetAccentedRenderingMode::accentedDesaturated:
      return {PixelTint::Kind::luminance, env_.accentTint};
    case WidgetAccentedRenderingMode::desaturated:
      return {PixelTint::Kind::luminance, env_.defaultTint};
    case WidgetAccentedRenderingMode::fullColor:
      return {};
  }
  return {};
}

PixelTint RenderingModeTint::glyphs(bool accentable) const {
  switch (env_.widgetRenderingMode) {
    case WidgetRenderingMode::fullColor:
      return {};
    case WidgetRenderingMode::vibrant:
      return {PixelTint::Kind::luminance, kWhite};
    case WidgetRenderingMode::accented:
      return {PixelTint::Kind::silhouette, group(accentable)};
  }
  return {};
}

RGBA RenderingModeTint::glyphColor(const RGBA& c, bool accentable) const {
  if (env_.widgetRenderingMode != WidgetRenderingMode::accented) return primitive(c, accentable);
  // The group's alpha is not multiplied in here: the silhouette tint from glyphs applies it
  // afterwards, and doing both would apply it twice.
  const RGBA& g = group(accentable);
  return {g.red, g.green, g.blue, c.alpha};
}

void RenderingModeTint::recolor(cairo_pattern_t* pattern, const PixelTint& tint) {
  if (tint.kind == PixelTint::Kind::keep) return;
  cairo_surface_t* surface = nullptr;
  // Only ARGB32 image surfaces can be edited pixel by pixel; any other pattern or format returns
  // untouched.
  if (cairo_pattern_get_surface(pattern, &surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return;
  }
  // Flushing lands cairo's pending drawing in memory before the bytes are read.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  if (!data) return;
  const RGBA& t = tint.color;
  const double opacity = std::clamp(t.alpha, 0.0, 1.0);
  // Rounds and clamps to 0–255 so that a tint component outside 0–1 cannot spill into a
  // neighbouring channel.
  auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = row[x];
      double a = (p >> 24) & 0xff;
      // Fully transparent pixels stay zero whatever the tint.
      if (a == 0) continue;
      // Premultiplied components: their luminance is the straight colour's luminance times the
      // alpha, which is what remains visible once luminance becomes opacity.
      if (tint.kind == PixelTint::Kind::luminance) {
        a = luminance((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
      }
      // The result is stored premultiplied: with alpha 200 and a tint of alpha 0.5 and red 1, the
      // pixel gets alpha 100 and red 100.
      a *= opacity;
      row[x] =
          (byte(a) << 24) | (byte(a * t.red) << 16) | (byte(a * t.green) << 8) | byte(a * t.blue);
    }
  }
  // Tells cairo the pixel data changed outside its own drawing calls.
  cairo_surface_mark_dirty(surface);
}

}  // namespace platform::detail
