// Written by hand, not generated: see the header.

#include "QuilloryWidgetWatchExtension/GeneratedAssetSymbols.h"

#include "platform/foundation/Resources.h"

namespace quillory {

// These names must match the catalogue's picture names letter for letter; they view string
// literals, so they stay valid for the whole process.
const ImageResource ImageResource::marijuanaLeaf{"marijuana-leaf"};
const ImageResource ImageResource::watchWidgetIcon{"Watch Widget Icon"};

const platform::AssetCatalog& resourceBundle() {
  static const platform::AssetCatalog bundle(platform::resourcesDirectory() / "Watch" / "Assets");
  return bundle;
}

// Only forwards the name to the shared bundle's lookup.
std::optional<std::filesystem::path> imagePath(ImageResource resource) {
  return resourceBundle().imagePath(resource.name);
}

}  // namespace quillory
