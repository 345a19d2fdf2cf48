// Where the program's own resources (asset catalogues, string tables) are found at run time:
// `$QUILLORY_RESOURCES` when set, else the `resources` folder of the source tree the program was
// built from. Thread-safe; read anew on every call.
#pragma once

#include <filesystem>

namespace platform {

[[nodiscard]] std::filesystem::path resourcesDirectory();

}  // namespace platform
