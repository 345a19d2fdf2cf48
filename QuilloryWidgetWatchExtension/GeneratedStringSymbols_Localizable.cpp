// Written by hand, not generated: see the header.

#include "QuilloryWidgetWatchExtension/GeneratedStringSymbols_Localizable.h"

#include "platform/foundation/Resources.h"

namespace quillory {

const std::filesystem::path& localizableTableFolder() {
  static const std::filesystem::path folder =
      platform::resourcesDirectory() / "Watch" / "Localizable";
  return folder;
}

}  // namespace quillory
