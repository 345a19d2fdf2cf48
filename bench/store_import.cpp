// Whole-process cost of the card store: `quillory-app store import` of 10,000 cards with 4 KB
// pictures into an empty device, and `store export` of the result, against the peer `sqlite3`
// loading the same rows from a CSV file with `.import` in one transaction into a WAL database.
// Runs are interleaved (ours, then the peer's, each on a fresh folder); the first run of each is
// reported as cold beside the median of the others, with the peak resident memory of the import
// against the size of its input.
//
//   bench_store_import [runs] [cards]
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

#include "bench/BenchUsage.h"
#include "bench/ProcessBench.h"
#include "platform/foundation/Base64.h"

namespace {

namespace fs = std::filesystem;

struct Card {
  std::string id, barcode, name, type, photo;
  double timestamp;
};

std::vector<Card> makeCards(int count) {
  std::mt19937 random(7);
  std::vector<Card> cards;
  std::vector<unsigned char> picture(4096);
  for (int i = 0; i < count; ++i) {
    for (auto& b : picture) b = static_cast<unsigned char>(random());
    char id[48];
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012d", i, i);
    cards.push_back({id, std::to_string(4006381333000LL + i), "Card " + std::to_string(i),
                     i % 2 ? "CIQRCodeGenerator" : "CICode128BarcodeGenerator",
                     platform::base64::encode(picture), 756000000.0 + i});
  }
  return cards;
}

void writeJSON(const fs::path& file, const std::vector<Card>& cards) {
  std::ofstream out(file);
  out << '[';
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const auto& c = cards[i];
    if (i > 0) out << ',';
    out << R"({"barcode":")" << c.barcode << R"(","favorite":false,"id":")" << c.id
        << R"(","name":")" << c.name << R"(","timestamp":)" << std::to_string(c.timestamp)
        << R"(,"type":")" << c.type << R"(","photo":")" << c.photo << R"(","locations":[]})";
  }
  out << ']';
}

void writeCSV(const fs::path& file, const std::vector<Card>& cards) {
  std::ofstream out(file);
  for (const auto& c : cards) {
    out << c.id << ',' << c.barcode << ',' << c.name << ',' << std::to_string(c.timestamp) << ','
        << c.type << ',' << c.photo << '\n';
  }
}

struct Series {
  std::vector<double> seconds;
  long peakKiB = 0;  // the largest of the runs
  double cold() const { return seconds.front(); }
  double warmMedian() const {
    std::vector<double> warm(seconds.begin() + (seconds.size() > 1 ? 1 : 0), seconds.end());
    std::sort(warm.begin(), warm.end());
    return warm[warm.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[RUNS [CARDS]]",
          "Times quillory-app store import and export of CARDS cards (default 10000) against "
          "sqlite3 .import (default 5 runs, at least 2).",
          2)) {
    return *status;
  }
  const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
  const fs::path app = fs::path(QUILLORY_BINARY_DIR) / "tools" / "app" / "quillory-app";
  const fs::path work =
      fs::temp_directory_path() / ("quillory-store-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const auto cards = makeCards(count);
  writeJSON(work / "cards.json", cards);
  writeCSV(work / "cards.csv", cards);

  auto run = [](Series& series, const std::vector<std::string>& args) {
    const quillory::bench::ChildRun child = quillory::bench::runChildOrExit(args);
    series.seconds.push_back(child.milliseconds / 1e3);
    series.peakKiB = std::max(series.peakKiB, child.maxRSSKiB);
  };
  Series import, exporting, peer;
  for (int r = 0; r < runs; ++r) {
    const fs::path device = work / ("device-" + std::to_string(r));
    run(import, {app.string(), "--device", device.string(), "store", "import",
                 (work / "cards.json").string()});
    run(exporting, {app.string(), "--device", device.string(), "store", "export", "--out",
                    (work / ("export-" + std::to_string(r) + ".json")).string()});
    const fs::path db = work / ("peer-" + std::to_string(r) + ".sqlite");
    run(peer, {"sqlite3", db.string(), "PRAGMA journal_mode=WAL;",
               "CREATE TABLE cards (id TEXT, barcode TEXT, name TEXT, timestamp REAL, type TEXT, "
               "photo TEXT);",
               "BEGIN;", ".import --csv " + (work / "cards.csv").string() + " cards", "COMMIT;"});
    fs::remove_all(device);
    fs::remove(db);
  }
  std::printf("%d cards with 4 KB pictures, %d runs (cold, then median of the warm runs)\n", count,
              runs);
  std::printf("  quillory-app store import   cold %7.3f s   warm %7.3f s\n", import.cold(),
              import.warmMedian());
  std::printf("  quillory-app store export   cold %7.3f s   warm %7.3f s\n", exporting.cold(),
              exporting.warmMedian());
  std::printf("  sqlite3 .import (peer)      cold %7.3f s   warm %7.3f s\n", peer.cold(),
              peer.warmMedian());
  std::printf("  import / peer (warm)        %.2fx   (goal: at most 2x)\n",
              import.warmMedian() / peer.warmMedian());
  const double inputMB = static_cast<double>(fs::file_size(work / "cards.json")) / (1 << 20);
  std::printf(
      "  import peak memory          %.1f MB for %.1f MB of input   (goal: under %.1f MB)\n",
      static_cast<double>(import.peakKiB) / 1024, inputMB, inputMB + 64);
  std::printf("  export peak memory          %.1f MB;  peer peak memory %.1f MB\n",
              static_cast<double>(exporting.peakKiB) / 1024,
              static_cast<double>(peer.peakKiB) / 1024);
  fs::remove_all(work);
  return 0;
}
