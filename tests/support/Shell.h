// Running a peer tool (unzip, zipinfo, a built program) from a test and capturing its output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace quillory::testing {

struct CommandResult {
  int status = -1;     // exit status; -1 when the command did not exit normally
  std::string output;  // standard output (and standard error when `withStderr`)
};

inline CommandResult runCommand(const std::string& command, bool withStderr = true) {
  CommandResult result;
  std::FILE* pipe = ::popen((withStderr ? command + " 2>&1" : command).c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    result.output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A path quoted for the shell (paths of tests hold blanks, never single quotes).
inline std::string shellQuoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace quillory::testing
