// PNG encoding of premultiplied ARGB32 pixels (cairo's format). Internal to platform/ui.
//
// Rows are filtered with the "up" filter and deflated in several slices at once on short-lived
// worker threads (joined before returning); the slices are cut at byte-aligned sync points, so
// together they form one ordinary zlib stream. Returns empty bytes only when deflate itself fails.
#pragma once

#include <cstdint>
#include <string>

namespace platform::detail {

[[nodiscard]] std::string encodePNG(const unsigned char* argb32, int width, int height, int stride);

}  // namespace platform::detail
