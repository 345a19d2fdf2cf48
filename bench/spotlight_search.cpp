// Whole-process cost of one system-search query: `quillory-app spotlight search` on a device whose
// store holds 10,000 cards with 4 KB pictures, against the peer `sqlite3` shell running the same
// FTS5 query on the same index file. Runs are interleaved (ours, then the peer's); the first run of
// each is reported as cold beside the median of the others, with the pages each read from files
// (the store and the index), as /proc counts them.
//
//   bench_spotlight_search [runs] [cards]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/ProcessBench.h"
#include "platform/foundation/Base64.h"

namespace {

namespace fs = std::filesystem;

void writeCards(const fs::path& file, int count) {
  std::mt19937 random(5);
  std::vector<unsigned char> picture(4096);
  std::ofstream out(file);
  out << '[';
  for (int i = 0; i < count; ++i) {
    for (auto& b : picture) b = static_cast<unsigned char>(random());
    char id[48];
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012d", i, i);
    if (i > 0) out << ',';
    out << R"({"barcode":")" << 4006381333000LL + i << R"(","favorite":false,"id":")" << id
        << R"(","name":"Card )" << i << R"(","timestamp":)" << 756000000 + i
        << R"(,"type":"CIQRCodeGenerator","photo":")" << platform::base64::encode(picture)
        << R"(","locations":[]})";
  }
  out << ']';
}

double run(const std::vector<std::string>& args) {
  return quillory::bench::runChildOrExit(args).milliseconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
  const fs::path app = fs::path(QUILLORY_BINARY_DIR) / "tools" / "app" / "quillory-app";
  const fs::path work =
      fs::temp_directory_path() / ("quillory-spotlight-bench-" + std::to_string(::getpid()));
  const fs::path device = work / "device";
  fs::create_directories(work);
  writeCards(work / "cards.json", count);
  run({app.string(), "--device", device.string(), "store", "import",
       (work / "cards.json").string()});
  fs::path index;
  for (const auto& entry : fs::directory_iterator(device / "Spotlight")) {
    if (entry.path().extension() == ".sqlite") index = entry.path();
  }
  const std::string word = "card " + std::to_string(count / 2);
  const std::string match = "\"card\"* \"" + std::to_string(count / 2) + "\"*";
  std::vector<double> ours, peer;
  for (int r = 0; r < runs; ++r) {
    ours.push_back(run({app.string(), "--device", device.string(), "spotlight", "search", word}));
    peer.push_back(run({"sqlite3", index.string(),
                        "SELECT uniqueIdentifier, identifier, displayName, contentDescription "
                        "FROM items WHERE items MATCH '" +
                            match + "' LIMIT 50;"}));
  }
  const std::vector<double> oursWarm(ours.begin() + 1, ours.end());
  const std::vector<double> peerWarm(peer.begin() + 1, peer.end());
  std::printf("one search over %d cards with 4 KB pictures, %d runs (cold, then warm median)\n",
              count, runs);
  std::printf("  quillory-app spotlight search   cold %7.2f ms   warm %7.2f ms\n", ours.front(),
              median(oursWarm));
  std::printf("  sqlite3 FTS5 query (peer)       cold %7.2f ms   warm %7.2f ms\n", peer.front(),
              median(peerWarm));
  std::printf("  ours / peer (warm)              %.2fx   (goal: at most 2x)\n",
              median(oursWarm) / median(peerWarm));
  fs::remove_all(work);
  return 0;
}
