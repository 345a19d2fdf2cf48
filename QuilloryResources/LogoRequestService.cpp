/*
 * Sends logo availability checks and logo submissions as JSON POSTs to the logo service, and turns
 * each answer into a decoded response or a LogoRequestError. The public calls hop onto the main
 * actor and run checkOnMain or submitOnMain. Both go through post to build and send the request,
 * then map the HTTP status and body by the table below. The shared service reads its root URL and
 * token from device settings once, on first use, and keeps them for the process.
 */
#include "QuilloryResources/LogoRequestService.h"

#include <boost/json/object.hpp>
#include <exception>

#include "platform/concurrency/MainActor.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/JSONCoding.h"
#include "platform/foundation/Localization.h"

// Outcomes, first row that applies:
//
//   checkAvailability                          submit
//   request failed      networkError(failure)  request failed      networkError(failure)
//   answer not HTTP     networkError(bad resp.) answer not HTTP    networkError(bad resp.)
//                                              401                 unauthorized
//   200, decodes        the CheckResponse      200/201, decodes    the SubmitResponse
//   200, no decode      log, decodingError     200/201, no decode  log, decodingError
//   other, a JSON object of texts with "error" other, a SubmitResponse with "error"
//                       serverError(error)                         serverError(error)
//   other               serverError("Server returned status N")

