/*
 * Builds the texts of decoding errors. Each named constructor words a debugDescription and hands
 * it to the main constructor, which joins kind, path and description into the `what()` text before
 * moving the parts into the fields. The free functions toString, describedKind and
 * notJSONDescription supply the fixed words the constructors use. localizedDescription and error()
 * are derived from the stored kind and that same text.
 */
#include "platform/foundation/DecodingError.h"

#include <boost/json/error.hpp>
#include <utility>

#include "platform/foundation/JSON.h"

namespace platform {

namespace {

// A dot goes before each component except the first and any that starts with '[': {"items", "[0]",
// "title"} gives "items[0].title" and {"[3]", "color"} gives "[3].color". An empty component still
// gets its dot, and an empty path gives "".
std::string joined(const std::vector<std::string>& components) {
  std::string text;
  bool first = true;
  for (const auto& component : components) {
    if (!first && (component.empty() || component.front() != '[')) text += '.';
    first = false;
    text += component;
  }
  return text;
}

// The " at <path>" part appears only when there is a path: "keyNotFound at items[0].name: No value
// associated with key \"name\"." or, at the top, "dataCorrupted: The given data was not valid
// JSON: ...".
std::string describe(DecodingError::Kind kind, const std::vector<std::string>& codingPath,
                     const std::string& debugDescription) {
  std::string text(toString(kind));
  if (!codingPath.empty()) {
    text += " at ";
    text += joined(codingPath);
  }
  text += ": ";
  text += debugDescription;
  return text;
}

}  // namespace

// The base class is built first, so describe reads codingPath and debugDescription before they are
// moved into the fields below; after the moves they would be empty.
DecodingError::DecodingError(Kind kind, std::vector<std::string> codingPath,
                             std::string debugDescription)
    : std::runtime_error(describe(kind, codingPath, debugDescription)),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

std::string_view toString(DecodingError::Kind kind) {
  switch (kind) {
    case DecodingError::Kind::dataCorrupted:
      return "dataCorrupted";
    case DecodingError::Kind::keyNotFound:
      return "keyNotFound";
    case DecodingError::Kind::valueNotFound:
      return "valueNotFound";
    case DecodingError::Kind::typeMismatch:
      return "typeMismatch";
  }
  // Reached only for a value outside the enumerators, such as one cast from an int; it is named
  // like dataCorrupted.
  return "dataCorrupted";
}

DecodingError DecodingError::typeMismatch(std::vector<std::string> codingPath, Type expected,
                                          boost::json::kind found) {
  // "Expected to decode " + the expected type + " but found " + the found kind: Int64 expected and
  // a string found gives "Expected to decode Int64 but found a string instead."
  return DecodingError(Kind::typeMismatch, std::move(codingPath),
                       "Expected to decode " + std::string(toString(expected)) + " but found " +
                           std::string(describedKind(found)) + " instead.");
}

DecodingError DecodingError::keyNotFound(std::vector<std::string> codingPath,
                                         std::string_view key) {
  return DecodingError(Kind::keyNotFound, std::move(codingPath),
                       "No value associated with key \"" + std::string(key) + "\".");
}

DecodingError DecodingError::valueNotFound(std::vector<std::string> codingPath, Type expected) {
  return DecodingError(
      Kind::valueNotFound, std::move(codingPath),
      "Expected " + std::string(toString(expected)) + " value but found null instead.");
}

// The number is shown as the reader passes it, and the kind is dataCorrupted rather than
// typeMismatch because the value is a number, only out of range or not integral.
DecodingError DecodingError::numberDoesNotFit(std::vector<std::string> codingPath,
                                              std::string_view number, Type type) {
  return DecodingError(Kind::dataCorrupted, std::move(codingPath),
                       "Parsed JSON number <" + std::string(number) + "> does not fit in " +
                           std::string(toString(type)) + ".");
}

DecodingError DecodingError::invalidUUID(std::vector<std::string> codingPath) {
  return DecodingError(Kind::dataCorrupted, std::move(codingPath),
                       "Attempted to decode UUID from invalid UUID string.");
}

DecodingError DecodingError::invalidBase64(std::vector<std::string> codingPath) {
  return DecodingError(Kind::dataCorrupted, std::move(codingPath),
                       "Encountered Data is not valid Base64.");
}

DecodingError DecodingError::notJSON(std::vector<std::string> codingPath,
                                     const boost::system::error_code& parserError, std::size_t at,
                                     std::string_view rest) {
  // The place is added after the reason, so a text cut at byte 12 reads "The given data was not
  // valid JSON: unexpected end of text at byte 12."
  return DecodingError(
      Kind::dataCorrupted, std::move(codingPath),
      notJSONDescription(parserError, rest) + " at byte " + std::to_string(at) + ".");
}

std::string_view toString(DecodingError::Type type) {
  switch (type) {
    case DecodingError::Type::string:
      return "String";
    case DecodingError::Type::boolean:
      return "Bool";
    case DecodingError::Type::int16:
      return "Int16";
    case DecodingError::Type::int64:
      return "Int64";
    case DecodingError::Type::double_:
      return "Double";
    case DecodingError::Type::array:
      return "Array";
    case DecodingError::Type::dictionary:
      return "Dictionary";
  }
  // Only a value outside the enumerators is named "Value".
  return "Value";
}

std::string_view describedKind(boost::json::kind kind) {
  switch (kind) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::int64:
    // The three number kinds read alike, because which one the parser chose depends on how the
    // number is written, not on what the reader expects.
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a string";
    case boost::json::kind::array:
      return "an array";
    case boost::json::kind::object:
      return "a dictionary";
  }
  return "a value";
}

std::string notJSONDescription(const boost::system::error_code& parserError,
                               std::string_view rest) {
  namespace json = boost::json;
  std::string reason;
  // The parser codes with their own wording are checked first; the UTF-8 test runs only for the
  // other codes and only when there is a stopping byte to look at.
  if (parserError == json::error::too_deep) {
    reason = "nested deeper than " + std::to_string(jsonio::kMaxDepth) + " levels";
  } else if (parserError == json::error::incomplete) {
    reason = "unexpected end of text";
  } else if (parserError == json::error::extra_data) {
    reason = "more text after the value";
  } else if (!rest.empty() && (static_cast<unsigned char>(rest.front()) & 0x80) != 0) {
    // The parser stops on the first byte that breaks UTF-8; JSON's own syntax is all ASCII.
    reason = "not UTF-8";
  } else {
    // Any other stop keeps the parser's own message.
    reason = parserError.message();
  }
  return "The given data was not valid JSON: " + reason;
}

std::string DecodingError::codingPathText() const { return joined(codingPath_); }

// The same text the constructor composed for what().
std::string DecodingError::description() const { return what(); }

std::string DecodingError::localizedDescription() const {
  // A missing key and a null value both read as missing data; the other kinds, and any value
  // outside the enumerators, read as wrong format.
  switch (kind_) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
      return "The data couldn\u2019t be read because it is missing.";
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
      break;
  }
  return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

Error DecodingError::error() const {
  // The code is the kind's number, from 1 for dataCorrupted to 4 for typeMismatch.
  return Error{kDecodingErrorDomain, static_cast<int>(kind_), description()};
}

}  // namespace platform
