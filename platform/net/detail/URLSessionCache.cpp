#include "platform/net/detail/URLSessionCache.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <cstdio>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"

namespace platform::detail {
namespace {

namespace json = boost::json;

// The cache is bounded by construction: a URL's entry lives in one of a fixed number of slots
// (another URL with the same slot replaces it), and large bodies are not kept. Requests with a
// fresh query item on every call would otherwise fill the disk.
constexpr std::uint64_t kSlots = 4096;
constexpr std::size_t kMaxBodySize = 512 * 1024;

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

std::filesystem::path URLSessionCache::entryPath(const std::string& url) const {
  char name[32];
  std::snprintf(name, sizeof name, "%04llx.entry",
                static_cast<unsigned long long>(fnv1a(url) % kSlots));
  return *folder_ / name;
}

// Entry file: one line of JSON {"url", "status", "headers": [[name, value], ...], "length"},
// then the body.
std::optional<CachedAnswer> URLSessionCache::lookup(const std::string& url) const {
  if (!folder_) return std::nullopt;
  auto bytes = FileManager::contentsOfFile(entryPath(url));
  if (!bytes) return std::nullopt;
  const std::size_t newline = bytes->find('\n');
  if (newline == std::string::npos) return std::nullopt;
  boost::system::error_code ec;
  json::value meta = json::parse(std::string_view(*bytes).substr(0, newline), ec, {},
                                 platform::jsonio::parseOptions());
  if (ec || !meta.is_object()) return std::nullopt;
  const json::object& object = meta.as_object();
  const json::value* storedURL = object.if_contains("url");
  const json::value* status = object.if_contains("status");
  const json::value* headers = object.if_contains("headers");
  const json::value* length = object.if_contains("length");
  // Two URLs in one slot: the entry belongs to the other one.
  if (storedURL == nullptr || !storedURL->is_string() || storedURL->get_string() != url ||
      status == nullptr || !status->is_int64() || headers == nullptr || !headers->is_array() ||
      length == nullptr || !length->is_int64() ||
      static_cast<std::size_t>(length->get_int64()) != bytes->size() - newline - 1) {
    return std::nullopt;
  }
  CachedAnswer answer;
  answer.statusCode = static_cast<int>(status->get_int64());
  for (const json::value& header : headers->get_array()) {
    if (!header.is_array() || header.get_array().size() != 2 ||
        !header.get_array()[0].is_string() || !header.get_array()[1].is_string()) {
      return std::nullopt;
    }
    answer.headers.emplace_back(std::string(header.get_array()[0].get_string()),
                                std::string(header.get_array()[1].get_string()));
  }
  answer.body = bytes->substr(newline + 1);
  return answer;
}

void URLSessionCache::store(const std::string& url, const CachedAnswer& answer) const {
  if (!folder_ || answer.body.size() > kMaxBodySize) return;
  if (!headerValue(answer.headers, "ETag") && !headerValue(answer.headers, "Last-Modified")) return;
  if (auto control = headerValue(answer.headers, "Cache-Control");
      control && control->find("no-store") != std::string::npos) {
    return;
  }
  json::object meta;
  meta["url"] = url;
  meta["status"] = answer.statusCode;
  json::array headers;
  for (const auto& [name, value] : answer.headers) headers.push_back(json::array{name, value});
  meta["headers"] = std::move(headers);
  // Entries are not flushed to disk one by one; the length tells a complete one.
  meta["length"] = answer.body.size();
  std::string entry = json::serialize(meta);
  entry += '\n';
  entry += answer.body;
  if (!FileManager::createDirectory(*folder_, true).ok()) return;
  (void)FileManager::writeAtomicallyWithoutSync(entryPath(url), entry);
}

}  // namespace platform::detail
