// Written by hand, though the name says generated: the platform's build tools generate this file
// from the string catalogue (resources/Watch/Localizable here), one symbol per key. This project
// has no such generator, so a text added to the table gets its symbol here too.
//
// The watch extension's string table "Localizable" (`resourcesDirectory()/Watch/Localizable`):
// every text is looked up by its key, the English text, with the key itself as the fallback
// (platform/foundation/Localization.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Localization.h"

namespace quillory {

// The folder of the table's translations in the extension's resource bundle.
[[nodiscard]] const std::filesystem::path& localizableTableFolder();

[[nodiscard]] inline std::string localized(std::string_view key) {
  return platform::localizedString(key, localizableTableFolder());
}

}  // namespace quillory
