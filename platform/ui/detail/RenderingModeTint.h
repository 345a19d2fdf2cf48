// How the rendering mode recolours what is drawn. Internal to platform/ui.
//
// Full colour leaves every colour alone. The accented mode draws accentable content in the
// environment's accent tint, other content desaturated, and pictures by their accented rendering
// mode (where the environment offers it): accented as a tinted silhouette, desaturated in grey,
// accentedDesaturated in grey times the tint, fullColor unchanged. The vibrant mode (lock screen)
// keeps brightness only, as white whose opacity is the content's luminance.
#pragma once

#include <cairo.h>

#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"

namespace platform::detail {

// Relative luminance of linear components, in their own range.
[[nodiscard]] inline double luminance(double r, double g, double b) {
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

class RenderingModeTint {
 public:
  explicit RenderingModeTint(const EnvironmentValues& environment) : env_(environment) {}

  // The colour a primitive (colour view, shape, text, symbol, shadow) draws in.
  [[nodiscard]] RGBA primitive(const RGBA& c, bool accentable) const;

  // How a full-colour picture with the accented rendering mode `requested` is drawn; nullopt
  // leaves it be.
  [[nodiscard]] std::optional<WidgetAccentedRenderingMode> pictureMode(
      std::optional<WidgetAccentedRenderingMode> requested, bool accentable) const;

  // How colour glyphs (emoji), which ignore the source colour, are drawn outside full colour.
  [[nodiscard]] WidgetAccentedRenderingMode glyphMode(bool accentable) const;

  // Recolours the premultiplied ARGB32 image surface behind `pattern` in place by `mode`; any
  // other pattern is left alone.
  void recolor(cairo_pattern_t* pattern, std::optional<WidgetAccentedRenderingMode> mode) const;

 private:
  const EnvironmentValues& env_;
};

}  // namespace platform::detail
