// Turns a staged seed archive "logos.zip" of the asset directory into the installed logo
// baseline: unpacks it into the scratch folder "baseline-staging", checks its layout, catalog,
// watermark and logos, swaps "local_images" for the archive's "processed_images", writes
// "brands.json" (the archive's catalog bytes, unchanged), "watermark.txt" (trimmed) and
// "baseline-state.json" (source "backgroundAssets"), deletes legacy PNG logos, and finally deletes
// the archive and the scratch folder.
//
// Seed archive layout: a zip archive without password holding "processed_brands.json" (a brand
// catalog), "watermark.txt" (not empty once trimmed) and the folder "processed_images" (at least
// one entry with the extension "webp" in any letter case), either at its top level or inside its
// only top-level folder. Other entries are ignored. An entry whose path would land outside the
// scratch folder fails the activation before anything of the archive is written, and so does an
// archive holding links: moved into the asset directory, a relative link would lead elsewhere,
// and later writers of logo files would write through it.
//
// Every failure after the archive was found is logged at error level and deletes the archive and
// the scratch folder, so a bad archive is never tried twice; steps already done (a new logo
// folder, a new catalog) are not undone, and no new state file is written then. The record holds
// no state between calls; `activateSeedZipIfNeeded` blocks on the calling thread and never
// throws. Nothing guards against another process staging a new archive meanwhile.
#pragma once

#include <filesystem>

#include "QuilloryResources/BrandAssetLocations.h"
#include "platform/logging/Logger.h"

namespace quillory {

class BrandBaselineBootstrapper {
 public:
  BrandBaselineBootstrapper(BrandAssetLocations locations, platform::Logger log);

  // True when a baseline was activated from a staged archive; false when none is staged or the
  // activation failed.
  [[nodiscard]] bool activateSeedZipIfNeeded() const;

 private:
  // The content root inside the scratch folder: the folder itself, or its only sub-folder.
  [[nodiscard]] std::filesystem::path resolveExtractedRoot(
      const std::filesystem::path& staging) const;

  BrandAssetLocations locations_;
  platform::Logger log_;
};

}  // namespace quillory
