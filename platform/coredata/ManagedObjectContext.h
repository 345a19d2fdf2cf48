// A scratch pad of managed objects over a coordinator's stores.
//
// A main-queue context (the container's view context) belongs to the main actor; a private-queue
// context to whoever calls `perform`/`performAndWait` on it. Both keep one lock that every
// operation takes, and `performAndWait` runs the block on the calling thread with that lock held,
// so a context is never used by two threads at once.
//
// Fetches see the context's own unsaved changes (inserted objects that match, deleted objects
// left out). `save` writes each store's changes in one transaction; a failed save leaves the
// objects and their changes as they were, so the caller may fix, retry or roll back.
//
// Query generations: a context pinned to the current generation reads the stores as they were
// when it was pinned, until it saves, refreshes or merges, which move it to the newest one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/MergePolicy.h"
#include "platform/coredata/PersistentHistory.h"
#include "platform/coredata/PersistentStore.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/Error.h"

namespace platform {

class PersistentStoreCoordinator;

struct QueryGenerationToken {
  // Only "current" exists: pin to whatever is newest at the moment of pinning.
  static QueryGenerationToken current() { return {}; }
};

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
 public:
  enum class ConcurrencyType { mainQueue, privateQueue };

  ManagedObjectContext(ConcurrencyType type,
                       std::shared_ptr<PersistentStoreCoordinator> coordinator);
  ~ManagedObjectContext();
  ManagedObjectContext(const ManagedObjectContext&) = delete;
  ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

  [[nodiscard]] const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator()
      const {
    return coordinator_;
  }

  // Runs `block` on the calling thread with the context's lock held; returns what it returns.
  void performAndWait(const std::function<void()>& block);
  // Runs `block` later: on the main actor for a main-queue context, on a pool thread otherwise.
  void perform(std::function<void()> block);

  // ---- Settings (set before use)
  std::optional<std::string> transactionAuthor;
  std::optional<std::string> name;
  MergePolicy mergePolicy = MergePolicy::error;
  // Take in what other contexts of the same coordinator save.
  bool automaticallyMergesChangesFromParent = false;

  // ---- Objects
  // A new object of `entityName` (its entity's class), inserted into the context.
  std::shared_ptr<ManagedObject> insertNewObject(const std::string& entityName);
  // The object of a permanent identity, loaded from its store; nullptr when no row has it.
  std::shared_ptr<ManagedObject> existingObject(const ManagedObjectID& objectID);
  // Marks `object` deleted, following the delete rules of its relationships.
  void deleteObject(const std::shared_ptr<ManagedObject>& object);

  [[nodiscard]] Result<std::vector<std::shared_ptr<ManagedObject>>> fetch(
      const FetchRequest& request);
  [[nodiscard]] Result<std::size_t> count(const FetchRequest& request);

  [[nodiscard]] bool hasChanges() const;
  [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
  [[nodiscard]] std::size_t insertedObjectCount() const;
  // Writes the changes; nothing to save succeeds at once.
  [[nodiscard]] Status save();
  // Forgets every unsaved change: inserted objects go, deleted and changed ones come back as
  // stored.
  void rollback();
  // Forgets every object.
  void reset();
  // Reloads unchanged objects from their stores and moves a pinned context to the newest data.
  void refreshAllObjects();

  // ---- History and generations
  [[nodiscard]] Result<std::vector<PersistentHistoryTransaction>> execute(
      const PersistentHistoryChangeRequest& request);
  [[nodiscard]] Status setQueryGenerationFrom(const QueryGenerationToken& token);
  [[nodiscard]] bool isPinnedToQueryGeneration() const { return pinned_; }

  // Called by the coordinator after another context saved: takes in the changed rows.
  void mergeChanges(const std::vector<ManagedObjectID>& updated,
                    const std::vector<ManagedObjectID>& deleted);

 private:
  friend class ManagedObject;

  using Lock = std::unique_lock<std::recursive_mutex>;
  struct RegistryKey {
    const PersistentStore* store;
    std::string entity;
    std::int64_t primaryKey;
    friend bool operator<(const RegistryKey& a, const RegistryKey& b) {
      return std::tie(a.store, a.primaryKey, a.entity) < std::tie(b.store, b.primaryKey, b.entity);
    }
  };

  std::shared_ptr<ManagedObject> makeObject(const EntityDescription& entity);
  std::shared_ptr<ManagedObject> registerRow(const EntityDescription& entity,
                                             PersistentStore& store, PersistentStore::Row row);
  std::shared_ptr<ManagedObject> objectForKey(const std::string& entity, PersistentStore& store,
                                              std::int64_t key);
  void loadToOne(ManagedObject& object, std::size_t index);
  void loadToMany(ManagedObject& object, std::size_t index);
  void noteChanged(ManagedObject& object);
  // Keeps the look-up of unsaved objects by UUID attribute current.
  void noteIdentifierChange(ManagedObject& object, std::size_t slot, const AttributeValue& before,
                            const AttributeValue& after);
  void forgetPendingIdentifiers(ManagedObject& object);
  PersistentStore::Snapshot* snapshotFor(PersistentStore& store);
  void renewSnapshots();
  PersistentStore* storeForNewObject(const ManagedObject& object) const;
  void applyRow(ManagedObject& object, PersistentStore::Row row);
  void forget(ManagedObject& object);

  // Set once at creation.
  const ConcurrencyType type_;
  const std::shared_ptr<PersistentStoreCoordinator> coordinator_;

  mutable std::recursive_mutex mutex_;
  // Guarded by mutex_.
  std::map<RegistryKey, std::shared_ptr<ManagedObject>> registered_;
  std::vector<std::shared_ptr<ManagedObject>> inserted_;
  std::set<ManagedObject*> changed_;  // registered objects with changes (updated or deleted)
  std::uint64_t nextTemporary_ = 1;
  // Unsaved objects by (entity, UUID attribute, value): an import asks "is this id taken" once per
  // object, and a scan of every unsaved object would make it quadratic.
  std::map<std::tuple<const EntityDescription*, std::size_t, UUID>, std::vector<ManagedObject*>>
      pendingByUUID_;
  bool pinned_ = false;
  std::map<const PersistentStore*, std::shared_ptr<PersistentStore::Snapshot>> snapshots_;
};

}  // namespace platform
