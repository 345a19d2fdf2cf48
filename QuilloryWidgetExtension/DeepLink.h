// The deep link of a card, which opens the containing app on it.
#pragma once

#include <optional>
#include <string>

#include "QuilloryWidgetExtension/CodableItem.h"

namespace quillory {

// "quillory://" followed by the card's upper-case UUID text; "quillory://" alone for a card
// without uuid.
[[nodiscard]] std::string deepLinkURLString(const CodableItem& item);
// The deep link when its text forms a URL (the only form a link is attached with).
[[nodiscard]] std::optional<std::string> deepLinkURL(const CodableItem& item);

}  // namespace quillory
