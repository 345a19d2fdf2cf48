/*
 * Builds a container around one coordinator: the constructor adds the default description, creates
 * and registers the view context and, for a cloud container, installs a save observer and a
 * remote-change observer that pass each store change to that store's mirror. The observers reach
 * the container only through a weakly held ObserverState whose mutex the destructor takes to clear
 * it before removing them. `loadPersistentStores` adds each description's store unless one is
 * already loaded at its URL, and `startMirroring` then creates one CloudMirror per eligible store,
 * kept in `mirrors_` under `mirrorsMutex_`.
 */
#include "platform/coredata/PersistentContainer.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/FileManager.h"

namespace platform {

// The coordinator calls its observers on the saving thread or a store's watcher thread, after it
// has let go of its own lock, so a call can still be on its way while the container is destroyed.
// The observers hold this state weakly, and the destructor clears `container` under the lock
// (waiting for a call in progress), so no call reaches a container that is gone.
struct PersistentContainer::ObserverState {
  explicit ObserverState(PersistentContainer* owner) : container(owner) {}
  std::mutex mutex;
  PersistentContainer* container;  // guarded by mutex
};

void PersistentContainer::withContainer(const std::weak_ptr<ObserverState>& weak,
                                        const std::function<void(PersistentContainer&)>& action) {
  // A failed lock means the state itself is gone, so there is nothing to call.
  auto state = weak.lock();
  if (!state) return;
  // The mutex stays held for the whole action, so the destructor, which takes the same mutex to
  // clear `container`, waits for a call already inside.
  std::lock_guard lock(state->mutex);
  if (state->container != nullptr) action(*state->container);
}

PersistentContainer::PersistentContainer(std::string name,
                                         std::shared_ptr<const ManagedObjectModel> model,
                                         bool cloudKit)
    : name_(std::move(name)),
      model_(std::move(model)),
      cloudKit_(cloudKit),
      coordinator_(std::make_shared<PersistentStoreCoordinator>(model_)) {
  persistentStoreDescriptions.emplace_back(defaultDirectoryURL() / (name_ + ".sqlite"));
  viewContext_ = std::make_shared<ManagedObjectContext>(
      ManagedObjectContext::ConcurrencyType::mainQueue, coordinator_);
  coordinator_->registerContext(viewContext_);
  // The state exists before the observers are added, so the weak pointer each one captures is
  // never empty when installed.
  observerState_ = std::make_shared<ObserverState>(this);
  if (cloudKit_) {
    std::weak_ptr<ObserverState> weak = observerState_;
    // Saves made here pass `announce` as true; changes seen from other processes pass false.
    saveObserver_ = coordinator_->addSaveObserver([weak](const SaveSummary& summary) {
      withContainer(weak, [&](PersistentContainer& container) {
        container.storeChanged(*summary.store, true);
      });
    });
    remoteObserver_ = coordinator_->addRemoteChangeObserver(
        [weak](PersistentStore& store, const PersistentHistoryToken&) {
          withContainer(
              weak, [&](PersistentContainer& container) { container.storeChanged(store, false); });
        });
  }
}

PersistentContainer::~PersistentContainer() {
  {
    // Once this block ends, no observer action can start on this container, and any that was
    // running has finished.
    std::lock_guard lock(observerState_->mutex);
    observerState_->container = nullptr;
  }
  coordinator_->removeObserver(saveObserver_);
  coordinator_->removeObserver(remoteObserver_);
  // Each mirror waits for its running operation here, outside the lock.
  std::map<std::string, std::shared_ptr<CloudMirror>> mirrors;
  {
    std::lock_guard lock(mirrorsMutex_);
    // The swap empties `mirrors_` under its lock; the local map, and with it the mirrors, is
    // released when the destructor body ends.
    mirrors.swap(mirrors_);
  }
}

std::filesystem::path PersistentContainer::defaultDirectoryURL() {
  // Falls back to the temporary directory when no Application Support folder is available.
  auto support = FileManager::applicationSupportDirectory(true);
  if (support) return *support;
  return FileManager::temporaryDirectory();
}

void PersistentContainer::loadPersistentStores(
    const std::function<void(const PersistentStoreDescription&, const std::optional<Error>&)>&
        completion) {
  for (const auto& description : persistentStoreDescriptions) {
    if (description.url) {
      // A store already loaded at this URL is reported as loaded without being added again, so a
      // second call retries only the descriptions that failed; a description without URL always
      // goes to `addPersistentStore`.
      if (PersistentStore* loaded = coordinator_->persistentStoreForURL(*description.url)) {
        (void)loaded;
        completion(description, std::nullopt);
        continue;
      }
    }
    // A failure is reported and the loop goes on, so one broken store does not keep later
    // descriptions from loading.
    auto store = coordinator_->addPersistentStore(description);
    if (!store) {
      completion(description, store.error());
      continue;
    }
    completion(description, std::nullopt);
  }
}

// Each call makes a new private-queue context on the same coordinator; none is cached.
std::shared_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext() {
  auto context = std::make_shared<ManagedObjectContext>(
      ManagedObjectContext::ConcurrencyType::privateQueue, coordinator_);
  coordinator_->registerContext(context);
  return context;
}

void PersistentContainer::startMirroring() {
  if (!cloudKit_) return;
  for (PersistentStore* store : coordinator_->persistentStores()) {
    const auto& description = store->description();
    // Stores without cloud options, in-memory stores and stores without a file URL are passed
    // over.
    if (!description.cloudKitContainerOptions || store->isInMemory() || !description.url) continue;
    std::shared_ptr<CloudMirror> mirror;
    {
      std::lock_guard lock(mirrorsMutex_);
      // A store already mirrored is skipped, so a later call only starts mirrors for stores loaded
      // since.
      if (mirrors_.contains(store->identifier())) continue;
      // The environment is fixed when the mirror is made; setting `mirrorEnvironment` later
      // affects only mirrors made afterwards.
      mirror = std::make_shared<CloudMirror>(
          model_, description, store->identifier(), this,
          mirrorEnvironment ? *mirrorEnvironment : CloudMirrorEnvironment::device());
      mirrors_.emplace(store->identifier(), mirror);
    }
    // `start` runs after the lock is released; the mirror is already in the map, so a change
    // arriving meanwhile reaches it.
    mirror->start();
  }
}

bool PersistentContainer::isMirrorIdle() const {
  std::lock_guard lock(mirrorsMutex_);
  // With no mirrors at all this yields true.
  return std::all_of(mirrors_.begin(), mirrors_.end(),
                     [](const auto& entry) { return entry.second->isIdle(); });
}

void PersistentContainer::storeChanged(const PersistentStore& store, bool announce) {
  std::shared_ptr<CloudMirror> mirror;
  {
    std::lock_guard lock(mirrorsMutex_);
    auto it = mirrors_.find(store.identifier());
    // A store with no mirror (not cloud-enabled, in memory, or not started yet) is ignored.
    if (it == mirrors_.end()) return;
    mirror = it->second;
  }
  // The shared pointer copied under the lock keeps the mirror alive for this call even if the map
  // lets go of it meanwhile.
  mirror->storeChanged(announce);
}

}  // namespace platform
