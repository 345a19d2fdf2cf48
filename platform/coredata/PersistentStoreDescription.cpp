/*
 * Text of cloud database scopes and the in-memory test on a store URL.
 */
#include "platform/coredata/PersistentStoreDescription.h"

namespace platform {

std::string describe(CloudKitDatabaseScope scope) {
  switch (scope) {
    case CloudKitDatabaseScope::publicScope:
      return "public";
    case CloudKitDatabaseScope::privateScope:
      return "private";
    case CloudKitDatabaseScope::sharedScope:
      return "shared";
  }
  return "unknown";
}

bool PersistentStoreDescription::isInMemory() const {
  if (!url) return false;
  // Normalized first, so "/dev/null/a/../b" counts as in memory, while "/dev/nullx" and relative
  // paths do not.
  const std::string text = url->lexically_normal().string();
  return text == "/dev/null" || text.rfind("/dev/null/", 0) == 0;
}

}  // namespace platform
