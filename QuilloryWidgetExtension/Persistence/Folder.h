// `Folder`: a named group of cards (entity "Folder"). JSON as for `Item`: `encode` writes the
// folder with its cards under "items"; `decode` decodes the cards first, then the folder's own
// keys, and raises `ImportError` (duplicateIdentifier) for a card or folder the context already
// holds.
#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObject.h"

namespace quillory {

class Item;
class PersistenceController;

class Folder : public platform::ManagedObject {
 public:
  static constexpr const char* kEntityName = "Folder";
  Folder() = default;

  [[nodiscard]] std::optional<platform::Data> color() const { return dataValue("color"); }
  void setColor(std::optional<platform::Data> v);
  [[nodiscard]] std::optional<std::string> emoji() const { return stringValue("emoji"); }
  void setEmoji(std::optional<std::string> v);
  [[nodiscard]] std::optional<platform::UUID> id() const { return uuidValue("id"); }
  void setId(std::optional<platform::UUID> v);
  [[nodiscard]] std::optional<std::string> name() const { return stringValue("name"); }
  void setName(std::optional<std::string> v);
  [[nodiscard]] std::optional<std::string> symbol() const { return stringValue("symbol"); }
  void setSymbol(std::optional<std::string> v);

  [[nodiscard]] std::vector<std::shared_ptr<Item>> items() const;
  void setItems(const std::vector<std::shared_ptr<Item>>& items);

  [[nodiscard]] boost::json::object encode() const;
  // Decodes into `context`; the one-argument form into the view context of
  // `PersistenceController::shared()`.
  static std::shared_ptr<Folder> decode(const boost::json::value& json, const std::string& path,
                                        PersistenceController& controller,
                                        platform::ManagedObjectContext& context);
  static std::shared_ptr<Folder> decode(const boost::json::value& json);
};

}  // namespace quillory
