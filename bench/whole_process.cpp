// Whole-process cost as a user waits for it: each of our programs beside a peer program doing a
// comparable job, run interleaved (ours, peer, ours, peer, ...) on the same files in one run, so
// that the load of a shared machine falls on both alike. Nothing is warmed up inside a process:
// every run is a fresh process. For each side it prints the first run (cold: the first start of
// the program in this run) beside the median of the later runs, their minor page faults and peak
// resident memory (of the process and the children it waited for), and the ratio of the medians
// against the goal.
//
//   bench_whole_process [runs] [scenario...]      (default 15 runs, every scenario)
//
// Scenarios:
//   gallery    quillory-host gallery                              vs python3 -c pass
//   timeline   quillory-host timeline, single card, 1,000 cards   vs python3 json.load of the list
//   brands     quillory-app brands count x, 50,000 brands         vs python3 json.load of
//   brands.json extension  the widget extension alone, one timeline request   vs python3 json.load
//   of the list
//              on a 10 MB list (peak memory goal: under 30 MB)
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

struct Outcome {
  double ms = 0;
  long minorFaults = 0;
  double peakMB = 0;
};

Outcome run(const std::vector<std::string>& args, const std::string& input) {
  const bench::ChildRun child = bench::runChild(args, input);
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), child.status);
    std::exit(1);
  }
  return Outcome{child.milliseconds, child.minorFaults,
                 static_cast<double>(child.maxRSSKiB) / 1024.0};
}

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Side {
  std::vector<std::string> args;
  std::string input;
  std::vector<Outcome> runs;

  [[nodiscard]] std::vector<Outcome> later() const { return {runs.begin() + 1, runs.end()}; }
  [[nodiscard]] double warmMs() const {
    std::vector<double> ms;
    for (const auto& o : later()) ms.push_back(o.ms);
    return median(ms);
  }
  [[nodiscard]] long faults() const {
    std::vector<long> f;
    for (const auto& o : later()) f.push_back(o.minorFaults);
    return median(f);
  }
  [[nodiscard]] double peakMB() const {
    std::vector<double> p;
    for (const auto& o : later()) p.push_back(o.peakMB);
    return median(p);
  }
};

std::vector<std::string> chosen;  // empty: every scenario

void compare(const char* label, Side ours, Side peer, int runs, const char* goal) {
  if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), label) == chosen.end()) return;
  for (int i = 0; i < runs; ++i) {
    ours.runs.push_back(run(ours.args, ours.input));
    peer.runs.push_back(run(peer.args, peer.input));
  }
  const double ratio = ours.warmMs() / peer.warmMs();
  const double coldRatio = ours.runs.front().ms / peer.runs.front().ms;
  std::printf("%-10s ours: first %7.1f ms  median %7.1f ms  %6ld faults  %6.1f MB peak\n", label,
              ours.runs.front().ms, ours.warmMs(), ours.faults(), ours.peakMB());
  std::printf("%-10s peer: first %7.1f ms  median %7.1f ms  %6ld faults  %6.1f MB peak\n", "",
              peer.runs.front().ms, peer.warmMs(), peer.faults(), peer.peakMB());
  std::printf("%-10s ratio of medians %.2f (goal %s), of first runs %.2f  [%d runs each]\n\n", "",
              ratio, goal, coldRatio, runs);
  std::fflush(stdout);
}

using bench::writeCardList;

using bench::writeBrands;

std::vector<std::string> pythonLoad(const fs::path& file) {
  return {"/usr/bin/python3", "-c", "import json; json.load(open('" + file.string() + "'))"};
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[RUNS] [SCENARIO...]",
          "Times each program as a whole process beside a peer program (default 15 runs, at least "
          "3; scenarios: gallery, timeline, brands, extension; default all).",
          1, -1)) {
    return *status;
  }
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  for (int i = 2; i < argc; ++i) chosen.emplace_back(argv[i]);
  const fs::path bin = std::getenv("QUILLORY_BINARY_DIR")
                           ? fs::path(std::getenv("QUILLORY_BINARY_DIR"))
                           : fs::path(QUILLORY_BINARY_DIR);
  const std::string host = (bin / "tools/host/quillory-host").string();
  const std::string app = (bin / "tools/app/quillory-app").string();
  const std::string extension = (bin / "QuilloryWidgetExtension/QuilloryWidgetExtension").string();

  const fs::path device =
      fs::temp_directory_path() / ("quillory-whole-process-" + std::to_string(::getpid()));
  fs::remove_all(device);
  const fs::path group = device / "Containers/Shared/AppGroup/group.app.quillory";
  ::setenv("QUILLORY_DEVICE", device.c_str(), 1);

  compare("gallery", {{host, "gallery"}, "", {}}, {{"/usr/bin/python3", "-c", "pass"}, "", {}},
          runs, "<= 0.5");

  const fs::path items = group / "Items/items.json";
  std::string uuid = writeCardList(items, 1000, 2200);
  std::printf("card list: %.2f MB\n", static_cast<double>(fs::file_size(items)) / 1e6);
  compare(
      "timeline",
      {{host, "timeline", "--kind", "QuilloryWidget", "--family", "systemSmall", "--card-id", uuid},
       "",
       {}},
      {pythonLoad(items), "", {}}, runs, "<= 0.7; under 1,000 faults");

  const fs::path brands = group / "brands.json";
  writeBrands(brands, 50000);
  std::printf("brand catalog: %.2f MB\n", static_cast<double>(fs::file_size(brands)) / 1e6);
  compare("brands", {{app, "brands", "count", "x"}, "", {}}, {pythonLoad(brands), "", {}}, runs,
          "<= 0.7");

  uuid = writeCardList(items, 1000, 7500);
  std::printf("card list: %.2f MB\n", static_cast<double>(fs::file_size(items)) / 1e6);
  const std::string request = R"({"op":"timeline","kind":"QuilloryWidget","family":"systemSmall",)"
                              R"("intent":{"parameters":{"card":{"id":")" +
                              uuid + R"(","displayString":""}}}})" + "\n";
  compare("extension", {{extension}, request, {}}, {pythonLoad(items), "", {}}, runs,
          "none; peak under 30 MB");

  fs::remove_all(device);
  return 0;
}
