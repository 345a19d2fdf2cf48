// An asset catalogue: a folder of named pictures and a table of named colours, as a program's
// asset catalogue on the phone.
//
// Layout of the folder:
//   <name>.svg | <name>.png | <name>.jpg   a picture (custom symbols are pictures too)
//   colors.json                            {"<name>": {"light": "#RRGGBB[AA]", "dark": "..."}}
// A colour without "dark" uses its light value in both appearances. The colour table is read when
// the catalogue is made; pictures are found on each lookup. A catalogue is immutable and safe to
// share between threads.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"

namespace platform {

class AssetCatalog {
 public:
  explicit AssetCatalog(std::filesystem::path folder);

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

  // The file of a named picture; nullopt when the catalogue has none of that name.
  [[nodiscard]] std::optional<std::filesystem::path> imagePath(std::string_view name) const;

  // The named colour as a Color value. A name the catalogue lacks still gives an asset colour, one
  // whose components cannot be resolved (as the platform's colour of a missing asset).
  [[nodiscard]] Color color(std::string_view name) const;
  [[nodiscard]] std::optional<AppearanceColors> colorValues(std::string_view name) const;

  // The catalogue of the program's own resources: `resourcesDirectory()/Assets`, read once.
  [[nodiscard]] static const AssetCatalog& main();

 private:
  std::filesystem::path folder_;
  std::map<std::string, AppearanceColors, std::less<>> colors_;
};

// "#RRGGBB" or "#RRGGBBAA" (the "#" optional) as sRGB components; nullopt for anything else.
[[nodiscard]] std::optional<RGBA> parseHexColor(std::string_view text);

}  // namespace platform
