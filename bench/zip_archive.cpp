// Archiving 50 MB of log files with ZipWriter against Info-ZIP `zip -q -r` on the same files,
// both at the default deflate level, in the same run.
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchUsage.h"
#include "platform/zip/ZipWriter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 10 files of 5 MiB each give the 50 MB of input.
constexpr int kFiles = 10;
constexpr std::size_t kBytesPerFile = 5 * 1024 * 1024;
// With three rounds, index kRounds / 2 = 1 of the sorted times is the median.
constexpr int kRounds = 3;

// Lines in the shape of the day files, with varying numbers and words so that the text does not
// compress unrealistically well.
void writeLogFile(const fs::path& path, std::mt19937& random) {
  // Fifteen words, which matches the range 0..14 of the `word` distribution below.
  static const char* const kWords[] = {"refresh",  "catalog",  "baseline", "download", "logo",
                                       "finished", "started",  "status",   "request",  "cache",
                                       "widget",   "timeline", "entry",    "card",     "sync"};
  std::uniform_int_distribution<int> word(0, 14);
  std::uniform_int_distribution<int> number(0, 99999);
  std::string text;
  // The loop stops only after the line that crosses kBytesPerFile, so the spare 256 bytes cover
  // that last line without a reallocation.
  text.reserve(kBytesPerFile + 256);
  while (text.size() < kBytesPerFile) {
    char prefix[128];
    // The modulo operations keep the fields in clock ranges, for example an hour from 0 to 23 and
    // milliseconds from 0 to 999.
    std::snprintf(prefix, sizeof prefix,
                  "[05 Mar %02d:%02d:%02d.%03d] : [BrandCatalogStore.refresh(force:):%d] : "
                  "[\xF0\x9F\x97\x9E\xEF\xB8\x8F ] : [3.2:120] : ",
                  number(random) % 24, number(random) % 60, number(random) % 60,
                  number(random) % 1000, number(random) % 400);
    text += prefix;
    for (int w = 0; w < 8; ++w) {
      text += kWords[word(random)];
      text += ' ';
      // A number follows words 0, 3 and 6, giving three numbers per line.
      if (w % 3 == 0) text += std::to_string(number(random)) + ' ';
    }
    text += '\n';
  }
  std::ofstream(path, std::ios::binary) << text;
}

// The steady clock does not jump with changes to the wall clock; the result is in seconds.
double timeIt(auto&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "", "Archives 50 MB of log files with the zip writer against Info-ZIP zip.",
          0)) {
    return *status;
  }
  // mkdtemp overwrites the XXXXXX in place, which is why the pattern is a writable char array
  // rather than a string literal.
  char pattern[] = "/tmp/quillory-zipbench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fs::create_directories(root / "Logs");
  // The fixed seed makes every run write the same text, so archive sizes can be compared from one
  // run to the next.
  std::mt19937 random(42);
  std::vector<fs::path> files;
  std::string fileArguments;
  std::uintmax_t total = 0;
  for (int i = 0; i < kFiles; ++i) {
    // The names contain a space, and i runs from 0 to 9, so the day is always one digit.
    const fs::path file = root / "Logs" / ("app.quillory 2025-03-0" + std::to_string(i) + ".log");
    writeLogFile(file, random);
    files.push_back(file);
    total += fs::file_size(file);
    // Each path is wrapped in single quotes so that the shell passes a name with a space as one
    // argument.
    fileArguments += " '" + file.string() + "'";
  }

  std::vector<double> ours;
  std::vector<double> peer;
  std::uintmax_t oursSize = 0;
  std::uintmax_t peerSize = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path ourArchive = root / "ours.zip";
    const fs::path peerArchive = root / "peer.zip";
    // Both archives are removed before each round; zip given an existing archive updates it
    // instead of building a new one, which would skew the timing.
    fs::remove(ourArchive);
    fs::remove(peerArchive);
    ours.push_back(timeIt([&] {
      if (!platform::ZipWriter::createZipFile(ourArchive, files).ok()) std::abort();
    }));
    const std::string command = "zip -q -r '" + peerArchive.string() + "'" + fileArguments;
    peer.push_back(timeIt([&] {
      // std::system returns non-zero when the shell or zip fails; the benchmark then aborts rather
      // than time a failed run.
      if (std::system(command.c_str()) != 0) std::abort();
    }));
    // The sizes are taken from the last round; every round archives the same files.
    oursSize = fs::file_size(ourArchive);
    peerSize = fs::file_size(peerArchive);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  const double mb = static_cast<double>(total) / (1024.0 * 1024.0);
  std::printf("input                  %8.1f MB in %d files\n", mb, kFiles);
  std::printf("ZipWriter              %8.3f s  (%6.1f MB/s, archive %.1f MB)\n", ours[kRounds / 2],
              mb / ours[kRounds / 2], static_cast<double>(oursSize) / (1024.0 * 1024.0));
  std::printf("zip -q -r              %8.3f s  (%6.1f MB/s, archive %.1f MB)\n", peer[kRounds / 2],
              mb / peer[kRounds / 2], static_cast<double>(peerSize) / (1024.0 * 1024.0));
  // A value above 1 means zip took longer than ZipWriter; for example, 1.20 s against 1.00 s
  // prints 1.20.
  std::printf("time ratio (zip / ours) %7.2f (goal >= 1.00: ours no slower)\n",
              peer[kRounds / 2] / ours[kRounds / 2]);
  fs::remove_all(root);
  return 0;
}
