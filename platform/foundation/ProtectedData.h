// Whether the device is locked, and so whether files under data protection can be read.
//
// The lock state is the device setting "lockState" ("unlocked", "locked" or
// "lockedBeforeFirstUnlock"; absent means unlocked), so every process of the device sees a change
// made by `quillory-host lock|unlock` on its next read, and a process that runs
// `startProtectedDataNotifications` hears of it at once. Files protected "complete" (or "complete
// unless open") cannot be opened while the device is locked; files protected "until first user
// authentication" cannot be opened before the first unlock after a restart; unprotected files
// always can. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/FileProtection.h"

namespace platform {

// Posted on the default notification centre of every process of the device when the device is
// unlocked (the first name) or locked (the second).
inline constexpr const char* UIApplicationProtectedDataDidBecomeAvailable =
    "UIApplicationProtectedDataDidBecomeAvailable";
inline constexpr const char* UIApplicationProtectedDataWillBecomeUnavailable =
    "UIApplicationProtectedDataWillBecomeUnavailable";

enum class DeviceLockState { unlocked, locked, lockedBeforeFirstUnlock };

[[nodiscard]] std::string_view rawValue(DeviceLockState state);
[[nodiscard]] std::optional<DeviceLockState> deviceLockStateFromString(std::string_view text);

[[nodiscard]] DeviceLockState deviceLockState();
[[nodiscard]] Status setDeviceLockState(DeviceLockState state);

// From now on, posts UIApplicationProtectedDataDidBecomeAvailable (or ...WillBecomeUnavailable) on
// the default notification centre, on a runtime thread, whenever protected data becomes available
// (unavailable) on the device, whichever process changed the lock state. Once per process; the app
// stand-in starts it as the phone's application object would. False when the device root cannot
// be watched.
bool startProtectedDataNotifications();

// The platform's "is protected data available": true only while the device is unlocked.
[[nodiscard]] bool isProtectedDataAvailable();
// Whether a file of that protection can be opened in the current lock state.
[[nodiscard]] bool canOpenFileWithProtection(FileProtectionType protection);

}  // namespace platform
