/*
 * Builds the grid widgets' view. With no cards it shows a hint text in the secondary colour.
 * Otherwise a geometry reader turns each card into a MiniCardView tile and adds clear filler cells
 * up to the family's filler target. The tiles and fillers go into a lazy vertical grid with
 * 10-point spacing and padding. Column count and cell height both come from cardGridMetrics and
 * cardCellHeight, so fillers and tiles line up.
 */
#include "QuilloryWidgetExtension/MultipleCardWidgetView.h"

#include "QuilloryWidgetExtension/GeneratedStringSymbols_Localizable.h"

namespace quillory {
namespace {

using platform::Alignment;
using platform::Color;
using platform::EnvironmentValues;
using platform::View;
using platform::WidgetFamily;

}  // namespace

// ---- MultipleCardWidgetView

MultipleCardWidgetView::MultipleCardWidgetView(std::vector<CodableItem> items,
                                               const SettingsKeys& settings)
    : items_(std::move(items)), settings_(settings) {}

std::vector<platform::GridItem> MultipleCardWidgetView::gridColumns(WidgetFamily family) {
  return std::vector<platform::GridItem>(static_cast<std::size_t>(cardGridMetrics(family).columns),
                                         platform::GridItem::flexible(10, platform::kInfinity));
}

View MultipleCardWidgetView::placeholderCell(WidgetFamily family, double height) {
  return View(Color::clear()).frame(std::nullopt, cardCellHeight(family, height));
}

View MultipleCardWidgetView::body(const EnvironmentValues& environment) const {
  View content;
  if (items_.empty()) {
    content = platform::Text(localized("Tap and hold on this widget to configure cards"))
                  .foregroundColor(Color::secondary());
  } else {
    // The closure holds its own copy of the view, cards and settings included, so it does not
    // depend on `this` after body returns.
    const MultipleCardWidgetView self = *this;
    content = platform::GeometryReader([self, environment](const platform::GeometryProxy& geo) {
      return self.grid(geo, environment);
    });
  }
  return platform::ZStack(Alignment::center(), {View(Color::clear()), content});
}

View MultipleCardWidgetView::grid(const platform::GeometryProxy& geo,
                                  const EnvironmentValues& environment) const {
  const WidgetFamily family = environment.widgetFamily;
  platform::ViewList cells;
  for (const auto& item : items_) {
    cells.push_back(MiniCardView(geo, item, settings_).body(environment));
  }
  // A grid holding more cards than its target simply has more tiles and no filler.
  if (auto target = cardGridMetrics(family).fillerTarget) {
    // Counting starts at the number of cards: with a target of 4 and 1 card, n runs 1, 2, 3 and
    // adds three fillers; with 5 cards the loop adds none.
    for (auto n = static_cast<int>(items_.size()); n < *target; ++n) {
      // The filler is given the whole grid area's height, as each MiniCardView is, so both come
      // out as the same cell height.
      cells.push_back(placeholderCell(family, geo.size.height));
    }
  }
  return platform::LazyVGrid(gridColumns(family), platform::HorizontalAlignment::center, 10,
                             std::move(cells))
      .padding(10);
}

}  // namespace quillory
