// The logo request client against a loopback service whose answers each test chooses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "QuilloryResources/LogoRequestService.h"
#include "platform/concurrency/MainActor.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

using platform::URL;
using quillory::testing::LoopbackServer;
using ::testing::HasSubstr;
using Kind = LogoRequestError::Kind;

// Sent as the Basic credential on submit requests; the tests only compare it back against the
// recorded headers.
constexpr const char* kToken = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The reply the loopback server gives. It is 200 with an empty body until answerWith changes it.
struct Answer {
  int status = 200;
  std::string body;
};

class LogoRequestServiceTest : public ::testing::Test {
 protected:
  // The server's handler reads answer_ and hold_ under mutex_ on the server's thread, so every
  // write to them from the test goes through the same mutex.
  LogoRequestServiceTest()
      : server_([this](const httplib::Request&, httplib::Response& response) {
          std::unique_lock lock(mutex_);
          if (hold_) {
            // A slow service: answers only when the test lets it (or gives up after a while).
            released_.wait_for(lock, std::chrono::seconds(10), [this] { return !hold_; });
          }
          response.status = answer_.status;
          // The process-wide session outlives the server; no connection may stay open.
          response.set_header("Connection", "close");
          response.set_content(answer_.body, "application/json");
        }) {
    // Captures the lines of loggers made from here on.
    (void)quillory::testing::capturedEntries();
  }
  // Releases a held handler before any member is destroyed, so a waiting server thread finishes at
  // once instead of sitting out its ten-second wait while server_ shuts down.
  ~LogoRequestServiceTest() override { release(); }

  // Sets the reply for every later request until it is called again.
  void answerWith(int status, std::string body) {
    std::lock_guard lock(mutex_);
    answer_ = {status, std::move(body)};
  }
  // Makes later requests wait in the handler until release is called or ten seconds pass.
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Clears the flag under the lock, then notifies. The wait's predicate rechecks hold_, so a
  // notify with no waiter does no harm, and a spurious wake-up does not end a hold.
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    released_.notify_all();
  }

  // Points the client at the server's URL with "api" appended, so requests land under /api. The
  // default timeout equals the handler's longest wait; the timeout test passes 200 ms instead.
  LogoRequestService service(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return LogoRequestService(session_, URL::fromString(server_.url())->appending("api"), kToken,
                              timeout);
  }

  // The kind and description of what `op` threw; fails the test when it returned.
  template <class T>
  std::pair<Kind, std::string> failure(platform::awaitable<T> op) {
    try {
      (void)platform::MainActor::runUntilComplete(std::move(op));
    } catch (const LogoRequestError& error) {
      return {error.kind(), error.errorDescription()};
    }
    // Reached only when op returned normally. ADD_FAILURE records a non-fatal failure and the
    // caller goes on comparing this pair.
    ADD_FAILURE() << "no LogoRequestError";
    return {Kind::invalidURL, ""};
  }

  // Declared first, so it is built before and destroyed after the server and session. The
  // shared-instance test writes its settings through it.
  quillory::testing::TempDevice device_;
  std::mutex mutex_;
  std::condition_variable released_;
  Answer answer_;      // Guarded by mutex_.
  bool hold_ = false;  // Guarded by mutex_.
  // Members are built in declaration order, so the mutex, condition variable and answer the
  // handler uses already exist when the server starts.
  LoopbackServer server_;
  // Dropped before the server, so no kept-alive connection holds the server's workers.
  std::shared_ptr<platform::URLSession> session_ = std::make_shared<platform::URLSession>();
};

