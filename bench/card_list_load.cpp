// Loading the card list: 1,000 cards with 4 KB barcode pictures (about 5.5 MB of JSON), read,
// decoded and sorted by CardsManager::loadItems (also while a caller holds the list, so that the
// new list cannot take over the pictures of the old one), beside a plain parse of the same bytes with
// Boost.JSON (the peer, run interleaved with the loads) and with python3's json.loads. Prints the
// first load of the process (cold) beside the median of the later ones, throughput in MB/s, the
// speed ratio against the peer (goal: at least 1), the page faults and the peak heap growth
// during one load (counted by replacing the global allocation functions).
//
//   bench_card_list_load [runs]      (default 31)
//
// Two forms of the file: Base64 as is, and with every "/" written "\/" as some encoders do.

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Base64.h"
#include "QuilloryWidgetExtension/CardsManager.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  const std::size_t now = liveBytes.fetch_add(size) + size;
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}

void release(void* p) {
  if (p == nullptr) return;
  void* base = static_cast<char*>(p) - 16;
  liveBytes.fetch_sub(*static_cast<std::size_t*>(base));
  std::free(base);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

std::string makeCardList(bool escapeSlashes) {
  std::mt19937_64 random(42);
  std::string json = "[";
  platform::Data picture(4096);
  for (int i = 0; i < 1000; ++i) {
    for (auto& b : picture) b = static_cast<std::uint8_t>(random());
    std::string base64 = platform::base64::encode(picture);
    if (escapeSlashes) {
      std::string escaped;
      for (char c : base64) {
        if (c == '/') escaped += '\\';
        escaped += c;
      }
      base64 = std::move(escaped);
    }
    if (i > 0) json += ',';
    json += R"({"name":"Card )" + std::to_string(random() % 100000) +
            R"(","color":{"red":0.2,"green":0.4,"blue":0.6,"opacity":1},"barcode":")" +
            std::to_string(random()) + R"(","type":"code128","favorite":)" +
            (i % 7 == 0 ? "true" : "false") +
            R"(,"symbol":"cart","date":720000000.25,"uuid":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
            R"("barcodeImage":")" + base64 +
            R"(","nameDisplayed":true,"lastUsed":730000000.5,"useCount":)" +
            std::to_string(i) + "}";
  }
  return json + "]";
}

long minorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The median of the runs after the first.
double medianOfLater(std::vector<double> runs) {
  runs.erase(runs.begin());
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// The median of `runs` runs of `f`, the same figure as the loads are given.
template <class F>
double medianOf(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(seconds(std::chrono::steady_clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double pythonMBps(const std::filesystem::path& file) {
  const std::string command =
      "python3 -c \"import json,time,sys\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "best=1e9\n"
      "for _ in range(10):\n"
      "  t=time.perf_counter(); json.loads(data); best=min(best,time.perf_counter()-t)\n"
      "print(len(data)/best/1e6)\" '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char buffer[64] = {};
  const bool ok = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  ::pclose(pipe);
  return ok ? std::atof(buffer) : 0;
}

void run(const char* label, bool escapeSlashes, const std::filesystem::path& folder, int runs) {
  const std::string json = makeCardList(escapeSlashes);
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "items.json", std::ios::binary) << json; }
  const double mb = json.size() / 1e6;

  quillory::CardsManager store(folder);
  // Interleaved: a load, then the peer's parse of the same bytes. The first load is the process's
  // first (cold); the old list stays alive during later loads, as in the extension.
  std::vector<double> loads, parses, loadFaults;
  for (int i = 0; i < runs; ++i) {
    const long faultsBefore = minorFaults();
    auto start = std::chrono::steady_clock::now();
    platform::MainActor::runUntilComplete(store.loadItems());
    loads.push_back(seconds(std::chrono::steady_clock::now() - start));
    loadFaults.push_back(static_cast<double>(minorFaults() - faultsBefore));
    start = std::chrono::steady_clock::now();
    auto value = boost::json::parse(json);
    parses.push_back(seconds(std::chrono::steady_clock::now() - start));
  }
  const std::size_t cards = platform::MainActor::runUntilComplete(store.items())->size();
  const double load = medianOfLater(loads);
  const double boost = medianOfLater(parses);

  auto peakOfOneLoad = [&] {
    const std::size_t before = liveBytes.load();
    peakBytes.store(before);
    platform::MainActor::runUntilComplete(store.loadItems());
    return peakBytes.load() - before;
  };
  const std::size_t peak = peakOfOneLoad();

  // A caller holding the list keeps the new one from taking over its pictures.
  double loadHeld = 0;
  std::size_t peakHeld = 0;
  loadHeld = medianOf(runs, [&] {
    const auto held = platform::MainActor::runUntilComplete(store.items());
    platform::MainActor::runUntilComplete(store.loadItems());
  });
  {
    const auto held = platform::MainActor::runUntilComplete(store.items());
    peakHeld = peakOfOneLoad();
  }

  const double python = pythonMBps(folder / "items.json");

  std::printf("%s: %zu cards, %.2f MB\n", label, cards, mb);
  std::printf("  loadItems (read, decode, sort)   %8.0f MB/s  (median %.2f ms, first %.2f ms)\n",
              mb / load, load * 1e3, loads.front() * 1e3);
  std::printf("  page faults during a load        %8.0f  (median; first %.0f)\n",
              medianOfLater(loadFaults), loadFaults.front());
  std::printf("  peak heap growth during a load   %8.2f MB  (%.2f x file)\n", peak / 1e6,
              peak / 1e6 / mb);
  std::printf("  loadItems, list held by a caller %8.0f MB/s  (%.2f ms)\n", mb / loadHeld,
              loadHeld * 1e3);
  std::printf("  peak heap growth, list held      %8.2f MB  (%.2f x file)\n", peakHeld / 1e6,
              peakHeld / 1e6 / mb);
  std::printf("  Boost.JSON parse (DOM)           %8.0f MB/s  (median %.2f ms, first %.2f ms)\n",
              mb / boost, boost * 1e3, parses.front() * 1e3);
  std::printf("  speed ratio load/parse           %8.2f  (goal >= 1; first runs %.2f)  [%d runs]\n",
              boost / load, parses.front() / loads.front(), runs);
  std::printf("  python3 json.loads               %8.0f MB/s\n", python);
}

}  // namespace

int main(int argc, char** argv) {
  // The machine may be shared: more runs steady the medians.
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
  char pattern[] = "/tmp/card-list-bench-XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (root == nullptr) return 1;
  run("plain Base64", false, std::filesystem::path(root) / "a", runs);
  run("Base64 with \\/ escapes", true, std::filesystem::path(root) / "b", runs);
  std::filesystem::remove_all(root);
  return 0;
}
