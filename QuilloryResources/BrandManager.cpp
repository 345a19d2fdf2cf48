/*
 * Keeps the brand catalog and its logo index for the app, publishes them and the network state as
 * observable properties, and pushes each new catalog into the process-wide BrandLogosUtility
 * index. `make` builds the manager under a shared_ptr and then runs `startUp`, which loads the
 * local catalog, starts baseline acquisition unless a valid baseline is already active, and starts
 * the Wi-Fi watch. `getBrands` refreshes from the asset server on the main actor, first waiting
 * for any running acquisition. Baseline acquisitions run one at a time, with
 * `acquisitionGeneration_` deciding which finished task may clear `baselineFallbackTask_`.
 */
#include "QuilloryResources/BrandManager.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "QuilloryResources/BrandAssetRolloutState.h"
#include "QuilloryResources/BrandBaselineFallbackDownloader.h"
#include "QuilloryResources/BrandLogosUtility.h"
#include "QuilloryResources/RemoveFileProtections.h"
#include "QuilloryResources/detail/Leftovers.h"
#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/widgetkit/WidgetCenter.h"

namespace quillory {
namespace {

using platform::awaitable;
using platform::MainActor;

#define MANAGER_LOG_SITE PLATFORM_LOG_SITE("QuilloryResources")

constexpr std::size_t kStartupBreadcrumbLines = 20;

// The standard suite with the default of "allowMobileData" registered. Registered defaults live
// in the suite object, which a new device root replaces, so the default is registered on every
// use rather than once per process.
std::shared_ptr<platform::UserDefaults> standardDefaults() {
  auto defaults = platform::UserDefaults::standard();
  defaults->registerDefaults(
      {{BrandManager::kAllowMobileDataKey, platform::UserDefaults::Value(true)}});
  return defaults;
}

// The asset-server session: the access token in the "auth" header of every request, and answers
// revalidated against the on-disk cache.
std::shared_ptr<platform::URLSession> makeAssetServerSession() {
  auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
  // The header is added only for a token that is present and non-empty, as "Basic " followed by
  // the token text.
  if (auto token = platform::deviceSetting("assetServerToken"); token && !token->empty()) {
    configuration.httpAdditionalHeaders.emplace_back("auth", "Basic " + *token);
  }
  configuration.requestCachePolicy = platform::URLRequestCachePolicy::reloadRevalidatingCacheData;
  return std::make_shared<platform::URLSession>(std::move(configuration));
}

std::string formattedSeconds(std::chrono::steady_clock::duration elapsed) {
  char buffer[32];
  // Prints seconds with two decimals, so 1.5 s gives "1.50"; snprintf truncates rather than
  // overruns the 32-byte buffer.
  std::snprintf(buffer, sizeof buffer, "%.2f", std::chrono::duration<double>(elapsed).count());
  return buffer;
}

// Hands every path of the stream to the manager's Wi-Fi flag until the stream ends or the manager
// is gone.
awaitable<void> watchPaths(std::weak_ptr<BrandManager> manager,
                           platform::AsyncStream<platform::NWPath> paths,
                           std::function<void(BrandManager&, bool)> apply) {
  // The loop ends when the stream finishes, which is when `next` yields no path.
  while (auto path = co_await paths.next()) {
    // Locked anew for each path, so the watch never keeps the manager alive between paths.
    auto self = manager.lock();
    if (!self) co_return;
    apply(*self, path->usesInterfaceType(platform::NWInterfaceType::wifi));
  }
}

}  // namespace

void logBackgroundAssetsBreadcrumbsIfPresent(const platform::Logger& log,
                                             const BrandAssetLocations& locations) {
  const auto path =
      locations.backgroundAssetsLogsDirectory().fileSystemPath() / "background-assets.log";
  auto text = platform::FileManager::contentsOfFile(path);
  // A missing, empty or non-UTF-8 log file is treated the same way: one "not found" line and
  // nothing else.
  if (!text || text->empty() || !platform::text::isValidUTF8(*text)) {
    log.info(MANAGER_LOG_SITE, "No Background Assets extension breadcrumbs found at startup");
    return;
  }
  log.info(MANAGER_LOG_SITE, "Background Assets extension breadcrumbs found at " + path.string());
  std::vector<std::string_view> lines;
  std::string_view rest = *text;
  // Splits on '\n' and drops empty lines; a last line without a trailing newline is still kept, so
  // "a\n\nb" gives "a" and "b".
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const std::size_t first =
      lines.size() > kStartupBreadcrumbLines ? lines.size() - kStartupBreadcrumbLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    log.info(MANAGER_LOG_SITE, "BA breadcrumb: " + std::string(lines[i]));
  }
}

