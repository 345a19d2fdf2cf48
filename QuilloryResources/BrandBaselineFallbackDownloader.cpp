/*
 * Runs the actor's operations. Each public method hands a private ...OnActor coroutine to run, and
 * the two report flags are changed only inside those coroutines. ensureOnActor is the main path:
 * take the directory lock, log the directory's state, check the installed baseline, clear
 * leftovers, then try a staged archive, and only then download one and try again. Activation
 * itself is left to a fresh BrandBaselineBootstrapper on each attempt; this file decides only when
 * to call it. Each locking coroutine keeps the lock in a local for its whole run.
 */
#include "QuilloryResources/BrandBaselineFallbackDownloader.h"

#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandBaselineBootstrapper.h"
#include "QuilloryResources/BrandBaselineState.h"
#include "QuilloryResources/detail/Leftovers.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"

namespace fs = std::filesystem;

namespace quillory {
namespace {

using platform::FileManager;

#define SITE PLATFORM_LOG_SITE("QuilloryResources")

// How many of the breadcrumb log's last non-empty lines logState copies into the app's log.
constexpr std::size_t kBreadcrumbLines = 10;

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

BrandBaselineFallbackDownloader::BrandBaselineFallbackDownloader(
    std::shared_ptr<platform::URLSession> session, BrandAssetLocations locations,
    bool allowMobileData)
    : session_(std::move(session)),
      locations_(std::move(locations)),
      allowMobileData_(allowMobileData),
      log_("BrandBaselineFallbackDownloader") {}

// Handed to run, like every public method here, so its body executes on the actor.
platform::awaitable<bool> BrandBaselineFallbackDownloader::ensureBaselineAvailableAfterLaunch() {
  return run(ensureOnActor());
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::ensureOnActor() {
  // Another launch activating or downloading meanwhile is waited for; its baseline is then found
  // valid below.
  const auto held = co_await lockAssetDirectory();
  // Logged before any decision, so the log shows the directory as this launch found it.
  logState("startup");
  const bool valid = validBaselineState();
  // Leftovers are cleared only while the lock is held; clearLeftovers is told whether the baseline
  // was found valid.
  if (held) detail::clearLeftovers(locations_, *held, valid, log_);
  if (valid) {
    log_.info(SITE, "Skipping app fallback download because a valid baseline state already exists");
    co_return true;
  }
  // A staged archive is tried before any network use; if its activation fails, the code falls
  // through to the download.
  if (activateStaged("startup")) co_return true;
  const bool downloaded = co_await downloadOnActor();
  if (!downloaded) co_return false;
  // The downloaded archive is activated under the same lock, with a context that marks the
  // fallback in the log lines.
  co_return activateStaged("app-fallback");
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::activateIfStaged(std::string context) {
  return run(activateOnActor(std::move(context)));
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::activateOnActor(std::string context) {
  const auto held = co_await lockAssetDirectory();
  // Passes false for validity, since this path does not check the installed baseline first.
  if (held) detail::clearLeftovers(locations_, *held, false, log_);
  co_return activateStaged(context);
}

platform::awaitable<std::optional<BrandAssetDirectoryLock>>
BrandBaselineFallbackDownloader::lockAssetDirectory() const {
  auto held = co_await BrandAssetDirectoryLock::lock(locations_.assetDirectory().fileSystemPath());
  if (!held.ok()) {
    // Without the lock the work is still worth doing, as it was before there was one.
    log_.warning(
        SITE, "Going on without the asset directory lock: " + held.error().localizedDescription());
    co_return std::nullopt;
  }
  co_return std::move(*held);
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::hasValidBaselineState() {
  return run(validOnActor());
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::validOnActor() {
  co_return validBaselineState();
}

platform::awaitable<void> BrandBaselineFallbackDownloader::logCurrentState(std::string context) {
  return run(logOnActor(std::move(context)));
}

platform::awaitable<void> BrandBaselineFallbackDownloader::logOnActor(std::string context) {
  logState(context);
  co_return;
}

bool BrandBaselineFallbackDownloader::activateStaged(const std::string& context) {
  // Checked before building a bootstrapper, so an absent archive adds no bootstrapper log lines.
  if (!FileManager::fileExists(locations_.seedZipURL().fileSystemPath())) return false;
  log_.info(SITE, "Attempting WebP baseline activation from staged logos.zip during " + context);
  const bool activated =
      BrandBaselineBootstrapper(locations_, platform::Logger("BrandBaselineBootstrapper"))
          .activateSeedZipIfNeeded();
  // Sticky: once any call has activated a baseline, later failures do not clear the flag.
  activatedBaseline_ = activatedBaseline_ || activated;
  return activated;
}

bool BrandBaselineFallbackDownloader::validBaselineState() const {
  // Three checks in turn: a state file that loads and is a valid baseline, an existing
  // local_images, and a brands.json that decodes to at least one brand. An empty catalog counts as
  // incomplete.
  const auto state = BrandBaselineState::load(locations_.baselineStateURL());
  if (!state || !state->isValidBaseline()) return false;
  if (!FileManager::fileExists(locations_.localImagesDirectory().fileSystemPath())) {
    log_.warning(SITE, "Treating baseline state as incomplete because local_images is missing");
    return false;
  }
  std::optional<BrandCatalog> catalog;
  // An unreadable file leaves catalog empty, which ends the same way as a failed decode.
  if (auto bytes = FileManager::contentsOfFile(locations_.localBrandsURL().fileSystemPath())) {
    catalog = tryDecodeCatalog(*bytes);
  }
  if (catalog && !catalog->empty()) return true;
  log_.warning(SITE,
               "Treating baseline state as incomplete because brands.json could not be loaded");
  return false;
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::didDownloadSeedZip() {
  return run(downloadedOnActor());
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::downloadedOnActor() {
  co_return downloadedSeedZip_;
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::didActivateBaseline() {
  return run(activatedOnActor());
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::activatedOnActor() {
  co_return activatedBaseline_;
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::downloadSeedZipFromApp() {
  return run(lockedDownloadOnActor());
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::lockedDownloadOnActor() {
  const auto held = co_await lockAssetDirectory();
  // held is kept until the coroutine ends, so the download runs under the lock even when the lock
  // could not be had.
  co_return co_await downloadOnActor();
}

std::shared_ptr<platform::URLSession> BrandBaselineFallbackDownloader::makeDownloadSession() const {
  // With mobile data allowed, the shared session is used as it is.
  if (allowMobileData_) return session_;
  const platform::URLSessionConfiguration& shared = session_->configuration();
  platform::URLSessionConfiguration configuration =
      platform::URLSessionConfiguration::defaultConfiguration();
  // Copies only these settings, so the access header and the time-outs match the shared session.
  configuration.httpAdditionalHeaders = shared.httpAdditionalHeaders;
  configuration.requestCachePolicy = shared.requestCachePolicy;
  configuration.timeoutIntervalForRequest = shared.timeoutIntervalForRequest;
  configuration.timeoutIntervalForResource = shared.timeoutIntervalForResource;
  configuration.allowsCellularAccess = false;
  configuration.allowsExpensiveNetworkAccess = false;
  return std::make_shared<platform::URLSession>(std::move(configuration));
}

platform::awaitable<bool> BrandBaselineFallbackDownloader::downloadOnActor() {
  const platform::URL remote = locations_.remoteSeedZipURL();
  log_.info(SITE, std::string("Starting app-side fallback download for logos.zip from ") +
                      remote.absoluteString() + " allowMobileData=" + flag(allowMobileData_));
  platform::URLRequest request(remote);
  request.cachePolicy = platform::URLRequestCachePolicy::useProtocolCachePolicy;
  // 60 seconds unless the program's --timeout set another.
  request.timeoutInterval = platform::URLSessionConfiguration::defaultRequestTimeout();

  const std::shared_ptr<platform::URLSession> session = makeDownloadSession();
  std::optional<platform::URLSessionDownloadResult> result;
  std::optional<std::string> failure;
  try {
    // URL errors and any other std::exception both end in a logged false; nothing escapes the
    // coroutine.
    result = co_await session->download(std::move(request));
  } catch (const platform::URLError& e) {
    failure = e.localizedDescription();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A session made for this download is used once; the shared one is never invalidated here.
  if (session != session_) session->finishTasksAndInvalidate();

  if (failure) {
    log_.error(SITE, "App-side fallback logos.zip download failed: " + *failure);
    co_return false;
  }
  const fs::path downloaded = result->location;
  // A non-HTTP response counts as a failure, and the temporary download is removed.
  if (!result->response.isHTTP()) {
    log_.error(SITE, "App-side fallback logos.zip download returned a non-HTTP response");
    (void)FileManager::removeItem(downloaded);
    co_return false;
  }
  const int status = result->response.http->statusCode;
  // Only exactly 200 succeeds; a 206 or a 304, for example, fails and removes the temporary file.
  if (status != 200) {
    log_.error(SITE, "App-side fallback logos.zip download failed with status code " +
                         std::to_string(status));
    (void)FileManager::removeItem(downloaded);
    co_return false;
  }

  const fs::path seedZip = locations_.seedZipURL().fileSystemPath();
  // A sibling of logos.zip, so the final move into place happens within the asset directory.
  const fs::path incoming = locations_.assetDirectory().fileSystemPath() / "logos.zip.app-download";
  // Each step runs only while the steps before it succeeded; the first failure is kept for the log
  // line.
  platform::Status persisted;
  if (FileManager::fileExists(incoming)) persisted = FileManager::removeItem(incoming);
  if (persisted.ok()) persisted = FileManager::moveItem(downloaded, incoming);
  if (persisted.ok()) {
    persisted = FileManager::fileExists(seedZip) ? FileManager::replaceItemAt(seedZip, incoming)
                                                 : FileManager::moveItem(incoming, seedZip);
  }
  if (!persisted.ok()) {
    log_.error(SITE, "App-side fallback logos.zip download failed: " +
                         persisted.error().localizedDescription());
    (void)FileManager::removeItem(downloaded);
    co_return false;
  }
  log_.info(SITE, "Finished app-side fallback download for logos.zip into " + seedZip.string());
  // Set only once the archive is at logos.zip; didDownloadSeedZip reports it.
  downloadedSeedZip_ = true;
  co_return true;
}

void BrandBaselineFallbackDownloader::logState(const std::string& context) const {
  const fs::path breadcrumbs = locations_.backgroundAssetsBreadcrumbURL().fileSystemPath();
  const bool breadcrumbsExist = FileManager::fileExists(breadcrumbs);
  log_.info(SITE,
            "Background Assets state [" + context + "] seedZipExists=" +
                flag(FileManager::fileExists(locations_.seedZipURL().fileSystemPath())) +
                " baselineStateExists=" +
                flag(FileManager::fileExists(locations_.baselineStateURL().fileSystemPath())) +
                " breadcrumbsExist=" + flag(breadcrumbsExist));
  if (!breadcrumbsExist) return;
  platform::Result<std::string> text = FileManager::contentsOfFile(breadcrumbs);
  // Unreadable or non-UTF-8 breadcrumbs are skipped without a log line.
  if (!text || !platform::text::isValidUTF8(*text)) return;
  std::vector<std::string_view> lines;
  std::string_view rest = *text;
  // Empty lines are dropped, and a last line without a newline still counts: "a\n\nb" gives "a"
  // and "b".
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end != 0) lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const std::size_t first = lines.size() > kBreadcrumbLines ? lines.size() - kBreadcrumbLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    log_.info(SITE, "Late BA breadcrumb [" + context + "]: " + std::string(lines[i]));
  }
}

}  // namespace quillory
