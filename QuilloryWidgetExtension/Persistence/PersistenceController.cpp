/*
 * Owns the app's persistent container. It lazily builds a private store and a shared store under
 * `baseURL` and loads both. If either fails, both are removed and one retry is scheduled, after a
 * delay or when protected data becomes available. Work that needs loaded stores waits in
 * `pendingStoreLoadedWork` until a retry succeeds. Mirroring starts only once sync is on, the sync
 * monitor listens and both stores are loaded. Remote-change notifications are handed to a history
 * queue, which pages through other authors' transactions, posts them and saves a per-store token
 * in user defaults. The class also offers fetch helpers and id uniqueness tests.
 */
#include "QuilloryWidgetExtension/Persistence/PersistenceController.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>

#include "Globals/Singletons.h"
#include "QuilloryWidgetExtension/Persistence/Folder.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/QuilloryModel.h"
#include "iCloudSyncMonitor/SyncMonitor.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Timer.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentCloudKitContainerEvent.h"
#include "platform/coredata/StoreNotifications.h"
#include "platform/crashreporting/CrashReporter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProtectedData.h"
#include "platform/foundation/UserDefaults.h"

namespace quillory {
namespace {

// Stamped on the view and history contexts. History is filtered to authors other than this one, so
// the app's own saves are never re-posted as changes.
constexpr const char* kTransactionAuthor = "app";
constexpr const char* kModelName = "Quillory";
constexpr const char* kDefaultShareURL = "https://quillory.app/share/";

// True only on the thread whose id equals the process id, which on Linux is the process's first
// thread. It is used only in breadcrumbs.
bool isMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// A store is named by its file name in logs and as the key of `storeLoadErrors_`. A description
// without a url reads as "unknown".
std::string lastPathComponent(const std::optional<std::filesystem::path>& url) {
  if (!url) return "unknown";
  return url->filename().string();
}

// A list of names as the platform prints an array of texts: ["a", "b"].
std::string listForm(const std::vector<std::string>& names) {
  // For example, {"a", "b"} gives ["a", "b"] and an empty list gives [].
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + names[i] + "\"";
  }
  return out + "]";
}

// Any value outside the three listed cases is reported as "unknown".
std::string eventTypeName(platform::PersistentCloudKitContainerEventType type) {
  switch (type) {
    case platform::PersistentCloudKitContainerEventType::setup:
      return "setup";
    case platform::PersistentCloudKitContainerEventType::import_:
      return "import";
    case platform::PersistentCloudKitContainerEventType::export_:
      return "export";
  }
  return "unknown";
}

void post(const char* name, const void* sender,
          std::optional<platform::UserInfo> userInfo = std::nullopt) {
  // The sender is passed unowned, so observers never keep it alive.
  platform::NotificationCenter::defaultCenter().post(name, platform::unownedSender(sender),
                                                     std::move(userInfo));
}

// Observes `name` from `sender` and hands each notification to the main actor.
platform::ObservationToken observeOnMainActor(
    const char* name, const void* sender,
    std::function<void(const platform::Notification&)> block) {
  // The block is not run on the posting thread. It runs later on the main actor, with its own copy
  // of the notification.
  return platform::NotificationCenter::defaultCenter().addObserver(
      name, sender, [block = std::move(block)](const platform::Notification& n) {
        platform::MainActor::post([block, n] { block(n); });
      });
}

std::string cloudKitContainerIdentifier() {
  // A device setting can override the container identifier; otherwise the fixed default is used.
  return platform::deviceSetting("cloudKitContainerIdentifier").value_or("iCloud.app.quillory");
}

// The private store's description: its file under `baseURL`, history and remote-change
// notifications on, mirrored to the private database.
platform::PersistentStoreDescription withPrivateStoreOptions(
    platform::PersistentStoreDescription description, const std::filesystem::path& baseURL) {
  // For example, baseURL "/s" gives "/s/CoreDataStores/Private/private.sqlite".
  // `createStoreFolders` makes the folder part of that path.
  description.url = baseURL / "CoreDataStores" / "Private" / "private.sqlite";
  description.setOption(platform::NSPersistentHistoryTrackingKey, true);
  description.setOption(platform::NSPersistentStoreRemoteChangeNotificationPostOptionKey, true);
  description.cloudKitContainerOptions = platform::PersistentCloudKitContainerOptions{
      cloudKitContainerIdentifier(), platform::CloudKitDatabaseScope::privateScope};
  return description;
}

}  // namespace

