/*
 * Draws a fixed set of named symbols as cairo vector paths for boxes of any size. Each drawing
 * fills or strokes on a 24 × 24 grid with whatever source the caller set, and sets its own line
 * caps, joins, fill rule and operator. drawSystemSymbol finds the name in the table and fits the
 * grid to the centred square of the box. It brackets the drawing with save and restore so none of
 * those settings leak. Drawings that cut holes with the CLEAR operator draw into a pushed group
 * that is then painted OVER, so they erase only their own ink.
 */
#include "platform/ui/SystemSymbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace platform {

namespace {

// Every drawing works on a 24 × 24 grid. The table below is kept sorted by name.
constexpr double kGrid = 24;
constexpr double kPi = std::numbers::pi;

// Clamps the radius to half the shorter side so the corner arcs cannot overlap: a 7 × 7 square
// with r = 5 becomes a circle of radius 3.5. The new sub-path adds no joining line, so drawQRCode
// can stack two of these in one path for an even-odd fill.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// cairo_stroke consumes the path, so a drawing's next arc starts fresh instead of being joined by
// a line from the last point.
void stroke(cairo_t* cr, double width) {
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// The arc runs from the left point over the top to 45° below the right. The stem then runs back to
// the centre line. With size 18 and top 3, r is 5.04, the stem ends at 15.96 and the dot's centre
// is at 19.74.
void questionMark(cairo_t* cr, double cx, double top, double size) {
  // A hook of two arcs, a stem and a dot, `size` high.
  double r = size * 0.28;
  cairo_new_path(cr);
  cairo_arc(cr, cx, top + r, r, kPi, kPi * 2.25);
  cairo_line_to(cr, cx, top + size * 0.72);
  stroke(cr, size * 0.14);
  // The dot is a separate path because the stroke above cleared the stem's path.
  cairo_arc(cr, cx, top + size * 0.93, size * 0.085, 0, 2 * kPi);
  cairo_fill(cr);
}

// The eleven bars are 13.2 wide and the ten gaps are 9, for a total of 22.2. The first bar
// therefore starts at x = 0.9, and every bar spans y 5 to 19.
void drawBarcode(cairo_t* cr) {
  constexpr std::array<double, 11> widths{1.6, 0.8, 0.8, 2.0, 0.8, 1.2, 0.8, 2.0, 0.8, 0.8, 1.6};
  constexpr double gap = 0.9;
  double total = gap * (widths.size() - 1);
  for (double w : widths) total += w;
  // Centred on the grid, as every symbol is: a complication shows it alone in its middle.
  double x = (kGrid - total) / 2;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    cairo_rectangle(cr, x, 5, widths[i], 14);
    x += widths[i] + gap;
  }
  cairo_fill(cr);
}

// Three finder squares: a rounded 7 × 7 frame with a 3.8 hole made by the even-odd rule, then a
// 2.2 square inside the hole with a 0.8 margin.
void drawQRCode(cairo_t* cr) {
  for (auto [x, y] : std::array<std::pair<double, double>, 3>{{{3, 3}, {14, 3}, {3, 14}}}) {
    roundedRect(cr, x, y, 7, 7, 1.2);
    roundedRect(cr, x + 1.6, y + 1.6, 3.8, 3.8, 0.6);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_rectangle(cr, x + 2.4, y + 2.4, 2.2, 2.2);
    cairo_fill(cr);
  }
  // These modules only touch at edges or corners. The even-odd rule still in force therefore
  // leaves them solid.
  for (auto [x, y] : std::array<std::pair<double, double>, 5>{
           {{14, 14}, {18, 14}, {16, 16.5}, {14, 19}, {18.5, 19}}}) {
    cairo_rectangle(cr, x, y, 2.5, 2.5);
  }
  cairo_fill(cr);
}

void drawQuestionMark(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  questionMark(cr, 12, 3, 18);
}

void drawPlus(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 12, 4);
  cairo_line_to(cr, 12, 20);
  cairo_move_to(cr, 4, 12);
  cairo_line_to(cr, 20, 12);
  stroke(cr, 2.4);
}

