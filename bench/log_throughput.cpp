// Lines per second through RotatingLogs::info into the day's file, against a plain spdlog
// asynchronous file logger writing lines of the same shape in the same run.
//
// Both sides hand over the same messages from one thread and are timed until the last line is
// in the file. RotatingLogs also feeds its console destination (sent to /dev/null here), as it
// does in the programs.
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Globals/ProgramBundles.h"
#include "Packages/RotatingLogs/RotatingLogs.h"
#include "bench/BenchUsage.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/logging/LogBackend.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLines = 400'000;
constexpr int kRounds = 3;

double rotatingLogsRun() {
  const auto start = Clock::now();
  for (int i = 0; i < kLines; ++i) {
    quillory::RotatingLogs::info(
        [i] { return "request " + std::to_string(i) + " finished with status 200 in 12 ms"; },
        "QuilloryResources/BrandCatalogStore.cpp", "refresh(force:)", 214);
  }
  platform::LogBackend::shared().flush();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double spdlogRun(const fs::path& file) {
  auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string());
  auto logger = std::make_shared<spdlog::async_logger>("peer", sink, pool,
                                                       spdlog::async_overflow_policy::block);
  logger->set_pattern("[%d %b %H:%M:%S.%e] : [%s.%!:%#] : [%l] : [1.0:1] : %v");
  const auto start = Clock::now();
  for (int i = 0; i < kLines; ++i) {
    const std::string message =
        "request " + std::to_string(i) + " finished with status 200 in 12 ms";
    logger->log(spdlog::source_loc{"BrandCatalogStore.cpp", 214, "refresh(force:)"},
                spdlog::level::info, message);
  }
  logger->flush();
  logger.reset();
  sink.reset();
  pool.reset();  // joins once every queued line is written
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "",
          "Lines per second through the rotating log files against an spdlog file logger.", 0)) {
    return *status;
  }
  char pattern[] = "/tmp/quillory-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  platform::setDeviceRoot(root);
  platform::Bundle::setMain(quillory::containingAppBundle());
  std::FILE* devNull = std::fopen("/dev/null", "w");
  platform::LogBackend::shared().setConsoleStream(devNull);
  quillory::RotatingLogs::rotateLogs(7, "bench.quillory");

  std::vector<double> ours;
  std::vector<double> peer;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(rotatingLogsRun());
    peer.push_back(spdlogRun(root / ("peer-" + std::to_string(round) + ".log")));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  const double oursRate = kLines / ours[kRounds / 2];
  const double peerRate = kLines / peer[kRounds / 2];
  std::printf("RotatingLogs::info      %10.0f lines/s (median of %d rounds of %d lines)\n",
              oursRate, kRounds, kLines);
  std::printf("spdlog async file       %10.0f lines/s\n", peerRate);
  std::printf("ratio (ours / spdlog)   %10.2f (goal >= 0.80)\n", oursRate / peerRate);

  platform::LogBackend::shared().removeAllDestinations();
  std::fclose(devNull);
  fs::remove_all(root);
  return 0;
}
