/*
 * Runs a FolderWatcher on the device root whose name filter passes only settings.json, so edits of
 * other entries there never reach onChange. Impl holds that watcher, and root() reports the folder
 * the watcher itself is watching.
 */
#include "platform/foundation/DeviceSettingsWatcher.h"

#include <string_view>

#include "platform/foundation/FolderWatcher.h"

namespace platform {

namespace {
constexpr std::string_view kSettingsFileName = "settings.json";
}  // namespace

struct DeviceSettingsWatcher::Impl {
  std::unique_ptr<FolderWatcher> watcher;
};

std::unique_ptr<DeviceSettingsWatcher> DeviceSettingsWatcher::start(
    const std::filesystem::path& root, std::function<void()> onChange) {
  // A failed watch setup yields nullptr here rather than a watcher that never fires.
  auto watcher = FolderWatcher::start(
      root, [](std::string_view name) { return name == kSettingsFileName; }, std::move(onChange));
  if (!watcher) return nullptr;
  auto impl = std::make_shared<Impl>();
  impl->watcher = std::move(watcher);
  return std::unique_ptr<DeviceSettingsWatcher>(new DeviceSettingsWatcher(std::move(impl)));
}

DeviceSettingsWatcher::DeviceSettingsWatcher(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DeviceSettingsWatcher::~DeviceSettingsWatcher() = default;

const std::filesystem::path& DeviceSettingsWatcher::root() const {
  return impl_->watcher->folder();
}

}  // namespace platform
