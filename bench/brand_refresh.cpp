// A brand catalog refresh of 5,000 brands whose logos (2 to 12 KB each) all need downloading from
// `quillory-assets serve` on loopback, as `quillory-app brands refresh` runs it (a whole process on
// a fresh device each round), against `curl --parallel --parallel-max 50 -K list` fetching the
// same 5,000 logo URLs into a folder, interleaved in the same run. A second curl peer keeps as
// many connections open as the refresh's session may (its connections per host), so both sides
// also compare with the same number of requests in flight. Every program writes its files into a
// fresh folder. Prints the cold figures, the warm medians, their ratios (ours / curl; goal <= 1.0)
// and the peak memory of the refresh (goal under 64 MB).
//
//   bench_brand_refresh [ROUNDS]    ROUNDS (default 5, the first one cold) of each program
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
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

#include "bench/BenchUsage.h"
#include "bench/ProcessBench.h"
#include "platform/net/URLSessionConfiguration.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBrands = 5000;
constexpr int kDefaultRounds = 5;  // the first is the cold one
constexpr const char* kToken = "bench-token";

struct Outcome {
  double seconds = 0;
  long maxRSSKiB = 0;
  int status = -1;
  std::string output;
};

// Runs `argv` with stdout captured (stderr dropped); wall time and peak memory of that child.
Outcome run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDERR_FILENO);
    ::close(fds[0]);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.maxRSSKiB = usage.ru_maxrss;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[ROUNDS]",
          "Times quillory-app brands refresh of 5,000 logos from quillory-assets serve against "
          "curl fetching the same logos (default 5 rounds, at least 2).",
          1)) {
    return *status;
  }
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : kDefaultRounds;
  // The refresh's session has the default configuration.
  const int sessionConnections =
      platform::URLSessionConfiguration::defaultConfiguration().httpMaximumConnectionsPerHost;
  const std::string binaryDir = QUILLORY_BINARY_DIR;
  const std::string app = binaryDir + "/tools/app/quillory-app";
  const std::string assets = binaryDir + "/tools/assets/quillory-assets";
  char pattern[] = "/tmp/quillory-refreshbench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);

  // Logos of 2 to 12 KB with a WebP header and incompressible bodies.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(2 * 1024, 12 * 1024);
  std::uniform_int_distribution<int> byte(0, 255);
  fs::create_directories(root / "logos");
  std::uintmax_t totalBytes = 0;
  for (int i = 0; i < kBrands; ++i) {
    std::string body = "RIFF\0\0\0\0WEBPVP8 ";
    body.resize(static_cast<std::size_t>(size(random)));
    for (std::size_t k = 16; k < body.size(); ++k) body[k] = static_cast<char>(byte(random));
    totalBytes += body.size();
    std::ofstream(root / "logos" / ("brand" + std::to_string(i) + ".webp"), std::ios::binary)
        << body;
  }
  const Outcome packed = run(
      {assets, "pack", "--logos", (root / "logos").string(), "--out", (root / "server").string()});
  if (packed.status != 0) {
    std::fprintf(stderr, "pack failed\n");
    return 1;
  }
  const quillory::bench::AssetServer server(assets, root / "server", kToken);

  // curl's list: the same logo URLs, the same header.
  const fs::path list = root / "curl.list";
  {
    std::ofstream out(list);
    out << "header = \"auth: Basic " << kToken << "\"\n";
    for (int i = 0; i < kBrands; ++i) {
      const std::string name = "brand" + std::to_string(i) + ".webp";
      out << "url = \"" << server.url() << "processed_images/" << name << "\"\n";
      out << "output = \"" << (root / "curl-out" / name).string() << "\"\n";
    }
  }

  // curl into a fresh folder with at most `parallel` transfers, and so connections, at once.
  const auto runCurl = [&](int parallel) {
    fs::remove_all(root / "curl-out");
    fs::create_directories(root / "curl-out");
    const Outcome curl = run({"curl", "--silent", "--fail", "--parallel", "--parallel-max",
                              std::to_string(parallel), "-K", list.string()});
    if (curl.status != 0) {
      std::fprintf(stderr, "curl failed with status %d\n", curl.status);
      std::exit(1);
    }
    return curl;
  };

  std::vector<double> ours;
  std::vector<double> peer;
  std::vector<double> samePeer;
  long oursPeakKiB = 0;
  long peerPeakKiB = 0;
  for (int round = 0; round < rounds; ++round) {
    const fs::path device = root / ("device" + std::to_string(round));
    fs::create_directories(device);
    std::ofstream(device / "settings.json") << R"({"assetServerURL": ")" << server.url()
                                            << R"(", "assetServerToken": ")" << kToken << R"("})";
    const Outcome refresh = run({app, "--device", device.string(), "brands", "refresh"});
    if (refresh.status != 0 ||
        refresh.output.find("\"didDownloadBrands\":true") == std::string::npos ||
        refresh.output.find("\"brands\":" + std::to_string(kBrands)) == std::string::npos) {
      std::fprintf(stderr, "refresh failed: %s\n", refresh.output.c_str());
      return 1;
    }
    ours.push_back(refresh.seconds);
    oursPeakKiB = std::max(oursPeakKiB, refresh.maxRSSKiB);

    fs::remove_all(device);

    const Outcome curl = runCurl(50);
    peer.push_back(curl.seconds);
    peerPeakKiB = std::max(peerPeakKiB, curl.maxRSSKiB);
    samePeer.push_back(runCurl(sessionConnections).seconds);
  }

  const std::vector<double> oursWarm(ours.begin() + 1, ours.end());
  const std::vector<double> peerWarm(peer.begin() + 1, peer.end());
  const std::vector<double> samePeerWarm(samePeer.begin() + 1, samePeer.end());
  std::printf("brand refresh of %d logos (%.1f MB) from quillory-assets on loopback, %d rounds\n",
              kBrands, static_cast<double>(totalBytes) / 1e6, rounds);
  std::printf(
      "  quillory-app brands refresh   cold %7.1f ms   warm median %7.1f ms   peak %6.1f MB\n",
      ours[0] * 1e3, median(oursWarm) * 1e3, static_cast<double>(oursPeakKiB) / 1024);
  std::printf(
      "  curl --parallel-max 50        cold %7.1f ms   warm median %7.1f ms   peak %6.1f MB\n",
      peer[0] * 1e3, median(peerWarm) * 1e3, static_cast<double>(peerPeakKiB) / 1024);
  std::printf("  curl --parallel-max %-2d        cold %7.1f ms   warm median %7.1f ms\n",
              sessionConnections, samePeer[0] * 1e3, median(samePeerWarm) * 1e3);
  std::printf("  ratio (ours / curl, warm medians) %.2f   goal <= 1.00; peak memory goal < 64 MB\n",
              median(oursWarm) / median(peerWarm));
  std::printf("  ratio with as many connections (ours / curl --parallel-max %d) %.2f\n",
              sessionConnections, median(oursWarm) / median(samePeerWarm));
  fs::remove_all(root);
  return 0;
}
