// Helpers of the whole-process benchmarks: run a program once as a child and measure it, write
// the card list the timeline benchmarks load and the brand catalog the brand commands load, and
// serve logos with quillory-assets.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace quillory::bench {

struct ChildRun {
  double milliseconds = 0;
  long minorFaults = 0;
  long maxRSSKiB = 0;
  double cpuMilliseconds = 0;  // user and system
  int status = -1;             // as wait4 gives it
};

// Runs `args` (argv[0] a path, or a name looked up on PATH) with `input` on its standard input and
// its output discarded; the clock runs from the spawn to the child's end. A program that cannot
// start ends the bench.
inline ChildRun runChild(const std::vector<std::string>& args, const std::string& input) {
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
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) std::exit(2);
  ::close(in[1]);
  ChildRun run;
  rusage usage{};
  ::wait4(pid, &run.status, 0, &usage);
  run.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.minorFaults = usage.ru_minflt;
  run.maxRSSKiB = usage.ru_maxrss;
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  run.cpuMilliseconds = ms(usage.ru_utime) + ms(usage.ru_stime);
  return run;
}

// `runChild` of a program that must succeed: a failed run ends the bench.
inline ChildRun runChildOrExit(const std::vector<std::string>& args) {
  ChildRun child = runChild(args, "");
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args.front().c_str(), child.status);
    std::exit(1);
  }
  return child;
}

// `count` cards with pictures of `pictureBytes` bytes; answers the last card's uuid.
inline std::string writeCardList(const std::filesystem::path& file, int count,
                                 std::size_t pictureBytes) {
  std::filesystem::create_directories(file.parent_path());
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

// A brand catalog of `count` brands, as the brand service stores it.
inline void writeBrands(const std::filesystem::path& file, int count) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file);
  out << '{';
  for (int i = 0; i < count; ++i) {
    const std::string folder = "brand" + std::to_string(i);
    if (i > 0) out << ',';
    out << '"' << folder << R"(":{"name":"Brand )" << i << " Shop"
        << R"(","folder":")" << folder << R"(","url":"brand)" << i
        << R"(.example","tld":"com","color":"FF8800","modified":)" << 1700000000000 + i
        << R"(,"old_folder":"","desaturate":false})";
  }
  out << '}';
}

// `quillory-assets serve` of `root` on a free loopback port while the object lives; its URL from
// the first line the server prints. A server that does not start ends the bench.
class AssetServer {
 public:
  AssetServer(const std::string& program, const std::filesystem::path& root,
              const std::string& token) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::execl(program.c_str(), program.c_str(), "serve", "--root", root.c_str(), "--port", "0",
              "--token", token.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    const auto start = line.find("http://");
    const auto end = line.rfind('"');
    if (start == std::string::npos || end == std::string::npos || end <= start) {
      std::fprintf(stderr, "the asset server did not start\n");
      std::exit(1);
    }
    url_ = line.substr(start, end - start);
  }
  ~AssetServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  [[nodiscard]] const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace quillory::bench
