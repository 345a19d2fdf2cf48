// The events of a persistent store container that mirrors its stores to the cloud account: one
// event per setup, import or export operation, posted when the operation starts (no end date) and
// again when it ends (end date, outcome, error).
//
// The container posts `kPersistentCloudKitContainerEventChangedNotification` on the default
// notification centre with itself as sender; the event rides in the user info under
// `kPersistentCloudKitContainerEventUserInfoKey`. Observers read it with `eventFromNotification`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

namespace platform {

// Raw values as the platform numbers them; other values may occur and must be tolerated. The
// trailing underscores keep the names clear of C++ keywords.
enum class PersistentCloudKitContainerEventType : std::int64_t {
  setup = 0,
  import_ = 1,
  export_ = 2,
};

struct PersistentCloudKitContainerEvent {
  UUID identifier;              // one operation's start and end events share it
  std::string storeIdentifier;  // the mirrored store's identifier
  PersistentCloudKitContainerEventType type = PersistentCloudKitContainerEventType::setup;
  Date startDate;
  std::optional<Date> endDate;  // absent while the operation runs
  bool succeeded = false;       // meaningful once the operation has ended
  std::optional<Error> error;
};

inline constexpr const char* kPersistentCloudKitContainerEventChangedNotification =
    "NSPersistentCloudKitContainerEventChangedNotification";
inline constexpr const char* kPersistentCloudKitContainerEventUserInfoKey = "event";

// The notification that announces `event`, sent by `container`.
[[nodiscard]] Notification makeEventChangedNotification(PersistentCloudKitContainerEvent event,
                                                        std::shared_ptr<const void> container);

// The event that `notification` carries; nullptr when it has no user info, no event under the key,
// or a value of another type there.
[[nodiscard]] const PersistentCloudKitContainerEvent* eventFromNotification(
    const Notification& notification);

}  // namespace platform
