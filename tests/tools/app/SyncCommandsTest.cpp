// quillory-app sync as a real process: its status and report, and a watch that follows changes
// another process makes to the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using quillory::testing::runCommand;
using quillory::testing::shellQuoted;
using quillory::testing::TempDevice;

const fs::path kApp = fs::path(QUILLORY_BINARY_DIR) / "tools/app/quillory-app";
const fs::path kHost = fs::path(QUILLORY_BINARY_DIR) / "tools/host/quillory-host";

std::string tool(const fs::path& program, const fs::path& device, const std::string& args) {
  return shellQuoted(program) + " --device " + shellQuoted(device) + " " + args;
}

json::object parseObject(const std::string& text) {
  boost::system::error_code ec;
  json::value value = json::parse(text, ec);
  if (ec || !value.is_object()) {
    ADD_FAILURE() << "not one JSON object: " << text;
    return {};
  }
  return value.as_object();
}

std::string rowValue(const json::object& status, std::string_view title) {
  for (const auto& row : status.at("rows").as_array()) {
    if (row.at("title").as_string() == title) return std::string(row.at("value").as_string());
  }
  return "<no row>";
}

TEST(SyncCommands, StatusAndDiagnosticsOfTheDevice) {
  TempDevice device;
  device.writeSettings(R"({"iCloudAccount": "noAccount", "networkPath": "wifi"})");
  auto run = runCommand(tool(kApp, device.root(), "sync status"), false);
  ASSERT_EQ(run.status, 0) << run.output;
  json::object status = parseObject(run.output);
  EXPECT_EQ(status.at("summary").as_object(), (json::object{{"status", "accountNotAvailable"},
                                                            {"symbol", "lock.icloud"},
                                                            {"message", "Account not available"}}));
  EXPECT_EQ(status.at("phases").at("import").as_object(),
            (json::object{{"label", "Not started"}, {"detail", "Not started"}}));
  EXPECT_EQ(status.at("networkAvailable"), json::value(true));
  EXPECT_EQ(status.at("accountStatus"), json::value("noAccount"));
  EXPECT_EQ(status.at("rows").as_array().size(), 15u);
  EXPECT_EQ(rowValue(status, "iCloud account status"), "No account");

  // A failing account query leaves the status unknown and shows its error.
  device.writeSettings(R"({"iCloudAccount": "error: Not signed in", "networkPath": "none"})");
  run = runCommand(tool(kApp, device.root(), "sync status"), false);
  ASSERT_EQ(run.status, 0) << run.output;
  status = parseObject(run.output);
  EXPECT_EQ(status.at("summary").at("status"), json::value("noNetwork"));
  EXPECT_EQ(status.at("networkAvailable"), json::value(false));
  EXPECT_TRUE(status.at("accountStatus").is_null());
  EXPECT_EQ(rowValue(status, "Account status error"), "Not signed in");

  run = runCommand(tool(kApp, device.root(), "sync diagnostics"), false);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.output.starts_with("Summary: No network\nShould be syncing: No\n")) << run.output;
  EXPECT_NE(run.output.find("\nAccount status error: Not signed in\n"), std::string::npos);
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 15);
}

// A running `sync watch` with its standard output on a pipe.
class Watch {
 public:
  explicit Watch(const fs::path& device) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, STDERR_FILENO);
      ::execl(kApp.c_str(), kApp.c_str(), "--device", device.c_str(), "sync", "watch", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Watch() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Reads lines until one satisfies `wanted`; false when the program ends first or nothing comes
  // for a long while (a guard against a hang, not a speed check).
  bool waitFor(const std::function<bool(const json::object&)>& wanted) {
    for (;;) {
      for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (wanted(parseObject(line))) return true;
      }
      pollfd entry{out_, POLLIN, 0};
      if (::poll(&entry, 1, 20000) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Asks the program to stop; its exit status.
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

TEST(SyncCommands, WatchFollowsAccountAndNetworkChangesOfOtherProcesses) {
  TempDevice device;
  device.writeSettings(R"({"networkPath": "wifi"})");
  Watch watch(device.root());
  // The first publication is the account refresh, then the first network path.
  ASSERT_TRUE(watch.waitFor(
      [](const json::object& s) { return s.at("accountStatus") == json::value("available"); }));
  ASSERT_TRUE(watch.waitFor(
      [](const json::object& s) { return s.at("networkAvailable") == json::value(true); }));

  using Clock = std::chrono::steady_clock;
  auto started = Clock::now();
  ASSERT_EQ(runCommand(tool(kHost, device.root(), "icloud-account noAccount"), false).status, 0);
  ASSERT_TRUE(watch.waitFor([](const json::object& s) {
    return s.at("accountStatus") == json::value("noAccount") &&
           s.at("summary").at("status") == json::value("accountNotAvailable");
  }));
  const auto accountLatency = Clock::now() - started;

  started = Clock::now();
  ASSERT_EQ(runCommand(tool(kHost, device.root(), "network-path none"), false).status, 0);
  ASSERT_TRUE(watch.waitFor([](const json::object& s) {
    return s.at("networkAvailable") == json::value(false) &&
           s.at("summary").at("status") == json::value("noNetwork");
  }));
  const auto networkLatency = Clock::now() - started;
  // Reported for the reader; speed is measured in the benchmarks, not asserted here.
  ::testing::Test::RecordProperty(
      "accountChangeMs",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(accountLatency).count()));
  ::testing::Test::RecordProperty(
      "networkChangeMs",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(networkLatency).count()));

  EXPECT_EQ(watch.stop(), 0);
}

}  // namespace
}  // namespace quillory