namespace quillory {
namespace {

using platform::awaitable;

#define LOGO_LOG_SITE PLATFORM_LOG_SITE("QuilloryResources")

using platform::DecodingError;

// Absent and null read as none.
std::optional<std::vector<std::string>> optionalTextList(const boost::json::value& answer,
                                                         std::string_view key) {
  // Absent and null both give none, but a present non-array or a non-text item throws, so one bad
  // entry fails the whole response decode.
  const auto* value = answer.as_object().if_contains(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_array()) {
    throw DecodingError::typeMismatch({std::string(key)}, DecodingError::Type::array,
                                      value->kind());
  }
  std::vector<std::string> texts;
  // The index goes into the error path, so a number at position 2 reports the path "similar",
  // "[2]".
  for (std::size_t i = 0; i < value->as_array().size(); ++i) {
    const auto& item = value->as_array()[i];
    if (!item.is_string()) {
      throw DecodingError::typeMismatch({std::string(key), "[" + std::to_string(i) + "]"},
                                        DecodingError::Type::string, item.kind());
    }
    texts.emplace_back(item.as_string());
  }
  return texts;
}

// Throw DecodingError.
CheckResponse decodeCheckResponse(std::string_view text) {
  const boost::json::value value = platform::JSONDecoder{}.parse(text);
  const platform::KeyedDecodingContainer object(value, "");
  CheckResponse response;
  response.available = object.decodeBool("available");
  response.normalized = object.decodeStringIfPresent("normalized");
  response.reason = object.decodeStringIfPresent("reason");
  response.similar = optionalTextList(value, "similar");
  return response;
}

SubmitResponse decodeSubmitResponse(std::string_view text) {
  const boost::json::value value = platform::JSONDecoder{}.parse(text);
  const platform::KeyedDecodingContainer object(value, "");
  SubmitResponse response;
  response.success = object.decodeBool("success");
  response.id = object.decodeStringIfPresent("id");
  response.url = object.decodeStringIfPresent("url");
  response.error = object.decodeStringIfPresent("error");
  return response;
}

// The "error" text of a JSON object whose values are all texts.
std::optional<std::string> textObjectError(std::string_view text) {
  // Any parse failure, a non-object, or a single non-text member yields none. So
  // {"error":"taken","code":5} gives none and the caller falls back to the status text, while
  // {"error":"taken"} gives "taken".
  try {
    const boost::json::value value = platform::JSONDecoder{}.parse(text);
    if (!value.is_object()) return std::nullopt;
    for (const auto& member : value.as_object()) {
      if (!member.value().is_string()) return std::nullopt;
    }
    if (const auto* error = value.as_object().if_contains("error")) {
      // as_string cannot fail here because the loop above has checked that every member is a
      // string.
      return std::string(error->as_string());
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string statusText(int status) { return "Server returned status " + std::to_string(status); }

// A present but empty text becomes absent, so encoded omits that key; an absent text stays absent.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

// url and email are always written, even when empty; each optional member is written only when
// present.
std::string SubmitRequest::encoded() const {
  boost::json::object body;
  body["url"] = url;
  body["email"] = email;
  if (notes) body["notes"] = *notes;
  if (search) body["search"] = *search;
  if (appVersion) body["appVersion"] = *appVersion;
  return platform::jsonio::serialize(body);
}

LogoRequestError LogoRequestError::networkError(std::string failure) {
  // The failure text is kept as the payload and is also wrapped in the localized "Network error:
  // %@" description.
  const std::string description = platform::localized("Network error: %@", failure);
  return LogoRequestError(Kind::networkError, std::move(failure), description);
}

LogoRequestError LogoRequestError::serverError(std::string message) {
  // Unlike networkError, the description is the server's message unchanged.
  const std::string description = message;
  return LogoRequestError(Kind::serverError, std::move(message), description);
}

LogoRequestError LogoRequestError::invalidURL() {
  return LogoRequestError(Kind::invalidURL, {},
                          platform::localized("The URL provided is invalid."));
}

LogoRequestError LogoRequestError::decodingError() {
  return LogoRequestError(Kind::decodingError, {},
                          platform::localized("Unable to process server response."));
}

LogoRequestError LogoRequestError::unauthorized() {
  return LogoRequestError(Kind::unauthorized, {},
                          platform::localized("Authorization failed. Please try again later."));
}

LogoRequestService& LogoRequestService::shared() {
  static LogoRequestService service = [] {
    std::optional<platform::URL> root;
    if (auto setting = platform::deviceSetting("logoServiceURL")) {
      root = platform::URL::fromString(*setting);
    }
    // The default root is used when the setting is absent or does not parse as a URL; every
    // request path is appended under its "api".
    if (!root) root = platform::URL::fromString("https://logos.quillory.app/");
    // The process's shared session outlives every caller; the pointer does not own it.
    std::shared_ptr<platform::URLSession> session(std::shared_ptr<platform::URLSession>(),
                                                  &platform::URLSession::shared());
    // The program's request time-out (its --timeout) holds here too.
    return LogoRequestService(std::move(session), root->appending("api"),
                              platform::deviceSetting("logoServiceToken").value_or(""),
                              platform::URLSessionConfiguration::defaultRequestTimeout());
  }();
  return service;
}

LogoRequestService::LogoRequestService(std::shared_ptr<platform::URLSession> session,
                                       platform::URL baseURL, std::string authToken,
                                       std::chrono::milliseconds timeout)
    : session_(std::move(session)),
      baseURL_(std::move(baseURL)),
      authToken_(std::move(authToken)),
      timeout_(timeout),
      log_("BrandLogosUtility") {}

awaitable<CheckResponse> LogoRequestService::checkAvailability(std::string url) {
  // The work runs on the main actor, whatever context awaits it.
  return platform::MainActor::run(checkOnMain(std::move(url)));
}

awaitable<SubmitResponse> LogoRequestService::submit(std::string url, std::string email,
                                                     std::optional<std::string> notes,
                                                     std::optional<std::string> search,
                                                     std::string version) {
  // Empty notes and search are dropped by nonEmpty, but version always ends up as a present
  // appVersion, even when empty.
  SubmitRequest body{std::move(url), std::move(email), nonEmpty(std::move(notes)),
                     nonEmpty(std::move(search)), std::move(version)};
  return platform::MainActor::run(submitOnMain(std::move(body)));
}

awaitable<platform::URLSessionDataResult> LogoRequestService::post(std::string path,
                                                                   std::string body,
                                                                   bool authenticated) {
  platform::URLRequest request(baseURL_.appending(path));
  request.httpMethod = "POST";
  request.setValue("application/json", "Content-Type");
  // Only submissions set the token header; availability checks go out unauthenticated.
  if (authenticated) request.setValue("Basic " + authToken_, "auth");
  request.cachePolicy = platform::URLRequestCachePolicy::useProtocolCachePolicy;
  request.timeoutInterval = timeout_;
  request.httpBody = std::move(body);
  // Handlers match in order: a URLError gives its localized description, a LogoRequestError
  // already raised passes through unchanged, and any other std::exception becomes networkError
  // with its what() text.
  try {
    co_return co_await session_->data(std::move(request));
  } catch (const platform::URLError& error) {
    throw LogoRequestError::networkError(error.localizedDescription());
  } catch (const LogoRequestError&) {
    throw;
  } catch (const std::exception& error) {
    throw LogoRequestError::networkError(error.what());
  }
}

awaitable<CheckResponse> LogoRequestService::checkOnMain(std::string url) {
  boost::json::object body;
  body["url"] = url;
  const auto answer = co_await post("check", platform::jsonio::serialize(body), false);
  // A reply without an HTTP response is treated as a network failure carrying the platform's
  // bad-server-response description.
  if (!answer.response.http) {
    throw LogoRequestError::networkError(
        std::string(platform::localizedDescription(platform::URLErrorCode::badServerResponse)));
  }
  const int status = answer.response.http->statusCode;
  // Only 200 counts as success here, while submission also accepts 201. A 200 whose body fails to
  // decode is logged and reported as decodingError, not as a server error.
  if (status == 200) {
    try {
      co_return decodeCheckResponse(answer.data);
    } catch (const DecodingError& error) {
      log_.error(LOGO_LOG_SITE, "Decoding error: " + error.description());
    }
    throw LogoRequestError::decodingError();
  }
  // Any other status prefers the "error" text of an all-text JSON object. For example, 409 with
  // {"error":"taken"} gives serverError("taken"); otherwise the error reads "Server returned
  // status 409".
  if (auto message = textObjectError(answer.data)) throw LogoRequestError::serverError(*message);
  throw LogoRequestError::serverError(statusText(status));
}

awaitable<SubmitResponse> LogoRequestService::submitOnMain(SubmitRequest body) {
  const auto answer = co_await post("ios/submit", body.encoded(), true);
  if (!answer.response.http) {
    throw LogoRequestError::networkError(
        std::string(platform::localizedDescription(platform::URLErrorCode::badServerResponse)));
  }
  const int status = answer.response.http->statusCode;
  // 401 is tested before the success statuses and before any body parsing, so its body is never
  // read.
  if (status == 401) throw LogoRequestError::unauthorized();
  if (status == 200 || status == 201) {
    try {
      co_return decodeSubmitResponse(answer.data);
    } catch (const DecodingError& error) {
      log_.error(LOGO_LOG_SITE, "Decoding error: " + error.description());
    }
    throw LogoRequestError::decodingError();
  }
  // An error body is decoded as a whole SubmitResponse; if that decode throws or its error is
  // absent, the status text is used instead.
  std::optional<std::string> message;
  try {
    message = decodeSubmitResponse(answer.data).error;
  } catch (const std::exception&) {
  }
  if (message) throw LogoRequestError::serverError(*message);
  throw LogoRequestError::serverError(statusText(status));
}

}  // namespace quillory
