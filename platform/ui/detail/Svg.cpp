#include "platform/ui/detail/Svg.h"

#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include "platform/ui/CatalogImages.h"

namespace platform::detail {

namespace {

// The few entry points used, resolved once from the shared library; the library stays loaded for
// the life of the process.
struct RsvgApi {
  decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
  decltype(&rsvg_handle_set_dpi) setDpi = nullptr;
  decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsicSizeInPixels = nullptr;
  decltype(&rsvg_handle_get_intrinsic_dimensions) intrinsicDimensions = nullptr;
  decltype(&rsvg_handle_render_document) renderDocument = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<RsvgApi> loadApi() {
  void* library = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  RsvgApi api;
  bool complete =
      resolve(library, "rsvg_handle_new_from_data", api.newFromData) &&
      resolve(library, "rsvg_handle_set_dpi", api.setDpi) &&
      resolve(library, "rsvg_handle_get_intrinsic_size_in_pixels", api.intrinsicSizeInPixels) &&
      resolve(library, "rsvg_handle_get_intrinsic_dimensions", api.intrinsicDimensions) &&
      resolve(library, "rsvg_handle_render_document", api.renderDocument);
  if (!complete) {
    dlclose(library);
    return std::nullopt;
  }
  return api;
}

// nullptr when the library or one of its entry points is missing.
const RsvgApi* rsvgApi() {
  static const std::optional<RsvgApi> api = loadApi();
  return api ? &*api : nullptr;
}

RsvgHandle* asHandle(void* handle) { return static_cast<RsvgHandle*>(handle); }

}  // namespace

void SvgDocument::Release::operator()(void* handle) const { g_object_unref(handle); }

std::optional<SvgDocument> SvgDocument::parse(std::string_view svg) {
  const RsvgApi* api = rsvgApi();
  if (!api) return std::nullopt;
  GError* error = nullptr;
  RsvgHandle* handle =
      api->newFromData(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (error) g_error_free(error);
  if (!handle) return std::nullopt;
  return SvgDocument(handle);
}

std::optional<Size> SvgDocument::intrinsicSize() const {
  // A document exists only once the library loaded.
  const RsvgApi& api = *rsvgApi();
  RsvgHandle* handle = asHandle(handle_.get());
  // Measured in points: lengths in physical units (mm, in) resolve at 72 dpi.
  api.setDpi(handle, 72);
  gdouble width = 0;
  gdouble height = 0;
  if (api.intrinsicSizeInPixels(handle, &width, &height) && width > 0 && height > 0) {
    return Size{width, height};
  }
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength w, h;
  RsvgRectangle viewBox;
  api.intrinsicDimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
  if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) {
    return Size{viewBox.width, viewBox.height};
  }
  return std::nullopt;
}

void SvgDocument::render(cairo_t* cr, Rect viewport) const {
  const RsvgApi& api = *rsvgApi();
  RsvgRectangle rect{viewport.x, viewport.y, viewport.width, viewport.height};
  GError* error = nullptr;
  api.renderDocument(asHandle(handle_.get()), cr, &rect, &error);
  if (error) g_error_free(error);
}

}  // namespace platform::detail

namespace platform {

// Beside the SVG reader rather than the catalogue, so that the reader's libraries load with the
// drawing code.
std::optional<Size> svgIntrinsicSize(std::string_view svg) {
  auto document = detail::SvgDocument::parse(svg);
  if (!document) return std::nullopt;
  return document->intrinsicSize().value_or(Size{24, 24});
}

}  // namespace platform
