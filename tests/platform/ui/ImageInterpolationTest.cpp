// Resampling of bitmap pictures: smooth by default; with hard pixel edges asked, area averages
// that keep every bar's width and blend an edge over one pixel at most.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Bars two pixels wide, two apart, like a barcode's narrowest modules, along `length` pixels; the
// picture is 6 pixels across, vertical bars or (`horizontalBars`) horizontal ones.
Image bars(int length, bool horizontalBars) {
  const int width = horizontalBars ? 6 : length;
  const int height = horizontalBars ? length : 6;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int along = horizontalBars ? y : x;
      const std::uint8_t v = along % 4 < 2 ? 0 : 255;
      rgba.insert(rgba.end(), {v, v, v, 255});
    }
  }
  return Image::fromRGBA(width, height, rgba);
}

// Ink (darkness times coverage, 0 to 1) of a rendered pixel.
double ink(RGBA8 p) { return p.alpha / 255.0 * (1 - p.red / 255.0); }

TEST(ImageInterpolation, NoneKeepsEveryBarsWidthWithAtMostOneBlendedPixelAnEdge) {
  constexpr int kLength = 200;
  struct Case {
    double factor;  // drawn length over picture length
    double offset;  // where the picture starts, in device pixels
    bool horizontalBars;
  };
  const Case cases[] = {
      {0.9, 3.3, false},  {0.75, 3.3, false}, {0.6, 3.3, false}, {0.37, 3.3, false},
      {0.75, 3.3, true},  {0.45, 3.7, true},  {1.1, 3.3, false}, {1.55, 3.3, true},
      {2.25, 3.6, false}, {1.0, 3.0, false},  {2.0, 3.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "factor " << c.factor << " at " << c.offset
                                      << (c.horizontalBars ? ", rows" : ""));
    const double drawn = kLength * c.factor;
    const View picture = ImageView(bars(kLength, c.horizontalBars))
                             .resizable()
                             .interpolation(ImageInterpolation::none)
                             .frame(c.horizontalBars ? 6 : drawn, c.horizontalBars ? drawn : 6)
                             .padding(EdgeInsets{c.offset, c.offset, 1, 1});
    const double along = c.offset + drawn + 1;
    const double across = c.offset + 6 + 1;
    const Size size = c.horizontalBars ? Size{across, along} : Size{along, across};
    EnvironmentValues environment;
    const Image out = renderImage(layoutView(picture, size, environment),
                                  {.scale = 1, .clipToWidgetShape = false});
    auto sample = [&](int i) { return c.horizontalBars ? out.pixel(6, i) : out.pixel(i, 6); };

    // The ink over any few pixels equals the ink of the picture over the same stretch, so each
    // bar keeps its width however the pixel grid cuts it. Point sampling misses this by up to a
    // whole pixel, drawing equal bars unequal, or dropping some when reduced. (Over long
    // stretches 8-bit rounding may drift a little; a scanner looks at edges, not at sums.)
    auto inkUpTo = [&](int i) {
      const double u = std::clamp((i - c.offset) / c.factor, 0.0, double(kLength));
      return c.factor * (2 * std::floor(u / 4) + std::min(std::fmod(u, 4.0), 2.0));
    };
    // The picture's first and last device pixels are cut by the frame's antialiased edge, so the
    // count runs between them.
    const int first = static_cast<int>(std::ceil(c.offset));
    const int last = static_cast<int>(std::floor(c.offset + drawn)) - 1;
    std::vector<double> excess{0};  // rendered ink minus the picture's, up to each pixel
    std::vector<bool> grey;
    for (int i = first; i <= last; ++i) {
      const RGBA8 p = sample(i);
      excess.push_back(excess.back() + ink(p) - (inkUpTo(i + 1) - inkUpTo(i)));
      // Black or white within the filter's rounding.
      grey.push_back(p.alpha < 253 || (p.red > 2 && p.red < 253));
    }
    constexpr std::size_t kWindow = 8;
    double worst = 0;
    for (std::size_t i = 0; i < excess.size(); ++i) {
      for (std::size_t j = i + 1; j < std::min(excess.size(), i + kWindow + 1); ++j) {
        worst = std::max(worst, std::abs(excess[j] - excess[i]));
      }
    }
    EXPECT_LT(worst, 0.1);

    const auto greys = std::count(grey.begin(), grey.end(), true);
    if (c.factor < 1) {
      EXPECT_GT(greys, 10);  // narrow bars and gaps shrink into grey pixels
    } else if (c.factor == std::floor(c.factor) && c.offset == std::floor(c.offset)) {
      EXPECT_EQ(greys, 0);  // replicated, pixel for pixel
    } else {
      // Enlarged: hard edges, each blended over one pixel at most.
      for (std::size_t i = 1; i < grey.size(); ++i) EXPECT_FALSE(grey[i - 1] && grey[i]) << i;
    }
  }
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