// Starts from an empty description, unlike `buildContainer`, which starts from the container's
// default one. Turning sync off only removes the mirroring options.
platform::PersistentStoreDescription PersistenceController::privateStoreDescription(
    const std::filesystem::path& baseURL, bool syncsWithCloudKit) {
  auto description = withPrivateStoreOptions(platform::PersistentStoreDescription(), baseURL);
  if (!syncsWithCloudKit) description.cloudKitContainerOptions.reset();
  return description;
}

// One mutable static shared by every controller. It is read each time a retry timer is scheduled.
std::chrono::steady_clock::duration PersistenceController::storeLoadRetryDelay =
    std::chrono::seconds(1);

// Built on the first call with a store on disk under the default directory and sync on.
// Initialisation of the function-local static is done once even across threads.
PersistenceController& PersistenceController::shared() {
  // Kept until the process ends, as the platform keeps a shared instance.
  static std::shared_ptr<PersistenceController>* instance =
      new std::shared_ptr<PersistenceController>(make(false, std::nullopt, true));
  return **instance;
}

// The sync monitor callback captures a weak pointer, so it does not keep the controller alive. It
// sets `monitorObservesEvents_` before calling `startMirroringIfReady`, which can then pass that
// check.
std::shared_ptr<PersistenceController> PersistenceController::make(
    bool inMemory, std::optional<std::filesystem::path> storeRoot, bool syncsWithCloudKit) {
  std::shared_ptr<PersistenceController> controller(new PersistenceController());
  controller->shareUrlString = platform::deviceSetting("shareURL").value_or(kDefaultShareURL);
  controller->syncsWithCloudKit = syncsWithCloudKit;
  // The sync monitor starts shortly after the controller, on the main actor; the mirroring waits
  // until it listens.
  std::weak_ptr<PersistenceController> weak = controller;
  platform::MainActor::post([weak] {
    SyncMonitor::shared().whenObservingContainerEvents([weak] {
      if (auto self = weak.lock()) {
        self->monitorObservesEvents_ = true;
        self->startMirroringIfReady();
      }
    });
  });
  // An explicit store root wins, then `inMemory`, then the platform default. Here `inMemory` only
  // changes `baseURL`.
  if (storeRoot) {
    controller->baseURL = *storeRoot;
  } else if (inMemory) {
    controller->baseURL = "/dev/null/";
  } else {
    controller->baseURL = platform::PersistentContainer::defaultDirectoryURL();
  }
  // Sorted keys give encoded output a stable key order.
  controller->encoder.sortedKeys = true;
  return controller;
}

PersistenceController::~PersistenceController() = default;

// Loaded means no recorded failures and both store pointers set.
bool PersistenceController::storesLoaded() const {
  return failedStoreDescriptions.empty() && privatePersistentStore_ != nullptr &&
         sharedPersistentStore_ != nullptr;
}

// Snapshot of the failure count, the retry flag, whether a protected-data observer exists and the
// number of queued actions.
PersistenceController::RecoveryState PersistenceController::recoveryStateForTesting() const {
  return {failedStoreDescriptions.size(), hasAutomaticallyRetriedStoreLoad,
          protectedDataObserver.has_value(), pendingStoreLoadedWork.size()};
}

// Existing folders are skipped. A creation failure is logged and reported but is not fatal; the
// store load that follows then fails and takes the retry path.
void PersistenceController::createStoreFolders() {
  for (const char* scope : {"Private", "Shared"}) {
    const auto folder = baseURL / "CoreDataStores" / scope;
    if (platform::FileManager::fileExists(folder)) continue;
    if (auto created = platform::FileManager::createDirectory(folder, true); !created.ok()) {
      log.error("#createStoreFolders(): Failed to create the store folder: " +
                created.error().localizedDescription());
      platform::CrashReporter::captureMessage("Failed to create Core Data store folder: " +
                                              created.error().localizedDescription());
    }
  }
}

// The first call builds the container and loads its stores; later calls return the same one. Every
// member that needs the container goes through here.
platform::PersistentContainer& PersistenceController::persistentContainer() {
  if (!container_) buildContainer();
  return *container_;
}

