// Whole-process cost of one single-card widget timeline: quillory-host starting the widget
// extension as a child process, on a card list with barcode pictures. Prints the median and
// spread of the host's wall time, and the extension's peak resident memory measured on the
// extension alone (one timeline request on its standard input), for a 1,000-card list and for a
// list of about 10 MB.
//
//   bench_widget_timeline [runs]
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
#include <random>
#include <string>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/ProcessBench.h"
#include "platform/foundation/Base64.h"

namespace {

namespace fs = std::filesystem;
namespace bench = quillory::bench;

using bench::writeCardList;

// One child run as this benchmark reads it: wall time in seconds (the milliseconds from
// bench::runChild divided by 1000), peak resident memory in KiB, and the wait status, which is 0
// only when the child exited normally with code 0.
struct Outcome {
  double seconds = 0;
  long maxRSSKiB = 0;
  int status = -1;
};

Outcome run(const std::vector<std::string>& args, const std::string& input) {
  const bench::ChildRun child = bench::runChild(args, input);
  return Outcome{child.milliseconds / 1000.0, child.maxRSSKiB, child.status};
}

// Builds a fresh device root, writes the card list into it, times the host fetching one card's
// timeline `runs` times, then measures the extension's peak memory on its own.
void measure(const fs::path& bin, const char* label, int cards, std::size_t pictureBytes,
             int runs) {
  // The path depends only on the process id, so both calls from main use the same directory;
  // clearing it first and removing it at the end keeps the second list from landing beside the
  // first.
  const fs::path device =
      fs::temp_directory_path() / ("quillory-bench-" + std::to_string(::getpid()));
  fs::remove_all(device);
  const fs::path items = device / "Containers/Shared/AppGroup/group.app.quillory/Items/items.json";
  // The returned id is used both for --card-id and inside the extension's JSON request, so both
  // measurements ask for the same card.
  const std::string uuid = writeCardList(items, cards, pictureBytes);
  ::setenv("QUILLORY_DEVICE", device.c_str(), 1);

  // QUILLORY_DEVICE is set just above, before any child starts, so every spawned process inherits
  // the new device root.
  const std::string host = (bin / "tools/host/quillory-host").string();
  const std::string extension = (bin / "QuilloryWidgetExtension/QuilloryWidgetExtension").string();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Outcome o = run({host, "timeline", "--kind", "QuilloryWidget", "--family", "systemSmall",
                     "--card-id", uuid},
                    "");
    // Any failed run ends the whole program with exit code 1, so a median is never printed over a
    // partial set of runs.
    if (o.status != 0) {
      std::printf("%s: host failed with status %d\n", label, o.status);
      std::exit(1);
    }
    times.push_back(o.seconds * 1000);
  }
  // Once sorted, times[size/2] is the median, front the minimum and back the maximum; with the
  // default 21 runs the median is index 10, the 11th value.
  std::sort(times.begin(), times.end());
  const std::string request = R"({"op":"timeline","kind":"QuilloryWidget","family":"systemSmall",)"
                              R"("intent":{"parameters":{"card":{"id":")" +
                              uuid + R"(","displayString":""}}}})" + "\n";
  long peak = 0;
  // Only the extension runs here, with the request on its standard input and no host in between;
  // the peak is the largest of three runs.
  for (int i = 0; i < 3; ++i) peak = std::max(peak, run({extension}, request).maxRSSKiB);
  // The file size is in decimal megabytes (bytes / 1e6), while the peak is KiB / 1024.
  std::printf(
      "%-28s %6.2f MB file  host wall ms: median %.1f  min %.1f  max %.1f  (%d runs)"
      "  extension peak RSS %.1f MB\n",
      label, static_cast<double>(fs::file_size(items)) / 1e6, times[times.size() / 2],
      times.front(), times.back(), runs, static_cast<double>(peak) / 1024.0);
  fs::remove_all(device);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[RUNS]",
          "Times quillory-host asking the widget extension for a single-card timeline on a "
          "1,000-card list and a 10 MB list (default 21 runs).",
          1)) {
    return *status;
  }
  // A missing or non-numeric count falls back to at least 1; for example, "abc" parses as 0 and
  // becomes 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  // The environment variable, when set, overrides the binary directory fixed at build time.
  const fs::path bin = std::getenv("QUILLORY_BINARY_DIR")
                           ? fs::path(std::getenv("QUILLORY_BINARY_DIR"))
                           : fs::path(QUILLORY_BINARY_DIR);
  // The two lists differ only in picture bytes per card, 2048 against 7500; the second gives the
  // list of about 10 MB.
  measure(bin, "1,000 cards, 2 KB pictures", 1000, 2048, runs);
  measure(bin, "1,000 cards, 7.5 KB pictures", 1000, 7500, runs);
  return 0;
}