// Each case sets the reply, then expects either a decoded CheckResponse or a LogoRequestError with
// the given kind and description. Kind and description are unused where a response is expected.
TEST_F(LogoRequestServiceTest, CheckOutcomes) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<CheckResponse> response;
    Kind kind = Kind::invalidURL;
    std::string description;
  };
  // A 200 body needs "available", and null optionals read as absent. On an error status, a body
  // holding just an "error" string gives that string. An empty body, or one with an extra member
  // such as a number, gives "Server returned status N". A 401 from check is a plain server error,
  // not unauthorized.
  const std::vector<Case> cases = {
      {"only available", 200, R"({"available":true})", CheckResponse{true, {}, {}, {}},
       Kind::invalidURL, ""},
      {"every member", 200,
       R"({"available":false,"normalized":"shop.example","reason":"not_found","similar":["a.example"]})",
       CheckResponse{false, "shop.example", "not_found", std::vector<std::string>{"a.example"}},
       Kind::invalidURL, ""},
      {"nulls", 200, R"({"available":true,"normalized":null,"similar":null})",
       CheckResponse{true, {}, {}, {}}, Kind::invalidURL, ""},
      {"no available", 200, R"({"normalized":"x"})", std::nullopt, Kind::decodingError,
       "Unable to process server response."},
      {"not JSON", 200, "<html>busy</html>", std::nullopt, Kind::decodingError,
       "Unable to process server response."},
      {"server message", 404, R"({"error":"No such brand"})", std::nullopt, Kind::serverError,
       "No such brand"},
      {"empty error body", 404, "", std::nullopt, Kind::serverError, "Server returned status 404"},
      {"non-text member", 500, R"({"error":"x","code":7})", std::nullopt, Kind::serverError,
       "Server returned status 500"},
      {"401 is a plain status", 401, R"({"success":false})", std::nullopt, Kind::serverError,
       "Server returned status 401"},
  };
  // One client serves every case; only the server's answer changes between them.
  LogoRequestService client = service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c.status, c.body);
    if (c.response) {
      EXPECT_EQ(platform::MainActor::runUntilComplete(client.checkAvailability("shop.example")),
                *c.response);
    } else {
      // Cleared per case, so the count below covers only this request's lines.
      quillory::testing::clearCapturedEntries();
      const auto [kind, description] = failure(client.checkAvailability("shop.example"));
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(description, c.description);
      // Only an undecodable success answer is logged.
      const auto lines = quillory::testing::capturedEntries();
      if (c.kind == Kind::decodingError) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].label, "BrandLogosUtility");
        EXPECT_EQ(lines[0].level, platform::LogLevel::error);
        EXPECT_THAT(lines[0].message, HasSubstr("Decoding error: "));
      } else {
        EXPECT_TRUE(lines.empty());
      }
    }
  }
}

// Unlike check, submit maps 401 to unauthorized whatever the body says, and it treats a 200 with
// success false as a normal response. It takes the server's error text only when the body also
// carries "success"; "error" alone falls back to the status text.
TEST_F(LogoRequestServiceTest, SubmitOutcomes) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<SubmitResponse> response;
    Kind kind = Kind::invalidURL;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"created", 201, R"({"success":true,"id":"42","url":"shop.example"})",
       SubmitResponse{true, "42", "shop.example", {}}, Kind::invalidURL, ""},
      {"ok but refused", 200, R"({"success":false,"error":"exists"})",
       SubmitResponse{false, {}, {}, "exists"}, Kind::invalidURL, ""},
      {"unauthorized whatever the body", 401, R"({"success":true})", std::nullopt,
       Kind::unauthorized, "Authorization failed. Please try again later."},
      {"undecodable success", 201, R"({"id":"1"})", std::nullopt, Kind::decodingError,
       "Unable to process server response."},
      {"server message", 500, R"({"success":false,"error":"Queue full"})", std::nullopt,
       Kind::serverError, "Queue full"},
      {"error without success", 500, R"({"error":"Queue full"})", std::nullopt, Kind::serverError,
       "Server returned status 500"},
      {"failure without error", 400, R"({"success":false})", std::nullopt, Kind::serverError,
       "Server returned status 400"},
  };
  LogoRequestService client = service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c.status, c.body);
    // The awaitable is made before the branch and then moved into whichever consumer runs it, so
    // the request is sent only when it is awaited.
    auto op = client.submit("shop.example", "a@b.example", "n", "s", "1.2");
    if (c.response) {
      EXPECT_EQ(platform::MainActor::runUntilComplete(std::move(op)), *c.response);
    } else {
      const auto [kind, description] = failure(std::move(op));
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(description, c.description);
    }
  }
}

