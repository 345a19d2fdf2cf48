// The brand files of the asset directory are written without file protection, so the extensions
// can read them while the device is locked and the start-up sweep finds nothing to lower (and
// nothing it cannot read).
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/foundation/Error.h"

namespace quillory::detail {

// Writes atomically and marks the file unprotected. A failed marking is no failure: the sweep
// at start-up lowers the protection again.
[[nodiscard]] platform::Status writeWithoutProtection(const std::filesystem::path& path,
                                                      std::string_view data);

// Marks an existing file or folder unprotected; failures are ignored, as above.
void markWithoutProtection(const std::filesystem::path& path);

}  // namespace quillory::detail
