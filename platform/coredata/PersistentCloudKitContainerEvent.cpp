/*
 * Builds and reads the notification that carries a cloud container event: the event is moved into
 * the user info under the event key, with the container as an untyped shared sender, and is read
 * back by a typed lookup under that key.
 */
#include "platform/coredata/PersistentCloudKitContainerEvent.h"

#include <utility>

namespace platform {

Notification makeEventChangedNotification(PersistentCloudKitContainerEvent event,
                                          std::shared_ptr<const void> container) {
  UserInfo userInfo;
  userInfo.emplace(kPersistentCloudKitContainerEventUserInfoKey, std::move(event));
  return Notification{kPersistentCloudKitContainerEventChangedNotification, std::move(container),
                      std::move(userInfo)};
}

const PersistentCloudKitContainerEvent* eventFromNotification(const Notification& notification) {
  return notification.value<PersistentCloudKitContainerEvent>(
      kPersistentCloudKitContainerEventUserInfoKey);
}

}  // namespace platform
