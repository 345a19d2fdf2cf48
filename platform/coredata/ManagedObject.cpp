/*
 * Holds a managed object's values and relationship links, and keeps both ends of each relationship
 * in step. setUp sizes the value, change-flag and relationship vectors from the entity, so each
 * attribute or relationship name maps through the entity's index to one slot. Every accessor
 * resolves a name to its slot and checks isolation first. Writes set the slot's change flag and
 * tell the owning context through markChanged, which is how the context's change set learns of
 * them. Relationship reads ask the context to load a slot on first use, and every link write goes
 * through setToOneKeepingInverse, with to-many edits routed through the member's to-one side.
 */
#include "platform/coredata/ManagedObject.h"

#include <algorithm>
#include <stdexcept>

#include "platform/coredata/ManagedObjectContext.h"

namespace platform {

std::string ManagedObjectID::uriRepresentation() const {
  if (isTemporaryID())
    return "x-coredata:///" + entityName + "/t" + std::to_string(temporaryNumber);
  return "x-coredata://" + storeIdentifier + "/" + entityName + "/p" + std::to_string(primaryKey);
}

// Resets the object to its entity's defaults with nothing marked changed. Relationship slots start
// loaded and empty, which is a new object's state; applyRow later replaces them for a stored row.
// This must run before any accessor, because the slot vectors are indexed by the entity's
// attribute and relationship positions.
void ManagedObject::setUp(const EntityDescription& entity, ManagedObjectContext* context) {
  entity_ = &entity;
  context_ = context;
  id_.entityName = entity.name;
  values_.clear();
  for (const auto& a : entity.attributes) values_.push_back(a.defaultValue);
  changedAttributes_.assign(entity.attributes.size(), false);
  relationships_.assign(entity.relationships.size(), RelationshipSlot{});
}

bool ManagedObject::isUpdated() const {
  // Inserted and deleted objects never count as updated; those states are reported on their own by
  // hasChanges.
  if (inserted_ || deleted_) return false;
  if (std::find(changedAttributes_.begin(), changedAttributes_.end(), true) !=
      changedAttributes_.end()) {
    return true;
  }
  return std::any_of(relationships_.begin(), relationships_.end(),
                     [](const RelationshipSlot& s) { return s.changed; });
}

// Attributes come first in entity order, then relationships; didCommit clears the flags after a
// save.
std::vector<std::string> ManagedObject::changedKeys() const {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < changedAttributes_.size(); ++i) {
    if (changedAttributes_[i]) keys.push_back(entity_->attributes[i].name);
  }
  for (std::size_t i = 0; i < relationships_.size(); ++i) {
    if (relationships_[i].changed) keys.push_back(entity_->relationships[i].name);
  }
  return keys;
}

void ManagedObject::assertIsolated() const {
  // An object without a context (deleted while inserted, or after a reset or the context's end)
  // skips the check.
  if (context_ != nullptr) context_->assertIsolated();
}

// Throws rather than returning a sentinel, so every caller can index values_ and
// changedAttributes_ directly with the result.
std::size_t ManagedObject::attributeSlot(std::string_view key) const {
  assertIsolated();
  const int index = entity_->attributeIndex(key);
  if (index < 0) {
    throw std::invalid_argument("no attribute " + std::string(key) + " in entity " + entity_->name);
  }
  return static_cast<std::size_t>(index);
}

std::size_t ManagedObject::relationshipSlot(std::string_view key) const {
  assertIsolated();
  const int index = entity_->relationshipIndex(key);
  if (index < 0) {
    throw std::invalid_argument("no relationship " + std::string(key) + " in entity " +
                                entity_->name);
  }
  return static_cast<std::size_t>(index);
}

const AttributeValue& ManagedObject::value(std::string_view key) const {
  return values_[attributeSlot(key)];
}

void ManagedObject::markChanged() {
  if (context_ != nullptr) context_->noteChanged(*this);
}

