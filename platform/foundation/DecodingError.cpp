#include "platform/foundation/DecodingError.h"

#include <utility>

namespace platform {

DecodingError::DecodingError(Kind kind, std::vector<std::string> codingPath,
                             std::string debugDescription)
    : std::runtime_error(debugDescription),
      kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

std::string_view toString(DecodingError::Kind kind) {
  switch (kind) {
    case DecodingError::Kind::dataCorrupted: return "dataCorrupted";
    case DecodingError::Kind::keyNotFound: return "keyNotFound";
    case DecodingError::Kind::valueNotFound: return "valueNotFound";
    case DecodingError::Kind::typeMismatch: return "typeMismatch";
  }
  return "dataCorrupted";
}

std::string DecodingError::description() const {
  std::string text(toString(kind_));
  if (!codingPath_.empty()) {
    text += " at ";
    bool first = true;
    for (const auto& component : codingPath_) {
      if (!first && (component.empty() || component.front() != '[')) text += '.';
      first = false;
      text += component;
    }
  }
  text += ": ";
  text += debugDescription_;
  return text;
}

std::string DecodingError::localizedDescription() const {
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
  return Error{kDecodingErrorDomain, static_cast<int>(kind_), description()};
}

}  // namespace platform
