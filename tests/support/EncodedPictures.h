// Small pictures encoded in memory for tests, from straight-alpha RGBA pixels (4 bytes a pixel,
// rows packed).
#pragma once

#include <png.h>
#include <webp/encode.h>

#include <cstdint>
#include <string>

namespace quillory::testing {

inline std::string losslessWebP(const std::uint8_t* rgba, int width, int height) {
  std::uint8_t* output = nullptr;
  // The row stride is width * 4 for packed RGBA; the encoder allocates the output, which is copied
  // out and then released with WebPFree.
  const std::size_t size = WebPEncodeLosslessRGBA(rgba, width, height, width * 4, &output);
  std::string bytes(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return bytes;
}

inline std::string pngRGBA(const std::uint8_t* rgba, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only sets size to the bytes needed; the second writes into a
  // buffer of that size, and resize keeps what was written. A row stride of 0 means packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba, 0, nullptr);
  bytes.resize(size);
  return bytes;
}

}  // namespace quillory::testing
