/*
 * Builds pictures from straight-alpha RGBA bytes and reads single pixels back. `fromRGBA` checks
 * the size, converts each pixel to a premultiplied ARGB32 word and stores the words in a shared
 * vector. `pixel` undoes the premultiplication with rounding.
 */
#include "platform/ui/Image.h"

#include "platform/ui/detail/ImageDecoding.h"

namespace platform {
namespace {

// Premultiplies with rounding. For example, a channel of 255 with alpha 128 gives (255·128 + 127)
// / 255 = 128.
std::uint32_t premultipliedARGB(const std::uint8_t* rgba) {
  const unsigned a = rgba[3];
  auto scaled = [a](unsigned c) { return (c * a + 127) / 255; };
  return (a << 24) | (scaled(rgba[0]) << 16) | (scaled(rgba[1]) << 8) | scaled(rgba[2]);
}

}  // namespace

Image Image::fromRGBA(int width, int height, std::span<const std::uint8_t> rgba, double scale) {
  Image image;
  // Negative sides reach the size check as zero.
  if (!detail::acceptablePictureSize(width > 0 ? static_cast<std::uint64_t>(width) : 0,
                                     height > 0 ? static_cast<std::uint64_t>(height) : 0) ||
      rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return image;
  }
  auto pixels = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(width) *
                                                             static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = premultipliedARGB(&rgba[i * 4]);
  image.width_ = width;
  image.height_ = height;
  // A non-positive scale falls back to 1, which keeps `pointWidth` from dividing by zero.
  image.scale_ = scale > 0 ? scale : 1.0;
  image.pixels_ = std::move(pixels);
  return image;
}

std::span<const std::uint32_t> Image::argb32() const {
  if (!pixels_) return {};
  return *pixels_;
}

RGBA8 Image::pixel(int x, int y) const {
  // Coordinates outside the picture, and the empty picture, give a transparent black pixel.
  if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const std::uint32_t word = (*pixels_)[static_cast<std::size_t>(y) * width_ + x];
  const unsigned a = word >> 24;
  // Rounds to nearest. For example, a stored 128 at alpha 128 gives (128·255 + 64) / 128 = 255.
  // Zero alpha gives black.
  auto straight = [a](unsigned c) -> std::uint8_t {
    return a == 0 ? 0 : static_cast<std::uint8_t>((c * 255 + a / 2) / a);
  };
  return RGBA8{straight((word >> 16) & 0xff), straight((word >> 8) & 0xff), straight(word & 0xff),
               static_cast<std::uint8_t>(a)};
}

}  // namespace platform
