/*
 * Runs the monitoring behind the sync monitor: one main-actor task first queries the account
 * status, then runs three loops over container events, network paths and account-changed
 * notifications. Each loop edits the core's own snapshot and ends with `commit`, which stamps the
 * time, logs changes against the previous copy and hands a copy to `onUpdate`. While the task runs
 * it holds the core strongly.
 */
#include "iCloudSyncMonitor/detail/SyncMonitorCore.h"

#include <chrono>
#include <utility>

#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/Cancellation.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/TaskGroup.h"
#include "platform/coredata/PersistentCloudKitContainerEvent.h"

namespace quillory::detail {

namespace {

constexpr const char* kLabel = "iCloudSyncMonitor";

// Entries of the change log name the function as the log readers know it.
#define CHANGE_LOG_SITE \
  ::platform::LogSite { "iCloudSyncMonitor/" __FILE_NAME__, "logChanges(from:to:)", __LINE__ }

std::string describeNetwork(const std::optional<bool>& available) {
  if (!available) return "unknown";
  return *available ? "true" : "false";
}

// The new error is worth an entry when it is present and was absent or said something else.
bool errorUpdated(const std::optional<platform::Error>& old,
                  const std::optional<platform::Error>& now) {
  // Clearing an error writes nothing, and neither does repeating the same text: old "timeout" and
  // new "timeout" give false, and so does a new absent error.
  return now && (!old || old->localizedDescription() != now->localizedDescription());
}

std::shared_ptr<platform::PathSource> pathSourceOf(const SyncMonitorEnvironment& environment) {
  return environment.pathSource ? environment.pathSource() : platform::makeSystemPathSource();
}

}  // namespace

// The path monitor is built from the member `environment_` because the parameter has already been
// moved from; this relies on `environment_` being declared before `monitor_`.
SyncMonitorCore::SyncMonitorCore(SyncMonitorSnapshot snapshot, SyncMonitorEnvironment environment)
    : logger_(kLabel),
      environment_(std::move(environment)),
      monitor_(std::make_unique<platform::NWPathMonitor>(pathSourceOf(environment_))),
      monitoringQueue_("iCloudSyncMonitor.NetworkMonitor"),
      snapshot_(std::move(snapshot)) {}

SyncMonitorCore::~SyncMonitorCore() {
  cancelMonitoring();
  monitor_->cancel();
}

platform::NotificationCenter& SyncMonitorCore::center() const {
  return environment_.notificationCenter != nullptr ? *environment_.notificationCenter
                                                    : platform::NotificationCenter::defaultCenter();
}

void SyncMonitorCore::startMonitoring() {
  // The handle is never reset once set, so a core spawns its task at most once, even after that
  // task ended or was cancelled.
  if (monitoringTask_.isValid()) return;
  monitoringTask_ =
      platform::Task<void>::spawn(platform::MainActor::executor(), runMonitoring(weak_from_this()));
}

void SyncMonitorCore::cancelMonitoring() {
  if (monitoringTask_.isValid()) monitoringTask_.cancel();
}

// The task gets a weak pointer and locks it only when it runs, so a core dropped before then ends
// the task at once; after locking, `core` keeps the core alive until all three loops end.
platform::awaitable<void> SyncMonitorCore::runMonitoring(std::weak_ptr<SyncMonitorCore> weak) {
  std::shared_ptr<SyncMonitorCore> core = weak.lock();
  if (!core) co_return;
  // The first account query finishes before any loop is added, so no event, path or account change
  // is observed until it answers.
  co_await refreshAccountStatus(core);
  platform::TaskGroup<void> group;
  group.addTask(platform::MainActor::executor(), monitorCloudKitEvents(core));
  group.addTask(platform::MainActor::executor(), monitorNetworkPath(core));
  group.addTask(platform::MainActor::executor(), monitorAccountChanges(core));
  co_await group.waitForAll();
}

platform::awaitable<void> SyncMonitorCore::refreshAccountStatus(
    std::shared_ptr<SyncMonitorCore> core) {
  std::optional<platform::Result<platform::CKAccountStatus>> answer;
  if (core->environment_.accountStatus) {
    answer.emplace(co_await core->environment_.accountStatus());
  } else {
    answer.emplace(co_await platform::CKContainer::defaultContainer().accountStatus());
  }
  const SyncMonitorSnapshot old = core->snapshot_;
  if (answer->ok()) {
    core->snapshot_.iCloudAccountStatus = answer->value();
    core->snapshot_.iCloudAccountStatusError.reset();
  } else {
    core->snapshot_.iCloudAccountStatusError = answer->error();
  }
  // Commits even when nothing changed, so every query moves `updatedAt` and reaches `onUpdate`.
  core->commit(old);
}

platform::awaitable<void> SyncMonitorCore::monitorCloudKitEvents(
    std::shared_ptr<SyncMonitorCore> core) {
  auto notifications =
      core->center().notifications(platform::kPersistentCloudKitContainerEventChangedNotification);
  core->observingEvents_ = true;
  // The waiter list is emptied before the callbacks run; any waiter added later runs at once
  // because the flag is already set.
  for (auto& ready : std::exchange(core->eventObserverWaiters_, {})) ready();
  while (auto notification = co_await notifications.next()) {
    const auto event = makeSyncEvent(*notification);
    if (!event) continue;
    // Cancellation is checked after each wait, so an event arriving after cancellation is dropped
    // rather than applied.
    if (co_await platform::isCancelled()) break;
    core->applyEvent(*event);
  }
}

platform::awaitable<void> SyncMonitorCore::monitorNetworkPath(
    std::shared_ptr<SyncMonitorCore> core) {
  auto paths = core->monitor_->paths();
  core->monitor_->start(core->monitoringQueue_);
  while (auto path = co_await paths.next()) {
    if (co_await platform::isCancelled()) break;
    const SyncMonitorSnapshot old = core->snapshot_;
    // Any path status other than satisfied counts as no network.
    core->snapshot_.networkAvailable = path->status == platform::NWPath::Status::satisfied;
    core->commit(old);
  }
  core->monitor_->cancel();
}

platform::awaitable<void> SyncMonitorCore::monitorAccountChanges(
    std::shared_ptr<SyncMonitorCore> core) {
  auto changes = core->center().notifications(platform::kCKAccountChangedNotification);
  // The notification's content is ignored; each one triggers a fresh account query.
  while (co_await changes.next()) {
    if (co_await platform::isCancelled()) break;
    co_await refreshAccountStatus(core);
  }
}

void SyncMonitorCore::whenObservingContainerEvents(std::function<void()> ready) {
  if (observingEvents_) {
    ready();
  } else {
    eventObserverWaiters_.push_back(std::move(ready));
  }
}

std::optional<SyncEvent> SyncMonitorCore::makeSyncEvent(
    const platform::Notification& notification) {
  const platform::PersistentCloudKitContainerEvent* event =
      platform::eventFromNotification(notification);
  if (event == nullptr) return std::nullopt;
  return SyncEvent{static_cast<std::int64_t>(event->type), event->startDate, event->endDate,
                   event->succeeded, event->error};
}

void SyncMonitorCore::applyEvent(const SyncEvent& event) {
  SyncState state;
  // Start without end means running; a missing start means not started; both dates give success or
  // failure by the flag. For example, both dates with succeeded false and no error give a failure
  // without an error.
  if (event.startDate && !event.endDate) {
    state = SyncState::inProgress(*event.startDate);
  } else if (!event.startDate || !event.endDate) {
    state = SyncState::notStarted();
  } else if (event.succeeded) {
    state = SyncState::succeeded(*event.startDate, *event.endDate);
  } else {
    state = SyncState::failed(*event.startDate, *event.endDate, event.error);
  }

  const SyncMonitorSnapshot old = snapshot_;
  // Type 0 sets setup, 1 sets import and 2 sets export; any other type changes no phase but still
  // updates `lastError` and commits.
  switch (event.type) {
    case 0:
      snapshot_.setupState = std::move(state);
      break;
    case 1:
      snapshot_.importState = std::move(state);
      break;
    case 2:
      snapshot_.exportState = std::move(state);
      break;
    default:
      break;  // an event type of a newer system: no phase of ours
  }
  // `lastError` is only ever replaced, never cleared, so it keeps the last error seen even after
  // later successes.
  if (event.error) snapshot_.lastError = event.error;
  commit(old);
}

void SyncMonitorCore::commit(const SyncMonitorSnapshot& old) {
  // Every commit stamps the time, including one that changed nothing else.
  snapshot_.updatedAt = environment_.now ? environment_.now() : std::chrono::system_clock::now();
  logChanges(old, snapshot_);
  if (onUpdate) onUpdate(SyncMonitorSnapshot(snapshot_));
}

void SyncMonitorCore::logChanges(const SyncMonitorSnapshot& old,
                                 const SyncMonitorSnapshot& now) const {
  // Each field is compared on its own, so one commit may write several entries; phase states use
  // `SyncState` equality, which matches errors by description.
  if (old.syncStateSummary() != now.syncStateSummary()) {
    logger_.notice(CHANGE_LOG_SITE,
                   [&] { return "Sync summary changed to " + message(now.syncStateSummary()); });
  }
  if (old.networkAvailable != now.networkAvailable) {
    logger_.notice(CHANGE_LOG_SITE, [&] {
      return "Network availability changed to " + describeNetwork(now.networkAvailable);
    });
  }
  if (old.iCloudAccountStatus != now.iCloudAccountStatus) {
    logger_.notice(CHANGE_LOG_SITE, [&] {
      return "iCloud account status changed to " + describeAccountStatus(now.iCloudAccountStatus);
    });
  }
  if (!(old.setupState == now.setupState)) {
    logger_.notice(CHANGE_LOG_SITE,
                   [&] { return "Setup state changed to " + now.setupState.detail(); });
  }
  if (!(old.importState == now.importState)) {
    logger_.notice(CHANGE_LOG_SITE,
                   [&] { return "Import state changed to " + now.importState.detail(); });
  }
  if (!(old.exportState == now.exportState)) {
    logger_.notice(CHANGE_LOG_SITE,
                   [&] { return "Export state changed to " + now.exportState.detail(); });
  }
  if (errorUpdated(old.lastError, now.lastError)) {
    logger_.error(CHANGE_LOG_SITE, [&] {
      return "Last sync error updated: " + now.lastError->localizedDescription();
    });
  }
  if (errorUpdated(old.iCloudAccountStatusError, now.iCloudAccountStatusError)) {
    logger_.error(CHANGE_LOG_SITE, [&] {
      return "iCloud account status update failed: " +
             now.iCloudAccountStatusError->localizedDescription();
    });
  }
}

}  // namespace quillory::detail
