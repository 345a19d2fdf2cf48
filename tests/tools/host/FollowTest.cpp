// quillory-host follow: a running host answers reload requests made by other programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <string>

#include "platform/widgetkit/WidgetCenter.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory {
namespace {

using quillory::testing::hostProgram;
using quillory::testing::runHost;

// quillory-host follow as a child process whose output lines the test reads.
class FollowingHost {
 public:
  // The child's standard output becomes the pipe's write end; its standard error stays the test's.
  // If execl fails, _exit(127) keeps the child from running on in the test's own code. The parent
  // closes the write end, so a read sees end of file once the child exits.
  explicit FollowingHost(const std::filesystem::path& device) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      const std::string program = hostProgram().string();
      const std::string root = device.string();
      ::execl(program.c_str(), program.c_str(), "--device", root.c_str(), "follow", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~FollowingHost() {
    // A host still running is stopped before its pipe is closed.
    if (pid_ > 0) (void)stop();
    ::close(out_);
  }

  // The next line, or "" when none comes within ten seconds.
  std::string nextLine() {
    // A line already buffered is returned before any read. A ten-second poll timeout or end of
    // file returns "" and keeps any partial line in buffer_.
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, 10000) <= 0) return {};
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // SIGTERM is the only way the host is asked to stop; the test expects exit status 0, and death
  // by the signal gives -1. pid_ becomes -1, so the destructor does not signal again.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// A placed widget and a reload request made before following leave one pending request, which the
// first round's line answers. Rounds 1 and 2 each make a new request, and each answer clears one
// request and reloads the one placed widget.
TEST(HostFollow, AnswersEveryReloadRequestUntilStopped) {
  quillory::testing::TempDevice device;
  ASSERT_EQ(runHost(device.root(), {"place", "--kind", "QuilloryWidget", "--family", "systemSmall"})
                .status,
            0);
  // A request made before the host follows is answered as soon as it starts.
  platform::WidgetCenter::shared().reloadAllTimelines();
  EXPECT_EQ(runHost(device.root(), {"widgets"}).json.at("pendingReloadRequests"), 1);

  FollowingHost host(device.root());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Round 0 makes no request of its own; its line answers the earlier request.
    if (round > 0) platform::WidgetCenter::shared().reloadAllTimelines();
    const std::string line = host.nextLine();
    ASSERT_FALSE(line.empty());
    const auto answer = boost::json::parse(line).as_object();
    EXPECT_EQ(answer.at("reloadRequestsCleared"), 1);
    const auto& reloaded = answer.at("reloaded").as_array();
    ASSERT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(reloaded[0].at("kind"), "QuilloryWidget");
    EXPECT_TRUE(reloaded[0].as_object().contains("timeline"));
  }
  EXPECT_EQ(host.stop(), 0);
  // After stopping, no request is left pending.
  EXPECT_EQ(runHost(device.root(), {"widgets"}).json.at("pendingReloadRequests"), 0);
}

}  // namespace
}  // namespace quillory
