/*
 * Answers every per-status question from one table of properties, indexed by the enum's value.
 */
#include "iCloudSyncMonitor/SyncSummaryStatus.h"

#include "platform/foundation/Localization.h"

namespace quillory {

namespace {

struct Properties {
  std::string_view caseName;
  std::string_view symbolName;
  platform::Color::System color;
  std::string_view messageKey;
  bool isBroken;
};

const Properties& properties(SyncSummaryStatus status) {
  using C = platform::Color::System;
  // Rows must stay one per case and in the enum's declaration order, because the lookup indexes by
  // the case's integer value: `inProgress`, the sixth case, reads the sixth row.
  static const Properties table[] = {
      {"noNetwork", "bolt.horizontal.icloud", C::gray, "No network", false},
      {"accountNotAvailable", "lock.icloud", C::gray, "Account not available", false},
      {"error", "exclamationmark.icloud", C::red, "Sync error", true},
      {"notSyncing", "xmark.icloud", C::red, "Not syncing", true},
      {"notStarted", "bolt.horizontal.icloud", C::gray, "Not started", false},
      {"inProgress", "arrow.clockwise.icloud", C::gray, "In progress", false},
      {"succeeded", "icloud", C::green, "Succeeded", false},
      {"unknown", "icloud.slash", C::red, "Unknown", true},
  };
  return table[static_cast<int>(status)];
}

}  // namespace

std::string_view symbolName(SyncSummaryStatus status) { return properties(status).symbolName; }

platform::Color symbolColor(SyncSummaryStatus status) {
  return platform::Color(properties(status).color);
}

std::string message(SyncSummaryStatus status) {
  return platform::localizedString(properties(status).messageKey);
}

// True exactly for the rows coloured red: error, notSyncing and unknown.
bool isBroken(SyncSummaryStatus status) { return properties(status).isBroken; }

// Compares the case directly; the table is not consulted.
bool inProgress(SyncSummaryStatus status) { return status == SyncSummaryStatus::inProgress; }

std::string_view caseName(SyncSummaryStatus status) { return properties(status).caseName; }

}  // namespace quillory
