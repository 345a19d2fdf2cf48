// The programs' side of the drawing boundary: the drawing functions of platform_ui, forwarded to
// the drawing module, which is opened on the first call.
#include <string>
#include <variant>

#include "platform/ui/CatalogImages.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/drawing/DrawingModule.h"

namespace platform {
namespace drawing {
namespace {

// Why a module of another build cannot serve this program; empty when it can.
std::string mismatch(const Functions& f) {
  if (f.version != kInterfaceVersion) {
    return "interface version " + std::to_string(f.version) + ", expected " +
           std::to_string(kInterfaceVersion);
  }
  const Functions expected;
  if (f.layoutTreeSize != expected.layoutTreeSize || f.layoutNodeSize != expected.layoutNodeSize ||
      f.nodeSize != expected.nodeSize || f.environmentSize != expected.environmentSize ||
      f.imageSize != expected.imageSize) {
    return "it was built from other sources than this program";
  }
  return {};
}

}  // namespace

const Functions& functions() {
  static const ModuleOutcome<Functions> outcome =
      openModule<Functions>({kModuleFileName, kModuleEnvironmentVariable,
                             QUILLORY_DRAWING_MODULE_PATH, kEntryPoint, "the drawing module"},
                            &mismatch);
  if (const auto* table = std::get_if<const Functions*>(&outcome)) return **table;
  throw ModuleUnavailable(std::get<std::string>(outcome));
}

}  // namespace drawing

// The functions the module serves, under the names the rest of platform_ui and its users call.

Image renderImage(const LayoutTree& tree, const RenderOptions& options) {
  return drawing::functions().renderImage(tree, options);
}

std::string renderPNG(const LayoutTree& tree, const RenderOptions& options) {
  return drawing::functions().renderPNG(tree, options);
}

bool writePNG(const LayoutTree& tree, const std::filesystem::path& path,
              const RenderOptions& options) {
  return drawing::functions().writePNG(tree, path, options);
}

std::optional<Image> Image::fromData(std::string_view bytes, double scale) {
  return drawing::functions().imageFromData(bytes, scale);
}

std::optional<Size> svgIntrinsicSize(std::string_view svg) {
  return drawing::functions().svgIntrinsicSize(svg);
}

bool hasSystemSymbol(std::string_view name) { return drawing::functions().hasSystemSymbol(name); }

std::vector<std::string_view> systemSymbolNames() {
  return drawing::functions().systemSymbolNames();
}

namespace detail {

TextMetrics measureText(std::string_view text, const Font& font, std::optional<double> width,
                        std::optional<int> maxLines) {
  return drawing::functions().measureText(text, font, width, maxLines);
}

double lineHeight(const Font& font) { return drawing::functions().lineHeight(font); }

}  // namespace detail
}  // namespace platform
