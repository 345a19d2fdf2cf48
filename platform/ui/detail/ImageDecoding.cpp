/*
 * Decodes PNG, JPEG and WebP bytes into straight-alpha RGBA rows and passes them to
 * Image::fromRGBA. fromData chooses a decoder by the leading signature bytes. Each decoder reads
 * the header first and rejects sizes that acceptablePictureSize refuses before allocating, then
 * decodes into one buffer of width × height × 4 bytes. Any failure, or unrecognised bytes, gives
 * nullopt.
 */
#include "platform/ui/detail/ImageDecoding.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/ui/Image.h"

namespace platform {
namespace {

using detail::acceptablePictureSize;

// Straight-alpha RGBA rows, as every decoder below produces them.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The size check comes first so substr never reaches past the end.
bool hasPrefix(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

std::optional<Decoded> decodeWebP(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features{};
  // Only the header is parsed here, so the size limit is applied before any pixel buffer exists.
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (!acceptablePictureSize(static_cast<std::uint64_t>(features.width),
                             static_cast<std::uint64_t>(features.height))) {
    return std::nullopt;
  }
  Decoded out;
  out.width = features.width;
  out.height = features.height;
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  if (!features.has_animation) {
    // The stride is width × 4 bytes; a null result means the decode failed.
    if (WebPDecodeRGBAInto(data, bytes.size(), out.rgba.data(), out.rgba.size(), out.width * 4) ==
        nullptr) {
      return std::nullopt;
    }
    return out;
  }
  // An animated picture shows its first frame, as a still image of it would.
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
  options.color_mode = MODE_RGBA;
  // Decoding stays on the calling thread.
  options.use_threads = 0;
  WebPData webpData{data, bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&webpData, &options);
  if (decoder == nullptr) return std::nullopt;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  WebPAnimInfo info{};
  // The canvas must match the header's size so the memcpy of out.rgba.size() bytes stays within
  // the frame.
  const bool decoded = WebPAnimDecoderGetInfo(decoder, &info) &&
                       static_cast<int>(info.canvas_width) == out.width &&
                       static_cast<int>(info.canvas_height) == out.height &&
                       WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame != nullptr;
  if (decoded) std::memcpy(out.rgba.data(), frame, out.rgba.size());
  // The frame belongs to the decoder, so it is copied out before the decoder is deleted on both
  // paths.
  WebPAnimDecoderDelete(decoder);
  if (!decoded) return std::nullopt;
  return out;
}

std::optional<Decoded> decodePNG(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // png_image_free runs on every exit to release what the simplified read API allocated.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    png_image_free(&image);
    return std::nullopt;
  }
  if (!acceptablePictureSize(image.width, image.height)) {
    png_image_free(&image);
    return std::nullopt;
  }
  // The format is set only after the header is read, so finish_read converts to RGBA.
  image.format = PNG_FORMAT_RGBA;
  Decoded out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // A row stride of 0 below means packed rows, matching this size.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  return out;
}

// libjpeg reports fatal errors through a callback that must not return; it jumps back to
// decodeJPEG. Nothing with a destructor may be created between setjmp and the jump, so the
// output buffer lives on the heap behind a pointer set up before setjmp.
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Jumps back to decodeJPEG's setjmp instead of letting libjpeg's default handler end the process.
[[noreturn]] void jpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Keeps libjpeg warnings and messages from being printed.
void jpegQuiet(j_common_ptr) {}

std::optional<Decoded> decodeJPEG(std::string_view bytes) {
  auto out = std::make_unique<Decoded>();
  jpeg_decompress_struct info{};
  JpegErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpegFail;
  errors.base.output_message = jpegQuiet;
  // A nonzero return means jpegFail jumped here from inside a libjpeg call.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !acceptablePictureSize(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // CMYK stays as four channels for the conversion below; other spaces come out as RGBA with
  // opaque alpha.
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->rgba.resize(static_cast<std::size_t>(out->width) * out->height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        out->rgba.data() + static_cast<std::size_t>(info.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  // Read before the decompressor is destroyed.
  const bool invertedCmyk = cmyk && info.saw_Adobe_marker;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (cmyk) {
    // Adobe writes CMYK inverted; either way R = C' * K' with primes meaning "ink absent".
    for (std::size_t i = 0; i < out->rgba.size(); i += 4) {
      std::uint8_t* p = out->rgba.data() + i;
      auto absent = [&](std::uint8_t v) -> unsigned { return invertedCmyk ? v : 255u - v; };
      const unsigned k = absent(p[3]);
      // For example, with an Adobe marker, C=255 and K=128 give (255×128+127)/255 = 128; without
      // one, C=0 and K=0 give 255.
      p[0] = static_cast<std::uint8_t>((absent(p[0]) * k + 127) / 255);
      p[1] = static_cast<std::uint8_t>((absent(p[1]) * k + 127) / 255);
      p[2] = static_cast<std::uint8_t>((absent(p[2]) * k + 127) / 255);
      p[3] = 255;
    }
  }
  // Moves the pixels out of the heap object.
  return std::move(*out);
}

}  // namespace

std::optional<Image> Image::fromData(std::string_view bytes, double scale) {
  std::optional<Decoded> decoded;
  if (hasPrefix(bytes, "\x89PNG\r\n\x1a\n")) {
    decoded = decodePNG(bytes);
  } else if (hasPrefix(bytes, "\xff\xd8\xff")) {
    decoded = decodeJPEG(bytes);
  } else if (bytes.size() >= 12 && hasPrefix(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    decoded = decodeWebP(bytes);
  }
  if (!decoded) return std::nullopt;
  return fromRGBA(decoded->width, decoded->height, decoded->rgba, scale);
}

}  // namespace platform
