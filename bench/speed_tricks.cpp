// The programs' speed tricks, each against its plain form, as whole processes a user waits for:
// the same request made by the program as built and by a twin built the plain way, interleaved
// (trick, plain, trick, plain, ...) in one run, so that the load of a shared machine falls on
// both alike. Every run is a fresh process; the first run of each form is its cold figure, the
// median of the later ones its warm figure. Prints both, with the warm processor time (user and
// system, of the process and the children it waited for), minor page faults and peak memory, and
// the gain: how much of the plain form's time the trick saves.
//
//   bench_speed_tricks [RUNS] [SCENARIO...]      (default 15 runs, every scenario)
//
// libcurl loaded late (the network module) against libcurl linked into the program:
//   curl-gallery    quillory-host gallery (with its widget extension)
//   curl-timeline   quillory-host timeline of one card on a 1,000-card list
//   curl-brands     quillory-app brands count on 50,000 brands
//   curl-refresh    quillory-app brands refresh of 1,000 logos from quillory-assets on loopback
// The heap grown in huge pages against the C library's default heap:
//   heap-extension  the widget extension alone, one timeline request on a 10 MB card list
//   heap-timeline   quillory-host timeline of one card on a 1,000-card list
//   heap-brands     quillory-app brands count on 50,000 brands
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/ProcessBench.h"

namespace {

namespace fs = std::filesystem;
namespace bench = quillory::bench;

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Form {
  std::vector<bench::ChildRun> runs;

  [[nodiscard]] double first() const { return runs.front().milliseconds; }
  [[nodiscard]] double warm() const {
    std::vector<double> ms;
    for (auto run = runs.begin() + 1; run != runs.end(); ++run) ms.push_back(run->milliseconds);
    return median(ms);
  }
  [[nodiscard]] double cpu() const {
    std::vector<double> ms;
    for (auto run = runs.begin() + 1; run != runs.end(); ++run) ms.push_back(run->cpuMilliseconds);
    return median(ms);
  }
  [[nodiscard]] long faults() const {
    std::vector<long> f;
    for (auto run = runs.begin() + 1; run != runs.end(); ++run) f.push_back(run->minorFaults);
    return median(f);
  }
  [[nodiscard]] double peakMB() const {
    long peak = 0;
    for (const auto& run : runs) peak = std::max(peak, run.maxRSSKiB);
    return static_cast<double>(peak) / 1024.0;
  }
};

// One request as each form makes it; the form's `prepare` runs before each of its runs.
struct Scenario {
  const char* name;
  const char* what;
  std::vector<std::string> trick;
  std::vector<std::string> plain;
  std::string input;
  std::function<void()> prepareTrick = [] {};
  std::function<void()> preparePlain = prepareTrick;
};

bench::ChildRun runOrExit(const Scenario& s, const std::vector<std::string>& args,
                          const std::function<void()>& prepare) {
  prepare();
  const bench::ChildRun run = bench::runChild(args, s.input);
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    std::fprintf(stderr, "%s: %s failed (status %d)\n", s.name, args.front().c_str(), run.status);
    std::exit(1);
  }
  return run;
}

