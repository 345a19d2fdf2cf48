/*
 * Implements the `Item` setters that convert their values, the card's folder and place
 * relationships, and its JSON form. Optional setters wrap their value with `attributeOf` before it
 * is stored in the managed object. `encode` writes each key through `jsonOf`, with places nested
 * through `Location::encode`. `decode` first reads every key of the card, then decodes its places
 * into the context, then tests the id with the controller. Only after those steps does it insert
 * the card and copy the read values into it, so a malformed card object never yields a card.
 */
#include "QuilloryWidgetExtension/Persistence/Item.h"

#include <boost/json/array.hpp>

#include "QuilloryWidgetExtension/Persistence/Folder.h"
#include "QuilloryWidgetExtension/Persistence/ImportError.h"
#include "QuilloryWidgetExtension/Persistence/Location.h"
#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"
#include "QuilloryWidgetExtension/Persistence/detail/Values.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace quillory {

using persistence_detail::attributeOf;
using persistence_detail::jsonOf;

// Shared by the inline setters in the header for text and byte attributes, so each key is
// converted the same way.
void Item::setText(const char* key, std::optional<std::string> v) {
  setValue(key, attributeOf(std::move(v)));
}
void Item::setBytes(const char* key, std::optional<platform::Data> v) {
  setValue(key, attributeOf(std::move(v)));
}
void Item::setId(std::optional<platform::UUID> v) { setValue("id", attributeOf(v)); }
void Item::setLastUsed(std::optional<platform::Instant> v) { setValue("lastUsed", attributeOf(v)); }
void Item::setTimestamp(std::optional<platform::Instant> v) {
  setValue("timestamp", attributeOf(v));
}

// `folder` is a to-one relationship, cast back to `Folder`; setting it replaces the previous
// folder.
std::shared_ptr<Folder> Item::folder() const { return platform::objectAs<Folder>(toOne("folder")); }

void Item::setFolder(const std::shared_ptr<Folder>& folder) { setToOne("folder", folder); }

// Copies the to-many set into a vector in the order `toMany` yields it, casting each object to
// `Location`.
std::vector<std::shared_ptr<Location>> Item::locations() const {
  std::vector<std::shared_ptr<Location>> out;
  for (const auto& o : toMany("locations")) out.push_back(platform::objectAs<Location>(o));
  return out;
}

// Replaces the whole set of places; places left out are only unlinked here, not deleted.
void Item::setLocations(const std::vector<std::shared_ptr<Location>>& locations) {
  setToMany("locations", {locations.begin(), locations.end()});
}

// `favorite`, `useCount` and `nameDisplayed` are written as plain JSON values. Optional attributes
// become null when absent.
boost::json::object Item::encode() const {
  boost::json::object json;
  json["barcode"] = jsonOf(barcode());
  json["color"] = jsonOf(color());
  json["favorite"] = favorite();
  json["id"] = jsonOf(id());
  json["lastUsed"] = jsonOf(lastUsed());
  json["name"] = jsonOf(name());
  json["notes"] = jsonOf(notes());
  json["photo"] = jsonOf(photo());
  json["photoSecondary"] = jsonOf(photoSecondary());
  json["symbol"] = jsonOf(symbol());
  json["timestamp"] = jsonOf(timestamp());
  json["type"] = jsonOf(type());
  json["typeOriginal"] = jsonOf(typeOriginal());
  json["urlString"] = jsonOf(urlString());
  json["useCount"] = useCount();
  json["nameDisplayed"] = nameDisplayed();
  boost::json::array places;
  for (const auto& location : locations()) places.push_back(location->encode());
  json["locations"] = std::move(places);
  return json;
}

std::shared_ptr<Item> Item::decode(const boost::json::value& json, const std::string& path,
                                   PersistenceController& controller,
                                   platform::ManagedObjectContext& context) {
  // Required keys are barcode, favorite, id, timestamp, type and locations. If any of them is
  // missing, the decoder throws before any place or card is inserted.
  const platform::KeyedDecodingContainer container(json, path);
  auto barcode = container.decodeString("barcode");
  auto color = container.decodeDataIfPresent("color");
  const bool favorite = container.decodeBool("favorite");
  const platform::UUID id = container.decodeUUID("id");
  auto lastUsed = container.decodeInstantIfPresent("lastUsed");
  auto name = container.decodeStringIfPresent("name");
  auto notes = container.decodeStringIfPresent("notes");
  auto photo = container.decodeDataIfPresent("photo");
  auto photoSecondary = container.decodeDataIfPresent("photoSecondary");
  auto symbol = container.decodeStringIfPresent("symbol");
  const platform::Instant timestamp = container.decodeInstant("timestamp");
  auto type = container.decodeString("type");
  // Absent `typeOriginal` and `urlString` become "" rather than absent, so a later `encode` writes
  // "" where the source had no key. An absent `useCount` becomes 0 and an absent `nameDisplayed`
  // becomes false.
  auto typeOriginal = container.decodeStringIfPresent("typeOriginal").value_or("");
  auto urlString = container.decodeStringIfPresent("urlString").value_or("");
  const std::int16_t useCount = container.decodeInt16IfPresent("useCount").value_or(0);
  const bool nameDisplayed = container.decodeBoolIfPresent("nameDisplayed").value_or(false);
  const auto& places = container.decodeArray("locations");
  std::vector<std::shared_ptr<Location>> locations;
  // Each place gets its own path for error messages, for example the third place has "[2]"
  // appended to the path of "locations". Places are inserted here, before the id test, so on a
  // duplicate they stay in the context.
  for (std::size_t i = 0; i < places.size(); ++i) {
    locations.push_back(
        Location::decode(places[i], container.pathOf("locations") + "[" + std::to_string(i) + "]",
                         controller, context));
  }
  // The id is tested against the same context the places were inserted into.
  if (!controller.isUniqueItemID(id, context)) {
    throw ImportError(ImportError::Case::duplicateIdentifier);
  }

  // The card is inserted only once every key has been read and its id is known to be unique.
  // `setLocations` then links the places decoded above to it.
  auto item = platform::objectAs<Item>(context.insertNewObject(kEntityName));
  item->setBarcode(std::move(barcode));
  item->setColor(std::move(color));
  item->setFavorite(favorite);
  item->setId(id);
  item->setLastUsed(lastUsed);
  item->setName(std::move(name));
  item->setNotes(std::move(notes));
  item->setPhoto(std::move(photo));
  item->setPhotoSecondary(std::move(photoSecondary));
  item->setSymbol(std::move(symbol));
  item->setTimestamp(timestamp);
  item->setType(std::move(type));
  item->setTypeOriginal(std::move(typeOriginal));
  item->setUrlString(std::move(urlString));
  item->setUseCount(useCount);
  item->setNameDisplayed(nameDisplayed);
  item->setLocations(locations);
  return item;
}

// Decodes with an empty root path through the shared controller's view context.
std::shared_ptr<Item> Item::decode(const boost::json::value& json) {
  auto& controller = PersistenceController::shared();
  return decode(json, "", controller, *controller.persistentContainer().viewContext());
}

}  // namespace quillory
