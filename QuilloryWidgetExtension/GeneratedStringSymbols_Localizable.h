// Written by hand, though the name says generated: the platform's build tools generate this file
// from the string catalogue (resources/Localizable here), one symbol per key. This project has no
// such generator, so a text added to the table gets its symbol here too.
//
// The extension's string table "Localizable": every text is looked up by its key, the English
// text, with the key itself as the fallback (platform/foundation/Localization.h). Keys that carry
// values hold "%lld" for an integer and "%@" for a text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Localization.h"

namespace quillory {

// The folder of the table's translations in the extension's resource bundle.
[[nodiscard]] const std::filesystem::path& localizableTableFolder();

template <class... Args>
[[nodiscard]] std::string localized(std::string_view key, const Args&... args) {
  std::string text = platform::localizedString(key, localizableTableFolder());
  if constexpr (sizeof...(Args) == 0) {
    return text;
  } else {
    const std::vector<platform::FormatArgument> arguments{
        platform::detail::toFormatArgument(args)...};
    return platform::formatLocalized(text, arguments);
  }
}

}  // namespace quillory
