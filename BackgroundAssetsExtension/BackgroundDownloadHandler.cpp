/*
 * Drives the extension's callbacks against files in the app-group container, which is resolved
 * afresh on each call from the identifier captured at construction. downloads() runs a chain of
 * skips: no container, a valid baseline (after clearing finished-activation leftovers under a
 * non-blocking lock), an already staged logos.zip, or an unusable manifest. Otherwise it returns
 * one non-essential download for the manifest's seed entry. The finish callback moves the system's
 * temporary file through "logos.zip.incoming" into "logos.zip"; the challenge and failure
 * callbacks only log, and every breadcrumb is stamped by the injected clock.
 */
#include "BackgroundAssetsExtension/BackgroundDownloadHandler.h"

#include <chrono>

#include "BackgroundAssetsExtension/BackgroundAssetBaselineState.h"
#include "BackgroundAssetsExtension/BreadcrumbLog.h"
#include "BackgroundAssetsExtension/SeedManifest.h"
#include "BrandAssetFiles/AssetDirectoryLeftovers.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"

namespace fs = std::filesystem;

namespace quillory {
namespace {

using platform::FileManager;

// The timeout given to the scheduled download request: one minute.
constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(60);

}  // namespace

// Delegates with the wall clock, so breadcrumbs in production carry the real current time.
BackgroundDownloadHandler::BackgroundDownloadHandler()
    : BackgroundDownloadHandler([] { return std::chrono::system_clock::now(); }) {}

BackgroundDownloadHandler::BackgroundDownloadHandler(Clock clock)
    : appGroupIdentifier_(platform::appGroupIdentifier()), clock_(std::move(clock)) {
  // A missing container is not an error at construction; every later call checks for it anew.
  if (auto shared = container()) {
    breadcrumb("extension init sharedContainer=" + shared->string(), *shared);
  }
}

std::optional<fs::path> BackgroundDownloadHandler::container() const {
  return FileManager::containerURL(appGroupIdentifier_);
}

void BackgroundDownloadHandler::breadcrumb(std::string_view message,
                                           const fs::path& container) const {
  appendBreadcrumb(message, container, clock_());
}

std::vector<platform::BAURLDownload> BackgroundDownloadHandler::downloads(
    platform::BAContentRequest request, const platform::URL& manifestURL,
    const platform::BAAppExtensionInfo&) {
  std::string label;
  // Only install and update schedule anything; any other request kind returns an empty list before
  // the container is touched.
  switch (request) {
    case platform::BAContentRequest::install:
      label = "install";
      break;
    case platform::BAContentRequest::update:
      label = "update";
      break;
    default:
      return {};
  }
  const auto shared = container();
  if (!shared) return {};
  breadcrumb("downloads(for:) request=" + label + " manifestURL=" + manifestURL.absoluteString() +
                 " sharedContainer=" + shared->string(),
             *shared);

  // A state file that cannot be read or decoded, or that decodes but fails isValid (for instance
  // schemaVersion 2 or a blank watermark), falls through to scheduling a fresh download.
  const auto state = BackgroundAssetBaselineState::load(*shared / "baseline-state.json");
  if (state && state->isValid()) {
    breadcrumb("skipping schedule because valid baseline state already exists", *shared);
    // An activation killed before its last step leaves its archive and scratch folder for ever
    // otherwise. Not waited for: a holder of the lock is at work and clears them itself.
    if (auto held = BrandAssetDirectoryLock::tryLock(*shared); held.ok() && *held) {
      std::string names;
      for (const std::string& name : removeFinishedActivationLeftovers(*shared, **held)) {
        names += " " + name;
      }
      // Logged only when something was actually removed, so a container with nothing to clear adds
      // no line on each request.
      if (!names.empty())
        breadcrumb("removed leftovers of a finished activation:" + names, *shared);
    }
    return {};
  }
  const fs::path staged = *shared / "logos.zip";
  // An archive that is already staged is still waiting for the app's next launch to unpack it, so
  // no second download is requested.
  if (FileManager::fileExists(staged)) {
    breadcrumb("skipping schedule because logos.zip is already staged at " + staged.string(),
               *shared);
    return {};
  }
  // A manifest without a usable seed entry, URL or size skips scheduling rather than guessing.
  const std::optional<SeedDownload> seed = parseSeedManifest(manifestURL);
  if (!seed) {
    breadcrumb("failed to parse manifest for logos.zip at " + manifestURL.path(), *shared);
    return {};
  }
  breadcrumb("parsed manifest entry identifier=" + seed->identifier + " url=" +
                 seed->url.absoluteString() + " fileSize=" + std::to_string(seed->fileSize),
             *shared);

  platform::URLRequest downloadRequest(seed->url);
  downloadRequest.cachePolicy = platform::URLRequestCachePolicy::useProtocolCachePolicy;
  downloadRequest.timeoutInterval = kRequestTimeout;
  // Without a configured token there is nothing to authenticate with; the server decides.
  if (auto token = platform::deviceSetting("assetServerToken"); token && !token->empty()) {
    // The setting's text goes after "Basic " unchanged, under the header name "auth"; nothing is
    // encoded here.
    downloadRequest.setValue("Basic " + *token, "auth");
  }
  // Marked non-essential and tagged with the app group; the expected size is the manifest's stated
  // byte count, which is not checked here.
  platform::BAURLDownload download(seed->identifier, std::move(downloadRequest),
                                   /*essential=*/false, seed->fileSize, appGroupIdentifier_,
                                   platform::BADownloaderPriority::defaultPriority());
  breadcrumb("scheduled logos.zip essential=false identifier=" + seed->identifier, *shared);
  return {std::move(download)};
}

boost::asio::awaitable<platform::AuthChallengeAnswer>
BackgroundDownloadHandler::backgroundDownloadDidReceive(
    const platform::BAURLDownload& download,
    const platform::URLAuthenticationChallenge& challenge) {
  if (auto shared = container()) {
    breadcrumb("received auth challenge identifier=" + download.identifier() +
                   " method=" + challenge.protectionSpace.authenticationMethod +
                   " host=" + challenge.protectionSpace.host,
               *shared);
  }
  // Only logs: default handling leaves the challenge to the system, and no credential is supplied
  // here.
  co_return platform::AuthChallengeAnswer{
      platform::AuthChallengeDisposition::performDefaultHandling, std::nullopt};
}

void BackgroundDownloadHandler::backgroundDownloadFailedWithError(
    const platform::BAURLDownload& download, const platform::Error& error) {
  if (auto shared = container()) {
    breadcrumb("download failed identifier=" + download.identifier() +
                   " error=" + error.localizedDescription(),
               *shared);
  }
}

void BackgroundDownloadHandler::backgroundDownloadFinishedWithFileURL(
    const platform::BAURLDownload& download, const platform::URL& fileURL) {
  const auto shared = container();
  if (!shared) return;
  breadcrumb(
      "download finished identifier=" + download.identifier() + " tempFile=" + fileURL.path(),
      *shared);
  const fs::path destination = *shared / "logos.zip";
  const fs::path incoming = *shared / "logos.zip.incoming";

  // The file first goes to a side name, so "logos.zip" is only ever replaced whole: a leftover
  // "logos.zip.incoming" from an earlier failed attempt is removed, then the temporary file is
  // moved beside the destination.
  platform::Status persisted;
  if (FileManager::fileExists(incoming)) persisted = FileManager::removeItem(incoming);
  if (persisted.ok()) persisted = FileManager::moveItem(fileURL.fileSystemPath(), incoming);
  if (persisted.ok()) {
    // An existing archive is replaced in one step; otherwise the side file is renamed into place.
    // Each step runs only when the one before it succeeded, so persisted holds the first failure.
    persisted = FileManager::fileExists(destination)
                    ? FileManager::replaceItemAt(destination, incoming)
                    : FileManager::moveItem(incoming, destination);
  }
  // On any failure the side file is removed (best effort) so the next finish starts clean; the
  // failure is only logged.
  if (!persisted.ok()) {
    breadcrumb("failed to persist logos.zip destination=" + destination.string() +
                   " error=" + persisted.error().localizedDescription(),
               *shared);
    (void)FileManager::removeItem(incoming);
    return;
  }
  breadcrumb("moved logos.zip into shared container at " + destination.string(), *shared);
  // Nothing more happens here: unpacking belongs to the brand service at the app's next launch.
  breadcrumb("logos.zip staged; deferring unzip to app on next launch", *shared);
}

}  // namespace quillory
