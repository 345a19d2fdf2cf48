// The main type of the downloader extension `QuilloryBackgroundAssets`: when the app is installed
// or updated, it asks the system to download the brand-logo seed archive "logos.zip" named in
// the app's manifest, unless the app-group container already holds a valid baseline or a staged
// archive; when the download finishes it stages the file as "logos.zip" in the container, for the
// brand service to unpack at the app's next launch. It never unpacks anything itself.
//
// Every step leaves a breadcrumb (BreadcrumbLog.h). Without an app-group container nothing is
// scheduled and nothing is written. The handler keeps no state besides its app-group identifier:
// each call works from the container's files. Calls come from the system, one at a time; the
// challenge handler runs on the main actor. Nothing throws.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/backgroundassets/BADownloaderExtension.h"
#include "platform/foundation/DateFormatter.h"

namespace quillory {

class BackgroundDownloadHandler final : public platform::BADownloaderExtension {
 public:
  using Clock = std::function<platform::Date()>;

  // The app-group identifier and the asset server's access token come from the device settings.
  BackgroundDownloadHandler();
  // With a clock of the test's own for the breadcrumb times.
  explicit BackgroundDownloadHandler(Clock clock);

  [[nodiscard]] const std::string& appGroupIdentifier() const { return appGroupIdentifier_; }

  [[nodiscard]] std::vector<platform::BAURLDownload> downloads(
      platform::BAContentRequest request, const platform::URL& manifestURL,
      const platform::BAAppExtensionInfo& info) override;
  [[nodiscard]] boost::asio::awaitable<platform::AuthChallengeAnswer> backgroundDownloadDidReceive(
      const platform::BAURLDownload& download,
      const platform::URLAuthenticationChallenge& challenge) override;
  void backgroundDownloadFailedWithError(const platform::BAURLDownload& download,
                                         const platform::Error& error) override;
  void backgroundDownloadFinishedWithFileURL(const platform::BAURLDownload& download,
                                             const platform::URL& fileURL) override;

 private:
  [[nodiscard]] std::optional<std::filesystem::path> container() const;
  void breadcrumb(std::string_view message, const std::filesystem::path& container) const;

  std::string appGroupIdentifier_;
  Clock clock_;
};

}  // namespace quillory
