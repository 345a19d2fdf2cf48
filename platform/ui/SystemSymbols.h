// The system's symbol pictures: our own vector drawings of the symbol names the widgets use and
// of common card symbols, drawn as silhouettes in the current cairo source colour.
//
// A name without a drawing draws nothing, as the system's empty image, so any text is safe to
// pass. Drawing functions may run on any thread with its own cairo context.
#pragma once

#include <cairo.h>

#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform {

// Whether `name` has a drawing of its own (case-sensitive).
[[nodiscard]] bool hasSystemSymbol(std::string_view name);

// The names with drawings, sorted.
[[nodiscard]] std::vector<std::string_view> systemSymbolNames();

// Draws the symbol `name` (nothing for a name without a drawing) centred in `box`, as large as fits
// while keeping it square, with the source colour already set on `cr`. The state of `cr` is
// restored afterwards.
void drawSystemSymbol(cairo_t* cr, std::string_view name, Rect box);

}  // namespace platform
