/*
 * Builds the interface's texts from one `snapshot()` read per call, so all lines or rows of one
 * call describe the same instant.
 */
#include "iCloudSyncMonitor/SyncMonitorable.h"

namespace quillory {

namespace {

std::string yesNo(bool value) { return value ? "Yes" : "No"; }

std::string describeOrNone(const std::optional<platform::Error>& error) {
  return error ? error->localizedDescription() : "None";
}

}  // namespace

std::optional<std::string> SyncMonitorable::errorDetails() const {
  const SyncMonitorSnapshot s = snapshot();
  std::string lines;
  // Skips absent errors and adds a line feed only between lines, so a single error gives a single
  // line with no trailing feed.
  auto add = [&lines](const char* prefix, const std::optional<platform::Error>& error) {
    if (!error) return;
    if (!lines.empty()) lines += '\n';
    lines += prefix + error->localizedDescription();
  };
  add("Setup: ", s.setupError());
  add("Import: ", s.importError());
  add("Export: ", s.exportError());
  add("Account status: ", s.iCloudAccountStatusError);
  // No error at all gives an absent result rather than an empty string.
  if (lines.empty()) return std::nullopt;
  return lines;
}

std::vector<SyncMonitorDiagnosticRow> SyncMonitorable::diagnosticRows() const {
  const SyncMonitorSnapshot s = snapshot();
  // `networkAvailable` is optional, so an unknown network shows as "Unknown" rather than "No".
  std::string network = "Unknown";
  if (s.networkAvailable) network = yesNo(*s.networkAvailable);
  return {
      {"Summary", message(s.syncStateSummary())},
      {"Should be syncing", yesNo(s.shouldBeSyncing())},
      {"Has sync error", yesNo(s.syncError())},
      {"Not syncing", yesNo(s.notSyncing())},
      {"Network available", network},
      {"iCloud account status", describeAccountStatus(s.iCloudAccountStatus)},
      {"Setup state", s.setupState.detail()},
      {"Import state", s.importState.detail()},
      {"Export state", s.exportState.detail()},
      {"Setup error", describeOrNone(s.setupError())},
      {"Import error", describeOrNone(s.importError())},
      {"Export error", describeOrNone(s.exportError())},
      {"Account status error", describeOrNone(s.iCloudAccountStatusError)},
      {"Last error", describeOrNone(s.lastError)},
      {"Last updated", formattedInstant(s.updatedAt)},
  };
}

std::string SyncMonitorable::diagnosticReport() const {
  // Takes its rows from `diagnosticRows()`, which reads the snapshot afresh; the fifteen rows
  // become fifteen lines with no trailing feed.
  std::string report;
  for (const SyncMonitorDiagnosticRow& row : diagnosticRows()) {
    if (!report.empty()) report += '\n';
    report += row.title + ": " + row.value;
  }
  return report;
}

}  // namespace quillory
