// Where brand assets live: the asset server's root and the local asset directory, and every file,
// folder and remote resource derived from them.
//
// An immutable value; copy it and read it from any thread. Every member but `defaultLocations()`
// is a pure function of the two URLs and touches no file.
//
// `defaultLocations()` is the process-wide value, chosen on first access and kept for the life of
// the process: the app-group container; else Application Support (created when missing); else,
// when that cannot be had or "local_images" cannot be created in it, the folder "BrandAssets" of
// the temporary directory. "local_images" exists below the chosen folder afterwards (a failure to
// create it in the temporary fallback is ignored). Nothing is logged.
//
// Local layout below `assetDirectory` (directories carry the directory hint):
//   brands.json, watermark.txt, logos.zip, baseline-state.json       files
//   local_images/<folder>.webp, local_images/<folder>.png            logos (folder as one name)
//   local_images/, baseline-staging/, Logs/, Logs/BackgroundAssets/  directories
//   Logs/BackgroundAssets/background-assets.log                      breadcrumb log
// Remote, below `baseURL`: processed_brands.json, watermark.txt, logos.zip,
//   processed_images/<folder>.webp (optionally with a fresh "q" query item to bypass caches).
//
// A brand's folder comes from the server's catalog and is trusted only as one plain file name
// (`isPlainFolderName`): a brand with any other folder has no logo locations at all, so that no
// catalog can make the system read, write or delete a file elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "BrandRecord/Brand.h"
#include "platform/foundation/URL.h"

namespace quillory {

class BrandAssetLocations {
 public:
  // Takes both URLs unchanged and creates nothing.
  BrandAssetLocations(platform::URL baseURL, platform::URL assetDirectory);

  // The process-wide locations (see above); a copy on every call.
  [[nodiscard]] static BrandAssetLocations defaultLocations();
  // Makes the choice of `defaultLocations()` afresh, without keeping it: for tests of the choice.
  [[nodiscard]] static BrandAssetLocations computeDefaultLocations();

  // The app-group identifier shared with the containing app (a device setting).
  [[nodiscard]] static std::string applicationGroupIdentifier();

  // Root of the asset server, an absolute HTTPS URL ending in "/".
  [[nodiscard]] const platform::URL& baseURL() const { return baseURL_; }
  // The local asset directory (a file URL).
  [[nodiscard]] const platform::URL& assetDirectory() const { return assetDirectory_; }

  // One path component of a file name: not empty, not "." or "..", and without "/", "\\" or any
  // control character (NUL and the C1 controls included).
  [[nodiscard]] static bool isPlainFolderName(std::string_view folder);

  // ---- Local locations
  [[nodiscard]] platform::URL localBrandsURL() const;
  [[nodiscard]] platform::URL localImagesDirectory() const;
  // nullopt for a brand whose folder is not a plain file name, here and in `remoteImageURL`.
  [[nodiscard]] std::optional<platform::URL> localImageURL(const Brand& brand) const;
  [[nodiscard]] std::optional<platform::URL> legacyLocalImageURL(const Brand& brand) const;
  [[nodiscard]] platform::URL localWatermarkURL() const;
  [[nodiscard]] platform::URL seedZipURL() const;
  [[nodiscard]] platform::URL baselineStateURL() const;
  [[nodiscard]] platform::URL baselineStagingDirectory() const;
  [[nodiscard]] platform::URL logsDirectory() const;
  [[nodiscard]] platform::URL backgroundAssetsLogsDirectory() const;
  [[nodiscard]] platform::URL backgroundAssetsBreadcrumbURL() const;

  // ---- Remote locations
  [[nodiscard]] platform::URL remoteBrandsURL() const;
  [[nodiscard]] platform::URL remoteWatermarkURL() const;
  [[nodiscard]] platform::URL remoteSeedZipURL() const;
  // With `forceRefresh`, carries exactly one query item "q" holding a new random UUID text, so
  // every forced URL is distinct.
  [[nodiscard]] std::optional<platform::URL> remoteImageURL(const Brand& brand,
                                                            bool forceRefresh) const;

 private:
  platform::URL baseURL_;
  platform::URL assetDirectory_;
};

}  // namespace quillory
