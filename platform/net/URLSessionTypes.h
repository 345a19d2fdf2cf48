// Requests, responses and errors of the URL session (URLSession.h).
//
// A `URLRequest` leaves its cache policy and time-out unset unless the caller sets them; the
// session's configuration then decides, as for a plain request made from a URL. Header names
// compare without regard to letter case. All types are plain values.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace platform {

enum class URLRequestCachePolicy {
  // The protocol's default: every request goes to the server; nothing is kept.
  useProtocolCachePolicy,
  // The request is made conditional on the cached copy ("If-None-Match", "If-Modified-Since");
  // the cached body is used only when the server answers 304, and fresh 200 answers that carry a
  // validator are kept in the on-disk cache (not those to URLs with a query).
  reloadRevalidatingCacheData,
};

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (any letter case).
[[nodiscard]] std::optional<std::string> headerValue(const HTTPHeaders& headers,
                                                     std::string_view name);

struct URLRequest {
  explicit URLRequest(URL url) : url(std::move(url)) {}

  URL url;
  std::string httpMethod = "GET";
  HTTPHeaders allHTTPHeaderFields;  // added after the configuration's, replacing same names
  std::string httpBody;
  std::optional<URLRequestCachePolicy> cachePolicy;          // unset: the configuration's
  std::optional<std::chrono::milliseconds> timeoutInterval;  // unset: the configuration's
  // The longest body the caller takes, counted as the bytes arrive after content decoding (so a
  // small compressed answer that inflates past it is cut off too); a longer answer fails with
  // dataLengthExceedsMaximum. Unset: no limit.
  std::optional<std::int64_t> maximumBodyLength;

  // Sets (replaces) one header.
  void setValue(std::string value, std::string_view field);
};

struct HTTPURLResponse {
  int statusCode = 0;
  HTTPHeaders allHeaderFields;

  [[nodiscard]] std::optional<std::string> value(std::string_view field) const {
    return headerValue(allHeaderFields, field);
  }
};

// What answered a request: an HTTP response, or the plain response of another scheme ("file:").
struct URLResponse {
  URLResponse() : url(blankURL()) {}

  URL url;                              // after redirects
  std::optional<HTTPURLResponse> http;  // absent for responses that are not HTTP
  std::int64_t expectedContentLength = -1;

  [[nodiscard]] bool isHTTP() const { return http.has_value(); }

 private:
  // "about:blank", parsed once: empty responses are made for every transfer.
  static const URL& blankURL();
};

// The error domain and codes of URL loading, with the platform's texts.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

enum class URLErrorCode : int {
  unknown = -1,
  cancelled = -999,
  badURL = -1000,
  timedOut = -1001,
  unsupportedURL = -1002,
  cannotFindHost = -1003,
  cannotConnectToHost = -1004,
  networkConnectionLost = -1005,
  httpTooManyRedirects = -1007,
  // A redirect from "https" to "http".
  appTransportSecurityRequiresSecureConnection = -1022,
  notConnectedToInternet = -1009,
  badServerResponse = -1011,
  fileDoesNotExist = -1100,
  dataLengthExceedsMaximum = -1103,
  secureConnectionFailed = -1200,
  cannotCreateFile = -3000,
  cannotWriteToFile = -3003,
};

// Thrown by the session's operations.
class URLError : public std::runtime_error {
 public:
  explicit URLError(URLErrorCode code);

  [[nodiscard]] URLErrorCode code() const { return code_; }
  // "The request timed out.", "Could not connect to the server.", ...
  [[nodiscard]] std::string localizedDescription() const { return what(); }
  [[nodiscard]] Error error() const;

 private:
  URLErrorCode code_;
};

[[nodiscard]] std::string_view localizedDescription(URLErrorCode code);

}  // namespace platform
