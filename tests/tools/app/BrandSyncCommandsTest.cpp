// quillory-app brands rollout-state|refresh and the brand asset folder of paths, against a real
// quillory-assets server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/AssetServerProcess.h"
#include "tests/support/Gzip.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using quillory::testing::AssetServerProcess;
using quillory::testing::readFile;
using quillory::testing::runCommand;
using quillory::testing::shellQuoted;
using quillory::testing::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;

// Both paths come from QUILLORY_BINARY_DIR, so the tests run the binaries of the current build.
const std::string kApp = std::string(QUILLORY_BINARY_DIR) + "/tools/app/quillory-app";
const std::string kAssets = std::string(QUILLORY_BINARY_DIR) + "/tools/assets/quillory-assets";
constexpr const char* kToken = "app-test-token";

class BrandSyncCommandsTest : public ::testing::Test {
 protected:
  // Runs quillory-app on the test's device; `output` receives stdout and stderr together when
  // `withStderr`.
  quillory::testing::CommandResult app(const std::string& args, bool withStderr = false) const {
    return runCommand(kApp + " --device " + shellQuoted(device_.root()) + " " + args, withStderr);
  }
  // Here the caller can pass the exit status it expects, because some commands print a JSON report
  // and still exit 1.
  boost::json::object appJSON(const std::string& args, int status = 0) const {
    const auto result = app(args);
    EXPECT_EQ(result.status, status) << result.output;
    boost::system::error_code ec;
    auto value = boost::json::parse(result.output, ec);
    if (ec || !value.is_object()) {
      ADD_FAILURE() << "not one JSON object: " << result.output;
      return {};
    }
    return value.as_object();
  }

  // A server root with two brands, and the device pointed at a server of it.
  fs::path packRoot() const {
    const fs::path logos = device_.root() / "logos";
    writeFile(logos / "acme.webp", "RIFF acme WEBP");
    writeFile(logos / "zeta.webp", "RIFF zeta WEBP");
    // The server root sits inside the temporary device, so it is removed along with it; call
    // packRoot once per test, because it writes into the same folders each time.
    const fs::path root = device_.root() / "server";
    const auto packed = runCommand(kAssets + " pack --logos " + shellQuoted(logos) + " --out " +
                                   shellQuoted(root) + " --watermark w1");
    EXPECT_EQ(packed.status, 0) << packed.output;
    return root;
  }
  // The token is inserted unescaped, so it must not contain quotes; no networkPath is written
  // here.
  void pointAt(const AssetServerProcess& server, const std::string& token) const {
    device_.writeSettings(R"({"assetServerURL": ")" + server.url() + R"(", "assetServerToken": ")" +
                          token + R"("})");
  }

  quillory::testing::TempDevice device_;
};

// The brandAssets entry must name the same folder the fixture treats as the container, which the
// other tests read and write directly.
TEST_F(BrandSyncCommandsTest, PathsNamesTheBrandAssetFolder) {
  const auto paths = appJSON("paths");
  EXPECT_EQ(paths.at("brandAssets").as_string(), device_.container().string());
}

// Each step adds a file to the previous state: an empty container reads as no_assets, one webp
// under local_images reads as webp_without_bootstrap, and adding baseline-state.json reads as
// bootstrap_active.
TEST_F(BrandSyncCommandsTest, RolloutStateClassifiesTheContainer) {
  EXPECT_EQ(appJSON("brands rollout-state").at("state").as_string(), "no_assets");
  writeFile(device_.container() / "local_images" / "acme.webp", "x");
  EXPECT_EQ(appJSON("brands rollout-state").at("state").as_string(), "webp_without_bootstrap");
  writeFile(device_.container() / "baseline-state.json",
            R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true})");
  EXPECT_EQ(appJSON("brands rollout-state").at("state").as_string(), "bootstrap_active");
}

