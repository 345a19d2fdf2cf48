// Search over 100,000 indexed cards in the search index stand-in: the time of one query (prefix
// words, folded case and accents), cold (first query after opening the index) and the median over
// many queries. Goal: median under 2 ms.
//
//   bench_search_index [cards]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchUsage.h"
#include "platform/coredata/SearchableIndex.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[CARDS]",
          "Times queries of the search index over CARDS indexed cards (default 100000).", 1)) {
    return *status;
  }
  // A non-numeric or negative argument gives atoi 0, which is raised to 1, so "abc" indexes a
  // single card.
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  // The folder name carries the process id, so two runs at the same time build separate index
  // files.
  const fs::path work =
      fs::temp_directory_path() / ("quillory-search-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::vector<std::string> words = {"Café",   "Bäckerei", "Gym",      "Bücherei", "Library",
                                          "Müller", "Market",   "Pharmacy", "Fuel",     "Cinema",
                                          "Zoo",    "Museum",   "Hôtel",    "Garden"};
  // The fixed seed gives every run the same card names for a given count.
  std::mt19937 random(11);
  {
    // The index is opened in an inner scope, so it is closed before the reopening below. This
    // makes the first search of the timed loop the cold query.
    auto index = platform::SearchableIndex::open(work / "index.sqlite");
    if (!index) return 1;
    std::vector<platform::SearchableItem> batch;
    for (int i = 0; i < count; ++i) {
      // Each name is two random words plus the card number, such as "Zoo Café 7", so names repeat
      // their words but stay unique.
      const std::string name = words[random() % words.size()] + " " +
                               words[random() % words.size()] + " " + std::to_string(i);
      platform::SearchableItemAttributeSet set;
      set.identifier = "ID-" + std::to_string(i);
      set.displayName = name;
      set.contentDescription = "Display barcode for your " + name + " card.";
      set.keywords = {"card", "barcode",  "qr",
                      "code", "barcodes", std::to_string(4006381333000LL + i)};
      batch.push_back(
          {"x-coredata://store/Item/p" + std::to_string(i + 1), "Item", std::move(set)});
      // Items are handed over 10,000 at a time. The call after the loop writes the rest: 25,000
      // cards give two full batches, then 5,000.
      if (batch.size() == 10000) {
        if (!(*index)->indexSearchableItems(batch).ok()) return 1;
        batch.clear();
      }
    }
    if (!(*index)->indexSearchableItems(batch).ok()) return 1;
  }
  auto index = platform::SearchableIndex::open(work / "index.sqlite");
  // The queries test case folding ("BACK"), accent folding ("cafe" for "Café", "bucherei" for
  // "Bücherei"), word prefixes ("mull", "pharm") and several words at once. "400638133" is a
  // prefix of the numeric keyword of many cards.
  const std::vector<std::string> queries = {
      "cafe",      "BACK",         "mull",  "gym 12",   "hotel garden",
      "400638133", "zoo museum 9", "pharm", "bucherei", "cinema fuel 5"};
  // CPU time of the querying thread beside wall time: on a busy machine the wall clock also
  // counts the time the thread waited for a core.
  auto cpuNow = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Converts the thread's CPU clock to milliseconds, the unit of the wall times.
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  std::vector<double> ms;
  std::vector<double> cpu;
  std::vector<std::vector<double>> perQuery(queries.size());
  // 20 rounds of 10 queries give 200 samples per list. For each query, wall time and CPU time are
  // taken around the same search call.
  for (int round = 0; round < 20; ++round) {
    for (std::size_t qi = 0; qi < queries.size(); ++qi) {
      const auto& q = queries[qi];
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = cpuNow();
      auto results = (*index)->search(q, 50);
      cpu.push_back(cpuNow() - cpuStart);
      // The per-query lists record CPU time, not wall time, so a busy machine does not skew the
      // per-query medians.
      perQuery[qi].push_back(cpu.back());
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      if (!results) return 1;
    }
  }
  // Read before sorting, so it is the very first search after the index was reopened.
  const double cold = ms.front();
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("search over %d indexed cards, %zu queries of up to 50 results\n", count, ms.size());
  // With 200 samples the median is element 100 and p90 is element 180 of the sorted list.
  std::printf("  wall: cold %.3f ms   median %.3f ms   p90 %.3f ms   (goal: median under 2 ms)\n",
              cold, ms[ms.size() / 2], ms[ms.size() * 9 / 10]);
  std::printf("  cpu:  median %.3f ms   p90 %.3f ms\n", cpu[cpu.size() / 2],
              cpu[cpu.size() * 9 / 10]);
  for (std::size_t qi = 0; qi < queries.size(); ++qi) {
    auto& v = perQuery[qi];
    std::sort(v.begin(), v.end());
    std::printf("    %-16s cpu median %.3f ms\n", queries[qi].c_str(), v[v.size() / 2]);
  }
  fs::remove_all(work);
  return 0;
}