BrandManager& BrandManager::shared() {
  // Kept for the life of the process: its network watch runs until the process ends.
  static BrandManager* const instance = [] {
    // The heap-allocated shared_ptr is never deleted, so the manager outlives every caller, and
    // `shared_from_this`/`weak_from_this` stay valid for it.
    auto* holder = new std::shared_ptr<BrandManager>(make());
    return holder->get();
  }();
  return *instance;
}

std::shared_ptr<BrandManager> BrandManager::make(BrandManagerEnvironment environment) {
  BrandAssetLocations locations =
      environment.locations ? *environment.locations : BrandAssetLocations::defaultLocations();
  // Shared ownership has to exist before `startUp`, because starting an acquisition and the
  // network watch use `weak_from_this`, which is empty until a shared_ptr owns the object.
  std::shared_ptr<BrandManager> manager(
      new BrandManager(std::move(environment), std::move(locations)));
  manager->startUp();
  return manager;
}

// `lastUpdated_` starts at construction time, until a download or a baseline reload sets it.
BrandManager::BrandManager(BrandManagerEnvironment environment, BrandAssetLocations locations)
    : environment_(std::move(environment)),
      locations_(std::move(locations)),
      session_(makeAssetServerSession()),
      store_(std::make_shared<BrandCatalogStore>(session_, locations_)),
      networkMonitorQueue_("BrandManager.NetworkMonitor"),
      log_("BrandManager"),
      lastUpdated_(std::chrono::system_clock::now()) {}

BrandManager::~BrandManager() {
  // The watch holds the manager weakly here; ending the monitor ends its stream and so its task.
  if (networkMonitor_) networkMonitor_->cancel();
  if (pathContinuation_) pathContinuation_->finish();
}

void BrandManager::startUp() {
  // Seeds the published flag from the stored preference, which defaults to true.
  allowMobileDataPublished_ = allowMobileData();
  logBackgroundAssetsBreadcrumbsIfPresent(log_, locations_);

  log_.info(MANAGER_LOG_SITE, "Start checking file permissions");
  // Runs before the local catalog is read from the asset directory.
  removeFileProtections(locations_.assetDirectory());
  log_.info(MANAGER_LOG_SITE, "Finished checking file permissions");

  // Also replaces the process-wide index, so widgets see the local catalog from startup on.
  setBrandsAndIndex(BrandCatalogStore::loadLocalBrands(locations_));

  const auto state = BrandAssetRolloutState::detect(locations_);
  // Acquisition is skipped only when the baseline is active and the local catalog actually loaded;
  // an active baseline with an empty catalog falls through to recovery.
  if (state == BrandAssetRolloutState::bootstrapActive && !brands_.empty()) {
    log_.info(MANAGER_LOG_SITE,
              "Skipping startup baseline acquisition because a valid baseline is already active");
    // Not waited for: a holder of the lock is at work on the directory, and clears it itself.
    if (auto held = BrandAssetDirectoryLock::tryLock(locations_.assetDirectory().fileSystemPath());
        held.ok() && *held) {
      detail::clearLeftovers(locations_, **held, true, log_);
    }
  } else {
    if (state == BrandAssetRolloutState::bootstrapActive) {
      log_.warning(MANAGER_LOG_SITE,
                   "Valid baseline state exists but local brands could not be loaded; starting "
                   "baseline recovery");
    }
    startLateBaselineAcquisition("startup baseline acquisition");
  }
  reportBrandAssetRolloutState("startup");
  startNetworkMonitoring();
}

