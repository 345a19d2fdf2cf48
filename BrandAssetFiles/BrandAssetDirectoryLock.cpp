/*
 * Takes the directory's lock file with a non-blocking exclusive flock, either once (tryLock) or by
 * polling on a timer until it succeeds (lock). The open descriptor is moved into the returned
 * object, which holds the lock for as long as it lives.
 */
#include "BrandAssetFiles/BrandAssetDirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/concurrency/Timer.h"
#include "platform/foundation/FileProtection.h"

namespace quillory {

platform::Result<std::optional<BrandAssetDirectoryLock>> BrandAssetDirectoryLock::tryLock(
    const std::filesystem::path& assetDirectory) {
  const std::filesystem::path path = assetDirectory / kFileName;
  platform::FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return platform::posixError(errno, "open", path);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // EINTR counts as busy like EWOULDBLOCK, so the caller, or lock's loop, simply tries again.
    if (errno == EWOULDBLOCK || errno == EINTR) return std::optional<BrandAssetDirectoryLock>();
    return platform::posixError(errno, "lock", path);
  }
  // Resetting the protection is best effort: a failure to read or set it never gives up the lock
  // already taken.
  if (auto protection = platform::fileProtection(path);
      !protection.ok() || *protection != platform::FileProtectionType::none) {
    (void)platform::setFileProtection(path, platform::FileProtectionType::none);
  }
  return std::optional<BrandAssetDirectoryLock>(BrandAssetDirectoryLock(std::move(fd)));
}

platform::awaitable<platform::Result<BrandAssetDirectoryLock>> BrandAssetDirectoryLock::lock(
    std::filesystem::path assetDirectory) {
  for (;;) {
    auto attempt = tryLock(assetDirectory);
    if (!attempt.ok()) co_return attempt.error();
    if (*attempt) co_return std::move(**attempt);
    co_await platform::sleepFor(kRetryInterval);
  }
}

}  // namespace quillory
