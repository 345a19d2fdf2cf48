/*
 * Implements the `Location` setters that convert their values, the lookup of its card, and its
 * JSON form. `encode` writes all six keys, with numbers as plain values and the optional texts and
 * id as null when absent. `decode` inserts the place first and then reads the keys. It performs no
 * uniqueness test and never uses the controller it is passed.
 */
#include "QuilloryWidgetExtension/Persistence/Location.h"

#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"
#include "QuilloryWidgetExtension/Persistence/detail/Values.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace quillory {

using persistence_detail::attributeOf;
using persistence_detail::jsonOf;

// The optional id, name and title are wrapped by `attributeOf` the same way `Item` wraps its
// attributes.
void Location::setId(std::optional<platform::UUID> v) { setValue("id", attributeOf(v)); }
void Location::setName(std::optional<std::string> v) {
  setValue("name", attributeOf(std::move(v)));
}
void Location::setTitle(std::optional<std::string> v) {
  setValue("title", attributeOf(std::move(v)));
}

// The inverse side of `Item::locations`; it is set only through the card's `setLocations`.
std::shared_ptr<Item> Location::item() const { return platform::objectAs<Item>(toOne("item")); }

boost::json::object Location::encode() const {
  boost::json::object json;
  json["distance"] = distance();
  json["id"] = jsonOf(id());
  json["latitude"] = latitude();
  json["longitude"] = longitude();
  json["name"] = jsonOf(name());
  json["title"] = jsonOf(title());
  return json;
}

std::shared_ptr<Location> Location::decode(const boost::json::value& json, const std::string& path,
                                           PersistenceController&,
                                           platform::ManagedObjectContext& context) {
  // The place is in the context before its keys are read, so a place that fails halfway stays
  // there, unsaved, for the caller to roll back.
  auto location = platform::objectAs<Location>(context.insertNewObject(kEntityName));
  // All six keys are required. For example, an object lacking "title" fails on the last read and
  // leaves behind a place that already holds the other five values.
  const platform::KeyedDecodingContainer container(json, path);
  location->setDistance(container.decodeDouble("distance"));
  location->setId(container.decodeUUID("id"));
  location->setLatitude(container.decodeDouble("latitude"));
  location->setLongitude(container.decodeDouble("longitude"));
  location->setName(container.decodeString("name"));
  location->setTitle(container.decodeString("title"));
  return location;
}

// Decodes with an empty root path into the shared controller's view context.
std::shared_ptr<Location> Location::decode(const boost::json::value& json) {
  auto& controller = PersistenceController::shared();
  return decode(json, "", controller, *controller.persistentContainer().viewContext());
}

}  // namespace quillory
