/*
 * Writes the file atomically, then lowers its protection to none. Only a failed write is returned,
 * because the result of the marking is discarded.
 */
#include "QuilloryResources/detail/UnprotectedFiles.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileProtection.h"

namespace quillory::detail {

platform::Status writeWithoutProtection(const std::filesystem::path& path, std::string_view data) {
  if (auto written = platform::FileManager::writeAtomically(path, data); !written.ok())
    return written;
  markWithoutProtection(path);
  return {};
}

void markWithoutProtection(const std::filesystem::path& path) {
  (void)platform::setFileProtection(path, platform::FileProtectionType::none);
}

}  // namespace quillory::detail
