#include "platform/net/URLSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/async_result.hpp>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/concurrency/detail/Resumer.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/curl/CurlModule.h"
#include "platform/net/detail/Redirects.h"
#include "platform/net/detail/SystemPath.h"
#include "platform/net/detail/URLSessionCache.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void initializeCurlOnce() {
  static const bool initialized = [] {
    return curl::globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  (void)initialized;
}

URLErrorCode errorCodeFor(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return URLErrorCode::timedOut;
    case CURLE_COULDNT_CONNECT:
      return URLErrorCode::cannotConnectToHost;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return URLErrorCode::cannotFindHost;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return URLErrorCode::unsupportedURL;
    case CURLE_URL_MALFORMAT:
      return URLErrorCode::badURL;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return URLErrorCode::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return URLErrorCode::badServerResponse;
    case CURLE_FILE_COULDNT_READ_FILE:
      return URLErrorCode::fileDoesNotExist;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return URLErrorCode::secureConnectionFailed;
    case CURLE_WRITE_ERROR:
      return URLErrorCode::cannotWriteToFile;
    case CURLE_TOO_MANY_REDIRECTS:
      return URLErrorCode::httpTooManyRedirects;
    case CURLE_ABORTED_BY_CALLBACK:
      return URLErrorCode::cancelled;
    default:
      return URLErrorCode::unknown;
  }
}

std::string trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool isHTTPScheme(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("HTTP://") ||
         url.starts_with("HTTPS://");
}

bool hasQuery(std::string_view url) { return url.find('?') != std::string_view::npos; }

// The configuration's headers, then the request's, a later one replacing an earlier one of the
// same name.
HTTPHeaders mergedHeaders(const HTTPHeaders& base, const HTTPHeaders& own) {
  const auto sameName = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  HTTPHeaders merged;
  merged.reserve(base.size() + own.size());
  for (const HTTPHeaders* headers : {&base, &own}) {
    for (const auto& header : *headers) {
      std::erase_if(merged, [&](const auto& kept) { return sameName(kept.first, header.first); });
      merged.push_back(header);
    }
  }
  return merged;
}

}  // namespace

// ---- One transfer
struct TransferResult {
  std::string body;
  fs::path file;
  URLResponse response;
};

using TransferResumer = detail::Resumer<std::exception_ptr, TransferResult>;

constexpr int kMaximumRedirects = 16;

struct Transfer {
  // Set before submission; `url`, `method` and `requestBody` change when a redirect is followed.
  std::optional<URL> requestURL;  // parsed `url` while it is the URL asked for
  std::string url;
  std::string method;
  // Set by the configuration and the request: sent only to `origin`, the origin they were set for.
  HTTPHeaders headers;
  std::string origin;
  std::string requestBody;
  bool toFile = false;
  std::optional<std::int64_t> maximumBodyLength;
  Clock::duration idleTimeout{};
  // Bytes that must arrive or leave in each span of `idleTimeout`; 0: no lowest speed.
  std::int64_t bytesPerSpan = 0;
  Clock::time_point resourceDeadline{};
  std::optional<TransferResumer> resumer;