void PersistenceController::buildContainer() {
  createStoreFolders();
  container_ = std::make_unique<platform::PersistentContainer>(kModelName, quilloryModel(), true);
  auto& container = *container_;
  // Aborts because the private description is derived from the container's first description.
  if (container.persistentStoreDescriptions.empty()) {
    log.error("#persistentContainer: Failed to retrieve a persistent store description.");
    std::abort();
  }
  const std::string identifier = cloudKitContainerIdentifier();
  platform::PersistentStoreDescription privateDescription =
      withPrivateStoreOptions(container.persistentStoreDescriptions.front(), baseURL);

  // A copy of the private description, so the shared store inherits history tracking and
  // remote-change posting. Only its file and database scope differ.
  platform::PersistentStoreDescription sharedDescription = privateDescription;
  sharedDescription.url = baseURL / "CoreDataStores" / "Shared" / "shared.sqlite";
  sharedDescription.cloudKitContainerOptions = platform::PersistentCloudKitContainerOptions{
      identifier, platform::CloudKitDatabaseScope::sharedScope};

  // Without sync both stores stay local, but both are still loaded.
  if (!syncsWithCloudKit) {
    privateDescription.cloudKitContainerOptions.reset();
    sharedDescription.cloudKitContainerOptions.reset();
  }
  container.persistentStoreDescriptions = {privateDescription, sharedDescription};

  addCloudKitBreadcrumb("loadStores:start", {});
  // Each description's result goes through `handleStoreLoadResult`. That call records the failures
  // and store pointers that the following lines read.
  container.loadPersistentStores(
      [this, &container](const platform::PersistentStoreDescription& description,
                         const std::optional<platform::Error>& error) {
        handleStoreLoadResult(description, error, container);
      });
  // If either store failed, the loaded one is removed too, so the container is never half loaded.
  removePartiallyLoadedStores(container);
  if (!failedStoreDescriptions.empty()) {
    // The retry is scheduled on the main actor. The strong pointer keeps the controller alive
    // until then.
    platform::MainActor::post([self = shared_from_this()] { self->scheduleStoreLoadRetry(); });
  }

  // Indexing starts now only when both stores loaded. Otherwise it waits in
  // `pendingStoreLoadedWork`, which `retryStoreLoad` runs after a successful reload.
  spotlightIndexer_ = std::make_unique<ItemSpotlightDelegate>(
      privateDescription, container.persistentStoreCoordinator());
  const bool incomplete = !failedStoreDescriptions.empty() || privatePersistentStore_ == nullptr ||
                          sharedPersistentStore_ == nullptr;
  if (incomplete) {
    std::weak_ptr<PersistenceController> weak = weak_from_this();
    pendingStoreLoadedWork.push_back([weak] {
      if (auto self = weak.lock(); self && self->spotlightIndexer_)
        self->spotlightIndexer_->startSpotlightIndexing();
    });
  } else {
    spotlightIndexer_->startSpotlightIndexing();
  }

  auto& viewContext = *container.viewContext();
  // On conflicts the in-memory values win property by property. Saves from the parent merge in
  // without a manual step.
  viewContext.mergePolicy = platform::MergePolicy::mergeByPropertyObjectTrump;
  viewContext.transactionAuthor = kTransactionAuthor;
  viewContext.automaticallyMergesChangesFromParent = true;

  // Pinned only when loaded; `retryStoreLoad` pins after it succeeds.
  if (!incomplete) pinViewContextToCurrentGeneration(container);
  // One of three calls, here, from the monitor callback and after a retry. The call that finds
  // every condition met starts mirroring.
  startMirroringIfReady();

  std::weak_ptr<PersistenceController> weak = weak_from_this();
  // Remote-change notifications from this coordinator are handled on the main actor. The weak
  // pointer lets the controller go away while observed.
  observers_.push_back(observeOnMainActor(platform::NSPersistentStoreRemoteChangeNotification,
                                          container.persistentStoreCoordinator().get(),
                                          [weak](const platform::Notification& n) {
                                            if (auto self = weak.lock()) self->storeRemoteChange(n);
                                          }));
  // CloudKit events from this container become breadcrumbs through `logCloudKitEvent` on the
  // posting thread, without a hop to the main actor.
  observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      platform::kPersistentCloudKitContainerEventChangedNotification, &container,
      &PersistenceController::logCloudKitEvent));
}

