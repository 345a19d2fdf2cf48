// The process entry of a background-assets downloader extension and its request dispatcher.
//
// The system's stand-in (the host) talks to the extension in JSON lines, one request per line on
// standard input, one answer per line on standard output, in order (the framing and the answer
// shape of the widget extensions: {"id", "ok": true, "result"} or {"id", "ok": false, "error":
// {"code", "message"}}). Operations:
//   downloads  request: "install"|"update"|"periodic", manifestURL: file URL
//                                     -> [download]  (BAURLDownload's JSON form)
//   challenge  download, challenge: {"host", "port", "protocol", "authenticationMethod",
//              "previousFailureCount"}
//                                     -> {"disposition", "credential": {"user", "password"}|null}
//   failed     download, error: {"domain", "code", "description"}    -> null
//   finished   download, file: PATH of the downloaded file            -> null
//   terminate                                                         -> null
// The extension's main type is made when the dispatcher is made, as the system makes it when it
// starts the process; requests run on the main actor, one at a time.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backgroundassets/BADownloaderExtension.h"
#include "platform/foundation/Bundle.h"

namespace platform {

using DownloaderExtensionFactory = std::function<std::unique_ptr<BADownloaderExtension>()>;

class DownloaderExtensionDispatcher {
 public:
  explicit DownloaderExtensionDispatcher(const DownloaderExtensionFactory& factory);
  DownloaderExtensionDispatcher(const DownloaderExtensionDispatcher&) = delete;
  DownloaderExtensionDispatcher& operator=(const DownloaderExtensionDispatcher&) = delete;

  // Call from the thread that drives the main actor, never from main-actor work. Never throws.
  [[nodiscard]] std::string handleLine(std::string_view line);
  [[nodiscard]] boost::json::object handle(const boost::json::value& request);

 private:
  std::unique_ptr<BADownloaderExtension> extension_;
};

// The whole `main` of a downloader extension; returns the exit status.
int runDownloaderExtensionMain(Bundle programBundle, DownloaderExtensionFactory factory);

}  // namespace platform
