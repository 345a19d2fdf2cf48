#include "platform/ui/detail/RenderingModeTint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform::detail {

RGBA RenderingModeTint::primitive(const RGBA& c, bool accentable) const {
  switch (env_.widgetRenderingMode) {
    case WidgetRenderingMode::fullColor:
      return c;
    case WidgetRenderingMode::accented:
      if (accentable) {
        const RGBA& t = env_.accentTint;
        return {t.red, t.green, t.blue, c.alpha * t.alpha};
      }
      {
        double l = luminance(c.red, c.green, c.blue);
        return {l, l, l, c.alpha};
      }
    case WidgetRenderingMode::vibrant:
      // The lock screen shows content as brightness only: light parts opaque, dark parts clear.
      return {1, 1, 1, c.alpha * luminance(c.red, c.green, c.blue)};
  }
  return c;
}

std::optional<WidgetAccentedRenderingMode> RenderingModeTint::pictureMode(
    std::optional<WidgetAccentedRenderingMode> requested, bool accentable) const {
  switch (env_.widgetRenderingMode) {
    case WidgetRenderingMode::fullColor:
      return std::nullopt;
    case WidgetRenderingMode::vibrant:
      return WidgetAccentedRenderingMode::desaturated;
    case WidgetRenderingMode::accented:
      if (env_.offersAccentedRenderingModes && requested) return requested;
      return accentable ? WidgetAccentedRenderingMode::accented
                        : WidgetAccentedRenderingMode::desaturated;
  }
  return std::nullopt;
}

WidgetAccentedRenderingMode RenderingModeTint::glyphMode(bool accentable) const {
  return accentable && env_.widgetRenderingMode == WidgetRenderingMode::accented
             ? WidgetAccentedRenderingMode::accented
             : WidgetAccentedRenderingMode::desaturated;
}

void RenderingModeTint::recolor(cairo_pattern_t* pattern,
                                std::optional<WidgetAccentedRenderingMode> mode) const {
  if (!mode || *mode == WidgetAccentedRenderingMode::fullColor) return;
  cairo_surface_t* surface = nullptr;
  if (cairo_pattern_get_surface(pattern, &surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  if (!data) return;
  const RGBA& t = env_.accentTint;
  const bool vibrant = env_.widgetRenderingMode == WidgetRenderingMode::vibrant;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = row[x];
      double a = (p >> 24) & 0xff;
      if (a == 0) continue;
      double r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      double l = luminance(r, g, b);
      switch (*mode) {
        case WidgetAccentedRenderingMode::desaturated:
          r = g = b = l;
          break;
        case WidgetAccentedRenderingMode::accentedDesaturated:
          r = l * t.red;
          g = l * t.green;
          b = l * t.blue;
          break;
        case WidgetAccentedRenderingMode::accented:
          r = a * t.red;
          g = a * t.green;
          b = a * t.blue;
          break;
        case WidgetAccentedRenderingMode::fullColor:
          break;
      }
      if (vibrant) a = r = g = b = luminance(r, g, b);
      auto byte = [](double v) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
      };
      row[x] = (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace platform::detail
