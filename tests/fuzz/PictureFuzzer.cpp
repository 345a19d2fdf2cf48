// The picture decoders (PNG, JPEG, WebP; SVG for asset pictures) on arbitrary bytes, each picture
// then drawn into a small widget: stretched, at its own size, and tinted as the accented
// rendering mode tints it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/CatalogImages.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

namespace {

using namespace platform;

void draw(const View& picture, AssetImageResolver assets = {}) {
  for (const WidgetRenderingMode mode :
       {WidgetRenderingMode::fullColor, WidgetRenderingMode::accented}) {
    EnvironmentValues environment;
    environment.widgetRenderingMode = mode;
    environment.offersAccentedRenderingModes = true;
    environment.displayScale = 1;
    environment.assetImages = assets;
    const View widget = ZStack({View(Color::sRGB(0, 0, 1)), picture.frame(24, 24)});
    (void)renderImage(layoutView(widget, {32, 32}, environment), {.scale = 1});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto picture = Image::fromData(bytes, 2.0)) {
    draw(ImageView(*picture).resizable());
    draw(ImageView(*picture).widgetAccentedRenderingMode(WidgetAccentedRenderingMode::accented));
    return 0;
  }
  if (auto intrinsic = svgIntrinsicSize(bytes)) {
    AssetImage asset;
    asset.svg = std::string(bytes);
    asset.size = *intrinsic;
    auto resolver = [&asset](std::string_view) -> std::optional<AssetImage> { return asset; };
    draw(ImageView::named("Fuzzed").resizable(), resolver);
    draw(ImageView::named("Fuzzed"), resolver);
  }
  return 0;
}
