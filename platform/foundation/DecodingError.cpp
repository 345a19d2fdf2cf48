#include "platform/foundation/DecodingError.h"

#include <utility>

namespace platform {

namespace {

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
  return "dataCorrupted";
}

std::string DecodingError::codingPathText() const { return joined(codingPath_); }

std::string DecodingError::description() const { return what(); }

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
