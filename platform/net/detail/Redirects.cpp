/*
 * Decides how a redirect answer is followed. It covers which statuses count, the origin string
 * callers compare to decide whether their headers go along, and the next hop's method, body and
 * any refusal. redirectHop checks the target's scheme and origin before anything else, so a
 * refused hop keeps the original method.
 */
#include "platform/net/detail/Redirects.h"

#include <boost/url/parse.hpp>
#include <cctype>

namespace platform::detail {
namespace {

std::string lowerScheme(std::string_view url) {
  // The scheme is the text before the first colon, lowered. A URL without a colon gives an empty
  // scheme, which no check accepts.
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

bool isWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string originOf(std::string_view url) {
  const auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return {};
  const std::string scheme = lowerScheme(url);
  if (!isWebScheme(scheme) || parsed->encoded_host().empty()) return {};
  std::string host(parsed->encoded_host());
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string port(parsed->port());
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  // "080" and "80" name one port.
  while (port.size() > 1 && port.front() == '0') port.erase(0, 1);
  return scheme + "://" + host + ":" + port;
}

RedirectHop redirectHop(std::string_view from, std::string_view to, long status,
                        std::string_view method) {
  RedirectHop hop;
  hop.method = std::string(method);
  const std::string target = lowerScheme(to);
  if (!isWebScheme(target) || originOf(to).empty()) {
    hop.refusal = URLErrorCode::unsupportedURL;
    return hop;
  }
  if (lowerScheme(from) == "https" && target == "http") {
    hop.refusal = URLErrorCode::appTransportSecurityRequiresSecureConnection;
    return hop;
  }
  // A POST answered with 302 becomes a GET without body, while the same POST answered with 307
  // keeps its method and body.
  if ((status == 303 && method != "HEAD") ||
      ((status == 301 || status == 302) && method == "POST")) {
    hop.method = "GET";
    hop.keepsBody = false;
  }
  return hop;
}

}  // namespace platform::detail
