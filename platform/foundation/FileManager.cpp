/*
 * Implements the FileManager operations with POSIX and std::filesystem calls, turning each failure
 * into an Error through posixError. Program folders sit below programDataRoot of the main bundle's
 * identifier. Writes that must appear whole go through an unnamed file linked into place, or a
 * temporary name renamed over the target. Temporary names append uniqueSuffix after the .tmp-
 * marker, and atomicWriteTarget parses that same shape back. replaceItemAt prefers an atomic
 * exchange of two names over a sequence of renames.
 */
#include "platform/foundation/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileReader.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Builds <program data root>/Library/<name> for the main bundle, such as Library/Caches; nothing
// is created here.
fs::path libraryFolder(std::string_view name) {
  return programDataRoot(Bundle::main().bundleIdentifier) / "Library" / std::string(name);
}

// With create, makes the folder and any missing parents, and an existing folder is fine; without
// it, the call fails with ENOENT when nothing exists at the path.
Result<fs::path> programFolder(const fs::path& path, bool create) {
  if (create) {
    if (Status created = FileManager::createDirectory(path, true); !created.ok())
      return created.error();
  } else if (!FileManager::fileExists(path)) {
    return posixError(ENOENT, "locate", path);
  }
  return path;
}

Date fromTimespec(std::int64_t seconds, std::uint32_t nanoseconds) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds) +
                                                         std::chrono::nanoseconds(nanoseconds)));
}

constexpr std::string_view kTemporaryMarker = ".tmp-";

// "<pid>-<counter>-<random>", all decimal.
std::string uniqueSuffix() {
  // The pid separates processes, and the shared counter separates calls within one process. The
  // format must stay three decimal numbers, because atomicWriteTarget recognises temporary names
  // by exactly that shape.
  static std::atomic<unsigned> counter{0};
  thread_local std::random_device device;  // opening it costs more than a small write
  return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(device());
}

}  // namespace

std::optional<fs::path> FileManager::containerURL(std::string_view applicationGroupIdentifier) {
  // An empty identifier, or one the main bundle does not list among its application groups, yields
  // nothing; otherwise the folder is created or found on every call.
  if (applicationGroupIdentifier.empty()) return std::nullopt;
  const Bundle bundle = Bundle::main();
  if (std::find(bundle.applicationGroups.begin(), bundle.applicationGroups.end(),
                applicationGroupIdentifier) == bundle.applicationGroups.end()) {
    return std::nullopt;
  }
  fs::path container = appGroupContainerPath(applicationGroupIdentifier);
  if (!createDirectory(container, true).ok()) return std::nullopt;
  return container;
}

Result<fs::path> FileManager::applicationSupportDirectory(bool create) {
  return programFolder(libraryFolder("Application Support"), create);
}

Result<fs::path> FileManager::cachesDirectory(bool create) {
  return programFolder(libraryFolder("Caches"), create);
}

Result<fs::path> FileManager::preferencesDirectory(bool create) {
  return programFolder(libraryFolder("Preferences"), create);
}

fs::path FileManager::temporaryDirectory() {
  fs::path tmp = programDataRoot(Bundle::main().bundleIdentifier) / "tmp";
  (void)createDirectory(tmp, true);
  return tmp;
}

Result<fs::path> FileManager::itemReplacementDirectory() {
  fs::path base = temporaryDirectory() / "TemporaryItems";
  if (Status created = createDirectory(base, true); !created.ok()) return created.error();
  // mkdir fails with EEXIST when the name is taken, so up to 16 fresh suffixes are tried. Any
  // other error ends the loop at once, and 16 collisions in a row report EEXIST for the base
  // folder.
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = base / ("Replacement-" + uniqueSuffix());
    if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
    if (errno != EEXIST) return posixError(errno, "create folder", candidate);
  }
  return posixError(EEXIST, "create folder", base);
}

