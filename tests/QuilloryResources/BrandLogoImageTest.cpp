/*
 * Tests how a brand's logo is loaded, both as a decoded picture through imageForBrand and as raw
 * bytes through dataForBrand, with a WebP file taking precedence over a legacy PNG. The fixture
 * builds asset locations whose local file URL sits under a temporary device root. It writes
 * pictures at the paths those locations derive for the brand and clears captured log entries, so
 * each test counts only its own logging.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QuilloryResources/BrandLogoImage.h"
#include "tests/support/EncodedPictures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

// One-colour pictures, so a test can tell which file was used: WebP 1 x 1, PNG 2 x 1.
std::string webpPicture() {
  const std::uint8_t red[] = {255, 0, 0, 255};
  return testing::losslessWebP(red, 1, 1);
}

std::string pngPicture() {
  const std::uint8_t blue[] = {0, 0, 255, 255, 0, 0, 255, 255};
  return testing::pngRGBA(blue, 2, 1);
}

class BrandLogoImage : public ::testing::Test {
 protected:
  // Clearing captured entries here keeps log lines from earlier tests out of each test's count.
  BrandLogoImage()
      : locations_(*platform::URL::fromString("https://a.example/"),
                   platform::URL::fileURL(device_.root() / "assets", true)) {
    brand_.name = "Acme";
    brand_.folder = "acme";
    testing::clearCapturedEntries();
  }

  // Writing at the path the locations give makes the tests follow their file naming rather than
  // repeat it.
  void writeWebP(const std::string& bytes) {
    testing::writeFile(locations_.localImageURL(brand_)->fileSystemPath(), bytes);
  }
  void writePNG(const std::string& bytes) {
    testing::writeFile(locations_.legacyLocalImageURL(brand_)->fileSystemPath(), bytes);
  }
  platform::Data bytesOf(const std::string& text) {
    return platform::Data(text.begin(), text.end());
  }

  testing::TempDevice device_;
  BrandAssetLocations locations_;
  Brand brand_;
};

// The picture widths differ (WebP 1, PNG 2), so width 1 shows the WebP file was the one decoded.
TEST_F(BrandLogoImage, NonEmptyWebPWinsOverPNG) {
  writeWebP(webpPicture());
  writePNG(pngPicture());
  EXPECT_EQ(imageForBrand(brand_, locations_).width(), 1);
  EXPECT_EQ(dataForBrand(brand_, locations_), bytesOf(webpPicture()));
  EXPECT_TRUE(testing::capturedEntries().empty());
}

TEST_F(BrandLogoImage, EmptyOrMissingWebPFallsBackToPNG) {
  writePNG(pngPicture());
  EXPECT_EQ(imageForBrand(brand_, locations_).width(), 2);
  // A zero-byte WebP counts as absent, so the PNG is still chosen and the width stays 2.
  writeWebP("");
  EXPECT_EQ(imageForBrand(brand_, locations_).width(), 2);
  EXPECT_EQ(dataForBrand(brand_, locations_), bytesOf(pngPicture()));
  // An empty PNG gives an empty picture and empty bytes, quietly.
  writePNG("");
  EXPECT_TRUE(imageForBrand(brand_, locations_).isEmpty());
  EXPECT_TRUE(dataForBrand(brand_, locations_).empty());
  EXPECT_TRUE(testing::capturedEntries().empty());
}

TEST_F(BrandLogoImage, UndecodableWebPIsNotFollowedByPNG) {
  // A non-empty WebP that fails to decode gives an empty picture with no PNG fallback and no log
  // entry.
  writeWebP("garbage, not a picture");
  writePNG(pngPicture());
  EXPECT_TRUE(imageForBrand(brand_, locations_).isEmpty());
  EXPECT_TRUE(testing::capturedEntries().empty());
}

TEST_F(BrandLogoImage, NoFilesLogOnceAndThrowForBytes) {
  // With only an empty WebP and no PNG, exactly one info entry is logged, naming the missing PNG
  // file.
  writeWebP("");
  EXPECT_TRUE(imageForBrand(brand_, locations_).isEmpty());
  const auto lines = testing::capturedEntries();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].label, "BrandManagerImageLogger");
  EXPECT_EQ(lines[0].level, platform::LogLevel::info);
  EXPECT_TRUE(lines[0].message.starts_with("Image initialisation error for brand acme: "))
      << lines[0].message;
  EXPECT_NE(lines[0].message.find("acme.png"), std::string::npos) << lines[0].message;

  EXPECT_THROW((void)dataForBrand(brand_, locations_), LogoFileReadError);
}

TEST_F(BrandLogoImage, AFolderThatClimbsOutReadsNothing) {
  // A picture beside the asset directory, where "../x" from local_images would lead.
  testing::writeFile(device_.root() / "assets" / "x.webp", webpPicture());
  // The folder is rejected as not a plain file name, so x.webp beside the image directory is never
  // read.
  brand_.folder = "../x";
  EXPECT_EQ(imageForBrand(brand_, locations_).width(), 0);
  EXPECT_THROW((void)dataForBrand(brand_, locations_), LogoFileReadError);
  ASSERT_EQ(testing::capturedEntries().size(), 1u);
  EXPECT_EQ(testing::capturedEntries()[0].message,
            "Image initialisation error for brand \"../x\": The brand's folder is not a plain "
            "file name.");
}

}  // namespace
}  // namespace quillory
