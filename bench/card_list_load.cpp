// Loading the card list: 1,000 cards with 4 KB barcode pictures (about 5.8 MB of JSON), beside
// Boost.JSON's parse of the same bytes (the peer) and python3's json.loads. Like is compared with
// like, interleaved in one run:
//
//   in memory    decodeCardList of the bytes            vs boost::json::parse of the same bytes
//   from file    CardsManager::loadItems (read, decode,  vs reading the same file whole and
//                sort)                                      boost::json::parse of it
//
// Each line prints the first run of a fresh process (cold: every run a new child process doing
// the one job once, its own clock around the job only) beside the median of the later runs in
// one process (warm), and the speed ratio peer time / our time of both (goal: at least 1). Then
// the page faults of a load and the peak heap growth during one load (counted by replacing the
// global allocation functions, only while a load is measured).
//
// And the two loads of the extension's first request (the store's initial load, then the
// request's own): the second answered by the first, which read the file after the request was
// made and saw it unchanged, against both reading the file (the plain form).
//
//   bench_card_list_load [runs]      (default 31)
//
// Two forms of the file: Base64 as is, and with every "/" written "\/" as some encoders do.

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QuilloryWidgetExtension/CardListJSON.h"
#include "QuilloryWidgetExtension/CardsManager.h"
#include "bench/BenchUsage.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Base64.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  if (counting.load(std::memory_order_relaxed)) {
    const std::size_t now = liveBytes.fetch_add(size) + size;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
  } else {
    liveBytes.fetch_add(size, std::memory_order_relaxed);
  }
  return static_cast<char*>(p) + 16;
}

void release(void* p) {
  if (p == nullptr) return;
  void* base = static_cast<char*>(p) - 16;
  liveBytes.fetch_sub(*static_cast<std::size_t*>(base), std::memory_order_relaxed);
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
            R"("barcodeImage":")" +
            base64 + R"(","nameDisplayed":true,"lastUsed":730000000.5,"useCount":)" +
            std::to_string(i) + "}";
  }
  return json + "]";
}

long minorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// The jobs, each timed alone; the same functions run in the child processes and in the warm loop.
enum class Job { decode, parse, load, readParse, requestReused, requestReadTwice };
constexpr const char* kJobNames[] = {"decode",     "parse",          "load",
                                     "read-parse", "request-reused", "request-read-twice"};
constexpr int kJobs = 6;

struct Subject {
  fs::path folder;   // holds items.json
  std::string json;  // its bytes, for the in-memory jobs
};

double timeJob(Job job, const Subject& subject, quillory::CardsManager& store) {
  const auto start = Clock::now();
  switch (job) {
    case Job::decode: {
      auto cards = quillory::decodeCardList(subject.json);
      if (!cards.ok() || cards->empty()) std::exit(3);
      break;
    }
    case Job::parse: {
      auto value = boost::json::parse(subject.json);
      if (!value.is_array()) std::exit(3);
      break;
    }
    case Job::load:
      platform::MainActor::runUntilComplete(store.loadItems());
      break;
    case Job::readParse: {
      auto value = boost::json::parse(readFile(subject.folder / "items.json"));
      if (!value.is_array()) std::exit(3);
      break;
    }
    case Job::requestReused: {
      // Both calls made before the first load ends, as the initializer's and the request's.
      auto initial = store.loadItems();
      auto request = store.loadItems();
      platform::MainActor::runUntilComplete(std::move(initial));
      platform::MainActor::runUntilComplete(std::move(request));
      break;
    }
    case Job::requestReadTwice:
      // The request's call made after the first load ended: it reads the file again.
      platform::MainActor::runUntilComplete(store.loadItems());
      platform::MainActor::runUntilComplete(store.loadItems());
      break;
  }
  return seconds(Clock::now() - start);
}

// A fresh process doing `job` once: the bench itself, started with "--job NAME FOLDER".
double coldRun(const char* self, Job job, const fs::path& folder) {
  const std::string command = std::string("'") + self + "' --job " +
                              kJobNames[static_cast<int>(job)] + " '" + folder.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) std::exit(2);
  char buffer[64] = {};
  const bool ok = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  if (::pclose(pipe) != 0 || !ok) {
    std::fprintf(stderr, "%s failed\n", command.c_str());
    std::exit(2);
  }
  return std::atof(buffer);
}

int childMain(const char* jobName, const fs::path& folder) {
  Subject subject{folder, {}};
  Job job = Job::decode;
  for (int j = 0; j < kJobs; ++j) {
    if (std::strcmp(jobName, kJobNames[j]) == 0) job = static_cast<Job>(j);
  }
  // The in-memory jobs start from bytes already read, as in the warm loop.
  if (job == Job::decode || job == Job::parse) subject.json = readFile(folder / "items.json");
  quillory::CardsManager store(folder);
  std::printf("%.9f\n", timeJob(job, subject, store));
  return 0;
}

