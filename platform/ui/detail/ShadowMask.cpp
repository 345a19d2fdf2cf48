#include "platform/ui/detail/ShadowMask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::detail {
namespace {

// Blurs an alpha plane with three box filters of radius `radius` in each direction (close to a
// Gaussian), applied as their combined kernel in one pass per direction: the plane is swept
// twice instead of six times.
void blurAlpha(std::vector<std::uint16_t>& alpha, int width, int height, int radius) {
  if (radius <= 0 || width <= 0 || height <= 0) return;
  std::vector<std::uint32_t> kernel{1};
  for (int box = 0; box < 3; ++box) {
    std::vector<std::uint32_t> wider(kernel.size() + 2 * radius, 0);
    for (std::size_t i = 0; i < kernel.size(); ++i) {
      for (int j = 0; j <= 2 * radius; ++j) wider[i + j] += kernel[i];
    }
    kernel = std::move(wider);
  }
  const int reach = 3 * radius;
  std::uint64_t total = 0;
  for (std::uint32_t weight : kernel) total += weight;
  // Dividing through a fixed-point reciprocal: a division per pixel would cost more than all
  // the rest.
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + total - 1) / total;
  auto average = [reciprocal](std::uint64_t sum) {
    return static_cast<std::uint16_t>((sum * reciprocal) >> 32);
  };

  std::vector<std::uint16_t> padded(static_cast<std::size_t>(width + 2 * reach), 0);
  for (int y = 0; y < height; ++y) {
    std::uint16_t* row = &alpha[static_cast<std::size_t>(y) * width];
    std::copy(row, row + width, padded.begin() + reach);
    for (int x = 0; x < width; ++x) {
      const std::uint16_t* source = &padded[x];
      std::uint64_t sum = 0;
      for (std::size_t k = 0; k < kernel.size(); ++k) sum += std::uint64_t{kernel[k]} * source[k];
      row[x] = average(sum);
    }
  }

  std::vector<std::uint32_t> sums(static_cast<std::size_t>(width));
  std::vector<std::uint16_t> out(alpha.size());
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int k = 0; k < static_cast<int>(kernel.size()); ++k) {
      int sourceY = y + k - reach;
      if (sourceY < 0 || sourceY >= height) continue;
      const std::uint16_t* source = &alpha[static_cast<std::size_t>(sourceY) * width];
      const std::uint32_t weight = kernel[k];
      for (int x = 0; x < width; ++x) sums[x] += weight * source[x];
    }
    std::uint16_t* target = &out[static_cast<std::size_t>(y) * width];
    for (int x = 0; x < width; ++x) target[x] = average(sums[x]);
  }
  alpha.swap(out);
}

// Bilinear scaling of the blurred plane (`width` × `height`) onto an A8 surface of device pixels,
// `step` plane pixels per device pixel.
void scaleOnto(const std::vector<std::uint16_t>& alpha, int width, int height, double step,
               cairo_surface_t* deviceMask) {
  const int deviceWidth = cairo_image_surface_get_width(deviceMask);
  const int deviceHeight = cairo_image_surface_get_height(deviceMask);
  const int deviceStride = cairo_image_surface_get_stride(deviceMask);
  unsigned char* deviceData = cairo_image_surface_get_data(deviceMask);
  struct Tap {
    int first;
    int second;
    float weight;  // of `second`
  };
  auto taps = [step](int count, int limit) {
    std::vector<Tap> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      double source = (i + 0.5) * step - 0.5;
      int first = static_cast<int>(std::floor(source));
      float weight = static_cast<float>(source - first);
      out[i] = {std::clamp(first, 0, limit - 1), std::clamp(first + 1, 0, limit - 1), weight};
    }
    return out;
  };
  const std::vector<Tap> columns = taps(deviceWidth, width);
  const std::vector<Tap> rowTaps = taps(deviceHeight, height);
  std::vector<float> blended(static_cast<std::size_t>(width));
  for (int y = 0; y < deviceHeight; ++y) {
    const Tap& row = rowTaps[y];
    const std::uint16_t* top = &alpha[static_cast<std::size_t>(row.first) * width];
    const std::uint16_t* bottom = &alpha[static_cast<std::size_t>(row.second) * width];
    for (int x = 0; x < width; ++x) {
      blended[x] = top[x] + (static_cast<float>(bottom[x]) - top[x]) * row.weight;
    }
    unsigned char* out = deviceData + static_cast<std::ptrdiff_t>(y) * deviceStride;
    for (int x = 0; x < deviceWidth; ++x) {
      const Tap& column = columns[x];
      float value =
          blended[column.first] + (blended[column.second] - blended[column.first]) * column.weight;
      out[x] = static_cast<unsigned char>(std::min(255.0f, value + 0.5f));
    }
  }
}

}  // namespace