void ManagedObject::setValue(std::string_view key, AttributeValue value) {
  const std::size_t slot = attributeSlot(key);
  // Integers of a narrow type keep to it, as the platform's typed attributes do.
  if (auto* i = std::get_if<std::int64_t>(&value)) {
    if (entity_->attributes[slot].type == AttributeType::integer16) {
      *i = static_cast<std::int16_t>(*i);
    } else if (entity_->attributes[slot].type == AttributeType::integer32) {
      *i = static_cast<std::int32_t>(*i);
    }
  }
  // Only inserted objects are indexed by UUID in the context, so a fetch by identifier can find
  // unsaved objects. The old value is passed before the assignment so its index entry can be
  // dropped.
  if (inserted_ && context_ != nullptr && entity_->attributes[slot].type == AttributeType::uuid) {
    context_->noteIdentifierChange(*this, slot, values_[slot], value);
  }
  values_[slot] = std::move(value);
  // The flag is set even when the new value equals the old one, so such a write still makes the
  // object updated.
  changedAttributes_[slot] = true;
  markChanged();
}

// A value of another kind reads as nullopt, the same as nil.
std::optional<std::string> ManagedObject::stringValue(std::string_view key) const {
  if (const auto* v = std::get_if<std::string>(&value(key))) return *v;
  return std::nullopt;
}
std::optional<Data> ManagedObject::dataValue(std::string_view key) const {
  if (const auto* v = std::get_if<Data>(&value(key))) return *v;
  return std::nullopt;
}
std::optional<UUID> ManagedObject::uuidValue(std::string_view key) const {
  if (const auto* v = std::get_if<UUID>(&value(key))) return *v;
  return std::nullopt;
}
std::optional<Instant> ManagedObject::dateValue(std::string_view key) const {
  if (const auto* v = std::get_if<Instant>(&value(key))) return *v;
  return std::nullopt;
}
bool ManagedObject::boolValue(std::string_view key) const {
  const auto& v = value(key);
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  // Integers count as booleans, nonzero as true; any other kind reads false.
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  return false;
}
std::int64_t ManagedObject::integerValue(std::string_view key) const {
  const auto& v = value(key);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  // A double is truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return 0;
}
double ManagedObject::doubleValue(std::string_view key) const {
  const auto& v = value(key);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}

// The const_cast is there because loading fills the mutable slots through the context, which takes
// a non-const object. Without a context the slot stays unloaded, so a stored target reads as null.
void ManagedObject::loadToOne(std::size_t index) const {
  if (relationships_[index].oneLoaded) return;
  if (context_ == nullptr) return;
  context_->loadToOne(const_cast<ManagedObject&>(*this), index);
}

void ManagedObject::loadToMany(std::size_t index) const {
  if (relationships_[index].manyLoaded) return;
  if (context_ == nullptr) return;
  context_->loadToMany(const_cast<ManagedObject&>(*this), index);
}