// The first refresh must download and write the logo bytes and the watermark exactly as packed.
// The second finds nothing new, so didDownloadBrands is false and lastUpdated is null.
TEST_F(BrandSyncCommandsTest, RefreshDownloadsOnceAndThenFindsNothingNew) {
  AssetServerProcess server(packRoot(), std::string(kToken));
  pointAt(server, kToken);

  const auto first = appJSON("brands refresh");
  EXPECT_EQ(first.at("brands").as_int64(), 2);
  EXPECT_TRUE(first.at("didDownloadBrands").as_bool());
  EXPECT_TRUE(first.at("isRemoteReachable").as_bool());
  EXPECT_TRUE(first.at("networkError").is_null());
  ASSERT_TRUE(first.at("lastUpdated").is_number());
  EXPECT_GT(first.at("lastUpdated").to_number<double>(), 8.0e8);
  EXPECT_EQ(readFile(device_.container() / "local_images" / "acme.webp"), "RIFF acme WEBP");
  EXPECT_EQ(readFile(device_.container() / "watermark.txt"), "w1");

  const auto second = appJSON("brands refresh");
  EXPECT_EQ(second.at("brands").as_int64(), 2);
  EXPECT_FALSE(second.at("didDownloadBrands").as_bool());
  EXPECT_TRUE(second.at("isRemoteReachable").as_bool());
  EXPECT_TRUE(second.at("lastUpdated").is_null());

  // Even though this refresh reports a network error, appJSON still expects exit status 0 here,
  // unlike the failing refreshes below that exit 1.
  const auto offline = appJSON("brands refresh --no-download");
  EXPECT_EQ(offline.at("networkError").as_string(), "Requires WiFi Connection");
  EXPECT_FALSE(offline.at("isRemoteReachable").as_bool());
}

// Stderr is captured with stdout, so the token must not appear in either stream. After the
// accepted refresh, every regular file on the device is scanned except settings.json, which holds
// the token on purpose.
TEST_F(BrandSyncCommandsTest, WrongTokenIsRefusedAndNoTokenIsEverPrinted) {
  AssetServerProcess server(packRoot(), std::string(kToken));
  pointAt(server, "wrong-token");
  const auto refused = app("brands refresh", true);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.output, HasSubstr(R"("networkError":"Unexpected Status Code: 401")"));
  EXPECT_THAT(refused.output, Not(HasSubstr("wrong-token")));

  pointAt(server, kToken);
  const auto accepted = app("brands refresh", true);
  EXPECT_THAT(accepted.output, HasSubstr(R"("didDownloadBrands":true)"));
  EXPECT_THAT(accepted.output, Not(HasSubstr(kToken)));
  for (const auto& entry : fs::recursive_directory_iterator(device_.root())) {
    if (!entry.is_regular_file() || entry.path().filename() == "settings.json") continue;
    SCOPED_TRACE(entry.path().string());
    EXPECT_THAT(readFile(entry.path()), Not(HasSubstr(kToken)));
  }
}

// Under the address sanitizer freed memory waits in a quarantine of some hundreds of MiB, so there
// only holding a whole bomb would show.
constexpr long kPeakLimitKiB = quillory::testing::kSanitized ? 1024 * 1024 : 64 * 1024;

