// The failure of decoding a record from JSON, the one error type of every JSON reader of the
// system.
//
// It names what went wrong (`kind`), where (`codingPath`, outermost first: indexes as "[3]", keys
// as they stand) and a readable `debugDescription`. Readers that return errors as values hand it on
// as a `platform::Error` of the domain "DecodingError" whose code is the kind (`error()`); readers
// that throw, throw it, and its `what()` is `description()`.
//
// Every reader words its failures with the named constructors below (typeMismatch, keyNotFound,
// ...), so the same fault reads the same way whichever file it is found in: the JSON kinds are
// named "null", "a boolean", "a number", "a string", "an array" and "a dictionary"; the types a
// reader expects "String", "Bool", "Int16", "Int64", "Double", "Array" and "Dictionary"; a text
// that is not JSON says why the parser stopped and at which byte. The path always names the
// value's own place, the key included.
//
// The system's JSON readers, one per format:
//   items.json, the card list          QuilloryWidgetExtension/detail/CardListDecoder.cpp
//   brands.json, the brand catalog     BrandRecord/BrandCatalogDecoder.cpp
//   baseline-state.json                BrandAssetFiles/BaselineStateFile.cpp
//   settings.json                      platform/foundation/Device.cpp
//   the card store's import document   QuilloryWidgetExtension/Persistence/CardTransfer.cpp
//                                      (its cards and folders through JSONCoding.h)
//   the logo service's answers         QuilloryResources/LogoRequestService.cpp
//   the background-assets manifest     BackgroundAssetsExtension/SeedManifest.cpp
// All of them nest at most platform::jsonio::kMaxDepth deep (JSON.h).
#pragma once

#include <boost/json/kind.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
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

  // The types a reader expects, as the errors name them.
  enum class Type { string, boolean, int16, int64, double_, array, dictionary };

  DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription);

  // ---- The vocabulary of every reader
  // "Expected to decode Bool but found a string instead."
  [[nodiscard]] static DecodingError typeMismatch(std::vector<std::string> codingPath,
                                                  Type expected, boost::json::kind found);
  // `codingPath` ends with `key`: "No value associated with key \"name\"."
  [[nodiscard]] static DecodingError keyNotFound(std::vector<std::string> codingPath,
                                                 std::string_view key);
  // "Expected String value but found null instead."
  [[nodiscard]] static DecodingError valueNotFound(std::vector<std::string> codingPath,
                                                   Type expected);
  // dataCorrupted: "Parsed JSON number <1.5> does not fit in Int64."
  [[nodiscard]] static DecodingError numberDoesNotFit(std::vector<std::string> codingPath,
                                                      std::string_view number, Type type);
  // dataCorrupted for a string that is no UUID, or no Base64.
  [[nodiscard]] static DecodingError invalidUUID(std::vector<std::string> codingPath);
  [[nodiscard]] static DecodingError invalidBase64(std::vector<std::string> codingPath);
  // dataCorrupted for a text that is not JSON: `parserError` is Boost.JSON's, `at` the byte of
  // the text where the parser stopped and `rest` the text from there on (may be empty or cut).
  // "The given data was not valid JSON: unexpected end of text at byte 12."
  [[nodiscard]] static DecodingError notJSON(std::vector<std::string> codingPath,
                                             const boost::system::error_code& parserError,
                                             std::size_t at, std::string_view rest);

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
// "String", "Bool", ...
[[nodiscard]] std::string_view toString(DecodingError::Type type);
// A JSON value of `kind` as the errors name it: "null", "a boolean", "a number", ...
[[nodiscard]] std::string_view describedKind(boost::json::kind kind);
// Why a text is not JSON, as notJSON says it but without the place: "The given data was not
// valid JSON: " and "nested deeper than 512 levels", "not UTF-8", "unexpected end of text", "more
// text after the value", else the parser's own words. For readers that name the place otherwise.
[[nodiscard]] std::string notJSONDescription(const boost::system::error_code& parserError,
                                             std::string_view rest);

}  // namespace platform
