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

#include "platform/foundation/Base64.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;


// Writes `count` cards with pictures of `pictureBytes` bytes; answers the last card's uuid.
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

struct Outcome {
  double seconds = 0;
  long maxRSSKiB = 0;
  int status = -1;
};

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
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(2);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) std::exit(2);
  ::close(in[1]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Outcome o;
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.maxRSSKiB = usage.ru_maxrss;
  o.status = status;
  return o;
}

void measure(const fs::path& bin, const char* label, int cards, std::size_t pictureBytes,
             int runs) {
  const fs::path device =
      fs::temp_directory_path() / ("quillory-bench-" + std::to_string(::getpid()));
  fs::remove_all(device);
  const fs::path items = device / "Containers/Shared/AppGroup/group.app.quillory/Items/items.json";
  const std::string uuid = writeCardList(items, cards, pictureBytes);
  ::setenv("QUILLORY_DEVICE", device.c_str(), 1);

  const std::string host = (bin / "tools/host/quillory-host").string();
  const std::string extension = (bin / "QuilloryWidgetExtension/QuilloryWidgetExtension").string();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Outcome o = run({host, "timeline", "--kind", "QuilloryWidget", "--family", "systemSmall",
                     "--card-id", uuid},
                    "");
    if (o.status != 0) {
      std::printf("%s: host failed with status %d\n", label, o.status);
      std::exit(1);
    }
    times.push_back(o.seconds * 1000);
  }
  std::sort(times.begin(), times.end());
  const std::string request = R"({"op":"timeline","kind":"QuilloryWidget","family":"systemSmall",)"
                              R"("intent":{"parameters":{"card":{"id":")" +
                              uuid + R"(","displayString":""}}}})" + "\n";
  long peak = 0;
  for (int i = 0; i < 3; ++i) peak = std::max(peak, run({extension}, request).maxRSSKiB);
  std::printf(
      "%-28s %6.2f MB file  host wall ms: median %.1f  min %.1f  max %.1f  (%d runs)"
      "  extension peak RSS %.1f MB\n",
      label, static_cast<double>(fs::file_size(items)) / 1e6, times[times.size() / 2],
      times.front(), times.back(), runs, static_cast<double>(peak) / 1024.0);
  fs::remove_all(device);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path bin = std::getenv("QUILLORY_BINARY_DIR")
                           ? fs::path(std::getenv("QUILLORY_BINARY_DIR"))
                           : fs::path(QUILLORY_BINARY_DIR);
  measure(bin, "1,000 cards, 2 KB pictures", 1000, 2048, runs);
  measure(bin, "1,000 cards, 7.5 KB pictures", 1000, 7500, runs);
  return 0;
}
