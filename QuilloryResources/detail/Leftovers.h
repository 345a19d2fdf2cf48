// Clearing what killed runs left in the brand asset directory, with one log line, for the brand
// service's holders of the directory's lock.
#pragma once

#include "BrandAssetFiles/BrandAssetDirectoryLock.h"
#include "QuilloryResources/BrandAssetLocations.h"
#include "platform/logging/Logger.h"

namespace quillory::detail {

// Removes what any holder may clear (AssetDirectoryLeftovers.h), and with `baselineIsValid` the
// leftovers of a finished activation too; when there were any, logs at info level "Removed
// leftovers of an interrupted run: " and their names.
void clearLeftovers(const BrandAssetLocations& locations, const BrandAssetDirectoryLock& held,
                    bool baselineIsValid, const platform::Logger& log);

}  // namespace quillory::detail
