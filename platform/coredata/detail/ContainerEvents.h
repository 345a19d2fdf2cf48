// The cloud-mirrored container's events, handed to the notification centre.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::coredata_detail {

inline constexpr int kSetupEvent = 0;
inline constexpr int kImportEvent = 1;
inline constexpr int kExportEvent = 2;

// One finished event (start and end now) of `type` for the store.
void postContainerEvent(const void* container, int type, const std::string& storeIdentifier,
                        bool succeeded, const std::optional<Error>& error);

}  // namespace platform::coredata_detail
