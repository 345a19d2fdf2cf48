// A scratch pad of managed objects over a coordinator's stores.
//
// Each context has its own serial executor: a main-queue context (the container's view context)
// runs on the main actor; a private-queue context on a strand of its own over the process pool.
// The context and its objects are used only there: inside a block given to `perform` or
// `performAndWait`, or, for a main-queue context, anywhere on the main actor. Debug builds stop
// the program when an operation or an object accessor runs elsewhere (`assertIsolated`).
//
// `perform` queues a block and returns. `performAndWait` runs a block and returns when it is
// done, after every block queued before it: inline when the caller is already isolated to the
// context; for a private-queue context, on the calling thread once the context is free (as a
// serial queue runs a synchronous block), so a pool thread that waits never needs another pool
// thread; for a main-queue context called from the main thread outside main-actor work, by
// running the main actor until the block is done; from any other thread, by queueing it on the
// main actor and waiting (the main thread must then be driving the main actor). An exception of
// the block reaches the caller of `performAndWait`; one of a `perform` block is reported on
// standard error and dropped.
//
// Fetches see the context's own unsaved changes (inserted objects that match, deleted objects
// left out). `save` writes the changes of every store it touches and commits them only when every
// store took its part: a failed save leaves the stores, the objects and their changes as they
// were, so the caller may fix, retry or roll back. The one exception is a commit that fails after
// another store's commit went through: that store's part stays saved and is reported as a save,
// and the error names it.
//
// Query generations: a context pinned to the current generation reads the stores as they were
// when it was pinned, until it saves, refreshes or merges, which move it to the newest one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
#include "platform/coredata/PersistentStoreCoordinator.h"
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

  [[nodiscard]] ConcurrencyType concurrencyType() const { return type_; }

  // Runs `block` on the context's executor and waits for it; see the top of this file.
  void performAndWait(const std::function<void()>& block);
  // Queues `block` on the context's executor.
  void perform(std::function<void()> block);

  // Whether the calling thread may use the context and its objects now.
  [[nodiscard]] bool isIsolated() const;
  // In debug builds, stops the program when the context is used off its executor.
  void assertIsolated() const {
#ifndef NDEBUG
    if (!isIsolated()) isolationViolated();
#endif
  }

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
  // The objects of several permanent identities, in their order (nullptr where no row has one),
  // read with one query per store and entity rather than one per object.
  std::vector<std::shared_ptr<ManagedObject>> existingObjects(
      const std::vector<ManagedObjectID>& objectIDs);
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

  // ---- Write transactions
  // Opens a write transaction on every store (PersistentStore.h): until it ends, the context reads
  // the newest committed data plus what it saved since, each `save` writes into the transaction,
  // and other writers of the stores, in any process, wait. Committing makes all of it visible at
  // once and only then tells the save observers and the other contexts (one summary per store
  // written, with the updated and deleted objects; inserted ones are not listed). Rolling back
  // discards every save made in it and the context forgets its objects, as `reset` does; a context
  // that goes away with a transaction open rolls it back. `reset` keeps the transaction open, so a
  // long import can let go of what it already saved.
  [[nodiscard]] Status beginWriteTransaction();
  [[nodiscard]] Status commitWriteTransaction();
  void rollbackWriteTransaction();
  [[nodiscard]] bool inWriteTransaction() const;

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

  class Queue;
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
  // The objects of a committed request take their saved state; what the save reports.
  SaveSummary didCommit(PersistentStore& store, const PersistentStore::SaveRequest& request);
  void forget(ManagedObject& object);

  [[noreturn]] void isolationViolated() const;

  // Set once at creation.
  const ConcurrencyType type_;
  const std::shared_ptr<PersistentStoreCoordinator> coordinator_;
  const std::shared_ptr<Queue> queue_;

  // On the context's executor only.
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
  // The open write transaction, per store, and what was saved in it (told to others at commit).
  std::map<PersistentStore*, std::shared_ptr<PersistentStore::Snapshot>> transactions_;
  std::map<PersistentStore*, SaveSummary> uncommitted_;
};

}  // namespace platform
