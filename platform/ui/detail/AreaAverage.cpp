#include "platform/ui/detail/AreaAverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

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

using Channels = std::array<float, 4>;  // premultiplied alpha, red, green, blue

}  // namespace

std::optional<DevicePixels> areaAverage(const Image& picture, double left, double top,
                                        double right, double bottom) {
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
  // picture is enlarged) is a copy of it.
  const auto words = picture.argb32();
  const int sourceWidth = picture.width();
  std::vector<Channels> line(sourceWidth);
  out.words.resize(static_cast<std::size_t>(out.width) * out.height);
  std::vector<std::uint32_t> packedLine(sourceWidth);
  auto pack = [](const Channels& c) {
    auto channel = [](float value) {
      return static_cast<std::uint32_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
    };
    const std::uint32_t alpha = channel(c[0]);
    // Premultiplied colour never exceeds its alpha, whatever the rounding.
    return alpha << 24 | std::min(channel(c[1]), alpha) << 16 | std::min(channel(c[2]), alpha) << 8 |
           std::min(channel(c[3]), alpha);
  };
  auto sameShares = [&rows](int a, int b) {
    return rows.first[a] == rows.first[b] && rows.count[a] == rows.count[b] &&
           std::equal(&rows.weights[static_cast<std::size_t>(a) * rows.stride],
                      &rows.weights[static_cast<std::size_t>(a) * rows.stride] + rows.count[a],
                      &rows.weights[static_cast<std::size_t>(b) * rows.stride]);
  };
  for (int y = 0; y < out.height; ++y) {
    std::uint32_t* target = &out.words[static_cast<std::size_t>(y) * out.width];
    if (y > 0 && sameShares(y, y - 1)) {
      std::copy_n(target - out.width, out.width, target);
      continue;
    }
    std::fill(line.begin(), line.end(), Channels{});
    const float* rowShares = &rows.weights[static_cast<std::size_t>(y) * rows.stride];
    for (int k = 0; k < rows.count[y]; ++k) {
      const std::uint32_t* source =
          &words[static_cast<std::size_t>(rows.first[y] + k) * sourceWidth];
      const float share = rowShares[k];
      for (int x = 0; x < sourceWidth; ++x) {
        const std::uint32_t p = source[x];
        line[x][0] += share * static_cast<float>(p >> 24);
        line[x][1] += share * static_cast<float>((p >> 16) & 0xFF);
        line[x][2] += share * static_cast<float>((p >> 8) & 0xFF);
        line[x][3] += share * static_cast<float>(p & 0xFF);
      }
    }
    // A device pixel within one column of the picture (most, when enlarged) is that column's
    // value.
    for (int x = 0; x < sourceWidth; ++x) packedLine[x] = pack(line[x]);
    for (int x = 0; x < out.width; ++x) {
      if (columns.count[x] == 1) {
        target[x] = packedLine[columns.first[x]];
        continue;
      }
      const float* shares = &columns.weights[static_cast<std::size_t>(x) * columns.stride];
      Channels sum{};
      for (int k = 0; k < columns.count[x]; ++k) {
        const Channels& c = line[columns.first[x] + k];
        for (int i = 0; i < 4; ++i) sum[i] += shares[k] * c[i];
      }
      target[x] = pack(sum);
    }
  }
  return out;
}

}  // namespace platform::detail
