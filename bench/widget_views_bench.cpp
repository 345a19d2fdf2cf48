// Time to render one widget of the extension to PNG at scale 3, per family: the real widget views
// hosted (body, appear action decoding the barcode picture, second pass), laid out, drawn and
// encoded; no process start. The cards have a brand logo (WebP-free legacy PNG files in a
// temporary device root) or a symbol, and a barcode picture like the ones the app stores.
//
//   bench_widget_views [benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Globals/ProgramBundles.h"
#include "QuilloryResources/BrandLogosUtility.h"
#include "QuilloryWidgetExtension/MultipleCardWidgetView.h"
#include "QuilloryWidgetExtension/SingleCardWidgetView.h"
#include "QuilloryWidgetExtension/WidgetEntryViews.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/WidgetSizes.h"
#include "platform/widgetkit/WidgetRendering.h"

namespace {

namespace fs = std::filesystem;
using namespace quillory;
using platform::WidgetFamily;

std::string png(const platform::View& view, platform::Size size) {
  platform::EnvironmentValues environment;
  return platform::renderPNG(platform::layoutView(view, size, environment),
                             {.scale = 1, .clipToWidgetShape = false});
}

// A temporary device root with a brand catalog and logos, removed at exit.
class DemoDevice {
 public:
  DemoDevice() {
    std::string pattern = (fs::temp_directory_path() / "quillory-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    platform::setDeviceRoot(root_);
    platform::Bundle::setMain(quillory::widgetExtensionBundle());
    const fs::path container = platform::appGroupContainerPath(platform::appGroupIdentifier());
    fs::create_directories(container / "local_images");
    BrandCatalog catalog;
    for (int i = 0; i < 4; ++i) {
      const std::string folder = "brand" + std::to_string(i);
      catalog[folder] = Brand{
          "Brand " + std::to_string(i), folder, "b.example", "com", "#1F6F78", 1, "", i % 2 == 1};
      std::ofstream(container / "local_images" / (folder + ".png"), std::ios::binary)
          << png(platform::RoundedRectangle(20).fill(platform::Color::orange()), {96, 96});
    }
    BrandLogosUtility::updateBrandLogos(catalog);
  }
  ~DemoDevice() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

// 95 modules of 4 pixels, 100 pixels high: about what the app stores for an EAN-13, enlarged in
// every family. With `modules` 380 of 4 pixels: a long Code 128, reduced in every family.
platform::Data barcodePicture(int modules = 95) {
  platform::ViewList bars;
  for (int i = 0; i < modules; ++i) {
    bars.push_back((i * 7 % 3 == 0) ? platform::Color::black() : platform::Color::white());
  }
  const std::string bytes =
      png(platform::HStack(platform::VerticalAlignment::center, 0, bars), {4.0 * modules, 100});
  return platform::Data(bytes.begin(), bytes.end());
}

std::vector<CodableItem> cards() {
  static const char* kSymbols[] = {"brand0", "cart",  "brand1", "star.fill", "brand2", "gift",
                                   "brand3", "heart", "car",    "tag",       "ticket"};
  const platform::Data picture = barcodePicture();
  std::vector<CodableItem> items;
  for (int i = 0; i < 11; ++i) {
    CodableItem item;
    item.name = "Card number " + std::to_string(i);
    item.barcode = "4006381333931";
    item.type = "ean13";
    item.symbol = kSymbols[i];
    item.color.name = i % 2 == 0 ? "teal" : "orange";
    item.nameDisplayed = true;
    item.uuid = platform::UUID::random();
    item.barcodeImage = picture;
    items.push_back(std::move(item));
  }
  return items;
}

void renderOnce(const platform::ViewBody& body, WidgetFamily family) {
  platform::WidgetRenderSettings settings;
  settings.family = family;
  const auto environment = platform::widgetEnvironment(settings, extensionAssetImages());
  const platform::LayoutTree tree =
      platform::hostView(body, *platform::widgetSize(family), environment);
  std::string bytes = platform::renderPNG(tree, {.scale = 3});
  benchmark::DoNotOptimize(bytes.data());
}

void BM_SingleCard(benchmark::State& state, WidgetFamily family) {
  static const DemoDevice device;
  const CodableItem item = cards().front();
  for (auto _ : state) {
    // A fresh view each time: its picture state starts empty, as for every timeline entry.
    SingleCardWidgetView view(item);
    renderOnce([&view](const platform::EnvironmentValues& e) { return view.body(e); }, family);
  }
}

void BM_SingleCardReducedBarcode(benchmark::State& state, WidgetFamily family) {
  static const DemoDevice device;
  CodableItem item = cards().front();
  item.barcodeImage = barcodePicture(380);
  for (auto _ : state) {
    SingleCardWidgetView view(item);
    renderOnce([&view](const platform::EnvironmentValues& e) { return view.body(e); }, family);
  }
}

void BM_CardGrid(benchmark::State& state, WidgetFamily family) {
  static const DemoDevice device;
  const MultipleCardWidgetView view(cards());
  for (auto _ : state) {
    renderOnce([&view](const platform::EnvironmentValues& e) { return view.body(e); }, family);
  }
}

// The views' share: hosting and layout only, without drawing or encoding.
void BM_CardGridLayoutOnly(benchmark::State& state) {
  static const DemoDevice device;
  const MultipleCardWidgetView view(cards());
  platform::WidgetRenderSettings settings;
  settings.family = WidgetFamily::systemLarge;
  const auto environment = platform::widgetEnvironment(settings, extensionAssetImages());
  for (auto _ : state) {
    const platform::LayoutTree tree =
        platform::hostView([&view](const platform::EnvironmentValues& e) { return view.body(e); },
                           *platform::widgetSize(WidgetFamily::systemLarge), environment);
    benchmark::DoNotOptimize(tree.root.frame);
  }
}
BENCHMARK(BM_CardGridLayoutOnly)->Unit(benchmark::kMillisecond);

#define WIDGET_BENCHMARK(function, family)                  \
  BENCHMARK_CAPTURE(function, family, WidgetFamily::family) \
      ->Unit(benchmark::kMillisecond)                       \
      ->Repetitions(5)                                      \
      ->ReportAggregatesOnly(true)

WIDGET_BENCHMARK(BM_SingleCard, systemSmall);
WIDGET_BENCHMARK(BM_SingleCard, systemMedium);
WIDGET_BENCHMARK(BM_SingleCard, accessoryCircular);
WIDGET_BENCHMARK(BM_SingleCardReducedBarcode, systemSmall);
WIDGET_BENCHMARK(BM_SingleCardReducedBarcode, systemMedium);
WIDGET_BENCHMARK(BM_CardGrid, systemLarge);

}  // namespace

BENCHMARK_MAIN();
