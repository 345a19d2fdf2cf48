// Makes sure, after the containing app has started, that the brand-logo baseline exists.
//
// The normal road is the background-assets downloader, which stages "logos.zip" in the app-group
// container at install or update time. When no valid baseline is installed, this component first
// activates an archive that is already staged; only when none is staged (or its activation fails)
// does it download "logos.zip" once from the asset server itself and activate that. Before
// deciding, it copies the directory's state and the last ten breadcrumbs of the background
// download into the app's log, so that what happened in the background can be followed.
//
// An actor: operations run one at a time on its own executor (the download suspends it). One
// instance serves one acquisition; the brand service runs one acquisition at a time. Each public
// operation holds the asset directory's lock (BrandAssetDirectoryLock.h) for its whole run, so
// acquisitions of other processes wait for it and then find the baseline valid; a valid baseline
// has the leftovers of an activation that was killed before its last step cleared. Nothing
// throws: every failure ends in false with a log line. The breadcrumb log is only read. A
// downloaded archive is written to "logos.zip.app-download" and moved into place in one step.
//
//   auto downloader = std::make_shared<BrandBaselineFallbackDownloader>(session, locations, true);
//   bool ready = co_await downloader->ensureBaselineAvailableAfterLaunch();
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BrandAssetFiles/BrandAssetDirectoryLock.h"
#include "QuilloryResources/BrandAssetLocations.h"
#include "platform/concurrency/Actor.h"
#include "platform/logging/Logger.h"
#include "platform/net/URLSession.h"

namespace quillory {

class BrandBaselineFallbackDownloader : public platform::Actor {
 public:
  // `session` is the brand service's asset-server session (it carries the access header);
  // `allowMobileData` is the user's setting when the acquisition starts.
  BrandBaselineFallbackDownloader(std::shared_ptr<platform::URLSession> session,
                                  BrandAssetLocations locations, bool allowMobileData);

  // True when a valid baseline exists afterwards or was activated.
  [[nodiscard]] platform::awaitable<bool> ensureBaselineAvailableAfterLaunch();
  // Activates a staged archive; false when none is staged or its activation failed.
  [[nodiscard]] platform::awaitable<bool> activateIfStaged(std::string context);
  // One download of the seed archive into "logos.zip"; true on success.
  [[nodiscard]] platform::awaitable<bool> downloadSeedZipFromApp();
  // A valid state file, an existing logo folder and a catalog with at least one brand.
  [[nodiscard]] platform::awaitable<bool> hasValidBaselineState();
  // The state lines and the last breadcrumbs of the background download.
  [[nodiscard]] platform::awaitable<void> logCurrentState(std::string context);
  // Whether this instance has downloaded the seed archive into place, and whether it has
  // activated a baseline, for the caller's report (a baseline found valid was not activated).
  [[nodiscard]] platform::awaitable<bool> didDownloadSeedZip();
  [[nodiscard]] platform::awaitable<bool> didActivateBaseline();

 private:
  platform::awaitable<bool> ensureOnActor();
  platform::awaitable<bool> downloadOnActor();
  platform::awaitable<bool> lockedDownloadOnActor();
  // The asset directory's lock, once it is free; nullopt (logged) when it cannot be had at all.
  platform::awaitable<std::optional<BrandAssetDirectoryLock>> lockAssetDirectory() const;
  platform::awaitable<bool> activateOnActor(std::string context);
  platform::awaitable<bool> validOnActor();
  platform::awaitable<void> logOnActor(std::string context);
  platform::awaitable<bool> downloadedOnActor();
  platform::awaitable<bool> activatedOnActor();
  bool activateStaged(const std::string& context);
  bool validBaselineState() const;
  void logState(const std::string& context) const;
  // The shared session when mobile data is allowed, else a session of its own that copies the
  // shared session's headers, cache policy and time-outs and keeps off cellular and expensive
  // networks.
  [[nodiscard]] std::shared_ptr<platform::URLSession> makeDownloadSession() const;

  // Set once at creation.
  std::shared_ptr<platform::URLSession> session_;
  BrandAssetLocations locations_;
  bool allowMobileData_;
  platform::Logger log_;
  // On the actor only.
  bool downloadedSeedZip_ = false;
  bool activatedBaseline_ = false;
};

}  // namespace quillory