void PersistenceController::handleStoreLoadResult(
    const platform::PersistentStoreDescription& description,
    const std::optional<platform::Error>& error, platform::PersistentContainer& container) {
  // Every result, success or not, leaves a breadcrumb with its scope and error text, "none" on
  // success.
  boost::json::object data;
  data["scope"] = description.cloudKitContainerOptions
                      ? platform::describe(description.cloudKitContainerOptions->databaseScope)
                      : platform::describe(platform::CloudKitDatabaseScope::privateScope);
  data["error"] = error ? error->localizedDescription() : std::string("none");
  addCloudKitBreadcrumb("loadStores", std::move(data));
  // A failure keeps its text under the file name and queues the description for a retry. It also
  // logs the failure and records an error breadcrumb.
  if (error) {
    storeLoadErrors_[lastPathComponent(description.url)] = error->localizedDescription();
    failedStoreDescriptions.push_back(description);
    log.error("Failed to load persistent store " + lastPathComponent(description.url) + ": " +
              error->localizedDescription());
    platform::Breadcrumb crumb;
    crumb.type = "error";
    crumb.category = "persistence";
    crumb.level = platform::BreadcrumbLevel::error;
    crumb.message = "Failed to load persistent store: " + error->localizedDescription();
    platform::CrashReporter::addBreadcrumb(std::move(crumb));
    return;
  }
  // Success clears any earlier error for that file. Only the two known file names set a store
  // pointer.
  const std::string name = lastPathComponent(description.url);
  storeLoadErrors_.erase(name);
  auto* coordinator = container.persistentStoreCoordinator().get();
  if (name == "private.sqlite") {
    privatePersistentStore_ = coordinator->persistentStoreForURL(*description.url);
  } else if (name == "shared.sqlite") {
    sharedPersistentStore_ = coordinator->persistentStoreForURL(*description.url);
  }
}

// Every store on the coordinator is removed, including those that loaded, and both pointers are
// reset. Every description is then marked failed, so a retry reloads both stores. A removal that
// fails is logged and the loop goes on.
void PersistenceController::removePartiallyLoadedStores(platform::PersistentContainer& container) {
  if (failedStoreDescriptions.empty()) return;
  auto& coordinator = *container.persistentStoreCoordinator();
  for (platform::PersistentStore* store : coordinator.persistentStores()) {
    if (auto removed = coordinator.removePersistentStore(store); !removed.ok()) {
      const std::string message =
          "Failed to remove store " + lastPathComponent(store->url()) +
          " after a partial load: " + removed.error().localizedDescription();
      log.error(message);
      platform::CrashReporter::captureMessage(message);
    }
  }
  privatePersistentStore_ = nullptr;
  sharedPersistentStore_ = nullptr;
  failedStoreDescriptions = container.persistentStoreDescriptions;
}

void PersistenceController::scheduleStoreLoadRetry() {
  if (failedStoreDescriptions.empty()) return;
  // Observers hear about the failed state before any retry happens.
  post(kPersistentStoreLoadStateDidChange, this);
  std::weak_ptr<PersistenceController> weak = weak_from_this();
  // An empty `isProtectedDataAvailable` counts as available. While data is locked, at most one
  // observer waits for it, and when it fires it removes itself and retries.
  if (isProtectedDataAvailable && !isProtectedDataAvailable()) {
    log.info("Protected data unavailable; deferring persistent store load");
    if (!protectedDataObserver) {
      protectedDataObserver =
          observeOnMainActor(platform::UIApplicationProtectedDataDidBecomeAvailable, nullptr,
                             [weak](const platform::Notification&) {
                               auto self = weak.lock();
                               if (!self) return;
                               self->removeProtectedDataObserver();
                               self->hasAutomaticallyRetriedStoreLoad = true;
                               self->retryStoreLoad();
                             });
    }
    return;
  }
  // The timer retries only if no retry has run yet. Because the protected-data path also sets the
  // flag, a timer that fires after it does nothing.
  platform::asyncAfter(platform::MainActor::executor(), storeLoadRetryDelay, [weak] {
    auto self = weak.lock();
    if (!self || self->hasAutomaticallyRetriedStoreLoad) return;
    self->hasAutomaticallyRetriedStoreLoad = true;
    self->retryStoreLoad();
  });
}

