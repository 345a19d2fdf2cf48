/*
 * Returns the value of the first KEY=value line whose key matches exactly, with one matching pair
 * of surrounding quotes removed.
 */
#include "platform/foundation/OSRelease.h"

#include <fstream>

namespace platform {

std::string osReleaseValue(std::string_view key, const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Key "VERSION" skips "VERSION_ID=..." because the byte right after the key must be '='.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != '=') {
      continue;
    }
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

}  // namespace platform
