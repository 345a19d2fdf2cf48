// The data model of an object store: entities with typed attributes and relationships.
//
// A model is built once in code (the phone keeps it in a compiled model file) and shared,
// read-only, by every coordinator and context that uses it. Every to-many relationship has a
// to-one inverse: the store keeps a relationship as one column of the to-one side, so both sides
// stay consistent by construction. A to-one relationship may stand without inverse.
//
// Values of attributes are `AttributeValue`s; the empty alternative is "no value" (nil).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/UUID.h"

namespace platform {

enum class AttributeType {
  string,
  binaryData,
  boolean,
  integer16,
  integer32,
  integer64,
  doubleType,
  date,
  uuid
};

// No value, text, bytes, flag, integer, double, instant, UUID. Instants are kept as the platform
// keeps them, seconds since the reference date in a double, so every stored value reads back bit
// for bit, however far from today it lies.
using AttributeValue =
    std::variant<std::monostate, std::string, Data, bool, std::int64_t, double, Instant, UUID>;

[[nodiscard]] inline bool isNil(const AttributeValue& value) { return value.index() == 0; }

enum class DeleteRule { nullify, cascade };

struct AttributeDescription {
  std::string name;
  AttributeType type = AttributeType::string;
  // The value a new object starts with (nil unless set).
  AttributeValue defaultValue;
};

struct RelationshipDescription {
  std::string name;
  std::string destinationEntity;
  std::string inverseName;  // empty: no inverse (to-one only)
  bool toMany = false;
  DeleteRule deleteRule = DeleteRule::nullify;
};

class ManagedObject;

struct EntityDescription {
  std::string name;
  std::vector<AttributeDescription> attributes;
  std::vector<RelationshipDescription> relationships;
  // Makes the object of the entity's class; a plain ManagedObject when empty.
  std::function<std::shared_ptr<ManagedObject>()> makeObject;

  // Index into `attributes` / `relationships`, or -1.
  [[nodiscard]] int attributeIndex(std::string_view attribute) const;
  [[nodiscard]] int relationshipIndex(std::string_view relationship) const;
};

class ManagedObjectModel {
 public:
  // Checks the model: unique names, known destinations, inverses that point back, and every
  // to-many relationship with a to-one inverse. Throws std::invalid_argument on a broken model,
  // a programming error.
  ManagedObjectModel(std::string name, std::vector<EntityDescription> entities);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::vector<EntityDescription>& entities() const { return entities_; }
  // nullptr for an unknown name.
  [[nodiscard]] const EntityDescription* entity(std::string_view name) const;

 private:
  std::string name_;
  std::vector<EntityDescription> entities_;
};

}  // namespace platform
