/*
 * Builds and inspects URLs held as their absolute, percent-encoded text, with Boost.URL doing all
 * parsing and encoding. Each factory and append parses or builds a urls::url, edits it, and copies
 * its buffer into a new URL, so URL and URLComponents store only text that Boost.URL produced.
 * Readers look at that text again through urls::url_view on each call instead of keeping parsed
 * state. Every path append (fileURL, appendingPathComponent, appending) goes through
 * appendSegments. URLComponents rebuilds its whole text when the query changes.
 */
#include "platform/foundation/URL.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace urls = boost::urls;

namespace platform {
namespace {

// parse_uri demands a scheme, so a relative reference such as "a/b" fails here and yields nullopt.
// The url copy owns its buffer, unlike the parse result it is made from.
std::optional<urls::url> parseAbsolute(std::string_view text) {
  auto parsed = urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  return urls::url(*parsed);
}

// Appends decoded segments; Boost.URL encodes what a segment does not allow ("/", "%", "?", " ").
void appendSegments(urls::url& url, const std::vector<std::string_view>& pieces, bool isDirectory) {
  // segments() edits url's path in place, so there is no separate step that writes the changes
  // back.
  auto segments = url.segments();
  // A trailing "/" shows as a final empty segment; the new components take its place.
  if (!segments.empty() && segments.back().empty()) segments.pop_back();
  for (std::string_view piece : pieces) segments.push_back(piece);
  // The directory hint is one more empty segment, which makes the path end in "/", the test
  // hasDirectoryPath makes.
  if (isDirectory) segments.push_back("");
  if (!url.is_path_absolute()) url.set_path_absolute(true);
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
  auto parsed = parseAbsolute(text);
  if (!parsed) return std::nullopt;
  // The buffer is stored as given, not normalised, so operator== compares the texts literally.
  return URL(std::string(parsed->buffer()));
}

URL URL::fileURL(const std::filesystem::path& path, bool isDirectory) {
  std::error_code ec;
  // A relative path is resolved against the working folder; when that fails, the path is used as
  // given.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::vector<std::string> pieces;
  // relative_path drops the root, so "/tmp/my dir" gives the pieces "tmp" and "my dir"; the space
  // is encoded later.
  for (const auto& element : absolute.relative_path()) pieces.push_back(element.string());
  // "dir/" iterates to a final empty element: it is the directory hint, not a component.
  if (!pieces.empty() && pieces.back().empty()) {
    pieces.pop_back();
    isDirectory = true;
  }
  urls::url url("file:///");
  // The views point into pieces, which lives past the call below.
  std::vector<std::string_view> views(pieces.begin(), pieces.end());
  appendSegments(url, views, isDirectory);
  return URL(std::string(url.buffer()));
}

std::string URL::scheme() const { return std::string(urls::url_view(text_).scheme()); }

bool URL::isFileURL() const { return urls::url_view(text_).scheme_id() == urls::scheme::file; }

bool URL::hasDirectoryPath() const {
  const auto path = urls::url_view(text_).encoded_path();
  // The test uses the encoded path, so a component ending in an encoded "/" (%2F) does not make a
  // directory.
  return !path.empty() && path.back() == '/';
}

std::string URL::path() const {
  std::string decoded = urls::url_view(text_).path();
  // size() > 1 keeps the root "/" intact, while "/a/b/" becomes "/a/b".
  if (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

std::string URL::lastPathComponent() const {
  const std::string decoded = path();
  if (decoded == "/") return decoded;
  const auto slash = decoded.rfind('/');
  // An empty path has no slash and yields the empty string; "/a/b" gives "b".
  return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

std::optional<std::string> URL::query() const {
  const urls::url_view view(text_);
  // has_query tells "x?" (a query that is present but empty, returned as "") apart from a URL with
  // no "?" at all.
  if (!view.has_query()) return std::nullopt;
  return std::string(view.encoded_query());
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
  urls::url url(text_);
  appendSegments(url, {component}, isDirectory);
  return URL(std::string(url.buffer()));
}

URL URL::appending(std::string_view relativePath, bool isDirectory) const {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // relativePath never shrinks, so the loop ends only at the break after the last piece; an empty
  // input gives no pieces.
  while (!relativePath.empty()) {
    const auto slash = relativePath.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.push_back(relativePath.substr(start));
      break;
    }
    // For example, "a/b/" yields "a", then "b", then an empty tail piece.
    pieces.push_back(relativePath.substr(start, slash - start));
    start = slash + 1;
  }
  // A trailing "/" asks for the directory hint rather than an empty component.
  if (pieces.size() > 1 && pieces.back().empty()) {
    pieces.pop_back();
    isDirectory = true;
  }
  urls::url url(text_);
  appendSegments(url, pieces, isDirectory);
  return URL(std::string(url.buffer()));
}

std::optional<URLComponents> URLComponents::fromURL(const URL& url) {
  // The text is parsed again, so only text that parse_uri accepts becomes components.
  if (!parseAbsolute(url.absoluteString())) return std::nullopt;
  return URLComponents(url.absoluteString());
}

std::vector<URLQueryItem> URLComponents::queryItems() const {
  std::vector<URLQueryItem> items;
  const urls::url_view view(text_);
  if (!view.has_query()) return items;
  for (const auto& param : view.params()) {
    // has_value tells "b" (nullopt) apart from "b=" (an empty string), so "?a=1&b" gives {a,"1"}
    // and {b,nullopt}.
    URLQueryItem item{param.key, std::nullopt};
    if (param.has_value) item.value = param.value;
    items.push_back(std::move(item));
  }
  return items;
}

void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
  urls::url url(text_);
  // Removing the query also drops the "?", so an empty list leaves no query rather than an empty
  // one.
  url.remove_query();
  if (!items.empty()) {
    auto params = url.params();
    for (const URLQueryItem& item : items) {
      if (item.value) {
        params.append({item.name, *item.value});
      } else {
        // no_value writes the bare name with no "=".
        params.append({item.name, urls::no_value});
      }
    }
  }
  text_ = std::string(url.buffer());
}

// The text goes through fromString again, so nullopt means it no longer parses as an absolute URL.
std::optional<URL> URLComponents::url() const { return URL::fromString(text_); }

}  // namespace platform