void PersistenceController::retryStoreLoad() {
  // Reloads every description of the container. `failedStoreDescriptions` is cleared first so it
  // lists only this attempt's failures.
  if (failedStoreDescriptions.empty()) return;
  auto& container = persistentContainer();
  createStoreFolders();
  failedStoreDescriptions.clear();
  container.loadPersistentStores(
      [this, &container](const platform::PersistentStoreDescription& description,
                         const std::optional<platform::Error>& error) {
        handleStoreLoadResult(description, error, container);
      });
  // The names are collected before `removePartiallyLoadedStores` replaces the list with every
  // description. For example, if only the shared store fails, the message lists ["shared.sqlite"].
  std::vector<std::string> failedNames;
  for (const auto& description : failedStoreDescriptions) {
    if (description.url) failedNames.push_back(description.url->filename().string());
  }
  removePartiallyLoadedStores(container);
  // On failure `storeLoadFailed_` is set and the queued work stays queued. No further automatic
  // retry is scheduled here.
  if (!failedStoreDescriptions.empty() || privatePersistentStore_ == nullptr ||
      sharedPersistentStore_ == nullptr) {
    storeLoadFailed_ = true;
    const std::string message =
        "Persistent store load failed after retry: " + listForm(failedNames);
    log.error(message);
    platform::CrashReporter::captureMessage(message);
  } else {
    log.info("Persistent stores loaded after retry");
    storeLoadFailed_ = false;
    removeProtectedDataObserver();
    pinViewContextToCurrentGeneration(container);
    // The list is moved out before it runs, so each queued action runs once and the member is
    // empty while they run.
    auto work = std::move(pendingStoreLoadedWork);
    pendingStoreLoadedWork.clear();
    for (auto& action : work) action();
    startMirroringIfReady();
  }
  // Posted after both outcomes, so observers can reread the load state.
  post(kPersistentStoreLoadStateDidChange, this);
}

// Calling this without an observer does nothing.
void PersistenceController::removeProtectedDataObserver() {
  if (!protectedDataObserver) return;
  protectedDataObserver->remove();
  protectedDataObserver.reset();
}

// Pins the view context to the current query generation, so its reads see one snapshot of the
// store. The pin runs on the context's own queue; a failure is reported but not fatal.
void PersistenceController::pinViewContextToCurrentGeneration(
    platform::PersistentContainer& container) {
  auto& viewContext = *container.viewContext();
  platform::Status pinned;
  viewContext.performAndWait([&] {
    pinned = viewContext.setQueryGenerationFrom(platform::QueryGenerationToken::current());
  });
  if (!pinned.ok()) {
    const std::string message =
        "#pinViewContextToCurrentGeneration(_:): Failed to pin viewContext to the current "
        "generation:" +
        pinned.error().localizedDescription();
    log.error(message);
    platform::CrashReporter::captureMessage(message);
  }
}

// The notification's store UUID is matched against the two loaded stores. A missing or unknown
// UUID is ignored, and a match is handled off the main actor.
void PersistenceController::storeRemoteChange(const platform::Notification& notification) {
  std::optional<std::string> identifier;
  if (const auto* text = notification.value<std::string>(platform::NSStoreUUIDKey))
    identifier = *text;
  platform::PersistentStore* store = nullptr;
  if (identifier && privatePersistentStore_ != nullptr &&
      *identifier == privatePersistentStore_->identifier()) {
    store = privatePersistentStore_;
  } else if (identifier && sharedPersistentStore_ != nullptr &&
             *identifier == sharedPersistentStore_->identifier()) {
    store = sharedPersistentStore_;
  }
  if (store == nullptr) {
    log.verbose(
        "storeRemoteChange(_:): Ignore a store remote Change notification because of no valid "
        "storeUUID.");
    return;
  }
  // The strong pointer keeps the controller alive until the queued work runs.
  historyQueue().async([self = shared_from_this(), id = *identifier, store] {
    self->processPersistentHistory(id, store);
  });
}

