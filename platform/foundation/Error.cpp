/*
 * Builds the one file-error shape: operation, quoted path, then the system's text for the error
 * code.
 */
#include "platform/foundation/Error.h"

#include <cstring>

namespace platform {

Error posixError(int err, std::string_view operation, const std::filesystem::path& path) {
  std::string text(operation);
  text += " \"";
  text += path.string();
  text += "\": ";
  text += std::strerror(err);
  return Error{kCocoaErrorDomain, err, std::move(text)};
}

Error posixError(const std::error_code& ec, std::string_view operation,
                 const std::filesystem::path& path) {
  // Both categories hold errno values, so strerror gives the text; any other category uses its own
  // message.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return posixError(ec.value(), operation, path);
  }
  return Error{kCocoaErrorDomain, ec.value(),
               std::string(operation) + " \"" + path.string() + "\": " + ec.message()};
}

}  // namespace platform
