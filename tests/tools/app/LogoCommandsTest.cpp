// quillory-app logo check|submit against quillory-assets serve --logo-service.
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
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// The tests run the app binary of the current build.
const std::string kApp = std::string(QUILLORY_BINARY_DIR) + "/tools/app/quillory-app";
// Two tokens are used: the asset token opens the assets, the logo token the logo service; the last
// submit test relies on the two being different.
constexpr const char* kAssetToken = "asset-token";
constexpr const char* kLogoToken = "6a1f0c3e-54d2-4b8e-9f47-2d7e1c0b9a35";

class LogoCommandsTest : public ::testing::Test {
 protected:
  // The known-domains file must exist before the server starts. Holding the server in an optional
  // lets it be built in the constructor body after the file is written, and lets a test stop it.
  LogoCommandsTest() {
    writeFile(root() / "known-domains.txt", "acme.example\nwww.Zeta.example\n");
    server_.emplace(root(), kAssetToken,
                    std::vector<std::string>{"--logo-service", "--logo-token", kLogoToken});
  }

  fs::path root() const { return device_.root() / "server"; }
  // Only the logo service URL and token are written, so each call tests whichever token is passed
  // in.
  void settings(const std::string& token) const {
    device_.writeSettings(R"({"logoServiceURL": ")" + server_->url() +
                          R"(", "logoServiceToken": ")" + token + R"("})");
  }
  // The JSON object printed by quillory-app, and its exit status.
  std::pair<int, boost::json::object> app(const std::string& args) const {
    const auto result = runCommand(kApp + " --device " + shellQuoted(device_.root()) + " " + args,
                                   /*withStderr=*/false);
    boost::system::error_code ec;
    auto value = boost::json::parse(result.output, ec);
    if (ec || !value.is_object()) {
      ADD_FAILURE() << "not one JSON object: " << result.output;
      return {result.status, {}};
    }
    return {result.status, value.as_object()};
  }

  quillory::testing::TempDevice device_;
  std::optional<AssetServerProcess> server_;
};

TEST_F(LogoCommandsTest, CheckAnswersFromTheKnownDomains) {
  settings(kLogoToken);
  {
    const auto [status, out] = app("logo check https://www.ACME.example/shop");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.at("available"), true);
    EXPECT_EQ(out.at("normalized"), "acme.example");
  }
  {
    const auto [status, out] = app("logo check zeta-shop.example");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.at("available"), false);
    EXPECT_EQ(out.at("reason"), "not_found");
    EXPECT_EQ(out.at("similar").as_array().size(), 1u);
    EXPECT_EQ(out.at("similar").as_array()[0], "zeta.example");
  }
  {
    // The single quotes keep the words together as one argument for the shell; with no domain in
    // it, the command exits 1 with an error object.
    const auto [status, out] = app("logo check 'not a web address'");
    EXPECT_EQ(status, 1);
    EXPECT_THAT(std::string(out.at("error").as_string()), HasSubstr("No domain in"));
  }
}

TEST_F(LogoCommandsTest, SubmitNeedsTheSubmissionToken) {
  settings(kLogoToken);
  {
    // A new domain is accepted, its URL is returned normalized, and the id must be 36 characters
    // of uppercase hex digits and dashes.
    const auto [status, out] =
        app("logo submit --url https://new-brand.example --email me@home.example --version 3.1");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.at("success"), true);
    EXPECT_EQ(out.at("url"), "new-brand.example");
    EXPECT_THAT(std::string(out.at("id").as_string()), MatchesRegex("[0-9A-F-]{36}"));
  }
  {
    // A domain that is already known comes back as success false, but the exit status is still 0;
    // only failures of the request itself exit 1.
    const auto [status, out] =
        app("logo submit --url acme.example --email me@home.example --notes '' --version 3.1");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.at("success"), false);
    EXPECT_EQ(out.at("error"), "A logo is already available for acme.example");
  }
  {
    // The asset token opens the assets, not the logo service.
    settings(kAssetToken);
    const auto [status, out] =
        app("logo submit --url new.example --email me@home.example --version 3.1");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.at("error"), "Authorization failed. Please try again later.");
  }
}

TEST_F(LogoCommandsTest, ErrorsNameTheFailureAndNeverTheToken) {
  settings(kLogoToken);
  // With the server stopped, the submit cannot connect, and both stdout and stderr are checked for
  // the logo token.
  server_->stop();
  const auto result = runCommand(kApp + " --device " + shellQuoted(device_.root()) +
                                     " logo submit --url a.example --email me@home.example "
                                     "--version 1",
                                 /*withStderr=*/true);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.output,
              HasSubstr(R"({"error":"Network error: Could not connect to the server."})"));
  EXPECT_THAT(result.output, Not(HasSubstr(kLogoToken)));
  // Leaving out --email must fail before any request is made, with output that names the missing
  // option.
  const auto missing = runCommand(kApp + " --device " + shellQuoted(device_.root()) +
                                  " logo submit --url a.example --version 1");
  EXPECT_NE(missing.status, 0);
  EXPECT_THAT(missing.output, HasSubstr("--email"));
}

}  // namespace
}  // namespace quillory
