/*
 * Reads the error's payload variant and builds its localized label. statusCode and text return the
 * alternative their kind stores, or 0 and empty otherwise, and label switches on the kind.
 */
#include "QuilloryResources/BrandNetworkError.h"

#include "platform/foundation/Localization.h"

namespace quillory {

std::int64_t BrandNetworkError::statusCode() const {
  const auto* status = std::get_if<std::int64_t>(&payload_);
  return status != nullptr ? *status : 0;
}

std::string BrandNetworkError::text() const {
  const auto* text = std::get_if<std::string>(&payload_);
  return text != nullptr ? *text : std::string();
}

std::string BrandNetworkError::label() const {
  switch (kind_) {
    case Kind::unexpectedStatusCode:
      return platform::localized("Unexpected Status Code: %lld", statusCode());
    case Kind::unexpectedError:
      return platform::localized("Unexpected Error: %@", text());
    case Kind::invalidURL:
      return platform::localized("Invalid URL");
    case Kind::invalidResponse:
      return platform::localized("Invalid Response");
    case Kind::requiresWifi:
      return platform::localized("Requires WiFi Connection");
  }
  // Reached only when kind_ holds none of the five enumerators, since every case returns.
  return {};
}

}  // namespace quillory
