// Written by hand, though the name says generated: the platform's build tools generate this file
// from the asset catalogue (resources/Assets here), one symbol per colour and picture. This project
// has no such generator, so a colour or picture added to the catalogue gets its symbol here too.
//
// The extension's own resources, named: its resource bundle (an asset catalogue), the colour and
// picture resources of that catalogue, and the colour resource "OpenAppItemBackground".
//
// The bundle and the colour resource are made once per process on first use and kept; making
// them is safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/ui/AssetCatalog.h"
#include "platform/ui/Color.h"

namespace quillory {

// Names of the catalogue's assets.
struct ColorResource {
  std::string_view name;
  static const ColorResource darkGray;               // "DarkGrayColor"
  static const ColorResource openAppItemBackground;  // "OpenAppItemBackground"
};

struct ImageResource {
  std::string_view name;
  static const ImageResource marijuanaLeaf;       // "marijuana-leaf"
  static const ImageResource watchWidgetIcon;     // "Watch Widget Icon"
  static const ImageResource widgetPrimaryImage;  // "Widget Primary Image"
};

// The extension's resource bundle.
[[nodiscard]] const platform::AssetCatalog& resourceBundle();

// A colour or picture of the resource bundle.
[[nodiscard]] platform::Color color(ColorResource resource);
[[nodiscard]] std::optional<std::filesystem::path> imagePath(ImageResource resource);

// The colour resource "OpenAppItemBackground", made once.
[[nodiscard]] const platform::Color& openAppItemBackgroundColor();

}  // namespace quillory
