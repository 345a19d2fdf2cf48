/*
 * Checks that Image::fromData decodes lossless WebP, PNG and JPEG bytes into premultiplied pixels.
 * Anything else, damaged input and pictures with an oversized side come back as an empty optional.
 * Fixtures are built in memory: WebP and PNG from one 2 × 2 straight-alpha table through test
 * helpers, and JPEG directly through libjpeg. The lossless formats are then compared pixel for
 * pixel, and JPEG within a tolerance.
 */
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

// Both lossless encoders get the same pixel table, so one check, expectFixturePixels, fits both.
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
  // jpeg_mem_dest makes libjpeg allocate the output buffer itself; the bytes are copied into a
  // string before std::free releases it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 16;
  info.image_height = 8;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Quality 95 keeps a flat colour within the ±4 that DecodesJPEG allows.
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row;
  // One scanline of 16 identical RGB triples is reused for all 8 rows.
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
  // Only alpha is checked here, since premultiplying transparent white leaves no colour to read
  // back.
  EXPECT_EQ(image.pixel(1, 1).alpha, 0);
  // Stored premultiplied, in cairo's ARGB32 words.
  const auto words = image.argb32();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], 0xFFFF0000u);
  // Green 255 at alpha 128 premultiplies to 255 × 128 / 255 = 128, so both the alpha byte and the
  // green byte read 0x80.
  EXPECT_EQ(words[1], 0x80008000u);
  EXPECT_EQ(words[3], 0x00000000u);
  // Two pixels of four bytes each give a stride of 8.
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
  // Scale 2 halves the size in points: 16 pixels over 2 is 8.
  EXPECT_EQ(image->pointWidth(), 8.0);
  const RGBA8 pixel = image->pixel(5, 5);
  EXPECT_NEAR(pixel.red, 200, 4);
  EXPECT_NEAR(pixel.green, 40, 4);
  EXPECT_NEAR(pixel.blue, 90, 4);
  EXPECT_EQ(pixel.alpha, 255);
}

TEST(Image, AnythingElseIsNoPicture) {
  // A fixed seed keeps the noise identical on every run.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // Each format signature is followed by noise, so a recognised header alone must not decode; GIF
  // and SVG are not decoded at all.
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
    // Every third byte from offset 16 on is inverted, leaving each file's opening bytes intact so
    // the decoder gets past its signature.
    for (std::size_t i = 16; i < flipped.size(); i += 3)
      flipped[i] = static_cast<char>(~flipped[i]);
    (void)Image::fromData(flipped);
  }
  EXPECT_FALSE(Image::fromData(png().substr(0, 40)));
  EXPECT_FALSE(Image::fromData(losslessWebP().substr(0, 20)));
}

// A drawing surface has at most 32,767 pixels a side; a picture with a longer side is refused like
// an undecodable one, however few pixels it has (a damaged header is enough to announce one).
TEST(Image, APictureWithASideLongerThanASurfaceIsNoPicture) {
  auto row = [](int width, int height) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 200);
    return quillory::testing::pngRGBA(pixels.data(), width, height);
  };
  // The JPEG's frame header announces 40,000 columns instead of 16.
  std::string wideJpeg = jpeg(1, 2, 3);
  // In a baseline frame header, the width follows the marker, the two-byte length, the precision
  // byte and the two-byte height, so it sits at offsets 7 and 8, high byte first: 40000 is 0x9C40.
  const std::size_t frame = wideJpeg.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  wideJpeg[frame + 7] = static_cast<char>(40000 >> 8);
  wideJpeg[frame + 8] = static_cast<char>(40000 & 0xff);

  struct Case {
    const char* name;
    std::string bytes;
    bool decodes;
  } cases[] = {
      {"png 32767 wide", row(32767, 1), true},
      {"png 32768 wide", row(32768, 1), false},
      {"png 32768 high", row(1, 32768), false},
      {"jpeg announcing 40000 wide", wideJpeg, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Image::fromData(c.bytes).has_value(), c.decodes);
  }
  const std::vector<std::uint8_t> wide(32768 * 4, 255);
  // fromRGBA signals an oversized side by returning an empty Image, not an empty optional.
  EXPECT_TRUE(Image::fromRGBA(32768, 1, wide).isEmpty());
  EXPECT_EQ(Image::fromRGBA(32767, 1, wide).width(), 32767);
}

TEST(Image, EmptyPictureHasNoPixels) {
  const Image empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.width(), 0);
  EXPECT_TRUE(empty.argb32().empty());
  // Reading a pixel of an empty picture gives a zeroed RGBA8.
  EXPECT_EQ(empty.pixel(0, 0), RGBA8{});
}

}  // namespace
}  // namespace platform
