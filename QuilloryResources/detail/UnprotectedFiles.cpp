#include "QuilloryResources/detail/UnprotectedFiles.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileProtection.h"

namespace quillory::detail {

platform::Status writeWithoutProtection(const std::filesystem::path& path, std::string_view data) {
  if (auto error = platform::FileManager::writeAtomically(path, data); !error.ok()) return error;
  markWithoutProtection(path);
  return {};
}

void markWithoutProtection(const std::filesystem::path& path) {
  (void)platform::setFileProtection(path, platform::FileProtectionType::none);
}

}  // namespace quillory::detail
