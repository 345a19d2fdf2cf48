// The logo request service stand-in, served beside the assets by `quillory-assets serve
// --logo-service`.
//
//   POST /api/check       {"url": TEXT}  no authentication
//       200 {"available": true, "normalized": DOMAIN}                  a known domain
//       200 {"available": false, "normalized": DOMAIN, "reason": "not_found", "similar": [...]}
//       400 {"error": TEXT}                                            no "url" text, or no domain
//   POST /api/ios/submit  {"url", "email", "notes"?, "search"?, "appVersion"?}
//       401 {"success": false, "error": "Unauthorized"}   "auth" is not "Basic " + the logo token
//                                                          (always, when no logo token is set)
//       400 {"success": false, "error": TEXT}              no "url" or "email" text, or no domain
//       200 {"success": false, "error": "A logo is already available for DOMAIN"}
//       201 {"success": true, "id": UUID, "url": DOMAIN}
//
// The known domains are a fixed list: the file "known-domains.txt" of the server root, one domain
// per line, read once when the service is made (absent: no domain is known). A domain is the host
// of the given address, lower-cased, without "www.". Nothing is stored and nothing is logged; the
// token is never written anywhere. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
}

namespace quillory::assets {

inline constexpr const char* kKnownDomainsFile = "known-domains.txt";

class LogoService {
 public:
  LogoService(const std::filesystem::path& root, std::optional<std::string> token);

  // Adds the two routes to `server`; the service must outlive it.
  void install(httplib::Server& server) const;

  // The domain of a web address: "https://WWW.Shop.example:8443/x?y" -> "shop.example"; nullopt
  // when it has no host with a dot.
  [[nodiscard]] static std::optional<std::string> normalizedDomain(std::string_view url);

 private:
  std::vector<std::string> knownDomains_;
  std::optional<std::string> token_;
};

}  // namespace quillory::assets
