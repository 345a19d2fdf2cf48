// The boundary between the programs and the drawing module: the table of functions the module
// hands out, and how a program finds and opens the module.
//
// The module (libquillory-drawing.so) holds the code that needs cairo, pango and the picture
// codecs: rendering, text measurement, symbol drawings, SVG and bitmap decoding. Programs link the
// client (DrawingModuleClient.cpp), which defines the same public functions (`renderPNG`,
// `Image::fromData`, `svgIntrinsicSize`, ...) and forwards each call through this table, opening
// the module on the first call. A program that never draws or measures text never loads those
// libraries.
//
// The module is built from the same sources as the program, so the table passes C++ types by
// reference; the version and the sizes of the types that cross make a module of another build
// refuse to load rather than misread them. The module is never unloaded: values it made (pictures,
// symbol names) may live until the process ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/LoadableModule.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/detail/Node.h"
#include "platform/ui/detail/TextLayout.h"

namespace platform::drawing {

// Raised when the table changes in a way an older module cannot serve.
inline constexpr int kInterfaceVersion = 1;

struct Functions {
  int version = kInterfaceVersion;
  // Sizes of the types that cross, as the module was compiled.
  std::size_t layoutTreeSize = sizeof(LayoutTree);
  std::size_t layoutNodeSize = sizeof(LayoutNode);
  std::size_t nodeSize = sizeof(detail::Node);
  std::size_t environmentSize = sizeof(EnvironmentValues);
  std::size_t imageSize = sizeof(Image);

  Image (*renderImage)(const LayoutTree&, const RenderOptions&) = nullptr;
  std::string (*renderPNG)(const LayoutTree&, const RenderOptions&) = nullptr;
  bool (*writePNG)(const LayoutTree&, const std::filesystem::path&, const RenderOptions&) = nullptr;
  detail::TextMetrics (*measureText)(std::string_view, const Font&, std::optional<double>,
                                     std::optional<int>) = nullptr;
  double (*lineHeight)(const Font&) = nullptr;
  std::optional<Image> (*imageFromData)(std::string_view, double) = nullptr;
  std::optional<Size> (*svgIntrinsicSize)(std::string_view) = nullptr;
  bool (*hasSystemSymbol)(std::string_view) = nullptr;
  std::vector<std::string_view> (*systemSymbolNames)() = nullptr;
};

// The module's one exported symbol.
inline constexpr const char* kEntryPoint = "quillory_drawing_functions";
using EntryPoint = const Functions* (*)();

// The module file, where the build put it, and the variable that names another file to open
// instead (tests, unusual installs): the program finds it as platform/foundation/LoadableModule.h
// says.
inline constexpr const char* kModuleFileName = "libquillory-drawing.so";
inline constexpr const char* kModuleEnvironmentVariable = "QUILLORY_DRAWING_MODULE";

// A program without its module cannot draw anything: an installation fault, not a content one.
using platform::ModuleUnavailable;

// The module's table, opening the module on the first call; throws ModuleUnavailable. Thread-safe.
[[nodiscard]] const Functions& functions();

}  // namespace platform::drawing
