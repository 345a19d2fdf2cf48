#include "platform/backgroundassets/BADownload.h"

#include <algorithm>
#include <boost/json/value.hpp>
#include <cctype>

namespace platform {
namespace {

namespace json = boost::json;

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view toString(DownloadRequest::CachePolicy policy) {
  switch (policy) {
    case DownloadRequest::CachePolicy::useProtocolCachePolicy:
      return "useProtocolCachePolicy";
    case DownloadRequest::CachePolicy::reloadIgnoringLocalCacheData:
      return "reloadIgnoringLocalCacheData";
  }
  return "useProtocolCachePolicy";
}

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

std::optional<std::string> DownloadRequest::valueForHTTPHeaderField(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

void DownloadRequest::setValue(std::string value, std::string name) {
  for (auto& [key, existing] : headers) {
    if (sameName(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

BAURLDownload::BAURLDownload(std::string identifier, DownloadRequest request, bool essential,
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
  for (const auto& [name, value] : request_.headers) headers[name] = value;
  json::object request{{"url", request_.url.absoluteString()},
                       {"method", request_.httpMethod},
                       {"cachePolicy", toString(request_.cachePolicy)},
                       {"timeoutInterval", request_.timeoutInterval},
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
  if (!identifier || !request || !essential || !fileSize || !group || !priority) {
    return std::nullopt;
  }
  const json::object& r = request->get_object();
  const json::value* url = member(r, "url", json::kind::string);
  const json::value* method = member(r, "method", json::kind::string);
  const json::value* policy = member(r, "cachePolicy", json::kind::string);
  const json::value* timeout = r.if_contains("timeoutInterval");
  const json::value* headers = member(r, "headers", json::kind::object);
  if (!url || !method || !policy || !timeout || !timeout->is_number() || !headers) {
    return std::nullopt;
  }
  std::optional<URL> parsed = URL::fromString(url->get_string());
  if (!parsed) return std::nullopt;
  DownloadRequest out(*parsed);
  out.httpMethod = method->get_string();
  if (policy->get_string() == toString(DownloadRequest::CachePolicy::reloadIgnoringLocalCacheData)) {
    out.cachePolicy = DownloadRequest::CachePolicy::reloadIgnoringLocalCacheData;
  }
  out.timeoutInterval = timeout->to_number<double>();
  for (const auto& [name, value] : headers->get_object()) {
    if (!value.is_string()) return std::nullopt;
    out.headers.emplace_back(std::string(name), std::string(value.get_string()));
  }
  return BAURLDownload(std::string(identifier->get_string()), std::move(out),
                       essential->get_bool(), fileSize->get_int64(),
                       std::string(group->get_string()),
                       BADownloaderPriority{priority->get_int64()});
}

}  // namespace platform
