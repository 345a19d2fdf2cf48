// Lays out and renders a large grid widget (eight card tiles with a picture or symbol, a bold
// name, rounded backgrounds with shadows, four clear filler cells) to PNG at scale 3.
//
//   view_render_bench [--png=<file>] [benchmark flags]
// --png writes one rendering to <file> first, to look at.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "platform/ui/WidgetSizes.h"

namespace {

using namespace platform;

// Fills an RGBA buffer that starts all zero, so every pixel the loop skips stays transparent, and
// hands it to Image::fromRGBA with the trailing argument 2.
Image logo() {
  // A 96 × 96 two-colour disc, as a decoded brand logo would be.
  std::vector<std::uint8_t> rgba(96 * 96 * 4, 0);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      int dx = x - 48, dy = y - 48;
      // Pixels beyond radius 46 are skipped: the corner (0,0) gives 48² + 48² = 4608, which is
      // more than 2116.
      if (dx * dx + dy * dy > 46 * 46) continue;
      std::uint8_t* p = &rgba[(y * 96 + x) * 4];
      // Points strictly inside radius 24 are opaque white, and the ring between radius 24 and 46
      // takes the coloured value; the centre (48,48) gives 0, so it is white.
      bool inner = dx * dx + dy * dy < 24 * 24;
      p[0] = inner ? 255 : 250;
      p[1] = inner ? 255 : 180;
      p[2] = inner ? 255 : 20;
      p[3] = 255;
    }
  }
  return Image::fromRGBA(96, 96, rgba, 2);
}

// Builds the view tree fresh on each call, while the card and symbol tables are static and built
// only once. The GeometryReader closure holds `picture` by reference, so the image must stay alive
// until the returned view has been laid out.
View gridWidget(const Image& picture) {
  static const std::vector<std::pair<std::string, Color>> cards = {
      {"Coffee Club", Color::brown()}, {"Books & More", Color::indigo()},
      {"Gym", Color::red()},           {"Library card with a long name", Color::teal()},
      {"Pharmacy", Color::green()},    {"Cinema", Color::purple()},
      {"Grocer 🍎", Color::orange()},   {"Airline", Color::blue()},
  };
  static const std::vector<std::string> symbols = {"cart", "star.fill", "heart", "gift"};
  return ZStack({View(Color::clear()), GeometryReader([&picture](const GeometryProxy& geo) {
                   const double w = geo.size.width;
                   const double h = geo.size.height;
                   // Twelve cells in three columns make four rows, and each row gets a quarter of
                   // the height left after taking off 50; for example, h = 350 gives cell = 75.
                   const double cell = (h - 50) / 4;
                   ViewList tiles;
                   for (std::size_t i = 0; i < cards.size(); ++i) {
                     // Even tiles show the picture and odd tiles show a symbol. The symbol index i
                     // / 2 % 4 maps tiles 1, 3, 5 and 7 to cart, star.fill, heart and gift.
                     View emblem = i % 2 == 0
                                       ? View(ImageView(picture).resizable().scaledToFit().frame(
                                             w / 3 * 0.9 - 20, h / 4 * 0.8 - 20))
                                       : View(ImageView::systemName(symbols[i / 2 % symbols.size()])
                                                  .imageScale(ImageScale::large)
                                                  .foregroundColor(Color::white())
                                                  .widgetAccentable());
                     View tile =
                         ZStack({
                                    RoundedRectangle(10)
                                        .fill(cards[i].second)
                                        .opacity(0.9)
                                        .shadow(Color(Color::RGBColorSpace::sRGBLinear, 0, 0.2), 1,
                                                0, 1),
                                    VStack(HorizontalAlignment::center, 0,
                                           {Spacer(2),
                                            HStack(VerticalAlignment::center, 0,
                                                   {Spacer(2), emblem, Spacer(2)}),
                                            Spacer(2),
                                            Text(cards[i].first)
                                                .bold()
                                                .font(Font::footnote())
                                                .lineLimit(1)
                                                .padding(Edges::horizontal(), 10)
                                                .foregroundColor(Color::white())
                                                .widgetAccentable(),
                                            Spacer(0)}),
                                })
                             .frame(std::nullopt, cell);
                     tiles.push_back(Link("quillory://" + std::to_string(i), tile));
                   }
                   // Four clear cells of the same height bring the grid to 12 cells, so it fills
                   // four full rows of three.
                   for (int i = 0; i < 4; ++i)
                     tiles.push_back(View(Color::clear()).frame(std::nullopt, cell));
                   return View(LazyVGrid(std::vector<GridItem>(3, GridItem::flexible()),
                                         HorizontalAlignment::center, 10, tiles)
                                   .padding(10));
                 })})
      .containerBackground(Color::sRGB(0.95, 0.95, 0.97));
}