std::shared_ptr<ManagedObject> ManagedObject::toOne(std::string_view key) const {
  const std::size_t index = relationshipSlot(key);
  if (entity_->relationships[index].toMany) {
    throw std::invalid_argument(std::string(key) + " is a to-many relationship");
  }
  loadToOne(index);
  // The slot holds only a weak reference, so a target no longer kept by anyone reads as null.
  return relationships_[index].one.lock();
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::toMany(std::string_view key) const {
  const std::size_t index = relationshipSlot(key);
  if (!entity_->relationships[index].toMany) {
    throw std::invalid_argument(std::string(key) + " is a to-one relationship");
  }
  loadToMany(index);
  std::vector<std::shared_ptr<ManagedObject>> objects;
  // Expired and deleted members are skipped in the result but stay in the slot.
  for (const auto& weak : relationships_[index].many) {
    if (auto object = weak.lock(); object && !object->deleted_)
      objects.push_back(std::move(object));
  }
  return objects;
}

// Clearing storedPrimaryKey and marking the slot loaded stops a later load from bringing back the
// stored target over this one.
void ManagedObject::linkOne(std::size_t index, const std::shared_ptr<ManagedObject>& object) {
  auto& slot = relationships_[index];
  slot.one = object;
  slot.oneLoaded = true;
  slot.storedPrimaryKey = 0;
  slot.changed = true;
  markChanged();
}

void ManagedObject::linkMany(std::size_t index, const std::shared_ptr<ManagedObject>& object,
                             bool add) {
  // Stored members are loaded first; otherwise a later first load would replace the slot and lose
  // this edit.
  loadToMany(index);
  auto& many = relationships_[index].many;
  // Dropping any existing entry for the object before appending keeps each member listed once;
  // expired entries are pruned on the way.
  std::erase_if(many, [&](const auto& weak) {
    auto o = weak.lock();
    return !o || o == object;
  });
  if (add) many.push_back(object);
  relationships_[index].changed = true;
  markChanged();
}

// Keeps both sides: the old target lets go of this object and the new one takes it.
void ManagedObject::setToOneKeepingInverse(std::size_t index,
                                           const std::shared_ptr<ManagedObject>& object) {
  const auto& relationship = entity_->relationships[index];
  // Loading first makes `old` the real current target. Once loaded, setting the same target again
  // changes nothing.
  loadToOne(index);
  auto old = relationships_[index].one.lock();
  if (old == object && relationships_[index].oneLoaded) return;
  // shared_from_this requires the object to be owned by a shared_ptr, as every object the context
  // makes is.
  auto self = shared_from_this();
  // With no inverse, only this side changes.
  if (!relationship.inverseName.empty()) {
    if (old) {
      const std::size_t back = old->relationshipSlot(relationship.inverseName);
      if (old->entity_->relationships[back].toMany) {
        old->linkMany(back, self, false);
      } else {
        old->linkOne(back, nullptr);
      }
    }
    if (object) {
      const std::size_t back = object->relationshipSlot(relationship.inverseName);
      if (object->entity_->relationships[back].toMany) {
        object->linkMany(back, self, true);
      } else {
        // The new target's old partner loses it.
        object->loadToOne(back);
        // Example: in a one-to-one pair, if B was paired with C and A now takes B, C's slot is
        // cleared before B points at A, so C no longer points at B.
        if (auto partner = object->relationships_[back].one.lock(); partner && partner != self) {
          partner->linkOne(index, nullptr);
        }
        object->linkOne(back, self);
      }
    }
  }
  // This side is set last, after both inverses, and also when the new target is null.
  linkOne(index, object);
}

void ManagedObject::setToOne(std::string_view key, const std::shared_ptr<ManagedObject>& object) {
  const std::size_t index = relationshipSlot(key);
  if (entity_->relationships[index].toMany) {
    throw std::invalid_argument(std::string(key) + " is a to-many relationship");
  }
  // A null object passes the check and clears the link.
  if (object && object->entity_->name != entity_->relationships[index].destinationEntity) {
    throw std::invalid_argument("wrong entity for " + std::string(key));
  }
  setToOneKeepingInverse(index, object);
}

void ManagedObject::addToMany(std::string_view key, const std::shared_ptr<ManagedObject>& object) {
  const std::size_t index = relationshipSlot(key);
  const auto& relationship = entity_->relationships[index];
  if (!relationship.toMany)
    throw std::invalid_argument(std::string(key) + " is a to-one relationship");
  // Unlike setToOne, a null object is rejected here.
  if (!object || object->entity_->name != relationship.destinationEntity) {
    throw std::invalid_argument("wrong entity for " + std::string(key));
  }
  // The to-one side owns the link: setting it updates both.
  object->setToOneKeepingInverse(object->relationshipSlot(relationship.inverseName),
                                 shared_from_this());
}

void ManagedObject::removeFromMany(std::string_view key,
                                   const std::shared_ptr<ManagedObject>& object) {
  const std::size_t index = relationshipSlot(key);
  const auto& relationship = entity_->relationships[index];
  if (!relationship.toMany)
    throw std::invalid_argument(std::string(key) + " is a to-one relationship");
  if (!object) return;
  const std::size_t back = object->relationshipSlot(relationship.inverseName);
  object->loadToOne(back);
  // The link is cleared only when the member's to-one still points at this object; a member linked
  // elsewhere, or not at all, is left alone.
  if (object->relationships_[back].one.lock().get() == this) {
    object->setToOneKeepingInverse(back, nullptr);
  }
}

void ManagedObject::setToMany(std::string_view key,
                              const std::vector<std::shared_ptr<ManagedObject>>& objects) {
  // Members missing from the new list are removed first. Then every listed object is added; for
  // one already linked, setToOneKeepingInverse returns early on the same loaded target.
  for (const auto& old : toMany(key)) {
    if (std::find(objects.begin(), objects.end(), old) == objects.end()) removeFromMany(key, old);
  }
  for (const auto& object : objects) addToMany(key, object);
  // Marking the slot here makes even an unchanged list count as a change.
  relationships_[relationshipSlot(key)].changed = true;
  markChanged();
}

}  // namespace platform
