// Writing zip archives (minizip over zlib).
//
// `ZipWriter::createZipFile` writes one archive from a list of files: one entry per file, named by
// the file's last path component; a folder in the list goes in with every file below it, named
// under the folder's name ("Logs/Widget/b.log"), without entries for the folders themselves.
// Entries are deflated at the given zlib level, dated with the file's modification date (local
// time, as zip stores it). The system's archives have no password: the traditional encryption of
// the installed minizip writes entries that other zip readers reject, so a password is refused with
// an error rather than producing such an archive.
//
// The archive is built under a temporary name in the destination's folder and renamed into place
// when complete: on any failure (a listed file cannot be opened or read, the archive cannot be
// written) the result is an error and nothing is left at the destination or beside it.
// Thread-safe (no shared state); never throws.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

inline constexpr const char* kZipErrorDomain = "ZipArchiveErrorDomain";

class ZipWriter {
 public:
  [[nodiscard]] static Status createZipFile(
      const std::filesystem::path& archive, const std::vector<std::filesystem::path>& files,
      int compressionLevel = Z_DEFAULT_COMPRESSION,
      const std::optional<std::string>& password = std::nullopt);
};

}  // namespace platform
