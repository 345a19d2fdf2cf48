// quillory-app brands rollout-state|refresh: the brand asset sync of the containing app.
//
//   brands rollout-state           {"state": RAW}: the classification of the asset directory
//   brands refresh [--no-download] one catalog refresh from the asset server (device settings
//                                  "assetServerURL" and "assetServerToken"), with the local
//                                  catalog as the caller's; prints {"brands", "didDownloadBrands",
//                                  "isRemoteReachable", "networkError": LABEL|null,
//                                  "lastUpdated": seconds since 2001|null}; a network error
//                                  (other than the want of Wi-Fi) fails the command
//
// BrandsCommands.cpp adds these to its "brands" command.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>
#include <memory>

#include "QuilloryResources/BrandAssetRolloutState.h"
#include "QuilloryResources/BrandCatalogStore.h"
#include "QuilloryResources/BrandNetworkError.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "tools/app/BrandCommands.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

// The session the brand service refreshes with: the token in the "auth" header of every request,
// and logos revalidated against the on-disk cache.
std::shared_ptr<platform::URLSession> brandSession() {
  auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
  if (auto token = platform::deviceSetting("assetServerToken"); token && !token->empty()) {
    configuration.httpAdditionalHeaders.emplace_back("auth", "Basic " + *token);
  }
  configuration.requestCachePolicy = platform::URLRequestCachePolicy::reloadRevalidatingCacheData;
  return std::make_shared<platform::URLSession>(std::move(configuration));
}

void refresh(bool canDownload) {
  requireDeviceSettings({"appGroupIdentifier", "assetServerURL", "assetServerToken"});
  const BrandAssetLocations locations = BrandAssetLocations::defaultLocations();
  BrandSyncResult result;
  tools::progress("Refreshing the brand catalog and its logos from " +
                  platform::deviceSetting("assetServerURL").value_or("the asset server") + " ...");
  {
    BrandCatalogStore store(brandSession(), locations);
    result = platform::MainActor::runUntilComplete(
        store.refreshBrands(BrandCatalogStore::loadLocalBrands(locations), canDownload));
  }
  boost::json::object out;
  out["brands"] = result.brands.size();
  out["didDownloadBrands"] = result.didDownloadBrands;
  out["isRemoteReachable"] = result.isRemoteReachable;
  out["networkError"] = result.networkError ? boost::json::value(result.networkError->label())
                                            : boost::json::value(nullptr);
  out["lastUpdated"] =
      result.lastUpdated
          ? boost::json::value(platform::timeIntervalSinceReferenceDate(*result.lastUpdated))
          : boost::json::value(nullptr);
  // Without leave to download (as without Wi-Fi), the refresh rightly downloads nothing.
  if (result.networkError && result.networkError->kind() != BrandNetworkError::Kind::requiresWifi) {
    tools::fail(std::move(out), "networkError",
                "the refresh failed: " + std::string(result.networkError->label()));
  }
  printJSON(out);
}

}  // namespace

void addBrandSyncCommands(CLI::App& brands) {
  brands.add_subcommand("rollout-state", "Classify the brand asset directory: {\"state\": RAW}")
      ->callback([] {
        const auto state = BrandAssetRolloutState::detect(BrandAssetLocations::defaultLocations());
        boost::json::object out;
        out["state"] = state.rawValue();
        printJSON(out);
      });

  auto noDownload = std::make_shared<bool>(false);
  CLI::App* refreshCommand =
      brands.add_subcommand("refresh", "Refresh the brand catalog and logos from the asset server");
  refreshCommand->add_flag("--no-download", *noDownload,
                           "Downloads are not allowed now (as without Wi-Fi)");
  refreshCommand->callback([noDownload] { refresh(!*noDownload); });
}

}  // namespace quillory::app
