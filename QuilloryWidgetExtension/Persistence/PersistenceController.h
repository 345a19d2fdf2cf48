// `PersistenceController`: the card store of the containing app.
//
// One cloud-mirrored container "Quillory" with two stores under `baseURL`:
// "CoreDataStores/Private/private.sqlite" (private scope) and "CoreDataStores/Shared/shared.sqlite"
// (shared scope), both with persistent history and remote-change notifications. The container is
// built on first access of `persistentContainer()`.
//
// Store-load recovery: a store that fails to load is logged and leaves a breadcrumb; then every
// store is removed (a partial load is never used) and one automatic retry is scheduled on the main
// queue, one second later, or, when `isProtectedDataAvailable` answers false, when protected data
// next becomes available. Each scheduling and each retry posts "persistentStoreLoadStateDidChange";
// `storeLoadFailed` tells a failed retry. Nothing is thrown to callers.
//
// History: a remote-change notification of either store queues, on `historyQueue` (one at a
// time), a read of that store's history after its saved token, without the controller's own
// transactions (author "app"); "cdcksStoreDidChange" carries "storeUUID" and "transactions" (also
// an empty list), and the token moves to the last transaction handed over. A long history comes in
// several notifications of at most `kHistoryPage` changes each (a large transaction cut between
// them), so nobody holds all of it at once. Tokens are kept in the standard user defaults under
// "HistoryToken" + store identifier.
//
// Creating a controller starts the process-wide sync monitor shortly after, on the main actor.
// The container's cloud mirroring (syncing controllers only) starts once the stores have loaded and
// that monitor observes the container's events, so the monitor sees every event from the first.
//
// Threads: a main-actor object. Its view context belongs to the main actor; history runs on
// `historyQueue` in a background context of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuilloryWidgetExtension/Persistence/ItemSpotlightDelegate.h"
#include "platform/concurrency/DispatchQueue.h"
#include "platform/coredata/PersistentContainer.h"
#include "platform/coredata/PersistentHistory.h"
#include "platform/foundation/JSONCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

namespace quillory {

class Item;
class Folder;

inline constexpr const char* kPersistentStoreLoadStateDidChange =
    "persistentStoreLoadStateDidChange";
inline constexpr const char* kCdcksStoreDidChange = "cdcksStoreDidChange";
// The most history changes one "cdcksStoreDidChange" carries.
inline constexpr std::size_t kHistoryPage = 2048;

class PersistenceController : public std::enable_shared_from_this<PersistenceController> {
 public:
  // The process-wide controller: not in memory, the default store root, mirroring on.
  static PersistenceController& shared();
  // A controller; `storeRoot` absent: "/dev/null/" in memory, else the platform's default folder.
  static std::shared_ptr<PersistenceController> make(bool inMemory,
                                                     std::optional<std::filesystem::path> storeRoot,
                                                     bool syncsWithCloudKit);
  ~PersistenceController();
  PersistenceController(const PersistenceController&) = delete;
  PersistenceController& operator=(const PersistenceController&) = delete;

  // ---- Set once at creation
  std::filesystem::path baseURL;
  bool syncsWithCloudKit = false;
  platform::JSONEncoder encoder;
  platform::JSONDecoder decoder;
  std::string shareUrlString;

  // ---- Load state, as the app reads it (main actor)
  [[nodiscard]] ItemSpotlightDelegate* spotlightIndexer() const { return spotlightIndexer_.get(); }
  [[nodiscard]] platform::PersistentStore* privatePersistentStore() const {
    return privatePersistentStore_;
  }
  [[nodiscard]] platform::PersistentStore* sharedPersistentStore() const {
    return sharedPersistentStore_;
  }
  // True after a retry that failed, false after one that succeeded.
  [[nodiscard]] bool storeLoadFailed() const { return storeLoadFailed_; }
  // Both stores are loaded and no failed load is waiting for a retry.
  [[nodiscard]] bool storesLoaded() const;
  // The last load error of each store file by name, for diagnostics ("store status").
  [[nodiscard]] const std::map<std::string, std::string>& storeLoadErrors() const {
    return storeLoadErrors_;
  }
  // Installed by the containing app: whether protected data is available now. Absent, a failed
  // load is retried after `storeLoadRetryDelay`.
  void setProtectedDataAvailability(std::function<bool()> isAvailable) {
    isProtectedDataAvailable = std::move(isAvailable);
  }

