// Keeps the brand catalog ("brands.json") and the brand logos of the asset directory in step with
// the asset server.
//
// A refresh compares the server's catalog version ("watermark.txt") with the local one and, when
// they differ (or the caller holds no brands), downloads the catalog ("processed_brands.json"),
// brings every brand's logo up to date, and only when every logo is in place writes the new
// catalog and then the new version. Only new brands, brands whose `modified` changed, and brands
// whose logo file is missing or empty are requested; a new or changed brand's logo is requested
// with a fresh "q" query item so no cache answers it. All logo requests start at once as child
// tasks outside the store's executor; the session bounds how many run.
//
// Every outcome is a `BrandSyncResult`; nothing throws to the caller:
//   downloads not allowed          caller's brands, not reachable, requiresWifi
//   versions equal                 caller's brands, reachable, no error
//   catalog request failed         caller's brands, not reachable, unexpectedError(description)
//   answer not HTTP                caller's brands, not reachable, invalidResponse
//   status other than 200          caller's brands, not reachable, unexpectedStatusCode(status)
//   catalog does not decode        caller's brands, not reachable, unexpectedError(description)
//   a logo failed                  caller's brands, reachable, unexpectedError("Failed to refresh
//                                  one or more brand images"); the logos that arrived stay written
//   brands.json not written        caller's brands, not reachable, unexpectedError(description)
//   version not fetched or written caller's brands, not reachable, unexpectedError(description);
//                                  the new brands.json stays, watermark.txt keeps the old version,
//                                  so the next refresh runs again
//   success                        new brands, didDownloadBrands, reachable, lastUpdated now
// Logos of brands that leave the catalog are kept. Lines go to the logger "BrandCatalogStore".
//
// An actor: `refreshBrands` runs on the store's executor. A refresh that may download holds the
// asset directory's lock (BrandAssetDirectoryLock.h) from before its first request to its end, so
// refreshes and baseline activations of this or another process take turns, and first removes
// the temporary files that a killed refresh left; the brand manager decides when to refresh.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "BrandAssetFiles/BrandAssetDirectoryLock.h"
#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandAssetLocations.h"
#include "QuilloryResources/BrandNetworkError.h"
#include "platform/concurrency/Actor.h"
#include "platform/foundation/FileManager.h"
#include "platform/logging/Logger.h"
#include "platform/net/URLSession.h"

namespace quillory {

struct BrandSyncResult {
  BrandCatalog brands;  // what the caller holds afterwards
  bool didDownloadBrands = false;
  bool isRemoteReachable = false;
  std::optional<BrandNetworkError> networkError;
  std::optional<platform::Date> lastUpdated;
};

class BrandCatalogStore : public platform::Actor {
 public:
  // The catalog and version requests wait the platform's default request time-out (60 seconds
  // unless the program's --timeout set another) or `requestTimeout` for the server's next bytes.
  BrandCatalogStore(std::shared_ptr<platform::URLSession> session, BrandAssetLocations locations);
  BrandCatalogStore(std::shared_ptr<platform::URLSession> session, BrandAssetLocations locations,
                    std::chrono::milliseconds requestTimeout);

  // The catalog of "brands.json"; empty when the file is missing, unreadable or does not decode.
  // Logs nothing.
  [[nodiscard]] static BrandCatalog loadLocalBrands(const BrandAssetLocations& locations);

  // One refresh (see above); runs on the store's actor.
  [[nodiscard]] platform::awaitable<BrandSyncResult> refreshBrands(BrandCatalog currentBrands,
                                                                   bool canDownload);

  [[nodiscard]] const BrandAssetLocations& locations() const { return locations_; }

 private:
  struct Preflight {
    std::optional<std::string> watermark;
    bool shouldRefresh = true;
    bool isRemoteReachable = false;
  };

  platform::awaitable<BrandSyncResult> refreshOnActor(BrandCatalog currentBrands, bool canDownload);
  // The asset directory's lock, with what a killed refresh left cleared; nullopt (logged) when
  // it cannot be had at all.
  platform::awaitable<std::optional<BrandAssetDirectoryLock>> lockAssetDirectory();
  platform::awaitable<Preflight> performWatermarkPreflight(const BrandCatalog& currentBrands);
  // Into a file of the temporary folder that the caller removes.
  platform::awaitable<platform::URLSessionDownloadResult> fetchCatalog();
  platform::awaitable<bool> downloadImages(const BrandCatalog& brands,
                                           const BrandCatalog& currentBrands);
  // Throw `platform::URLError` for transport errors and `BrandStoreError` for failed writes.
  void saveBrands(const BrandCatalog& brands) const;
  platform::awaitable<void> persistWatermark(std::optional<std::string> watermark);
  platform::awaitable<std::optional<std::string>> fetchRemoteWatermark();

  // Set once at creation.
  const std::shared_ptr<platform::URLSession> session_;
  const BrandAssetLocations locations_;
  const std::chrono::milliseconds requestTimeout_;
  const platform::Logger log_;
};

}  // namespace quillory
