// What a card shows in the widget views, shared by the single card and the card tiles: its brand,
// the picture of its symbol and its title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "BrandRecord/Brand.h"
#include "QuilloryWidgetExtension/CodableItem.h"
#include "platform/ui/View.h"

namespace quillory {

// The brand of the card's symbol in the process-wide brand lookup; nullopt when none matches.
[[nodiscard]] std::optional<Brand> brandOf(const CodableItem& item);

// The picture of a symbol name: the asset catalogue's custom symbol when the name is in
// `SymbolsList`, else the system symbol of that name.
[[nodiscard]] platform::ImageView symbolImage(std::string_view name);

// The text a card shows as its name: its name, or its barcode payload when the name is empty.
[[nodiscard]] std::string cardTitle(const CodableItem& item);

}  // namespace quillory
