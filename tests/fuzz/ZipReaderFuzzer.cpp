// Unpacks arbitrary bytes as a zip archive into a scratch folder and checks that nothing landed
// outside it: the folder around the destination holds the destination only, and every link below
// the destination resolves inside it.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/zip/ZipReader.h"

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path path = [] {
    // A memory file system where there is one: every input writes and removes a small tree.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    std::string pattern = (base / "zip-reader-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return fs::path(pattern);
  }();
  return path;
}

[[noreturn]] void escaped(const fs::path& what) {
  std::fprintf(stderr, "unpacked outside the destination: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = scratch() / "input.zip";
  const fs::path box = scratch() / "box";
  const fs::path out = box / "out";
  std::error_code ec;
  fs::remove_all(box, ec);
  fs::create_directories(out);
  {
    std::ofstream file(archive, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  (void)platform::ZipReader::unzipFile(archive, out);

  for (const auto& entry : fs::directory_iterator(box)) {
    if (entry.path() != out) escaped(entry.path());
  }
  const fs::path root = fs::canonical(out);
  for (auto it = fs::recursive_directory_iterator(out, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink()) continue;
    std::error_code resolveError;
    const fs::path resolved = fs::weakly_canonical(it->path(), resolveError);
    if (resolveError) continue;  // a loop of links leads nowhere
    const auto [mismatch, end] = std::mismatch(root.begin(), root.end(), resolved.begin());
    if (mismatch != root.end()) escaped(it->path());
  }
  return 0;
}
