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
//   brands     quillory-app brands count x, 50,000 brands         vs python3 json.load of brands.json
//   extension  the widget extension alone, one timeline request   vs python3 json.load of the list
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

#include "platform/foundation/Base64.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  double ms = 0;
  long minorFaults = 0;
  double peakMB = 0;
};

// Runs `args` with `input` on its standard input and its output discarded.
Outcome run(const std::vector<std::string>& args, const std::string& input) {
  int in[2];
  if (::pipe(in) != 0) std::exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) std::exit(2);
  ::close(in[1]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Outcome o;
  o.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  o.minorFaults = usage.ru_minflt;
  o.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    std::exit(1);
  }
  return o;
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

// `count` cards with pictures of `pictureBytes` bytes; answers the last card's uuid.
std::string writeCardList(const fs::path& file, int count, std::size_t pictureBytes) {
  fs::create_directories(file.parent_path());
  std::mt19937 random(42);
  std::ofstream out(file);
  out << '[';
  std::string lastUUID;
  for (int i = 0; i < count; ++i) {
    std::vector<unsigned char> picture(pictureBytes);
    for (auto& b : picture) b = static_cast<unsigned char>(random());
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "%08X-0000-4000-8000-%012d", i, i);
    lastUUID = uuid;
    if (i > 0) out << ',';
    out << R"({"name":"Card )" << i
        << R"(","color":{"red":0.2,"green":0.4,"blue":0.6,"opacity":1},)"
        << R"("barcode":")" << 100000 + i << R"(","type":"code128","favorite":)"
        << (i % 7 == 0 ? "true" : "false") << R"(,"symbol":"barcode","nameDisplayed":true,)"
        << R"("uuid":")" << uuid << R"(","useCount":)" << i % 13 << R"(,"lastUsed":)"
        << 700000000 + i << R"(,"barcodeImage":")" << platform::base64::encode(picture) << R"("})";
  }
  out << ']';
  return lastUUID;
}

void writeBrands(const fs::path& file, int count) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file);
  out << '{';
  for (int i = 0; i < count; ++i) {
    const std::string folder = "brand" + std::to_string(i);
    if (i > 0) out << ',';
    out << '"' << folder << R"(":{"name":"Brand )" << i << " Shop" << R"(","folder":")" << folder
        << R"(","url":"brand)" << i << R"(.example","tld":"com","color":"FF8800","modified":)"
        << 1700000000000 + i << R"(,"old_folder":"","desaturate":false})";
  }
  out << '}';
}

std::vector<std::string> pythonLoad(const fs::path& file) {
  return {"/usr/bin/python3", "-c", "import json; json.load(open('" + file.string() + "'))"};
}

}  // namespace

int main(int argc, char** argv) {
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
  compare("timeline",
          {{host, "timeline", "--kind", "QuilloryWidget", "--family", "systemSmall", "--card-id",
            uuid},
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
