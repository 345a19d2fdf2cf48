// Draws a laid-out view tree with cairo and pango, to pixels or to PNG bytes.
//
// The picture is `tree.size × scale` pixels (rounded up). The widget's container background is
// drawn first, then the tree back to front. In the accented rendering mode the system's own
// backdrop replaces the container background and every view is drawn as a template of its alpha
// in the colour of its group: the environment's accent tint for accentable views, its default
// tint for all others. Pictures follow their accented rendering mode where the environment offers
// one: accented joins the accent group, accentedDesaturated and desaturated turn luminance into
// opacity in the accent or default group's colour, fullColor keeps the picture's own colours;
// colour glyphs of texts are tinted like the text. The vibrant mode (lock screen) draws
// brightness only, as white whose opacity is the content's luminance, on a transparent backdrop:
// its content is meant for the dark colour scheme.
//
// Rendering never fails on content: a missing or broken picture and a system symbol name without
// a picture (an empty image, see SystemSymbols.h) draw nothing; content too large for a drawing
// surface (a shadow around a huge frame) is left out. A whole picture beyond 32,767 pixels a side
// cannot be drawn: it gives the empty picture and empty PNG bytes. `writePNG` reports that and an
// I/O failure as false.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Layout.h"

namespace platform {

struct RenderOptions {
  // Pixels per point; 0 takes the tree environment's display scale.
  double scale = 0;
  // Round the corners (home-screen families) or clip to a circle (circular family) as the system
  // shows a placed widget; outside that shape the picture is transparent.
  bool clipToWidgetShape = true;
};

// The rendering as a picture (its `scale()` is the scale factor).
[[nodiscard]] Image renderImage(const LayoutTree& tree, const RenderOptions& options = {});

// The rendering as PNG bytes.
[[nodiscard]] std::string renderPNG(const LayoutTree& tree, const RenderOptions& options = {});

// Writes the rendering as a PNG file; false when the file cannot be written.
[[nodiscard]] bool writePNG(const LayoutTree& tree, const std::filesystem::path& path,
                            const RenderOptions& options = {});

}  // namespace platform
