// Lowers the data protection of the direct entries of a folder to "none", so the brand files that
// the containing app writes stay readable by the extensions while the device is locked.
//
// Only lowers, never raises; does not enter sub-folders and does not touch the folder itself.
// Never fails: a folder that cannot be listed is a no-op, a failed change is ignored, and an entry
// whose protection cannot be read is logged at info level ("Couldn't get file protection for "
// and its name, label "BrandManager") and skipped. Synchronous; any thread.
#pragma once

#include "platform/foundation/URL.h"

namespace quillory {

void removeFileProtections(const platform::URL& directory);

}  // namespace quillory
