// The errors of a catalog refresh, each with the label the containing app shows.
//
// The brand manager exposes this type as `BrandManager::NetworkError`; it lives on its own so the
// catalog store, which produces it, does not depend on the manager. A plain value.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quillory {

class BrandNetworkError {
 public:
  enum class Kind {
    unexpectedStatusCode,
    unexpectedError,
    invalidURL,
    invalidResponse,
    requiresWifi
  };

  [[nodiscard]] static BrandNetworkError unexpectedStatusCode(std::int64_t status) {
    return BrandNetworkError(Kind::unexpectedStatusCode, status);
  }
  [[nodiscard]] static BrandNetworkError unexpectedError(std::string text) {
    return BrandNetworkError(Kind::unexpectedError, std::move(text));
  }
  // No operation produces it; part of the public type.
  [[nodiscard]] static BrandNetworkError invalidURL() {
    return BrandNetworkError(Kind::invalidURL);
  }
  [[nodiscard]] static BrandNetworkError invalidResponse() {
    return BrandNetworkError(Kind::invalidResponse);
  }
  [[nodiscard]] static BrandNetworkError requiresWifi() {
    return BrandNetworkError(Kind::requiresWifi);
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The HTTP status of `unexpectedStatusCode`, else 0.
  [[nodiscard]] std::int64_t statusCode() const;
  // The text of `unexpectedError`, else empty.
  [[nodiscard]] std::string text() const;

  // Localized: "Unexpected Status Code: 500", "Unexpected Error: <text>", "Invalid URL",
  // "Invalid Response", "Requires WiFi Connection".
  [[nodiscard]] std::string label() const;

  friend bool operator==(const BrandNetworkError&, const BrandNetworkError&) = default;

 private:
  explicit BrandNetworkError(
      Kind kind, std::variant<std::monostate, std::int64_t, std::string> payload = std::monostate{})
      : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::variant<std::monostate, std::int64_t, std::string> payload_;
};

}  // namespace quillory