// Runs a program to its end: its exit status, standard output and peak memory (resident KiB).
struct MeasuredRun {
  // The status stays -1 when the pipe cannot be made or the child does not exit normally, for
  // example when it is killed by a signal.
  int status = -1;
  std::string output;
  // Filled from ru_maxrss, which on Linux counts kilobytes.
  long peakKiB = 0;
};
// The args are taken by value so arg.data() can give execv the mutable char pointers it needs.
// argv[0] must be a full path, because execv does not search PATH. Only stdout is piped; the
// child's stderr goes wherever the test's stderr goes.
MeasuredRun runMeasured(std::vector<std::string> args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  // The child process puts the pipe's write end onto its stdout. If exec fails it exits with 127,
  // which the parent reads like any other status.
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  MeasuredRun run;
  char buffer[4096];
  // Reading stops at end of file, which comes only after the parent's own copy of the write end is
  // closed and the child has exited.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  // Using wait4 instead of waitpid gives the resource usage of this one child, so the peak is not
  // mixed with other processes the test has run.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

// The same bomb body is served both as the catalog and as every logo, so memory use and file
// safety can be checked at each stage of the refresh.
TEST_F(BrandSyncCommandsTest, ABombingServerNeitherFillsMemoryNorTouchesTheFiles) {
  // A catalog, and in the second case every logo, of about a MiB on the wire that inflates to
  // 1 GiB.
  const std::string bomb = quillory::testing::gzippedZeros(1024);
  // The decoy catalog holds 40 brands, brand0 through brand39, each with modified 2. It is served
  // only in the logos case, where it lets the refresh go on to request logo files.
  std::string catalog = "{";
  for (int i = 0; i < 40; ++i) {
    const std::string folder = "brand" + std::to_string(i);
    catalog += std::string(i == 0 ? "" : ",") + "\"" + folder + R"(":{"name":")" + folder +
               R"(","folder":")" + folder +
               R"(","url":"","tld":"","color":"#000000","modified":2,"old_folder":""})";
  }
  catalog += "}";
  // The flag is atomic because the handler runs on the server's thread while the test loop sets it
  // between cases.
  std::atomic<bool> bombLogos{false};
  quillory::testing::LoopbackServer server(
      [&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/watermark.txt") {
          response.set_content("w2", "text/plain");
        } else if (request.path == "/processed_brands.json" && !bombLogos) {
          response.set_header("Content-Encoding", "gzip");
          response.set_content(bomb, "application/octet-stream");
        } else if (request.path == "/processed_brands.json") {
          response.set_content(catalog, "application/json");
        } else {
          response.set_header("Content-Encoding", "gzip");
          response.set_content(bomb, "application/octet-stream");
        }
      });
  device_.writeSettings(R"({"assetServerURL": ")" + server.url() +
                        R"(", "assetServerToken": "t"})");
  const fs::path container = device_.container();
  // This seeded state must remain byte for byte after each failed refresh. Neither the old
  // catalog, the watermark, the baseline state nor the existing images may be replaced or partly
  // written.
  const std::map<fs::path, std::string> before = {
      {container / "brands.json", R"({"old":{"name":"Old","folder":"old","url":"","tld":"",)"
                                  R"("color":"#000000","modified":1,"old_folder":""}})"},
      {container / "watermark.txt", "w1"},
      {container / "baseline-state.json",
       R"({"schemaVersion":1,"format":"webp","watermark":"w1","isExtracted":true})"},
      {container / "local_images" / "old.webp", "RIFF old"},
      {container / "local_images" / "brand0.webp", "RIFF brand0"},
  };
  for (const auto& [path, bytes] : before) writeFile(path, bytes);

  struct Case {
    bool logos;
    const char* error;
  };
  // The catalog case must stop at the stated size limit (67108864 bytes is 64 MiB). The logos case
  // only reports that images failed.
  for (const Case& c : {Case{false,
                             "Unexpected Error: The brand catalog is larger than its limit "
                             "of 67108864 bytes."},
                        Case{true,
                             "Unexpected Error: Failed to refresh one or more brand "
                             "images"}}) {
    SCOPED_TRACE(c.logos ? "logos" : "catalog");
    bombLogos = c.logos;
    // runMeasured is used instead of app so that the peak memory of this refresh process alone can
    // be compared with kPeakLimitKiB.
    const MeasuredRun run =
        runMeasured({kApp, "--device", device_.root().string(), "brands", "refresh"});
    EXPECT_EQ(run.status, 1) << run.output;  // a refresh with a network error failed
    EXPECT_THAT(run.output, HasSubstr(std::string(R"("networkError":")") + c.error + "\""));
    EXPECT_LT(run.peakKiB, kPeakLimitKiB);
    for (const auto& [path, bytes] : before) EXPECT_EQ(readFile(path), bytes) << path;
    // brand0.webp was seeded beforehand, but brand1 exists only in the new catalog, so its absence
    // shows that no logo from a failed refresh was kept.
    EXPECT_FALSE(fs::exists(container / "local_images" / "brand1.webp"));
  }
}