bool FileManager::fileExists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool FileManager::fileExists(const fs::path& path, bool& isDirectory) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::isRegularFile(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a file gives false here, unlike fileExists.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<Date> FileManager::creationDate(const fs::path& path) {
  struct statx stx {};
  // With AT_SYMLINK_NOFOLLOW this is the link's own birth time. A file system that keeps none
  // leaves STATX_BTIME out of the mask, which gives nullopt.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0) {
    return std::nullopt;
  }
  if ((stx.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  return fromTimespec(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
}

std::optional<Date> FileManager::modificationDate(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fromTimespec(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
}

Status FileManager::createDirectory(const fs::path& path, bool withIntermediateDirectories) {
  std::error_code ec;
  if (withIntermediateDirectories) {
    // create_directories reports no error for a path that already exists, so the is_directory
    // check turns an existing non-folder at that path into ENOTDIR.
    fs::create_directories(path, ec);
    if (!ec && !fs::is_directory(path, ec)) return posixError(ENOTDIR, "create folder", path);
  } else {
    fs::create_directory(path, ec);
  }
  if (ec) return posixError(ec, "create folder", path);
  return {};
}

Result<std::vector<fs::path>> FileManager::contentsOfDirectory(const fs::path& path) {
  std::error_code ec;
  std::vector<fs::path> entries;
  fs::directory_iterator it(path, ec);
  if (ec) return posixError(ec, "list folder", path);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) return posixError(ec, "list folder", path);
  return entries;
}

std::vector<DirectoryEntry> FileManager::enumerateSkippingHiddenFiles(const fs::path& root) {
  std::vector<DirectoryEntry> entries;
  std::error_code ec;
  // An unopenable root gives an empty list. Folders that deny reading are skipped, while any other
  // error ends the walk and keeps the entries found so far.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return entries;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.filename().string().starts_with('.')) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    DirectoryEntry entry{path, std::nullopt};
    std::error_code statError;
    // symlink_status does not follow links, so a link is never reported as a regular file; an
    // unreadable status leaves the field empty.
    fs::file_status status = it->symlink_status(statError);
    if (!statError) entry.isRegularFile = fs::is_regular_file(status);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Status FileManager::removeItem(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) {
    return posixError(ENOENT, "remove", path);
  }
  fs::remove_all(path, ec);
  if (ec) return posixError(ec, "remove", path);
  return {};
}

Status FileManager::moveItem(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return posixError(errno, "move", from);
  return {};
}

Status FileManager::replaceItemAt(const fs::path& original, const fs::path& replacement) {
  struct stat st {};
  if (::lstat(original.c_str(), &st) != 0) return posixError(errno, "replace", original);
  // RENAME_EXCHANGE swaps both names in one step, so the original path always names a complete
  // item.
  if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, original.c_str(), RENAME_EXCHANGE) ==
      0) {
    // `replacement` now holds the old item.
    std::error_code ec;
    fs::remove_all(replacement, ec);
    return {};
  }
  // Only EINVAL and ENOSYS, where the exchange is not supported, lead to the fallback; any other
  // error returns with nothing moved.
  if (errno != EINVAL && errno != ENOSYS) return posixError(errno, "replace", original);
  // A file system without exchange: a file is replaced by a rename; a folder is moved aside first.
  if (!S_ISDIR(st.st_mode)) return moveItem(replacement, original);
  // Appended piece by piece: g++ 12 at -O3 mistakes "." + name for an overlapping copy.
  std::string asideName = ".";
  asideName += original.filename().string();
  asideName += ".replaced-";
  asideName += uniqueSuffix();
  const fs::path aside = original.parent_path() / asideName;
  if (::rename(original.c_str(), aside.c_str()) != 0) return posixError(errno, "replace", original);
  // If the replacement cannot be moved in, the old folder is renamed back before the error is
  // returned.
  if (::rename(replacement.c_str(), original.c_str()) != 0) {
    const Error failed = posixError(errno, "replace", original);
    (void)::rename(aside.c_str(), original.c_str());
    return failed;
  }
  std::error_code ec;
  fs::remove_all(aside, ec);
  return {};
}

Result<std::string> FileManager::contentsOfFile(const fs::path& path) {
  auto data = readWholeFile(path);
  // Every failure of this call reads as a failed read, whichever step it was.
  if (!data.ok()) return posixError(data.error().code, "read", path);
  return std::move(data).value();
}

namespace {

// 0, or the errno of the failed write.
int writeAll(int fd, std::string_view data) {
  // Loops because write may take fewer bytes than asked: with 10 bytes and a first write of 4, p
  // moves by 4 and 6 remain. EINTR repeats the call.
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes an unnamed file in the target's folder and links it in under the target's name, so the
// name appears with all of its content at once. The folder changes once, where a temporary name
// changes it twice (create it, rename it), and a crash leaves no temporary file behind. An
// existing target is replaced through a temporary name. Returns false, having changed nothing,
// where the file system has no unnamed files or they cannot be linked (no /proc): the caller
// then writes through a temporary name itself.
bool writeUnnamed(const fs::path& path, std::string_view data, Status& status) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // O_TMPFILE opens an unnamed file in the folder. EOPNOTSUPP, EISDIR and EINVAL come from a file
  // system or kernel without that support; for them the caller falls back to a temporary name.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    status = posixError(errno, "write", path);
    return true;
  }
  if (const int err = writeAll(fd, data)) {
    ::close(fd);
    status = posixError(err, "write", path);
    return true;
  }
  char unnamed[32];
  // linkat through the /proc entry of the open descriptor gives the unnamed file a name. The 32
  // bytes hold the prefix, any int and the terminator.
  std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, unnamed, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    ::close(fd);
    return true;
  }
  // linkat never overwrites, so EEXIST means the target exists and goes through a temporary name
  // instead. Any other failure closes the unnamed file, which then disappears, and falls back.
  if (errno != EEXIST) {
    ::close(fd);
    return false;
  }
  fs::path temp = path;
  temp += std::string(kTemporaryMarker) + uniqueSuffix();
  const bool linked = ::linkat(AT_FDCWD, unnamed, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
  const int linkError = errno;
  ::close(fd);
  if (!linked) {
    status = posixError(linkError, "write", path);
  } else if (::rename(temp.c_str(), path.c_str()) != 0) {
    status = posixError(errno, "write", path);
    ::unlink(temp.c_str());
  }
  return true;
}

Status writeThroughTemporary(const fs::path& path, std::string_view data, bool sync) {
  fs::path temp = path;
  temp += std::string(kTemporaryMarker) + uniqueSuffix();
  // O_EXCL makes a name clash fail rather than share another writer's temporary file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return posixError(errno, "write", path);
  if (const int err = writeAll(fd, data)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return posixError(err, "write", path);
  }
  // fsync puts the data on disk before the rename makes it visible. close can also report a failed
  // write, so its result is checked too.
  if ((sync && ::fsync(fd) != 0) || ::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return posixError(err, "write", path);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return posixError(err, "write", path);
  }
  return {};
}

}  // namespace

