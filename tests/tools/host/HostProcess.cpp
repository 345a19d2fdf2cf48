/*
 * Starts the host and extension programs as child processes, with standard output on a pipe and
 * standard error discarded. runHost runs one command to its end, reading all output before
 * waiting, and then parses it as JSON. ExtensionProcess keeps a child running and trades lines
 * with it through exchange until finish closes both pipes and reaps it. Both share spawn, which
 * wires the child's standard input to a given descriptor or /dev/null and passes on the test's
 * current environment.
 */
#include "tests/tools/host/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <stdexcept>

extern char** environ;

namespace quillory::testing {
namespace {

std::filesystem::path binaryDir() {
  if (const char* dir = std::getenv("QUILLORY_BINARY_DIR"); dir != nullptr) return dir;
  return QUILLORY_BINARY_DIR;
}

pid_t spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd) {
  std::vector<char*> argv;
  // posix_spawn takes char* const[], so the const is cast away; the strings are not written.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A negative stdinFd means the child reads /dev/null.
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  // Log lines of the children stay out of the test's output.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // environ is read at the moment of the call, so variables the test sets with setenv reach the
  // child.
  const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

}  // namespace

std::filesystem::path hostProgram() { return binaryDir() / "tools/host/quillory-host"; }
std::filesystem::path extensionProgram() {
  return binaryDir() / "QuilloryWidgetExtension/QuilloryWidgetExtension";
}
std::filesystem::path watchExtensionProgram() {
  return binaryDir() / "QuilloryWidgetWatchExtension/QuilloryWidgetWatchExtension";
}

HostRun runHost(const std::filesystem::path& device, const std::vector<std::string>& args) {
  std::vector<std::string> all{hostProgram().string(), "--device", device.string()};
  all.insert(all.end(), args.begin(), args.end());
  int out[2];
  // O_CLOEXEC keeps other children from inheriting these ends; dup2 in the file actions gives the
  // child its own copy of stdout. The parent must close its write end, or the read loop would
  // never see end of file.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = spawn(all, -1, out[1]);
  ::close(out[1]);
  HostRun run;
  char chunk[65536];
  for (;;) {
    // Reading everything before waitpid keeps the child from blocking on a full pipe. EINTR
    // retries; end of file or another error ends the output.
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported as 128 plus the signal number.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  boost::system::error_code ec;
  run.json = boost::json::parse(run.out, ec);
  if (ec) run.json = nullptr;
  return run;
}

ExtensionProcess::ExtensionProcess(const std::filesystem::path& device,
                                   const std::filesystem::path& program) {
  ::setenv("QUILLORY_DEVICE", device.c_str(), 1);
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  pid_ = spawn({program.string()}, in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

ExtensionProcess::~ExtensionProcess() { finish(); }

// A short write, a 30-second wait with no data, or end of file gives ""; bytes after the first
// newline stay in buffer_ for the next call.
std::string ExtensionProcess::exchange(const std::string& line) {
  const std::string data = line + "\n";
  if (::write(in_, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return {};
  for (;;) {
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string answer = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return answer;
    }
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return {};
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Closing the input gives the child end of file, which lets it exit. pid_ becomes 0, so a second
// call or the destructor returns -1 without waiting again.
int ExtensionProcess::finish() {
  if (pid_ <= 0) return -1;
  ::close(in_);
  ::close(out_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quillory::testing
