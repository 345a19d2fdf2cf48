#include "platform/ui/detail/AreaAverage.h"

#include <algorithm>
#include <cmath>

namespace platform::detail {
namespace {

// The shares of source pixels in each device pixel along one axis: device pixel `i` takes
// `weights[i * stride + k]` of source pixel `first[i] + k`.
struct AxisWeights {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;
  int stride = 0;
};

// Device pixels `origin` to `origin + pixels` over a picture of `length` pixels stretched from
// device coordinate `start` to `end`. Beyond the picture its edge pixel repeats.
AxisWeights axisWeights(int length, double start, double end, int origin, int pixels) {
  const double scale = length / (end - start);  // picture pixels per device pixel
  AxisWeights axis;
  axis.stride = static_cast<int>(std::ceil(scale)) + 2;
  axis.first.resize(pixels);
  axis.count.resize(pixels);
  axis.weights.assign(static_cast<std::size_t>(pixels) * axis.stride, 0);
  for (int i = 0; i < pixels; ++i) {
    const double from = (origin + i - start) * scale;
    const double to = from + scale;
    float* w = &axis.weights[static_cast<std::size_t>(i) * axis.stride];
    int first = -1;
    int last = -1;
    for (double j = std::floor(from); j < to; ++j) {
      const double overlap = std::min(to, j + 1) - std::max(from, j);
      if (overlap <= 0) continue;
      const int index = static_cast<int>(std::clamp(j, 0.0, length - 1.0));
      if (first < 0) first = index;
      last = index;
      w[index - first] += static_cast<float>(overlap / scale);
    }
    axis.first[i] = first;
    axis.count[i] = last - first + 1;
  }
  return axis;
}

bool sameShares(const AxisWeights& axis, int a, int b) {
  if (axis.first[a] != axis.first[b] || axis.count[a] != axis.count[b]) return false;
  const float* wa = &axis.weights[static_cast<std::size_t>(a) * axis.stride];
  const float* wb = &axis.weights[static_cast<std::size_t>(b) * axis.stride];
  return std::equal(wa, wa + axis.count[a], wb);
}

std::uint32_t channel(float value) {
  value += 0.5f;
  return value <= 0 ? 0 : value >= 255 ? 255 : static_cast<std::uint32_t>(value);
}

// Premultiplied alpha, red, green, blue sums as one ARGB32 word.
std::uint32_t pack(const float* c) {
  const std::uint32_t alpha = channel(c[0]);
  // Premultiplied colour never exceeds its alpha, whatever the rounding.
  const std::uint32_t red = std::min(channel(c[1]), alpha);
  const std::uint32_t green = std::min(channel(c[2]), alpha);
  const std::uint32_t blue = std::min(channel(c[3]), alpha);
  return alpha << 24 | red << 16 | green << 8 | blue;
}

}  // namespace

std::optional<DevicePixels> areaAverage(const Image& picture, double left, double top, double right,
                                        double bottom) {
  const double width = right - left;
  const double height = bottom - top;
  if (picture.isEmpty() || !(width > 0) || !(height > 0)) return std::nullopt;
  // Also keeps every coordinate below well within int.
  const double pixels =
      (std::ceil(right) - std::floor(left)) * (std::ceil(bottom) - std::floor(top));
  if (!(pixels <= kMaxPixels) || std::abs(left) > kMaxPixels || std::abs(top) > kMaxPixels) {
    return std::nullopt;
  }

  DevicePixels out;
  out.x = static_cast<int>(std::floor(left));
  out.y = static_cast<int>(std::floor(top));
  out.width = static_cast<int>(std::ceil(right)) - out.x;
  out.height = static_cast<int>(std::ceil(bottom)) - out.y;
  const AxisWeights columns = axisWeights(picture.width(), left, right, out.x, out.width);
  const AxisWeights rows = axisWeights(picture.height(), top, bottom, out.y, out.height);

  // Row by row: the picture's rows averaged into one device row, then its columns into device
  // pixels. Premultiplied channels average linearly, so a partly covered pixel's alpha and colour
  // stay consistent. A device row with the same shares as the one above (most of them, when a
  // picture is enlarged) is a copy of it. The loops are plain on purpose: they also run in
  // unoptimised sanitizer builds.
  const auto words = picture.argb32();
  const int sourceWidth = picture.width();
  std::vector<float> line(static_cast<std::size_t>(sourceWidth) * 4);  // a, r, g, b per pixel
  out.words.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    std::uint32_t* target = &out.words[static_cast<std::size_t>(y) * out.width];
    if (y > 0 && sameShares(rows, y, y - 1)) {
      std::copy_n(target - out.width, out.width, target);
      continue;
    }
    float* sums = line.data();
    std::fill(line.begin(), line.end(), 0.0f);
    const float* rowShares = &rows.weights[static_cast<std::size_t>(y) * rows.stride];
    for (int k = 0; k < rows.count[y]; ++k) {
      const std::uint32_t* source =
          &words[static_cast<std::size_t>(rows.first[y] + k) * sourceWidth];
      const float share = rowShares[k];
      for (int x = 0; x < sourceWidth; ++x) {
        const std::uint32_t p = source[x];
        float* c = sums + 4 * x;
        c[0] += share * static_cast<float>(p >> 24);
        c[1] += share * static_cast<float>((p >> 16) & 0xFF);
        c[2] += share * static_cast<float>((p >> 8) & 0xFF);
        c[3] += share * static_cast<float>(p & 0xFF);
      }
    }
    int packedColumn = -1;
    std::uint32_t packed = 0;
    for (int x = 0; x < out.width; ++x) {
      const int count = columns.count[x];
      const int first = columns.first[x];
      if (count == 1) {
        // Within one column of the picture, as most device pixels of an enlarged one are (and
        // their neighbours, within the same column).
        if (first != packedColumn) {
          packed = pack(sums + 4 * first);
          packedColumn = first;
        }
        target[x] = packed;
        continue;
      }
      const float* shares = &columns.weights[static_cast<std::size_t>(x) * columns.stride];
      float sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < count; ++k) {
        const float* c = sums + 4 * (first + k);
        sum[0] += shares[k] * c[0];
        sum[1] += shares[k] * c[1];
        sum[2] += shares[k] * c[2];
        sum[3] += shares[k] * c[3];
      }
      target[x] = pack(sum);
    }
  }
  return out;
}

}  // namespace platform::detail
