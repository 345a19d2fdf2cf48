/*
 * Searches a manifest of unknown shape for the seed archive's entry. collectDictionaries flattens
 * the parsed JSON into its objects in pre-order, and seedDownloadFromManifest tries each in turn.
 * It first asks isSeedArchiveEntry whether the object names logos.zip, then takes the URL, size
 * and identifier through the firstString and manifestFileSize key lists. An object that matches
 * but lacks a parsable URL or a size is skipped, and the search goes on to the next object.
 */
#include "BackgroundAssetsExtension/SeedManifest.h"

#include <array>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"

namespace quillory {
namespace {

namespace json = boost::json;

// Keys are tried in list order; the first key holding a non-empty string wins, even when a later
// key holds a better value.
constexpr std::array<std::string_view, 4> kIdentifierKeys = {"identifier", "id", "name",
                                                             "fileName"};
constexpr std::array<std::string_view, 5> kMatchKeys = {"identifier", "id", "name", "fileName",
                                                        "path"};
constexpr std::array<std::string_view, 4> kURLKeys = {"url", "downloadURL", "sourceURL",
                                                      "assetURL"};
constexpr std::array<std::string_view, 7> kSizeKeys = {
    "compressedBytes", "compressed_bytes", "fileSize", "size", "contentLength",
    "bytes",           "compressedSize"};

template <std::size_t N>
std::optional<std::string> firstString(const json::object& object,
                                       const std::array<std::string_view, N>& keys) {
  for (std::string_view key : keys) {
    const json::value* v = object.if_contains(key);
    // A key holding a number, null or an empty string is passed over, and the next key is tried.
    if (v != nullptr && v->is_string() && !v->get_string().empty()) {
      return std::string(v->get_string());
    }
  }
  return std::nullopt;
}

bool mentionsSeedArchive(const std::optional<std::string>& candidate) {
  if (!candidate) return false;
  // Substring, not equality: "assets/LOGOS.ZIP" and "logos.zip?x=1" both match after lowercasing.
  return platform::text::lowercased(*candidate).find("logos.zip") != std::string::npos;
}

bool isSeedArchiveEntry(const json::object& object) {
  // Only the first non-empty value of each key list is checked. An entry whose "name" mentions
  // something else still counts when its first URL mentions logos.zip.
  return mentionsSeedArchive(firstString(object, kMatchKeys)) ||
         mentionsSeedArchive(firstString(object, kURLKeys));
}

std::optional<std::int64_t> sizeOf(const json::value& v) {
  // 2^63 is exact as a double while INT64_MAX is not, so the strict upper bound keeps the cast in
  // range.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  switch (v.kind()) {
    case json::kind::bool_:
      return v.get_bool() ? 1 : 0;
    case json::kind::int64:
      return v.get_int64();
    case json::kind::uint64:
      // Values above INT64_MAX are rejected rather than wrapped.
      if (v.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(v.get_uint64());
    case json::kind::double_: {
      // Truncation toward zero turns 1234.9 into 1234 and -0.5 into 0. NaN fails the range test
      // because every comparison with it is false, and infinities fail it too.
      const double d = std::trunc(v.get_double());
      if (!(d >= -kLimit && d < kLimit)) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    case json::kind::string: {
      // One optional sign, then digits only: from_chars alone takes no "+", and stripping it
      // first would let "+-5" through as -5.
      std::string_view text = v.get_string();
      const bool plus = text.starts_with('+');
      if (plus) text.remove_prefix(1);
      // For "+12", text becomes "12". For "-12", digits is "12" while text keeps the sign for
      // from_chars. For "+-5", text and digits are both "-5", so the first-character check rejects
      // it.
      const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
      if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The whole text must be consumed and in range: "12abc" and "99999999999999999999" both
      // fail.
      if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
      return value;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> manifestFileSize(const json::object& object) {
  // A key whose value is not a usable number falls through to the next size key rather than
  // failing the entry.
  for (std::string_view key : kSizeKeys) {
    if (const json::value* v = object.if_contains(key)) {
      if (auto size = sizeOf(*v)) return size;
    }
  }
  return std::nullopt;
}

// Pre-order: an object, then what is nested in its values; arrays in order. Iterative, so a
// deeply nested manifest cannot exhaust the stack.
std::vector<const json::object*> collectDictionaries(const json::value& root) {
  std::vector<const json::object*> out;
  std::vector<const json::value*> pending{&root};
  while (!pending.empty()) {
    const json::value* v = pending.back();
    pending.pop_back();
    if (v->is_object()) {
      out.push_back(&v->get_object());
      const json::object& o = v->get_object();
      // Children are pushed in reverse, so the first child is popped next, giving document order.
      for (auto it = o.end(); it != o.begin();) pending.push_back(&(--it)->value());
    } else if (v->is_array()) {
      const json::array& a = v->get_array();
      for (auto it = a.end(); it != a.begin();) pending.push_back(&*--it);
    }
  }
  return out;
}

}  // namespace

std::optional<SeedDownload> seedDownloadFromManifest(std::string_view manifest) {
  boost::system::error_code ec;
  const json::value root = json::parse(manifest, ec, {}, platform::jsonio::parseOptions());
  // A bare string, number or other scalar is no manifest, just as a parse error is not.
  if (ec || !(root.is_object() || root.is_array())) return std::nullopt;
  for (const json::object* object : collectDictionaries(root)) {
    if (!isSeedArchiveEntry(*object)) continue;
    const std::optional<std::string> text = firstString(*object, kURLKeys);
    if (!text) continue;
    std::optional<platform::URL> url = platform::URL::fromString(*text);
    if (!url) continue;
    const std::optional<std::int64_t> size = manifestFileSize(*object);
    if (!size) continue;
    // "path" counts as a match key but not as an identifier key, so an entry matched only through
    // "path" or its URL gets the identifier "logos.zip".
    std::string identifier = firstString(*object, kIdentifierKeys).value_or("logos.zip");
    return SeedDownload{std::move(identifier), std::move(*url), *size};
  }
  return std::nullopt;
}

std::optional<SeedDownload> parseSeedManifest(const platform::URL& manifestURL) {
  // The URL is read as a local file path; an unreadable file yields nullopt, just like a manifest
  // without the entry.
  platform::Result<std::string> bytes =
      platform::FileManager::contentsOfFile(manifestURL.fileSystemPath());
  if (!bytes) return std::nullopt;
  return seedDownloadFromManifest(*bytes);
}

}  // namespace quillory
