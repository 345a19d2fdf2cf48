// The failure of decoding a record from JSON, the one error type of every JSON reader of the system
// (the card list, the brand catalog, the logo service's answers and the object store's JSON
// import).
//
// It names what went wrong (`kind`), where (`codingPath`, outermost first: indexes as "[3]", keys
// as they stand) and a readable `debugDescription`. Readers that return errors as values hand it on
// as a `platform::Error` of the domain "DecodingError" whose code is the kind (`error()`); readers
// that throw, throw it, and its `what()` is `description()`.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

inline constexpr const char* kDecodingErrorDomain = "DecodingError";

class DecodingError : public std::runtime_error {
 public:
  // The codes of kDecodingErrorDomain.
  enum class Kind {
    dataCorrupted = 1,  // not JSON, not a valid value (Base64, UUID), or a number that does not fit
    keyNotFound,        // a required key is absent
    valueNotFound,      // a required key holds null
    typeMismatch,       // a value of another JSON type
  };

  DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::vector<std::string>& codingPath() const { return codingPath_; }
  // The path as one text: "[3].color.red", "items[0].locations[1].title"; empty at the top.
  [[nodiscard]] std::string codingPathText() const;
  [[nodiscard]] const std::string& debugDescription() const { return debugDescription_; }
  // "typeMismatch at [3].color.red: Expected a number. Found a string instead."
  [[nodiscard]] std::string description() const;
  // The platform's short text for the failure ("The data couldn’t be read because it is
  // missing." or "... isn’t in the correct format.").
  [[nodiscard]] std::string localizedDescription() const;
  // As an error value: domain kDecodingErrorDomain, code `kind`, text `description()`.
  [[nodiscard]] Error error() const;

 private:
  Kind kind_;
  std::vector<std::string> codingPath_;
  std::string debugDescription_;
};

[[nodiscard]] std::string_view toString(DecodingError::Kind kind);

}  // namespace platform
