/*
 * Turns one stored object into its search index entry. Objects that are not `Item` give no entry.
 * An `Item` gets its id as the identifier, a title, a description that depends on its barcode
 * type, and a keyword list.
 */
#include "QuilloryWidgetExtension/Persistence/ItemSpotlightDelegate.h"

#include "QuilloryWidgetExtension/Persistence/Item.h"

namespace quillory {

std::optional<platform::SearchableItemAttributeSet> ItemSpotlightDelegate::attributeSet(
    const platform::ManagedObject& object) const {
  // Anything but an `Item` returns nullopt, which leaves it out of the index.
  const auto* item = dynamic_cast<const Item*>(&object);
  if (item == nullptr) return std::nullopt;
  platform::SearchableItemAttributeSet set;
  set.contentType = "public.image";
  if (auto id = item->id()) set.identifier = id->uuidString();
  std::string title;
  // The name wins unless it is absent or empty, then the barcode is used, else the title stays "".
  // For example, with no name, barcode "123" and a Code128 type, the description is "Display
  // barcode for your 123 card."
  if (auto name = item->name(); name && !name->empty()) {
    title = *name;
  } else if (auto barcode = item->barcode()) {
    title = *barcode;
  }
  const auto type = item->type();
  // Only these two generator type names count as linear. Any other type, or none, is described as
  // a QR code.
  const bool linear =
      type && (*type == "CICode128BarcodeGenerator" || *type == "CIPDF417BarcodeGenerator");
  set.contentDescription =
      std::string("Display ") + (linear ? "barcode" : "QR code") + " for your " + title + " card.";
  set.displayName = title;
  set.keywords = {"card", "barcode", "qr", "code", "barcodes"};
  // The card's own barcode text is appended after the fixed keywords.
  if (auto barcode = item->barcode()) set.keywords.push_back(*barcode);
  return set;
}

}  // namespace quillory