void compare(const Scenario& s, int runs) {
  Form trick;
  Form plain;
  for (int i = 0; i < runs; ++i) {
    trick.runs.push_back(runOrExit(s, s.trick, s.prepareTrick));
    plain.runs.push_back(runOrExit(s, s.plain, s.preparePlain));
  }
  std::printf("%-15s %s\n", s.name, s.what);
  for (const auto& [label, form] : {std::pair{"trick", &trick}, std::pair{"plain", &plain}}) {
    std::printf(
        "  %-5s first %7.1f ms  warm median %7.1f ms (cpu %6.1f ms)  %6ld faults  %5.1f MB peak\n",
        label, form->first(), form->warm(), form->cpu(), form->faults(), form->peakMB());
  }
  std::printf("  gain (1 - trick / plain): warm %+.0f %%, first %+.0f %%  [%d runs each]\n\n",
              100.0 * (1.0 - trick.warm() / plain.warm()),
              100.0 * (1.0 - trick.first() / plain.first()), runs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[RUNS] [SCENARIO...]",
          "Times each speed trick of the programs against its plain form, whole processes "
          "interleaved (default 15 runs, at least 3; scenarios: curl-gallery, curl-timeline, "
          "curl-brands, curl-refresh, heap-extension, heap-timeline, heap-brands; default all).",
          1, -1)) {
    return *status;
  }
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  const std::vector<std::string> chosen(argv + std::min(argc, 2), argv + argc);
  const fs::path bin = std::getenv("QUILLORY_BINARY_DIR") != nullptr
                           ? fs::path(std::getenv("QUILLORY_BINARY_DIR"))
                           : fs::path(QUILLORY_BINARY_DIR);
  const auto program = [&](const char* path) { return (bin / path).string(); };
  const std::string host = program("tools/host/quillory-host");
  const std::string hostCurlAtStart = program("bench/quillory-host-curl-at-start");
  const std::string app = program("tools/app/quillory-app");
  const std::string appCurlAtStart = program("bench/quillory-app-curl-at-start");
  const std::string appPlainHeap = program("bench/quillory-app-plain-heap");
  const std::string extension = program("QuilloryWidgetExtension/QuilloryWidgetExtension");
  const std::string extensionPlainHeap = program("bench/QuilloryWidgetExtension-plain-heap");
  const std::string assets = program("tools/assets/quillory-assets");

  const fs::path root =
      fs::temp_directory_path() / ("quillory-speed-tricks-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path device = root / "device";
  const fs::path group = device / "Containers/Shared/AppGroup/group.app.quillory";
  ::setenv("QUILLORY_DEVICE", device.c_str(), 1);

  // The host finds its widget extension in QUILLORY_EXTENSIONS_DIR: one folder for each heap form.
  const fs::path tunedExtensions = root / "extensions-tuned";
  const fs::path plainExtensions = root / "extensions-plain-heap";
  fs::create_directories(tunedExtensions);
  fs::create_directories(plainExtensions);
  fs::create_symlink(extension, tunedExtensions / "QuilloryWidgetExtension");
  fs::create_symlink(extensionPlainHeap, plainExtensions / "QuilloryWidgetExtension");

  const fs::path items = group / "Items/items.json";
  const fs::path smallList = root / "cards-2k.json";
  const fs::path largeList = root / "cards-7k.json";
  const std::string smallCard = bench::writeCardList(smallList, 1000, 2200);
  const std::string largeCard = bench::writeCardList(largeList, 1000, 7500);
  fs::create_directories(items.parent_path());
  // Before each run: the card list it reads, and the widget extension the host starts.
  const auto cardsAndExtension = [&](const fs::path& list, const fs::path& extensions) {
    return [&items, list, extensions] {
      fs::copy_file(list, items, fs::copy_options::overwrite_existing);
      ::setenv("QUILLORY_EXTENSIONS_DIR", extensions.c_str(), 1);
    };
  };
  bench::writeBrands(group / "brands.json", 50000);
  std::printf("card lists: %.2f MB and %.2f MB; brand catalog: %.2f MB\n\n",
              static_cast<double>(fs::file_size(smallList)) / 1e6,
              static_cast<double>(fs::file_size(largeList)) / 1e6,
              static_cast<double>(fs::file_size(group / "brands.json")) / 1e6);

  const std::vector<std::string> timeline = {
      "timeline", "--kind", "QuilloryWidget", "--family", "systemSmall", "--card-id", smallCard};
  const auto with = [](std::string program, std::vector<std::string> args) {
    args.insert(args.begin(), std::move(program));
    return args;
  };
  const std::string request = R"({"op":"timeline","kind":"QuilloryWidget","family":"systemSmall",)"
                              R"("intent":{"parameters":{"card":{"id":")" +
                              largeCard + R"(","displayString":""}}}})" + "\n";

  // The refresh: 1,000 logos of 2 to 12 KB, a fresh device each run.
  const fs::path logos = root / "logos";
  fs::create_directories(logos);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(2 * 1024, 12 * 1024);
  for (int i = 0; i < 1000; ++i) {
    std::string body = "RIFF\0\0\0\0WEBPVP8 ";
    body.resize(static_cast<std::size_t>(size(random)));
    for (std::size_t k = 16; k < body.size(); ++k) body[k] = static_cast<char>(random());
    std::ofstream(logos / ("brand" + std::to_string(i) + ".webp"), std::ios::binary) << body;
  }
  bench::runChildOrExit(
      {assets, "pack", "--logos", logos.string(), "--out", (root / "server").string()});
  const std::string token = "bench-token";
  const bench::AssetServer server(assets, root / "server", token);
  const fs::path refreshDevice = root / "refresh-device";
  const auto freshDevice = [&] {
    fs::remove_all(refreshDevice);
    fs::create_directories(refreshDevice);
    std::ofstream(refreshDevice / "settings.json")
        << R"({"assetServerURL": ")" << server.url() << R"(", "assetServerToken": ")" << token
        << R"("})";
  };
  const std::vector<std::string> refresh = {"--device", refreshDevice.string(), "brands",
                                            "refresh"};

  const auto usual = cardsAndExtension(smallList, tunedExtensions);
  const std::vector<Scenario> scenarios{
      {"curl-gallery", "quillory-host gallery; plain: libcurl linked into the host",
       with(host, {"gallery"}), with(hostCurlAtStart, {"gallery"}), "", usual},
      {"curl-timeline", "quillory-host timeline, one card of 1,000; plain: libcurl linked",
       with(host, timeline), with(hostCurlAtStart, timeline), "", usual},
      {"curl-brands", "quillory-app brands count, 50,000 brands; plain: libcurl linked",
       with(app, {"brands", "count", "x"}), with(appCurlAtStart, {"brands", "count", "x"}), "",
       usual},
      {"curl-refresh", "quillory-app brands refresh, 1,000 logos; plain: libcurl linked",
       with(app, refresh), with(appCurlAtStart, refresh), "", freshDevice},
      {"heap-extension",
       "widget extension, one timeline request on the 10 MB list; plain heap",
       {extension},
       {extensionPlainHeap},
       request,
       cardsAndExtension(largeList, tunedExtensions)},
      {"heap-timeline", "quillory-host timeline, one card of 1,000; plain: the extension's heap",
       with(host, timeline), with(host, timeline), "", usual,
       cardsAndExtension(smallList, plainExtensions)},
      {"heap-brands", "quillory-app brands count, 50,000 brands; plain heap",
       with(app, {"brands", "count", "x"}), with(appPlainHeap, {"brands", "count", "x"}), "",
       usual},
  };
  for (const Scenario& s : scenarios) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), s.name) == chosen.end()) {
      continue;
    }
    compare(s, runs);
  }
  fs::remove_all(root);
  return 0;
}
