/*
 * Sets up a device root for one test: mkdtemp makes a fresh directory under the system temporary
 * directory, which is installed as the process's device root together with a main bundle. The
 * directory is removed, with everything in it, when the object is destroyed. container and
 * writeSettings build paths under that root, and writeFile and readFile write and read whole
 * files.
 */
#include "tests/support/TempDevice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "Globals/ProgramBundles.h"
#include "platform/foundation/Device.h"

namespace quillory::testing {

TempDevice::TempDevice(platform::Bundle bundle) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quillory-device-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("cannot create a temporary device root");
  root_ = made;
  platform::setDeviceRoot(root_);
  // A bundle with an empty identifier is replaced with the containing app's bundle.
  if (bundle.bundleIdentifier.empty()) bundle = quillory::containingAppBundle();
  platform::Bundle::setMain(std::move(bundle));
}

TempDevice::~TempDevice() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempDevice::container() const {
  auto path = platform::appGroupContainerPath(platform::appGroupIdentifier());
  std::filesystem::create_directories(path);
  return path;
}

void TempDevice::writeSettings(const std::string& json) const {
  writeFile(root_ / "settings.json", json);
}

void writeFile(const std::filesystem::path& path, const std::string& data) {
  std::filesystem::create_directories(path.parent_path());
  // Truncating means the file holds exactly data afterwards, however long it was before.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace quillory::testing
