/*
 * Lists only the folder's direct entries and, for each, reads its protection and sets it to none
 * when it differs. A folder that cannot be listed returns at once, and a failed change is dropped.
 */
#include "QuilloryResources/RemoveFileProtections.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileProtection.h"
#include "platform/logging/Logger.h"

namespace quillory {

void removeFileProtections(const platform::URL& directory) {
  const platform::Logger log("BrandManager");
  auto entries = platform::FileManager::contentsOfDirectory(directory.fileSystemPath());
  if (!entries) return;
  for (const std::filesystem::path& entry : *entries) {
    auto protection = platform::fileProtection(entry);
    if (!protection) {
      log.info(PLATFORM_LOG_SITE("QuilloryResources"),
               [&] { return "Couldn't get file protection for " + entry.filename().string(); });
      continue;
    }
    // Entries already at none are left alone, so no change is attempted for them.
    if (*protection != platform::FileProtectionType::none) {
      (void)platform::setFileProtection(entry, platform::FileProtectionType::none);
    }
  }
}

}  // namespace quillory
