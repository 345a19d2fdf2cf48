// One card of the grid widgets as a tile, and the grid's per-family numbers the tile sizes itself
// by.
//
//   family        columns  rows  height reserve b  filler target
//   systemSmall      2      2         30                4
//   systemMedium     3      2         30                6
//   systemLarge      3      4         50               12
//   any other        1      1         20              none
//
// A tile (`MiniCardView`) is (H − b) / rows high, H being the height of the grid area: a rounded
// rectangle in the brand's colour (or the card's own colour at 90 % opacity when the card has no
// brand) with the brand logo or the card's symbol and, where wanted, the card's name, linked to
// the card in the containing app. `WidgetCardShadowModifier` gives the tile an outline in the dark
// colour scheme and a soft shadow in the light one. Tiles hold no state and never fail; their
// bodies run on the main thread.
#pragma once

#include <optional>

#include "BrandRecord/Brand.h"
#include "QuilloryWidgetExtension/CodableItem.h"
#include "QuilloryWidgetExtension/SettingsKeys.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

namespace quillory {

// The grid's numbers for a family.
struct CardGridMetrics {
  int columns = 1;
  int rows = 1;
  double heightReserve = 20;
  std::optional<int> fillerTarget;
};
[[nodiscard]] CardGridMetrics cardGridMetrics(platform::WidgetFamily family);
// The height of every tile and filler cell of a grid area `gridHeight` points high.
[[nodiscard]] double cardCellHeight(platform::WidgetFamily family, double gridHeight);

// The shadow or outline of a tile's background shape.
struct WidgetCardShadowModifier {
  double shadowRadius = 1.0;

  // Dark scheme: a white 0.25-point outline of the tile's rounded rectangle. Otherwise: a black
  // 20 % shadow (linear sRGB) of radius `shadowRadius`, `shadowRadius` points downwards.
  [[nodiscard]] platform::View body(const platform::View& content,
                                    const platform::EnvironmentValues& environment) const;
};

class MiniCardView {
 public:
  // `geo` is the geometry of the whole grid area, not of the tile.
  MiniCardView(platform::GeometryProxy geo, CodableItem item,
               const SettingsKeys& settings = SettingsKeys::shared());

  // A link to the card around its tile; an empty view when the card's deep link is no URL.
  [[nodiscard]] platform::View body(const platform::EnvironmentValues& environment) const;

  // The tile's fill: the brand's colour, else the card's own colour.
  [[nodiscard]] platform::Color cardColor() const;
  [[nodiscard]] platform::Color cardColor(const std::optional<Brand>& brand) const;

 private:
  platform::View content(const std::optional<Brand>& brand,
                         const platform::EnvironmentValues& environment) const;
  platform::View emblem(const std::optional<Brand>& brand,
                        const platform::EnvironmentValues& environment) const;

  platform::GeometryProxy geo_;
  CodableItem item_;
  SettingsKeys settings_;
};

}  // namespace quillory
