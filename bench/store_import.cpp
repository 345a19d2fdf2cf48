// Whole-process cost of the card store: `quillory-app store import` as the user runs it (a new
// device with its default settings, so the import waits for its export to reach the cloud folder),
// and `store export` of the result, against the peer `sqlite3` loading the same rows from CSV files
// with `.import` in one transaction into a WAL database. Two data sets: cards with 4 KB pictures
// (about 17 MB for 3,000), and cards without pictures with one place each (100,000). Runs are
// interleaved (ours, then the peer's, each on a fresh folder); the first run of each is reported
// as cold beside the median of the others, with the peak resident memory of each program against
// the size of the input.
//
//   bench_store_import [runs] [cards with pictures] [cards with a place]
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

struct Place {
  std::string id, name;
  double latitude;
};

struct Card {
  std::string id, barcode, name, type, photo;
  double timestamp;
  std::vector<Place> places;
};

// `count` cards, each with a picture of `pictureBytes` (none for 0) and `places` places.
std::vector<Card> makeCards(int count, std::size_t pictureBytes, int places) {
  std::mt19937 random(7);
  std::vector<Card> cards;
  std::vector<unsigned char> picture(pictureBytes);
  for (int i = 0; i < count; ++i) {
    for (auto& b : picture) b = static_cast<unsigned char>(random());
    char id[48];
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012d", i, i);
    Card card{id,
              std::to_string(4006381333000LL + i),
              "Card " + std::to_string(i),
              i % 2 ? "CIQRCodeGenerator" : "CICode128BarcodeGenerator",
              pictureBytes > 0 ? platform::base64::encode(picture) : std::string(),
              756000000.0 + i,
              {}};
    for (int p = 0; p < places; ++p) {
      char placeID[48];
      std::snprintf(placeID, sizeof placeID, "%08X-%04X-4000-8000-%012d", i, p + 1, i);
      card.places.push_back({placeID, "Shop " + std::to_string(i), 48.1 + i * 1e-6});
    }
    cards.push_back(std::move(card));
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
        << R"(,"type":")" << c.type << '"';
    if (!c.photo.empty()) out << R"(,"photo":")" << c.photo << '"';
    out << R"(,"locations":[)";
    for (std::size_t p = 0; p < c.places.size(); ++p) {
      const auto& place = c.places[p];
      if (p > 0) out << ',';
      out << R"({"distance":100,"id":")" << place.id << R"(","latitude":)"
          << std::to_string(place.latitude) << R"(,"longitude":11.5,"name":")" << place.name
          << R"(","title":"Street"})";
    }
    out << "]}";
  }
  out << ']';
}