// ---- Observable properties

template <class T>
void BrandManager::assignIfChanged(std::string_view property, T& field, T value) {
  // Equal values are still stored but notify no observers; only a changed value goes through
  // `withMutation`.
  if (field == value) {
    field = std::move(value);
    return;
  }
  registrar_.withMutation(property, [&] { field = std::move(value); });
}

BrandCatalog BrandManager::brands() const {
  // Records the read with the registrar so observers of "brands" are tracked.
  registrar_.access("brands");
  return brands_;
}

BrandLogoIndex BrandManager::logoIndex() const {
  registrar_.access("logoIndex");
  return logoIndex_;
}

platform::Date BrandManager::lastUpdated() const {
  registrar_.access("lastUpdated");
  return lastUpdated_;
}

bool BrandManager::isRemoteReachable() const {
  registrar_.access("isRemoteReachable");
  return isRemoteReachable_;
}

std::optional<BrandManager::NetworkError> BrandManager::networkError() const {
  registrar_.access("networkError");
  return networkError_;
}

bool BrandManager::allowMobileDataPublished() const {
  registrar_.access("allowMobileDataPublished");
  return allowMobileDataPublished_;
}

void BrandManager::setAllowMobileDataPublished(bool value) {
  assignIfChanged("allowMobileDataPublished", allowMobileDataPublished_, value);
}

bool BrandManager::isConnectedToWifi() const {
  registrar_.access("isConnectedToWifi");
  return isConnectedToWifi_;
}

bool BrandManager::storedAllowMobileData() {
  return standardDefaults()->boolForKey(kAllowMobileDataKey);
}

bool BrandManager::storeAllowMobileData(bool allow) {
  const auto defaults = standardDefaults();
  // A suite kept in memory (its file could not be opened) forgets the value when the process ends.
  return defaults->set(kAllowMobileDataKey, platform::UserDefaults::Value(allow)) &&
         !defaults->path().empty();
}

bool BrandManager::allowMobileData() const { return storedAllowMobileData(); }

void BrandManager::setAllowMobileData(bool allow) {
  (void)storeAllowMobileData(allow);
  setAllowMobileDataPublished(allow);
}

bool BrandManager::canDownload() const {
  // On Wi-Fi downloads are always allowed; otherwise the stored mobile-data preference decides.
  if (isConnectedToWifi()) return true;
  return allowMobileData();
}

void BrandManager::setBrandsAndIndex(BrandCatalog brands) {
  assignIfChanged("brands", brands_, std::move(brands));
  // The index is built from the stored `brands_` after assignment, and both it and the
  // process-wide index are replaced even when the catalog did not change.
  BrandLogoIndex index(brands_);
  registrar_.withMutation("logoIndex", [&] { logoIndex_ = std::move(index); });
  BrandLogosUtility::updateBrandLogos(brands_);
}

// ---- Refresh

awaitable<void> BrandManager::getBrands() { return MainActor::run(getBrandsOnMain()); }

awaitable<void> BrandManager::getBrandsOnMain() {
  // Holds the manager across the waits below.
  auto self = shared_from_this();
  // A refresh waits for a running, uncancelled acquisition so that it starts from the baseline
  // that acquisition may load.
  if (baselineFallbackTask_.isValid() && !baselineFallbackTask_.isCancelled()) {
    log_.info(MANAGER_LOG_SITE,
              "Waiting for baseline acquisition before refreshing remote brand catalog");
    // Copied because a finishing acquisition clears `baselineFallbackTask_` while this wait is in
    // progress.
    const platform::Task<void> acquisition = baselineFallbackTask_;
    co_await acquisition.value();
  }
  // The current catalog goes to the store by value; `brands_` itself changes only in
  // `applySyncResult`.
  BrandCatalog current = brands_;
  const bool download = canDownload();
  const BrandSyncResult result = co_await store_->refreshBrands(std::move(current), download);
  applySyncResult(result);
}