// Sets only the widget family; main layers the rendering mode and colour scheme over this for the
// --png output.
EnvironmentValues environment() {
  EnvironmentValues env;
  env.widgetFamily = WidgetFamily::systemLarge;
  return env;
}

// Builds the logo, environment and size outside the timed loop, so each iteration times the view
// build, the layout and the PNG encoding. Only the last PNG's size is kept, and it is reported as
// the png_bytes counter.
void BM_RenderGridWidgetPNG(benchmark::State& state) {
  Image picture = logo();
  EnvironmentValues env = environment();
  Size size = *widgetSize(WidgetFamily::systemLarge);
  std::size_t bytes = 0;
  for (auto _ : state) {
    LayoutTree tree = layoutView(gridWidget(picture), size, env);
    std::string png = renderPNG(tree, {.scale = 3});
    bytes = png.size();
    // Keeps the encoded bytes from being treated as unused, so the encoding cannot be optimised
    // away.
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
// Runs five repetitions and prints only their aggregate rows.
BENCHMARK(BM_RenderGridWidgetPNG)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same without PNG encoding: drawing and reading the pixels back.
void BM_RenderGridWidgetPixels(benchmark::State& state) {
  // Subtracting this benchmark's time from the PNG benchmark's time gives the share spent on
  // encoding.
  Image picture = logo();
  EnvironmentValues env = environment();
  Size size = *widgetSize(WidgetFamily::systemLarge);
  for (auto _ : state) {
    LayoutTree tree = layoutView(gridWidget(picture), size, env);
    Image pixels = renderImage(tree, {.scale = 3});
    benchmark::DoNotOptimize(pixels.argb32().data());
  }
}
BENCHMARK(BM_RenderGridWidgetPixels)->Unit(benchmark::kMillisecond);

// Times the view build and the layout alone, without any drawing.
void BM_LayoutGridWidget(benchmark::State& state) {
  Image picture = logo();
  EnvironmentValues env = environment();
  Size size = *widgetSize(WidgetFamily::systemLarge);
  for (auto _ : state) {
    LayoutTree tree = layoutView(gridWidget(picture), size, env);
    benchmark::DoNotOptimize(tree.root.frame);
  }
}
BENCHMARK(BM_LayoutGridWidget)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--png=", 6) == 0) {
      EnvironmentValues env = environment();
      // A mode name that does not parse is ignored, and the environment keeps its default mode.
      if (const char* mode = std::getenv("VIEW_BENCH_MODE")) {
        if (auto parsed = widgetRenderingModeFromName(mode)) env.widgetRenderingMode = *parsed;
      }
      // Any value of VIEW_BENCH_DARK switches to dark, because only whether the variable is set is
      // checked.
      if (std::getenv("VIEW_BENCH_DARK")) env.colorScheme = ColorScheme::dark;
      LayoutTree tree = layoutView(gridWidget(logo()), *widgetSize(WidgetFamily::systemLarge), env);
      if (!writePNG(tree, argv[i] + 6, {.scale = 3})) {
        std::cerr << "cannot write " << (argv[i] + 6) << "\n";
        return 1;
      }
      continue;
    }
    // argv[0] is passed on as well, since the benchmark library expects the program name first.
    rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  // Initialize reads its own flags from the remaining arguments and updates the count.
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
