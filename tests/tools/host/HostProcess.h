// Runs quillory-host and the widget extension as child processes for the tests.
#pragma once

#include <sys/types.h>

#include <boost/json/value.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace quillory::testing {

struct HostRun {
  int status = -1;          // exit status
  std::string out;          // standard output
  boost::json::value json;  // standard output parsed (null when it is not JSON)
};

[[nodiscard]] std::filesystem::path hostProgram();
[[nodiscard]] std::filesystem::path extensionProgram();
[[nodiscard]] std::filesystem::path watchExtensionProgram();

// quillory-host --device DEVICE ARGS...
[[nodiscard]] HostRun runHost(const std::filesystem::path& device,
                              const std::vector<std::string>& args);

// The extension program (the widget extension unless told) with pipes on its standard input and
// output.
class ExtensionProcess {
 public:
  explicit ExtensionProcess(const std::filesystem::path& device,
                            const std::filesystem::path& program = extensionProgram());
  ~ExtensionProcess();
  ExtensionProcess(const ExtensionProcess&) = delete;
  ExtensionProcess& operator=(const ExtensionProcess&) = delete;

  // Sends one line and reads one answer line (empty when the process ended).
  [[nodiscard]] std::string exchange(const std::string& line);
  // Closes its input and waits for its exit status.
  int finish();

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace quillory::testing
