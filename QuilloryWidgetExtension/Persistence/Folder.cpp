/*
 * Maps a folder object to and from JSON. Setters store each optional field through attributeOf,
 * and the "items" relation is read and written as Item objects. encode writes the folder's fields
 * and each card's own encoding. decode first decodes and inserts every card, then reads the
 * folder's fields and checks its id for uniqueness. Only after that does it insert the folder and
 * link the cards. The one-argument decode uses the shared controller's view context.
 */
#include "QuilloryWidgetExtension/Persistence/Folder.h"

#include <boost/json/array.hpp>

#include "QuilloryWidgetExtension/Persistence/ImportError.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"
#include "QuilloryWidgetExtension/Persistence/detail/Values.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace quillory {

using persistence_detail::attributeOf;
using persistence_detail::jsonOf;

void Folder::setColor(std::optional<platform::Data> v) {
  setValue("color", attributeOf(std::move(v)));
}
void Folder::setEmoji(std::optional<std::string> v) {
  setValue("emoji", attributeOf(std::move(v)));
}
void Folder::setId(std::optional<platform::UUID> v) { setValue("id", attributeOf(v)); }
void Folder::setName(std::optional<std::string> v) { setValue("name", attributeOf(std::move(v))); }
void Folder::setSymbol(std::optional<std::string> v) {
  setValue("symbol", attributeOf(std::move(v)));
}

std::vector<std::shared_ptr<Item>> Folder::items() const {
  std::vector<std::shared_ptr<Item>> out;
  for (const auto& o : toMany("items")) out.push_back(platform::objectAs<Item>(o));
  return out;
}

void Folder::setItems(const std::vector<std::shared_ptr<Item>>& items) {
  setToMany("items", {items.begin(), items.end()});
}

boost::json::object Folder::encode() const {
  boost::json::object json;
  json["color"] = jsonOf(color());
  json["id"] = jsonOf(id());
  json["name"] = jsonOf(name());
  json["symbol"] = jsonOf(symbol());
  json["emoji"] = jsonOf(emoji());
  boost::json::array cards;
  // Cards go out in the relation's order; exportCards replaces this "items" list with one sorted
  // by id.
  for (const auto& item : items()) cards.push_back(item->encode());
  json["items"] = std::move(cards);
  return json;
}

std::shared_ptr<Folder> Folder::decode(const boost::json::value& json, const std::string& path,
                                       PersistenceController& controller,
                                       platform::ManagedObjectContext& context) {
  const platform::KeyedDecodingContainer container(json, path);
  const auto& cards = container.decodeArray("items");
  std::vector<std::shared_ptr<Item>> items;
  // Cards are decoded, and inserted into the context, before anything of the folder itself. A card
  // that fails throws with the cards before it still inserted. The importer counts those inserted
  // cards to tell which card failed, then deletes them.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    items.push_back(Item::decode(
        cards[i], container.pathOf("items") + "[" + std::to_string(i) + "]", controller, context));
  }
  auto color = container.decodeDataIfPresent("color");
  // Of the folder's fields only the id is read without "IfPresent".
  const platform::UUID id = container.decodeUUID("id");
  auto name = container.decodeStringIfPresent("name");
  auto symbol = container.decodeStringIfPresent("symbol");
  auto emoji = container.decodeStringIfPresent("emoji");
  // The check comes after every card is inserted, so a duplicate thrown here means the folder's
  // own id. The importer's skip reasons rely on this order.
  if (!controller.isUniqueFolderID(id, context)) {
    throw ImportError(ImportError::Case::duplicateIdentifier);
  }

  // The folder is inserted only once all decoding and the id check have passed.
  auto folder = platform::objectAs<Folder>(context.insertNewObject(kEntityName));
  folder->setId(id);
  folder->setColor(std::move(color));
  folder->setName(std::move(name));
  folder->setSymbol(std::move(symbol));
  folder->setEmoji(std::move(emoji));
  folder->setItems(items);
  return folder;
}

std::shared_ptr<Folder> Folder::decode(const boost::json::value& json) {
  // With an empty path, decoding paths start at the document's top level.
  auto& controller = PersistenceController::shared();
  return decode(json, "", controller, *controller.persistentContainer().viewContext());
}

}  // namespace quillory
