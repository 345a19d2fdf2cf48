/*
 * Unpacks a zip archive into a destination folder, reading it through minizip with custom
 * positioned-read callbacks. `Unpacking::run` fixes the order: open the archive, then a checking
 * pass over every entry (names, encryption, compression method, size limits, link targets, free
 * space) before anything is written, then creation of the destination, then an extraction pass. An
 * archive that is only an end record is recognised separately and just creates the destination.
 * Both passes rebuild each entry from the central directory. All writes go through `*at` calls
 * relative to the destination's descriptor and refuse to follow links on the way.
 */
#include "platform/zip/ZipReader.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Size of `buffer_`, the most data one `unzReadCurrentFile` call in `readData` can return.
constexpr std::size_t kBufferSize = 128 * 1024;
// Zip stores names in 16 bits.
constexpr std::size_t kNameBufferSize = 65536;
// Longer link targets than the system's own path limit cannot name anything.
constexpr std::uint64_t kMaxLinkTarget = 4096;
// "Version made by" hosts whose external attributes carry Unix modes.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostDarwin = 19;

// ---- Reading the archive
// minizip reads an archive in small pieces: a directory record, a local header, an entry's data.
// Positioned reads through two read-ahead windows serve those pieces with few system calls: one
// window follows the central directory, the other the entries' data, which lie in order.
constexpr std::size_t kWindowSize = 64 * 1024;

// The stream state minizip hands back to every callback; `openInput` allocates it and `closeInput`
// deletes it. `position` is the logical read offset, `failed` records a failed `pread` for
// `errorInput`, and `uses` is a counter that stamps windows for least-recently-used replacement.
struct ArchiveInput {
  // A cached byte range [start, start + length) of the file; a length of 0 marks the window empty.
  struct Window {
    std::uint64_t start = 0;
    std::size_t length = 0;
    std::uint64_t lastUse = 0;
    std::vector<char> bytes = std::vector<char>(kWindowSize);
  };

  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  std::uint64_t uses = 0;
  bool failed = false;
  Window windows[2];

  // Finds the window holding offset `at`, or null; empty windows never match.
  Window* windowAt(std::uint64_t at) {
    for (Window& w : windows) {
      if (w.length > 0 && at >= w.start && at < w.start + w.length) return &w;
    }
    return nullptr;
  }
};

voidpf ZCALLBACK openInput(voidpf, const void* filename, int mode) {
  // Only read mode is served, so any attempt to open for writing fails the open in minizip.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  const int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto* input = new ArchiveInput;
  input->fd = fd;
  // The size bounds reads in `readInput` and is the base for SEEK_END.
  input->size = static_cast<std::uint64_t>(st.st_size);
  return input;
}