  // I/O thread only.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string body;
  std::FILE* file = nullptr;
  fs::path filePath;
  HTTPHeaders responseHeaders;
  Clock::time_point lastActivity{};
  bool writeFailed = false;
  bool tooLong = false;
  std::int64_t bodyLength = 0;  // of the current answer, decoded
  int redirects = 0;
  // The lowest-speed span: when it began, and the bytes moved before it (earlier hops included).
  Clock::time_point spanStart{};
  std::int64_t bytesBeforeSpan = 0;
  std::int64_t bytesOfEarlierHops = 0;

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    self->lastActivity = Clock::now();
    self->bodyLength += static_cast<std::int64_t>(n);
    if (self->maximumBodyLength && self->bodyLength > *self->maximumBodyLength) {
      self->tooLong = true;
      return 0;
    }
    if (self->file != nullptr) {
      if (std::fwrite(data, 1, n, self->file) != n) {
        self->writeFailed = true;
        return 0;
      }
    } else {
      if (self->body.empty()) self->reserveForAnnouncedLength();
      self->body.append(data, n);
    }
    return n;
  }

  // Grows the body once to the announced length instead of doubling its way there; a length
  // beyond a few megabytes is not trusted with an allocation up front.
  void reserveForAnnouncedLength() {
    constexpr curl_off_t kLargestReserve = 8 << 20;
    curl_off_t length = -1;
    if (curl::get(easy, curl::contentLength, length) == CURLE_OK && length > 0 &&
        length <= kLargestReserve && (!maximumBodyLength || length <= *maximumBodyLength)) {
      body.reserve(static_cast<std::size_t>(length));
    }
  }

  // Bytes moved so far by the whole transfer, headers included, as curl counts them on the wire.
  [[nodiscard]] std::int64_t bytesMoved() const {
    curl_off_t received = 0;
    curl_off_t sent = 0;
    long headerBytes = 0;
    curl::get(easy, curl::bytesReceived, received);
    curl::get(easy, curl::bytesSent, sent);
    curl::get(easy, curl::headerSize, headerBytes);
    return bytesOfEarlierHops + received + sent + headerBytes;
  }

  // Drops what the previous answer delivered before the next hop starts.
  [[nodiscard]] bool discardAnswer() {
    bytesOfEarlierHops = bytesMoved();
    body.clear();
    bodyLength = 0;
    responseHeaders.clear();
    if (file == nullptr) return true;
    return std::fflush(file) == 0 && ::ftruncate(::fileno(file), 0) == 0 &&
           std::fseek(file, 0, SEEK_SET) == 0;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    self->lastActivity = Clock::now();
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A new answer (after a redirect or an interim 1xx): its headers replace the previous ones.
      self->responseHeaders.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      self->responseHeaders.emplace_back(trimmed(line.substr(0, colon)),
                                         trimmed(line.substr(colon + 1)));
    }
    return n;
  }
};

// ---- The session's I/O thread and its shared state
struct URLSession::Impl : std::enable_shared_from_this<URLSession::Impl> {
  explicit Impl(const URLSessionConfiguration& configuration)
      : configuration(configuration),
        maxPerHost(std::max(1, configuration.httpMaximumConnectionsPerHost)),
        // Each started transfer holds libcurl's buffers; a burst of thousands waits in our queue.
        maxActive(static_cast<std::size_t>(std::max(16, 4 * maxPerHost))) {
    initializeCurlOnce();
    multi = curl::multiInit();
    curl::set(multi, curl::maxHostConnections, static_cast<long>(maxPerHost));
    curl::set(multi, curl::maxConnections, static_cast<long>(maxActive));
    thread = std::thread([this] { run(); });
  }

  ~Impl() {
    shutdown();
    for (CURL* easy : spareHandles) curl::easyCleanup(easy);
    curl::multiCleanup(multi);
  }

