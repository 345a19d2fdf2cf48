/*
 * Loads a catalogue folder. The colour table is parsed once into a name-keyed map at construction,
 * while picture lookups probe the file system each time. parseHexColor turns the table's hex
 * strings into components, and color wraps a lookup into an asset Color that carries the folder.
 */
#include "platform/ui/AssetCatalog.h"

#include <boost/json/parse.hpp>

#include "platform/foundation/FileReader.h"
#include "platform/foundation/HexDigit.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Resources.h"

namespace platform {
namespace {

std::map<std::string, AppearanceColors, std::less<>> readColors(const std::filesystem::path& path) {
  std::map<std::string, AppearanceColors, std::less<>> colors;
  const auto text = readWholeFile(path);
  // An unreadable or malformed colors.json yields an empty table rather than an error, so every
  // colour name then misses.
  if (!text.ok()) return colors;
  boost::system::error_code ec;
  auto value = boost::json::parse(*text, ec, {}, jsonio::parseOptions());
  if (ec || !value.is_object()) return colors;
  for (const auto& [name, entry] : value.get_object()) {
    const auto* object = entry.if_object();
    if (object == nullptr) continue;
    const auto* light = object->if_contains("light");
    if (light == nullptr || !light->is_string()) continue;
    auto lightValue = parseHexColor(light->get_string());
    if (!lightValue) continue;
    // Dark starts as the light value and is replaced only by a valid dark string; an invalid
    // "dark" is ignored rather than dropping the entry.
    AppearanceColors values{*lightValue, *lightValue};
    if (const auto* dark = object->if_contains("dark"); dark != nullptr && dark->is_string()) {
      if (auto darkValue = parseHexColor(dark->get_string())) values.dark = *darkValue;
    }
    colors.emplace(std::string(name), values);
  }
  return colors;
}

}  // namespace

std::optional<RGBA> parseHexColor(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  double channels[4] = {0, 0, 0, 1};
  // The pairs fill red, green, blue and, for eight digits, alpha; six digits leave alpha at 1.
  // Example: "#FF8000" gives 1.0, 128/255 ≈ 0.502, 0 and 1.
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    const int hi = hexDigit(text[2 * i]);
    const int lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[i] = (hi * 16 + lo) / 255.0;
  }
  return RGBA{channels[0], channels[1], channels[2], channels[3]};
}

AssetCatalog::AssetCatalog(std::filesystem::path folder)
    : folder_(std::move(folder)), colors_(readColors(folder_ / "colors.json")) {}

std::optional<std::filesystem::path> AssetCatalog::imagePath(std::string_view name) const {
  // A name with a slash is refused, so lookups stay directly inside the folder.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  // The first existing file wins, so a name with both .svg and .png resolves to the .svg.
  for (const char* extension : {".svg", ".png", ".jpg"}) {
    std::filesystem::path path = folder_ / (std::string(name) + extension);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

std::optional<AppearanceColors> AssetCatalog::colorValues(std::string_view name) const {
  auto it = colors_.find(name);
  if (it == colors_.end()) return std::nullopt;
  return it->second;
}

Color AssetCatalog::color(std::string_view name) const {
  // A missing name passes nullopt components, which gives the unresolved asset colour.
  return Color::asset(std::string(name), folder_.string(), colorValues(name));
}

const AssetCatalog& AssetCatalog::main() {
  // Built on the first call; a function-local static is initialised once, even with concurrent
  // callers.
  static const AssetCatalog catalog(resourcesDirectory() / "Assets");
  return catalog;
}

}  // namespace platform
