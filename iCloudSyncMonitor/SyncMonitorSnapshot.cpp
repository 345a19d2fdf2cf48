/*
 * Derives the snapshot's verdicts from its raw fields alone. Two shared rules live in the local
 * helpers: a failure counts only when it carries an error, and the network counts only when it is
 * known to be up.
 */
#include "iCloudSyncMonitor/SyncMonitorSnapshot.h"

namespace quillory {

namespace {

// A failure without an error does not count here, so it never raises `syncError`.
bool failedWithError(const SyncState& state) {
  return state.is<SyncState::Failed>() && state.error().has_value();
}

// An unknown network counts as down, just like a known false.
bool networkUp(const SyncMonitorSnapshot& s) { return s.networkAvailable.value_or(false); }

// The phase's error when the network is up and the phase failed (which may be without one).
std::optional<platform::Error> gatedError(const SyncMonitorSnapshot& s, const SyncState& state) {
  if (!networkUp(s) || !state.is<SyncState::Failed>()) return std::nullopt;
  return state.error();
}

}  // namespace

bool SyncMonitorSnapshot::syncError() const {
  return networkUp(*this) && (failedWithError(setupState) || failedWithError(importState) ||
                              failedWithError(exportState));
}

std::optional<platform::Error> SyncMonitorSnapshot::setupError() const {
  return gatedError(*this, setupState);
}

std::optional<platform::Error> SyncMonitorSnapshot::importError() const {
  return gatedError(*this, importState);
}

std::optional<platform::Error> SyncMonitorSnapshot::exportError() const {
  return gatedError(*this, exportState);
}

bool SyncMonitorSnapshot::shouldBeSyncing() const {
  return iCloudAccountStatus == platform::CKAccountStatus::available && networkUp(*this) &&
         !syncError() && setupState.is<SyncState::Succeeded>();
}

bool SyncMonitorSnapshot::notSyncing() const {
  return importState.is<SyncState::NotStarted>() && shouldBeSyncing();
}

// The checks run in a fixed order and the first that holds wins, so earlier ones hide later ones:
// a known-down network reports noNetwork even when a phase failed.
SyncSummaryStatus SyncMonitorSnapshot::syncStateSummary() const {
  // Only a known false matches; an unknown network falls through to the later checks.
  if (networkAvailable == false) return SyncSummaryStatus::noNetwork;
  if (iCloudAccountStatus && *iCloudAccountStatus != platform::CKAccountStatus::available) {
    return SyncSummaryStatus::accountNotAvailable;
  }
  if (syncError()) return SyncSummaryStatus::error;
  if (notSyncing()) return SyncSummaryStatus::notSyncing;
  if (setupState.is<SyncState::NotStarted>() && importState.is<SyncState::NotStarted>() &&
      exportState.is<SyncState::NotStarted>()) {
    return SyncSummaryStatus::notStarted;
  }
  if (setupState.is<SyncState::InProgress>() || importState.is<SyncState::InProgress>() ||
      exportState.is<SyncState::InProgress>()) {
    return SyncSummaryStatus::inProgress;
  }
  if (importState.is<SyncState::Succeeded>() && exportState.is<SyncState::Succeeded>()) {
    return SyncSummaryStatus::succeeded;
  }
  // Reached, for example, when setup and import succeeded and export failed without an error:
  // there is no sync error, nothing is in progress, and export has not succeeded.
  return SyncSummaryStatus::unknown;
}

std::string describeAccountStatus(const std::optional<platform::CKAccountStatus>& status) {
  if (!status) return "Unknown";
  switch (*status) {
    case platform::CKAccountStatus::couldNotDetermine:
      return "Could not determine";
    case platform::CKAccountStatus::available:
      return "Available";
    case platform::CKAccountStatus::restricted:
      return "Restricted";
    case platform::CKAccountStatus::noAccount:
      return "No account";
    case platform::CKAccountStatus::temporarilyUnavailable:
      return "Temporarily unavailable";
  }
  // Reached by a status value outside the five cases the switch names.
  return "Unknown";
}

}  // namespace quillory
