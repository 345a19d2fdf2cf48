// Everything the sync monitor knows at one instant, and what follows from it.
//
// A snapshot is a plain value (copied, never shared) with every field public; it keeps no clock
// and cannot fail. "Network up" means `networkAvailable` is known and true; "account available"
// means `iCloudAccountStatus` is known and `available`. The derived members:
//   syncError          network up and some phase failed with an error
//   setupError, ...    that phase's error when the network is up and the phase failed
//   shouldBeSyncing    account available, network up, no sync error, setup succeeded
//   notSyncing         should be syncing but import has not started
//   syncStateSummary   the first rule that holds: network down, account known and not available,
//                      sync error, not syncing, all phases not started, a phase in progress,
//                      import and export succeeded; else unknown
#pragma once

#include <optional>
#include <string>

#include "iCloudSyncMonitor/SyncState.h"
#include "iCloudSyncMonitor/SyncSummaryStatus.h"
#include "platform/cloudkit/CKContainer.h"
#include "platform/foundation/Error.h"

namespace quillory {

struct SyncMonitorSnapshot {
  SyncState setupState;
  SyncState importState;
  SyncState exportState;
  std::optional<bool> networkAvailable;                          // absent while unknown
  std::optional<platform::CKAccountStatus> iCloudAccountStatus;  // of the last successful query
  std::optional<platform::Error> iCloudAccountStatusError;       // of the last failed query
  std::optional<platform::Error> lastError;                      // of the last event with one
  Date updatedAt;

  [[nodiscard]] bool syncError() const;
  [[nodiscard]] std::optional<platform::Error> setupError() const;
  [[nodiscard]] std::optional<platform::Error> importError() const;
  [[nodiscard]] std::optional<platform::Error> exportError() const;
  [[nodiscard]] bool shouldBeSyncing() const;
  [[nodiscard]] bool notSyncing() const;
  [[nodiscard]] SyncSummaryStatus syncStateSummary() const;
};

// An account status as the diagnostics show it: "Unknown" while unknown, else "Could not
// determine", "Available", "Restricted", "No account", "Temporarily unavailable", or "Unknown" for
// any other value.
[[nodiscard]] std::string describeAccountStatus(
    const std::optional<platform::CKAccountStatus>& status);

}  // namespace quillory
