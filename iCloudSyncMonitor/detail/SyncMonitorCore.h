// The worker behind SyncMonitor: the working snapshot, the monitoring task with its three loops,
// and the change log. Main actor only; owned by its monitor through a shared pointer, which the
// running task also holds until its loops have ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "iCloudSyncMonitor/SyncMonitor.h"
#include "iCloudSyncMonitor/SyncMonitorSnapshot.h"
#include "platform/concurrency/DispatchQueue.h"
#include "platform/concurrency/Task.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/logging/Logger.h"
#include "platform/net/PathMonitor.h"

namespace quillory::detail {

// One container event reduced to what the monitor needs.
struct SyncEvent {
  std::int64_t type = 0;  // setup 0, import 1, export 2; other values occur
  std::optional<Date> startDate;
  std::optional<Date> endDate;
  bool succeeded = false;
  std::optional<platform::Error> error;
};

class SyncMonitorCore : public std::enable_shared_from_this<SyncMonitorCore> {
 public:
  SyncMonitorCore(SyncMonitorSnapshot snapshot, SyncMonitorEnvironment environment);
  // Cancels the monitoring task and the path monitor.
  ~SyncMonitorCore();
  SyncMonitorCore(const SyncMonitorCore&) = delete;
  SyncMonitorCore& operator=(const SyncMonitorCore&) = delete;

  // Starts the monitoring task unless one was ever started; does not wait for it.
  void startMonitoring();
  // Cancels the monitoring task, if any: its loops end at their next wait.
  void cancelMonitoring();

  // See SyncMonitor::whenObservingContainerEvents.
  void whenObservingContainerEvents(std::function<void()> ready);

  // One log entry per noteworthy difference between `old` and `now`.
  void logChanges(const SyncMonitorSnapshot& old, const SyncMonitorSnapshot& now) const;

  // The event that a container notification carries; nullopt when it carries none.
  [[nodiscard]] static std::optional<SyncEvent> makeSyncEvent(
      const platform::Notification& notification);
  // Puts one event into its phase and publishes.
  void applyEvent(const SyncEvent& event);

  [[nodiscard]] const SyncMonitorSnapshot& snapshot() const { return snapshot_; }
  [[nodiscard]] const platform::Task<void>& monitoringTask() const { return monitoringTask_; }

  // Called with a copy of the working snapshot after every change.
  std::function<void(const SyncMonitorSnapshot&)> onUpdate;

 private:
  static platform::awaitable<void> runMonitoring(std::weak_ptr<SyncMonitorCore> weak);
  static platform::awaitable<void> refreshAccountStatus(std::shared_ptr<SyncMonitorCore> core);
  static platform::awaitable<void> monitorCloudKitEvents(std::shared_ptr<SyncMonitorCore> core);
  static platform::awaitable<void> monitorNetworkPath(std::shared_ptr<SyncMonitorCore> core);
  static platform::awaitable<void> monitorAccountChanges(std::shared_ptr<SyncMonitorCore> core);

  // Stamps, logs and publishes a change of the working snapshot.
  void commit(const SyncMonitorSnapshot& old);
  [[nodiscard]] platform::NotificationCenter& center() const;

  // Set once at creation.
  const platform::Logger logger_;
  const SyncMonitorEnvironment environment_;
  const std::unique_ptr<platform::NWPathMonitor> monitor_;
  const platform::DispatchQueue monitoringQueue_;
  // Main actor only.
  platform::Task<void> monitoringTask_;
  SyncMonitorSnapshot snapshot_;
  bool observingEvents_ = false;
  std::vector<std::function<void()>> eventObserverWaiters_;
};

}  // namespace quillory::detail
