// Named pictures of an asset catalogue for the view environment.
//
// `catalogImages(catalog, templateNames)` gives a resolver for `EnvironmentValues::assetImages`:
// SVG files come back as SVG text with their intrinsic size, PNG and JPEG files decoded; a name in
// `templateNames` (the custom symbols) is a template picture, drawn in the foreground colour. A
// file that cannot be read or decoded counts as missing. Each picture is read once and kept; the
// resolver is safe to call from several threads. The catalogue must outlive the resolver.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/AssetCatalog.h"
#include "platform/ui/Environment.h"

namespace platform {

[[nodiscard]] AssetImageResolver catalogImages(const AssetCatalog& catalog,
                                               std::vector<std::string> templateNames = {});

// The size in points an SVG document asks for (its width and height, else its view box); nullopt
// when the text is no SVG document.
[[nodiscard]] std::optional<Size> svgIntrinsicSize(std::string_view svg);

}  // namespace platform
