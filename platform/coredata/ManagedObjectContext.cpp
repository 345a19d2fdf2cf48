#include "platform/coredata/ManagedObjectContext.h"

#include <algorithm>
#include <stdexcept>

#include "platform/concurrency/DispatchQueue.h"
#include "platform/concurrency/MainActor.h"
#include "platform/coredata/PersistentStoreCoordinator.h"

namespace platform {
namespace {

constexpr const char* kCocoaDomain = "NSCocoaErrorDomain";

bool matches(const ManagedObject& object, const std::optional<Predicate>& predicate) {
  if (!predicate) return true;
  for (const auto& c : predicate->comparisons()) {
    const int index = object.entity().attributeIndex(c.key);
    if (index < 0) return false;
    const AttributeValue& value = object.value(c.key);
    switch (c.op) {
      case Predicate::Operator::equal:
        if (!attributeValuesEqual(value, c.values.front())) return false;
        break;
      case Predicate::Operator::notEqual:
        if (attributeValuesEqual(value, c.values.front())) return false;
        break;
      case Predicate::Operator::in:
        if (std::none_of(c.values.begin(), c.values.end(),
                         [&](const AttributeValue& v) { return attributeValuesEqual(value, v); })) {
          return false;
        }
        break;
    }
  }
  return true;
}

void sortObjects(std::vector<std::shared_ptr<ManagedObject>>& objects,
                 const std::vector<SortDescriptor>& sort) {
  if (sort.empty()) return;
  std::stable_sort(objects.begin(), objects.end(), [&](const auto& a, const auto& b) {
    for (const auto& d : sort) {
      const int order = compareAttributeValues(a->value(d.key), b->value(d.key));
      if (order != 0) return d.ascending ? order < 0 : order > 0;
    }
    return false;
  });
}

}  // namespace

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : type_(type), coordinator_(std::move(coordinator)) {}

ManagedObjectContext::~ManagedObjectContext() {
  for (auto& [key, object] : registered_) object->context_ = nullptr;
  for (auto& object : inserted_) object->context_ = nullptr;
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
  Lock lock(mutex_);
  block();
}

void ManagedObjectContext::perform(std::function<void()> block) {
  auto run = [self = shared_from_this(), block = std::move(block)] {
    Lock lock(self->mutex_);
    block();
  };
  if (type_ == ConcurrencyType::mainQueue) {
    MainActor::post(std::move(run));
  } else {
    static const DispatchQueue queue("platform.coredata.context");
    queue.async(std::move(run));
  }
}

std::shared_ptr<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription& entity) {
  std::shared_ptr<ManagedObject> object =
      entity.makeObject ? entity.makeObject() : std::shared_ptr<ManagedObject>(new ManagedObject());
  object->setUp(entity, this);
  return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(
    const std::string& entityName) {
  Lock lock(mutex_);
  const EntityDescription* entity = coordinator_->managedObjectModel().entity(entityName);
  if (entity == nullptr) throw std::invalid_argument("no entity named " + entityName);
  auto object = makeObject(*entity);
  object->inserted_ = true;
  object->id_.temporaryNumber = nextTemporary_++;
  inserted_.push_back(object);
  return object;
}

void ManagedObjectContext::applyRow(ManagedObject& object, PersistentStore::Row row) {
  object.values_ = std::move(row.values);
  object.changedAttributes_.assign(object.values_.size(), false);
  object.version_ = row.version;
  for (std::size_t r = 0; r < object.relationships_.size(); ++r) {
    auto& slot = object.relationships_[r];
    slot = ManagedObject::RelationshipSlot{};
    if (object.entity().relationships[r].toMany) {
      slot.manyLoaded = false;
    } else {
      slot.oneLoaded = false;
      slot.storedPrimaryKey = row.toOneKeys[r];
    }
  }
}

std::shared_ptr<ManagedObject> ManagedObjectContext::registerRow(const EntityDescription& entity,
                                                                 PersistentStore& store,
                                                                 PersistentStore::Row row) {
  RegistryKey key{&store, entity.name, row.primaryKey};
  if (auto it = registered_.find(key); it != registered_.end()) {
    // Unchanged objects take the newest values; changed ones keep what the context made of them.
    if (!it->second->hasChanges()) applyRow(*it->second, std::move(row));
    return it->second;
  }
  auto object = makeObject(entity);
  object->id_.storeIdentifier = store.identifier();
  object->id_.primaryKey = row.primaryKey;
  object->store_ = &store;
  applyRow(*object, std::move(row));
  registered_.emplace(std::move(key), object);
  return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectForKey(const std::string& entityName,
                                                                  PersistentStore& store,
                                                                  std::int64_t key) {
  if (auto it = registered_.find(RegistryKey{&store, entityName, key}); it != registered_.end()) {
    return it->second;
  }
  const EntityDescription* entity = coordinator_->managedObjectModel().entity(entityName);
  if (entity == nullptr) return nullptr;
  auto rows = store.fetchRowsByKey(*entity, {key}, snapshotFor(store));
  if (!rows || rows->empty()) return nullptr;
  return registerRow(*entity, store, std::move(rows->front()));
}

std::shared_ptr<ManagedObject> ManagedObjectContext::existingObject(
    const ManagedObjectID& objectID) {
  Lock lock(mutex_);
  if (objectID.isTemporaryID()) {
    for (const auto& object : inserted_) {
      if (object->id_ == objectID) return object;
    }
    return nullptr;
  }
  PersistentStore* store = coordinator_->persistentStoreWithIdentifier(objectID.storeIdentifier);
  if (store == nullptr) return nullptr;
  return objectForKey(objectID.entityName, *store, objectID.primaryKey);
}

void ManagedObjectContext::loadToOne(ManagedObject& object, std::size_t index) {
  Lock lock(mutex_);
  auto& slot = object.relationships_[index];
  if (slot.oneLoaded) return;
  std::shared_ptr<ManagedObject> target;
  if (slot.storedPrimaryKey != 0 && object.store_ != nullptr) {
    target = objectForKey(object.entity().relationships[index].destinationEntity, *object.store_,
                          slot.storedPrimaryKey);
  }
  slot.one = target;
  slot.oneLoaded = true;
}

void ManagedObjectContext::loadToMany(ManagedObject& object, std::size_t index) {
  Lock lock(mutex_);
  auto& slot = object.relationships_[index];
  if (slot.manyLoaded) return;
  slot.manyLoaded = true;
  const auto& relationship = object.entity().relationships[index];
  const EntityDescription* destination =
      coordinator_->managedObjectModel().entity(relationship.destinationEntity);
  const std::size_t back =
      static_cast<std::size_t>(destination->relationshipIndex(relationship.inverseName));
  std::vector<std::shared_ptr<ManagedObject>> members;
  if (object.store_ != nullptr) {
    auto rows = object.store_->fetchRowsRelatedTo(
        *destination, relationship.inverseName, object.id_.primaryKey, snapshotFor(*object.store_));
    if (rows) {
      for (auto& row : *rows) {
        auto member = registerRow(*destination, *object.store_, std::move(row));
        const auto& memberSlot = member->relationships_[back];
        // A member the context has moved elsewhere no longer belongs.
        if (member->deleted_ || (memberSlot.changed && memberSlot.one.lock().get() != &object))
          continue;
        members.push_back(std::move(member));
      }
    }
  }
  // Members the context has moved here, not yet saved.
  auto consider = [&](ManagedObject* candidate) {
    if (&candidate->entity() != destination || candidate->deleted_) return;
    const auto& s = candidate->relationships_[back];
    if (!s.oneLoaded || s.one.lock().get() != &object) return;
    auto shared = candidate->shared_from_this();
    if (std::find(members.begin(), members.end(), shared) == members.end())
      members.push_back(shared);
  };
  for (ManagedObject* changed : changed_) consider(changed);
  for (const auto& inserted : inserted_) consider(inserted.get());
  slot.many.assign(members.begin(), members.end());
}

void ManagedObjectContext::noteChanged(ManagedObject& object) {
  if (!object.inserted_) changed_.insert(&object);
}

void ManagedObjectContext::noteIdentifierChange(ManagedObject& object, std::size_t slot,
                                                const AttributeValue& before,
                                                const AttributeValue& after) {
  if (const auto* old = std::get_if<UUID>(&before)) {
    auto it = pendingByUUID_.find({&object.entity(), slot, *old});
    if (it != pendingByUUID_.end()) {
      std::erase(it->second, &object);
      if (it->second.empty()) pendingByUUID_.erase(it);
    }
  }
  if (const auto* now = std::get_if<UUID>(&after))
    pendingByUUID_[{&object.entity(), slot, *now}].push_back(&object);
}

void ManagedObjectContext::forgetPendingIdentifiers(ManagedObject& object) {
  const auto& attributes = object.entity().attributes;
  for (std::size_t slot = 0; slot < attributes.size(); ++slot) {
    if (attributes[slot].type == AttributeType::uuid) {
      noteIdentifierChange(object, slot, object.values_[slot], std::monostate{});
    }
  }
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
  Lock lock(mutex_);
  if (!object || object->context_ != this || object->deleted_) return;
  const auto& entity = object->entity();
  object->deleted_ = true;
  for (std::size_t r = 0; r < entity.relationships.size(); ++r) {
    const auto& relationship = entity.relationships[r];
    if (relationship.toMany) {
      for (const auto& member : object->toMany(relationship.name)) {
        if (relationship.deleteRule == DeleteRule::cascade) {
          deleteObject(member);
        } else {
          member->setToOneKeepingInverse(member->relationshipSlot(relationship.inverseName),
                                         nullptr);
        }
      }
    } else {
      auto target = object->toOne(relationship.name);
      if (!target) continue;
      if (relationship.deleteRule == DeleteRule::cascade) {
        deleteObject(target);
      } else if (!relationship.inverseName.empty()) {
        const std::size_t back = target->relationshipSlot(relationship.inverseName);
        if (target->entity().relationships[back].toMany) {
          target->linkMany(back, object, false);
        } else {
          target->linkOne(back, nullptr);
        }
      }
    }
  }
  if (object->inserted_) {
    forgetPendingIdentifiers(*object);
    std::erase(inserted_, object);
    object->context_ = nullptr;
  } else {
    changed_.insert(object.get());
  }
}

PersistentStore::Snapshot* ManagedObjectContext::snapshotFor(PersistentStore& store) {
  if (!pinned_) return nullptr;
  auto it = snapshots_.find(&store);
  if (it == snapshots_.end()) {
    auto snapshot = store.openSnapshot();
    // A store whose snapshot cannot be had is read as it is now.
    it = snapshots_.emplace(&store, snapshot ? *snapshot : nullptr).first;
  }
  return it->second.get();
}

void ManagedObjectContext::renewSnapshots() { snapshots_.clear(); }

Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetch(
    const FetchRequest& request) {
  Lock lock(mutex_);
  const EntityDescription* entity = coordinator_->managedObjectModel().entity(request.entityName);
  if (entity == nullptr) {
    return Error{kCocoaDomain, 134060, "no entity named " + request.entityName};
  }
  const bool pending = request.includesPendingChanges &&
                       (std::any_of(inserted_.begin(), inserted_.end(),
                                    [&](const auto& o) { return &o->entity() == entity; }) ||
                        std::any_of(changed_.begin(), changed_.end(), [&](const ManagedObject* o) {
                          return &o->entity() == entity;
                        }));
  const auto stores = coordinator_->persistentStores();
  FetchRequest storeRequest = request;
  if (pending) storeRequest.fetchLimit = 0;

  std::vector<std::shared_ptr<ManagedObject>> results;
  std::set<const ManagedObject*> seen;
  for (PersistentStore* store : stores) {
    auto rows = store->fetchRows(*entity, storeRequest, snapshotFor(*store));
    if (!rows) return rows.error();
    for (auto& row : *rows) {
      auto object = registerRow(*entity, *store, std::move(row));
      seen.insert(object.get());
      if (request.includesPendingChanges) {
        if (object->deleted_) continue;
        if (object->hasChanges() && !matches(*object, request.predicate)) continue;
      }
      results.push_back(std::move(object));
    }
  }
  if (pending) {
    for (ManagedObject* changed : changed_) {
      if (&changed->entity() != entity || changed->deleted_ || seen.count(changed)) continue;
      if (matches(*changed, request.predicate)) results.push_back(changed->shared_from_this());
    }
    const Predicate::Comparison* byIdentifier = nullptr;
    if (request.predicate && request.predicate->comparisons().size() == 1) {
      const auto& c = request.predicate->comparisons().front();
      const int slot = entity->attributeIndex(c.key);
      if (c.op == Predicate::Operator::equal && slot >= 0 &&
          entity->attributes[static_cast<std::size_t>(slot)].type == AttributeType::uuid &&
          std::holds_alternative<UUID>(c.values.front())) {
        byIdentifier = &c;
        auto it = pendingByUUID_.find(
            {entity, static_cast<std::size_t>(slot), std::get<UUID>(c.values.front())});
        if (it != pendingByUUID_.end()) {
          for (ManagedObject* o : it->second) results.push_back(o->shared_from_this());
        }
      }
    }
    if (byIdentifier == nullptr) {
      for (const auto& inserted : inserted_) {
        if (&inserted->entity() == entity && matches(*inserted, request.predicate)) {
          results.push_back(inserted);
        }
      }
    }
  }
  if (pending || stores.size() > 1) sortObjects(results, request.sortDescriptors);
  if (request.fetchLimit > 0 && results.size() > request.fetchLimit) {
    results.resize(request.fetchLimit);
  }
  return results;
}

Result<std::size_t> ManagedObjectContext::count(const FetchRequest& request) {
  Lock lock(mutex_);
  const EntityDescription* entity = coordinator_->managedObjectModel().entity(request.entityName);
  if (entity == nullptr)
    return Error{kCocoaDomain, 134060, "no entity named " + request.entityName};
  if (!hasChanges()) {
    std::size_t total = 0;
    for (PersistentStore* store : coordinator_->persistentStores()) {
      auto n = store->count(*entity, request, snapshotFor(*store));
      if (!n) return n.error();
      total += static_cast<std::size_t>(*n);
    }
    return request.fetchLimit > 0 ? std::min(total, request.fetchLimit) : total;
  }
  auto objects = fetch(request);
  if (!objects) return objects.error();
  return objects->size();
}

bool ManagedObjectContext::hasChanges() const {
  Lock lock(mutex_);
  return !inserted_.empty() || std::any_of(changed_.begin(), changed_.end(),
                                           [](const ManagedObject* o) { return o->hasChanges(); });
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
  Lock lock(mutex_);
  return inserted_;
}

std::size_t ManagedObjectContext::insertedObjectCount() const {
  Lock lock(mutex_);
  return inserted_.size();
}

PersistentStore* ManagedObjectContext::storeForNewObject(const ManagedObject& object) const {
  // With a saved object on the other end of a relationship, the new one joins its store.
  for (const auto& slot : object.relationships_) {
    if (auto target = slot.one.lock(); target && target->store_ != nullptr) return target->store_;
    for (const auto& weak : slot.many) {
      if (auto member = weak.lock(); member && member->store_ != nullptr) return member->store_;
    }
  }
  const auto stores = coordinator_->persistentStores();
  return stores.empty() ? nullptr : stores.front();
}

Status ManagedObjectContext::save() {
  Lock lock(mutex_);
  std::map<PersistentStore*, PersistentStore::SaveRequest> requests;
  for (const auto& object : inserted_) {
    PersistentStore* store = storeForNewObject(*object);
    if (store == nullptr) {
      return Error{kCocoaDomain, 134030, "This coordinator has no persistent stores to save to."};
    }
    requests[store].inserted.push_back(object.get());
  }
  for (ManagedObject* object : changed_) {
    if (object->store_ == nullptr) continue;
    if (object->deleted_) {
      requests[object->store_].deleted.push_back(object);
    } else if (object->isUpdated()) {
      requests[object->store_].updated.push_back(object);
    }
  }
  std::vector<SaveSummary> summaries;
  for (auto& [store, request] : requests) {
    request.author = transactionAuthor;
    request.contextName = name;
    request.mergePolicy = mergePolicy;
    if (auto status = store->save(request); !status.ok()) return status;
    SaveSummary summary;
    summary.store = store;
    for (ManagedObject* object : request.inserted) {
      object->inserted_ = false;
      object->changedAttributes_.assign(object->changedAttributes_.size(), false);
      for (auto& slot : object->relationships_) slot.changed = false;
      summary.inserted.push_back(object->id_);
      registered_.emplace(RegistryKey{store, object->entity().name, object->id_.primaryKey},
                          object->shared_from_this());
    }
    for (ManagedObject* object : request.inserted) forgetPendingIdentifiers(*object);
    std::erase_if(inserted_, [](const auto& o) { return !o->inserted_; });
    for (ManagedObject* object : request.updated) {
      object->changedAttributes_.assign(object->changedAttributes_.size(), false);
      for (auto& slot : object->relationships_) slot.changed = false;
      summary.updated.push_back(object->id_);
      changed_.erase(object);
    }
    for (ManagedObject* object : request.deleted) {
      summary.deleted.push_back(object->id_);
      forget(*object);
    }
    summaries.push_back(std::move(summary));
  }
  std::erase_if(changed_, [](ManagedObject* o) { return !o->hasChanges(); });
  if (pinned_) renewSnapshots();
  if (!summaries.empty()) coordinator_->contextDidSave(this, summaries);
  return {};
}

void ManagedObjectContext::forget(ManagedObject& object) {
  changed_.erase(&object);
  if (object.store_ != nullptr) {
    registered_.erase(RegistryKey{object.store_, object.entity().name, object.id_.primaryKey});
  }
  object.context_ = nullptr;
}

void ManagedObjectContext::rollback() {
  Lock lock(mutex_);
  for (auto& object : inserted_) object->context_ = nullptr;
  inserted_.clear();
  pendingByUUID_.clear();
  std::vector<ManagedObject*> changed(changed_.begin(), changed_.end());
  changed_.clear();
  for (ManagedObject* object : changed) {
    object->deleted_ = false;
    auto rows = object->store_->fetchRowsByKey(object->entity(), {object->id_.primaryKey},
                                               snapshotFor(*object->store_));
    if (rows && !rows->empty()) {
      applyRow(*object, std::move(rows->front()));
    } else {
      forget(*object);
    }
  }
  // Loaded relationships of unchanged objects may still hold objects that went away.
  for (auto& [key, object] : registered_) {
    for (std::size_t r = 0; r < object->relationships_.size(); ++r) {
      if (object->entity().relationships[r].toMany) object->relationships_[r].manyLoaded = false;
    }
  }
}

void ManagedObjectContext::reset() {
  Lock lock(mutex_);
  for (auto& [key, object] : registered_) object->context_ = nullptr;
  for (auto& object : inserted_) object->context_ = nullptr;
  registered_.clear();
  inserted_.clear();
  pendingByUUID_.clear();
  changed_.clear();
  renewSnapshots();
}

void ManagedObjectContext::refreshAllObjects() {
  Lock lock(mutex_);
  renewSnapshots();
  std::vector<std::shared_ptr<ManagedObject>> unchanged;
  for (auto& [key, object] : registered_) {
    if (!object->hasChanges()) unchanged.push_back(object);
  }
  for (const auto& object : unchanged) {
    auto rows = object->store_->fetchRowsByKey(object->entity(), {object->id_.primaryKey},
                                               snapshotFor(*object->store_));
    if (rows && !rows->empty()) {
      applyRow(*object, std::move(rows->front()));
    } else if (rows) {
      forget(*object);
    }
  }
}

void ManagedObjectContext::mergeChanges(const std::vector<ManagedObjectID>& updated,
                                        const std::vector<ManagedObjectID>& deleted) {
  Lock lock(mutex_);
  renewSnapshots();
  for (const auto& id : deleted) {
    PersistentStore* store = coordinator_->persistentStoreWithIdentifier(id.storeIdentifier);
    if (store == nullptr) continue;
    auto it = registered_.find(RegistryKey{store, id.entityName, id.primaryKey});
    if (it == registered_.end()) continue;
    auto object = it->second;
    forget(*object);
  }
  for (const auto& id : updated) {
    PersistentStore* store = coordinator_->persistentStoreWithIdentifier(id.storeIdentifier);
    if (store == nullptr) continue;
    auto it = registered_.find(RegistryKey{store, id.entityName, id.primaryKey});
    if (it == registered_.end() || it->second->hasChanges()) continue;
    auto rows = store->fetchRowsByKey(it->second->entity(), {id.primaryKey}, snapshotFor(*store));
    if (rows && !rows->empty()) applyRow(*it->second, std::move(rows->front()));
  }
  // To-many sets may have gained or lost members.
  for (auto& [key, object] : registered_) {
    if (object->hasChanges()) continue;
    for (std::size_t r = 0; r < object->relationships_.size(); ++r) {
      if (object->entity().relationships[r].toMany) object->relationships_[r].manyLoaded = false;
    }
  }
}

Result<std::vector<PersistentHistoryTransaction>> ManagedObjectContext::execute(
    const PersistentHistoryChangeRequest& request) {
  Lock lock(mutex_);
  std::vector<PersistentStore*> stores = request.affectedStores;
  if (stores.empty()) stores = coordinator_->persistentStores();
  std::vector<PersistentHistoryTransaction> all;
  for (PersistentStore* store : stores) {
    auto transactions = store->history(request, snapshotFor(*store));
    if (!transactions) return transactions.error();
    for (auto& t : *transactions) all.push_back(std::move(t));
  }
  return all;
}

Status ManagedObjectContext::setQueryGenerationFrom(const QueryGenerationToken&) {
  Lock lock(mutex_);
  if (coordinator_->persistentStores().empty()) {
    return Error{kCocoaDomain, 134501,
                 "The context cannot be pinned to a query generation: no persistent stores."};
  }
  pinned_ = true;
  renewSnapshots();
  for (PersistentStore* store : coordinator_->persistentStores()) {
    auto snapshot = store->openSnapshot();
    if (!snapshot) {
      pinned_ = false;
      snapshots_.clear();
      return snapshot.error();
    }
    snapshots_.emplace(store, *snapshot);
  }
  return {};
}

}  // namespace platform
