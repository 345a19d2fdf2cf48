// Whole-process cost of one watch complication timeline: quillory-host starting the watch
// extension as a child process and asking for the timeline. Beside it, interleaved run by run,
// the same host asking the phone's widget extension for its single-card timeline (the peer), so
// both see the same machine load. Prints the cold first run, the warm median and spread of each,
// their ratio, and the watch extension's peak resident memory measured on the extension alone
// (one timeline request on its standard input), against the complication's goals: median under
// 25 ms, peak resident memory under 15 MB.
//
//   bench_watch_timeline [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/ProcessBench.h"

namespace {

namespace fs = std::filesystem;
namespace bench = quillory::bench;

constexpr double kMedianGoalMs = 25;
constexpr double kPeakGoalMB = 15;

struct Outcome {
  double milliseconds = 0;
  long maxRSSKiB = 0;
  int status = -1;
};

Outcome run(const std::vector<std::string>& args, const std::string& input) {
  const bench::ChildRun child = bench::runChild(args, input);
  return Outcome{child.milliseconds, child.maxRSSKiB, child.status};
}

struct Series {
  const char* label;
  std::vector<std::string> args;
  double cold{};
  std::vector<double> warm{};

  void add(const Outcome& o) {
    if (o.status != 0) {
      std::printf("%s: failed with status %d\n", label, o.status);
      std::exit(1);
    }
    if (cold == 0) {
      cold = o.milliseconds;
    } else {
      warm.push_back(o.milliseconds);
    }
  }
  [[nodiscard]] double median() const { return warm[warm.size() / 2]; }
  void print() {
    std::sort(warm.begin(), warm.end());
    std::printf("%-34s cold %6.1f ms   warm median %6.1f  min %6.1f  max %6.1f  (%zu runs)\n",
                label, cold, median(), warm.front(), warm.back(), warm.size());
  }
};

// A device as the phone's programs leave it: a small card list the watch never reads, and the
// unified log written to a file of the device root.
fs::path makeDevice() {
  const fs::path device =
      fs::temp_directory_path() / ("quillory-watch-bench-" + std::to_string(::getpid()));
  fs::remove_all(device);
  const fs::path items = device / "Containers/Shared/AppGroup/group.app.quillory/Items/items.json";
  fs::create_directories(items.parent_path());
  std::ofstream cards(items);
  cards << '[';
  for (int i = 0; i < 50; ++i) {
    if (i > 0) cards << ',';
    cards << R"({"name":"Card )" << i << R"(","color":{"name":"blue"},"barcode":")" << 100000 + i
          << R"(","type":"code128","favorite":false,"symbol":"barcode","nameDisplayed":true})";
  }
  cards << ']';
  std::ofstream(device / "settings.json") << R"({"unifiedLogDestination": "file"})";
  return device;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[RUNS]",
          "Times quillory-host asking the watch extension for a complication timeline, beside the "
          "phone widget extension (default 41 runs, at least 2).",
          1)) {
    return *status;
  }
  const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 41;
  const fs::path bin = std::getenv("QUILLORY_BINARY_DIR")
                           ? fs::path(std::getenv("QUILLORY_BINARY_DIR"))
                           : fs::path(QUILLORY_BINARY_DIR);
  const fs::path device = makeDevice();
  ::setenv("QUILLORY_DEVICE", device.c_str(), 1);
  const std::string host = (bin / "tools/host/quillory-host").string();

  Series watch{"watch timeline (host + extension)",
               {host, "--extension", "watch", "timeline", "--kind", "WatchWidget", "--family",
                "accessoryCircular"},
               0,
               {}};
  Series phone{"peer: phone single-card timeline",
               {host, "timeline", "--kind", "QuilloryWidget", "--family", "systemSmall"},
               0,
               {}};
  for (int i = 0; i < runs; ++i) {
    watch.add(run(watch.args, ""));
    phone.add(run(phone.args, ""));
  }
  watch.print();
  phone.print();
  std::printf("ratio watch / peer (warm medians): %.2f\n", watch.median() / phone.median());

  const std::string extension =
      (bin / "QuilloryWidgetWatchExtension/QuilloryWidgetWatchExtension").string();
  const std::string request =
      R"({"op":"timeline","kind":"WatchWidget","family":"accessoryCircular"})"
      "\n";
  long peak = 0;
  for (int i = 0; i < 5; ++i) {
    const Outcome o = run({extension}, request);
    if (o.status != 0) {
      std::printf("watch extension failed with status %d\n", o.status);
      return 1;
    }
    peak = std::max(peak, o.maxRSSKiB);
  }
  const double peakMB = static_cast<double>(peak) / 1024.0;
  std::printf("watch extension peak RSS %.1f MB\n", peakMB);
  std::printf("goals: median %.1f ms < %.0f ms: %s; peak RSS %.1f MB < %.0f MB: %s\n",
              watch.median(), kMedianGoalMs, watch.median() < kMedianGoalMs ? "met" : "MISSED",
              peakMB, kPeakGoalMB, peakMB < kPeakGoalMB ? "met" : "MISSED");
  fs::remove_all(device);
  return 0;
}
