/*
 * Converts the device lock state to and from the text kept in the device setting "lockState", and
 * derives from it whether protected data and protected files are available. Every query reads the
 * setting anew. The only cached state is the availability last seen by the watcher that
 * startProtectedDataNotifications starts once per process; that watcher posts a notification when
 * availability flips.
 */
#include "platform/foundation/ProtectedData.h"

#include <memory>
#include <mutex>

#include "platform/foundation/Device.h"
#include "platform/foundation/DeviceSettingsWatcher.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

std::string_view rawValue(DeviceLockState state) {
  switch (state) {
    case DeviceLockState::unlocked:
      return "unlocked";
    case DeviceLockState::locked:
      return "locked";
    case DeviceLockState::lockedBeforeFirstUnlock:
      return "lockedBeforeFirstUnlock";
  }
  // Reached only for a value outside the three enumerators, which reads as unlocked.
  return "unlocked";
}

std::optional<DeviceLockState> deviceLockStateFromString(std::string_view text) {
  for (auto state : {DeviceLockState::unlocked, DeviceLockState::locked,
                     DeviceLockState::lockedBeforeFirstUnlock}) {
    if (rawValue(state) == text) return state;
  }
  return std::nullopt;
}

DeviceLockState deviceLockState() {
  auto value = deviceSetting("lockState");
  if (!value) return DeviceLockState::unlocked;
  // A missing setting and an unrecognized text both read as unlocked.
  return deviceLockStateFromString(*value).value_or(DeviceLockState::unlocked);
}

Status setDeviceLockState(DeviceLockState state) {
  // Unlocked removes the setting instead of writing "unlocked"; an absent setting already means
  // unlocked.
  if (state == DeviceLockState::unlocked) return setDeviceSetting("lockState", std::nullopt);
  return setDeviceSetting("lockState", std::string(rawValue(state)));
}

bool startProtectedDataNotifications() {
  static std::mutex mutex;
  static std::unique_ptr<DeviceSettingsWatcher>* watcher = nullptr;  // kept until the process ends
  static bool available = true;                                      // Guarded by mutex.
  std::lock_guard lock(mutex);
  // Later calls only report whether the first call's watcher started; a failed start is not tried
  // again.
  if (watcher != nullptr) return *watcher != nullptr;
  // Taken under the mutex before the watcher exists, so the first callback compares against the
  // state at start.
  available = isProtectedDataAvailable();
  watcher =
      new std::unique_ptr<DeviceSettingsWatcher>(DeviceSettingsWatcher::start(deviceRoot(), [] {
        bool now = isProtectedDataAvailable();
        {
          std::lock_guard lock(mutex);
          if (now == available) return;
          available = now;
        }
        // Posting happens outside the lock, so observers may query or change the lock state.
        NotificationCenter::defaultCenter().post(
            now ? UIApplicationProtectedDataDidBecomeAvailable
                : UIApplicationProtectedDataWillBecomeUnavailable);
      }));
  return *watcher != nullptr;
}

bool isProtectedDataAvailable() { return deviceLockState() == DeviceLockState::unlocked; }

bool canOpenFileWithProtection(FileProtectionType protection) {
  switch (protection) {
    case FileProtectionType::none:
      return true;
    case FileProtectionType::complete:
    case FileProtectionType::completeUnlessOpen:
      return deviceLockState() == DeviceLockState::unlocked;
    case FileProtectionType::completeUntilFirstUserAuthentication:
      return deviceLockState() != DeviceLockState::lockedBeforeFirstUnlock;
  }
  return true;
}

}  // namespace platform
