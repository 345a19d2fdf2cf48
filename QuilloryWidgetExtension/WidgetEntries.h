// The timeline entries of the three widgets. For the widget host each is written as
// {"date", "items": [card, ...]} (the single-card entry as a one-card list), a card as
// {"name", "barcode", "type", "favorite", "symbol", "nameDisplayed", "uuid" (or null),
// "useCount" (or null), "lastUsed" (or null), "date" (or null), "color", "barcodeImageBytes"
// (or null)}; instants in ISO 8601 UTC. The barcode picture itself stays out of the answer.
#pragma once

#include <boost/json/object.hpp>
#include <vector>

#include "QuilloryWidgetExtension/CodableItem.h"
#include "platform/widgetkit/TimelineProvider.h"

namespace quillory {

struct SingleBarcodeWidgetEntry {
  platform::Date date;
  CodableItem item;
};

struct MultipleCardWidgetSimpleEntry {
  platform::Date date;
  std::vector<CodableItem> items;
};

[[nodiscard]] boost::json::object cardJSON(const CodableItem& item);
[[nodiscard]] boost::json::value toJSON(const SingleBarcodeWidgetEntry& entry);
[[nodiscard]] boost::json::value toJSON(const MultipleCardWidgetSimpleEntry& entry);

}  // namespace quillory
