// The lock over the brand asset directory, held across processes. A baseline activation, the
// fallback download of the seed archive and a catalog refresh each rewrite several files of the
// directory and swap its logo folder; two of them at once (two launches of the app, or the app
// and another of its processes) would wipe each other's scratch folder or mix their files. Each
// holds this lock for its whole run, so another waits for it and then finds the work done; and
// only a holder may clear what a killed run left behind, since a leftover of a dead run looks
// like the half-done work of a live one.
//
// The lock is an advisory `flock` on the file "brand-assets.lock" of the directory, made on first
// use and never deleted (deleting a lock file races with its next user). Like every file there it
// carries no file protection, so the start-up sweep leaves it alone. The kernel releases the lock
// when its holder dies, so a killed holder never leaves the directory locked. Move-only; the lock
// is released when the object goes. Within one process a second acquisition waits for the first
// like any other holder, so a holder must not acquire it again.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/concurrency/Executor.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileDescriptor.h"

namespace quillory {

class BrandAssetDirectoryLock {
 public:
  static constexpr const char* kFileName = "brand-assets.lock";

  // Takes the lock when nobody holds it: nullopt when another holder has it, an error when the
  // lock file cannot be made or opened (a missing or read-only directory).
  [[nodiscard]] static platform::Result<std::optional<BrandAssetDirectoryLock>> tryLock(
      const std::filesystem::path& assetDirectory);

  // Waits until the lock is free and takes it, without blocking the calling executor's thread (it
  // looks again every `kRetryInterval`); an error as for tryLock. Cancelling the calling task
  // ends the wait with CancellationError.
  [[nodiscard]] static platform::awaitable<platform::Result<BrandAssetDirectoryLock>> lock(
      std::filesystem::path assetDirectory);
  static constexpr std::chrono::milliseconds kRetryInterval{10};

 private:
  explicit BrandAssetDirectoryLock(platform::FileDescriptor held) : held_(std::move(held)) {}

  platform::FileDescriptor held_;
};

}  // namespace quillory
