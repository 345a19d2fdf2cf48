// Data protection of files, kept as an extended attribute ("user.quillory.protection").
//
// On file systems without extended attributes setting the protection fails and reading it gives
// an error, outcomes that callers already treat as "protection unknown".
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform {

enum class FileProtectionType {
  none,
  complete,
  completeUnlessOpen,
  completeUntilFirstUserAuthentication,
};

[[nodiscard]] std::string_view rawValue(FileProtectionType type);

[[nodiscard]] Status setFileProtection(const std::filesystem::path& path, FileProtectionType type);
// The protection recorded for the file; an error when none is recorded or it cannot be read.
[[nodiscard]] Result<FileProtectionType> fileProtection(const std::filesystem::path& path);

}  // namespace platform
