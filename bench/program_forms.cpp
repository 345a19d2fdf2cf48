// Two builds of the same programs against each other, as whole processes: a build that keeps a
// speed measure beside a build of its plain form. Each folder is a build folder (the programs in
// tools/host/ and QuilloryWidgetExtension/) or a folder holding quillory-host and
// QuilloryWidgetExtension side by side; the host starts the extension it finds there. Every request
// runs interleaved in one run, round by round: both sides cold, then both warm, so that the load
// of a shared machine falls on both alike; the side that goes first alternates from round to round.
//
// Cold: the programs' files dropped from the page cache first, and once with the shared
// libraries they load as well (pages that other processes of the machine have mapped stay);
// warm: right after the cold runs. For each request it prints the median wall time of each side
// cold and warm, the ratio of the medians (second / first), the median peak resident memory, and
// the load average.
//
//   bench_program_forms [runs] FIRST_DIR SECOND_DIR      (default 21 runs)
//
// For instance the programs' built-in ICU against ICU's shared libraries: a second build folder
// configured with -DQUILLORY_SHARED_ICU=ON, then
//   build/gcc/bench/bench_program_forms build/gcc build/shared-icu
//
// Requests (the card lists carry 2.2 KB barcode pictures):
//   timeline 30       quillory-host timeline, single card, 30-card list
//   timeline 1,000    the same on a 1,000-card list
//   reload 3          quillory-host reload of three placed widgets (one extension process, three
//                     timeline requests) on the 1,000-card list
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchUsage.h"
#include "bench/ProcessBench.h"

namespace {

namespace fs = std::filesystem;
namespace bench = quillory::bench;

// Drops a file's pages from the page cache (pages mapped by a running process stay).
void evict(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The shared libraries a program loads at start, as the dynamic loader lists them.
std::vector<fs::path> librariesOf(const fs::path& program) {
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" + program.string() + "'";
  std::vector<fs::path> found;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return found;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // "\tlibname.so.1 => /path/libname.so.1 (0x...)" or "\t/lib64/ld-linux-x86-64.so.2 (0x...)"
    std::string text(line);
    const std::size_t arrow = text.find("=> ");
    std::size_t start = arrow != std::string::npos ? arrow + 3 : text.find('/');
    if (start == std::string::npos) continue;
    const std::size_t end = text.find(" (", start);
    if (end != std::string::npos && text[start] == '/')
      found.emplace_back(text.substr(start, end - start));
  }
  ::pclose(pipe);
  return found;
}

struct Form {
  fs::path dir;
  fs::path programs[2];             // the host, then the extension
  std::vector<fs::path> libraries;  // of both programs