Status FileManager::writeAtomically(const fs::path& path, std::string_view data) {
  return writeThroughTemporary(path, data, true);
}

Status FileManager::writeAtomicallyWithoutSync(const fs::path& path, std::string_view data) {
  Status status;
  // writeUnnamed returns true once it has settled the outcome in status, whether success or
  // failure.
  if (writeUnnamed(path, data, status)) return status;
  return writeThroughTemporary(path, data, false);
}

std::optional<std::string> FileManager::atomicWriteTarget(std::string_view fileName) {
  const std::size_t marker = fileName.rfind(kTemporaryMarker);
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  const std::string_view suffix = fileName.substr(marker + kTemporaryMarker.size());
  int numbers = 0;
  // Splits the suffix at each '-' and counts parts that are non-empty and all digits. For
  // data.json.tmp-412-7-90215 the parts are 412, 7 and 90215, so numbers reaches 3 and data.json
  // is returned; a suffix of 1-2 gives 2 and nullopt.
  for (std::size_t i = 0; i <= suffix.size(); ++numbers) {
    std::size_t end = suffix.find('-', i);
    if (end == std::string_view::npos) end = suffix.size();
    if (end == i ||
        !std::all_of(suffix.begin() + static_cast<long>(i), suffix.begin() + static_cast<long>(end),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    i = end + 1;
  }
  if (numbers != 3) return std::nullopt;
  return std::string(fileName.substr(0, marker));
}

}  // namespace platform
