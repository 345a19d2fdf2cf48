// A temporary device root for one test: created empty, installed as the process's device root,
// and removed with everything below it when the fixture ends.
#pragma once

#include <filesystem>
#include <string>

#include "Globals/ProgramBundles.h"
#include "platform/foundation/Bundle.h"

namespace quillory::testing {

class TempDevice {
 public:
  // Installs `bundle` as the main bundle (the containing app's by default).
  explicit TempDevice(platform::Bundle bundle = quillory::containingAppBundle());
  ~TempDevice();
  TempDevice(const TempDevice&) = delete;
  TempDevice& operator=(const TempDevice&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  // The app-group container of the device's group (created).
  [[nodiscard]] std::filesystem::path container() const;
  // Writes `settings.json` of the device root.
  void writeSettings(const std::string& json) const;

 private:
  std::filesystem::path root_;
};

// Writes `data` to `path`, creating its folder.
void writeFile(const std::filesystem::path& path, const std::string& data);
[[nodiscard]] std::string readFile(const std::filesystem::path& path);

}  // namespace quillory::testing
