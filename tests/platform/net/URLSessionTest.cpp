/*
 * Tests URLSession over real loopback sockets. LoopbackServer answers through a per-test handler
 * and records each request, and SilentListener accepts connections but never answers. fetch and
 * failureOf run a request to its end on the main actor and give its result, or its error code and
 * text. Every session takes the fixture's configuration, which keeps the URL cache inside a
 * temporary device so cached answers stay within one test. The tests cover headers and bodies,
 * many transfers at once, error codes, file URLs, redirect rules and header stripping, path-based
 * refusal, body limits, stalled servers, downloads, conditional caching and invalidation.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/TaskGroup.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/URLSession.h"
#include "platform/net/detail/Redirects.h"
#include "tests/support/Gzip.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using quillory::testing::dripContent;
using quillory::testing::LoopbackServer;
using quillory::testing::readFile;
using quillory::testing::RecordedRequest;
using quillory::testing::TempDevice;
using quillory::testing::writeFile;
using ::testing::Not;

// Every string the tests pass is a complete URL, so the parse result is dereferenced directly.
URL url(const std::string& text) { return *URL::fromString(text); }

// Blocks the test thread while the main actor runs the transfer to its end; a failure leaves this
// function as a thrown URLError.
URLSessionDataResult fetch(URLSession& session, URLRequest request) {
  return MainActor::runUntilComplete(session.data(std::move(request)));
}

// The code and text of the error a request ends with; nullopt when it succeeds.
std::optional<std::pair<URLErrorCode, std::string>> failureOf(URLSession& session,
                                                              URLRequest request) {
  // Only URLError is caught; any other exception passes through and fails the test.
  try {
    (void)fetch(session, std::move(request));
  } catch (const URLError& error) {
    return std::make_pair(error.code(), error.localizedDescription());
  }
  return std::nullopt;
}

// A listening socket that accepts connections (the kernel does) but never answers, and a way to
// accept one and drop it at once.
class SilentListener {
 public:
  // The zeroed address has port 0, so the kernel picks a free port, and getsockname reads it back;
  // with a backlog of 16 the kernel completes connections even though nothing calls accept.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket frees the port, which is how the next test gets a port with no listener.
  ~SilentListener() { ::close(fd_); }
  [[nodiscard]] std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
  }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class URLSessionTest : public ::testing::Test {
 protected:
  // The cache goes under the temporary device root, so cached answers never cross into another
  // test.
  URLSessionConfiguration configuration() const {
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.urlCacheDirectory = device_.root() / "cache";
    return configuration;
  }

  TempDevice device_;
};

TEST_F(URLSessionTest, DataRequestCarriesHeadersAndBodyAndReturnsTheHTTPAnswer) {
  LoopbackServer server([](const httplib::Request& request, httplib::Response& response) {
    response.status = request.path == "/missing" ? 404 : 200;
    response.set_header("X-Answer", "42");
    response.set_content("echo:" + request.body, "text/plain");
  });
  auto config = configuration();
  // The request's x-both is expected to win over the session's X-Both, which shows header names
  // match without regard to case; the session's auth header is still sent.
  config.httpAdditionalHeaders = {{"auth", "Basic token"}, {"X-Both", "session"}};
  URLSession session(config);

  URLRequest request(url(server.url() + "things?q=1"));
  request.httpMethod = "POST";
  request.httpBody = R"({"a":1})";
  request.setValue("request", "x-both");
  request.setValue("application/json", "Content-Type");
  auto [data, response] = fetch(session, request);
  ASSERT_TRUE(response.isHTTP());
  EXPECT_EQ(response.http->statusCode, 200);
  EXPECT_EQ(response.http->value("x-answer"), "42");
  EXPECT_EQ(data, R"(echo:{"a":1})");
  EXPECT_EQ(response.url.absoluteString(), server.url() + "things?q=1");

  auto recorded = server.requests().at(0);
  EXPECT_EQ(recorded.method, "POST");
  EXPECT_EQ(recorded.target, "/things?q=1");
  EXPECT_EQ(recorded.header("auth"), "Basic token");
  EXPECT_EQ(recorded.header("X-Both"), "request");

  // A status other than 200 is an answer, not an error.
  auto missing = fetch(session, URLRequest(url(server.url() + "missing")));
  EXPECT_EQ(missing.response.http->statusCode, 404);
}

// 300 transfers run at once as tasks on the main actor's executor; each must resume there after
// its await, and all bodies must differ, so no answer reaches the wrong request.
TEST_F(URLSessionTest, ManyTransfersInFlightResumeOnTheAwaitingExecutor) {
  LoopbackServer server([](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.path, "text/plain");
  });
  URLSession session(configuration());
  constexpr int kCount = 300;
  std::atomic<int> resumedOnMain{0};

  struct Fetch {
    static awaitable<std::string> one(URLSession& session, std::string target,
                                      std::atomic<int>& onMain) {
      // The server echoes the request path, so each body names the request it answers.
      auto [data, response] = co_await session.data(*URL::fromString(target));
      if (MainActor::isCurrent()) ++onMain;
      co_return data;
    }
    static awaitable<std::vector<std::string>> all(URLSession& session, std::string base,
                                                   std::atomic<int>& onMain) {
      TaskGroup<std::string> group;
      for (int i = 0; i < kCount; ++i) {
        group.addTask(MainActor::executor(),
                      one(session, base + "item/" + std::to_string(i), onMain));
      }
      co_return co_await group.results();
    }
  };
  const auto bodies = MainActor::runUntilComplete(Fetch::all(session, server.url(), resumedOnMain));
  ASSERT_EQ(bodies.size(), static_cast<std::size_t>(kCount));
  std::set<std::string> distinct(bodies.begin(), bodies.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kCount));
  EXPECT_TRUE(distinct.contains("/item/0"));
  EXPECT_EQ(resumedOnMain.load(), kCount);
}

TEST_F(URLSessionTest, FailuresCarryThePlatformsCodesAndTexts) {
  SilentListener silent;
  SilentListener dropping;
  // The closed port: a listener that is gone.
  std::string closedURL;
  {
    SilentListener gone;
    closedURL = gone.url();
  }
  auto config = configuration();
  // 300 ms keeps the silent-server case short; the closed port fails with cannotConnectToHost well
  // before that.
  config.timeoutIntervalForRequest = std::chrono::milliseconds(300);
  URLSession session(config);

  EXPECT_EQ(failureOf(session, URLRequest(url(closedURL))),
            std::make_pair(URLErrorCode::cannotConnectToHost,
                           std::string("Could not connect to the server.")));
  EXPECT_EQ(failureOf(session, URLRequest(url(silent.url()))),
            std::make_pair(URLErrorCode::timedOut, std::string("The request timed out.")));

  // A per-request time-out wins over the configuration's.
  URLSession patient(configuration());
  URLRequest quick(url(silent.url()));
  quick.timeoutInterval = std::chrono::milliseconds(200);
  EXPECT_EQ(failureOf(patient, quick)->first, URLErrorCode::timedOut);

  EXPECT_EQ(failureOf(session, URLRequest(url("gopher://127.0.0.1/")))->first,
            URLErrorCode::unsupportedURL);
  EXPECT_EQ(localizedDescription(URLErrorCode::cannotFindHost),
            "A server with the specified hostname could not be found.");
  EXPECT_EQ(localizedDescription(URLErrorCode::networkConnectionLost),
            "The network connection was lost.");
}

// The dropper accepts the connection, reads the request and closes it without replying; that must
// give networkConnectionLost, not timedOut or cannotConnectToHost.
TEST_F(URLSessionTest, ConnectionDroppedByTheServerIsALostConnection) {
  SilentListener dropping;
  URLSession session(configuration());
  std::thread dropper([&] {
    const int client = ::accept(dropping.fd(), nullptr, nullptr);
    char buffer[1024];
    (void)::recv(client, buffer, sizeof buffer, 0);  // the request arrives, no answer leaves
    ::close(client);
  });
  auto failure = failureOf(session, URLRequest(url(dropping.url())));
  // Joined only after the fetch, since accept blocks until the session connects.
  dropper.join();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->first, URLErrorCode::networkConnectionLost);
}

// A file URL is read straight from disk, and its response has no HTTP part; a missing file gives
// fileDoesNotExist.
TEST_F(URLSessionTest, FileURLsGiveAResponseThatIsNotHTTP) {
  writeFile(device_.root() / "local.txt", "local bytes");
  URLSession session(configuration());
  auto [data, response] = fetch(session, URLRequest(URL::fileURL(device_.root() / "local.txt")));
  EXPECT_EQ(data, "local bytes");
  EXPECT_FALSE(response.isHTTP());
  EXPECT_EQ(failureOf(session, URLRequest(URL::fileURL(device_.root() / "absent.txt")))->first,
            URLErrorCode::fileDoesNotExist);
}

// The server redirects to a file URL of a real local file; the session must fail with
// unsupportedURL instead of returning that file's content.
TEST_F(URLSessionTest, RedirectsAreFollowedButNeverIntoLocalFiles) {
  writeFile(device_.root() / "secret.txt", "secret");
  const std::string fileTarget = URL::fileURL(device_.root() / "secret.txt").absoluteString();
  LoopbackServer server([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/moved") {
      response.set_redirect("/here");
    } else if (request.path == "/to-file") {
      response.set_redirect(fileTarget);
    } else {
      response.set_content("here", "text/plain");
    }
  });
  URLSession session(configuration());
  auto moved = fetch(session, URLRequest(url(server.url() + "moved")));
  EXPECT_EQ(moved.data, "here");
  // After a redirect, the response URL is the final one.
  EXPECT_EQ(moved.response.url.absoluteString(), server.url() + "here");

  auto failure = failureOf(session, URLRequest(url(server.url() + "to-file")));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->first, URLErrorCode::unsupportedURL);
}

// Each case writes the device's path setting and builds a new session with the two flags; a
// refused request fails with notConnectedToInternet before reaching the server. The cellular path
// counts as expensive, so it needs both flags allowed, while wifi and wired pass with both denied.
TEST_F(URLSessionTest, CellularAndExpensiveAccessAreJudgedAgainstTheCurrentPath) {
  LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  struct Case {
    const char* path;  // the networkPath setting
    bool cellular;
    bool expensive;
    bool refused;
  };
  const Case cases[] = {
      {"cellular", false, true, true}, {"cellular", true, false, true},
      {"cellular", true, true, false}, {"wifi", false, false, false},
      {"wired", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " cellular=" + std::to_string(c.cellular) +
                 " expensive=" + std::to_string(c.expensive));
    ASSERT_TRUE(setDeviceSetting("networkPath", c.path).ok());
    auto config = configuration();
    config.allowsCellularAccess = c.cellular;
    config.allowsExpensiveNetworkAccess = c.expensive;
    URLSession session(config);
    // Cleared for each case, so the empty check sees only this case's requests.
    server.clearRequests();
    const auto failure = failureOf(session, URLRequest(url(server.url())));
    if (c.refused) {
      EXPECT_EQ(failure, std::make_pair(URLErrorCode::notConnectedToInternet,
                                        std::string("The Internet connection appears to be "
                                                    "offline.")));
      EXPECT_TRUE(server.requests().empty());
    } else {
      EXPECT_EQ(failure, std::nullopt);
    }
  }
}

// A redirect to another host or port must drop both the session's auth header and the request's
// own header, while a same-origin redirect keeps both.
TEST_F(URLSessionTest, HeadersSetByTheCallerStayWithTheirOrigin) {
  // A second server on another loopback address plays the foreign host; it records what it gets.
  LoopbackServer foreign(
      [](const httplib::Request&, httplib::Response& response) {
        response.set_content("foreign", "text/plain");
      },
      "127.0.0.2");
  LoopbackServer other([](const httplib::Request&, httplib::Response& response) {
    response.set_content("other port", "text/plain");
  });
  LoopbackServer home([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/away") {
      response.set_redirect(foreign.url() + "landing", 302);
    } else if (request.path == "/other-port") {
      response.set_redirect(other.url() + "landing", 307);
    } else if (request.path == "/here") {
      response.set_redirect("/there", 301);
    } else {
      response.set_content(request.method + " " + request.body, "text/plain");
    }
  });
  auto config = configuration();
  config.httpAdditionalHeaders = {{"auth", "Basic secret-token"}};
  URLSession session(config);

  struct Case {
    const char* path;
    const char* method;
    std::string expected;  // the final body
    LoopbackServer* landing;
    bool landingGetsToken;
    const char* landingMethod;
    const char* landingBody;
  };
  const Case cases[] = {
      {"away", "GET", "foreign", &foreign, false, "GET", ""},
      // 307 repeats the method and body, without the headers, on another port.
      {"other-port", "POST", "other port", &other, false, "POST", "payload"},
      {"here", "GET", "GET ", &home, true, "GET", ""},
      // 301 turns a POST into a GET without body.
      {"here", "POST", "GET ", &home, true, "GET", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    home.clearRequests();
    foreign.clearRequests();
    other.clearRequests();
    URLRequest request(url(home.url() + c.path));
    request.httpMethod = c.method;
    // Only POST cases carry a body, so the landing body shows whether it was carried over.
    if (std::string(c.method) == "POST") request.httpBody = "payload";
    request.setValue("Basic request-token", "X-Request-Secret");
    const auto answer = fetch(session, request);
    EXPECT_EQ(answer.data, c.expected);
    ASSERT_FALSE(home.requests().empty());
    EXPECT_EQ(home.requests().front().header("auth"), "Basic secret-token");
    ASSERT_FALSE(c.landing->requests().empty());
    // back() is the landing server's last request; for the same-origin cases that is the /there
    // request, which follows /here.
    const RecordedRequest landed = c.landing->requests().back();
    EXPECT_EQ(landed.hasHeader("auth"), c.landingGetsToken);
    EXPECT_EQ(landed.hasHeader("X-Request-Secret"), c.landingGetsToken);
    EXPECT_EQ(landed.method, c.landingMethod);
    EXPECT_EQ(landed.body, c.landingBody);
  }
}

// originOf lower-cases scheme and host, fills in the default port, drops leading zeros from the
// port, and gives empty text for a file URL; a different address or scheme gives a different
// origin.
TEST_F(URLSessionTest, RedirectRules) {
  using detail::originOf;
  EXPECT_EQ(originOf("https://Assets.Example:443/a?b"), "https://assets.example:443");
  EXPECT_EQ(originOf("http://assets.example/"), "http://assets.example:80");
  EXPECT_EQ(originOf("http://127.0.0.1:080/x"), "http://127.0.0.1:80");
  EXPECT_EQ(originOf("file:///etc/passwd"), "");
  EXPECT_NE(originOf("http://127.0.0.1:8080/"), originOf("http://127.0.0.2:8080/"));
  EXPECT_NE(originOf("http://a.example/"), originOf("https://a.example/"));

  struct Case {
    const char* from;
    const char* to;
    long status;
    const char* method;
    std::optional<URLErrorCode> refusal;
    const char* nextMethod;
    bool keepsBody;
  };
  // Moving from https to http is refused whatever the status or the scheme's case; http to https
  // is allowed, and file or ftp targets are unsupported. 303 turns every method but HEAD into a
  // GET without body, 302 does so only for POST, and 308 keeps both method and body.
  const Case cases[] = {
      {"https://a/x", "http://a/y", 302, "GET",
       URLErrorCode::appTransportSecurityRequiresSecureConnection, "GET", true},
      {"https://a/x", "HTTP://b/y", 307, "GET",
       URLErrorCode::appTransportSecurityRequiresSecureConnection, "GET", true},
      {"http://a/x", "https://a/y", 302, "GET", std::nullopt, "GET", true},
      {"https://a/x", "file:///etc/passwd", 302, "GET", URLErrorCode::unsupportedURL, "GET", true},
      {"http://a/x", "ftp://a/y", 301, "GET", URLErrorCode::unsupportedURL, "GET", true},
      {"http://a/x", "http://a/y", 303, "PUT", std::nullopt, "GET", false},
      {"http://a/x", "http://a/y", 303, "HEAD", std::nullopt, "HEAD", true},
      {"http://a/x", "http://a/y", 302, "POST", std::nullopt, "GET", false},
      {"http://a/x", "http://a/y", 302, "PUT", std::nullopt, "PUT", true},
      {"http://a/x", "http://a/y", 308, "POST", std::nullopt, "POST", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " " + std::to_string(c.status));
    const detail::RedirectHop hop = detail::redirectHop(c.from, c.to, c.status, c.method);
    EXPECT_EQ(hop.refusal, c.refusal);
    // For a refused hop, the method and body flag are not checked.
    if (c.refusal) continue;
    EXPECT_EQ(hop.method, c.nextMethod);
    EXPECT_EQ(hop.keepsBody, c.keepsBody);
  }
}

// With a limit of 1 << 20, which is 1048576 bytes or a quarter of the bomb's 4 MiB, the bomb must
// fail both in memory and as a download; the 1000-byte body, direct or reached by a redirect,
// stays under the limit.
TEST_F(URLSessionTest, BodiesPastTheirLimitFailAsTheyInflate) {
  // A few KiB on the wire, 4 MiB once inflated.
  const std::string bomb = quillory::testing::gzippedZeros(4);
  // 64u << 10 is 65536 bytes; a small compressed size shows the failure comes from the inflated
  // length, not the bytes on the wire.
  ASSERT_LT(bomb.size(), 64u << 10);
  LoopbackServer server([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/bomb") {
      response.set_header("Content-Encoding", "gzip");
      response.set_content(bomb, "application/json");
    } else if (request.path == "/redirect") {
      response.set_redirect("/small");
    } else {
      response.set_content(std::string(1000, 'x'), "text/plain");
    }
  });
  URLSession session(configuration());
  struct Case {
    const char* path;
    bool toFile;
    bool fails;
  };
  for (const Case& c : {Case{"bomb", false, true}, Case{"bomb", true, true},
                        Case{"small", false, false}, Case{"redirect", true, false}}) {
    SCOPED_TRACE(std::string(c.path) + (c.toFile ? " to a file" : " in memory"));
    URLRequest request(url(server.url() + c.path));
    request.maximumBodyLength = 1 << 20;
    std::optional<URLErrorCode> failure;
    try {
      if (c.toFile) {
        // A successful download leaves a file that the test removes itself.
        auto result = MainActor::runUntilComplete(session.download(request));
        EXPECT_EQ(fs::file_size(result.location), 1000u);
        fs::remove(result.location);
      } else {
        EXPECT_EQ(fetch(session, request).data.size(), 1000u);
      }
    } catch (const URLError& error) {
      failure = error.code();
    }
    EXPECT_EQ(failure,
              c.fails ? std::optional(URLErrorCode::dataLengthExceedsMaximum) : std::nullopt);
  }
  EXPECT_EQ(localizedDescription(URLErrorCode::dataLengthExceedsMaximum),
            "resource exceeds maximum size");
  // No temporary file of a failed download stays behind.
  for (const auto& entry : fs::directory_iterator(FileManager::temporaryDirectory())) {
    EXPECT_THAT(entry.path().filename().string(), Not(::testing::StartsWith("CFNetworkDownload")));
  }
}

TEST_F(URLSessionTest, AServerThatDripsBytesTimesOutLikeASilentOne) {
  // Headers at once, then one byte every 20 ms: never silent for a whole request time-out, far
  // below the lowest speed. The drip ends by itself after 0.8 s, well past two time-outs.
  LoopbackServer server(
      [](const httplib::Request&, httplib::Response& response) { dripContent(response, 40); });
  // The same 300 ms request time-out applies to both the data and the download case.
  auto config = configuration();
  config.timeoutIntervalForRequest = std::chrono::milliseconds(300);
  URLSession session(config);
  for (bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "download" : "data");
    std::optional<URLErrorCode> failure;
    try {
      if (toFile) {
        fs::remove(
            MainActor::runUntilComplete(session.download(URLRequest(url(server.url())))).location);
      } else {
        (void)fetch(session, URLRequest(url(server.url())));
      }
    } catch (const URLError& error) {
      failure = error.code();
    }
    // Both cases must end in timedOut although a byte arrives every 20 ms, so the speed check, not
    // silence, ends them.
    EXPECT_EQ(failure, URLErrorCode::timedOut);
  }

  // Without a lowest speed the same answer arrives whole.
  config.lowestBytesPerSecond = 0;
  // With the speed floor at 0, no 300 ms gap ever passes between bytes, so all 40 bytes arrive.
  URLSession patient(config);
  EXPECT_EQ(fetch(patient, URLRequest(url(server.url()))).data, std::string(40, 'x'));
}

// The result gives the path of a temporary file that holds the whole body, and the caller removes
// it.
TEST_F(URLSessionTest, DownloadsIntoATemporaryFileTheCallerOwns) {
  LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(100000, 'z'), "application/zip");
  });
  URLSession session(configuration());
  auto result =
      MainActor::runUntilComplete(session.download(URLRequest(url(server.url() + "logos.zip"))));
  EXPECT_EQ(result.response.http->statusCode, 200);
  ASSERT_TRUE(fs::exists(result.location));
  EXPECT_EQ(readFile(result.location), std::string(100000, 'z'));
  fs::remove(result.location);
}

// The server's ETag follows changed, and it answers 304 with no body when If-None-Match equals the
// current ETag.
TEST_F(URLSessionTest, RevalidatingPolicyUsesTheCacheOnlyAfterA304) {
  std::atomic<bool> changed{false};
  LoopbackServer server([&](const httplib::Request& request, httplib::Response& response) {
    const std::string etag = changed ? "\"v2\"" : "\"v1\"";
    response.set_header("ETag", etag);
    // A missing header reads as empty text, which never equals a quoted ETag, so an unconditional
    // request always gets a full answer.
    if (request.get_header_value("If-None-Match") == etag) {
      response.status = 304;
      return;
    }
    response.set_content(changed ? "second" : "first", "image/webp");
  });
  auto config = configuration();
  config.requestCachePolicy = URLRequestCachePolicy::reloadRevalidatingCacheData;
  URLSession session(config);
  const URL logo = url(server.url() + "processed_images/acme.webp");

  EXPECT_EQ(fetch(session, URLRequest(logo)).data, "first");
  auto revalidated = fetch(session, URLRequest(logo));
  EXPECT_EQ(revalidated.data, "first");
  // After a 304 the session returns the cached body and reports 200.
  EXPECT_EQ(revalidated.response.http->statusCode, 200);
  changed = true;
  EXPECT_EQ(fetch(session, URLRequest(logo)).data, "second");

  // A download is revalidated alike.
  auto download = MainActor::runUntilComplete(session.download(URLRequest(logo)));
  EXPECT_EQ(readFile(download.location), "second");
  fs::remove(download.location);

  auto requests = server.requests();
  // Four requests: the first is unconditional; the second asks with v1 and gets 304; the third
  // asks with v1 after the change and gets the new body; the download asks with v2 and gets 304.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(requests[0].hasHeader("If-None-Match"));
  EXPECT_EQ(requests[1].header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(requests[2].header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(requests[3].header("If-None-Match"), "\"v2\"");

  // The protocol's default policy never asks conditionally and never answers from the cache.
  server.clearRequests();
  URLRequest plain(logo);
  plain.cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
  EXPECT_EQ(fetch(session, plain).data, "second");
  EXPECT_FALSE(server.requests().at(0).hasHeader("If-None-Match"));

  // Answers to URLs with a query are not kept, so asking again is not conditional.
  server.clearRequests();
  const URL unique = url(server.url() + "processed_images/acme.webp?q=1");
  EXPECT_EQ(fetch(session, URLRequest(unique)).data, "second");
  EXPECT_EQ(fetch(session, URLRequest(unique)).data, "second");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(server.requests()[1].hasHeader("If-None-Match"));
}

// finishTasksAndInvalidate lets a transfer already started complete, but fails later requests with
// cancelled.
TEST_F(URLSessionTest, InvalidatingFinishesRunningTasksAndRefusesNewOnes) {
  SilentListener silent;
  LoopbackServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });

  struct Run {
    static awaitable<std::string> fetchThenInvalidate(URLSession& session, URL target) {
      auto pending = Task<URLSessionDataResult>::spawn(MainActor::executor(),
                                                       session.data(URLRequest(target)));
      // Yielding once lets the spawned task start its transfer before the session is invalidated.
      co_await yieldNow();
      session.finishTasksAndInvalidate();
      auto result = co_await pending.value();
      co_return result.data;
    }
  };
  URLSession session(configuration());
  EXPECT_EQ(
      MainActor::runUntilComplete(Run::fetchThenInvalidate(session, url(server.url() + "slow"))),
      "ok");
  EXPECT_EQ(failureOf(session, URLRequest(url(server.url())))->first, URLErrorCode::cancelled);

  // Destroying a session cancels what still waits for an answer.
  auto doomed = std::make_unique<URLSession>(configuration());
  auto task = Task<URLSessionDataResult>::spawn(MainActor::executor(),
                                                doomed->data(URLRequest(url(silent.url()))));
  // One poll of the main actor lets the transfer reach the silent listener, where it waits for an
  // answer that never comes.
  MainActor::poll();
  doomed.reset();
  try {
    (void)task.wait();
    ADD_FAILURE() << "the transfer outlived its session";
  } catch (const URLError& error) {
    EXPECT_EQ(error.code(), URLErrorCode::cancelled);
  }
}

}  // namespace
}  // namespace platform
