// Activation of a staged seed archive of 5,000 logos (2 to 12 KB each, about 35 MB) by
// `quillory-app brands activate-staged`, against `unzip -q` and `bsdtar -xf` extracting the same
// archive into a fresh folder, interleaved in one run. Prints the cold (first) and warm (median)
// wall times of each with the median CPU time, the ratios of the medians against the peers, and
// the peak resident memory of the activation; then the activation of an archive three times as
// large, whose peak memory must not grow with it.
//
//   bench_seed_activation [rounds]
#include <sys/resource.h>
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
#include "platform/zip/ZipWriter.h"

namespace {

namespace fs = std::filesystem;

// Figures of one child process: wall and CPU time in seconds, and its peak resident memory in KiB.
struct Outcome {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system
  long maxRSSKiB = 0;
};

// Any exit other than a normal exit with status 0, including death by a signal, ends the whole
// benchmark with status 1 so that no partial timing is printed.
Outcome run(const std::vector<std::string>& args) {
  // Every run starts with nothing left to write back from the preparation before it.
  ::sync();
  const quillory::bench::ChildRun child = quillory::bench::runChild(args, "");
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
    std::fprintf(stderr, "%s failed\n", args.front().c_str());
    std::exit(1);
  }
  // Child times arrive in milliseconds and are turned into seconds here; Series::add turns them
  // back into milliseconds.
  return {child.milliseconds / 1e3, child.cpuMilliseconds / 1e3, child.maxRSSKiB};
}

// A server root's seed archive: catalog, watermark and `count` logos of random bytes.
fs::path makeArchive(const fs::path& work, int count) {
  // The folder name carries the count, so the 5,000-logo and 15,000-logo archives are built apart.
  const fs::path seed = work / ("seed-" + std::to_string(count));
  fs::create_directories(seed / "processed_images");
  // The fixed seed makes the archive for a given count the same on every run.
  std::mt19937 random(7);
  // Logo sizes run from 2048 to 12288 bytes inclusive, averaging 7168. For 5,000 logos that is
  // about 35.8 MB.
  std::uniform_int_distribution<int> size(2048, 12288);
  std::string catalog = "{";
  for (int i = 0; i < count; ++i) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "brand%05d", i);
    // Each logo keeps this 16-byte leading string. The smallest size, 2048, is far above 16, so
    // the resize never cuts into it, and the loop below fills only the bytes after it.
    std::string bytes = "RIFF....WEBPVP8 ";
    bytes.resize(static_cast<std::size_t>(size(random)));
    // Random bytes barely compress, so the archive stays about as large as the logos themselves.
    for (std::size_t b = 16; b < bytes.size(); ++b) bytes[b] = static_cast<char>(random());
    std::ofstream(seed / "processed_images" / (std::string(folder) + ".webp"), std::ios::binary)
        << bytes;
    if (i > 0) catalog += ',';
    // An entry reads, for logo 3: "brand00003":{"name":"Brand 3","folder":"brand00003",...}. A
    // comma is put before every entry after the first.
    catalog += "\"" + std::string(folder) + R"(":{"name":"Brand )" + std::to_string(i) +
               R"(","folder":")" + folder + R"(","url":"brand)" + std::to_string(i) +
               R"(.example","tld":"example","color":"#336699","modified":1,"old_folder":""})";
  }
  catalog += "}";
  std::ofstream(seed / "processed_brands.json") << catalog;
  std::ofstream(seed / "watermark.txt") << "2026-03-05";
  const fs::path archive = work / ("logos-" + std::to_string(count) + ".zip");
  // A failure to build the archive ends the benchmark with status 2, apart from the status 1 of a
  // failed timed run.
  if (!platform::ZipWriter::createZipFile(
           archive,
           {seed / "processed_brands.json", seed / "watermark.txt", seed / "processed_images"})
           .ok()) {
    std::fprintf(stderr, "cannot write the archive\n");
    std::exit(2);
  }
  // Only the archive is kept; the loose seed files are deleted.
  fs::remove_all(seed);
  return archive;
}

struct Series {
  explicit Series(const char* label) : name(label) {}

  const char* name;
  std::vector<double> times;
  std::vector<double> cpuTimes;
  long peakKiB = 0;

