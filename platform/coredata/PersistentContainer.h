// A container: a model, a coordinator, its store descriptions, the main-queue view context, and
// background contexts.
//
// `loadPersistentStores` adds every description's store and calls the completion once per
// description, in order, on the calling thread, with the error of a store that failed to load.
// It may be called again (to retry); stores already loaded stay and are reported again as loaded.
//
// The cloud-mirrored container (`cloudKit` true) mirrors each loaded file store with cloud options
// to the account's cloud folder (CloudMirror.h) once `startMirroring` is called: the owner calls it
// when whoever follows the container's events (PersistentCloudKitContainerEvent.h) is listening,
// so that no event goes unseen. After that, each save into a mirrored store and each change that
// another process of the device makes to it is exported. Destroying the container waits for a
// mirror operation in progress; no event is posted for it afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/CloudMirror.h"
#include "platform/coredata/ManagedObjectContext.h"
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

  // ---- Cloud mirroring (cloud-mirrored containers only)
  // The device's unless set before `startMirroring`.
  std::optional<CloudMirrorEnvironment> mirrorEnvironment;
  // Starts mirroring the loaded stores that have cloud options and none yet; in-memory stores are
  // not mirrored.
  void startMirroring();
  // True when every started mirror has nothing queued or running.
  [[nodiscard]] bool isMirrorIdle() const;

 private:
  struct ObserverState;
  // Calls `action` with the container unless it is gone or going.
  static void withContainer(const std::weak_ptr<ObserverState>& state,
                            const std::function<void(PersistentContainer&)>& action);
  // The store was saved here (`announce`) or changed by another process: its mirror exports.
  void storeChanged(const PersistentStore& store, bool announce);

  const std::string name_;
  const std::shared_ptr<const ManagedObjectModel> model_;
  const bool cloudKit_;
  std::shared_ptr<PersistentStoreCoordinator> coordinator_;
  std::shared_ptr<ManagedObjectContext> viewContext_;
  // What the coordinator's observers reach, held weakly by them.
  std::shared_ptr<ObserverState> observerState_;
  int saveObserver_ = 0;
  int remoteObserver_ = 0;

  mutable std::mutex mirrorsMutex_;
  // Guarded by mirrorsMutex_; by store identifier.
  std::map<std::string, std::shared_ptr<CloudMirror>> mirrors_;
};

}  // namespace platform
