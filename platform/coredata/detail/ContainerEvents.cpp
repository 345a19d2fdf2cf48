/*
 * Builds the user info of one finished cloud-container event and posts it to the store observers
 * with `postNotification`.
 */
#include "platform/coredata/detail/ContainerEvents.h"

#include <chrono>

#include "platform/coredata/StoreNotifications.h"

namespace platform::coredata_detail {

void postContainerEvent(const void* container, int type, const std::string& storeIdentifier,
                        bool succeeded, const std::optional<Error>& error) {
  UserInfo info;
  info["type"] = type;
  info["storeIdentifier"] = storeIdentifier;
  info["succeeded"] = succeeded;
  // The two reads of the clock are separate, so endDate may be a moment later than startDate.
  info["startDate"] = std::chrono::system_clock::now();
  info["endDate"] = std::chrono::system_clock::now();
  if (error) info["error"] = *error;
  postNotification("NSPersistentCloudKitContainerEventChangedNotification", container, std::move(info));
}

}  // namespace platform::coredata_detail
