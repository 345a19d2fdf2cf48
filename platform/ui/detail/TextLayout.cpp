#include "platform/ui/detail/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace platform::detail {

namespace {

// One family only: fontconfig's fallback still finds the colour emoji font for pictographs, while
// naming that font in the list makes pango draw digits and spaces after a space with its wide
// keycap glyphs ("Locker 12" comes out as "Locker" and three grey digit tiles).
constexpr const char* kFontFamilies = "DejaVu Sans";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
  }
};

// One pango context per thread and purpose: pango objects are not thread-safe, and the drawing
// context follows the cairo target's transformation while the measuring one never does.
PangoContext* makeContext() {
  PangoFontMap* fontMap = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(fontMap);
  // One point per unit: sizes below are in points and the layout works in points.
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

PangoContext* measuringContext() {
  thread_local std::unique_ptr<PangoContext, GObjectUnref> context(makeContext());
  return context.get();
}

PangoContext* drawingContext() {
  thread_local std::unique_ptr<PangoContext, GObjectUnref> context(makeContext());
  return context.get();
}

PangoWeight pangoWeight(Font::Weight weight) {
  switch (weight) {
    case Font::Weight::regular:
      return PANGO_WEIGHT_NORMAL;
    case Font::Weight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case Font::Weight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case Font::Weight::bold:
      return PANGO_WEIGHT_BOLD;
    case Font::Weight::heavy:
      return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

std::unique_ptr<PangoLayout, GObjectUnref> makeLayout(PangoContext* context, std::string_view text,
                                                      const Font& font, std::optional<double> width,
                                                      std::optional<int> maxLines) {
  std::unique_ptr<PangoLayout, GObjectUnref> layout(pango_layout_new(context));
  std::unique_ptr<PangoFontDescription, FontDescriptionFree> description(
      pango_font_description_from_string(kFontFamilies));
  pango_font_description_set_size(description.get(),
                                  static_cast<int>(font.pointSize() * PANGO_SCALE));
  pango_font_description_set_weight(description.get(), pangoWeight(font.weight()));
  pango_layout_set_font_description(layout.get(), description.get());
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  if (width && std::isfinite(*width)) {
    pango_layout_set_width(layout.get(), static_cast<int>(std::max(0.0, *width) * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    // A negative height counts lines: pango ellipsizes the last one it keeps.
    pango_layout_set_height(layout.get(), maxLines ? -std::max(1, *maxLines) : -1000000);
  } else if (maxLines && *maxLines == 1) {
    // Without a width there is nothing to truncate against; a single line still must not break.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  }
  return layout;
}

}  // namespace

TextMetrics measureText(std::string_view text, const Font& font, std::optional<double> width,
                        std::optional<int> maxLines) {
  auto layout = makeLayout(measuringContext(), text, font, width, maxLines);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  // An ellipsized line reports the wrap width as its extent; the glyphs it holds are what shows.
  int widest = 0;
  for (GSList* line = pango_layout_get_lines_readonly(layout.get()); line; line = line->next) {
    int lineWidth = 0;
    for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run; run = run->next) {
      lineWidth += pango_glyph_string_get_width(static_cast<PangoGlyphItem*>(run->data)->glyphs);
    }
    widest = std::max(widest, lineWidth);
  }
  TextMetrics metrics;
  metrics.size = {static_cast<double>(widest) / PANGO_SCALE,
                  static_cast<double>(logical.height) / PANGO_SCALE};
  metrics.lineCount = pango_layout_get_line_count(layout.get());
  metrics.truncated = pango_layout_is_ellipsized(layout.get()) != FALSE;
  if (text.empty()) metrics.size.width = 0;
  return metrics;
}

double lineHeight(const Font& font) {
  thread_local std::map<std::pair<Font::Style, Font::Weight>, double> heights;
  auto key = std::make_pair(font.style(), font.weight());
  auto it = heights.find(key);
  if (it == heights.end()) {
    it = heights.emplace(key, measureText("X", font, std::nullopt, 1).size.height).first;
  }
  return it->second;
}

void drawText(cairo_t* cr, std::string_view text, const Font& font, std::optional<double> width,
              std::optional<int> maxLines, Point origin, const RGBA& color) {
  PangoContext* context = drawingContext();
  pango_cairo_update_context(cr, context);
  auto layout = makeLayout(context, text, font, width, maxLines);
  cairo_save(cr);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

}  // namespace platform::detail
