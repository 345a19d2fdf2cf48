// quillory-host background-assets against the real downloader program and a loopback server:
// what is scheduled, what the system does with each download, and what lands in the container.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The token only has to be recognisable in output. The tests check that it is sent as Basic
// credentials and never appears on stdout or in the breadcrumbs log.
constexpr const char* kToken = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

class BackgroundAssetsHost : public ::testing::Test {
 protected:
  // foreign_ is declared, and so constructed, before server_. server_'s handler calls
  // foreign_.url() when it sends its redirect.
  BackgroundAssetsHost()
      : foreign_(
            [](const httplib::Request&, httplib::Response& response) {
              response.set_content("PK foreign bytes", "application/zip");
            },
            "127.0.0.2"),
        server_([this](const httplib::Request& request, httplib::Response& response) {
          if (request.path == "/v1/logos.zip") {
            // "PK archive bytes" is 16 characters, which matches manifest's default fileSize.
            response.set_content("PK archive bytes", "application/zip");
          } else if (request.path == "/v1/away.zip") {
            response.set_redirect(foreign_.url() + "logos.zip");
          } else if (request.path == "/v1/drip.zip") {
            dripContent(response, 200);  // 4 s
          } else if (request.path == "/v1/private.zip") {
            // The Basic challenge makes the downloader log an auth challenge, which is the
            // breadcrumb expected for private.zip.
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"assets\"");
          } else {
            response.status = 404;
          }
        }) {
    device_.writeSettings(R"({"assetServerURL": ")" + server_.url() +
                          R"(v1/", "assetServerToken": ")" + kToken + "\"}");
    // The container is looked up only after the settings have been written.
    container_ = device_.container();
  }

  // The identifier is always logos.zip, whatever file the URL names, so every successful download
  // lands as container_/logos.zip.
  fs::path manifest(const std::string& file, int size = 16) const {
    const fs::path path = device_.root() / "app" / "manifest.json";
    writeFile(path, R"({"assets": [{"identifier": "logos.zip", "url": ")" + server_.url() + "v1/" +
                        file + R"(", "fileSize": )" + std::to_string(size) + "}]}");
    return path;
  }

  std::string breadcrumbs() const {
    return readFile(container_ / "Logs" / "BackgroundAssets" / "background-assets.log");
  }

  TempDevice device_;
  LoopbackServer foreign_;  // another host, on a second loopback address
  LoopbackServer server_;
  fs::path container_;
};

TEST_F(BackgroundAssetsHost, InstallDownloadsAndStagesTheSeedArchive) {
  for (const bool inProcess : {false, true}) {
    SCOPED_TRACE(inProcess ? "in-process" : "child process");
    // Removing the staged file makes the second mode download again. Otherwise it would find the
    // file staged and schedule nothing, as the update run below shows.
    fs::remove(container_ / "logos.zip");
    std::vector<std::string> args{"background-assets", "install", "--manifest",
                                  manifest("logos.zip").string()};
    if (inProcess) args.insert(args.begin(), "--in-process");
    const HostRun run = runHost(device_.root(), args);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(json::serialize(run.json),
              R"({"scheduled":[{"identifier":"logos.zip","url":")" + server_.url() +
                  R"(v1/logos.zip","fileSize":16,"essential":false}],)"
                  R"("outcomes":[{"identifier":"logos.zip","result":"finished","error":null}]})");
    EXPECT_EQ(readFile(container_ / "logos.zip"), "PK archive bytes");
    EXPECT_THAT(run.out, Not(HasSubstr(kToken)));
  }
  const auto requests = server_.requests();
  // One request per mode: the child-process run and the in-process run.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("auth"), std::string("Basic ") + kToken);
  EXPECT_THAT(breadcrumbs(), HasSubstr("logos.zip staged; deferring unzip to app on next launch"));
  EXPECT_THAT(breadcrumbs(), Not(HasSubstr(kToken)));

  // Staged already: nothing is scheduled the next time.
  const HostRun again = runHost(device_.root(), {"background-assets", "update", "--manifest",
                                                 manifest("logos.zip").string()});
  // The file staged by the loop makes update schedule nothing and record no outcome.
  EXPECT_EQ(json::serialize(again.json), R"({"scheduled":[],"outcomes":[]})");
}

