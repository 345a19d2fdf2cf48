// A card as the widgets see it, decoded from the card list file `items.json` that the containing
// app writes into the app-group container.
//
// Equality (==) compares only name, barcode, type, favorite, symbol, nameDisplayed and lastUsed;
// the views use it to recognise `placeholderItem()`. The JSON form (decoding and encoding) is in
// CardListJSON.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuilloryWidgetExtension/CodableColor.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/UUID.h"

namespace quillory {

struct CodableItem {
  std::string name;
  CodableColor color;
  std::string barcode;
  std::string type;  // raw text of the barcode symbology, e.g. "code128"; not checked here
  bool favorite = false;
  std::string symbol;  // system symbol, custom symbol or brand folder name
  std::optional<platform::Instant> date;
  std::optional<platform::UUID> uuid;
  std::optional<platform::Data> barcodeImage;
  bool nameDisplayed = false;
  std::optional<platform::Instant> lastUsed;
  std::optional<std::int64_t> useCount;

  friend bool operator==(const CodableItem& a, const CodableItem& b);
};

// The sample card shown when no real card is available, made anew on each call: named by the
// localised "Open app", coloured by the components of the asset colour "OpenAppItemBackground",
// barcode "987654" of type "code128", a favourite with the symbol "questionmark" and no name shown.
[[nodiscard]] CodableItem placeholderItem();

}  // namespace quillory
