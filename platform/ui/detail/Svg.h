// Parsed SVG documents for the asset pictures. Internal to platform/ui.
//
// The SVG library and everything it pulls in is loaded on first use rather than at process start:
// most widget requests draw no SVG picture, and each of them starts a new process. When the
// library cannot be loaded, no document parses, so an SVG picture counts as missing and draws as
// nothing.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace platform::detail {

class SvgDocument {
 public:
  // nullopt when the text is no SVG document or the SVG library is unavailable.
  [[nodiscard]] static std::optional<SvgDocument> parse(std::string_view svg);

  // The size in points the document asks for (its width and height, else its view box); nullopt
  // when it names neither. Lengths in physical units resolve at 72 dpi from then on.
  [[nodiscard]] std::optional<Size> intrinsicSize() const;

  // Draws the whole document scaled into `viewport` (in the user space of `cr`).
  void render(cairo_t* cr, Rect viewport) const;

 private:
  struct Release {
    void operator()(void* handle) const;
  };
  explicit SvgDocument(void* handle) : handle_(handle) {}
  std::unique_ptr<void, Release> handle_;
};

}  // namespace platform::detail
