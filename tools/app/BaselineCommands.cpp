// quillory-app brands activate-staged|ensure-baseline: the seed-archive baseline of the brand
// asset directory, as the brand service acquires it after the app starts.
//
//   brands activate-staged   activates a staged "logos.zip" (the bootstrapper, through the
//                            fallback downloader): {"activated": B, "state": RAW}
//   brands ensure-baseline   makes sure a baseline exists: a staged archive is activated, else
//                            "logos.zip" is downloaded once from the asset server (device settings
//                            "assetServerURL" and "assetServerToken") and activated:
//                            {"activated": B, "downloaded": B, "state": RAW}; "activated" says
//                            whether this run activated one (false when one was already valid);
//                            without a valid baseline afterwards the command failed (exit status 1)
// RAW is the rollout state of the asset directory afterwards ("bootstrap_active", ...).
// Log lines go to the standard error stream.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>
#include <memory>

#include "QuilloryResources/BrandAssetRolloutState.h"
#include "QuilloryResources/BrandBaselineFallbackDownloader.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/app/BrandCommands.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

// The brand service's asset-server session: the access token in the "auth" header.
std::shared_ptr<platform::URLSession> assetServerSession() {
  auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
  if (auto token = platform::deviceSetting("assetServerToken"); token && !token->empty()) {
    configuration.httpAdditionalHeaders.emplace_back("auth", "Basic " + *token);
  }
  return std::make_shared<platform::URLSession>(std::move(configuration));
}

std::shared_ptr<BrandBaselineFallbackDownloader> makeDownloader(
    const BrandAssetLocations& locations) {
  const platform::Defaults::Key<bool> allowMobileData("allowMobileData", true,
                                                      platform::UserDefaults::standard());
  return std::make_shared<BrandBaselineFallbackDownloader>(assetServerSession(), locations,
                                                           allowMobileData.value());
}

void activateStaged() {
  requireDeviceSettings({"appGroupIdentifier"});
  const BrandAssetLocations locations = BrandAssetLocations::defaultLocations();
  bool activated = false;
  {
    const auto downloader = makeDownloader(locations);
    activated = platform::MainActor::runUntilComplete(downloader->activateIfStaged("startup"));
  }
  boost::json::object out;
  out["activated"] = activated;
  out["state"] = BrandAssetRolloutState::detect(locations).rawValue();
  printJSON(out);
}

void ensureBaseline() {
  requireDeviceSettings({"appGroupIdentifier", "assetServerURL", "assetServerToken"});
  const BrandAssetLocations locations = BrandAssetLocations::defaultLocations();
  bool activated = false;
  bool downloaded = false;
  bool ready = false;
  tools::progress(
      "Making sure a brand logo baseline exists (downloading logos.zip if need be) ...");
  {
    const auto downloader = makeDownloader(locations);
    ready = platform::MainActor::runUntilComplete(downloader->ensureBaselineAvailableAfterLaunch());
    activated = platform::MainActor::runUntilComplete(downloader->didActivateBaseline());
    downloaded = platform::MainActor::runUntilComplete(downloader->didDownloadSeedZip());
  }
  boost::json::object out;
  out["activated"] = activated;
  out["downloaded"] = downloaded;
  out["state"] = BrandAssetRolloutState::detect(locations).rawValue();
  if (!ready) {
    tools::fail(std::move(out), "noBaseline",
                "no baseline: none was staged and logos.zip could not be downloaded from " +
                    platform::deviceSetting("assetServerURL").value_or("the asset server") +
                    " and activated");
  }
  printJSON(out);
}

}  // namespace

void addBaselineCommands(CLI::App& brands) {
  brands
      .add_subcommand("activate-staged", "Activate a staged logos.zip: {\"activated\", \"state\"}")
      ->callback(&activateStaged);
  brands
      .add_subcommand("ensure-baseline",
                      "Activate a staged logos.zip or download one: {\"activated\", "
                      "\"downloaded\", \"state\"}")
      ->callback(&ensureBaseline);
}

}  // namespace quillory::app
