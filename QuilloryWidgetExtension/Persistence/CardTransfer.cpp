#include "QuilloryWidgetExtension/Persistence/CardTransfer.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "QuilloryWidgetExtension/Persistence/Folder.h"
#include "QuilloryWidgetExtension/Persistence/ImportError.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/Location.h"
#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/DecodingError.h"

namespace quillory {
namespace {

// Objects without id first, then by id text; equal ids keep their row order.
template <class T>
void sortById(std::vector<std::shared_ptr<T>>& objects) {
  std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
    const auto ia = a->id();
    const auto ib = b->id();
    if (!ia || !ib) return !ia && ib;
    return ia->uuidString() < ib->uuidString();
  });
}

boost::json::object encodeItemSorted(const Item& item) {
  boost::json::object json = item.encode();
  auto locations = item.locations();
  sortById(locations);
  boost::json::array places;
  for (const auto& location : locations) places.push_back(location->encode());
  json["locations"] = std::move(places);
  return json;
}

// A value as the decoding errors name it.
std::string_view kindName(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::bool_:
      return "a flag";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::object:
      return "a dictionary";
    default:
      return "a value";
  }
}

}  // namespace

ImportSummary importCards(std::string_view json, PersistenceController& controller) {
  ImportSummary summary;
  auto& context = *controller.persistentContainer().viewContext();
  std::vector<const boost::json::value*> items;
  std::vector<const boost::json::value*> folders;
  boost::json::value document;
  try {
    document = controller.decoder.parse(json);
  } catch (const platform::DecodingError& e) {
    summary.error = e.description();
    return summary;
  }
  if (document.is_array()) {
    for (const auto& v : document.get_array()) items.push_back(&v);
  } else if (document.is_object()) {
    const auto& object = document.get_object();
    for (const char* key : {"items", "folders"}) {
      const auto* list = object.if_contains(key);
      if (list == nullptr || list->is_null()) continue;
      if (!list->is_array()) {
        summary.error = platform::DecodingError(platform::DecodingError::Kind::typeMismatch, {key},
                                                "Expected to decode Array but found " +
                                                    std::string(kindName(*list)) + " instead.")
                            .description();
        return summary;
      }
      for (const auto& v : list->get_array())
        (std::string_view(key) == "items" ? items : folders).push_back(&v);
    }
  } else {
    summary.error =
        "The document is neither a list of cards nor an object with \"items\" and \"folders\".";
    return summary;
  }

  // Objects a skipped element left behind (its places, its cards) go again at once.
  auto dropSince = [&context](std::size_t mark) {
    auto inserted = context.insertedObjects();
    for (std::size_t i = mark; i < inserted.size(); ++i) context.deleteObject(inserted[i]);
  };
  std::size_t imported = 0;
  try {
    for (std::size_t i = 0; i < items.size() + folders.size(); ++i) {
      const std::size_t mark = context.insertedObjectCount();
      try {
        if (i < items.size()) {
          (void)Item::decode(*items[i], "items[" + std::to_string(i) + "]", controller);
        } else {
          const std::size_t f = i - items.size();
          (void)Folder::decode(*folders[f], "folders[" + std::to_string(f) + "]", controller);
        }
        ++imported;
      } catch (const ImportError& e) {
        if (e.errorCase() != ImportError::Case::duplicateIdentifier) throw;
        dropSince(mark);
        ++summary.skipped;
      }
    }
  } catch (const std::exception& e) {
    context.rollback();
    summary.skipped = 0;
    summary.error = e.what();
    return summary;
  }
  if (auto error = context.save(); !error.ok()) {
    context.rollback();
    summary.skipped = 0;
    summary.error = error.error().localizedDescription();
    return summary;
  }
  summary.imported = imported;
  return summary;
}

platform::Result<std::string> exportCards(PersistenceController& controller) {
  auto& context = *controller.persistentContainer().viewContext();
  // The newest saved state, not what a pinned view context saw when it was pinned.
  context.refreshAllObjects();
  // Fetched here rather than through fetchItems: a failed read must fail the export, not give
  // an empty document.
  auto fetchedFolders = context.fetch(platform::FetchRequest(Folder::kEntityName));
  if (!fetchedFolders) return fetchedFolders.error();
  auto fetchedItems = context.fetch(platform::FetchRequest(Item::kEntityName));
  if (!fetchedItems) return fetchedItems.error();
  std::vector<std::shared_ptr<Folder>> folders;
  for (const auto& o : *fetchedFolders) folders.push_back(platform::objectAs<Folder>(o));
  std::vector<std::shared_ptr<Item>> items;
  for (const auto& o : *fetchedItems) items.push_back(platform::objectAs<Item>(o));
  sortById(folders);
  sortById(items);
  boost::json::array folderList;
  for (const auto& folder : folders) {
    boost::json::object json = folder->encode();
    auto cards = folder->items();
    sortById(cards);
    boost::json::array list;
    for (const auto& card : cards) list.push_back(encodeItemSorted(*card));
    json["items"] = std::move(list);
    folderList.push_back(std::move(json));
  }
  boost::json::array itemList;
  for (const auto& item : items) {
    if (!item->folder()) itemList.push_back(encodeItemSorted(*item));
  }
  boost::json::object document;
  document["folders"] = std::move(folderList);
  document["items"] = std::move(itemList);
  return controller.encoder.encode(document);
}

}  // namespace quillory
