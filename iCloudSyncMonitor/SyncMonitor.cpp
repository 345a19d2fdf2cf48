/*
 * Keeps the last published sync snapshot and lets observers track it, while a shared
 * detail::SyncMonitorCore does the monitoring. make builds the monitor, connects the core's
 * onUpdate to publish, and can start monitoring; shared gives one process-wide instance built this
 * way. Each read of the snapshot is reported to the registrar, and each replacement is wrapped in
 * a mutation, both under the one "snapshot" property name. The destructor detaches the callback
 * before cancelling, so the core stops reaching back into the monitor.
 */
#include "iCloudSyncMonitor/SyncMonitor.h"

#include <chrono>
#include <utility>

#include "iCloudSyncMonitor/detail/SyncMonitorCore.h"

namespace quillory {

namespace {
constexpr const char* kSnapshotProperty = "snapshot";
}  // namespace

SyncMonitor& SyncMonitor::shared() {
  // Kept until the process ends; its task holds the core, whose loops never end on their own.
  static const std::shared_ptr<SyncMonitor>* const holder = [] {
    SyncMonitorSnapshot initial;
    initial.updatedAt = std::chrono::system_clock::now();
    return new std::shared_ptr<SyncMonitor>(make(std::move(initial), true));
  }();
  return **holder;
}

std::shared_ptr<SyncMonitor> SyncMonitor::make(SyncMonitorSnapshot snapshot, bool startMonitoring,
                                               SyncMonitorEnvironment environment) {
  std::shared_ptr<SyncMonitor> monitor(
      new SyncMonitor(std::move(snapshot), std::move(environment)));
  std::weak_ptr<SyncMonitor> weak = monitor;
  // The callback is stored in the core, which the monitor owns; capturing the weak pointer avoids
  // a cycle of monitor to core to callback to monitor. Once the monitor is gone, lock fails and
  // the update is dropped.
  monitor->core_->onUpdate = [weak](const SyncMonitorSnapshot& updated) {
    if (auto alive = weak.lock()) alive->publish(updated);
  };
  // onUpdate is set before monitoring starts, so updates from the started core have a receiver.
  if (startMonitoring) monitor->core_->startMonitoring();
  return monitor;
}

SyncMonitor::SyncMonitor(SyncMonitorSnapshot snapshot, SyncMonitorEnvironment environment)
    : snapshot_(snapshot),
      logger_("iCloudSyncMonitor"),
      core_(
          std::make_shared<detail::SyncMonitorCore>(std::move(snapshot), std::move(environment))) {}

SyncMonitor::~SyncMonitor() {
  // The running task holds the core; without this its loops would wait for ever on sources
  // whose results nobody reads.
  core_->onUpdate = nullptr;
  core_->cancelMonitoring();
}

SyncMonitorSnapshot SyncMonitor::snapshot() const {
  // Records the read so that an observer reading the snapshot is told of later changes.
  registrar_.access(kSnapshotProperty);
  return snapshot_;
}

void SyncMonitor::publish(SyncMonitorSnapshot snapshot) {
  // The assignment runs inside withMutation, so the registrar can notify observers of the snapshot
  // property around the change.
  registrar_.withMutation(kSnapshotProperty, [&] { snapshot_ = std::move(snapshot); });
}

void SyncMonitor::startMonitoring() { core_->startMonitoring(); }

void SyncMonitor::logDiagnostics() {
  logger_.notice(
      platform::LogSite{"iCloudSyncMonitor/" __FILE_NAME__, "logDiagnostics()", __LINE__},
      [&] { return "\n" + diagnosticReport(); });
}

void SyncMonitor::whenObservingContainerEvents(std::function<void()> ready) {
  core_->whenObservingContainerEvents(std::move(ready));
}

platform::Task<void> SyncMonitor::monitoringTask() const { return core_->monitoringTask(); }

}  // namespace quillory
