// The programs' side of the drawing boundary: the drawing functions of platform_ui, forwarded to
// the drawing module, which is opened on the first call.
#include <dlfcn.h>

#include <cstdlib>
#include <system_error>
#include <variant>

#include "platform/ui/CatalogImages.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/drawing/DrawingModule.h"

namespace platform {
namespace drawing {
namespace {

namespace fs = std::filesystem;

// The table, or why there is none.
using Outcome = std::variant<const Functions*, std::string>;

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

// Opens one candidate; the table, or why this file would not do.
Outcome open(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::string("no such file");
  // Lazy binding: a request that only measures text resolves no rendering or codec symbols.
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return std::string(reason != nullptr ? reason : "cannot be opened");
  }
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library, kEntryPoint));
  const Functions* table = entry != nullptr ? entry() : nullptr;
  std::string wrong = table != nullptr ? mismatch(*table) : std::string("it has no ") + kEntryPoint;
  if (!wrong.empty()) {
    dlclose(library);
    return wrong;
  }
  return table;
}

Outcome load() {
  std::string tried;
  for (const fs::path& candidate : moduleCandidates()) {
    Outcome outcome = open(candidate);
    if (const auto* table = std::get_if<const Functions*>(&outcome)) {
      return *table;
    }
    tried += "\n  " + candidate.string() + ": " + std::get<std::string>(outcome);
  }
  return "cannot load the drawing module " + std::string(kModuleFileName) + "; tried:" + tried;
}

}  // namespace

std::vector<fs::path> moduleCandidates() {
  if (const char* named = std::getenv(kModuleEnvironmentVariable); named != nullptr && *named) {
    return {fs::path(named)};
  }
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(program.parent_path() / kModuleFileName);
    candidates.push_back(program.parent_path().parent_path() / "lib/quillory" / kModuleFileName);
  }
  candidates.emplace_back(QUILLORY_DRAWING_MODULE_PATH);
  return candidates;
}

const Functions& functions() {
  static const Outcome outcome = load();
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
