/*
 * Turns each JSON request line from the host into a call on the downloader extension and turns its
 * result back into JSON. `handleLine` leaves framing and the answer envelope to
 * `answerRequestLine` and `answerRequest`. `handle` runs the `dispatch` coroutine on the main
 * actor, and `dispatch` picks the operation by "op", decodes arguments with `field` and the `…Of`
 * helpers, and encodes the answer. Any malformed argument ends in a `HostRequestError` carrying a
 * `hosterror` code and a message. The extension is made once, in the dispatcher's constructor, and
 * lives as long as the dispatcher.
 */
#include "platform/backgroundassets/DownloaderExtensionMain.h"

#include "platform/concurrency/MainActor.h"
#include "platform/widgetkit/AppExtensionMain.h"
#include "platform/widgetkit/HostProtocol.h"

namespace platform {
namespace {

namespace json = boost::json;

// The one throw point for request errors; `[[noreturn]]` lets callers go on as if the checked
// value were valid.
[[noreturn]] void fail(std::string_view code, std::string message) {
  throw HostRequestError{std::string(code), std::move(message)};
}

// `what` names the expected kind in words. A missing "op", for example, gives kMalformedRequest
// with the message "op" must be a text. The returned reference points into `request` and lives
// only as long as it does.
const json::value& field(const json::object& request, std::string_view key, json::kind kind,
                         std::string_view what) {
  const json::value* v = request.if_contains(key);
  if (v == nullptr || v->kind() != kind) {
    // Appended piece by piece: g++ 12 at -O3 mistakes "\"" + text for an overlapping copy.
    std::string message = "\"";
    message += key;
    message += "\" must be ";
    message += what;
    fail(hosterror::kMalformedRequest, std::move(message));
  }
  return *v;
}

// Fails two ways: a missing or non-object "download" gets `field`'s message, and an object that
// `fromJSON` rejects gets the one below.
BAURLDownload downloadOf(const json::object& request) {
  auto download = BAURLDownload::fromJSON(
      field(request, "download", json::kind::object, "a download").get_object());
  if (!download) fail(hosterror::kMalformedRequest, "\"download\" is not a download");
  return std::move(*download);
}

// Only host and authenticationMethod are required; protocol, port and previousFailureCount keep
// "", 0 and 0 when absent or not an integer.
URLAuthenticationChallenge challengeOf(const json::object& request) {
  const json::object& c = field(request, "challenge", json::kind::object, "an object").get_object();
  URLAuthenticationChallenge challenge;
  challenge.protectionSpace.host = field(c, "host", json::kind::string, "a text").get_string();
  challenge.protectionSpace.authenticationMethod =
      field(c, "authenticationMethod", json::kind::string, "a text").get_string();
  if (const json::value* v = c.if_contains("protocol"); v && v->is_string()) {
    challenge.protectionSpace.protocol = v->get_string();
  }
  if (const json::value* v = c.if_contains("port"); v && v->is_int64()) {
    challenge.protectionSpace.port = static_cast<int>(v->get_int64());
  }
  if (const json::value* v = c.if_contains("previousFailureCount"); v && v->is_int64()) {
    challenge.previousFailureCount = static_cast<int>(v->get_int64());
  }
  return challenge;
}

// Only description is required; domain and code keep the `Error` defaults when absent or of
// another kind.
Error errorOf(const json::object& request) {
  const json::object& e = field(request, "error", json::kind::object, "an object").get_object();
  Error error;
  error.description = field(e, "description", json::kind::string, "a text").get_string();
  if (const json::value* v = e.if_contains("domain"); v && v->is_string()) {
    error.domain = v->get_string();
  }
  if (const json::value* v = e.if_contains("code"); v && v->is_int64()) {
    error.code = static_cast<int>(v->get_int64());
  }
  return error;
}

// `request` is taken by value, so the coroutine frame owns its copy across the suspension in the
// challenge case.
boost::asio::awaitable<json::value> dispatch(BADownloaderExtension& extension,
                                             json::object request) {
  const std::string op(field(request, "op", json::kind::string, "a text").get_string());
  if (op == "downloads") {
    // Parsing is case-sensitive: "Install" is rejected.
    const std::string kind(field(request, "request", json::kind::string, "a text").get_string());
    const auto contentRequest = contentRequestFromString(kind);
    if (!contentRequest) {
      fail(hosterror::kMalformedRequest,
           "\"request\" must be install, update or periodic, not \"" + kind + "\"");
    }
    const auto manifest =
        URL::fromString(field(request, "manifestURL", json::kind::string, "a URL").get_string());
    if (!manifest) fail(hosterror::kMalformedRequest, "\"manifestURL\" is not a URL");
    json::array out;
    // `info` is empty because `BAAppExtensionInfo` has no members. The array keeps the extension's
    // order.
    for (const BAURLDownload& d : extension.downloads(*contentRequest, *manifest, {})) {
      out.push_back(d.json());
    }
    co_return out;
  }
  if (op == "challenge") {
    const BAURLDownload download = downloadOf(request);
    const URLAuthenticationChallenge challenge = challengeOf(request);
    // The only operation that suspends; the extension's answer coroutine runs on the main actor.
    const AuthChallengeAnswer answer =
        co_await extension.backgroundDownloadDidReceive(download, challenge);
    // Null whenever the answer carries no credential, whatever the disposition.
    json::value credential = nullptr;
    if (answer.credential) {
      credential = json::object{{"user", answer.credential->user},
                                {"password", answer.credential->password}};
    }
    co_return json::object{{"disposition", toString(answer.disposition)},
                           {"credential", std::move(credential)}};
  }
  if (op == "failed") {
    // When both arguments are malformed, which message comes back is not fixed, since C++ leaves
    // argument evaluation order unspecified.
    extension.backgroundDownloadFailedWithError(downloadOf(request), errorOf(request));
    co_return nullptr;
  }
  if (op == "finished") {
    const std::string file(field(request, "file", json::kind::string, "a path").get_string());
    extension.backgroundDownloadFinishedWithFileURL(downloadOf(request), URL::fileURL(file));
    co_return nullptr;
  }
  if (op == "terminate") {
    extension.extensionWillTerminate();
    co_return nullptr;
  }
  // Any other op lands here, including a known name in another letter case.
  fail(hosterror::kUnknownOperation, "unknown operation \"" + op + "\"");
}

}  // namespace

std::string_view toString(AuthChallengeDisposition disposition) {
  switch (disposition) {
    case AuthChallengeDisposition::useCredential:
      return "useCredential";
    case AuthChallengeDisposition::performDefaultHandling:
      return "performDefaultHandling";
    case AuthChallengeDisposition::cancelAuthenticationChallenge:
      return "cancelAuthenticationChallenge";
    case AuthChallengeDisposition::rejectProtectionSpace:
      return "rejectProtectionSpace";
  }
  // Fallback for a value outside the enumerators.
  return "performDefaultHandling";
}

// `factory` is called exactly once, here.
DownloaderExtensionDispatcher::DownloaderExtensionDispatcher(
    const DownloaderExtensionFactory& factory)
    : extension_(factory()) {}

json::object DownloaderExtensionDispatcher::handle(const json::value& request) {
  return answerRequest(request, [this](const json::object& r) -> json::value {
    // The lambda returns only once `dispatch` has produced its value or thrown. This is why the
    // header forbids calling from main-actor work.
    return MainActor::runUntilComplete(dispatch(*extension_, r));
  });
}

std::string DownloaderExtensionDispatcher::handleLine(std::string_view line) {
  return answerRequestLine(line, [this](const json::value& request) { return handle(request); });
}

int runDownloaderExtensionMain(Bundle programBundle, DownloaderExtensionFactory factory) {
  // `runExtensionMain` calls this to get the line handler. The dispatcher is shared so the
  // returned handler keeps it alive after this lambda returns.
  return runExtensionMain(std::move(programBundle), [&]() -> RequestLineHandler {
    auto dispatcher = std::make_shared<DownloaderExtensionDispatcher>(factory);
    return [dispatcher](std::string_view line) { return dispatcher->handleLine(line); };
  });
}

}  // namespace platform
