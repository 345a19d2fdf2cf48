// The sync monitor: follows the cloud mirroring of the card store for the containing app.
//
// It keeps one `SyncMonitorSnapshot` up to date from three sources: the container's event
// notifications (setup, import and export operations starting and ending), the network path
// monitor, and the account status of the default cloud container, queried at the start and again
// after every account-changed notification. Every new snapshot is published through `snapshot()`,
// an observable property (Observation.h): observers are told of every write. Noteworthy changes
// are logged through the labelled logger "iCloudSyncMonitor"; `logDiagnostics()` logs the whole
// diagnostic report.
//
// Main actor only: make, read and drop monitors on the main actor; the monitoring runs there too,
// so tests drive it by running the main actor. A monitor monitors at most once in its life:
// `startMonitoring` starts the one monitoring task unless one was ever started. The task first
// awaits the account status, then runs three loops until it is cancelled; dropping the monitor
// cancels it (the loops end at their next wait) and the core goes away once the task has ended.
//
// `SyncMonitor::shared()` is the process-wide monitor, made on first use with monitoring switched
// on and kept until the process ends. Tests and tools make their own with `make`, passing the
// world in through `SyncMonitorEnvironment`.
#pragma once

#include <functional>
#include <memory>

#include "iCloudSyncMonitor/SyncMonitorable.h"
#include "platform/cloudkit/CKContainer.h"
#include "platform/concurrency/Task.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Observation.h"
#include "platform/logging/Logger.h"
#include "platform/net/PathMonitor.h"

namespace quillory {

namespace detail {
class SyncMonitorCore;
}  // namespace detail

// What a monitor reads of the world; an empty member stands for the device's own.
struct SyncMonitorEnvironment {
  // Where the container events and account changes are observed (default centre).
  platform::NotificationCenter* notificationCenter = nullptr;
  // The source of network paths (the device's).
  std::function<std::shared_ptr<platform::PathSource>()> pathSource;
  // The account status query (the default container's).
  std::function<platform::awaitable<platform::Result<platform::CKAccountStatus>>()> accountStatus;
  // The clock of `updatedAt` (the system clock).
  std::function<Date()> now;
};

class SyncMonitor final : public SyncMonitorable, public std::enable_shared_from_this<SyncMonitor> {
 public:
  // The process-wide monitor (see the top of this file).
  [[nodiscard]] static SyncMonitor& shared();

  // A monitor that starts from `snapshot` and, when `startMonitoring` is set, starts at once.
  [[nodiscard]] static std::shared_ptr<SyncMonitor> make(SyncMonitorSnapshot snapshot,
                                                         bool startMonitoring,
                                                         SyncMonitorEnvironment environment = {});

  ~SyncMonitor() override;
  SyncMonitor(const SyncMonitor&) = delete;
  SyncMonitor& operator=(const SyncMonitor&) = delete;

  // The published snapshot; the read is recorded with the observation registrar.
  [[nodiscard]] SyncMonitorSnapshot snapshot() const override;
  void startMonitoring() override;
  // One notice entry: a line feed and the diagnostic report.
  void logDiagnostics() override;

  // Runs `ready` on the main actor once the monitoring observes the container's events: at once
  // when it already does. Whoever posts those events waits for this, so that none goes unseen.
  void whenObservingContainerEvents(std::function<void()> ready);

  // The monitoring task (an empty handle before the first start).
  [[nodiscard]] platform::Task<void> monitoringTask() const;

 private:
  SyncMonitor(SyncMonitorSnapshot snapshot, SyncMonitorEnvironment environment);
  void publish(SyncMonitorSnapshot snapshot);

  // Main actor only.
  SyncMonitorSnapshot snapshot_;
  platform::Logger logger_;
  std::shared_ptr<detail::SyncMonitorCore> core_;
  platform::ObservationRegistrar registrar_;
};

}  // namespace quillory
