// Text measurement and drawing with pango, shared by the layout pass and the renderer so both
// break and truncate lines the same way. Internal to platform/ui.
//
// Metrics hinting is off, so a text measures the same at every scale factor. Each thread keeps
// its own pango context; the functions may be called from any thread.
#pragma once

#include <cairo.h>

#include <optional>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform::detail {

struct TextMetrics {
  Size size;
  int lineCount = 0;
  bool truncated = false;
};

// The size of `text` in `font`, wrapped at `width` (no wrapping when missing or infinite) and
// limited to `maxLines` lines (no limit when missing); a cut text ends in "…".
[[nodiscard]] TextMetrics measureText(std::string_view text, const Font& font,
                                      std::optional<double> width, std::optional<int> maxLines);

// The height of one line of `font`.
[[nodiscard]] double lineHeight(const Font& font);

// Draws `text` laid out as `measureText` does, with its top-leading corner at `origin`.
void drawText(cairo_t* cr, std::string_view text, const Font& font, std::optional<double> width,
              std::optional<int> maxLines, Point origin, const RGBA& color);

}  // namespace platform::detail
