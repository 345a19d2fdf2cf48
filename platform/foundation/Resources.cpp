/*
 * Returns a nonempty QUILLORY_RESOURCES environment value, else the build-time
 * QUILLORY_RESOURCES_DIR; an empty value counts as unset.
 */
#include "platform/foundation/Resources.h"

#include <cstdlib>

#ifndef QUILLORY_RESOURCES_DIR
#define QUILLORY_RESOURCES_DIR "resources"
#endif

namespace platform {

std::filesystem::path resourcesDirectory() {
  if (const char* env = std::getenv("QUILLORY_RESOURCES"); env != nullptr && *env != '\0') {
    return env;
  }
  return QUILLORY_RESOURCES_DIR;
}

}  // namespace platform