void BrandManager::applySyncResult(const BrandSyncResult& result) {
  assignIfChanged("isRemoteReachable", isRemoteReachable_, result.isRemoteReachable);
  // The error is written and notified on every result, so a successful refresh clears an earlier
  // error.
  registrar_.withMutation("networkError", [&] { networkError_ = result.networkError; });
  // Without a download, only reachability and the error change; brands, index, date and widgets
  // stay as they are.
  if (!result.didDownloadBrands) return;
  setBrandsAndIndex(result.brands);
  if (result.lastUpdated) assignIfChanged("lastUpdated", lastUpdated_, *result.lastUpdated);
  platform::WidgetCenter::shared().reloadAllTimelines();
  reportBrandAssetRolloutState("brand-refresh");
}

// ---- Baseline acquisition

void BrandManager::activateStagedBaselineIfNeeded(const std::string& trigger) {
  logBackgroundAssetsBreadcrumbsIfPresent(log_, locations_);
  log_.info(MANAGER_LOG_SITE, "Scheduling staged WebP baseline check from trigger=" + trigger);
  const auto state = BrandAssetRolloutState::detect(locations_);
  // Only an active baseline with a non-empty catalog skips the check; every other state starts
  // acquisition.
  if (state == BrandAssetRolloutState::bootstrapActive) {
    if (!brands_.empty()) {
      log_.info(MANAGER_LOG_SITE,
                "Skipping staged WebP baseline check because a valid baseline is already active");
      return;
    }
    log_.warning(MANAGER_LOG_SITE,
                 "Valid baseline state exists but local brands are empty; starting baseline "
                 "recovery");
  }
  startLateBaselineAcquisition(trigger);
}

void BrandManager::startLateBaselineAcquisition(const std::string& reason) {
  // At most one acquisition runs at a time; an invalid or cancelled handle lets a new one start.
  if (baselineFallbackTask_.isValid() && !baselineFallbackTask_.isCancelled()) {
    log_.info(MANAGER_LOG_SITE, "Baseline acquisition already running; ignoring trigger=" + reason);
    return;
  }
  // The preference is read once here, so changing it later does not affect the acquisition already
  // running.
  const bool allowMobile = allowMobileData();
  const auto start = std::chrono::steady_clock::now();
  log_.info(MANAGER_LOG_SITE, "Starting baseline acquisition trigger=" + reason);
  // Each start gets a new generation, which the task compares against when it finishes.
  ++acquisitionGeneration_;
  baselineFallbackTask_ = platform::Task<void>::spawn(
      MainActor::executor(),
      runBaselineAcquisition(weak_from_this(), session_, locations_, allowMobile, start, reason,
                             acquisitionGeneration_));
}

awaitable<void> BrandManager::runBaselineAcquisition(std::weak_ptr<BrandManager> manager,
                                                     std::shared_ptr<platform::URLSession> session,
                                                     BrandAssetLocations locations,
                                                     bool allowMobileData,
                                                     std::chrono::steady_clock::time_point start,
                                                     std::string reason, std::uint64_t generation) {
  auto downloader = std::make_shared<BrandBaselineFallbackDownloader>(std::move(session), locations,
                                                                      allowMobileData);
  const bool activated = co_await downloader->ensureBaselineAvailableAfterLaunch();
  const std::string duration = formattedSeconds(std::chrono::steady_clock::now() - start);
  // If the manager is gone after the download, nothing is logged or reloaded.
  auto self = manager.lock();
  if (!self) co_return;
  self->log_.info(MANAGER_LOG_SITE, "Baseline acquisition finished trigger=" + reason +
                                        " activated=" + (activated ? "true" : "false") +
                                        " duration=" + duration + "s");
  // Only an activated baseline triggers a reload from disk.
  if (activated) self->reloadLocalBaselineFromDisk(reason);
  // A cancelled acquisition may have been replaced by a newer one, whose handle stays.
  if (self->acquisitionGeneration_ == generation) self->baselineFallbackTask_ = {};
}