void drawCreditCard(cairo_t* cr) {
  roundedRect(cr, 2, 5, 20, 14, 2.5);
  stroke(cr, 1.8);
  // The stripe spans the full card width and overlaps the stroked outline at both ends.
  cairo_rectangle(cr, 2, 8.5, 20, 2.8);
  cairo_rectangle(cr, 5, 14.5, 5, 1.8);
  cairo_fill(cr);
}

void drawCart(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The path is left open, so the basket's top edge ends at x = 6 under the stroke's round cap.
  cairo_move_to(cr, 2, 4);
  cairo_line_to(cr, 5, 4);
  cairo_line_to(cr, 7.5, 15);
  cairo_line_to(cr, 19, 15);
  cairo_line_to(cr, 21, 7);
  cairo_line_to(cr, 6, 7);
  stroke(cr, 1.8);
  cairo_arc(cr, 9, 19, 1.7, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_arc(cr, 17, 19, 1.7, 0, 2 * kPi);
  cairo_fill(cr);
}

// The lid and body are filled, then the bow is stroked. The CLEAR fill erases a strip 1.6 wide
// down the centre. Without the group that the table requests, it would also erase whatever lies
// under the symbol.
void drawGift(cairo_t* cr) {
  cairo_rectangle(cr, 3, 8, 18, 4);
  cairo_rectangle(cr, 4.5, 13, 15, 8);
  cairo_fill(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The bow.
  cairo_move_to(cr, 12, 8);
  cairo_curve_to(cr, 8, 2, 4, 5, 8, 8);
  cairo_move_to(cr, 12, 8);
  cairo_curve_to(cr, 16, 2, 20, 5, 16, 8);
  stroke(cr, 1.6);
  // The ribbon, cut out.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, 11.2, 8, 1.6, 13);
  cairo_fill(cr);
}

// Ten points, 36° apart, alternate between radius 10 and 4.2 around (12, 13), starting straight up
// at (12, 3). The lower tips reach about y = 21.1.
void starPath(cairo_t* cr) {
  for (int i = 0; i < 10; ++i) {
    double radius = i % 2 == 0 ? 10 : 4.2;
    double angle = -kPi / 2 + i * kPi / 5;
    double x = 12 + radius * std::cos(angle);
    double y = 13 + radius * std::sin(angle);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_close_path(cr);
}

// Both lobes mirror each other about x = 12, from the tip at (12, 20.5) up to the notch at (12,
// 7.5).
void heartPath(cairo_t* cr) {
  cairo_move_to(cr, 12, 20.5);
  cairo_curve_to(cr, 4, 15, 1.5, 11, 3, 7.5);
  cairo_curve_to(cr, 4.5, 4, 9.5, 3.5, 12, 7.5);
  cairo_curve_to(cr, 14.5, 3.5, 19.5, 4, 21, 7.5);
  cairo_curve_to(cr, 22.5, 11, 20, 15, 12, 20.5);
  cairo_close_path(cr);
}

void drawStar(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  starPath(cr);
  stroke(cr, 1.8);
}

void drawStarFill(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  starPath(cr);
  // The path is kept after the fill so the 1.2 stroke rounds the tips and widens the star by 0.6.
  cairo_fill_preserve(cr);
  stroke(cr, 1.2);
}

void drawHeart(cairo_t* cr) {
  heartPath(cr);
  stroke(cr, 1.8);
}

void drawHeartFill(cairo_t* cr) {
  heartPath(cr);
  cairo_fill(cr);
}

void drawPerson(cairo_t* cr) {
  cairo_arc(cr, 12, 7.5, 4.2, 0, 2 * kPi);
  cairo_fill(cr);
  // The Bézier's midpoint is at y = 15, so the shoulders rise 6 above the base at y = 21.
  cairo_move_to(cr, 3.5, 21);
  cairo_curve_to(cr, 3.5, 13, 20.5, 13, 20.5, 21);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void drawHouse(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 2.5, 11.5);
  cairo_line_to(cr, 12, 3.5);
  cairo_line_to(cr, 21.5, 11.5);
  stroke(cr, 1.8);
  cairo_move_to(cr, 5, 10);
  cairo_line_to(cr, 5, 20.5);
  cairo_line_to(cr, 19, 20.5);
  cairo_line_to(cr, 19, 10);
  stroke(cr, 1.8);
  cairo_rectangle(cr, 10, 14, 4, 6.5);
  cairo_fill(cr);
}

void drawBag(cairo_t* cr) {
  roundedRect(cr, 4, 8, 16, 13, 2);
  cairo_fill(cr);
  // The arc runs from π to 2π through the top in cairo's y-down space, so the handle peaks at y =
  // 4.2. Both bag names share this filled drawing.
  cairo_arc(cr, 12, 8, 3.8, kPi, 2 * kPi);
  stroke(cr, 1.6);
}

void drawTag(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 3, 3);
  cairo_line_to(cr, 11.5, 3);
  cairo_line_to(cr, 21, 12.5);
  cairo_line_to(cr, 12.5, 21);
  cairo_line_to(cr, 3, 11.5);
  cairo_close_path(cr);
  // The circle becomes a hole because of the even-odd rule set below.
  cairo_arc_negative(cr, 7.5, 7.5, 1.8, 2 * kPi, 0);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
}

void drawTicket(cairo_t* cr) {
  cairo_move_to(cr, 2, 6);
  cairo_line_to(cr, 22, 6);
  cairo_line_to(cr, 22, 10);
  // Drawn counterclockwise, these half circles bulge into the ticket. They make notches reaching x
  // = 20 on the right and x = 4 on the left.
  cairo_arc_negative(cr, 22, 12, 2, -kPi / 2, kPi / 2);
  cairo_line_to(cr, 22, 18);
  cairo_line_to(cr, 2, 18);
  cairo_line_to(cr, 2, 14);
  cairo_arc_negative(cr, 2, 12, 2, kPi / 2, -kPi / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void drawWalletPass(cairo_t* cr) {
  roundedRect(cr, 4, 2, 16, 20, 2.5);
  stroke(cr, 1.8);
  cairo_rectangle(cr, 7, 6, 10, 2);
  cairo_rectangle(cr, 7, 15, 10, 3);
  cairo_fill(cr);
}

void drawCup(cairo_t* cr) {
  cairo_move_to(cr, 4, 7);
  cairo_line_to(cr, 17, 7);
  cairo_line_to(cr, 16, 17);
  cairo_curve_to(cr, 15.8, 19, 14.5, 20, 12.5, 20);
  cairo_line_to(cr, 8.5, 20);
  cairo_curve_to(cr, 6.5, 20, 5.2, 19, 5, 17);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The clockwise half circle through angle 0 puts the handle on the right of the cup, centred at
  // (17.5, 11).
  cairo_arc(cr, 17.5, 11, 2.8, -kPi / 2, kPi / 2);
  stroke(cr, 1.6);
}

void drawAirplane(cairo_t* cr) {
  cairo_move_to(cr, 12, 2);
  cairo_curve_to(cr, 13.2, 2, 13.5, 4, 13.5, 6);
  cairo_line_to(cr, 13.5, 9.5);
  cairo_line_to(cr, 21.5, 14);
  cairo_line_to(cr, 21.5, 16);
  cairo_line_to(cr, 13.5, 13.5);
  cairo_line_to(cr, 13.5, 18.5);
  cairo_line_to(cr, 16, 20.5);
  cairo_line_to(cr, 16, 22);
  cairo_line_to(cr, 12, 21);
  cairo_line_to(cr, 8, 22);
  cairo_line_to(cr, 8, 20.5);
  cairo_line_to(cr, 10.5, 18.5);
  cairo_line_to(cr, 10.5, 13.5);
  cairo_line_to(cr, 2.5, 16);
  cairo_line_to(cr, 2.5, 14);
  cairo_line_to(cr, 10.5, 9.5);
  cairo_line_to(cr, 10.5, 6);
  cairo_curve_to(cr, 10.5, 4, 10.8, 2, 12, 2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void drawCar(cairo_t* cr) {
  cairo_move_to(cr, 3, 16);
  cairo_line_to(cr, 3, 12);
  cairo_line_to(cr, 6, 6.5);
  cairo_line_to(cr, 18, 6.5);
  cairo_line_to(cr, 21, 12);
  cairo_line_to(cr, 21, 16);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_rectangle(cr, 4, 16, 3, 3);
  cairo_rectangle(cr, 17, 16, 3, 3);
  cairo_fill(cr);
  // A trapezoid windshield and two headlights are erased from the body. This is why both car names
  // request a group.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_move_to(cr, 7, 8.2);
  cairo_line_to(cr, 17, 8.2);
  cairo_line_to(cr, 19, 11.5);
  cairo_line_to(cr, 5, 11.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_arc(cr, 6.5, 13.8, 1.2, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_arc(cr, 17.5, 13.8, 1.2, 0, 2 * kPi);
  cairo_fill(cr);
}

using Drawing = void (*)(cairo_t*);

struct Symbol {
  // Matched by exact, case-sensitive equality.
  std::string_view name;
  Drawing draw;
  // Drawings that cut holes draw on a group of their own so the holes stay local.
  bool needsGroup = false;
};

// The count must match the entries. find scans the whole table, so the sort order only shapes the
// order of systemSymbolNames.
constexpr std::array<Symbol, 22> kSymbols{{
    {"airplane", drawAirplane},
    {"bag", drawBag},
    {"bag.fill", drawBag},
    {"barcode", drawBarcode},
    {"car", drawCar, true},
    {"car.fill", drawCar, true},
    {"cart", drawCart},
    {"creditcard", drawCreditCard},
    {"cup.and.saucer", drawCup},
    {"gift", drawGift, true},
    {"heart", drawHeart},
    {"heart.fill", drawHeartFill},
    {"house", drawHouse},
    {"person", drawPerson},
    {"plus", drawPlus},
    {"qrcode", drawQRCode},
    {"questionmark", drawQuestionMark},
    {"star", drawStar},
    {"star.fill", drawStarFill},
    {"tag", drawTag},
    {"ticket", drawTicket},
    {"wallet.pass", drawWalletPass},
}};

// Returns nullptr for an unknown name.
const Symbol* find(std::string_view name) {
  for (const Symbol& symbol : kSymbols) {
    if (symbol.name == name) return &symbol;
  }
  return nullptr;
}

}  // namespace

bool hasSystemSymbol(std::string_view name) { return find(name) != nullptr; }

// The views point into the static table, so they stay valid for the program's lifetime.
std::vector<std::string_view> systemSymbolNames() {
  std::vector<std::string_view> names;
  for (const Symbol& symbol : kSymbols) names.push_back(symbol.name);
  return names;
}

void drawSystemSymbol(cairo_t* cr, std::string_view name, Rect box) {
  // The grid is fitted to the largest centred square. For a 40 × 30 box at the origin, it shifts
  // by (5, 0) and scales by 1.25. Stroke widths scale with it.
  double side = std::min(box.width, box.height);
  const Symbol* symbol = find(name);
  // The negated comparison also rejects a NaN side, not just zero or negative ones.
  if (!symbol || !(side > 0)) return;
  cairo_save(cr);
  // Drops any path the caller left, so a drawing that begins with an arc does not get a line
  // joined from a stale point.
  cairo_new_path(cr);
  cairo_translate(cr, box.x + (box.width - side) / 2, box.y + (box.height - side) / 2);
  cairo_scale(cr, side / kGrid, side / kGrid);
  bool group = symbol->needsGroup;
  cairo_pattern_t* source = nullptr;
  if (group) {
    // The caller's source is held and set inside the group, so the group draws in the caller's
    // colour. It is released after the group is painted.
    source = cairo_pattern_reference(cairo_get_source(cr));
    cairo_push_group(cr);
    cairo_set_source(cr, source);
  }
  symbol->draw(cr);
  if (group) {
    cairo_pop_group_to_source(cr);
    // Painting OVER composites the cut symbol onto the caller's surface whatever operator was in
    // force. cairo_restore then brings back the caller's own operator.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    cairo_pattern_destroy(source);
  }
  cairo_restore(cr);
}

}  // namespace platform
