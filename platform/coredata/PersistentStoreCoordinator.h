// The stores of one model, and the contexts over them.
//
// Stores are added from descriptions and removed again; a removed store stays alive (unused) until
// the coordinator goes, so objects that still point at it never dangle. After a context saves, the
// coordinator tells the save observers (the search index's delegate, the container's mirroring)
// and hands the changed identities to the other contexts that merge automatically. A store with
// history tracking and the remote-change option is watched: history that another coordinator
// writes, in this process or another, posts NSPersistentStoreRemoteChangeNotification with this
// coordinator as object (StoreNotifications.h).
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/PersistentStore.h"
#include "platform/coredata/PersistentStoreDescription.h"

namespace platform {

class ManagedObjectContext;

struct SaveSummary {
  PersistentStore* store = nullptr;
  std::vector<ManagedObjectID> inserted;
  std::vector<ManagedObjectID> updated;
  std::vector<ManagedObjectID> deleted;
};

class PersistentStoreCoordinator : public std::enable_shared_from_this<PersistentStoreCoordinator> {
 public:
  explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
  ~PersistentStoreCoordinator();
  PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
  PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

  [[nodiscard]] const ManagedObjectModel& managedObjectModel() const { return *model_; }
  // Marks the history this coordinator writes.
  [[nodiscard]] const std::string& identifier() const { return identifier_; }

  [[nodiscard]] Result<PersistentStore*> addPersistentStore(
      const PersistentStoreDescription& description);
  [[nodiscard]] Status removePersistentStore(PersistentStore* store);
  [[nodiscard]] std::vector<PersistentStore*> persistentStores() const;
  [[nodiscard]] PersistentStore* persistentStoreForURL(const std::filesystem::path& url) const;
  [[nodiscard]] PersistentStore* persistentStoreWithIdentifier(const std::string& identifier) const;

  // ---- Observers (called on the saving or watching thread)
  using SaveObserver = std::function<void(const SaveSummary&)>;
  using RemoteChangeObserver = std::function<void(PersistentStore&, const PersistentHistoryToken&)>;
  int addSaveObserver(SaveObserver observer);
  int addRemoteChangeObserver(RemoteChangeObserver observer);
  void removeObserver(int id);

  // Contexts register themselves; a saving context reports what it wrote.
  void registerContext(const std::shared_ptr<ManagedObjectContext>& context);
  void contextDidSave(const ManagedObjectContext* context,
                      const std::vector<SaveSummary>& summaries);

 private:
  void remoteChange(PersistentStore& store, const PersistentHistoryToken& token);

  // Set once at creation.
  const std::shared_ptr<const ManagedObjectModel> model_;
  const std::string identifier_;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<std::unique_ptr<PersistentStore>> stores_;
  std::vector<std::unique_ptr<PersistentStore>> retired_;
  std::vector<std::weak_ptr<ManagedObjectContext>> contexts_;
  std::vector<std::pair<int, SaveObserver>> saveObservers_;
  std::vector<std::pair<int, RemoteChangeObserver>> remoteObservers_;
  int nextObserver_ = 1;
};

}  // namespace platform
