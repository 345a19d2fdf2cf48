// The command line of a benchmark program: --help says what it measures and what its arguments
// are; an argument that is no whole number (where numbers are expected) is refused before any
// work starts.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace quillory::bench {

// The exit status when the program should end now (0 after --help, 2 for a bad argument);
// `numbers` is how many leading arguments must be whole numbers, and only `others` (-1: any
// number of) arguments may follow them.
inline std::optional<int> checkArguments(int argc, char** argv, const char* usage,
                                         const char* description, int numbers, int others = 0) {
  const char* name = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  name = name != nullptr ? name + 1 : (argc > 0 ? argv[0] : "bench");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("Usage: %s %s\n\n%s\n", name, usage, description);
      return 0;
    }
  }
  for (int i = 1; i < argc && i <= numbers; ++i) {
    char* end = nullptr;
    const long value = std::strtol(argv[i], &end, 10);
    if (*argv[i] == '\0' || *end != '\0' || value < 1) {
      std::fprintf(stderr, "%s: \"%s\" is not a whole number above 0 (see %s --help)\n", name,
                   argv[i], name);
      return 2;
    }
  }
  if (others >= 0 && argc - 1 > numbers + others) {
    std::fprintf(stderr, "%s: unexpected argument \"%s\" (see %s --help)\n", name,
                 argv[numbers + others + 1], name);
    return 2;
  }
  return std::nullopt;
}

}  // namespace quillory::bench
