// Resampling of enlarged bitmap pictures: smooth by default, hard pixel edges when asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/View.h"

namespace platform {
namespace {

// One black and one white pixel side by side, drawn 40 × 10 points at scale 1.
Image enlarged(std::optional<ImageInterpolation> quality) {
  const std::vector<std::uint8_t> rgba{0, 0, 0, 255, 255, 255, 255, 255};
  ImageView picture = ImageView(Image::fromRGBA(2, 1, rgba)).resizable();
  if (quality) picture = picture.interpolation(*quality);
  EnvironmentValues environment;
  return renderImage(layoutView(picture, {40, 10}, environment),
                     {.scale = 1, .clipToWidgetShape = false});
}

TEST(ImageInterpolation, NoneKeepsHardEdgesWhereSmoothingBlends) {
  const Image sharp = enlarged(ImageInterpolation::none);
  for (int x : {0, 15, 19}) EXPECT_EQ(sharp.pixel(x, 5), (RGBA8{0, 0, 0, 255})) << x;
  for (int x : {20, 25, 39}) EXPECT_EQ(sharp.pixel(x, 5), (RGBA8{255, 255, 255, 255})) << x;

  // Smooth resampling leaves grey around the seam.
  const Image smooth = enlarged(std::nullopt);
  const RGBA8 seam = smooth.pixel(19, 5);
  EXPECT_GT(seam.red, 20);
  EXPECT_LT(seam.red, 235);
}

TEST(ImageInterpolation, TheDumpNamesTheSetting) {
  EnvironmentValues environment;
  const std::vector<std::uint8_t> rgba{0, 0, 0, 255};
  const View picture =
      ImageView(Image::fromRGBA(1, 1, rgba)).resizable().interpolation(ImageInterpolation::none);
  const auto doc = dumpTree(layoutView(picture, {10, 10}, environment));
  EXPECT_EQ(doc.at("root").at("image").at("interpolation"), "none");
  const auto plain =
      dumpTree(layoutView(ImageView(Image::fromRGBA(1, 1, rgba)), {10, 10}, environment));
  EXPECT_TRUE(plain.at("root").at("image").at("interpolation").is_null());
}

}  // namespace
}  // namespace platform
