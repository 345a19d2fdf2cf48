// The watch extension's copy of the custom symbol list: the custom symbols shipped in its own asset
// catalogue, and the rule that tells a custom symbol from a system symbol: a name in the list
// (exact, letter-case-sensitive) is drawn from the catalogue, any other name as the system symbol
// of that name.
//
// The list is made once per process; reading it is safe from any thread (the views read it on the
// main actor).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

class SymbolsList {
 public:
  SymbolsList() = delete;

  // "marijuana-leaf".
  [[nodiscard]] static const std::vector<std::string>& customSymbols();
  [[nodiscard]] static bool isCustomSymbol(std::string_view name);
};

// What to draw for a symbol name.
struct SymbolPicture {
  std::string name;
  bool isCustomSymbol = false;
  // The catalogue picture of a custom symbol; nullopt for a system symbol (and for a custom symbol
  // whose picture is missing from the catalogue, which then draws nothing).
  std::optional<std::filesystem::path> assetPath;
};

[[nodiscard]] SymbolPicture symbolPicture(std::string_view name);

}  // namespace quillory