void BrandManager::reloadLocalBaselineFromDisk(const std::string& reason) {
  logBackgroundAssetsBreadcrumbsIfPresent(log_, locations_);
  BrandCatalog brands = BrandCatalogStore::loadLocalBrands(locations_);
  // An empty catalog never replaces the current one.
  if (brands.empty()) {
    log_.warning(MANAGER_LOG_SITE, "Skipped reloading local baseline after " + reason +
                                       " because brands.json is still empty");
    return;
  }
  // Counted before the catalog is moved into the manager.
  const std::size_t count = brands.size();
  setBrandsAndIndex(std::move(brands));
  // A reload stamps the current time, since the disk catalog carries no date here.
  assignIfChanged("lastUpdated", lastUpdated_, std::chrono::system_clock::now());
  platform::WidgetCenter::shared().reloadAllTimelines();
  log_.info(MANAGER_LOG_SITE, "Reloaded local brand baseline after " + reason + " with " +
                                  std::to_string(count) + " brands");
  reportBrandAssetRolloutState(reason);
}

void BrandManager::reportBrandAssetRolloutState(const std::string& context) {
  const auto state = BrandAssetRolloutState::detect(locations_);
  const std::string raw(state.rawValue());
  log_.info(MANAGER_LOG_SITE, "Brand asset rollout state [" + context + "] state=" + raw);
  // Observers receive the raw state under `notificationUserInfoKey` together with every logged
  // report.
  platform::NotificationCenter::defaultCenter().post(
      brandAssetRolloutStateDidChange(), nullptr,
      platform::UserInfo{{std::string(BrandAssetRolloutState::notificationUserInfoKey), raw}});
}

// ---- Wi-Fi watch

void BrandManager::startNetworkMonitoring() {
  // An injected path source from the environment takes precedence over the system source.
  auto source =
      environment_.pathSource ? environment_.pathSource() : platform::makeSystemPathSource();
  auto monitor = std::make_shared<platform::NWPathMonitor>(std::move(source));
  networkMonitor_ = monitor;
  // Held weakly so that the stream's termination handler does not keep the monitor alive.
  std::weak_ptr<platform::NWPathMonitor> weakMonitor = monitor;
  platform::AsyncStream<platform::NWPath> paths(
      [&](platform::AsyncStream<platform::NWPath>::Continuation continuation) {
        monitor->setPathUpdateHandler(
            [continuation](const platform::NWPath& path) { (void)continuation.yield(path); });
        monitor->start(networkMonitorQueue_);
        // Ending the stream, whether by `finish` or by cancellation, stops the monitor if it still
        // exists.
        continuation.onTermination([weakMonitor](platform::StreamTermination) {
          if (auto running = weakMonitor.lock()) running->cancel();
        });
        // Kept so the destructor can finish the stream and so end the watch task.
        pathContinuation_ = continuation;
      });
  networkMonitorTask_ = platform::Task<void>::spawn(
      MainActor::executor(),
      watchPaths(weak_from_this(), std::move(paths), [](BrandManager& manager, bool wifi) {
        // Counts every path delivered, including ones that leave the Wi-Fi flag unchanged.
        ++manager.networkPathsReceived_;
        manager.assignIfChanged("isConnectedToWifi", manager.isConnectedToWifi_, wifi);
      }));
}

}  // namespace quillory