void PersistenceController::processPersistentHistory(const std::string& storeIdentifier,
                                                     platform::PersistentStore* store) {
  // A fresh background context is used for each call, so history reads never touch the view
  // context.
  auto context = persistentContainer().newBackgroundContext();
  context->transactionAuthor = kTransactionAuthor;
  context->mergePolicy = platform::MergePolicy::mergeByPropertyObjectTrump;
  context->performAndWait([&] {
    std::optional<platform::PersistentHistoryChangeRequest> request =
        platform::PersistentHistoryChangeRequest::fetchHistory(loadHistoryToken(storeIdentifier));
    request->transactionPredicate =
        platform::Predicate("author != %@", {{std::string(kTransactionAuthor)}});
    // Paging and the store filter apply only when the passed store still has the given identifier.
    // Otherwise a single request without those limits is made.
    if (store != nullptr && store->identifier() == storeIdentifier) {
      request->affectedStores = {store};
      request->fetchLimit = kHistoryPage;
    }
    // The first page is always posted, even when empty. A later empty page, or a failed fetch,
    // ends the loop without saving a token.
    for (bool first = true; request; first = false) {
      auto transactions = context->execute(*request);
      if (!transactions) return;
      auto next = platform::nextHistoryPage(*request, *transactions);
      if (transactions->empty() && !first) return;
      // Until the last page, the token stops short of the page's last transaction, whose rest may
      // come with the next page.
      std::optional<platform::PersistentHistoryToken> reached;
      // For example, if a page ends at transaction 50 and another page follows, token 49 is saved,
      // so transaction 50 is read again next time. On the last page 50 is saved. A token of 0 is
      // never saved.
      if (!transactions->empty()) {
        reached = transactions->back().token;
        if (next) --reached->transactionNumber;
      }
      // Each page is posted with its store UUID and transactions, on the context's queue.
      post(kCdcksStoreDidChange, this,
           platform::UserInfo{{"storeUUID", storeIdentifier},
                              {"transactions", std::move(*transactions)}});
      if (reached && reached->transactionNumber > 0) saveHistoryToken(storeIdentifier, *reached);
      request = std::move(next);
    }
  });
}

std::optional<platform::PersistentHistoryToken> PersistenceController::loadHistoryToken(
    const std::string& storeIdentifier) {
  // The token is stored per store under "HistoryToken" plus its UUID. A missing or unreadable
  // token returns nullopt.
  auto data = platform::UserDefaults::standard()->dataForKey("HistoryToken" + storeIdentifier);
  if (!data) return std::nullopt;
  auto token = platform::unarchivedToken(*data);
  if (!token) return std::nullopt;
  return *token;
}

void PersistenceController::saveHistoryToken(const std::string& storeIdentifier,
                                             const platform::PersistentHistoryToken& token) {
  auto defaults = platform::UserDefaults::standard();
  auto data = platform::archivedData(token, true);
  // If archiving fails, the stored token is removed, so the next run fetches as if none had been
  // saved.
  if (data) {
    (void)defaults->set("HistoryToken" + storeIdentifier, platform::UserDefaults::Value(*data));
  } else {
    (void)defaults->removeObject("HistoryToken" + storeIdentifier);
  }
}

// Notifications that carry no container event are ignored.
void PersistenceController::logCloudKitEvent(const platform::Notification& notification) {
  const auto* event = platform::eventFromNotification(notification);
  if (event == nullptr) return;
  boost::json::object data;
  data["type"] = eventTypeName(event->type);
  data["succeeded"] = event->succeeded;
  data["error"] = event->error ? event->error->localizedDescription() : std::string("none");
  addCloudKitBreadcrumb("mirror", std::move(data));
}

void PersistenceController::addCloudKitBreadcrumb(const std::string& message,
                                                  boost::json::object data) {
  // Does nothing while crash reporting is off. Each breadcrumb also records whether it ran on the
  // first thread and the current queue label.
  if (!platform::CrashReporter::isEnabled()) return;
  data["isMain"] = isMainThread();
  data["queue"] = platform::DispatchQueue::currentLabel();
  platform::Breadcrumb crumb;
  crumb.type = "debug";
  crumb.category = "cloudkit";
  crumb.level = platform::BreadcrumbLevel::info;
  crumb.message = message;
  crumb.data = std::move(data);
  platform::CrashReporter::addBreadcrumb(std::move(crumb));
}

