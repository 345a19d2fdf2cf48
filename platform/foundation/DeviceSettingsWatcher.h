// Follows edits of a device's `settings.json` (Device.h), so that a setting changed by another
// process (a tool playing the system, a test) reaches every running process of the device.
//
// The watcher uses inotify on the device root and calls `onChange` after every write, rename or
// removal of the settings file, one call at a time, on a serial executor of the concurrency
// runtime. Several edits in quick succession may come as one call, and a call may come without a
// visible change: callers read the settings they care about again and compare.
//
// Destroying the watcher stops it; once the destructor returns, `onChange` is not running and is
// never called again (so the destructor must not run inside `onChange`).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace platform {

class DeviceSettingsWatcher {
 public:
  // Watches `root` (created when missing); nullptr when the watch cannot be set up.
  [[nodiscard]] static std::unique_ptr<DeviceSettingsWatcher> start(
      const std::filesystem::path& root, std::function<void()> onChange);

  ~DeviceSettingsWatcher();
  DeviceSettingsWatcher(const DeviceSettingsWatcher&) = delete;
  DeviceSettingsWatcher& operator=(const DeviceSettingsWatcher&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const;

  struct Impl;

 private:
  explicit DeviceSettingsWatcher(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
