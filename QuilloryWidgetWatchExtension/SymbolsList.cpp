/*
 * Keeps the watch's custom symbol names and sorts any symbol name by them. symbolPicture asks
 * isCustomSymbol first and looks the picture up in the resource bundle only for a listed name, so
 * a system symbol keeps no path.
 */
#include "QuilloryWidgetWatchExtension/SymbolsList.h"

#include <algorithm>

#include "QuilloryWidgetWatchExtension/GeneratedAssetSymbols.h"

namespace quillory {

const std::vector<std::string>& SymbolsList::customSymbols() {
  static const std::vector<std::string> symbols{"marijuana-leaf"};
  return symbols;
}

bool SymbolsList::isCustomSymbol(std::string_view name) {
  const auto& symbols = customSymbols();
  return std::find(symbols.begin(), symbols.end(), name) != symbols.end();
}

SymbolPicture symbolPicture(std::string_view name) {
  SymbolPicture picture{std::string(name), SymbolsList::isCustomSymbol(name), std::nullopt};
  if (picture.isCustomSymbol) picture.assetPath = resourceBundle().imagePath(name);
  return picture;
}

}  // namespace quillory
