// A container: a model, a coordinator, its store descriptions, the main-queue view context, and
// background contexts.
//
// `loadPersistentStores` adds every description's store and calls the completion once per
// description, in order, on the calling thread, with the error of a store that failed to load.
// It may be called again (to retry); stores already loaded stay and are reported again as loaded.
//
// The cloud-mirrored container (`cloudKit` true) posts its events for stores with cloud options
// (PersistentCloudKitContainerEvent.h; each operation posts a start and an end event): a setup
// event when a store loads, an export event after each save into it, an import event when another
// process's history arrives. No data leaves the device. Destroying the container waits for an
// event that another thread is posting for it; none is posted afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentCloudKitContainerEvent.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/coredata/PersistentStoreDescription.h"

namespace platform {

class PersistentContainer {
 public:
  // A container for `model` whose one default description places "<name>.sqlite" in
  // `defaultDirectoryURL()`.
  PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model,
                      bool cloudKit = false);
  virtual ~PersistentContainer();
  PersistentContainer(const PersistentContainer&) = delete;
  PersistentContainer& operator=(const PersistentContainer&) = delete;

  // The program's Application Support folder (the platform's default store folder).
  [[nodiscard]] static std::filesystem::path defaultDirectoryURL();

  [[nodiscard]] const std::string& name() const { return name_; }
  std::vector<PersistentStoreDescription> persistentStoreDescriptions;

  void loadPersistentStores(const std::function<void(const PersistentStoreDescription&,
                                                     const std::optional<Error>&)>& completion);

  [[nodiscard]] const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator()
      const {
    return coordinator_;
  }
  [[nodiscard]] const std::shared_ptr<ManagedObjectContext>& viewContext() const {
    return viewContext_;
  }
  [[nodiscard]] std::shared_ptr<ManagedObjectContext> newBackgroundContext();

 private:
  struct ObserverState;
  // Calls `action` with the container unless it is gone or going.
  static void withContainer(const std::weak_ptr<ObserverState>& state,
                            const std::function<void(PersistentContainer&)>& action);
  void postEvent(PersistentCloudKitContainerEventType type, const PersistentStore& store,
                 bool succeeded, const std::optional<Error>& error);

  const std::string name_;
  const std::shared_ptr<const ManagedObjectModel> model_;
  const bool cloudKit_;
  std::shared_ptr<PersistentStoreCoordinator> coordinator_;
  std::shared_ptr<ManagedObjectContext> viewContext_;
  // What the coordinator's observers reach, held weakly by them.
  std::shared_ptr<ObserverState> observerState_;
  int saveObserver_ = 0;
  int remoteObserver_ = 0;
};

}  // namespace platform