  // The private store's description under `baseURL`, as the container is given it.
  [[nodiscard]] static platform::PersistentStoreDescription privateStoreDescription(
      const std::filesystem::path& baseURL, bool syncsWithCloudKit);

  // The container, built on first access.
  platform::PersistentContainer& persistentContainer();
  platform::PersistentContainer& cloudKitContainer() { return persistentContainer(); }
  const platform::DispatchQueue& historyQueue();
  std::shared_ptr<platform::ManagedObjectContext> backgroundContext();

  // ---- Operations
  void pinViewContextToCurrentGeneration(platform::PersistentContainer& container);
  void createStoreFolders();
  void storeRemoteChange(const platform::Notification& notification);

  std::vector<std::shared_ptr<Item>> fetchItems();
  std::vector<std::shared_ptr<Folder>> fetchFolders();
  bool isUniqueItemID(const platform::UUID& id);
  bool isUniqueFolderID(const platform::UUID& id);
  // The same questions asked of `context` (an import's own context, reading inside its write
  // transaction) instead of the view context.
  bool isUniqueItemID(const platform::UUID& id, platform::ManagedObjectContext& context);
  bool isUniqueFolderID(const platform::UUID& id, platform::ManagedObjectContext& context);

  // ---- Cloud mirroring
  // True once the mirroring has started and has nothing queued or running, and also when it
  // cannot start (sync off, stores not loaded). Main actor; becomes true through main-actor work.
  [[nodiscard]] bool isMirrorSettled();
  // Runs `processPersistentHistory` now for each loaded store, on the calling thread.
  void processPendingHistory();

  // ---- History tokens, one per store in the standard user defaults
  [[nodiscard]] std::optional<platform::PersistentHistoryToken> loadHistoryToken(
      const std::string& storeIdentifier);
  void saveHistoryToken(const std::string& storeIdentifier,
                        const platform::PersistentHistoryToken& token);

  static void logCloudKitEvent(const platform::Notification& notification);
  static void addCloudKitBreadcrumb(const std::string& message, boost::json::object data);

  // The delay of the timed retry; one second, shortened by tests.
  static std::chrono::steady_clock::duration storeLoadRetryDelay;

  // ---- For tests: the recovery state that the app has no reason to read
  struct RecoveryState {
    std::size_t failedStoreDescriptions = 0;
    bool hasAutomaticallyRetriedStoreLoad = false;
    bool protectedDataObserverInstalled = false;
    std::size_t pendingStoreLoadedWork = 0;
  };
  [[nodiscard]] RecoveryState recoveryStateForTesting() const;

 private:
  PersistenceController() = default;
  void buildContainer();
  void startMirroringIfReady();
  void handleStoreLoadResult(const platform::PersistentStoreDescription& description,
                             const std::optional<platform::Error>& error,
                             platform::PersistentContainer& container);
  void removePartiallyLoadedStores(platform::PersistentContainer& container);
  void scheduleStoreLoadRetry();
  void retryStoreLoad();
  void removeProtectedDataObserver();
  void processPersistentHistory(const std::string& storeIdentifier,
                                platform::PersistentStore* store);

  // Main actor only.
  std::unique_ptr<ItemSpotlightDelegate> spotlightIndexer_;
  platform::PersistentStore* privatePersistentStore_ = nullptr;
  platform::PersistentStore* sharedPersistentStore_ = nullptr;
  std::vector<platform::PersistentStoreDescription> failedStoreDescriptions;
  bool storeLoadFailed_ = false;
  bool hasAutomaticallyRetriedStoreLoad = false;
  std::optional<platform::ObservationToken> protectedDataObserver;
  std::vector<std::function<void()>> pendingStoreLoadedWork;
  std::function<bool()> isProtectedDataAvailable;
  std::map<std::string, std::string> storeLoadErrors_;
  std::unique_ptr<platform::PersistentContainer> container_;
  std::optional<platform::DispatchQueue> historyQueue_;
  std::shared_ptr<platform::ManagedObjectContext> backgroundContext_;
  std::vector<platform::ObservationToken> observers_;
  bool monitorObservesEvents_ = false;
  bool mirroringStarted_ = false;
};

}  // namespace quillory
