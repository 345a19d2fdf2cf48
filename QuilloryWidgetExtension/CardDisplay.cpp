/*
 * Small helpers for the widget views. The brand comes from the shared lookup by the card's symbol.
 * A symbol name gives a catalogue image or a system image by membership in SymbolsList. The title
 * falls back to the barcode.
 */
#include "QuilloryWidgetExtension/CardDisplay.h"

#include "QuilloryResources/BrandLogosUtility.h"
#include "QuilloryWidgetExtension/SymbolsList.h"

namespace quillory {

using platform::ImageView;

std::optional<Brand> brandOf(const CodableItem& item) {
  return BrandLogosUtility::shared().brandForSymbol(item.symbol);
}

ImageView symbolImage(std::string_view name) {
  if (SymbolsList::isCustomSymbol(name)) return ImageView::named(std::string(name));
  return ImageView::systemName(std::string(name));
}

std::string cardTitle(const CodableItem& item) {
  return item.name.empty() ? item.barcode : item.name;
}

}  // namespace quillory