double pythonMBps(const fs::path& file) {
  const std::string command =
      "python3 -c \"import json,time,sys\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "best=1e9\n"
      "for _ in range(10):\n"
      "  t=time.perf_counter(); json.loads(data); best=min(best,time.perf_counter()-t)\n"
      "print(len(data)/best/1e6)\" '" +
      file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char buffer[64] = {};
  const bool ok = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  ::pclose(pipe);
  return ok ? std::atof(buffer) : 0;
}

struct Figures {
  std::vector<double> cold, warm;
};

void run(const char* self, const char* label, bool escapeSlashes, const fs::path& folder,
         int runs) {
  Subject subject{folder, makeCardList(escapeSlashes)};
  fs::create_directories(folder);
  { std::ofstream(folder / "items.json", std::ios::binary) << subject.json; }
  const double mb = subject.json.size() / 1e6;

  // Interleaved: each job once per round, cold (a child) and warm (this process) alike, so that
  // the load of a shared machine falls on all of them. The store keeps its list between warm
  // loads, as the extension does.
  quillory::CardsManager store(folder);
  Figures figures[kJobs];
  std::vector<double> loadFaults;
  for (int i = 0; i < runs; ++i) {
    for (int j = 0; j < kJobs; ++j) {
      const Job job = static_cast<Job>(j);
      figures[j].cold.push_back(coldRun(self, job, folder));
      const long faultsBefore = minorFaults();
      figures[j].warm.push_back(timeJob(job, subject, store));
      if (job == Job::load) loadFaults.push_back(static_cast<double>(minorFaults() - faultsBefore));
    }
  }
  const std::size_t cards = platform::MainActor::runUntilComplete(store.items())->size();

  auto peakOfOneLoad = [&] {
    const std::size_t before = liveBytes.load();
    peakBytes.store(before);
    counting = true;
    platform::MainActor::runUntilComplete(store.loadItems());
    counting = false;
    return peakBytes.load() - before;
  };
  const std::size_t peak = peakOfOneLoad();

  const double python = pythonMBps(folder / "items.json");

  // Warm figures: the median of the runs after the first, whose process was fresh for this job.
  auto warm = [](const Figures& f) { return median({f.warm.begin() + 1, f.warm.end()}); };
  auto cold = [](const Figures& f) { return median(f.cold); };
  auto line = [&](const char* name, Job job) {
    const Figures& f = figures[static_cast<int>(job)];
    std::printf("  %-34s cold %7.2f ms  warm %7.2f ms  %6.0f MB/s warm\n", name, cold(f) * 1e3,
                warm(f) * 1e3, mb / warm(f));
  };
  auto ratio = [&](const char* name, Job ours, Job peer) {
    const Figures& o = figures[static_cast<int>(ours)];
    const Figures& p = figures[static_cast<int>(peer)];
    std::printf("  speed ratio %-22s cold %7.2f     warm %7.2f     (goal >= 1)\n", name,
                cold(p) / cold(o), warm(p) / warm(o));
  };

  std::printf("%s: %zu cards, %.2f MB  [%d runs; cold: median of fresh processes]\n", label, cards,
              mb, runs);
  line("decodeCardList (in memory)", Job::decode);
  line("Boost.JSON parse (in memory)", Job::parse);
  ratio("decode/parse", Job::decode, Job::parse);
  line("loadItems (read, decode, sort)", Job::load);
  line("read + Boost.JSON parse", Job::readParse);
  ratio("load/read+parse", Job::load, Job::readParse);
  std::printf("  page faults during a load          %6.0f  (warm median; first %.0f)\n",
              median({loadFaults.begin() + 1, loadFaults.end()}), loadFaults.front());
  std::printf("  peak heap growth during a load     %6.2f MB  (%.2f x file)\n", peak / 1e6,
              peak / 1e6 / mb);
  line("a request's two loads, one read", Job::requestReused);
  line("a request's two loads, two reads", Job::requestReadTwice);
  {
    const Figures& reused = figures[static_cast<int>(Job::requestReused)];
    const Figures& twice = figures[static_cast<int>(Job::requestReadTwice)];
    std::printf("  saved by the reuse                 cold %7.2f ms  warm %7.2f ms\n",
                (cold(twice) - cold(reused)) * 1e3, (warm(twice) - warm(reused)) * 1e3);
  }
  std::printf("  python3 json.loads                 %6.0f MB/s (best of 10)\n", python);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--job") == 0) return childMain(argv[2], argv[3]);
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[RUNS]",
          "Times loading a 1,000-card list (about 5.8 MB of JSON) against Boost.JSON and python3 "
          "parsing the same bytes (default 31 runs, at least 3).",
          1)) {
    return *status;
  }
  // The machine may be shared: more runs steady the medians.
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
  char pattern[] = "/tmp/card-list-bench-XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (root == nullptr) return 1;
  const std::string self = fs::canonical("/proc/self/exe").string();
  run(self.c_str(), "plain Base64", false, fs::path(root) / "a", runs);
  run(self.c_str(), "Base64 with \\/ escapes", true, fs::path(root) / "b", runs);
  fs::remove_all(root);
  return 0;
}
