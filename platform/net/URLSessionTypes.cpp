/*
 * Gives the URL session's value types their behaviour: header lookup and replacement that ignore
 * letter case, a text for each error code, and the conversion of a URLError into the platform's
 * Error. A URLError stores its text as what(), taken from the same table the free
 * localizedDescription reads, so both give the same words for a code.
 */
#include "platform/net/URLSessionTypes.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {
namespace {

// Sizes are compared first, so equal never reads past the shorter name; each char goes through
// unsigned char because tolower on a negative char is undefined.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Searched in order; a code absent here gets the unknown text from localizedDescription.
constexpr std::array<std::pair<URLErrorCode, std::string_view>, 17> kDescriptions{{
    {URLErrorCode::unknown, "An unknown error occurred."},
    {URLErrorCode::cancelled, "cancelled"},
    {URLErrorCode::badURL, "unsupported URL"},
    {URLErrorCode::timedOut, "The request timed out."},
    {URLErrorCode::unsupportedURL, "unsupported URL"},
    {URLErrorCode::cannotFindHost, "A server with the specified hostname could not be found."},
    {URLErrorCode::cannotConnectToHost, "Could not connect to the server."},
    {URLErrorCode::networkConnectionLost, "The network connection was lost."},
    {URLErrorCode::httpTooManyRedirects, "too many HTTP redirects"},
    {URLErrorCode::notConnectedToInternet, "The Internet connection appears to be offline."},
    {URLErrorCode::badServerResponse, "bad server response"},
    {URLErrorCode::appTransportSecurityRequiresSecureConnection,
     "The resource could not be loaded because the App Transport Security policy requires the use "
     "of a secure connection."},
    {URLErrorCode::fileDoesNotExist, "The requested URL was not found on this server."},
    {URLErrorCode::dataLengthExceedsMaximum, "resource exceeds maximum size"},
    {URLErrorCode::secureConnectionFailed,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
    {URLErrorCode::cannotCreateFile, "cannot create file"},
    {URLErrorCode::cannotWriteToFile, "cannot write to file"},
}};

}  // namespace

const URL& URLResponse::blankURL() {
  // Parsed once, on the first call; it dereferences the parse result, so this text must always
  // parse.
  static const URL blank = *URL::fromString("about:blank");
  return blank;
}

std::optional<std::string> headerValue(const HTTPHeaders& headers, std::string_view name) {
  for (const auto& [field, value] : headers) {
    // Only the first match is returned, so among duplicates the earlier entry wins.
    if (sameName(field, name)) return value;
  }
  return std::nullopt;
}

void URLRequest::setValue(std::string value, std::string_view field) {
  // Every entry of the same name in any letter case goes first, so setting "Accept" over "accept"
  // leaves one header, at the end, under the new spelling.
  std::erase_if(allHTTPHeaderFields,
                [&](const auto& header) { return sameName(header.first, field); });
  allHTTPHeaderFields.emplace_back(std::string(field), std::move(value));
}

std::string_view localizedDescription(URLErrorCode code) {
  for (const auto& [value, text] : kDescriptions) {
    if (value == code) return text;
  }
  return "An unknown error occurred.";
}

URLError::URLError(URLErrorCode code)
    : std::runtime_error(std::string(platform::localizedDescription(code))), code_(code) {}

Error URLError::error() const {
  // The code's own value becomes the number, e.g. timedOut gives -1001.
  return Error{kURLErrorDomain, static_cast<int>(code_), localizedDescription()};
}

}  // namespace platform