void PersistenceController::startMirroringIfReady() {
  // Needs sync on, the monitor listening, a built container and both stores loaded.
  // `mirroringStarted_` is what `isMirrorSettled` checks.
  if (!syncsWithCloudKit || !monitorObservesEvents_ || !container_ || !storesLoaded()) return;
  container_->startMirroring();
  mirroringStarted_ = true;
}

bool PersistenceController::isMirrorSettled() {
  // Without sync, a container or loaded stores there is nothing to wait for, so this counts as
  // settled. Otherwise mirroring must have started and be idle.
  if (!syncsWithCloudKit || !container_ || !storesLoaded()) return true;
  return mirroringStarted_ && container_->isMirrorIdle();
}

void PersistenceController::processPendingHistory() {
  // Runs synchronously on the calling thread for each loaded store, without the history queue.
  for (platform::PersistentStore* store : {privatePersistentStore_, sharedPersistentStore_}) {
    if (store != nullptr) processPersistentHistory(store->identifier(), store);
  }
}

const platform::DispatchQueue& PersistenceController::historyQueue() {
  // Created on first use and reused by every later remote-change notification.
  if (!historyQueue_) historyQueue_.emplace("PersistenceController.history");
  return *historyQueue_;
}

std::shared_ptr<platform::ManagedObjectContext> PersistenceController::backgroundContext() {
  // One cached context shared by all callers. It is separate from the fresh contexts used for
  // history.
  if (!backgroundContext_) backgroundContext_ = persistentContainer().newBackgroundContext();
  return backgroundContext_;
}

namespace {

template <class T>
std::vector<std::shared_ptr<T>> fetchAll(platform::ManagedObjectContext& context,
                                         const platform::FetchRequest& request,
                                         const char* failure) {
  // A failed fetch is logged and returns an empty list, so the uniqueness tests then answer true.
  auto objects = context.fetch(request);
  if (!objects) {
    log.info(std::string(failure) + objects.error().localizedDescription());
    return {};
  }
  std::vector<std::shared_ptr<T>> out;
  out.reserve(objects->size());
  for (const auto& o : *objects) out.push_back(platform::objectAs<T>(o));
  return out;
}

}  // namespace

std::vector<std::shared_ptr<Item>> PersistenceController::fetchItems() {
  // Fetches every card in the view context, with no predicate or sort.
  return fetchAll<Item>(*persistentContainer().viewContext(),
                        platform::FetchRequest(Item::kEntityName), "Not able to fetch items ");
}

std::vector<std::shared_ptr<Folder>> PersistenceController::fetchFolders() {
  return fetchAll<Folder>(*persistentContainer().viewContext(),
                          platform::FetchRequest(Folder::kEntityName),
                          "Not able to fetch folders ");
}

// The store answers "is there one with this id" through its index instead of handing every
// object over to be compared here: the answer is the same, and an import of n cards stays near
// linear instead of quadratic.
bool PersistenceController::isUniqueItemID(const platform::UUID& id) {
  // The convenience forms test against the view context.
  return isUniqueItemID(id, *persistentContainer().viewContext());
}

bool PersistenceController::isUniqueFolderID(const platform::UUID& id) {
  return isUniqueFolderID(id, *persistentContainer().viewContext());
}

bool PersistenceController::isUniqueItemID(const platform::UUID& id,
                                           platform::ManagedObjectContext& context) {
  platform::FetchRequest request(Item::kEntityName);
  // An id match with a limit of 1 is enough to answer. A duplicate logs its id.
  request.predicate = platform::Predicate::equal("id", id);
  request.fetchLimit = 1;
  if (fetchAll<Item>(context, request, "Not able to fetch items ").empty()) return true;
  log.info("Already have that item stored " + id.uuidString());
  return false;
}

bool PersistenceController::isUniqueFolderID(const platform::UUID& id,
                                             platform::ManagedObjectContext& context) {
  platform::FetchRequest request(Folder::kEntityName);
  // Same test for folders: one matching id makes the folder not unique.
  request.predicate = platform::Predicate::equal("id", id);
  request.fetchLimit = 1;
  if (fetchAll<Folder>(context, request, "Not able to fetch folders ").empty()) return true;
  log.info("Already have that folder stored " + id.uuidString());
  return false;
}

}  // namespace quillory
