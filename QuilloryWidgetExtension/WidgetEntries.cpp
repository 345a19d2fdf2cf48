/*
 * Turns widget timeline entries into Boost.JSON values for the widget host. `cardJSON` maps one
 * card field by field, writing null for each absent optional. The two `toJSON` overloads wrap
 * cards in an object holding the entry's date and an items array.
 */
#include "QuilloryWidgetExtension/WidgetEntries.h"

#include <boost/json/array.hpp>

#include "platform/foundation/Instant.h"
#include "platform/widgetkit/HostProtocol.h"

namespace quillory {
namespace {

// An absent instant becomes JSON null; a present one becomes ISO 8601 text through
// `platform::iso8601`.
boost::json::value optionalDate(const std::optional<platform::Instant>& date) {
  if (!date) return nullptr;
  return boost::json::string(platform::iso8601(*date));
}

boost::json::value optionalNumber(const std::optional<double>& v) {
  if (!v) return nullptr;
  return *v;
}

}  // namespace

boost::json::object cardJSON(const CodableItem& item) {
  // The colour object is built first so each absent member is written as null rather than left
  // out. It is then moved into `out`.
  boost::json::object color{{"name", item.color.name ? boost::json::value(*item.color.name)
                                                     : boost::json::value(nullptr)},
                            {"red", optionalNumber(item.color.red)},
                            {"green", optionalNumber(item.color.green)},
                            {"blue", optionalNumber(item.color.blue)},
                            {"opacity", optionalNumber(item.color.opacity)}};
  boost::json::object out;
  out["name"] = item.name;
  out["barcode"] = item.barcode;
  out["type"] = item.type;
  out["favorite"] = item.favorite;
  out["symbol"] = item.symbol;
  out["nameDisplayed"] = item.nameDisplayed;
  out["uuid"] = item.uuid ? boost::json::value(item.uuid->uuidString()) : nullptr;
  out["useCount"] = item.useCount ? boost::json::value(*item.useCount) : nullptr;
  out["lastUsed"] = optionalDate(item.lastUsed);
  out["date"] = optionalDate(item.date);
  out["color"] = std::move(color);
  // Only the picture's byte count is written (a 1200-byte image gives 1200), never its bytes.
  out["barcodeImageBytes"] =
      item.barcodeImage ? boost::json::value(item.barcodeImage->size()) : nullptr;
  return out;
}

// The single-card entry gets the same shape as the grid entry: one card in a one-element items
// array.
boost::json::value toJSON(const SingleBarcodeWidgetEntry& entry) {
  return boost::json::object{{"date", platform::iso8601(entry.date)},
                             {"items", boost::json::array{cardJSON(entry.item)}}};
}

boost::json::value toJSON(const MultipleCardWidgetSimpleEntry& entry) {
  boost::json::array items;
  for (const auto& item : entry.items) items.push_back(cardJSON(item));
  return boost::json::object{{"date", platform::iso8601(entry.date)}, {"items", std::move(items)}};
}

}  // namespace quillory
