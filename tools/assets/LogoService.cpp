/*
 * Answers the logo service's two POST routes from a fixed list of known domains, read and
 * normalized once at construction. Both routes parse the body as a JSON object, pull text members
 * and reduce the URL to a domain with `normalizedDomain` before looking it up. `/api/check` lists
 * similar domains by comparing first labels. `/api/ios/submit` first checks the logo token, then
 * answers with a fresh random id and stores nothing. The list is only read after construction.
 */
#include "tools/assets/LogoService.h"

#include <httplib.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <fstream>

#include "platform/foundation/UUID.h"
#include "tools/assets/TokenCheck.h"

namespace quillory::assets {
namespace {

// Characters pass through as unsigned char, because std::tolower has undefined behavior for
// negative char values.
std::string lowercased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The body as a JSON object; nullopt when it is not one.
std::optional<boost::json::object> jsonObject(const std::string& body) {
  // The error-code overload of parse reports bad JSON through `ec` instead of throwing, so a
  // malformed body becomes nullopt.
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(body, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

std::optional<std::string> textMember(const boost::json::object& object, std::string_view key) {
  // A missing key and a non-string value are both reported as nullopt, which the routes answer
  // with 400.
  const auto* value = object.if_contains(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

void answer(httplib::Response& response, int status, const boost::json::object& body) {
  response.status = status;
  response.set_content(boost::json::serialize(body), "application/json");
}

// The part of a domain before its first dot.
std::string_view firstLabel(std::string_view domain) { return domain.substr(0, domain.find('.')); }

}  // namespace

// A missing or unreadable file yields no lines and so an empty list. Lines that do not normalize
// are skipped, and duplicates are kept.
LogoService::LogoService(const std::filesystem::path& root, std::optional<std::string> token)
    : token_(std::move(token)) {
  std::ifstream in(root / kKnownDomainsFile);
  for (std::string line; std::getline(in, line);) {
    if (auto domain = normalizedDomain(line)) knownDomains_.push_back(*domain);
  }
}

std::optional<std::string> LogoService::normalizedDomain(std::string_view url) {
  std::string_view rest = url;
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) {
    rest.remove_prefix(1);
  }
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) {
    rest.remove_suffix(1);
  }
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  rest = rest.substr(0, rest.find(':'));
  std::string domain = lowercased(rest);
  if (domain.starts_with("www.")) domain.erase(0, 4);
  // A dot is required and must not be first or last, so "localhost" and "example." are rejected;
  // only letters, digits, '-' and '.' may remain.
  const bool wellFormed = !domain.empty() && domain.find('.') != std::string::npos &&
                          domain.front() != '.' && domain.back() != '.' &&
                          std::all_of(domain.begin(), domain.end(), [](unsigned char c) {
                            return std::isalnum(c) || c == '-' || c == '.';
                          });
  if (!wellFormed) return std::nullopt;
  return domain;
}

void LogoService::install(httplib::Server& server) const {
  server.Post("/api/check", [this](const httplib::Request& request, httplib::Response& response) {
    const auto body = jsonObject(request.body);
    const auto url = body ? textMember(*body, "url") : std::nullopt;
    if (!url) return answer(response, 400, {{"error", "The request must carry a url"}});
    const auto domain = normalizedDomain(*url);
    if (!domain) return answer(response, 400, {{"error", "No domain in " + *url}});
    boost::json::object result;
    // The lookup is a linear scan of the list, and matches must be exact after normalization.
    const bool known =
        std::find(knownDomains_.begin(), knownDomains_.end(), *domain) != knownDomains_.end();
    result["available"] = known;
    result["normalized"] = *domain;
    if (!known) {
      result["reason"] = "not_found";
      boost::json::array similar;
      // A candidate is similar when either first label contains the other. For "shop.example", a
      // known "shopping.test" qualifies because "shop" lies within "shopping". Labels are never
      // empty, because domains cannot start with a dot.
      const std::string_view label = firstLabel(*domain);
      for (const auto& candidate : knownDomains_) {
        const std::string_view other = firstLabel(candidate);
        if (other.find(label) != std::string_view::npos ||
            label.find(other) != std::string_view::npos) {
          similar.emplace_back(candidate);
        }
      }
      result["similar"] = std::move(similar);
    }
    answer(response, 200, result);
  });

  server.Post("/api/ios/submit", [this](const httplib::Request& request,
                                        httplib::Response& response) {
    // Authorization is checked before the body is read. With no logo token set, every submission
    // gets 401.
    const bool authorized =
        token_ && request.has_header("auth") &&
        constantTimeEquals(request.get_header_value("auth"), "Basic " + *token_);
    if (!authorized) {
      return answer(response, 401, {{"success", false}, {"error", "Unauthorized"}});
    }
    const auto body = jsonObject(request.body);
    const auto url = body ? textMember(*body, "url") : std::nullopt;
    const auto email = body ? textMember(*body, "email") : std::nullopt;
    // The email must merely contain '@'; no other check is made.
    if (!url || !email || email->find('@') == std::string::npos) {
      return answer(response, 400,
                    {{"success", false}, {"error", "The request must carry a url and an email"}});
    }
    const auto domain = normalizedDomain(*url);
    if (!domain)
      return answer(response, 400, {{"success", false}, {"error", "No domain in " + *url}});
    // A known domain answers 200 with success false, not an error status.
    if (std::find(knownDomains_.begin(), knownDomains_.end(), *domain) != knownDomains_.end()) {
      return answer(response, 200,
                    {{"success", false}, {"error", "A logo is already available for " + *domain}});
    }
    // Nothing is recorded, so submitting the same domain again gets a new random id each time.
    answer(response, 201,
           {{"success", true}, {"id", platform::UUID::random().uuidString()}, {"url", *domain}});
  });
}

}  // namespace quillory::assets
