/*
 * Chooses one of two sweeps of the asset directory by whether the baseline is valid, then turns
 * the removed names into one comma-separated log line.
 */
#include "QuilloryResources/detail/Leftovers.h"

#include "BrandAssetFiles/AssetDirectoryLeftovers.h"

namespace quillory::detail {

void clearLeftovers(const BrandAssetLocations& locations, const BrandAssetDirectoryLock& held,
                    bool baselineIsValid, const platform::Logger& log) {
  const auto directory = locations.assetDirectory().fileSystemPath();
  const auto removed = baselineIsValid ? removeFinishedActivationLeftovers(directory, held)
                                       : removeInterruptedWork(directory, held);
  if (removed.empty()) return;
  std::string names;
  // The separator goes only between names, so {"a", "b"} gives "a, b".
  for (const std::string& name : removed) names += (names.empty() ? "" : ", ") + name;
  log.info(PLATFORM_LOG_SITE("QuilloryResources"),
           "Removed leftovers of an interrupted run: " + names);
}

}  // namespace quillory::detail
