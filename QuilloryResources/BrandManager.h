// The brand service that the containing app drives: it keeps the brand catalog of the asset
// directory in step with the asset server, acquires the logo baseline (the seed archive) when none
// is active, and publishes the catalog, its logo index and the refresh outcome as observable
// properties for the app's views. No code of the extensions calls it.
//
// Making a manager runs the start-up sequence at once: it copies the background downloader's last
// breadcrumbs into the log, lowers the file protection of the asset directory, loads
// "brands.json" (also into the process-wide logo index), starts a baseline acquisition unless a
// valid baseline with brands is active, posts the rollout state ("startup"), and starts watching
// the network path for Wi-Fi. The first path and the acquisition's outcome arrive later, on the
// main actor.
//
// At most one baseline acquisition runs at a time; another trigger while it runs is logged and
// ignored, and `getBrands()` waits for it before refreshing. After new brands arrive or a newly
// activated baseline is loaded, the process-wide logo index is replaced, all widget timelines are
// reloaded and the rollout state is posted (notification "BrandAssetRolloutStateDidChange").
// Nothing throws: refresh failures show in `isRemoteReachable` and `networkError`.
//
// Main actor only: make, use and drop a manager on the main actor (or on the thread that drives
// it, outside main-actor work). `shared()` is the process-wide manager, kept until the process
// ends. Tests and tools make their own with `make`, passing the world in through
// `BrandManagerEnvironment`. Dropping a manager stops its network watch; a running acquisition
// finishes on its own and then finds the manager gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandAssetLocations.h"
#include "QuilloryResources/BrandCatalogStore.h"
#include "QuilloryResources/BrandLogoIndex.h"
#include "QuilloryResources/BrandNetworkError.h"
#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/DispatchQueue.h"
#include "platform/concurrency/Task.h"
#include "platform/foundation/Observation.h"
#include "platform/logging/Logger.h"
#include "platform/net/PathMonitor.h"
#include "platform/net/URLSession.h"

namespace quillory {

// What a manager reads of the world; an empty member stands for the device's own.
struct BrandManagerEnvironment {
  // The asset directory and server (`BrandAssetLocations::defaultLocations()`).
  std::optional<BrandAssetLocations> locations;
  // The source of network paths (the device's, which follows the setting "networkPath").
  std::function<std::shared_ptr<platform::PathSource>()> pathSource;
};

class BrandManager : public std::enable_shared_from_this<BrandManager> {
 public:
  using NetworkError = BrandNetworkError;

  // The setting of the standard suite that lets refreshes and the baseline download use cellular
  // or expensive networks; default true.
  static constexpr const char* kAllowMobileDataKey = "allowMobileData";

  // The process-wide manager, made (and started) on first use; main actor only.
  [[nodiscard]] static BrandManager& shared();

  // A manager that runs the start-up sequence now.
  [[nodiscard]] static std::shared_ptr<BrandManager> make(BrandManagerEnvironment environment = {});

  ~BrandManager();
  BrandManager(const BrandManager&) = delete;
  BrandManager& operator=(const BrandManager&) = delete;

  // Refreshes the catalog from the asset server (after a running acquisition has ended) and
  // applies the outcome to the observable properties.
  [[nodiscard]] platform::awaitable<void> getBrands();

  // Starts a baseline acquisition unless a valid baseline with brands is already active.
  void activateStagedBaselineIfNeeded(const std::string& trigger);

  // Wi-Fi, else the current "allowMobileData" setting (read on every call).
  [[nodiscard]] bool canDownload() const;
  [[nodiscard]] bool allowMobileData() const;
  // Stores the setting, then mirrors it in `allowMobileDataPublished`.
  void setAllowMobileData(bool allow);
  // The setting itself, for callers without a manager (its default registered on use).
  [[nodiscard]] static bool storedAllowMobileData();
  // False when the value could not be stored on the device.
  static bool storeAllowMobileData(bool allow);

  // ---- Observable properties (reads are recorded with the observation registrar)
  [[nodiscard]] const BrandAssetLocations& locations() const { return locations_; }
  [[nodiscard]] BrandCatalog brands() const;
  [[nodiscard]] BrandLogoIndex logoIndex() const;
  [[nodiscard]] platform::Date lastUpdated() const;
  [[nodiscard]] bool isRemoteReachable() const;
  [[nodiscard]] std::optional<NetworkError> networkError() const;
  [[nodiscard]] bool allowMobileDataPublished() const;
  // Changes only the mirror, not the setting.
  void setAllowMobileDataPublished(bool value);
  [[nodiscard]] bool isConnectedToWifi() const;

  // How many network paths the Wi-Fi watch has taken so far.
  [[nodiscard]] std::size_t networkPathsReceived() const { return networkPathsReceived_; }

  // The running baseline acquisition; an empty handle when none runs.
  [[nodiscard]] platform::Task<void> baselineAcquisitionTask() const {
    return baselineFallbackTask_;
  }

 private:
  BrandManager(BrandManagerEnvironment environment, BrandAssetLocations locations);
  void startUp();
  platform::awaitable<void> getBrandsOnMain();
  void applySyncResult(const BrandSyncResult& result);
  void startLateBaselineAcquisition(const std::string& reason);
  static platform::awaitable<void> runBaselineAcquisition(
      std::weak_ptr<BrandManager> manager, std::shared_ptr<platform::URLSession> session,
      BrandAssetLocations locations, bool allowMobileData,
      std::chrono::steady_clock::time_point start, std::string reason, std::uint64_t generation);
  void reloadLocalBaselineFromDisk(const std::string& reason);
  void reportBrandAssetRolloutState(const std::string& context);
  void startNetworkMonitoring();
  void setBrandsAndIndex(BrandCatalog brands);
  template <class T>
  void assignIfChanged(std::string_view property, T& field, T value);

  // Set once at creation.
  const BrandManagerEnvironment environment_;
  const BrandAssetLocations locations_;
  const std::shared_ptr<platform::URLSession> session_;
  const std::shared_ptr<BrandCatalogStore> store_;
  const platform::DispatchQueue networkMonitorQueue_;
  const platform::Logger log_;

  // Main actor only.
  BrandCatalog brands_;
  BrandLogoIndex logoIndex_;
  platform::Date lastUpdated_;
  bool isRemoteReachable_ = false;
  std::optional<NetworkError> networkError_;
  bool allowMobileDataPublished_ = true;
  bool isConnectedToWifi_ = false;
  std::size_t networkPathsReceived_ = 0;
  std::shared_ptr<platform::NWPathMonitor> networkMonitor_;
  std::optional<platform::AsyncStream<platform::NWPath>::Continuation> pathContinuation_;
  platform::Task<void> networkMonitorTask_;
  platform::Task<void> baselineFallbackTask_;
  // Counts the acquisitions started, so that an ending one clears only its own handle.
  std::uint64_t acquisitionGeneration_ = 0;
  platform::ObservationRegistrar registrar_;
};

// Copies the last breadcrumbs of the background downloader ("background-assets.log") into `log`.
void logBackgroundAssetsBreadcrumbsIfPresent(const platform::Logger& log,
                                             const BrandAssetLocations& locations);

}  // namespace quillory
