// The extension point of a background-assets downloader: what the system asks of the extension
// that the app ships, and the authentication challenge types it hands over.
//
// The system creates the extension's main type once per process (ExtensionMain.h), then:
// - `downloads` when the app was installed or updated, or when the periodic check is due, with
//   the manifest file that came with the app: the extension answers the downloads it wants;
// - `backgroundDownloadDidReceive` when a server asks for authentication while a download runs,
//   on the main actor: the extension answers how the system should handle it;
// - `backgroundDownloadFailedWithError` or `backgroundDownloadFinishedWithFileURL` when a
//   download ends. A finished file lies in a temporary place: the extension moves it where it
//   wants it before it returns, or the system deletes it;
// - `extensionWillTerminate` before it ends the process.
// Calls other than the challenge come on whatever thread the system chooses, one at a time.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backgroundassets/BADownload.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace platform {

// The server and scheme of an authentication challenge.
struct URLProtectionSpace {
  std::string host;
  int port = 0;
  std::string protocol;              // "https", "http"
  std::string authenticationMethod;  // the method names below
};

inline constexpr std::string_view kURLAuthenticationMethodDefault =
    "NSURLAuthenticationMethodDefault";
inline constexpr std::string_view kURLAuthenticationMethodHTTPBasic =
    "NSURLAuthenticationMethodHTTPBasic";
inline constexpr std::string_view kURLAuthenticationMethodServerTrust =
    "NSURLAuthenticationMethodServerTrust";

struct URLAuthenticationChallenge {
  URLProtectionSpace protectionSpace;
  int previousFailureCount = 0;
};

struct URLCredential {
  std::string user;
  std::string password;
};

enum class AuthChallengeDisposition {
  useCredential,
  performDefaultHandling,
  cancelAuthenticationChallenge,
  rejectProtectionSpace,
};

[[nodiscard]] std::string_view toString(AuthChallengeDisposition disposition);

struct AuthChallengeAnswer {
  AuthChallengeDisposition disposition = AuthChallengeDisposition::performDefaultHandling;
  std::optional<URLCredential> credential;
};

// What the system tells the extension about itself; nothing the downloaders here use.
struct BAAppExtensionInfo {};

class BADownloaderExtension {
 public:
  virtual ~BADownloaderExtension() = default;

  [[nodiscard]] virtual std::vector<BAURLDownload> downloads(BAContentRequest request,
                                                             const URL& manifestURL,
                                                             const BAAppExtensionInfo& info) = 0;
  [[nodiscard]] virtual boost::asio::awaitable<AuthChallengeAnswer> backgroundDownloadDidReceive(
      const BAURLDownload& download, const URLAuthenticationChallenge& challenge) = 0;
  virtual void backgroundDownloadFailedWithError(const BAURLDownload& download,
                                                 const Error& error) = 0;
  virtual void backgroundDownloadFinishedWithFileURL(const BAURLDownload& download,
                                                     const URL& fileURL) = 0;
  virtual void extensionWillTerminate() {}
};

}  // namespace platform
