/*
 * Implements card equality and builds the sample card. placeholderItem stores its background by
 * name when colorName knows it, and as four components otherwise, so resolvedColor can draw it
 * back.
 */
#include "QuilloryWidgetExtension/CodableItem.h"

#include "QuilloryWidgetExtension/GeneratedAssetSymbols.h"
#include "QuilloryWidgetExtension/GeneratedStringSymbols_Localizable.h"

namespace quillory {

bool operator==(const CodableItem& a, const CodableItem& b) {
  return a.name == b.name && a.barcode == b.barcode && a.type == b.type &&
         a.favorite == b.favorite && a.symbol == b.symbol && a.nameDisplayed == b.nameDisplayed &&
         a.lastUsed == b.lastUsed;
}

CodableItem placeholderItem() {
  CodableItem item;
  item.name = localized("Open app");
  const platform::Color background = openAppItemBackgroundColor();
  // A known name resolves through namedSystemColor. Otherwise all four light-appearance components
  // are set, since resolvedColor uses components only when every one is present.
  if (auto name = colorName(background)) {
    item.color.name = std::move(name);
  } else {
    const auto [red, green, blue, alpha] = rgbaComponents(background);
    item.color.red = red;
    item.color.green = green;
    item.color.blue = blue;
    item.color.opacity = alpha;
  }
  item.barcode = "987654";
  item.type = "code128";
  item.favorite = true;
  item.symbol = "questionmark";
  item.nameDisplayed = false;
  return item;
}

}  // namespace quillory
