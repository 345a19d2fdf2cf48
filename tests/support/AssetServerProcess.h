// quillory-assets serve as a child process for tests: started on a free loopback port, its URL
// read from the first line it prints, stopped with SIGTERM when the object goes away.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillory::testing {

// Owns one running quillory-assets server from construction until stop() or destruction; copying
// is deleted, so only one object ever signals and reaps the child.
class AssetServerProcess {
 public:
  AssetServerProcess(const std::filesystem::path& root, const std::optional<std::string>& token,
                     const std::vector<std::string>& extraArgs = {}) {
    // Port 0 leaves the choice of port to the server, which reports the port it got in the URL on
    // its first line.
    std::vector<std::string> args = {
        std::string(QUILLORY_BINARY_DIR) + "/tools/assets/quillory-assets",
        "serve",
        "--root",
        root.string(),
        "--port",
        "0"};
    if (token) args.insert(args.end(), {"--token", *token});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    // In the child the pipe's write end becomes standard output; 127 is the child's status when
    // execv fails, and the parent then finds no URL and throws.
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') firstLine_ += c;
    const auto start = firstLine_.find("http://");
    const auto end = firstLine_.rfind('"');
    if (start == std::string::npos || end == std::string::npos || end < start) {
      stop();
      throw std::runtime_error("quillory-assets did not print its URL: " + firstLine_);
    }
    url_ = firstLine_.substr(start, end - start);
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
  }
  ~AssetServerProcess() { stop(); }
  AssetServerProcess(const AssetServerProcess&) = delete;
  AssetServerProcess& operator=(const AssetServerProcess&) = delete;

  // "http://127.0.0.1:PORT/"
  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] const std::string& firstLine() const { return firstLine_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Sends SIGTERM and waits; the exit status, or -1 when it did not exit normally.
  int stop() {
    // A second call, or a call after a failed fork, returns the stored status without signalling
    // anything.
    if (pid_ <= 0) return exitStatus_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return exitStatus_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  int exitStatus_ = -1;
  std::string firstLine_;
  std::string url_;
};

}  // namespace quillory::testing
