// Written by hand, not generated: see the header.

#include "QuilloryWidgetExtension/GeneratedStringSymbols_Localizable.h"

namespace quillory {

const std::filesystem::path& localizableTableFolder() {
  static const std::filesystem::path folder = platform::localizableTablesFolder();
  return folder;
}

}  // namespace quillory
