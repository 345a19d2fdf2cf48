// What a baseline activation or a catalog refresh leaves in the brand asset directory when its
// process dies part way, and the clearing of it. Every removal needs the directory's lock: the
// same items are the live work of a holder that is still running.
//
// An activation writes "baseline-state.json" and then deletes "logos.zip" and its scratch folder
// "baseline-staging"; dying in between leaves both beside a valid baseline, and nothing would ever
// use or remove them. A refresh writes the catalog, the watermark and the logos through temporary
// names ("<name>.tmp-..."); dying during a write leaves the temporary file.
//
// Each returns the names of the items removed (relative to the directory), for the caller's log;
// removals that fail are skipped silently and tried again by the next holder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "BrandAssetFiles/BrandAssetDirectoryLock.h"

namespace quillory {

// What any holder of the lock may clear, since no other run is at work: the scratch folder, the
// temporary files of the catalog's, the watermark's, the state file's and the logos' writes, the
// fallback download's "logos.zip.app-download" and a logo folder moved aside while it was being
// replaced. A staged "logos.zip" is kept: it may still wait for its activation.
std::vector<std::string> removeInterruptedWork(const std::filesystem::path& assetDirectory,
                                               const BrandAssetDirectoryLock& held);

// For a directory whose baseline is valid: the above, and "logos.zip" when it was put in place no
// later than "baseline-state.json" was written (so it is the archive that activation unpacked, or
// an older one). An archive staged after the baseline was written is kept: it may be the one that
// repairs an incomplete baseline.
std::vector<std::string> removeFinishedActivationLeftovers(
    const std::filesystem::path& assetDirectory, const BrandAssetDirectoryLock& held);

}  // namespace quillory
