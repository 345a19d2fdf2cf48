/*
 * Moves a `BAURLDownload` to and from the JSON form that travels between the system and the
 * extension, and names content requests and cache policies as text. `json()` writes every member,
 * using null for an absent cache policy or timeout. `fromJSON` requires every key, null-valued
 * ones included, checks each kind, and rejects rather than defaults anything malformed. The
 * timeout travels as fractional seconds and is read back as whole milliseconds.
 */
#include "platform/backgroundassets/BADownload.h"

#include <algorithm>
#include <boost/json/value.hpp>
#include <chrono>

namespace platform {
namespace {

namespace json = boost::json;

// File-local names for the request's "cachePolicy" member; `fromJSON` matches against these same
// strings.
std::string_view toString(URLRequestCachePolicy policy) {
  switch (policy) {
    case URLRequestCachePolicy::useProtocolCachePolicy:
      return "useProtocolCachePolicy";
    case URLRequestCachePolicy::reloadRevalidatingCacheData:
      return "reloadRevalidatingCacheData";
  }
  return "useProtocolCachePolicy";
}

// Yields null both for an absent key and for one of another kind, so callers treat a wrong type
// like a missing member.
const json::value* member(const json::object& o, std::string_view key, json::kind kind) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->kind() == kind ? v : nullptr;
}

}  // namespace

std::string_view toString(BAContentRequest request) {
  switch (request) {
    case BAContentRequest::install:
      return "install";
    case BAContentRequest::update:
      return "update";
    case BAContentRequest::periodic:
      return "periodic";
  }
  return "periodic";
}

std::optional<BAContentRequest> contentRequestFromString(std::string_view text) {
  for (auto r : {BAContentRequest::install, BAContentRequest::update, BAContentRequest::periodic}) {
    if (toString(r) == text) return r;
  }
  return std::nullopt;
}

BAURLDownload::BAURLDownload(std::string identifier, URLRequest request, bool essential,
                             std::int64_t fileSize, std::string applicationGroupIdentifier,
                             BADownloaderPriority priority)
    : identifier_(std::move(identifier)),
      request_(std::move(request)),
      essential_(essential),
      fileSize_(fileSize),
      appGroup_(std::move(applicationGroupIdentifier)),
      priority_(priority) {}

json::object BAURLDownload::json() const {
  json::object headers;
  // Headers become a JSON object, so a name listed twice keeps only its later value.
  for (const auto& [name, value] : request_.allHTTPHeaderFields) headers[name] = value;
  json::value cachePolicy = nullptr;
  if (request_.cachePolicy) cachePolicy = json::string(toString(*request_.cachePolicy));
  json::value timeout = nullptr;
  if (request_.timeoutInterval) {
    // Seconds as a double: a 1500 ms timeout is written as 1.5.
    timeout = std::chrono::duration<double>(*request_.timeoutInterval).count();
  }
  json::object request{{"url", request_.url.absoluteString()},
                       {"method", request_.httpMethod},
                       {"cachePolicy", std::move(cachePolicy)},
                       {"timeoutInterval", std::move(timeout)},
                       {"headers", std::move(headers)}};
  return json::object{{"identifier", identifier_},
                      {"request", std::move(request)},
                      {"essential", essential_},
                      {"fileSize", fileSize_},
                      {"applicationGroupIdentifier", appGroup_},
                      {"priority", priority_.value}};
}

std::optional<BAURLDownload> BAURLDownload::fromJSON(const json::object& o) {
  const json::value* identifier = member(o, "identifier", json::kind::string);
  const json::value* request = member(o, "request", json::kind::object);
  const json::value* essential = member(o, "essential", json::kind::bool_);
  const json::value* fileSize = member(o, "fileSize", json::kind::int64);
  const json::value* group = member(o, "applicationGroupIdentifier", json::kind::string);
  const json::value* priority = member(o, "priority", json::kind::int64);
  // Exact kinds are required: a priority written as 50.0 is a double and fails.
  if (!identifier || !request || !essential || !fileSize || !group || !priority) {
    return std::nullopt;
  }
  const json::object& r = request->get_object();
  const json::value* url = member(r, "url", json::kind::string);
  const json::value* method = member(r, "method", json::kind::string);
  // Fetched without a kind because null is allowed here, but the key itself must still be present.
  const json::value* policy = r.if_contains("cachePolicy");
  const json::value* timeout = r.if_contains("timeoutInterval");
  const json::value* headers = member(r, "headers", json::kind::object);
  if (!url || !method || !policy || !timeout || !headers) return std::nullopt;
  std::optional<URL> parsed = URL::fromString(url->get_string());
  if (!parsed) return std::nullopt;
  URLRequest out(*parsed);
  out.httpMethod = method->get_string();
  if (policy->is_string()) {
    for (auto p : {URLRequestCachePolicy::useProtocolCachePolicy,
                   URLRequestCachePolicy::reloadRevalidatingCacheData}) {
      // No match leaves `cachePolicy` unset, which the next line turns into failure.
      if (policy->get_string() == toString(p)) out.cachePolicy = p;
    }
    if (!out.cachePolicy) return std::nullopt;
  } else if (!policy->is_null()) {
    return std::nullopt;
  }
  if (timeout->is_number()) {
    const double seconds = timeout->to_number<double>();
    // The negated test also rejects NaN, and the bound keeps seconds * 1000 within int64. For
    // example, 2.5 becomes 2500 ms, and 0.0004 truncates to 0 ms.
    if (!(seconds >= 0 && seconds < 1e9)) return std::nullopt;
    out.timeoutInterval = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
  } else if (!timeout->is_null()) {
    return std::nullopt;
  }
  // Any non-string header value rejects the whole download.
  for (const auto& [name, value] : headers->get_object()) {
    if (!value.is_string()) return std::nullopt;
    out.allHTTPHeaderFields.emplace_back(std::string(name), std::string(value.get_string()));
  }
  // The priority is taken as given; values outside min()..max() are not bounded.
  return BAURLDownload(std::string(identifier->get_string()), std::move(out), essential->get_bool(),
                       fileSize->get_int64(), std::string(group->get_string()),
                       BADownloaderPriority{priority->get_int64()});
}

}  // namespace platform