  // peakKiB keeps the largest peak over all runs, not a median.
  void add(const Outcome& o) {
    times.push_back(o.seconds * 1000);
    cpuTimes.push_back(o.cpuSeconds * 1000);
    peakKiB = std::max(peakKiB, o.maxRSSKiB);
  }
  // Unlike median(), the CPU median includes the cold first run.
  [[nodiscard]] double cpuMedian() const {
    std::vector<double> sorted = cpuTimes;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  [[nodiscard]] double cold() const { return times.front(); }
  // Leaves out the cold first run, so at least two runs are needed. With 9 rounds the 8 warm times
  // are sorted and element 4 is taken, the upper of the middle two.
  [[nodiscard]] double median() const {
    std::vector<double> warm(times.begin() + 1, times.end());
    std::sort(warm.begin(), warm.end());
    return warm[warm.size() / 2];
  }
};

void compare(const fs::path& bin, const fs::path& work, int count, int rounds, bool withPeers) {
  const fs::path archive = makeArchive(work, count);
  const std::string app = (bin / "tools/app/quillory-app").string();
  Series ours{"quillory-app brands activate-staged"};
  Series unzip{"unzip -q"};
  Series bsdtar{"bsdtar -xf"};
  // Each round rebuilds the device folder from nothing and copies the archive in as logos.zip, so
  // each activation starts from the same staged state.
  for (int round = 0; round < rounds; ++round) {
    const fs::path device = work / "device";
    fs::remove_all(device);
    const fs::path container = device / "Containers/Shared/AppGroup/group.app.quillory";
    fs::create_directories(container);
    fs::copy_file(archive, container / "logos.zip");
    ours.add(run({app, "--device", device.string(), "brands", "activate-staged"}));
    // The presence of this file is the only check that the activation did its work; without it the
    // run counts as failed.
    if (!fs::exists(container / "baseline-state.json")) {
      std::fprintf(stderr, "the activation did not install the baseline\n");
      std::exit(1);
    }
    // Without peers their Series stay empty, and the print loop below skips them.
    if (!withPeers) continue;
    const fs::path out = work / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    // Each peer extracts into an emptied folder, so no tool finds files left by an earlier run.
    unzip.add(run({"unzip", "-q", archive.string(), "-d", out.string()}));
    fs::remove_all(out);
    fs::create_directories(out);
    bsdtar.add(run({"bsdtar", "-xf", archive.string(), "-C", out.string()}));
  }
  std::printf("%d logos, %.1f MB archive, %d rounds (cold = first, warm = median of the rest)\n",
              count, static_cast<double>(fs::file_size(archive)) / 1e6, rounds);
  for (const Series* s : {&ours, &unzip, &bsdtar}) {
    if (s->times.empty()) continue;
    std::printf("  %-38s cold %7.1f ms  warm %7.1f ms  CPU %6.1f ms  peak RSS %5.1f MB\n", s->name,
                s->cold(), s->median(), s->cpuMedian(), static_cast<double>(s->peakKiB) / 1024.0);
  }
  // The ratios need the peers' medians, which only exist when peers ran; otherwise their empty
  // lists would be indexed.
  if (withPeers) {
    std::printf(
        "  ratio activation/unzip %.2f wall, %.2f CPU (goal <= 1.0); activation/bsdtar %.2f "
        "wall, %.2f CPU\n",
        ours.median() / unzip.median(), ours.cpuMedian() / unzip.cpuMedian(),
        ours.median() / bsdtar.median(), ours.cpuMedian() / bsdtar.cpuMedian());
  }
  std::printf("  activation peak RSS %.1f MB (goal < 32 MB)\n",
              static_cast<double>(ours.peakKiB) / 1024.0);
  fs::remove_all(work / "device");
  fs::remove_all(work / "out");
  fs::remove(archive);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[ROUNDS]",
          "Times quillory-app brands activate-staged of a 5,000-logo seed archive against unzip "
          "and bsdtar (default 9 rounds, at least 2).",
          1)) {
    return *status;
  }
  // At least 2 rounds, so Series::median has a warm run. A non-numeric argument gives 0 and thus
  // 2.
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 9;
  // The environment variable, when set, overrides the build folder compiled in.
  const fs::path bin = std::getenv("QUILLORY_BINARY_DIR")
                           ? fs::path(std::getenv("QUILLORY_BINARY_DIR"))
                           : fs::path(QUILLORY_BINARY_DIR);
  char pattern[] = "/tmp/quillory-seedbench-XXXXXX";
  const fs::path work = ::mkdtemp(pattern);
  ::unsetenv("QUILLORY_DEVICE");
  compare(bin, work, 5000, rounds, true);
  // The archive three times as large runs only 3 rounds and without peers. Its printed peak memory
  // is set against the 5,000-logo figure.
  compare(bin, work, 15000, 3, false);
  fs::remove_all(work);
  return 0;
}
