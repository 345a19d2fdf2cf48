// How a URL session makes its requests.
//
// `defaultConfiguration()` matches the platform's default: no extra headers, the protocol's cache
// policy, 60 seconds without data before a request times out, 7 days for a whole transfer, cellular
// and expensive networks allowed, six connections per host; and, as curl's low-speed limit, a
// transfer slower than 1 KiB a second over a request time-out fails as timed out. The on-disk cache
// lives in the program's Caches folder unless `urlCacheDirectory` names another folder.
//
// With `allowsCellularAccess` off, a web request made while the device's path (PathMonitor.h, the
// `networkPath` setting included) has only cellular interfaces fails with `URLError`
// notConnectedToInternet, as it does with `allowsExpensiveNetworkAccess` off on an expensive path.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/net/URLSessionTypes.h"

namespace platform {

struct URLSessionConfiguration {
  [[nodiscard]] static URLSessionConfiguration defaultConfiguration() { return {}; }

  // The request timeout of every configuration made from now on (60 seconds unless a program's
  // --timeout set another).
  static void setDefaultRequestTimeout(std::chrono::milliseconds timeout) {
    defaultRequestTimeoutStorage().store(timeout.count());
  }
  [[nodiscard]] static std::chrono::milliseconds defaultRequestTimeout() {
    return std::chrono::milliseconds(defaultRequestTimeoutStorage().load());
  }

  HTTPHeaders httpAdditionalHeaders;
  URLRequestCachePolicy requestCachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
  // Longest wait for the next bytes (connecting included).
  std::chrono::milliseconds timeoutIntervalForRequest = defaultRequestTimeout();
  // Fewest bytes a second a transfer must average over each span of its request time-out (sent
  // and received, headers included); a slower one fails as timed out, so a server that drips a
  // byte now and then cannot hold a transfer until the resource time-out. 0: no lowest speed.
  std::int64_t lowestBytesPerSecond = 1024;
  // Longest time for a whole transfer, waiting for a connection included.
  std::chrono::milliseconds timeoutIntervalForResource = std::chrono::hours(24 * 7);
  bool allowsCellularAccess = true;
  bool allowsExpensiveNetworkAccess = true;
  int httpMaximumConnectionsPerHost = 6;
  // Where revalidated answers are kept; unset: "URLSessionCache" in the program's Caches folder.
  std::optional<std::filesystem::path> urlCacheDirectory;

 private:
  static std::atomic<std::chrono::milliseconds::rep>& defaultRequestTimeoutStorage() {
    static std::atomic<std::chrono::milliseconds::rep> timeout{60'000};
    return timeout;
  }
};

}  // namespace platform