// `pread` retried on EINTR; returns the byte count, 0 at end of file, or -1 with errno set.
ssize_t readAt(int fd, char* into, std::size_t size, std::uint64_t at) {
  for (;;) {
    const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(at));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Copies from a window when one covers `position`. On a miss, a request of at least 64 KiB is read
// straight into the caller's buffer, bypassing the windows. A smaller request refills a window
// from `position`. For example, 100 bytes at 70000 with both windows empty fill window 0 from
// 70000 on and copy 100 bytes. A short count means end of file or failure.
uLong ZCALLBACK readInput(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* in = static_cast<ArchiveInput*>(stream);
  char* out = static_cast<char*>(buffer);
  uLong done = 0;
  while (done < size && in->position < in->size) {
    ArchiveInput::Window* w = in->windowAt(in->position);
    if (w == nullptr) {
      const std::size_t wanted = size - done;
      if (wanted >= kWindowSize) {
        const ssize_t n = readAt(in->fd, out + done, wanted, in->position);
        if (n <= 0) {
          in->failed = n < 0;
          break;
        }
        done += static_cast<uLong>(n);
        in->position += static_cast<std::uint64_t>(n);
        continue;
      }
      // The least recently used window is refilled, with ties going to window 0, so the directory
      // reader's window and the data reader's window each survive the other's refills.
      w = in->windows[0].lastUse <= in->windows[1].lastUse ? &in->windows[0] : &in->windows[1];
      const ssize_t n = readAt(in->fd, w->bytes.data(), kWindowSize, in->position);
      if (n <= 0) {
        in->failed = n < 0;
        w->length = 0;
        break;
      }
      w->start = in->position;
      w->length = static_cast<std::size_t>(n);
    }
    w->lastUse = ++in->uses;
    const std::size_t offset = static_cast<std::size_t>(in->position - w->start);
    // A request that runs past the window's end takes what the window holds and loops to refill
    // from the new position.
    const std::size_t take = std::min<std::size_t>(w->length - offset, size - done);
    std::memcpy(out + done, w->bytes.data() + offset, take);
    done += static_cast<uLong>(take);
    in->position += take;
  }
  return done;
}

// The archive is never written; any write reports 0 bytes.
uLong ZCALLBACK writeInput(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellInput(voidpf, voidpf stream) {
  return static_cast<ArchiveInput*>(stream)->position;
}

// Seeks are not bounded by the size; a position at or past the end just makes `readInput` return
// 0. The windows stay valid because they are keyed by file offset.
long ZCALLBACK seekInput(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* in = static_cast<ArchiveInput*>(stream);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      in->position = offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
      in->position += offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_END:
      in->position = in->size + offset;
      return 0;
    default:
      return -1;
  }
}

// Frees the state made by `openInput` and reports `close`'s result.
int ZCALLBACK closeInput(voidpf, voidpf stream) {
  auto* in = static_cast<ArchiveInput*>(stream);
  const int rc = ::close(in->fd);
  delete in;
  return rc;
}

// Reports -1 once any read failed, 0 otherwise.
int ZCALLBACK errorInput(voidpf, voidpf stream) {
  return static_cast<ArchiveInput*>(stream)->failed ? -1 : 0;
}

enum class EntryKind { folder, file, link };

// `info` is minizip's directory record; `permissions` keeps 0644 unless the entry carries a Unix
// mode.
struct Entry {
  std::string name;                     // as stored
  std::vector<std::string> components;  // below the destination; empty for the destination itself
  EntryKind kind = EntryKind::file;
  unz_file_info64 info{};
  unsigned permissions = 0644;
};

// A link found during the checking pass, kept until all links are known.
struct Link {
  std::vector<std::string> components;
  std::string target;
};

// Joins the first `count` components with "/"; `count` must not exceed the size, and 0 gives an
// empty string.
std::string joined(const std::vector<std::string>& components, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += components[i];
  }
  return out;
}

std::string joined(const std::vector<std::string>& components) {
  return joined(components, components.size());
}

// Splits a stored name or link target at "/" and "\" (archives made on other systems use either),
// dropping empty and "." components.
std::vector<std::string> splitPath(std::string_view text) {
  // For example "a\./b//c" gives {"a", "b", "c"}; ".." components are kept so that callers can
  // reject or resolve them.
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c == '/' || c == '\\') {
      if (!current.empty() && current != ".") parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty() && current != ".") parts.push_back(std::move(current));
  return parts;
}

// True for a leading "/" or "\" and for a drive-letter prefix such as "C:".
bool startsAbsolute(std::string_view text) {
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) return true;
  const bool driveLetter =
      text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return driveLetter;
}