TEST_F(BackgroundAssetsHost, WithoutAManifestTheAppsOwnNamesTheAssetServer) {
  const HostRun run = runHost(device_.root(), {"background-assets", "install"});
  ASSERT_EQ(run.status, 0) << run.out;
  // With no --manifest, the URL is built from the settings' assetServerURL followed by logos.zip.
  EXPECT_EQ(run.json.at("scheduled").at(0).at("url").as_string(), server_.url() + "v1/logos.zip");
  EXPECT_EQ(run.json.at("outcomes").at(0).at("result"), "finished");
  EXPECT_TRUE(fs::exists(container_ / "logos.zip"));
}

TEST_F(BackgroundAssetsHost, FailedDownloadsAreReportedToTheExtension) {
  struct Case {
    const char* file;
    const char* error;
    const char* breadcrumb;
  } cases[] = {
      {"missing.zip", "The download failed: the server answered with HTTP status 404.",
       "download failed identifier=logos.zip error=The download failed: the server answered "
       "with HTTP status 404."},
      {"private.zip", "The download failed: the server answered with HTTP status 401.",
       "received auth challenge identifier=logos.zip method=NSURLAuthenticationMethodHTTPBasic "
       "host=127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const HostRun run = runHost(
        device_.root(), {"background-assets", "install", "--manifest", manifest(c.file).string()});
    ASSERT_EQ(run.status, 1) << run.out;  // a failed download fails the command
    const json::value& outcome = run.json.at("outcomes").at(0);
    EXPECT_EQ(outcome.at("result"), "failed");
    EXPECT_EQ(outcome.at("error"), c.error);
    EXPECT_THAT(breadcrumbs(), HasSubstr(c.breadcrumb));
    // A failed download leaves nothing staged in the container.
    EXPECT_FALSE(fs::exists(container_ / "logos.zip"));
  }
}

TEST_F(BackgroundAssetsHost, ARedirectToAnotherHostGoesWithoutTheToken) {
  const HostRun run = runHost(device_.root(), {"background-assets", "install", "--manifest",
                                               manifest("away.zip").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.json.at("outcomes").at(0).at("result"), "finished");
  EXPECT_EQ(readFile(container_ / "logos.zip"), "PK foreign bytes");
  // The first hop to server_ carries the token, while the redirected request to the other host
  // must carry no auth header at all.
  EXPECT_EQ(server_.requests().at(0).header("auth"), std::string("Basic ") + kToken);
  ASSERT_EQ(foreign_.requests().size(), 1u);
  EXPECT_FALSE(foreign_.requests()[0].hasHeader("auth"));
}

TEST_F(BackgroundAssetsHost, TheTimeoutOptionEndsADownloadThatDrips) {
  const auto start = std::chrono::steady_clock::now();
  const HostRun run = runHost(device_.root(), {"--timeout", "0.5", "background-assets", "install",
                                               "--manifest", manifest("drip.zip").string()});
  // Measured around the whole run, process start-up included.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.status, 1) << run.out;  // a failed download fails the command
  EXPECT_EQ(run.json.at("outcomes").at(0).at("result"), "failed");
  EXPECT_EQ(run.json.at("outcomes").at(0).at("error"), "The request timed out.");
  EXPECT_FALSE(fs::exists(container_ / "logos.zip"));
  // Well before the drip would have ended by itself.
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(BackgroundAssetsHost, PeriodicChecksAndBadCommandLines) {
  const HostRun periodic = runHost(device_.root(), {"background-assets", "periodic"});
  EXPECT_EQ(json::serialize(periodic.json), R"({"scheduled":[],"outcomes":[]})");
  // A periodic check schedules nothing and makes no request to the server.
  EXPECT_TRUE(server_.requests().empty());

  const HostRun missing = runHost(
      device_.root(), {"background-assets", "install", "--manifest", "/nonexistent/manifest.json"});
  EXPECT_EQ(missing.status, 1);
  // A manifest path that does not exist is a command failure with a JSON code, not a usage error.
  EXPECT_EQ(missing.json.at("error").at("code"), "missingManifest");
  // For an unknown subcommand, only a non-zero status is required.
  EXPECT_NE(runHost(device_.root(), {"background-assets", "sometimes"}).status, 0);
}

}  // namespace
}  // namespace quillory::testing
