// What the containing app reads of a sync monitor.
//
// An implementer hands out its current snapshot and can start monitoring and log its diagnostics;
// the interface derives everything else from `snapshot()`, read afresh by every member. Main actor
// only, like its implementers.
//
// The diagnostic rows are always fifteen, in this order: "Summary" (the localized summary
// message), "Should be syncing", "Has sync error", "Not syncing" ("Yes"/"No"), "Network
// available" ("Unknown"/"Yes"/"No"), "iCloud account status", the three phase details, the three
// phase errors (network-gated, as the snapshot gives them), "Account status error", "Last error"
// (each the error's description or "None") and "Last updated" (the formatted instant). The report
// is "title: value" per row, joined by line feeds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "iCloudSyncMonitor/SyncMonitorDiagnosticRow.h"
#include "iCloudSyncMonitor/SyncMonitorSnapshot.h"

namespace quillory {

class SyncMonitorable {
 public:
  virtual ~SyncMonitorable() = default;

  // ---- Required
  [[nodiscard]] virtual SyncMonitorSnapshot snapshot() const = 0;
  virtual void startMonitoring() = 0;
  virtual void logDiagnostics() = 0;

  // ---- Derived: the snapshot and its fields
  [[nodiscard]] SyncMonitorSnapshot debugSnapshot() const { return snapshot(); }
  [[nodiscard]] SyncState setupState() const { return snapshot().setupState; }
  [[nodiscard]] SyncState importState() const { return snapshot().importState; }
  [[nodiscard]] SyncState exportState() const { return snapshot().exportState; }
  [[nodiscard]] std::optional<bool> networkAvailable() const { return snapshot().networkAvailable; }
  [[nodiscard]] std::optional<bool> isNetworkAvailable() const { return networkAvailable(); }
  [[nodiscard]] std::optional<platform::CKAccountStatus> iCloudAccountStatus() const {
    return snapshot().iCloudAccountStatus;
  }
  [[nodiscard]] std::optional<platform::Error> iCloudAccountStatusError() const {
    return snapshot().iCloudAccountStatusError;
  }
  [[nodiscard]] std::optional<platform::Error> iCloudAccountStatusUpdateError() const {
    return iCloudAccountStatusError();
  }
  [[nodiscard]] std::optional<platform::Error> lastSyncError() const {
    return snapshot().lastError;
  }
  [[nodiscard]] std::optional<platform::Error> lastError() const { return lastSyncError(); }

  // ---- Derived: the snapshot's own derived members
  [[nodiscard]] bool syncError() const { return snapshot().syncError(); }
  [[nodiscard]] bool hasSyncError() const { return syncError(); }
  [[nodiscard]] std::optional<platform::Error> setupError() const {
    return snapshot().setupError();
  }
  [[nodiscard]] std::optional<platform::Error> importError() const {
    return snapshot().importError();
  }
  [[nodiscard]] std::optional<platform::Error> exportError() const {
    return snapshot().exportError();
  }
  [[nodiscard]] bool shouldBeSyncing() const { return snapshot().shouldBeSyncing(); }
  [[nodiscard]] bool notSyncing() const { return snapshot().notSyncing(); }
  [[nodiscard]] bool isNotSyncing() const { return notSyncing(); }
  [[nodiscard]] SyncSummaryStatus syncStateSummary() const { return snapshot().syncStateSummary(); }

  // ---- Derived: texts
  // One line per present error: the three network-gated phase errors and the account status
  // error ("Setup: ", "Import: ", "Export: ", "Account status: " + description); absent when none.
  [[nodiscard]] std::optional<std::string> errorDetails() const;
  [[nodiscard]] std::vector<SyncMonitorDiagnosticRow> diagnosticRows() const;
  [[nodiscard]] std::string diagnosticReport() const;
};

}  // namespace quillory
