// The client of the logo request service: asks whether a brand logo exists for a web address
// ("check", no authentication) and asks for a new one ("ios/submit", with the submission token in
// the "auth" header).
//
//   auto answer = co_await LogoRequestService::shared().checkAvailability("https://shop.example");
//
// Both operations run on the main actor and suspend there while their request is in flight, so
// several calls may be in flight at once; nothing is cached, retried or queued. Every failure is
// thrown as `LogoRequestError` (see the .cpp for the table of outcomes); only an undecodable
// success answer is logged (logger "BrandLogosUtility"). The token is never logged or printed.
//
// `shared()` takes the service root from the device setting "logoServiceURL" (the requests go to
// its "api/check" and "api/ios/submit") and the token from "logoServiceToken", and sends through
// the process's shared URL session. Tests build their own instance with a loopback base URL and a
// short time-out.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/concurrency/Executor.h"
#include "platform/foundation/Observation.h"
#include "platform/foundation/URL.h"
#include "platform/logging/Logger.h"
#include "platform/net/URLSession.h"

namespace quillory {

// The answer of "check".
struct CheckResponse {
  bool available = false;
  std::optional<std::string> normalized;
  std::optional<std::string> reason;
  std::optional<std::vector<std::string>> similar;

  friend bool operator==(const CheckResponse&, const CheckResponse&) = default;
};

// The answer of "ios/submit".
struct SubmitResponse {
  bool success = false;
  std::optional<std::string> id;
  std::optional<std::string> url;
  std::optional<std::string> error;

  friend bool operator==(const SubmitResponse&, const SubmitResponse&) = default;
};

// The body of "ios/submit"; absent members are left out of the JSON, never written as null.
struct SubmitRequest {
  std::string url;
  std::string email;
  std::optional<std::string> notes;
  std::optional<std::string> search;
  std::optional<std::string> appVersion;

  // Keys in the order url, email, notes, search, appVersion.
  [[nodiscard]] std::string encoded() const;
};

class LogoRequestError : public std::runtime_error {
 public:
  enum class Kind { networkError, serverError, invalidURL, decodingError, unauthorized };

  // `failure` is the localized description of the underlying failure.
  [[nodiscard]] static LogoRequestError networkError(std::string failure);
  [[nodiscard]] static LogoRequestError serverError(std::string message);
  // No operation produces it; part of the public type.
  [[nodiscard]] static LogoRequestError invalidURL();
  [[nodiscard]] static LogoRequestError decodingError();
  [[nodiscard]] static LogoRequestError unauthorized();

  [[nodiscard]] Kind kind() const { return kind_; }
  // The payload: the underlying failure's description or the server's message; else empty.
  [[nodiscard]] const std::string& payload() const { return payload_; }
  // What the app shows: "Network error: ...", the server's message, "The URL provided is
  // invalid.", "Unable to process server response.", "Authorization failed. Please try again
  // later." (localized except the server's message).
  [[nodiscard]] std::string errorDescription() const { return what(); }

 private:
  LogoRequestError(Kind kind, std::string payload, const std::string& description)
      : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::string payload_;
};

class LogoRequestService {
 public:
  static constexpr std::chrono::seconds kDefaultTimeout{60};

  // The process's instance, made on first use from the device settings (see above).
  [[nodiscard]] static LogoRequestService& shared();

  // `baseURL` is the service root followed by "api"; requests go to `baseURL`/check and
  // `baseURL`/ios/submit.
  LogoRequestService(std::shared_ptr<platform::URLSession> session, platform::URL baseURL,
                     std::string authToken, std::chrono::milliseconds timeout = kDefaultTimeout);
  LogoRequestService(const LogoRequestService&) = delete;
  LogoRequestService& operator=(const LogoRequestService&) = delete;

  // Throw LogoRequestError.
  [[nodiscard]] platform::awaitable<CheckResponse> checkAvailability(std::string url);
  [[nodiscard]] platform::awaitable<SubmitResponse> submit(std::string url, std::string email,
                                                           std::optional<std::string> notes,
                                                           std::optional<std::string> search,
                                                           std::string version);

 private:
  platform::awaitable<CheckResponse> checkOnMain(std::string url);
  platform::awaitable<SubmitResponse> submitOnMain(SubmitRequest body);
  // The answer of one POST to `path` below the base URL; transport failures become networkError.
  platform::awaitable<platform::URLSessionDataResult> post(std::string path, std::string body,
                                                           bool authenticated);

  // Set once at creation.
  const std::shared_ptr<platform::URLSession> session_;
  const platform::URL baseURL_;
  const std::string authToken_;
  const std::chrono::milliseconds timeout_;
  const platform::Logger log_;
  // Observable like the app's other services, though nothing of it is observed.
  platform::ObservationRegistrar registrar_;
};

}  // namespace quillory
