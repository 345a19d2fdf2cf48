/*
 * Keeps the coordinator's stores and fans out what happens to them. A store is opened outside the
 * lock and then listed. A removed store moves to a retired list and is destroyed only with the
 * coordinator, so store pointers handed out stay valid until then. Both observer kinds draw ids
 * from one counter, and contexts are held weakly. Each notifying path copies the observers (and
 * live contexts) under the mutex and calls them after releasing it, so a callback may call back
 * into the coordinator; remote changes arrive on store watcher threads, saves on the saving
 * thread.
 */
#include "platform/coredata/PersistentStoreCoordinator.h"

#include <algorithm>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/StoreNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "platform/logging/OSLog.h"

namespace platform {

// A fresh random identifier per coordinator: two coordinators on one file, even in one process,
// tag their history differently, so each sees the other's saves as remote.
PersistentStoreCoordinator::PersistentStoreCoordinator(
    std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)), identifier_(UUID::random().uuidString()) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() {
  // Watchers stop (and join) before the observers they call go away.
  std::vector<std::unique_ptr<PersistentStore>> stores;
  {
    std::lock_guard lock(mutex_);
    stores.swap(stores_);
    for (auto& s : retired_) stores.push_back(std::move(s));
    retired_.clear();
  }
  // Destroyed outside the lock: each store's destructor joins its watcher, and a watcher inside
  // remoteChange waits for mutex_, so joining while holding it would deadlock.
  stores.clear();
}

Result<PersistentStore*> PersistentStoreCoordinator::addPersistentStore(
    const PersistentStoreDescription& description) {
  // Opened before locking, so the file work does not block other callers; if the URL turns out to
  // be loaded already, returning the error destroys this second opening.
  auto opened = PersistentStore::open(description, *model_, identifier_);
  if (!opened) return opened.error();
  PersistentStore* store = opened->get();
  {
    std::lock_guard lock(mutex_);
    for (const auto& existing : stores_) {
      // Stores without a URL never match; URLs compare as path values, not as resolved files.
      if (existing->url() && description.url && existing->url() == description.url) {
        return Error{kCocoaErrorDomain, kPersistentStoreOpenError,
                     "The store at " + description.url->string() + " is already loaded."};
      }
    }
    stores_.push_back(std::move(*opened));
  }
  // Watched only with both options set, since the watcher reads history, which exists only with
  // tracking on.
  if (description.option(NSPersistentStoreRemoteChangeNotificationPostOptionKey) &&
      description.option(NSPersistentHistoryTrackingKey)) {
    // The destructor joins every watcher before the coordinator goes, so `this` outlives them.
    if (auto watching = store->startWatching(
            [this, store](const PersistentHistoryToken& token) { remoteChange(*store, token); });
        !watching.ok()) {
      // The store works on; only changes of other processes go unnoticed until it is reloaded.
      static const OSLog logger("platform.coredata", "coordinator");
      const std::string path = description.url ? description.url->string() : "";
      logger.log(OSLogType::error,
                 "Remote changes of the store at %{public}s will not be noticed: %{public}s",
                 {path, watching.error().localizedDescription()});
    }
  }
  // Owned by the coordinator; it stays valid after removal, until the coordinator is destroyed.
  return store;
}

Status PersistentStoreCoordinator::removePersistentStore(PersistentStore* store) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(stores_.begin(), stores_.end(),
                         [store](const auto& s) { return s.get() == store; });
  if (it == stores_.end()) {
    return Error{kCocoaErrorDomain, kPersistentStoreOperationError,
                 "The store is not one of this coordinator's."};
  }
  // Retired, not destroyed: its watcher, if started, runs until the destructor. A second removal
  // of the same store fails, since it is no longer in stores_.
  retired_.push_back(std::move(*it));
  stores_.erase(it);
  return {};
}

std::vector<PersistentStore*> PersistentStoreCoordinator::persistentStores() const {
  std::lock_guard lock(mutex_);
  std::vector<PersistentStore*> stores;
  for (const auto& s : stores_) stores.push_back(s.get());
  return stores;
}

PersistentStore* PersistentStoreCoordinator::persistentStoreForURL(
    const std::filesystem::path& url) const {
  std::lock_guard lock(mutex_);
  for (const auto& s : stores_) {
    if (s->url() && *s->url() == url) return s.get();
  }
  return nullptr;
}

PersistentStore* PersistentStoreCoordinator::persistentStoreWithIdentifier(
    const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  for (const auto& s : stores_) {
    if (s->identifier() == identifier) return s.get();
  }
  return nullptr;
}

// Both observer kinds share nextObserver_, so an id is unique across the two lists and
// removeObserver can erase from both; ids start at 1.
int PersistentStoreCoordinator::addSaveObserver(SaveObserver observer) {
  std::lock_guard lock(mutex_);
  saveObservers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

int PersistentStoreCoordinator::addRemoteChangeObserver(RemoteChangeObserver observer) {
  std::lock_guard lock(mutex_);
  remoteObservers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void PersistentStoreCoordinator::removeObserver(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(saveObservers_, [id](const auto& e) { return e.first == id; });
  std::erase_if(remoteObservers_, [id](const auto& e) { return e.first == id; });
}

void PersistentStoreCoordinator::registerContext(
    const std::shared_ptr<ManagedObjectContext>& context) {
  std::lock_guard lock(mutex_);
  // Expired entries are pruned on each registration, keeping the list to live contexts.
  std::erase_if(contexts_, [](const auto& weak) { return weak.expired(); });
  contexts_.push_back(context);
}

void PersistentStoreCoordinator::contextDidSave(const ManagedObjectContext* saver,
                                                const std::vector<SaveSummary>& summaries) {
  std::vector<std::shared_ptr<ManagedObjectContext>> contexts;
  std::vector<SaveObserver> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : contexts_) {
      auto context = weak.lock();
      if (context && context.get() != saver && context->automaticallyMergesChangesFromParent) {
        contexts.push_back(std::move(context));
      }
    }
    for (const auto& [id, observer] : saveObservers_) observers.push_back(observer);
  }
  for (const auto& summary : summaries) {
    for (const auto& observer : observers) observer(summary);
  }
  std::vector<ManagedObjectID> updated;
  std::vector<ManagedObjectID> deleted;
  for (const auto& s : summaries) {
    updated.insert(updated.end(), s.updated.begin(), s.updated.end());
    deleted.insert(deleted.end(), s.deleted.begin(), s.deleted.end());
  }
  for (const auto& context : contexts) {
    std::weak_ptr<ManagedObjectContext> weak = context;
    // Held weakly in the queued block, so a context released before it runs is skipped; the merge
    // gets the identities of all stores, inserted ones excluded.
    context->perform([weak, updated, deleted] {
      if (auto c = weak.lock()) c->mergeChanges(updated, deleted);
    });
  }
}

void PersistentStoreCoordinator::remoteChange(PersistentStore& store,
                                              const PersistentHistoryToken& token) {
  std::vector<RemoteChangeObserver> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, observer] : remoteObservers_) observers.push_back(observer);
  }
  // Observers first, then the notification, whose storeURL entry is present only for stores with a
  // URL.
  for (const auto& observer : observers) observer(store, token);
  UserInfo info;
  info[NSStoreUUIDKey] = store.identifier();
  info[NSPersistentHistoryTokenKey] = token;
  if (store.url()) info["storeURL"] = *store.url();
  NotificationCenter::defaultCenter().post(NSPersistentStoreRemoteChangeNotification,
                                           unownedSender(this), std::move(info));
}

}  // namespace platform
