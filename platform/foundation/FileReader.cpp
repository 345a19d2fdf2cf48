/*
 * Reads a file through a plain descriptor, one reused buffer at a time, and hands each piece to a
 * callback. With ReadCheck::unchanged it can compare fstat results taken before and after the
 * read. readWholeFile is readInChunks with a callback that appends every piece to one string.
 */
#include "platform/foundation/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/foundation/FileDescriptor.h"

namespace platform {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// True only when size, modification time and status-change time all match and the size equals the
// bytes read. Example: a file truncated from 100 to 40 bytes mid-read fails this check.
bool sameFile(const struct stat& before, const struct stat& after, std::size_t total) {
  return after.st_size == before.st_size && static_cast<std::size_t>(after.st_size) == total &&
         after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
         after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
         after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

}  // namespace

Result<std::size_t> readInChunks(const std::filesystem::path& path,
                                 const std::function<void(std::string_view)>& chunk,
                                 ReadCheck check) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return posixError(errno, "open", path);
  struct stat before {};
  // This stat is taken before the first read so it serves as the baseline for the check.
  if (::fstat(fd.get(), &before) != 0) return posixError(errno, "read", path);
  if (S_ISDIR(before.st_mode)) return posixError(EISDIR, "read", path);
  // One buffer per thread: its pages are touched once per process, not once per read.
  static thread_local std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), kReadChunk);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return posixError(errno, "read", path);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // The view points into the shared buffer and is overwritten by the next read, so callbacks
    // must copy what they keep.
    chunk(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  if (check == ReadCheck::unchanged) {
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) return posixError(errno, "read", path);
    // Only regular files are compared, since other kinds of file have no meaningful size.
    if (S_ISREG(before.st_mode) && !sameFile(before, after, total)) {
      return posixError(EAGAIN, "read (the file changed while it was read)", path);
    }
  }
  return total;
}

Result<std::string> readWholeFile(const std::filesystem::path& path, ReadCheck check) {
  std::string data;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // This is only a capacity hint: if the size query fails, the string grows as pieces arrive.
  if (!ec) data.reserve(static_cast<std::size_t>(size));
  auto read = readInChunks(
      path, [&data](std::string_view piece) { data.append(piece); }, check);
  // Whatever was appended before a failure is dropped with the string.
  if (!read.ok()) return read.error();
  return data;
}

}  // namespace platform