// One check and three submits are sent in order, and the recorded requests are then inspected by
// index.
TEST_F(LogoRequestServiceTest, RequestsCarryTheirPathsBodiesAndOnlySubmitTheToken) {
  LogoRequestService client = service();
  answerWith(200, R"({"available":true})");
  (void)platform::MainActor::runUntilComplete(client.checkAvailability(" Shop.Example/x "));
  answerWith(201, R"({"success":true})");
  (void)platform::MainActor::runUntilComplete(
      client.submit("shop.example", "a@b.example", "", "", "2.0 (7)"));
  (void)platform::MainActor::runUntilComplete(
      client.submit("shop.example", "a@b.example", "please", "shop", "2.0 (7)"));
  (void)platform::MainActor::runUntilComplete(
      client.submit("shop.example", "a@b.example", std::nullopt, std::nullopt, "2.0 (7)"));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/check");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // check sends no credential at all.
  EXPECT_FALSE(requests[0].hasHeader("auth"));
  EXPECT_EQ(requests[0].body, R"({"url":" Shop.Example/x "})");

  // Every submit carries the token as "Basic <token>".
  for (std::size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].path, "/api/ios/submit");
    EXPECT_EQ(requests[i].header("auth"), std::string("Basic ") + kToken);
    EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
  }
  // Empty notes and search are left out; the order of the keys is fixed.
  EXPECT_EQ(requests[1].body,
            R"j({"url":"shop.example","email":"a@b.example","appVersion":"2.0 (7)"})j");
  EXPECT_EQ(requests[2].body,
            R"j({"url":"shop.example","email":"a@b.example","notes":"please","search":"shop",)j"
            R"j("appVersion":"2.0 (7)"})j");
  // nullopt notes and search encode like empty strings, so this body equals the one from empty
  // text.
  EXPECT_EQ(requests[3].body, requests[1].body);
}

// Each block expects networkError, whose description prefixes the transport's own message with
// "Network error: ".
TEST_F(LogoRequestServiceTest, TransportFailuresAreNetworkErrors) {
  {
    SCOPED_TRACE("slow service");
    // Holding the server makes the 200 ms client timeout expire first.
    hold();
    LogoRequestService client = service(std::chrono::milliseconds(200));
    const auto [kind, description] = failure(client.checkAvailability("shop.example"));
    // Released right after the failure, so the handler stops waiting before the checks run.
    release();
    EXPECT_EQ(kind, Kind::networkError);
    EXPECT_EQ(description, "Network error: The request timed out.");
  }
  {
    SCOPED_TRACE("refused connection");
    int port = 0;
    {
      // A server started and destroyed at once gives a port whose listener is gone, so connecting
      // to it is expected to be refused.
      LoopbackServer gone([](const httplib::Request&, httplib::Response&) {});
      port = gone.port();
    }
    // Built without a timeout argument, so the client's own default applies.
    LogoRequestService client(
        session_, URL::fromString("http://127.0.0.1:" + std::to_string(port) + "/api").value(),
        kToken);
    const auto [kind, description] =
        failure(client.submit("shop.example", "a@b.example", {}, {}, "1"));
    EXPECT_EQ(kind, Kind::networkError);
    EXPECT_EQ(description, "Network error: Could not connect to the server.");
  }
  {
    SCOPED_TRACE("answer that is not HTTP");
    const auto folder = device_.root() / "service";
    // The file holds a body that a successful check would decode. The failure therefore comes from
    // the file URL's reply not being HTTP, not from its content.
    quillory::testing::writeFile(folder / "api" / "check", R"({"available":true})");
    LogoRequestService client(session_, URL::fileURL(folder / "api", true), kToken);
    const auto [kind, description] = failure(client.checkAvailability("shop.example"));
    EXPECT_EQ(kind, Kind::networkError);
    EXPECT_THAT(description, HasSubstr("Network error: "));
  }
}

// The settings point at this test's server with the token, so a request arriving there with that
// credential shows shared() took both values.
TEST_F(LogoRequestServiceTest, SharedInstanceTakesTheDeviceSettings) {
  device_.writeSettings(R"({"logoServiceURL": ")" + server_.url() + R"(", "logoServiceToken": ")" +
                        kToken + R"("})");
  answerWith(201, R"({"success":true})");
  (void)platform::MainActor::runUntilComplete(
      LogoRequestService::shared().submit("shop.example", "a@b.example", {}, {}, "1"));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/ios/submit");
  EXPECT_EQ(requests[0].header("auth"), std::string("Basic ") + kToken);
}

}  // namespace
}  // namespace quillory
