// Decoded pictures: the stand-in for the platform's image objects made from bytes.
//
// An `Image` is an immutable value that shares its pixels between copies. Pixels are stored as
// cairo's ARGB32 format: one native-endian 32-bit word per pixel, alpha in the top byte, colour
// premultiplied by alpha, rows of `width()` words with no padding (stride `width() * 4` bytes).
// A renderer can wrap them with cairo_image_surface_create_for_data without converting.
//
// `fromData` reads WebP (still, or the first frame of an animation), PNG and JPEG. Anything else,
// truncated data, pictures larger than `kMaxPixels` and pictures with a side longer than
// `kMaxSide` give no picture; decoding never crashes on bad input. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// A colour component quadruple, straight (not premultiplied) alpha.
struct RGBA8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;

  friend bool operator==(const RGBA8&, const RGBA8&) = default;
};

class Image {
 public:
  // Refuses pictures above this many pixels: a small file can announce a huge canvas.
  static constexpr std::size_t kMaxPixels = std::size_t{1} << 26;
  // The longest side a drawing surface can have; a longer picture could not be drawn.
  static constexpr int kMaxSide = 32767;

  // The empty picture: no pixels, size zero.
  Image() = default;

  // Decodes `bytes`; nullopt when they are not a picture this platform reads.
  [[nodiscard]] static std::optional<Image> fromData(std::string_view bytes, double scale = 1.0);
  [[nodiscard]] static std::optional<Image> fromData(std::span<const std::uint8_t> bytes,
                                                     double scale = 1.0) {
    return fromData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    scale);
  }
  // A picture from straight-alpha RGBA bytes (4 per pixel, rows without padding); the empty
  // picture when the bytes are too few or the size is beyond the limits above.
  [[nodiscard]] static Image fromRGBA(int width, int height, std::span<const std::uint8_t> rgba,
                                      double scale = 1.0);

  [[nodiscard]] bool isEmpty() const { return width_ == 0 || height_ == 0; }
  // Size in pixels.
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  // Pixels per point; the size in points is the pixel size divided by it.
  [[nodiscard]] double scale() const { return scale_; }
  [[nodiscard]] double pointWidth() const { return width_ / scale_; }
  [[nodiscard]] double pointHeight() const { return height_ / scale_; }

  // Premultiplied ARGB32 words, row by row; empty for the empty picture.
  [[nodiscard]] std::span<const std::uint32_t> argb32() const;
  [[nodiscard]] int stride() const { return width_ * 4; }
  // The pixel at (x, y) with straight alpha (premultiplication undone, so rounding may differ
  // by one from the source for translucent pixels).
  [[nodiscard]] RGBA8 pixel(int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  double scale_ = 1.0;
  std::shared_ptr<const std::vector<std::uint32_t>> pixels_;
};

}  // namespace platform