ShadowMask shadowMask(Rect content, double radius, double scale,
                      const std::function<void(cairo_t*)>& drawCoverage) {
  ShadowMask result;
  // The content's coverage, drawn a second time on an alpha plane around it, then blurred: a
  // Gaussian of deviation r/2 points made of three box passes of radius b pixels (deviation
  // √(b(b+1)) pixels). One pixel per point is enough for a soft shadow: the bilinear scaling
  // to device pixels adds a one-point ramp of its own, which is all a small radius needs.
  double margin = radius * 2 + 1;
  const Rect area{std::floor(content.x - margin), std::floor(content.y - margin),
                  std::ceil(content.width + 2 * margin) + 1,
                  std::ceil(content.height + 2 * margin) + 1};
  result.area = area;
  const double deviation = radius / 2;
  const double maskScale = std::min(1.0, scale);
  // A shadow larger than a surface can hold (a huge frame or radius) is left out; the content
  // still draws.
  const double deviceWidthExact = std::round(area.width * scale);
  const double deviceHeightExact = std::round(area.height * scale);
  if (!fitsSurface(area.width * maskScale, area.height * maskScale) ||
      !fitsSurface(deviceWidthExact, deviceHeightExact)) {
    result.outcome = ShadowMask::Outcome::contentOnly;
    return result;
  }
  int width = static_cast<int>(std::ceil(area.width * maskScale));
  int height = static_cast<int>(std::ceil(area.height * maskScale));
  if (width <= 0 || height <= 0) {
    result.outcome = ShadowMask::Outcome::nothing;
    return result;
  }
  SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  if (!usable(mask)) {
    result.outcome = ShadowMask::Outcome::contentOnly;
    return result;
  }
  cairo_surface_set_device_scale(mask.get(), maskScale, maskScale);
  {
    ContextPtr inner(cairo_create(mask.get()));
    cairo_translate(inner.get(), -area.x, -area.y);
    drawCoverage(inner.get());
  }
  cairo_surface_flush(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  unsigned char* data = cairo_image_surface_get_data(mask.get());
  std::vector<std::uint16_t> alpha(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      alpha[static_cast<std::size_t>(y) * width + x] =
          data[static_cast<std::ptrdiff_t>(y) * stride + x];
    }
  }
  const double pixels = deviation * maskScale;
  int blur = static_cast<int>(std::lround((std::sqrt(1 + 4 * pixels * pixels) - 1) / 2));
  blurAlpha(alpha, width, height, blur);
  // Scaled up to device pixels here: cairo's filtered scaling of a mask is far slower than an
  // unscaled mask at whole-pixel offsets.
  const int deviceWidth = static_cast<int>(std::lround(area.width * scale));
  const int deviceHeight = static_cast<int>(std::lround(area.height * scale));
  SurfacePtr deviceMask(cairo_image_surface_create(CAIRO_FORMAT_A8, deviceWidth, deviceHeight));
  if (!usable(deviceMask)) {
    result.outcome = ShadowMask::Outcome::contentOnly;
    return result;
  }
  scaleOnto(alpha, width, height, maskScale / scale, deviceMask.get());
  cairo_surface_mark_dirty(deviceMask.get());
  cairo_surface_set_device_scale(deviceMask.get(), scale, scale);
  result.outcome = ShadowMask::Outcome::ready;
  result.surface = std::move(deviceMask);
  return result;
}

}  // namespace platform::detail
