#include "platform/coredata/PersistentContainer.h"

#include <mutex>

#include "platform/coredata/PersistentCloudKitContainerEvent.h"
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
  auto state = weak.lock();
  if (!state) return;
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
  observerState_ = std::make_shared<ObserverState>(this);
  if (cloudKit_) {
    std::weak_ptr<ObserverState> weak = observerState_;
    saveObserver_ = coordinator_->addSaveObserver([weak](const SaveSummary& summary) {
      if (!summary.store->description().cloudKitContainerOptions) return;
      withContainer(weak, [&](PersistentContainer& container) {
        container.postEvent(PersistentCloudKitContainerEventType::export_, *summary.store, true,
                            std::nullopt);
      });
    });
    remoteObserver_ = coordinator_->addRemoteChangeObserver(
        [weak](PersistentStore& store, const PersistentHistoryToken&) {
          if (!store.description().cloudKitContainerOptions) return;
          withContainer(weak, [&](PersistentContainer& container) {
            container.postEvent(PersistentCloudKitContainerEventType::import_, store, true,
                                std::nullopt);
          });
        });
  }
}

PersistentContainer::~PersistentContainer() {
  {
    std::lock_guard lock(observerState_->mutex);
    observerState_->container = nullptr;
  }
  coordinator_->removeObserver(saveObserver_);
  coordinator_->removeObserver(remoteObserver_);
}

std::filesystem::path PersistentContainer::defaultDirectoryURL() {
  auto support = FileManager::applicationSupportDirectory(true);
  if (support) return *support;
  return FileManager::temporaryDirectory();
}

void PersistentContainer::loadPersistentStores(
    const std::function<void(const PersistentStoreDescription&, const std::optional<Error>&)>&
        completion) {
  for (const auto& description : persistentStoreDescriptions) {
    if (description.url) {
      if (PersistentStore* loaded = coordinator_->persistentStoreForURL(*description.url)) {
        (void)loaded;
        completion(description, std::nullopt);
        continue;
      }
    }
    auto store = coordinator_->addPersistentStore(description);
    if (!store) {
      completion(description, store.error());
      continue;
    }
    if (cloudKit_ && description.cloudKitContainerOptions) {
      postEvent(PersistentCloudKitContainerEventType::setup, **store, true, std::nullopt);
    }
    completion(description, std::nullopt);
  }
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext() {
  auto context = std::make_shared<ManagedObjectContext>(
      ManagedObjectContext::ConcurrencyType::privateQueue, coordinator_);
  coordinator_->registerContext(context);
  return context;
}

// The mirroring is a stand-in that sends nothing: each operation starts and ends at once, and
// succeeds.
void PersistentContainer::postEvent(PersistentCloudKitContainerEventType type,
                                    const PersistentStore& store, bool succeeded,
                                    const std::optional<Error>& error) {
  PersistentCloudKitContainerEvent event;
  event.identifier = UUID::random();
  event.storeIdentifier = store.identifier();
  event.type = type;
  event.startDate = std::chrono::system_clock::now();
  auto& center = NotificationCenter::defaultCenter();
  center.post(makeEventChangedNotification(event, unownedSender(this)));
  event.endDate = std::chrono::system_clock::now();
  event.succeeded = succeeded;
  event.error = error;
  center.post(makeEventChangedNotification(event, unownedSender(this)));
}

}  // namespace platform
