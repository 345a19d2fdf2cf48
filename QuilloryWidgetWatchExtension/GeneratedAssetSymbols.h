// Written by hand, though the name says generated: the platform's build tools generate this file
// from the asset catalogue (resources/Watch/Assets here), one symbol per colour and picture. This
// project has no such generator, so a colour or picture added to the catalogue gets its symbol here
// too.
//
// The watch extension's own resources, named: its resource bundle (an asset catalogue of its own,
// `resourcesDirectory()/Watch/Assets`) and the pictures of that catalogue.
//
// The bundle is made once per process on first use and kept; making it is safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/ui/AssetCatalog.h"

namespace quillory {

// Names of the catalogue's pictures.
struct ImageResource {
  std::string_view name;
  static const ImageResource marijuanaLeaf;    // "marijuana-leaf"
  static const ImageResource watchWidgetIcon;  // "Watch Widget Icon"
};

// The extension's resource bundle.
[[nodiscard]] const platform::AssetCatalog& resourceBundle();

// A picture of the resource bundle.
[[nodiscard]] std::optional<std::filesystem::path> imagePath(ImageResource resource);

}  // namespace quillory