  // Cancels what still runs and joins the I/O thread. Not on the I/O thread.
  void shutdown() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl::multiWakeup(multi);
    if (thread.joinable()) thread.join();
  }

  // Any thread: hands a transfer to the I/O thread, or fails it when the session takes no more.
  void submit(std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      if (!invalidated && !stopping) {
        submitted.push_back(std::move(transfer));
        transfer = nullptr;
      }
    }
    if (transfer) {
      std::move(*transfer->resumer)
          .resume(std::make_exception_ptr(URLError(URLErrorCode::cancelled)), TransferResult{});
      return;
    }
    // A burst of submissions wakes the I/O thread once: it takes all of them in one go.
    if (!wakePending.exchange(true)) curl::multiWakeup(multi);
  }

  void invalidate() {
    {
      std::lock_guard lock(mutex);
      invalidated = true;
    }
    curl::multiWakeup(multi);
  }

  // ---- I/O thread only below
  void run() {
    for (;;) {
      bool stop = false;
      // Cleared before the queue is taken: a submission after this point wakes the thread again.
      wakePending.store(false);
      {
        std::lock_guard lock(mutex);
        for (auto& transfer : submitted) waiting.push_back(std::move(transfer));
        submitted.clear();
        stop = stopping || (invalidated && waiting.empty() && active.empty());
      }
      if (stop) break;
      while (!waiting.empty() && active.size() < maxActive) {
        std::shared_ptr<Transfer> transfer = std::move(waiting.front());
        waiting.pop_front();
        start(std::move(transfer));
      }
      int running = 0;
      curl::multiPerform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl::multiInfoRead(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        finish(message->easy_handle, message->data.result);
      }
      int wait = expireTimedOut();
      // Finished transfers made room: start the waiting ones before sleeping.
      if (!waiting.empty() && active.size() < maxActive) wait = 0;
      curl::multiPoll(multi, nullptr, 0, wait, nullptr);
    }
    // Stopping (or invalidated with nothing left): whatever still runs ends as cancelled.
    std::vector<CURL*> remaining;
    for (const auto& [easy, transfer] : active) remaining.push_back(easy);
    for (CURL* easy : remaining) finish(easy, CURLE_ABORTED_BY_CALLBACK);
    std::deque<std::shared_ptr<Transfer>> left;
    {
      std::lock_guard lock(mutex);
      for (auto& transfer : submitted) left.push_back(std::move(transfer));
      submitted.clear();
    }
    for (auto& transfer : waiting) left.push_back(std::move(transfer));
    waiting.clear();
    for (auto& transfer : left) {
      std::move(*transfer->resumer)
          .resume(std::make_exception_ptr(URLError(URLErrorCode::cancelled)), TransferResult{});
    }
  }

  // Ends the transfers that waited too long; returns how long the next poll may sleep (ms).
  int expireTimedOut() {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = now + std::chrono::seconds(1);
    std::vector<CURL*> expired;
    for (const auto& [easy, transfer] : active) {
      Transfer& t = *transfer;
      const Clock::time_point idleEnd = t.lastActivity + t.idleTimeout;
      Clock::time_point deadline = std::min(idleEnd, t.resourceDeadline);
      if (t.bytesPerSpan > 0) {
        if (t.spanStart + t.idleTimeout <= now) {
          const std::int64_t moved = t.bytesMoved();
          if (moved - t.bytesBeforeSpan < t.bytesPerSpan) {
            deadline = now;
          } else {
            t.spanStart = now;
            t.bytesBeforeSpan = moved;
          }
        }
        deadline = std::min(deadline, t.spanStart + t.idleTimeout);
      }
      if (deadline <= now) {
        expired.push_back(easy);
      } else {
        next = std::min(next, deadline);
      }
    }
    for (CURL* easy : expired) finish(easy, CURLE_OPERATION_TIMEDOUT);
    // One session, one resource time-out: the queue is in deadline order.
    while (!waiting.empty() && waiting.front()->resourceDeadline <= now) {
      std::move(*waiting.front()->resumer)
          .resume(std::make_exception_ptr(URLError(URLErrorCode::timedOut)), TransferResult{});
      waiting.pop_front();
    }
    long curlTimeout = -1;
    curl::multiTimeout(multi, &curlTimeout);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    if (curlTimeout >= 0) wait = std::min<long long>(wait, curlTimeout);
    if (!expired.empty()) wait = 0;
    return static_cast<int>(std::clamp<long long>(wait, 0, 1000));
  }

  void start(std::shared_ptr<Transfer> transfer) {
    Transfer& t = *transfer;
    if (t.toFile) {
      std::string pattern =
          (FileManager::temporaryDirectory() / "CFNetworkDownload_XXXXXX.tmp").string();
      const int fd = ::mkstemps(pattern.data(), 4);
      if (fd < 0 || (t.file = ::fdopen(fd, "wb")) == nullptr) {
        if (fd >= 0) ::close(fd);
        std::move(*t.resumer)
            .resume(std::make_exception_ptr(URLError(URLErrorCode::cannotCreateFile)),
                    TransferResult{});
        return;
      }
      t.filePath = pattern;
    }
    CURL* easy = nullptr;
    if (!spareHandles.empty()) {
      easy = spareHandles.back();
      spareHandles.pop_back();
      curl::easyReset(easy);
    } else {
      easy = curl::easyInit();
    }
    t.easy = easy;
    configure(t);
    t.lastActivity = Clock::now();
    t.spanStart = t.lastActivity;
    active.emplace(easy, std::move(transfer));
    curl::multiAddHandle(multi, easy);
  }

  // Sets up the handle for the transfer's current URL, method and body.
  static void configure(Transfer& t) {
    CURL* easy = t.easy;
    // The caller's headers (an access token among them) go to their own origin only.
    if (detail::originOf(t.url) == t.origin) {
      for (const auto& [name, value] : t.headers) {
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headerList = curl::slistAppend(t.headerList, line.c_str());
      }
    }
    // A body is sent at once, without waiting for "100 Continue".
    t.headerList = curl::slistAppend(t.headerList, "Expect:");
    curl::set(easy, curl::url, t.url.c_str());
    curl::set(easy, curl::privateData, &t);
    curl::set(easy, curl::noSignal, 1L);
    curl::set(easy, curl::protocols, "http,https,file");
    // Redirects are followed here, hop by hop (followRedirect), so that each hop's headers can be
    // chosen for its origin.
    curl::set(easy, curl::followLocation, 0L);
    // Not brotli: servers compress with it at its slowest setting, which costs more than the
    // bytes it saves on the way.
    curl::set(easy, curl::acceptEncoding, "gzip, deflate");
    curl::set(easy, curl::httpHeader, t.headerList);
    curl::set(easy, curl::writeFunction, &Transfer::onBody);
    curl::set(easy, curl::writeData, &t);
    curl::set(easy, curl::headerFunction, &Transfer::onHeader);
    curl::set(easy, curl::headerData, &t);
    if (t.method == "GET") {
      curl::set(easy, curl::httpGet, 1L);
    } else if (t.method == "HEAD") {
      curl::set(easy, curl::noBody, 1L);
    } else {
      curl::set(easy, curl::customRequest, t.method.c_str());
    }
    if (!t.requestBody.empty() || t.method == "POST") {
      curl::set(easy, curl::postFieldSize, static_cast<curl_off_t>(t.requestBody.size()));
      curl::set(easy, curl::postFields, t.requestBody.data());
      if (t.method != "POST") curl::set(easy, curl::customRequest, t.method.c_str());
    }
  }

  // After an answer that redirects: starts the next hop and returns true, or fails the transfer
  // with `refusal`. False when the answer is no redirect to follow.
  bool followRedirect(std::shared_ptr<Transfer>& transfer, std::optional<URLErrorCode>& refusal) {
    Transfer& t = *transfer;
    long status = 0;
    char* location = nullptr;
    curl::get(t.easy, curl::responseCode, status);
    if (!detail::isFollowedRedirect(status) || !isHTTPScheme(t.url)) return false;
    if (curl::get(t.easy, curl::redirectURL, location) != CURLE_OK || location == nullptr) {
      return false;
    }
    const std::string target = location;
    const detail::RedirectHop hop = detail::redirectHop(t.url, target, status, t.method);
    if (hop.refusal) {
      refusal = hop.refusal;
    } else if (++t.redirects > kMaximumRedirects) {
      refusal = URLErrorCode::httpTooManyRedirects;
    } else if (!t.discardAnswer()) {
      refusal = URLErrorCode::cannotWriteToFile;
    }
    if (refusal) return false;
    t.url = target;
    t.requestURL.reset();
    t.method = hop.method;
    if (!hop.keepsBody) t.requestBody.clear();
    curl::slistFreeAll(t.headerList);
    t.headerList = nullptr;
    curl::easyReset(t.easy);
    configure(t);
    CURL* easy = t.easy;
    active.emplace(easy, std::move(transfer));
    curl::multiAddHandle(multi, easy);
    return true;
  }

  void finish(CURL* easy, CURLcode code) {
    auto found = active.find(easy);
    if (found == active.end()) return;
    std::shared_ptr<Transfer> transfer = std::move(found->second);
    active.erase(found);
    curl::multiRemoveHandle(multi, easy);
    Transfer& t = *transfer;
    std::optional<URLErrorCode> refusal;
    if (code == CURLE_OK && !t.writeFailed && followRedirect(transfer, refusal)) return;

    TransferResult result;
    char* effective = nullptr;
    curl::get(easy, curl::effectiveURL, effective);
    const std::string_view effectiveURL =
        effective != nullptr ? std::string_view(effective) : std::string_view(t.url);
    // Without a redirect the answer comes from the requested URL, which is parsed already.
    if (effectiveURL == t.url && t.requestURL) {
      result.response.url = *t.requestURL;
    } else if (auto url = URL::fromString(effectiveURL)) {
      result.response.url = *url;
    }
    curl_off_t length = -1;
    curl::get(easy, curl::contentLength, length);
    result.response.expectedContentLength = length;
    if (isHTTPScheme(effectiveURL)) {
      long status = 0;
      curl::get(easy, curl::responseCode, status);
      result.response.http =
          HTTPURLResponse{static_cast<int>(status), std::move(t.responseHeaders)};
    }

    if (t.file != nullptr) {
      if (std::fclose(t.file) != 0) t.writeFailed = true;
      t.file = nullptr;
    }
    curl::slistFreeAll(t.headerList);
    t.headerList = nullptr;
    t.easy = nullptr;
    spareHandles.push_back(easy);

    std::exception_ptr error;
    if (refusal) {
      error = std::make_exception_ptr(URLError(*refusal));
    } else if (t.tooLong) {
      error = std::make_exception_ptr(URLError(URLErrorCode::dataLengthExceedsMaximum));
    } else if (code != CURLE_OK) {
      error = std::make_exception_ptr(
          URLError(t.writeFailed ? URLErrorCode::cannotWriteToFile : errorCodeFor(code)));
    } else if (t.writeFailed) {
      error = std::make_exception_ptr(URLError(URLErrorCode::cannotWriteToFile));
    }
    if (error) {
      if (!t.filePath.empty()) (void)FileManager::removeItem(t.filePath);
      // Handed over rather than copied: the waiting coroutine's thread alone then holds the error
      // and frees it. A copy kept here could free it on this thread after that thread's last use,
      // ordered only by the C++ runtime's own reference count, which ThreadSanitizer cannot see.
      std::move(*t.resumer).resume(std::move(error), TransferResult{});
      return;
    }
    result.body = std::move(t.body);
    result.file = t.filePath;
    std::move(*t.resumer).resume(nullptr, std::move(result));
  }

  // Set once at creation.
  const URLSessionConfiguration configuration;
  const int maxPerHost;
  const std::size_t maxActive;
  CURLM* multi = nullptr;
  std::thread thread;

  // Guarded by mutex.
  std::mutex mutex;
  std::vector<std::shared_ptr<Transfer>> submitted;
  bool invalidated = false;
  bool stopping = false;
  // Set by the first submission after the I/O thread last took the queue.
  std::atomic<bool> wakePending{false};

  // I/O thread only.
  std::deque<std::shared_ptr<Transfer>> waiting;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
  std::vector<CURL*> spareHandles;
};

