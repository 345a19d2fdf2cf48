// The URL session: HTTP and file loading over libcurl.
//
//   auto session = std::make_shared<URLSession>(configuration);
//   auto [data, response] = co_await session->data(URLRequest(url));
//   if (response.http && response.http->statusCode == 200) use(data);
//
// Each session runs one I/O thread that drives all of its transfers at once (libcurl's multi
// interface); a coroutine that awaits a transfer is resumed on its own executor, never on the I/O
// thread. Many transfers may be in flight; they share the session's connections (kept alive,
// `httpMaximumConnectionsPerHost` per host), and the session starts no more than a bounded number
// at a time, so a burst of thousands of requests costs little memory.
//
// Failures are thrown as `URLError` with the platform's codes and texts ("The request timed
// out.", "Could not connect to the server.", ...). An HTTP status is not a failure: the caller
// reads it from the response. Requests and their headers are never logged.
//
// A transfer is not interrupted when the awaiting task is cancelled; it runs to its end or its
// time-out.
//
// `finishTasksAndInvalidate()` lets running transfers finish and refuses new ones (they throw
// `URLError` cancelled). Destroying the session cancels what still runs (those awaits throw
// cancelled) and joins the I/O thread; keep the session alive while its transfers matter.
// All member functions are thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/concurrency/Executor.h"
#include "platform/net/URLSessionConfiguration.h"
#include "platform/net/URLSessionTypes.h"

namespace platform {

struct URLSessionDataResult {
  std::string data;
  URLResponse response;
};

struct URLSessionDownloadResult {
  // A file in the program's temporary folder that now belongs to the caller (move it or delete it).
  std::filesystem::path location;
  URLResponse response;
};

class URLSession {
 public:
  explicit URLSession(
      URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration());
  ~URLSession();
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // A process-wide session with the default configuration.
  [[nodiscard]] static URLSession& shared();

  [[nodiscard]] const URLSessionConfiguration& configuration() const { return configuration_; }

  [[nodiscard]] awaitable<URLSessionDataResult> data(URLRequest request);
  [[nodiscard]] awaitable<URLSessionDataResult> data(const URL& url) {
    return data(URLRequest(url));
  }
  [[nodiscard]] awaitable<URLSessionDownloadResult> download(URLRequest request);

  void finishTasksAndInvalidate();

  struct Impl;

 private:
  URLSessionConfiguration configuration_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