// The cards' rows and the places' rows.
void writeCSV(const fs::path& cardsFile, const fs::path& placesFile,
              const std::vector<Card>& cards) {
  std::ofstream out(cardsFile);
  std::ofstream places(placesFile);
  for (const auto& c : cards) {
    out << c.id << ',' << c.barcode << ',' << c.name << ',' << std::to_string(c.timestamp) << ','
        << c.type << ',' << c.photo << '\n';
    for (const auto& p : c.places) {
      places << p.id << ',' << c.id << ",100," << std::to_string(p.latitude) << ",11.5," << p.name
             << ",Street\n";
    }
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
  double peakMB() const { return static_cast<double>(peakKiB) / 1024; }
};

struct DataSet {
  const char* title;
  int cards;
  std::size_t pictureBytes;
  int places;
};

void measure(const DataSet& set, int runs, const fs::path& app, const fs::path& work) {
  const fs::path folder = work / (std::to_string(set.cards) + "-" + std::to_string(set.places));
  fs::create_directories(folder);
  {
    const auto cards = makeCards(set.cards, set.pictureBytes, set.places);
    writeJSON(folder / "cards.json", cards);
    writeCSV(folder / "cards.csv", folder / "places.csv", cards);
  }
  auto run = [](Series& series, const std::vector<std::string>& args) {
    const quillory::bench::ChildRun child = quillory::bench::runChildOrExit(args);
    series.seconds.push_back(child.milliseconds / 1e3);
    series.peakKiB = std::max(series.peakKiB, child.maxRSSKiB);
  };
  Series import, exporting, peer;
  std::uintmax_t cloudBytes = 0;  // what the import's export put into the device's cloud folder
  for (int r = 0; r < runs; ++r) {
    const fs::path device = folder / ("device-" + std::to_string(r));
    run(import, {app.string(), "--device", device.string(), "store", "import",
                 (folder / "cards.json").string()});
    std::error_code ec;
    for (fs::recursive_directory_iterator it(device / "Cloud", ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_regular_file(ec)) cloudBytes = std::max(cloudBytes, it->file_size(ec));
    }
    run(exporting, {app.string(), "--device", device.string(), "store", "export", "--out",
                    (folder / "export.json").string()});
    const fs::path db = folder / ("peer-" + std::to_string(r) + ".sqlite");
    run(peer, {"sqlite3", db.string(), "PRAGMA journal_mode=WAL;",
               "CREATE TABLE cards (id TEXT, barcode TEXT, name TEXT, timestamp REAL, type TEXT, "
               "photo TEXT);",
               "CREATE TABLE places (id TEXT, card TEXT, distance REAL, latitude REAL, "
               "longitude REAL, name TEXT, title TEXT);",
               "BEGIN;", ".import --csv " + (folder / "cards.csv").string() + " cards",
               ".import --csv " + (folder / "places.csv").string() + " places", "COMMIT;"});
    fs::remove_all(device);
    fs::remove(db);
    fs::remove(folder / "export.json");
  }
  const double inputMB = static_cast<double>(fs::file_size(folder / "cards.json")) / (1 << 20);
  std::printf("%s: %d cards, %.1f MB of JSON; %d runs (cold, then median of the warm runs)\n",
              set.title, set.cards, inputMB, runs);
  std::printf("  quillory-app store import   cold %7.3f s   warm %7.3f s   peak %6.1f MB\n",
              import.cold(), import.warmMedian(), import.peakMB());
  std::printf("  sqlite3 .import (peer)      cold %7.3f s   warm %7.3f s   peak %6.1f MB\n",
              peer.cold(), peer.warmMedian(), peer.peakMB());
  std::printf("  import / peer               cold %6.2fx    warm %6.2fx   (goal: at most 2x)\n",
              import.cold() / peer.cold(), import.warmMedian() / peer.warmMedian());
  std::printf(
      "  import peak memory          %.1f MB for %.1f MB of input   (goal: under %.1f MB)\n",
      import.peakMB(), inputMB, inputMB + 64);
  std::printf("  cloud entry of the import   %.1f MB%s\n",
              static_cast<double>(cloudBytes) / (1 << 20),
              cloudBytes == 0 ? "   (none: the device did not mirror, see sync status)" : "");
  std::printf("  quillory-app store export   cold %7.3f s   warm %7.3f s   peak %6.1f MB\n",
              exporting.cold(), exporting.warmMedian(), exporting.peakMB());
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[RUNS [PICTURE_CARDS [PLACE_CARDS]]]",
          "Times quillory-app store import (as the user runs it: the export to the cloud folder "
          "included) and store export against sqlite3 .import of the same rows, for "
          "PICTURE_CARDS cards with 4 KB pictures (default 3000) and PLACE_CARDS cards without "
          "pictures with one place each (default 100000); default 3 runs, at least 2.",
          3)) {
    return *status;
  }
  const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 3;
  const int pictureCards = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int placeCards = argc > 3 ? std::atoi(argv[3]) : 100000;
  const fs::path app = fs::path(QUILLORY_BINARY_DIR) / "tools" / "app" / "quillory-app";
  const fs::path work =
      fs::temp_directory_path() / ("quillory-store-bench-" + std::to_string(::getpid()));
  measure({"Cards with 4 KB pictures", pictureCards, 4096, 0}, runs, app, work);
  measure({"Cards without pictures, one place each", placeCards, 0, 1}, runs, app, work);
  fs::remove_all(work);
  return 0;
}
