#include "platform/ui/detail/AreaAverage.h"

#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace platform::detail {
namespace {

struct PixmanImageUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImagePtr = std::unique_ptr<pixman_image_t, PixmanImageUnref>;

// Steps at which the filter's weights are tabulated within one pixel (2^8). With fewer, a pixel
// wholly inside one bar still takes a few levels from its neighbour (1/32 of it at 2^4), so a
// picture enlarged by a whole factor would not come out pure black and white.
constexpr int kSubsampleBits = 8;

}  // namespace

std::optional<DevicePixels> areaAverage(const Image& picture, double left, double top,
                                        double right, double bottom) {
  const double width = right - left;
  const double height = bottom - top;
  if (picture.isEmpty() || !(width > 0) || !(height > 0)) return std::nullopt;
  // Also keeps every coordinate below well within int.
  const double pixels = (std::ceil(right) - std::floor(left)) * (std::ceil(bottom) - std::floor(top));
  if (!(pixels <= kMaxPixels) || std::abs(left) > kMaxPixels || std::abs(top) > kMaxPixels) {
    return std::nullopt;
  }

  DevicePixels out;
  out.x = static_cast<int>(std::floor(left));
  out.y = static_cast<int>(std::floor(top));
  out.width = static_cast<int>(std::ceil(right)) - out.x;
  out.height = static_cast<int>(std::ceil(bottom)) - out.y;
  out.words.assign(static_cast<std::size_t>(out.width) * out.height, 0);

  // pixman reads the source only; the words stay untouched.
  auto words = picture.argb32();
  PixmanImagePtr source(pixman_image_create_bits(
      PIXMAN_a8r8g8b8, picture.width(), picture.height(),
      const_cast<std::uint32_t*>(words.data()), picture.stride()));
  PixmanImagePtr target(pixman_image_create_bits(PIXMAN_a8r8g8b8, out.width, out.height,
                                                 out.words.data(), out.width * 4));
  if (!source || !target) return std::nullopt;

  // From a device pixel of the result to picture pixels.
  const double scaleX = picture.width() / width;
  const double scaleY = picture.height() / height;
  pixman_f_transform toPicture;
  pixman_f_transform_init_translate(&toPicture, out.x - left, out.y - top);
  pixman_f_transform_scale(&toPicture, nullptr, scaleX, scaleY);
  pixman_transform transform;
  if (!pixman_transform_from_pixman_f_transform(&transform, &toPicture)) return std::nullopt;
  pixman_image_set_transform(source.get(), &transform);
  pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);

  // Box reconstruction (picture pixels are little squares) sampled with a box one device pixel
  // wide: the mean over the pixel's area.
  int count = 0;
  pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(scaleX), pixman_double_to_fixed(scaleY), PIXMAN_KERNEL_BOX,
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, kSubsampleBits, kSubsampleBits);
  if (parameters == nullptr) return std::nullopt;
  const bool filtered = pixman_image_set_filter(
      source.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
  std::free(parameters);
  if (!filtered) return std::nullopt;

  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, 0, 0, 0, 0, 0,
                           out.width, out.height);
  return out;
}

}  // namespace platform::detail
