// The grid widgets' view: a grid of card tiles (MiniCardView.h) that fills the widget, with
// clear filler cells up to the family's target so a partly filled grid keeps its layout, or a hint
// text when there is no card. Every filler cell is as high as a tile.
//
// The view holds no state; its body is a function of its cards, the environment and the brand
// lookup, and never fails. It runs on the main thread.
#pragma once

#include <vector>

#include "QuilloryWidgetExtension/CodableItem.h"
#include "QuilloryWidgetExtension/MiniCardView.h"
#include "QuilloryWidgetExtension/SettingsKeys.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

namespace quillory {

class MultipleCardWidgetView {
 public:
  explicit MultipleCardWidgetView(std::vector<CodableItem> items,
                                  const SettingsKeys& settings = SettingsKeys::shared());

  [[nodiscard]] platform::View body(const platform::EnvironmentValues& environment) const;

  [[nodiscard]] const std::vector<CodableItem>& items() const { return items_; }

  // The family's columns, each flexible from 10 points up.
  [[nodiscard]] static std::vector<platform::GridItem> gridColumns(platform::WidgetFamily family);
  // One clear filler cell of the cell height for a grid area `height` points high.
  [[nodiscard]] static platform::View placeholderCell(platform::WidgetFamily family, double height);

 private:
  platform::View grid(const platform::GeometryProxy& geo,
                      const platform::EnvironmentValues& environment) const;

  std::vector<CodableItem> items_;
  SettingsKeys settings_;
};

}  // namespace quillory
