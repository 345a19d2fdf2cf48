#include "platform/foundation/ProtectedData.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"

namespace platform {

std::string_view rawValue(DeviceLockState state) {
  switch (state) {
    case DeviceLockState::unlocked: return "unlocked";
    case DeviceLockState::locked: return "locked";
    case DeviceLockState::lockedBeforeFirstUnlock: return "lockedBeforeFirstUnlock";
  }
  return "unlocked";
}

std::optional<DeviceLockState> deviceLockStateFromString(std::string_view text) {
  for (auto state : {DeviceLockState::unlocked, DeviceLockState::locked,
                     DeviceLockState::lockedBeforeFirstUnlock}) {
    if (rawValue(state) == text) return state;
  }
  return std::nullopt;
}

std::filesystem::path deviceLockStatePath() { return deviceRoot() / "lock-state"; }

DeviceLockState deviceLockState() {
  auto text = FileManager::contentsOfFile(deviceLockStatePath());
  if (!text) return DeviceLockState::unlocked;
  std::string_view value = *text;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  return deviceLockStateFromString(value).value_or(DeviceLockState::unlocked);
}

Status setDeviceLockState(DeviceLockState state) {
  if (auto status = FileManager::createDirectory(deviceRoot()); status) return status;
  return FileManager::writeAtomically(deviceLockStatePath(), std::string(rawValue(state)) + "\n");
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
