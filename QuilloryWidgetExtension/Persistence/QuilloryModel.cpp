/*
 * Builds the "Quillory" data model once and hands every caller the same shared, read-only
 * instance. Each entity lists its attributes with their types and starting values, its
 * relationships with their inverses and delete rules, and a factory for the class that holds its
 * objects. Every relationship names an inverse that must match the entry on the other entity.
 */
#include "QuilloryWidgetExtension/Persistence/QuilloryModel.h"

#include "QuilloryWidgetExtension/Persistence/Folder.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/Location.h"

namespace quillory {

using platform::AttributeType;

std::shared_ptr<const platform::ManagedObjectModel> quilloryModel() {
  // A function-local static, so the lambda runs once, on first call; later calls only copy the
  // shared pointer.
  static const std::shared_ptr<const platform::ManagedObjectModel> model = [] {
    platform::EntityDescription item;
    item.name = "Item";
    // Each entry is name, type and starting value; `{}` leaves the attribute without a value,
    // while the two flags start false and `useCount` starts at 0.
    item.attributes = {
        {"barcode", AttributeType::string, {}},
        {"barcodeImage", AttributeType::binaryData, {}},
        {"color", AttributeType::binaryData, {}},
        {"favorite", AttributeType::boolean, false},
        {"id", AttributeType::uuid, {}},
        {"lastUsed", AttributeType::date, {}},
        {"logoImage", AttributeType::binaryData, {}},
        {"name", AttributeType::string, {}},
        {"nameDisplayed", AttributeType::boolean, false},
        {"notes", AttributeType::string, {}},
        {"photo", AttributeType::binaryData, {}},
        {"photoSecondary", AttributeType::binaryData, {}},
        {"symbol", AttributeType::string, {}},
        {"timestamp", AttributeType::date, {}},
        {"type", AttributeType::string, {}},
        {"typeOriginal", AttributeType::string, {}},
        {"urlString", AttributeType::string, {}},
        {"useCount", AttributeType::integer16, std::int64_t{0}},
    };
    // Each entry is name, target entity, inverse name, to-many flag and delete rule: deleting an
    // Item cascades to its Locations but only clears its Folder's link.
    item.relationships = {
        {"folder", "Folder", "items", false, platform::DeleteRule::nullify},
        {"locations", "Location", "item", true, platform::DeleteRule::cascade},
    };
    // Lets the store create an `Item` rather than a plain managed object when it loads an Item
    // row.
    item.makeObject = [] { return std::shared_ptr<platform::ManagedObject>(new Item()); };

    platform::EntityDescription folder;
    folder.name = "Folder";
    folder.attributes = {
        {"color", AttributeType::binaryData, {}}, {"emoji", AttributeType::string, {}},
        {"id", AttributeType::uuid, {}},          {"name", AttributeType::string, {}},
        {"symbol", AttributeType::string, {}},
    };
    // Nullify here means deleting a folder keeps its cards and only clears their `folder`.
    folder.relationships = {{"items", "Item", "folder", true, platform::DeleteRule::nullify}};
    folder.makeObject = [] { return std::shared_ptr<platform::ManagedObject>(new Folder()); };

    platform::EntityDescription location;
    location.name = "Location";
    location.attributes = {
        {"distance", AttributeType::doubleType, 0.0}, {"id", AttributeType::uuid, {}},
        {"latitude", AttributeType::doubleType, 0.0}, {"longitude", AttributeType::doubleType, 0.0},
        {"name", AttributeType::string, {}},          {"title", AttributeType::string, {}},
    };
    // Deleting a place only clears it from its card, leaving the card in place.
    location.relationships = {{"item", "Item", "locations", false, platform::DeleteRule::nullify}};
    location.makeObject = [] { return std::shared_ptr<platform::ManagedObject>(new Location()); };

    // The entities are copied into the model in the order Item, Folder, Location.
    return std::make_shared<const platform::ManagedObjectModel>(
        "Quillory", std::vector<platform::EntityDescription>{item, folder, location});
  }();
  return model;
}

}  // namespace quillory
