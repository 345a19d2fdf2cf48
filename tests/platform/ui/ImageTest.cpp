#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "tests/support/EncodedPictures.h"

namespace platform {
namespace {

// 2 x 2: opaque red, half-transparent green, opaque blue, fully transparent white.
const std::vector<std::uint8_t> kPixels = {255, 0, 0,   255, 0,   255, 0,   128,
                                           0,   0, 255, 255, 255, 255, 255, 0};

std::string losslessWebP() { return quillory::testing::losslessWebP(kPixels.data(), 2, 2); }

std::string png() { return quillory::testing::pngRGBA(kPixels.data(), 2, 2); }

// A 16 x 8 JPEG of one flat colour.
std::string jpeg(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 16;
  info.image_height = 8;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row;
  for (int x = 0; x < 16; ++x) row.insert(row.end(), {red, green, blue});
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

void expectFixturePixels(const Image& image) {
  ASSERT_EQ(image.width(), 2);
  ASSERT_EQ(image.height(), 2);
  EXPECT_EQ(image.pixel(0, 0), (RGBA8{255, 0, 0, 255}));
  EXPECT_EQ(image.pixel(1, 0), (RGBA8{0, 255, 0, 128}));
  EXPECT_EQ(image.pixel(0, 1), (RGBA8{0, 0, 255, 255}));
  EXPECT_EQ(image.pixel(1, 1).alpha, 0);
  // Stored premultiplied, in cairo's ARGB32 words.
  const auto words = image.argb32();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], 0xFFFF0000u);
  EXPECT_EQ(words[1], 0x80008000u);
  EXPECT_EQ(words[3], 0x00000000u);
  EXPECT_EQ(image.stride(), 8);
}

TEST(Image, DecodesLosslessWebPAndPNGExactly) {
  for (const auto& [format, bytes] : {std::pair{"webp", losslessWebP()}, std::pair{"png", png()}}) {
    SCOPED_TRACE(format);
    auto image = Image::fromData(bytes);
    ASSERT_TRUE(image);
    expectFixturePixels(*image);
    EXPECT_EQ(image->scale(), 1.0);
  }
}

TEST(Image, DecodesJPEG) {
  auto image = Image::fromData(jpeg(200, 40, 90), 2.0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 16);
  EXPECT_EQ(image->height(), 8);
  EXPECT_EQ(image->pointWidth(), 8.0);
  const RGBA8 pixel = image->pixel(5, 5);
  EXPECT_NEAR(pixel.red, 200, 4);
  EXPECT_NEAR(pixel.green, 40, 4);
  EXPECT_NEAR(pixel.blue, 90, 4);
  EXPECT_EQ(pixel.alpha, 255);
}

TEST(Image, AnythingElseIsNoPicture) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::vector<std::string> samples = {"",
                                            "GIF89a",
                                            noise,
                                            std::string("\x89PNG\r\n\x1a\n", 8) + noise,
                                            std::string("\xff\xd8\xff", 3) + noise,
                                            std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + noise,
                                            "<svg xmlns='http://www.w3.org/2000/svg'/>"};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(Image::fromData(samples[i]));
  }
}

TEST(Image, TruncatedOrDamagedFilesNeverCrash) {
  for (const std::string& whole : {losslessWebP(), png(), jpeg(10, 20, 30)}) {
    for (std::size_t length = 0; length < whole.size(); ++length) {
      // Truncated JPEG data may still decode (libjpeg pads with grey); it must not crash.
      (void)Image::fromData(std::string_view(whole).substr(0, length));
    }
    std::string flipped = whole;
    for (std::size_t i = 16; i < flipped.size(); i += 3)
      flipped[i] = static_cast<char>(~flipped[i]);
    (void)Image::fromData(flipped);
  }
  EXPECT_FALSE(Image::fromData(png().substr(0, 40)));
  EXPECT_FALSE(Image::fromData(losslessWebP().substr(0, 20)));
}

TEST(Image, EmptyPictureHasNoPixels) {
  const Image empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.width(), 0);
  EXPECT_TRUE(empty.argb32().empty());
  EXPECT_EQ(empty.pixel(0, 0), RGBA8{});
}

}  // namespace
}  // namespace platform
