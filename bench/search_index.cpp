// Search over 100,000 indexed cards in the search index stand-in: the time of one query (prefix
// words, folded case and accents), cold (first query after opening the index) and the median over
// many queries. Goal: median under 2 ms.
//
//   bench_search_index [cards]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/coredata/SearchableIndex.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const fs::path work = fs::temp_directory_path() / ("quillory-search-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::vector<std::string> words = {"Café", "Bäckerei", "Gym", "Bücherei", "Library", "Müller", "Market",
                                          "Pharmacy", "Fuel", "Cinema", "Zoo", "Museum", "Hôtel", "Garden"};
  std::mt19937 random(11);
  {
    auto index = platform::SearchableIndex::open(work / "index.sqlite");
    if (!index) return 1;
    std::vector<platform::SearchableItem> batch;
    for (int i = 0; i < count; ++i) {
      const std::string name = words[random() % words.size()] + " " + words[random() % words.size()] + " " +
                               std::to_string(i);
      platform::SearchableItemAttributeSet set;
      set.identifier = "ID-" + std::to_string(i);
      set.displayName = name;
      set.contentDescription = "Display barcode for your " + name + " card.";
      set.keywords = {"card", "barcode", "qr", "code", "barcodes", std::to_string(4006381333000LL + i)};
      batch.push_back({"x-coredata://store/Item/p" + std::to_string(i + 1), "Item", std::move(set)});
      if (batch.size() == 10000) {
        if ((*index)->indexSearchableItems(batch)) return 1;
        batch.clear();
      }
    }
    if ((*index)->indexSearchableItems(batch)) return 1;
  }
  auto index = platform::SearchableIndex::open(work / "index.sqlite");
  const std::vector<std::string> queries = {"cafe", "BACK", "mull", "gym 12", "hotel garden", "400638133",
                                            "zoo museum 9", "pharm", "bucherei", "cinema fuel 5"};
  std::vector<double> ms;
  for (int round = 0; round < 20; ++round) {
    for (const auto& q : queries) {
      const auto start = std::chrono::steady_clock::now();
      auto results = (*index)->search(q, 50);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!results) return 1;
    }
  }
  const double cold = ms.front();
  std::sort(ms.begin(), ms.end());
  std::printf("search over %d indexed cards, %zu queries of up to 50 results\n", count, ms.size());
  std::printf("  cold %.3f ms   median %.3f ms   p90 %.3f ms   (goal: median under 2 ms)\n", cold,
              ms[ms.size() / 2], ms[ms.size() * 9 / 10]);
  fs::remove_all(work);
  return 0;
}