  explicit Form(const fs::path& folder) : dir(fs::absolute(folder)) {
    const bool buildFolder = fs::exists(dir / "tools/host/quillory-host");
    programs[0] = buildFolder ? dir / "tools/host/quillory-host" : dir / "quillory-host";
    programs[1] = buildFolder ? dir / "QuilloryWidgetExtension/QuilloryWidgetExtension"
                              : dir / "QuilloryWidgetExtension";
  }
  [[nodiscard]] std::string host() const { return programs[0].string(); }
  void evictPrograms() const {
    for (const fs::path& program : programs) evict(program);
  }
  void evictLibraries() const {
    for (const fs::path& library : libraries) evict(library);
  }
};

struct Figures {
  std::vector<double> cold, coldest, warm, peakMB;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void compare(const char* label, const Form& first, const Form& second,
             const std::vector<std::string>& request, int runs) {
  Figures figures[2];
  const Form* forms[2] = {&first, &second};
  auto command = [&](const Form& form) {
    std::vector<std::string> args{form.host()};
    args.insert(args.end(), request.begin(), request.end());
    return args;
  };
  for (int i = 0; i < runs; ++i) {
    // Which side goes first alternates from round to round: a run right after the other side's
    // may find the machine in another state.
    const int order[2] = {i % 2, 1 - i % 2};
    for (int f : order) {
      forms[f]->evictPrograms();
      forms[f]->evictLibraries();
      figures[f].coldest.push_back(bench::runChildOrExit(command(*forms[f])).milliseconds);
    }
    for (int f : order) {
      forms[f]->evictPrograms();
      figures[f].cold.push_back(bench::runChildOrExit(command(*forms[f])).milliseconds);
    }
    for (int f : order) {
      const bench::ChildRun run = bench::runChildOrExit(command(*forms[f]));
      figures[f].warm.push_back(run.milliseconds);
      figures[f].peakMB.push_back(static_cast<double>(run.maxRSSKiB) / 1024.0);
    }
  }
  double load[1] = {0};
  ::getloadavg(load, 1);
  auto pair = [&](const char* name, const std::vector<double> Figures::*runs) {
    const double a = median(figures[0].*runs), b = median(figures[1].*runs);
    std::printf("  %-36s %7.1f ms %7.1f ms  ratio %.2f\n", name, a, b, b / a);
  };
  std::printf("%s  [load average %.1f]\n", label, load[0]);
  pair("cold (programs and libraries dropped)", &Figures::coldest);
  pair("cold (programs dropped)", &Figures::cold);
  pair("warm", &Figures::warm);
  std::printf("  %-36s %7.1f MB %7.1f MB\n", "peak memory (warm)", median(figures[0].peakMB),
              median(figures[1].peakMB));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = quillory::bench::checkArguments(
          argc, argv, "[RUNS] FIRST_DIR SECOND_DIR",
          "Times widget requests of the programs of two builds against each other, interleaved, "
          "cold and warm (default 21 runs). Each folder is a build folder, or holds quillory-host "
          "and QuilloryWidgetExtension side by side.",
          0, 3)) {
    return *status;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  int runs = 21;
  if (!args.empty() && !args[0].empty() &&
      args[0].find_first_not_of("0123456789") == std::string::npos) {
    char* end = nullptr;
    runs = static_cast<int>(std::strtol(args[0].c_str(), &end, 10));
    if (args[0].empty() || *end != '\0' || runs < 3) {
      std::fprintf(stderr, "bench_program_forms: \"%s\" is not a number of runs of 3 or more\n",
                   args[0].c_str());
      return 2;
    }
    args.erase(args.begin());
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "bench_program_forms: name two build folders (see --help)\n");
    return 2;
  }
  Form first(args[0]), second(args[1]);
  for (Form* form : {&first, &second}) {
    for (const fs::path& program : form->programs) {
      if (::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_program_forms: no program %s\n", program.c_str());
        return 2;
      }
      for (fs::path& library : librariesOf(program)) form->libraries.push_back(std::move(library));
    }
  }

  const fs::path device =
      fs::temp_directory_path() / ("quillory-program-forms-" + std::to_string(::getpid()));
  fs::remove_all(device);
  const fs::path items = device / "Containers/Shared/AppGroup/group.app.quillory/Items/items.json";
  const std::string deviceOption = "--device=" + device.string();
  std::printf("first: %s\nsecond: %s\n%d runs each; medians; ratio = second / first\n",
              first.dir.c_str(), second.dir.c_str(), runs);

  std::string uuid = bench::writeCardList(items, 30, 2200);
  compare("timeline 30", first, second,
          {deviceOption, "timeline", "--kind", "QuilloryWidget", "--family", "systemSmall",
           "--card-id", uuid},
          runs);
  uuid = bench::writeCardList(items, 1000, 2200);
  compare("timeline 1,000", first, second,
          {deviceOption, "timeline", "--kind", "QuilloryWidget", "--family", "systemSmall",
           "--card-id", uuid},
          runs);
  for (const char* family : {"systemSmall", "systemMedium", "systemSmall"}) {
    bench::runChildOrExit({first.host(), deviceOption, "place", "--kind", "QuilloryWidget",
                           "--family", family, "--card-id", uuid});
  }
  compare("reload 3", first, second, {deviceOption, "reload"}, runs);
  fs::remove_all(device);
  return 0;
}
