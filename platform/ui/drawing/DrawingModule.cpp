// The drawing module's side of the boundary: its table of functions, the module's only export.
#include "platform/ui/drawing/DrawingModule.h"

#include "platform/ui/CatalogImages.h"
#include "platform/ui/SystemSymbols.h"

namespace {

using namespace platform;

const drawing::Functions kFunctions = [] {
  drawing::Functions f;
  f.renderImage = &renderImage;
  f.renderPNG = &renderPNG;
  f.writePNG = &writePNG;
  f.measureText = &detail::measureText;
  f.lineHeight = &detail::lineHeight;
  f.imageFromData =
      static_cast<std::optional<Image> (*)(std::string_view, double)>(&Image::fromData);
  f.svgIntrinsicSize = &svgIntrinsicSize;
  f.hasSystemSymbol = &hasSystemSymbol;
  f.systemSymbolNames = &systemSymbolNames;
  return f;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) const drawing::Functions*
quillory_drawing_functions() {
  return &kFunctions;
}