// Quotes text for messages, writing NUL as "\0"; other characters, quotes included, pass
// unchanged.
std::string inQuotes(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

class Unpacking {
 public:
  // `limit_` stores a reference, so the caller's limit must outlive the object, as it does within
  // `unzipFile`.
  Unpacking(const fs::path& archive, const fs::path& destination, const ZipEntryLimit& limit)
      : archive_(archive),
        destination_(destination),
        limit_(limit),
        buffer_(kBufferSize),
        name_(kNameBufferSize) {}

  ~Unpacking() {
    // `closeFolder` runs first and skips `folderFd_` when it is the root descriptor, so the root
    // is closed exactly once.
    closeFolder();
    if (rootFd_ >= 0) ::close(rootFd_);
    if (zip_ != nullptr) unzClose(zip_);
  }
  Unpacking(const Unpacking&) = delete;
  Unpacking& operator=(const Unpacking&) = delete;

  // The destination is created only after `check` succeeds, so a rejected archive leaves no folder
  // or entries behind.
  Status run() {
    if (Status opened = open(); !opened.ok()) return opened;
    if (empty_) return openDestination();
    if (Status checked = check(); !checked.ok()) return checked;
    if (Status prepared = openDestination(); !prepared.ok()) return prepared;
    return extract();
  }

 private:
  // ---- Errors
  Error error(int code, const std::string& what) const {
    return Error{kZipErrorDomain, code, "unpack " + inQuotes(archive_.string()) + ": " + what};
  }
  Error entryError(int code, const Entry& entry, const std::string& what) const {
    return error(code, "entry " + inQuotes(entry.name) + " " + what);
  }
  Error outside(const Entry& entry, const std::string& why) const {
    return entryError(
        kZipUnsafeEntry, entry,
        "would be placed outside " + inQuotes(destination_.string()) + " (" + why + ")");
  }

  // ---- Archive
  Status open() {
    // Routes all of minizip's file access through the windowed callbacks above; no opaque pointer
    // is needed.
    zlib_filefunc64_def input{&openInput, &readInput,  &writeInput, &tellInput,
                              &seekInput, &closeInput, &errorInput, nullptr};
    zip_ = unzOpen2_64(archive_.c_str(), &input);
    if (zip_ != nullptr) return {};
    // When minizip cannot open the file, the first bytes are read again to tell an empty archive
    // from a truncated one or a non-archive.
    const int fd = ::open(archive_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixError(errno, "unpack", archive_);
    // An end-of-central-directory record without a comment is 22 bytes.
    unsigned char magic[22] = {};
    const ssize_t n = ::read(fd, magic, sizeof magic);
    char more = 0;
    // `whole` is true only for a file of exactly 22 bytes: a full read followed by a read that
    // finds end of file.
    const bool whole = n == static_cast<ssize_t>(sizeof magic) && ::read(fd, &more, 1) == 0;
    ::close(fd);
    // minizip refuses an archive without entries, which is only its end record.
    if (whole && std::equal(magic, magic + 4, "PK\5\6") &&
        std::all_of(magic + 4, magic + 22, [](unsigned char c) { return c == 0; })) {
      empty_ = true;
      return {};
    }
    // A file that starts like a zip archive but has no readable directory lost its end.
    if (n >= 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4) {
      return error(kZipNotAnArchive,
                   "the archive is truncated or damaged: its central directory is missing");
    }
    return error(kZipNotAnArchive, "not a zip archive");
  }

  // Reads the current entry's directory record.
  Result<Entry> currentEntry() {
    Entry entry;
    const int rc = unzGetCurrentFileInfo64(
        zip_, &entry.info, name_.data(), static_cast<uLong>(name_.size()), nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) {
      return error(kZipDamagedArchive,
                   "its directory cannot be read (minizip error " + std::to_string(rc) + ")");
    }
    // The copy is bounded by the name buffer in case the recorded length exceeds it.
    const std::size_t length = std::min<std::size_t>(entry.info.size_filename, name_.size());
    entry.name.assign(name_.data(), length);

    // The high byte of "version made by" names the host, and the high 16 bits of the external
    // attributes hold the Unix mode; a mode of 0 counts as none.
    const unsigned host = static_cast<unsigned>(entry.info.version >> 8) & 0xFF;
    const unsigned mode = static_cast<unsigned>(entry.info.external_fa >> 16) & 0xFFFF;
    const bool hasUnixMode = (host == kHostUnix || host == kHostDarwin) && mode != 0;
    const bool namedAsFolder =
        !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    // A trailing separator makes a folder even without a Unix mode.
    if (namedAsFolder || (hasUnixMode && S_ISDIR(mode))) {
      entry.kind = EntryKind::folder;
    } else if (hasUnixMode && S_ISLNK(mode)) {
      entry.kind = EntryKind::link;
    }
    // Never set-user-ID and the like; the owner can always rewrite what it unpacked.
    if (hasUnixMode) entry.permissions = (mode & 0777) | 0600;
    return entry;
  }

  // Checks a stored name and sets the entry's components.
  Status checkName(Entry& entry) const {
    if (entry.name.empty()) return entryError(kZipUnsafeEntry, entry, "has no name");
    if (entry.name.find('\0') != std::string::npos) {
      return entryError(kZipUnsafeEntry, entry, "has a name with a NUL character");
    }
    if (startsAbsolute(entry.name)) return outside(entry, "an absolute path");
    entry.components = splitPath(entry.name);
    for (const std::string& part : entry.components) {
      // Any ".." is rejected, even one like "a/../b" that would stay inside.
      if (part == "..") return outside(entry, "a \"..\" component");
    }
    // A folder entry such as "./" maps to the destination itself and is allowed; any other kind
    // with no components is not.
    if (entry.components.empty() && entry.kind != EntryKind::folder) {
      return entryError(kZipUnsafeEntry, entry, "names the destination itself");
    }
    return {};
  }

  // Reads a link entry's target (its data).
  Result<std::string> readLinkTarget(const Entry& entry) {
    // The declared size is checked before any data is read; `readData` then holds the data to that
    // size.
    if (entry.info.uncompressed_size > kMaxLinkTarget) {
      return entryError(kZipUnsafeEntry, entry, "is a link with an overlong target");
    }
    std::string target;
    if (Status collected = readData(entry,
                                    [&](const char* data, std::size_t n) -> Status {
                                      target.append(data, n);
                                      return {};
                                    });
        !collected.ok()) {
      return collected.error();
    }
    return target;
  }

  // A link's target, resolved from the link's folder, must stay below the destination and must
  // not run through another link (whose own target could lead anywhere).
  Status checkLink(const Entry& entry, const std::string& target,
                   const std::set<std::string>& links) const {
    if (target.empty()) return entryError(kZipUnsafeEntry, entry, "is a link without target");
    if (target.find('\0') != std::string::npos) {
      return entryError(kZipUnsafeEntry, entry, "is a link whose target holds a NUL character");
    }
    if (startsAbsolute(target)) return outside(entry, "a link to an absolute path");
    // `at` starts as the link's own folder; `checkName` guarantees the components are not empty.
    std::vector<std::string> at(entry.components.begin(), entry.components.end() - 1);
    const std::vector<std::string> steps = splitPath(target);
    // Example: link "a/l" with target "../b/c" goes {"a"}, then {}, then {"b"}, which is looked up
    // among the links, then {"b", "c"}. A target of "../../x" fails at the second "..".
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i] == "..") {
        if (at.empty()) return outside(entry, "a link that climbs out");
        at.pop_back();
        continue;
      }
      at.push_back(steps[i]);
      // Only intermediate steps are looked up; the target's last component is not.
      if (i + 1 < steps.size() && links.count(joined(at)) > 0) {
        return outside(entry, "a link through another link");
      }
    }
    return {};
  }

  // The whole archive, before anything is written.
  Status check() {
    // `declared` sums the files' sizes for the free-space check; `links` and `linkPaths` are
    // filled during the walk.
    std::uint64_t declared = 0;
    std::vector<Link> links;
    std::set<std::string> linkPaths;
    const Status walked = forEachEntry([&](Entry& entry) -> Status {
      if (Status name = checkName(entry); !name.ok()) return name;
      // Bit 0 of the general purpose flag marks an encrypted entry.
      if ((entry.info.flag & 1) != 0) {
        return entryError(kZipEncryptedEntry, entry,
                          "is encrypted; password-protected archives are not supported");
      }
      // Method 0 is stored and `Z_DEFLATED` is deflate; folders are exempt since they carry no
      // data.
      if (entry.kind != EntryKind::folder && entry.info.compression_method != 0 &&
          entry.info.compression_method != Z_DEFLATED) {
        return entryError(kZipUnsupportedEntry, entry,
                          "uses compression method " +
                              std::to_string(entry.info.compression_method) +
                              "; only stored and deflated entries are supported");
      }
      if (entry.kind == EntryKind::file) {
        const std::uint64_t size = entry.info.uncompressed_size;
        // The data is checked against the declared size as it inflates, so a limit on the
        // declared size holds for the bytes written too.
        if (limit_) {
          const std::uint64_t most = limit_(entry.components);
          if (size > most) {
            return entryError(kZipEntryTooLarge, entry,
                              "declares " + std::to_string(size) +
                                  " bytes, more than its limit of " + std::to_string(most) +
                                  " bytes");
          }
        }
        // Saturating addition: with declared at max - 10 and a size of 20, the sum stays at max
        // rather than wrapping.
        declared = size > std::numeric_limits<std::uint64_t>::max() - declared
                       ? std::numeric_limits<std::uint64_t>::max()
                       : declared + size;
      } else if (entry.kind == EntryKind::link) {
        Result<std::string> target = readLinkTarget(entry);
        if (!target) return target.error();
        // Links are only checked after the walk, so a link can be tested against links that appear
        // later in the archive.
        links.push_back(Link{entry.components, std::move(*target)});
        linkPaths.insert(joined(entry.components));
      }
      return {};
    });
    if (!walked.ok()) return walked;

    if (!links.empty()) {
      for (const Link& link : links) {
        Entry entry;
        entry.name = joined(link.components);
        entry.components = link.components;
        if (Status checked = checkLink(entry, link.target, linkPaths); !checked.ok())
          return checked;
      }
      // No entry may be placed below a link: the link's target decides where it would land.
      if (Status clear = forEachEntry([&](Entry& entry) -> Status {
            if (Status name = checkName(entry); !name.ok()) return name;
            // Only proper prefixes are tested; an entry's full path equal to a link path is that
            // link itself.
            for (std::size_t n = 1; n < entry.components.size(); ++n) {
              if (linkPaths.count(joined(entry.components, n)) > 0) {
                return outside(entry, "a path through a link");
              }
            }
            return {};
          });
          !clear.ok()) {
        return clear;
      }
    }
    return checkSpace(declared);
  }

  // The destination may not exist yet, so free space is measured at its nearest existing ancestor.
  // For a missing relative path such as "x" the walk reaches an empty path and the check is
  // skipped, as it is when `statvfs` fails.
  Status checkSpace(std::uint64_t declared) const {
    fs::path probe = destination_;
    std::error_code ec;
    while (!probe.empty() && !fs::exists(probe, ec)) {
      // The root is its own parent; stopping there ends the loop.
      if (probe == probe.parent_path()) break;
      probe = probe.parent_path();
    }
    struct statvfs st {};
    if (probe.empty() || ::statvfs(probe.c_str(), &st) != 0) return {};
    // Blocks available to unprivileged users times the fragment size gives free bytes.
    const std::uint64_t available = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    if (declared > available) {
      return error(kZipInsufficientSpace, "its entries claim " + std::to_string(declared) +
                                              " bytes, more than the " + std::to_string(available) +
                                              " bytes free at " + inQuotes(probe.string()));
    }
    return {};
  }

  template <class Visit>
  Status forEachEntry(Visit&& visit) {
    int rc = unzGoToFirstFile(zip_);
    while (rc == UNZ_OK) {
      Result<Entry> entry = currentEntry();
      if (!entry) return entry.error();
      if (Status visited = visit(*entry); !visited.ok()) return visited;
      rc = unzGoToNextFile(zip_);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
      return error(kZipDamagedArchive,
                   "its directory cannot be read (minizip error " + std::to_string(rc) + ")");
    }
    return {};
  }

  // Streams the current entry's data through `sink`, checking its size and checksum.
  template <class Sink>
  Status readData(const Entry& entry, Sink&& sink) {
    // `readData` streams whichever entry is current, so it must run inside a `forEachEntry` visit
    // for that entry.
    int rc = unzOpenCurrentFile(zip_);
    if (rc != UNZ_OK) {
      return entryError(kZipDamagedArchive, entry,
                        "cannot be read (minizip error " + std::to_string(rc) + ")");
    }
    std::uint64_t total = 0;
    Status status;
    for (;;) {
      const int n = unzReadCurrentFile(zip_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
      if (n == 0) break;
      if (n < 0) {
        status = entryError(kZipDamagedArchive, entry,
                            n == Z_DATA_ERROR
                                ? std::string("holds damaged compressed data")
                                : "cannot be read; the archive is truncated or damaged (minizip "
                                  "error " +
                                      std::to_string(n) + ")");
        break;
      }
      total += static_cast<std::uint64_t>(n);
      // Reading stops as soon as the data outgrows its declared size, before the excess reaches
      // `sink`, so size limits hold for bytes written.
      if (total > entry.info.uncompressed_size) {
        status = entryError(kZipSizeMismatch, entry, "holds more data than its declared size");
        break;
      }
      status = sink(buffer_.data(), static_cast<std::size_t>(n));
      if (!status.ok()) break;
    }
    // The current file is always closed, even after a failure, and its CRC result only counts once
    // the size matched.
    rc = unzCloseCurrentFile(zip_);
    if (!status.ok()) return status;
    // A short entry is reported as a size mismatch ahead of any checksum error.
    if (total != entry.info.uncompressed_size) {
      return entryError(kZipSizeMismatch, entry,
                        "holds " + std::to_string(total) + " bytes, not its declared " +
                            std::to_string(entry.info.uncompressed_size));
    }
    if (rc == UNZ_CRCERROR) {
      return entryError(kZipChecksumMismatch, entry, "fails its CRC-32 check");
    }
    if (rc != UNZ_OK) {
      return entryError(kZipDamagedArchive, entry,
                        "cannot be read (minizip error " + std::to_string(rc) + ")");
    }
    return {};
  }

  // ---- Destination
  Status openDestination() {
    // An existing destination is accepted; `rootFd_` anchors every later `*at` call.
    std::error_code ec;
    fs::create_directories(destination_, ec);
    if (ec) return posixError(ec, "unpack into", destination_);
    rootFd_ = ::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) return posixError(errno, "unpack into", destination_);
    return {};
  }

  // Forgets the cached folder, never closing the root descriptor.
  void closeFolder() {
    if (folderFd_ >= 0 && folderFd_ != rootFd_) ::close(folderFd_);
    folderFd_ = -1;
    folderPath_.clear();
  }

  // The folder of the first `count` components, created as needed, never through a link. The
  // last folder stays open: entries of one folder usually follow each other.
  Result<int> folder(const std::vector<std::string>& components, std::size_t count) {
    const std::string path = joined(components, count);
    if (folderFd_ >= 0 && path == folderPath_) return folderFd_;
    closeFolder();
    int fd = rootFd_;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& part = components[i];
      // An existing folder is fine; the 0755 mode is subject to the umask.
      if (::mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) {
        const int err = errno;
        if (fd != rootFd_) ::close(fd);
        return posixError(err, "create folder", destination_ / joined(components, i + 1));
      }
      // O_NOFOLLOW makes a link fail with ELOOP, and a file in the way fails with ENOTDIR.
      const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // errno is saved before the `close` just below can change it.
      const int err = errno;
      if (fd != rootFd_) ::close(fd);
      if (next < 0) {
        const fs::path at = destination_ / joined(components, i + 1);
        if (err == ELOOP || err == ENOTDIR) {
          return Error{kZipErrorDomain, kZipUnsafeEntry,
                       "unpack " + inQuotes(archive_.string()) + ": " + inQuotes(at.string()) +
                           " is not a folder (a file or a link is in the way)"};
        }
        return posixError(err, "open folder", at);
      }
      fd = next;
    }
    folderFd_ = fd;
    folderPath_ = path;
    return fd;
  }

  Status extract() {
    // Entries are written in archive order, and the first failure stops the walk, leaving earlier
    // entries on disk.
    return forEachEntry([&](Entry& entry) -> Status {
      if (Status name = checkName(entry); !name.ok()) return name;
      switch (entry.kind) {
        case EntryKind::folder: {
          // A folder entry with no components resolves to the root and creates nothing.
          Result<int> fd = folder(entry.components, entry.components.size());
          return fd ? Status{} : Status{fd.error()};
        }
        case EntryKind::file:
          return writeFile(entry);
        case EntryKind::link:
          return writeLink(entry);
      }
      return {};
    });
  }

  Status writeFile(const Entry& entry) {
    // `checkName` guarantees a file has at least one component, so the count here cannot
    // underflow.
    Result<int> dir = folder(entry.components, entry.components.size() - 1);
    if (!dir) return dir.error();
    const std::string& leaf = entry.components.back();
    const fs::path at = destination_ / joined(entry.components);
    // An existing file is truncated and overwritten; O_NOFOLLOW turns a link at the leaf into
    // ELOOP.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(*dir, leaf.c_str(), kFlags, entry.permissions);
    if (fd < 0 && errno == ELOOP) {
      // A link where a file goes is replaced, never written through.
      if (::unlinkat(*dir, leaf.c_str(), 0) != 0) return posixError(errno, "replace link", at);
      // Only one retry after removing the link; a second failure is reported as a create error.
      fd = ::openat(*dir, leaf.c_str(), kFlags, entry.permissions);
    }
    if (fd < 0) return posixError(errno, "create file", at);
    Status status = readData(entry, [&](const char* data, std::size_t n) -> Status {
      while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return posixError(errno, "write file", at);
        data += w;
        n -= static_cast<std::size_t>(w);
      }
      return {};
    });
    // The date is only set after all data was written without error.
    if (status.ok()) setModificationDate(fd, entry);
    // A failed `close` is reported only when nothing failed before it.
    if (::close(fd) != 0 && status.ok()) status = posixError(errno, "write file", at);
    return status;
  }

  // The stored date is taken as local time with a full year, so 1900 is subtracted; `tm_isdst` of
  // -1 lets `mktime` decide daylight saving. The access time is left unchanged, and failures are
  // ignored.
  static void setModificationDate(int fd, const Entry& entry) {
    std::tm local{};
    local.tm_year = static_cast<int>(entry.info.tmu_date.tm_year) - 1900;
    local.tm_mon = static_cast<int>(entry.info.tmu_date.tm_mon);
    local.tm_mday = static_cast<int>(entry.info.tmu_date.tm_mday);
    local.tm_hour = static_cast<int>(entry.info.tmu_date.tm_hour);
    local.tm_min = static_cast<int>(entry.info.tmu_date.tm_min);
    local.tm_sec = static_cast<int>(entry.info.tmu_date.tm_sec);
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    if (when == static_cast<std::time_t>(-1)) return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    (void)::futimens(fd, times);
  }

  Status writeLink(const Entry& entry) {
    Result<std::string> target = readLinkTarget(entry);
    if (!target) return target.error();
    // A link already on disk in the target's way could lead out; the archive's own were checked.
    std::vector<std::string> at(entry.components.begin(), entry.components.end() - 1);
    const std::vector<std::string> steps = splitPath(*target);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
      if (steps[i] == "..") {
        if (!at.empty()) at.pop_back();
        continue;
      }
      at.push_back(steps[i]);
      struct stat st {};
      if (::fstatat(rootFd_, joined(at).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        return outside(entry, "a link through a link on disk");
      }
    }
    Result<int> dir = folder(entry.components, entry.components.size() - 1);
    if (!dir) return dir.error();
    const std::string& leaf = entry.components.back();
    const fs::path path = destination_ / joined(entry.components);
    // When the name is taken, the existing item is removed and the link made again; `unlinkat`
    // with flag 0 fails on a folder, which answers the "replace" error.
    if (::symlinkat(target->c_str(), *dir, leaf.c_str()) == 0) return {};
    if (errno != EEXIST) return posixError(errno, "create link", path);
    if (::unlinkat(*dir, leaf.c_str(), 0) != 0) return posixError(errno, "replace", path);
    if (::symlinkat(target->c_str(), *dir, leaf.c_str()) != 0) {
      return posixError(errno, "create link", path);
    }
    return {};
  }

  fs::path archive_;
  fs::path destination_;
  const ZipEntryLimit& limit_;
  // minizip's handle, opened by `open` and closed by the destructor.
  unzFile zip_ = nullptr;
  // Set by `open` for an archive that is only its end record; `run` then skips both passes.
  bool empty_ = false;
  int rootFd_ = -1;
  // The cached folder's descriptor, which may equal `rootFd_`; `folderPath_` is its joined path.
  int folderFd_ = -1;
  std::string folderPath_;
  // Reused for every entry's data and every stored name.
  std::vector<char> buffer_;
  std::vector<char> name_;
};

}  // namespace

Status ZipReader::unzipFile(const fs::path& archive, const fs::path& destination,
                            const ZipEntryLimit& limit) {
  // A fresh `Unpacking` per call; its destructor closes the archive and every descriptor on each
  // return path.
  Unpacking unpacking(archive, destination, limit);
  return unpacking.run();
}

}  // namespace platform
