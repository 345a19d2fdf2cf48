/*
 * Gives each `ImportError` its case name as its message text. A value outside the five listed
 * cases falls through to the generic "ImportError".
 */
#include "QuilloryWidgetExtension/Persistence/ImportError.h"

namespace quillory {

const char* ImportError::what() const noexcept {
  switch (case_) {
    case Case::decodingError:
      return "decodingError";
    case Case::duplicateIdentifier:
      return "duplicateIdentifier";
    case Case::noFileSelected:
      return "noFileSelected";
    case Case::fileAccessDenied:
      return "fileAccessDenied";
    case Case::noJSONFileInArchive:
      return "noJSONFileInArchive";
  }
  return "ImportError";
}

}  // namespace quillory
