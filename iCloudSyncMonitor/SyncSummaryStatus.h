// The one-word sync status that the containing app shows, with its symbol, colour and message.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Color.h"

namespace quillory {

enum class SyncSummaryStatus {
  noNetwork,
  accountNotAvailable,
  error,
  notSyncing,
  notStarted,
  inProgress,
  succeeded,
  unknown,
};

// The system symbol that stands for the status.
[[nodiscard]] std::string_view symbolName(SyncSummaryStatus status);
// Gray, red or green.
[[nodiscard]] platform::Color symbolColor(SyncSummaryStatus status);
// The status message in the current language (the English text is the key).
[[nodiscard]] std::string message(SyncSummaryStatus status);
// Whether the status means that sync is broken: error, notSyncing and unknown.
[[nodiscard]] bool isBroken(SyncSummaryStatus status);
// Whether the status is `inProgress`.
[[nodiscard]] bool inProgress(SyncSummaryStatus status);
// The case's name ("noNetwork", ...), for machine-readable output.
[[nodiscard]] std::string_view caseName(SyncSummaryStatus status);

}  // namespace quillory
