/*
 * Appends timestamped lines to the downloader's log file in the container and keeps that file
 * short. appendBreadcrumb formats the line and creates the folder. It then either appends to an
 * existing file with a plain O_APPEND write and trims it, or writes a new file atomically.
 * trimBreadcrumbLog rereads the whole file and rewrites only its tail.
 */
#include "BackgroundAssetsExtension/BreadcrumbLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"

namespace fs = std::filesystem;

namespace quillory {
namespace {

// Trimming starts above 100 lines and cuts to 90, which leaves room for ten appends before the
// next rewrite.
constexpr std::size_t kMaxLines = 100;
constexpr std::size_t kKeptLines = 90;

// Appends to the existing file; false when the line was not (wholly) written.
bool appendToExisting(const fs::path& file, std::string_view line) {
  // Without O_CREAT the open fails if the file has vanished since the existence check, and the
  // line is lost.
  const platform::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!fd.valid()) return false;
  while (!line.empty()) {
    const ssize_t n = ::write(fd.get(), line.data(), line.size());
    // A write interrupted by a signal is retried, and a short write continues with the remainder;
    // a zero-byte or failed write gives up.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string breadcrumbTime(platform::Date date) {
  // A formatter is not thread-safe; appends may come from several threads.
  thread_local const platform::DateFormatter formatter("yyyy-MM-dd'T'HH:mm:ss'Z'", "en_US_POSIX",
                                                       "UTC");
  return formatter.string(date);
}

void appendBreadcrumb(std::string_view message, const fs::path& container, platform::Date now) {
  const fs::path folder = container / "Logs" / "BackgroundAssets";
  (void)platform::FileManager::createDirectory(folder, true);
  const fs::path file = folder / "background-assets.log";
  std::string line = "[" + breadcrumbTime(now) + "] ";
  line += message;
  line += '\n';
  if (platform::FileManager::fileExists(file)) {
    // The trim is harmless when the append failed: it only ever cuts a file over the limit.
    (void)appendToExisting(file, line);
    trimBreadcrumbLog(file);
    return;
  }
  (void)platform::FileManager::writeAtomically(file, line);
}

void trimBreadcrumbLog(const fs::path& file) {
  platform::Result<std::string> bytes = platform::FileManager::contentsOfFile(file);
  // A file that is not valid UTF-8 is left whole.
  if (!bytes || !platform::text::isValidUTF8(*bytes)) return;
  std::vector<std::string_view> lines;
  std::string_view text = *bytes;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view piece = text.substr(0, end);
    // Empty pieces (blank lines or the tail after the final newline) are dropped, so they never
    // count toward the limit and are not written back.
    if (!piece.empty()) lines.push_back(piece);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.size() <= kMaxLines) return;
  std::string kept;
  for (std::size_t i = lines.size() - kKeptLines; i < lines.size(); ++i) {
    kept += lines[i];
    kept += '\n';
  }
  (void)platform::FileManager::writeAtomically(file, kept);
}

}  // namespace quillory
