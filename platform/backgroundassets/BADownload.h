// Downloads that a background-assets downloader extension asks the system to perform.
//
// A `BAURLDownload` names one file to fetch: its identifier (unique among the extension's
// downloads), the request, whether the app needs it before it can be used (`essential`), its size
// as the extension states it, the app group whose container receives it, and its priority. The
// system performs the request itself and reports back through the extension's callbacks
// (BADownloaderExtension.h).
//
// `BAContentRequest` says why the system asks: the app was installed, updated, or the periodic
// check is due. Values; thread-safe.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/net/URLSessionTypes.h"

namespace platform {

enum class BAContentRequest { install, update, periodic };

[[nodiscard]] std::string_view toString(BAContentRequest request);
[[nodiscard]] std::optional<BAContentRequest> contentRequestFromString(std::string_view text);

// Ordering of downloads; higher runs earlier.
struct BADownloaderPriority {
  std::int64_t value = 0;

  static constexpr BADownloaderPriority min() { return {0}; }
  static constexpr BADownloaderPriority defaultPriority() { return {50}; }
  static constexpr BADownloaderPriority max() { return {100}; }
  friend bool operator==(BADownloaderPriority, BADownloaderPriority) = default;
};

class BAURLDownload {
 public:
  BAURLDownload(std::string identifier, URLRequest request, bool essential, std::int64_t fileSize,
                std::string applicationGroupIdentifier, BADownloaderPriority priority);

  [[nodiscard]] const std::string& identifier() const { return identifier_; }
  [[nodiscard]] const URLRequest& request() const { return request_; }
  [[nodiscard]] bool isEssential() const { return essential_; }
  [[nodiscard]] std::int64_t fileSize() const { return fileSize_; }
  [[nodiscard]] const std::string& applicationGroupIdentifier() const { return appGroup_; }
  [[nodiscard]] BADownloaderPriority priority() const { return priority_; }

  // The form in which the download travels between the system and the extension:
  // {"identifier", "request": {"url", "method", "cachePolicy": NAME|null,
  //  "timeoutInterval": SECONDS|null, "headers": {NAME: VALUE}}, "essential", "fileSize",
  //  "applicationGroupIdentifier", "priority"}. The request's headers may carry secrets: never
  //  print or log this form.
  [[nodiscard]] boost::json::object json() const;
  // nullopt when a member is missing or of the wrong type.
  [[nodiscard]] static std::optional<BAURLDownload> fromJSON(const boost::json::object& object);

 private:
  std::string identifier_;
  URLRequest request_;
  bool essential_;
  std::int64_t fileSize_;
  std::string appGroup_;
  BADownloaderPriority priority_;
};

}  // namespace platform
