// quillory-app brands start|get|mobile-data against a real quillory-assets server.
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
using quillory::testing::runCommand;
using quillory::testing::shellQuoted;
using quillory::testing::writeFile;

// Both tool paths are built from QUILLORY_BINARY_DIR, so the tests run the binaries of the current
// build tree as child processes through runCommand.
const std::string kApp = std::string(QUILLORY_BINARY_DIR) + "/tools/app/quillory-app";
const std::string kAssets = std::string(QUILLORY_BINARY_DIR) + "/tools/assets/quillory-assets";
// The server is started with this token and the same value is written into the device settings, so
// the app's requests are accepted.
constexpr const char* kToken = "3e9b7c1d-8a2f-4d6e-b5c4-1f0a9e8d7c6b";

class BrandManagerCommandsTest : public ::testing::Test {
 protected:
  // Every test gets a server root packed from exactly two logos, which is why both tests expect a
  // brand count of 2. A failed pack is only an EXPECT, so the test still runs and fails later on
  // the counts.
  BrandManagerCommandsTest() {
    const fs::path logos = device_.root() / "logos";
    writeFile(logos / "acme.webp", "RIFF acme WEBP");
    writeFile(logos / "zeta.webp", "RIFF zeta WEBP");
    const auto packed = runCommand(kAssets + " pack --logos " + shellQuoted(logos) + " --out " +
                                   shellQuoted(root()) + " --watermark w1");
    EXPECT_EQ(packed.status, 0) << packed.output;
  }
  fs::path root() const { return device_.root() / "server"; }
  // The settings JSON is built by plain concatenation, so url and network must not contain quotes
  // or backslashes or the file stops being valid JSON.
  void settings(const std::string& url, const std::string& network) const {
    device_.writeSettings(R"({"assetServerURL": ")" + url + R"(", "assetServerToken": ")" + kToken +
                          R"(", "networkPath": ")" + network + R"("})");
  }
  // Stderr is left out so that stdout alone must parse as one JSON object. On a parse failure an
  // empty object is returned, and the caller's later at() lookups then fail too.
  boost::json::object app(const std::string& args) const {
    const auto result = runCommand(kApp + " --device " + shellQuoted(device_.root()) + " " + args,
                                   /*withStderr=*/false);
    EXPECT_EQ(result.status, 0) << result.output;
    boost::system::error_code ec;
    auto value = boost::json::parse(result.output, ec);
    if (ec || !value.is_object()) {
      ADD_FAILURE() << "not one JSON object: " << result.output;
      return {};
    }
    return value.as_object();
  }

  quillory::testing::TempDevice device_;
};

// Start reports without contacting the server, which is why isRemoteReachable is still false; the
// following get refreshes against the server and turns it true.
TEST_F(BrandManagerCommandsTest, StartAcquiresTheBaselineAndGetRefreshes) {
  AssetServerProcess server(root(), kToken);
  settings(server.url(), "wifi");
  const auto started = app("brands start");
  EXPECT_EQ(started.at("brands"), 2);
  EXPECT_EQ(started.at("state"), "bootstrap_active");
  EXPECT_EQ(started.at("isConnectedToWifi"), true);
  EXPECT_EQ(started.at("isRemoteReachable"), false);  // no refresh yet
  // The array is compared element by element, so both the order and the count of notifications
  // matter.
  EXPECT_EQ(started.at("notifications"), boost::json::array({"no_assets", "bootstrap_active"}));

  const auto got = app("brands get");
  EXPECT_EQ(got.at("brands"), 2);
  EXPECT_EQ(got.at("isRemoteReachable"), true);
  EXPECT_TRUE(got.at("networkError").is_null());
  // The baseline was active already; the unchanged catalog version reports nothing.
  EXPECT_EQ(got.at("notifications"), boost::json::array({"bootstrap_active"}));
}

// Each app call is a new process, so the second show proves that the off setting was saved on the
// device and not just held in memory.
TEST_F(BrandManagerCommandsTest, MobileDataSettingDecidesOffWifi) {
  AssetServerProcess server(root(), kToken);
  settings(server.url(), "cellular");
  EXPECT_EQ(app("brands mobile-data show").at("allowMobileData"), true);
  EXPECT_EQ(app("brands mobile-data off").at("allowMobileData"), false);
  EXPECT_EQ(app("brands mobile-data show").at("allowMobileData"), false);

  const auto got = app("brands get");
  EXPECT_EQ(got.at("isConnectedToWifi"), false);
  EXPECT_EQ(got.at("isRemoteReachable"), false);
  EXPECT_EQ(got.at("networkError"), "Requires WiFi Connection");

  EXPECT_EQ(app("brands mobile-data on").at("allowMobileData"), true);
  // runCommand is called directly because app() would record a failure for the nonzero status that
  // an unknown mode like maybe must produce.
  EXPECT_NE(
      runCommand(kApp + " --device " + shellQuoted(device_.root()) + " brands mobile-data maybe")
          .status,
      0);
}

}  // namespace
}  // namespace quillory
