/*
 * Thin wrappers over the platform's notification seam. `addObserver` sees every posted
 * notification, drops those with another name or sender, and delivers the rest either on the
 * posting thread or queued onto the main actor.
 */
#include "QuilloryWidgetExtension/Persistence/detail/Notifications.h"

#include "platform/concurrency/MainActor.h"
#include "platform/coredata/detail/NotificationSeam.h"

namespace quillory::persistence_detail {

void post(const std::string& name, const void* object, std::map<std::string, std::any> userInfo) {
  platform::coredata_detail::postNotification(name, object, std::move(userInfo));
}

ObserverToken addObserver(const std::string& name, const void* object, bool onMainActor,
                          std::function<void(const Notification&)> block) {
  return platform::coredata_detail::addStoreObserver(
      [name, object, onMainActor, block = std::move(block)](
          const std::string& posted, const void* sender, const platform::coredata_detail::UserInfo& info) {
        // A null `object` accepts any sender; otherwise the sender must be that exact pointer.
        if (posted != name || (object != nullptr && sender != object)) return;
        Notification n{posted, sender, info};
        if (onMainActor) {
          // The block and the notification are copied into the queued closure, so delivery does
          // not depend on the poster's data still existing.
          platform::MainActor::post([block, n] { block(n); });
        } else {
          block(n);
        }
      });
}

void removeObserver(ObserverToken token) { platform::coredata_detail::removeStoreObserver(token); }

}  // namespace quillory::persistence_detail
