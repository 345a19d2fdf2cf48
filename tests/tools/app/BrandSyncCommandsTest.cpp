// quillory-app brands rollout-state|refresh and the brand asset folder of paths, against a real
// quillory-assets server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>

#include "tests/support/AssetServerProcess.h"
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
  boost::json::object appJSON(const std::string& args) const {
    const auto result = app(args);
    EXPECT_EQ(result.status, 0) << result.output;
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
    const fs::path root = device_.root() / "server";
    const auto packed = runCommand(kAssets + " pack --logos " + shellQuoted(logos) + " --out " +
                                   shellQuoted(root) + " --watermark w1");
    EXPECT_EQ(packed.status, 0) << packed.output;
    return root;
  }
  void pointAt(const AssetServerProcess& server, const std::string& token) const {
    device_.writeSettings(R"({"assetServerURL": ")" + server.url() + R"(", "assetServerToken": ")" +
                          token + R"("})");
  }

  quillory::testing::TempDevice device_;
};

TEST_F(BrandSyncCommandsTest, PathsNamesTheBrandAssetFolder) {
  const auto paths = appJSON("paths");
  EXPECT_EQ(paths.at("brandAssets").as_string(), device_.container().string());
}

TEST_F(BrandSyncCommandsTest, RolloutStateClassifiesTheContainer) {
  EXPECT_EQ(appJSON("brands rollout-state").at("state").as_string(), "no_assets");
  writeFile(device_.container() / "local_images" / "acme.webp", "x");
  EXPECT_EQ(appJSON("brands rollout-state").at("state").as_string(), "webp_without_bootstrap");
  writeFile(device_.container() / "baseline-state.json",
            R"({"schemaVersion":1,"format":"webp","watermark":"w","isExtracted":true})");
  EXPECT_EQ(appJSON("brands rollout-state").at("state").as_string(), "bootstrap_active");
}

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

  const auto offline = appJSON("brands refresh --no-download");
  EXPECT_EQ(offline.at("networkError").as_string(), "Requires WiFi Connection");
  EXPECT_FALSE(offline.at("isRemoteReachable").as_bool());
}

TEST_F(BrandSyncCommandsTest, WrongTokenIsRefusedAndNoTokenIsEverPrinted) {
  AssetServerProcess server(packRoot(), std::string(kToken));
  pointAt(server, "wrong-token");
  const auto refused = app("brands refresh", true);
  EXPECT_EQ(refused.status, 0);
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

TEST_F(BrandSyncCommandsTest, UnreachableServerIsReportedWithThePlatformsText) {
  std::string url;
  {
    AssetServerProcess gone(packRoot(), std::nullopt);
    url = gone.url();
  }
  device_.writeSettings(R"({"assetServerURL": ")" + url + R"("})");
  const auto result = appJSON("brands refresh");
  EXPECT_EQ(result.at("networkError").as_string(),
            "Unexpected Error: Could not connect to the server.");
  EXPECT_FALSE(result.at("isRemoteReachable").as_bool());
  EXPECT_EQ(result.at("brands").as_int64(), 0);
}

}  // namespace
}  // namespace quillory