namespace {

awaitable<TransferResult> perform(std::shared_ptr<URLSession::Impl> impl,
                                  std::shared_ptr<Transfer> transfer) {
  // A named initiation: g++ 12 destroys a capturing closure built inside a co_await twice.
  auto initiate = [impl, transfer](auto handler) {
    transfer->resumer.emplace(std::move(handler));
    impl->submit(transfer);
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::exception_ptr, TransferResult)>(
      std::move(initiate), boost::asio::use_awaitable);
}

std::optional<fs::path> cacheFolder(const URLSessionConfiguration& configuration) {
  if (configuration.urlCacheDirectory) return configuration.urlCacheDirectory;
  auto caches = FileManager::cachesDirectory(true);
  if (!caches) return std::nullopt;
  return *caches / "URLSessionCache";
}

struct Prepared {
  std::shared_ptr<Transfer> transfer;
  bool revalidate = false;
  std::optional<detail::CachedAnswer> cached;
};

Prepared prepare(const URLSessionConfiguration& configuration, URLRequest request, bool toFile) {
  Prepared prepared;
  auto transfer = std::make_shared<Transfer>();
  transfer->url = request.url.absoluteString();
  transfer->requestURL = std::move(request.url);
  transfer->method = request.httpMethod.empty() ? "GET" : request.httpMethod;
  transfer->headers =
      mergedHeaders(configuration.httpAdditionalHeaders, request.allHTTPHeaderFields);
  transfer->origin = detail::originOf(transfer->url);
  transfer->requestBody = std::move(request.httpBody);
  transfer->toFile = toFile;
  transfer->maximumBodyLength = request.maximumBodyLength;
  transfer->idleTimeout = request.timeoutInterval.value_or(configuration.timeoutIntervalForRequest);
  transfer->bytesPerSpan = static_cast<std::int64_t>(
      static_cast<double>(std::max<std::int64_t>(0, configuration.lowestBytesPerSecond)) *
      std::chrono::duration<double>(transfer->idleTimeout).count());
  transfer->resourceDeadline = Clock::now() + configuration.timeoutIntervalForResource;

  const auto policy = request.cachePolicy.value_or(configuration.requestCachePolicy);
  prepared.revalidate = policy == URLRequestCachePolicy::reloadRevalidatingCacheData &&
                        transfer->method == "GET" && isHTTPScheme(transfer->url);
  // Answers to URLs with a query are never kept (see applyCache), so there is nothing to look up.
  if (prepared.revalidate && !hasQuery(transfer->url)) {
    prepared.cached = detail::URLSessionCache(cacheFolder(configuration)).lookup(transfer->url);
    const bool callerConditional = headerValue(transfer->headers, "If-None-Match") ||
                                   headerValue(transfer->headers, "If-Modified-Since");
    if (prepared.cached && !callerConditional) {
      if (auto etag = headerValue(prepared.cached->headers, "ETag")) {
        transfer->headers.emplace_back("If-None-Match", *etag);
      }
      if (auto modified = headerValue(prepared.cached->headers, "Last-Modified")) {
        transfer->headers.emplace_back("If-Modified-Since", *modified);
      }
    } else if (callerConditional) {
      // The caller handles the 304 itself.
      prepared.cached.reset();
    }
  }
  prepared.transfer = std::move(transfer);
  return prepared;
}

// For a revalidated request: a 304 becomes the cached answer; a fresh 200 is kept.
// `body` is the answer's body (read from the file for downloads).
bool applyCache(const URLSessionConfiguration& configuration, const Prepared& prepared,
                TransferResult& result, const std::string* body) {
  if (!prepared.revalidate || !result.response.http) return false;
  HTTPURLResponse& http = *result.response.http;
  if (http.statusCode == 304 && prepared.cached) {
    http.statusCode = prepared.cached->statusCode;
    http.allHeaderFields = prepared.cached->headers;
    result.response.expectedContentLength = static_cast<std::int64_t>(prepared.cached->body.size());
    return true;
  }
  // Like many HTTP caches, answers to URLs with a query are not kept: callers add a fresh query
  // item exactly to get past caches, and such a URL is never asked for again.
  if (http.statusCode == 200 && body != nullptr && !hasQuery(prepared.transfer->url)) {
    detail::URLSessionCache(cacheFolder(configuration))
        .store(prepared.transfer->url, {http.statusCode, http.allHeaderFields, *body});
  }
  return false;
}

// Whether the configuration keeps the transfer off every interface the device has now: cellular
// access off with only cellular interfaces, or expensive access off on an expensive path. The path
// is only looked at when one of the two is off, so ordinary sessions pay nothing for it.
bool currentPathForbids(const URLSessionConfiguration& configuration, std::string_view url) {
  if (configuration.allowsCellularAccess && configuration.allowsExpensiveNetworkAccess) {
    return false;
  }
  if (!isHTTPScheme(url)) return false;
  const NWPath path = detail::currentDevicePath();
  if (!configuration.allowsExpensiveNetworkAccess && path.isExpensive) return true;
  return !configuration.allowsCellularAccess && !path.availableInterfaces.empty() &&
         std::all_of(path.availableInterfaces.begin(), path.availableInterfaces.end(),
                     [](const NWInterface& i) { return i.type == NWInterfaceType::cellular; });
}

// The operations run on the shared state, not on the session object: an await may still be
// suspended when the session goes away.
awaitable<URLSessionDataResult> dataTask(std::shared_ptr<URLSession::Impl> impl,
                                         URLRequest request) {
  const URLSessionConfiguration& configuration = impl->configuration;
  if (currentPathForbids(configuration, request.url.absoluteString())) {
    throw URLError(URLErrorCode::notConnectedToInternet);
  }
  Prepared prepared = prepare(configuration, std::move(request), false);
  TransferResult result = co_await perform(impl, prepared.transfer);
  if (applyCache(configuration, prepared, result, &result.body)) {
    result.body = std::move(prepared.cached->body);
  }
  co_return URLSessionDataResult{std::move(result.body), std::move(result.response)};
}

awaitable<URLSessionDownloadResult> downloadTask(std::shared_ptr<URLSession::Impl> impl,
                                                 URLRequest request) {
  const URLSessionConfiguration& configuration = impl->configuration;
  if (currentPathForbids(configuration, request.url.absoluteString())) {
    throw URLError(URLErrorCode::notConnectedToInternet);
  }
  Prepared prepared = prepare(configuration, std::move(request), true);
  TransferResult result = co_await perform(impl, prepared.transfer);
  std::optional<std::string> body;
  if (prepared.revalidate && !hasQuery(prepared.transfer->url) && result.response.http &&
      result.response.http->statusCode == 200) {
    if (auto read = FileManager::contentsOfFile(result.file)) body = std::move(*read);
  }
  if (applyCache(configuration, prepared, result, body ? &*body : nullptr)) {
    if (!FileManager::writeAtomically(result.file, prepared.cached->body).ok()) {
      (void)FileManager::removeItem(result.file);
      throw URLError(URLErrorCode::cannotWriteToFile);
    }
  }
  co_return URLSessionDownloadResult{std::move(result.file), std::move(result.response)};
}

}  // namespace

URLSession::URLSession(URLSessionConfiguration configuration)
    : configuration_(std::move(configuration)), impl_(std::make_shared<Impl>(configuration_)) {}

URLSession::~URLSession() { impl_->shutdown(); }

URLSession& URLSession::shared() {
  static URLSession session;
  return session;
}

awaitable<URLSessionDataResult> URLSession::data(URLRequest request) {
  return dataTask(impl_, std::move(request));
}

awaitable<URLSessionDownloadResult> URLSession::download(URLRequest request) {
  return downloadTask(impl_, std::move(request));
}

void URLSession::finishTasksAndInvalidate() { impl_->invalidate(); }

}  // namespace platform
