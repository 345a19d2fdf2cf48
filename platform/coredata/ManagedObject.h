// Managed objects: the rows of an object store as objects of a context.
//
// An object belongs to one context (ManagedObjectContext.h) and is used only where that context
// may be used (debug builds check it in every accessor). Its values live in the object as the
// entity's attributes describe them; entity classes (an `Item`, a `Folder`) add typed accessors
// over `value`/`setValue` and keep no fields of their own. Relationships are kept on both sides:
// setting one side updates the inverse. Objects are shared_ptr-owned; the context keeps the ones it
// knows, and an object that outlives its context (or a context reset) keeps its values but reaches
// no relationships any more.
//
// Unknown attribute or relationship names are programming errors (std::invalid_argument).
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/Model.h"

namespace platform {

class ManagedObjectContext;
class PersistentStore;

// Identity of an object: its entity, its store and its row. An object inserted but not yet saved
// has a temporary identity (no store, a temporary number) until the save gives it a permanent one.
struct ManagedObjectID {
  std::string entityName;
  std::string storeIdentifier;  // empty while temporary
  std::int64_t primaryKey = 0;  // 0 while temporary
  std::uint64_t temporaryNumber = 0;

  [[nodiscard]] bool isTemporaryID() const { return primaryKey == 0; }
  // "x-coredata://STORE/ENTITY/pN", or "x-coredata:///ENTITY/tN" while temporary.
  [[nodiscard]] std::string uriRepresentation() const;

  friend bool operator==(const ManagedObjectID&, const ManagedObjectID&) = default;
  friend auto operator<=>(const ManagedObjectID&, const ManagedObjectID&) = default;
};

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  virtual ~ManagedObject() = default;
  ManagedObject(const ManagedObject&) = delete;
  ManagedObject& operator=(const ManagedObject&) = delete;

  [[nodiscard]] const EntityDescription& entity() const { return *entity_; }
  [[nodiscard]] const ManagedObjectID& objectID() const { return id_; }

  [[nodiscard]] bool isInserted() const { return inserted_; }
  [[nodiscard]] bool isDeleted() const { return deleted_; }
  [[nodiscard]] bool isUpdated() const;
  [[nodiscard]] bool hasChanges() const { return inserted_ || deleted_ || isUpdated(); }
  // Names of attributes and relationships changed since the last save.
  [[nodiscard]] std::vector<std::string> changedKeys() const;

  // ---- Attributes
  [[nodiscard]] const AttributeValue& value(std::string_view key) const;
  void setValue(std::string_view key, AttributeValue value);

  // Typed reads: nullopt for nil (or a value of another kind).
  [[nodiscard]] std::optional<std::string> stringValue(std::string_view key) const;
  [[nodiscard]] std::optional<Data> dataValue(std::string_view key) const;
  [[nodiscard]] std::optional<UUID> uuidValue(std::string_view key) const;
  [[nodiscard]] std::optional<Instant> dateValue(std::string_view key) const;
  [[nodiscard]] bool boolValue(std::string_view key) const;             // nil: false
  [[nodiscard]] std::int64_t integerValue(std::string_view key) const;  // nil: 0
  [[nodiscard]] double doubleValue(std::string_view key) const;         // nil: 0

  // ---- Relationships (the context loads the stored side on first use)
  [[nodiscard]] std::shared_ptr<ManagedObject> toOne(std::string_view key) const;
  void setToOne(std::string_view key, const std::shared_ptr<ManagedObject>& object);
  // In no particular order.
  [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> toMany(std::string_view key) const;
  void setToMany(std::string_view key, const std::vector<std::shared_ptr<ManagedObject>>& objects);
  void addToMany(std::string_view key, const std::shared_ptr<ManagedObject>& object);
  void removeFromMany(std::string_view key, const std::shared_ptr<ManagedObject>& object);

 protected:
  ManagedObject() = default;

 private:
  friend class ManagedObjectContext;
  friend class PersistentStore;

  struct RelationshipSlot {
    // to-one: the object, or the stored row of one not yet loaded (0: none)
    std::weak_ptr<ManagedObject> one;
    std::int64_t storedPrimaryKey = 0;
    bool oneLoaded = true;
    // to-many
    std::vector<std::weak_ptr<ManagedObject>> many;
    bool manyLoaded = true;
    bool changed = false;
  };

  void setUp(const EntityDescription& entity, ManagedObjectContext* context);
  void markChanged();
  // Stops a debug build when the object's context may not be used here.
  void assertIsolated() const;
  void loadToOne(std::size_t index) const;
  void loadToMany(std::size_t index) const;
  std::size_t attributeSlot(std::string_view key) const;
  std::size_t relationshipSlot(std::string_view key) const;
  // Sets one side only; the caller keeps the inverse.
  void linkOne(std::size_t index, const std::shared_ptr<ManagedObject>& object);
  void linkMany(std::size_t index, const std::shared_ptr<ManagedObject>& object, bool add);
  void setToOneKeepingInverse(std::size_t index, const std::shared_ptr<ManagedObject>& object);

  const EntityDescription* entity_ = nullptr;
  ManagedObjectContext* context_ = nullptr;
  ManagedObjectID id_;
  PersistentStore* store_ = nullptr;  // for a saved object, the store that holds its row
  std::vector<AttributeValue> values_;
  std::vector<bool> changedAttributes_;
  mutable std::vector<RelationshipSlot> relationships_;
  std::int64_t version_ = 0;  // the row's version when read or last saved
  bool inserted_ = false;
  bool deleted_ = false;
};

// The object as its entity's class, or nullptr.
template <class T>
std::shared_ptr<T> objectAs(const std::shared_ptr<ManagedObject>& object) {
  return std::dynamic_pointer_cast<T>(object);
}

}  // namespace platform
