// `Location`: a place where a card is used (entity "Location"). JSON as for `Item`; a place has
// no uniqueness test, and its card is set through the card's `locations`.
#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/ManagedObject.h"

namespace quillory {

class Item;
class PersistenceController;

class Location : public platform::ManagedObject {
 public:
  static constexpr const char* kEntityName = "Location";
  Location() = default;

  [[nodiscard]] double distance() const { return doubleValue("distance"); }
  void setDistance(double v) { setValue("distance", v); }
  [[nodiscard]] std::optional<platform::UUID> id() const { return uuidValue("id"); }
  void setId(std::optional<platform::UUID> v);
  [[nodiscard]] double latitude() const { return doubleValue("latitude"); }
  void setLatitude(double v) { setValue("latitude", v); }
  [[nodiscard]] double longitude() const { return doubleValue("longitude"); }
  void setLongitude(double v) { setValue("longitude", v); }
  [[nodiscard]] std::optional<std::string> name() const { return stringValue("name"); }
  void setName(std::optional<std::string> v);
  [[nodiscard]] std::optional<std::string> title() const { return stringValue("title"); }
  void setTitle(std::optional<std::string> v);

  [[nodiscard]] std::shared_ptr<Item> item() const;

  [[nodiscard]] boost::json::object encode() const;
  // Decodes into `context`; the one-argument form into the view context of
  // `PersistenceController::shared()`.
  static std::shared_ptr<Location> decode(const boost::json::value& json, const std::string& path,
                                          PersistenceController& controller,
                                          platform::ManagedObjectContext& context);
  static std::shared_ptr<Location> decode(const boost::json::value& json);
};

}  // namespace quillory
