// quillory-app brands start|get|mobile-data: the brand service as the containing app drives it.
//
//   brands start              makes the brand manager (start-up sequence), waits for its baseline
//                             acquisition and its first network path, prints the summary below
//   brands get                the same, then one catalog refresh (getBrands), then the summary;
//                             a network error fails it (not the want of Wi-Fi)
//   brands mobile-data on|off|show
//                             stores or shows the "allowMobileData" setting: {"allowMobileData": B}
//                             (a value that cannot be stored fails the command)
//
// Summary: {"brands": COUNT, "state": ROLLOUT-RAW, "isRemoteReachable": B,
//           "networkError": LABEL|null, "isConnectedToWifi": B,
//           "notifications": [ROLLOUT-RAW, ...]}  (the rollout notifications posted meanwhile)
//
// BrandsCommands.cpp adds these to its "brands" command.
#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <mutex>
#include <string>

#include "QuilloryResources/BrandAssetRolloutState.h"
#include "QuilloryResources/BrandManager.h"
#include "QuilloryResources/BrandNetworkError.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/NotificationCenter.h"
#include "tools/app/BrandCommands.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

void runManager(bool refresh) {
  requireDeviceSettings({"appGroupIdentifier", "assetServerURL", "assetServerToken"});
  // Posted on the main actor, where the manager runs; the lock is for form's sake.
  std::mutex mutex;
  boost::json::array notifications;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      brandAssetRolloutStateDidChange(), nullptr, [&](const platform::Notification& note) {
        if (const auto* raw =
                note.value<std::string>(BrandAssetRolloutState::notificationUserInfoKey)) {
          std::lock_guard lock(mutex);
          notifications.emplace_back(*raw);
        }
      });

  boost::json::object out;
  bool refreshFailed = false;
  tools::progress(refresh ? "Starting the brand service and refreshing its catalog ..."
                          : "Starting the brand service ...");
  {
    auto manager = BrandManager::make();
    platform::MainActor::runUntil([&] {
      return !manager->baselineAcquisitionTask().isValid() && manager->networkPathsReceived() > 0;
    });
    if (refresh) platform::MainActor::runUntilComplete(manager->getBrands());
    out["brands"] = manager->brands().size();
    out["state"] = BrandAssetRolloutState::detect(manager->locations()).rawValue();
    out["isRemoteReachable"] = manager->isRemoteReachable();
    const auto error = manager->networkError();
    out["networkError"] = error ? boost::json::value(error->label()) : boost::json::value(nullptr);
    // Without Wi-Fi and without leave to use mobile data, the refresh rightly downloads nothing.
    refreshFailed = refresh && error && error->kind() != BrandNetworkError::Kind::requiresWifi;
    out["isConnectedToWifi"] = manager->isConnectedToWifi();
  }
  // The ended network watch finishes its last step.
  (void)platform::MainActor::poll();
  token.remove();
  {
    std::lock_guard lock(mutex);
    out["notifications"] = notifications;
  }
  if (refreshFailed) {
    std::string message = "the refresh failed: " + std::string(out["networkError"].as_string());
    tools::fail(std::move(out), "networkError", std::move(message));
  }
  printJSON(out);
}

}  // namespace

void addBrandManagerCommands(CLI::App& brands) {
  brands.add_subcommand("start", "Start the brand service and print its state after start-up")
      ->callback([] { runManager(false); });
  brands
      .add_subcommand("get", "Start the brand service, refresh the catalog once, print its state")
      ->callback([] { runManager(true); });

  auto value = std::make_shared<std::string>();
  CLI::App* mobileData = brands.add_subcommand(
      "mobile-data", "Whether refreshes may use cellular or expensive networks");
  mobileData->add_option("VALUE", *value, "on, off or show")
      ->required()
      ->check(CLI::IsMember({"on", "off", "show"}));
  mobileData->callback([value] {
    // The setting's suite lies where the bundle identifier says.
    if (*value != "show") requireDeviceSettings({"bundleIdentifier"});
    const bool stored = *value == "show" || BrandManager::storeAllowMobileData(*value == "on");
    boost::json::object out;
    out["allowMobileData"] = BrandManager::storedAllowMobileData();
    if (!stored) {
      tools::fail(std::move(out), "notStored",
                  "cannot store allowMobileData: the device's settings cannot be written");
    }
    printJSON(out);
  });
}

}  // namespace quillory::app
