/*
 * Writes a zip archive from a list of paths through minizip. `createZipFile` opens a minizip
 * writer on a temporary name beside the destination and hands it to one `ArchiveBuilder`, which
 * adds each listed path: folders by recursing into their sorted children, files by streaming them
 * through a single reusable 256 KiB buffer. The writer is then closed and the temporary file
 * renamed onto the destination, or unlinked if any step failed. Each entry records the file's
 * local-time modification date and its Unix mode.
 */
#include "platform/zip/ZipWriter.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>

#include "platform/foundation/FileDescriptor.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Size of the one read buffer each builder reuses for every file it adds (256 KiB).
constexpr std::size_t kChunkSize = 256 * 1024;

// The minizip return code becomes both the error's code and part of its message, so one code can
// be reported from several operations.
Error zipError(int code, std::string_view operation, const fs::path& path) {
  return Error{
      kZipErrorDomain, code,
      std::string(operation) + " \"" + path.string() + "\": minizip error " + std::to_string(code)};
}

// If `localtime_r` fails, the date fields stay zero. The year is written in full (`tm_year` counts
// from 1900), while the month stays 0-based as `std::tm` holds it.
zip_fileinfo entryInfo(const struct stat& st) {
  zip_fileinfo info{};
  std::tm local{};
  const std::time_t seconds = st.st_mtim.tv_sec;
  if (::localtime_r(&seconds, &local) != nullptr) {
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  }
  // Unix permissions in the upper half, as Info-ZIP writes them, so unpacking keeps the modes.
  info.external_fa = static_cast<uLong>(st.st_mode & 0xFFFF) << 16;
  return info;
}

// Reads the whole file through `sink`; returns an error for a failed read.
template <class Sink>
Status readAll(int fd, const fs::path& path, std::vector<unsigned char>& buffer, Sink&& sink) {
  // Loops until `read` returns 0 at end of file. An interrupted read (EINTR) is retried, and the
  // first error from `sink` stops the loop and is returned unchanged.
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixError(errno, "read", path);
    }
    if (Status written = sink(buffer.data(), static_cast<std::size_t>(n)); !written.ok())
      return written;
  }
}

// Holds the open `zipFile` without closing it (`createZipFile` does that), the compression level,
// and the buffer shared by every file it adds.
class ArchiveBuilder {
 public:
  ArchiveBuilder(zipFile zip, int level) : zip_(zip), level_(level), buffer_(kChunkSize) {}

  // `open` follows symbolic links, so a link is added as the file or folder it points to. The
  // `FileDescriptor` closes `fd` when `add` returns, so each folder level keeps its descriptor
  // open while its children are added.
  Status add(const fs::path& path, const std::string& entryName) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixError(errno, "open", path);
    FileDescriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return posixError(errno, "open", path);
    if (S_ISDIR(st.st_mode)) return addFolder(path, entryName);
    return addFile(file.get(), path, entryName, st);
  }

 private:
  // A folder has no entry of its own: only its files go in, named below the folder's name (an
  // empty folder therefore leaves nothing in the archive).
  Status addFolder(const fs::path& path, const std::string& entryName) {
    std::error_code ec;
    // Children are collected first and sorted, so entries appear in path order whatever order the
    // listing gives. A listing error returns before any child is added.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      children.push_back(it->path());
    }
    if (ec) return posixError(ec, "list folder", path);
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      // Entry names are always joined with "/", e.g. "Logs" and "b.log" give "Logs/b.log".
      if (Status added = add(child, entryName + "/" + child.filename().string()); !added.ok())
        return added;
    }
    return {};
  }

  Status addFile(int fd, const fs::path& path, const std::string& entryName,
                 const struct stat& st) {
    zip_fileinfo info = entryInfo(st);
    // 0xFFFFFFFF is the largest value zip's 32-bit size fields can hold, so files of that size or
    // larger are written with zip64 records.
    const int zip64 = st.st_size >= 0xFFFFFFFFLL ? 1 : 0;
    // Level 0 stores the data without compression (method 0); any other level, including
    // `Z_DEFAULT_COMPRESSION` (-1), deflates.
    const int method = level_ == 0 ? 0 : Z_DEFLATED;
    // The entry uses raw deflate (`-MAX_WBITS`), as zip requires, and no password (the password
    // argument is null).
    int rc = zipOpenNewFileInZip3_64(zip_, entryName.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, method, level_, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, zip64);
    if (rc != ZIP_OK) return zipError(rc, "add file", path);
    Status status = readAll(fd, path, buffer_, [&](const unsigned char* data, std::size_t n) {
      const int written = zipWriteInFileInZip(zip_, data, static_cast<unsigned>(n));
      return written == ZIP_OK ? Status{} : Status{zipError(written, "write entry", path)};
    });
    // The entry is closed even after a failed read or write. The read or write error then takes
    // precedence over any close error.
    rc = zipCloseFileInZip(zip_);
    if (!status.ok()) return status;
    if (rc != ZIP_OK) return zipError(rc, "add file", path);
    return {};
  }

  zipFile zip_;
  int level_;
  std::vector<unsigned char> buffer_;
};

// Gives names such as "out.zip.partial-4242-0": the process id keeps processes apart, and the
// atomic counter keeps concurrent calls within one process apart.
std::string temporaryName(const fs::path& archive) {
  static std::atomic<unsigned> counter{0};
  return archive.filename().string() + ".partial-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

}  // namespace

Status ZipWriter::createZipFile(const fs::path& archive, const std::vector<fs::path>& files,
                                int compressionLevel, const std::optional<std::string>& password) {
  // The password is refused before any file is created.
  if (password) {
    return Error{kZipErrorDomain, ZIP_PARAMERROR,
                 "create archive \"" + archive.string() +
                     "\": password-protected archives are "
                     "not supported"};
  }
  const fs::path temp = archive.parent_path() / temporaryName(archive);
  zipFile zip = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    // minizip can fail without setting errno, so EIO stands in when errno is 0.
    const int err = errno != 0 ? errno : EIO;
    return posixError(err, "create archive", archive);
  }
  ArchiveBuilder builder(zip, compressionLevel);
  Status status;
  for (const fs::path& file : files) {
    // A path with a trailing separator ("Logs/") has an empty filename, so its parent's name
    // ("Logs") names the entry.
    const fs::path named = file.has_filename() ? file : file.parent_path();
    status = builder.add(file, named.filename().string());
    if (!status.ok()) break;
  }
  // `zipClose` runs even after a failure so the handle is released; its error counts only if
  // nothing failed earlier.
  const int closed = zipClose(zip, nullptr);
  if (status.ok() && closed != ZIP_OK) status = zipError(closed, "write archive", archive);
  // The temporary file sits in the destination's folder, so `rename` replaces any existing archive
  // in one step on the same file system.
  if (status.ok() && ::rename(temp.c_str(), archive.c_str()) != 0) {
    status = posixError(errno, "write archive", archive);
  }
  if (!status.ok()) ::unlink(temp.c_str());
  return status;
}

}  // namespace platform