TEST_F(BrandSyncCommandsTest, TheTimeoutOptionEndsCommandsAgainstAServerThatDrips) {
  // Every answer comes a byte every 20 ms for 4 s: never silent, far too slow.
  quillory::testing::LoopbackServer server(
      [](const httplib::Request&, httplib::Response& response) {
        // With 200 bytes, one every 20 ms, each answer takes about 4 s in total.
        quillory::testing::dripContent(response, 200);
      });
  device_.writeSettings(R"({"assetServerURL": ")" + server.url() +
                        R"(", "assetServerToken": "t"})");
  struct Case {
    const char* command;
    const char* expected;  // in the command's output
  };
  // The test covers both the refresh and ensure-baseline. The latter must report activated false
  // instead of hanging, and neither may leave a logos.zip behind.
  for (const Case& c :
       {Case{"brands refresh", R"("networkError":"Unexpected Error: The request timed out.")"},
        Case{"brands ensure-baseline", R"("activated":false)"}}) {
    SCOPED_TRACE(c.command);
    const auto start = std::chrono::steady_clock::now();
    // The --timeout option comes before the subcommand, so it applies to whichever command
    // follows.
    const auto result = app(std::string("--timeout 0.5 ") + c.command);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_THAT(result.output, HasSubstr(c.expected));
    EXPECT_FALSE(fs::exists(device_.container() / "logos.zip"));
    // The refresh waits for the version and then the catalog: two requests, each cut off after
    // one time-out, well before a drip would have ended by itself.
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
  }
}

// The server is started and destroyed inside the block, so its URL points at a port with nothing
// listening. No token is set on either side.
TEST_F(BrandSyncCommandsTest, UnreachableServerIsReportedWithThePlatformsText) {
  std::string url;
  {
    AssetServerProcess gone(packRoot(), std::nullopt);
    url = gone.url();
  }
  device_.writeSettings(R"({"assetServerURL": ")" + url + R"("})");
  const auto result = appJSON("brands refresh", 1);
  EXPECT_EQ(result.at("networkError").as_string(),
            "Unexpected Error: Could not connect to the server.");
  EXPECT_FALSE(result.at("isRemoteReachable").as_bool());
  // Nothing was ever downloaded to this device, so the count is 0 and the command exits 1.
  EXPECT_EQ(result.at("brands").as_int64(), 0);
}

// libcurl is reached through a module opened when the first session is made: without it the
// refresh stops with the places searched and leaves the catalog as it was, and commands that load
// nothing over the network run as before.
TEST_F(BrandSyncCommandsTest, WithoutItsNetworkModuleOnlyTheNetworkCommandsStop) {
  // A real refresh first stores a catalog, so the failing runs can be checked for leaving
  // brands.json unchanged.
  AssetServerProcess server(packRoot(), std::string(kToken));
  pointAt(server, kToken);
  ASSERT_TRUE(appJSON("brands refresh").at("didDownloadBrands").as_bool());
  const std::string catalog = readFile(device_.container() / "brands.json");
  ASSERT_FALSE(catalog.empty());

  const fs::path modules = fs::path(QUILLORY_BINARY_DIR) / "lib/quillory";
  struct Case {
    fs::path module;
    const char* reason;
  };
  // There are two ways to fail: a path that does not exist, and a library that exists but lacks
  // the quillory_curl_functions symbol.
  const std::vector<Case> cases{
      {device_.root() / "nowhere/libquillory-curl.so", "no such file"},
      {modules / "libquillory-drawing.so", "it has no quillory_curl_functions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    // The environment assignment at the front of the shell command sets QUILLORY_CURL_MODULE for
    // that single app process only.
    const std::string prefix = "QUILLORY_CURL_MODULE=" + shellQuoted(c.module) + " " + kApp +
                               " --device " + shellQuoted(device_.root()) + " ";
    const auto refresh = runCommand(prefix + "brands refresh", true);
    // A missing network module ends the refresh with status 127, and the message must list each
    // tried path together with its reason.
    EXPECT_EQ(refresh.status, 127) << refresh.output;
    EXPECT_THAT(refresh.output,
                HasSubstr("cannot load the network module libquillory-curl.so; tried:\n  " +
                          c.module.string() + ": " + c.reason));
    EXPECT_EQ(readFile(device_.container() / "brands.json"), catalog);

    // Counting reads only local data, so it must still exit 0 with the same broken module setting.
    const auto count = runCommand(prefix + "brands count acme", true);
    EXPECT_EQ(count.status, 0) << count.output;
  }
}

}  // namespace
}  // namespace quillory
