// How the rendering mode recolours what is drawn. Internal to platform/ui.
//
// Full colour leaves every colour alone. The accented mode draws each view as a template of its
// alpha in the colour of its group: the accent group for accentable views, the default group for
// all others. Pictures follow their accented rendering mode where the environment offers one:
// accented joins the accent group as a template of its alpha, accentedDesaturated and desaturated
// turn luminance into opacity filled with the accent group's or the default group's colour, and
// fullColor keeps the picture's own colours. The vibrant mode (lock screen) keeps brightness
// only, as white whose opacity is the content's luminance.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"

namespace platform::detail {

// Relative luminance of linear components, in their own range.
[[nodiscard]] inline double luminance(double r, double g, double b) {
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// How the pixels of a picture (or of colour glyphs) are recoloured.
struct PixelTint {
  enum class Kind : std::uint8_t {
    keep,        // the picture's own colours
    silhouette,  // its alpha, filled with `color`
    luminance,   // its luminance as alpha, filled with `color`
  };
  Kind kind = Kind::keep;
  RGBA color;
};

class RenderingModeTint {
 public:
  explicit RenderingModeTint(const EnvironmentValues& environment) : env_(environment) {}

  // The colour a primitive (colour view, shape, text, symbol, shadow) draws in.
  [[nodiscard]] RGBA primitive(const RGBA& c, bool accentable) const;

  // How a full-colour picture with the accented rendering mode `requested` is drawn.
  [[nodiscard]] PixelTint picture(std::optional<WidgetAccentedRenderingMode> requested,
                                  bool accentable) const;

  // How colour glyphs (emoji), which ignore the source colour, are drawn: like the text around
  // them. Outside full colour the text is drawn in `glyphColor` first, with the group's opacity
  // left to this recolouring.
  [[nodiscard]] PixelTint glyphs(bool accentable) const;
  [[nodiscard]] RGBA glyphColor(const RGBA& c, bool accentable) const;

  // Recolours the premultiplied ARGB32 image surface behind `pattern` in place; any other
  // pattern is left alone.
  static void recolor(cairo_pattern_t* pattern, const PixelTint& tint);

 private:
  [[nodiscard]] const RGBA& group(bool accentable) const {
    return accentable ? env_.accentTint : env_.defaultTint;
  }

  const EnvironmentValues& env_;
};

}  // namespace platform::detail
