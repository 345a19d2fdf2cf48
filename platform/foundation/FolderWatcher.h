// Follows the entries of one folder, so that a file another process writes there (a settings
// file, another device's export) is noticed at once instead of by polling.
//
// The watcher uses inotify on the folder and calls `onChange` after a file whose name `wanted`
// accepts is written, created, renamed into or out of the folder, or removed; one call at a time,
// on a serial executor of the concurrency runtime. Several events in quick succession may come as
// one call, and a call may come without a visible change (after the kernel dropped events): the
// caller looks at the folder again.
//
// Destroying the watcher stops it; once the destructor returns, `onChange` is not running and is
// never called again (so the destructor must not run inside `onChange`).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace platform {

class FolderWatcher {
 public:
  // Watches `folder` (created when missing); nullptr when the watch cannot be set up.
  [[nodiscard]] static std::unique_ptr<FolderWatcher> start(
      const std::filesystem::path& folder, std::function<bool(std::string_view name)> wanted,
      std::function<void()> onChange);

  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  [[nodiscard]] const std::filesystem::path& folder() const;

  struct Impl;

 private:
  explicit FolderWatcher(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
