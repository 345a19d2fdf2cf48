// Unpacking zip archives (minizip over zlib).
//
// `ZipReader::unzipFile` unpacks every entry of an archive below a destination folder (created
// when missing): folder entries become folders, file entries become files (an existing file of the
// same name is overwritten), and symbolic-link entries of archives made on Unix become links.
//
// Archives come from outside the program, so the whole archive is checked before the first byte
// is written, and an archive that fails a check writes nothing:
// - every entry must stay below the destination: names that are absolute ("/x", "\\server\x"),
//   start with a drive letter ("C:"), or hold a ".." component (with "/" or "\" as separator) are
//   refused, as are entries whose path runs through a link entry of the same archive, and links
//   whose target is absolute or climbs out of the destination or through another link;
// - encrypted entries, compression methods other than stored and deflate, entries larger than the
//   caller's limit for them, and an archive whose entries together claim more bytes than the
//   destination's file system has free are refused.
// While unpacking, nothing is written through a link found on disk (a link where a folder is
// expected is an error, a link where a file goes is replaced), and an entry whose data does not
// match its declared size or checksum fails the unpacking. A failure during unpacking leaves the
// entries written so far: callers unpack into a scratch folder they remove on failure.
//
// Memory stays small whatever the archive's size: data streams through one fixed buffer, and only
// the names of link entries are kept between passes. Thread-safe (no shared state); never throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/zip/ZipWriter.h"

namespace platform {

// Codes of the errors in kZipErrorDomain that unpacking reports; file system failures come as
// errors of kCocoaErrorDomain with their errno.
enum ZipReadErrorCode : int {
  kZipNotAnArchive = 100,       // not a zip archive, or its central directory is missing
  kZipDamagedArchive = 101,     // the directory or an entry's data cannot be read as zip
  kZipUnsafeEntry = 102,        // an entry would land outside the destination
  kZipEncryptedEntry = 103,     // password-protected entries are not supported
  kZipUnsupportedEntry = 104,   // compression method other than stored or deflate
  kZipChecksumMismatch = 105,   // the data's CRC-32 differs from the recorded one
  kZipSizeMismatch = 106,       // the data is shorter or longer than its declared size
  kZipInsufficientSpace = 107,  // the declared sizes exceed the free space of the destination
  kZipEntryTooLarge = 108,      // an entry's size exceeds the limit the caller set for it
};

// The most bytes the caller takes for one file entry, given its path components below the
// destination. An archive with a larger entry fails before anything is written; with the free
// space check, this also bounds the whole unpacked archive.
using ZipEntryLimit = std::function<std::uint64_t(const std::vector<std::string>& components)>;

class ZipReader {
 public:
  [[nodiscard]] static Status unzipFile(const std::filesystem::path& archive,
                                        const std::filesystem::path& destination,
                                        const ZipEntryLimit& limit = {});
};

}  // namespace platform
