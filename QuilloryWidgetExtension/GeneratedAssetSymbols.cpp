// Written by hand, not generated: see the header.

#include "QuilloryWidgetExtension/GeneratedAssetSymbols.h"

#include "platform/foundation/Resources.h"

namespace quillory {

// Each resource holds only its asset name; the actual lookup happens in color and imagePath
// against the main asset catalogue.
const ColorResource ColorResource::darkGray{"DarkGrayColor"};
const ColorResource ColorResource::openAppItemBackground{"OpenAppItemBackground"};
const ImageResource ImageResource::marijuanaLeaf{"marijuana-leaf"};
const ImageResource ImageResource::watchWidgetIcon{"Watch Widget Icon"};
const ImageResource ImageResource::widgetPrimaryImage{"Widget Primary Image"};

const platform::AssetCatalog& resourceBundle() { return platform::AssetCatalog::main(); }

// The colour is looked up by name on every call; openAppItemBackgroundColor keeps its result
// instead.
platform::Color color(ColorResource resource) { return resourceBundle().color(resource.name); }

std::optional<std::filesystem::path> imagePath(ImageResource resource) {
  return resourceBundle().imagePath(resource.name);
}

const platform::Color& openAppItemBackgroundColor() {
  // C++ initialises a function-local static only once, even on concurrent first calls, and every
  // later call returns that same object.
  static const platform::Color value = color(ColorResource::openAppItemBackground);
  return value;
}

}  // namespace quillory
