/*
 * Drives `BackgroundDownloadHandler` the way the system does: through a
 * `DownloaderExtensionDispatcher` that takes JSON requests and returns JSON answers, inside a
 * temporary device that provides the shared container, settings and a manifest file. Each test
 * makes requests and then checks three things: the answers, the files in the container, and the
 * breadcrumb log, whose lines must follow the start-up line in an exact order. The handler gets a
 * fixed clock, so every log line starts with the same time. A final test uses the handler directly
 * on a bundle with no application group.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "BackgroundAssetsExtension/BackgroundDownloadHandler.h"
#include "Globals/ProgramBundles.h"
#include "platform/backgroundassets/DownloaderExtensionMain.h"
#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/widgetkit/HostProtocol.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::readFile;
using testing::writeFile;

// Fixed clock for the handler, so every breadcrumb line carries the same time prefix that
// `breadcrumbs` checks.
const platform::Date kNow = platform::dateFromISO8601("2026-03-05T08:09:10Z").value();
// The settings give this token to the handler. The install test expects it in the request header
// and never in the log.
constexpr const char* kToken = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
// A state that decodes and is valid, so the handler treats the baseline as present.
constexpr const char* kValidState =
    R"({"schemaVersion":1,"format":"webp","watermark":"w1","isExtracted":true})";

// Messages of the breadcrumb log, without their times.
std::vector<std::string> breadcrumbs(const fs::path& container) {
  std::vector<std::string> out;
  std::istringstream in(readFile(container / "Logs/BackgroundAssets/background-assets.log"));
  for (std::string line; std::getline(in, line);) {
    // The prefix is 23 characters: a bracketed 20-character UTC time followed by "] ". Every line
    // must carry kNow's time.
    EXPECT_EQ(line.substr(0, 23), "[2026-03-05T08:09:10Z] ");
    out.push_back(line.substr(23));
  }
  return out;
}

class BackgroundDownloadHandlerTest : public ::testing::Test {
 protected:
  // Each test starts with settings holding the token and a manifest outside the container that
  // describes one asset by identifier, size and URL.
  BackgroundDownloadHandlerTest() : device_(quillory::backgroundAssetsExtensionBundle()) {
    device_.writeSettings(std::string(R"({"assetServerToken": ")") + kToken + "\"}");
    container_ = device_.container();
    manifest_ = device_.root() / "bundle" / "manifest.json";
    writeFile(manifest_, R"({"assets": [{"identifier": "logos.zip", "size": 35000000,
                                         "url": "https://assets.example/v2/logos.zip"}]})");
  }

  // The extension as the system runs it: made once, then asked in JSON lines.
  json::object request(json::object r) {
    // The dispatcher is made on the first request and reused, so files a test writes beforehand
    // are in place and one handler serves all of that test's requests.
    if (!dispatcher_) {
      dispatcher_ = std::make_unique<platform::DownloaderExtensionDispatcher>(
          [] { return std::make_unique<BackgroundDownloadHandler>([] { return kNow; }); });
    }
    return dispatcher_->handle(r);
  }
  // Sends a "downloads" request of the given kind with the manifest's file URL, expects `ok`, and
  // returns the scheduled downloads.
  json::array downloads(std::string_view kind) {
    json::object answer =
        request({{"op", "downloads"},
                 {"request", kind},
                 {"manifestURL", platform::URL::fileURL(manifest_).absoluteString()}});
    EXPECT_EQ(answer["ok"], true) << json::serialize(answer);
    return answer["result"].as_array();
  }
  // The messages written after the extension's start-up line.
  std::vector<std::string> since_init() {
    // Relies on the start-up line being written once, ahead of every request's lines. A later
    // request therefore adds only its own lines.
    auto all = breadcrumbs(container_);
    EXPECT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "extension init sharedContainer=" + container_.string());
    return {all.begin() + 1, all.end()};
  }

  // Declared first, so the runtime is constructed before and destroyed after the device and the
  // dispatcher.
  platform::ConcurrencyRuntime runtime_;
  testing::TempDevice device_;
  fs::path container_;
  fs::path manifest_;
  std::unique_ptr<platform::DownloaderExtensionDispatcher> dispatcher_;
};

TEST_F(BackgroundDownloadHandlerTest, InstallSchedulesTheSeedArchiveWithTheAssetServerHeader) {
  const json::array scheduled = downloads("install");
  ASSERT_EQ(scheduled.size(), 1u);
  const auto download = platform::BAURLDownload::fromJSON(scheduled[0].as_object());
  ASSERT_TRUE(download);
  EXPECT_EQ(download->identifier(), "logos.zip");
  EXPECT_EQ(download->request().url.absoluteString(), "https://assets.example/v2/logos.zip");
  EXPECT_EQ(download->request().httpMethod, "GET");
  EXPECT_EQ(download->request().timeoutInterval, std::chrono::seconds(60));
  EXPECT_EQ(download->request().cachePolicy,
            platform::URLRequestCachePolicy::useProtocolCachePolicy);
  // The test expects the header "auth" to carry "Basic " followed by the token exactly as stored
  // in the settings.
  EXPECT_EQ(platform::headerValue(download->request().allHTTPHeaderFields, "auth"),
            std::string("Basic ") + kToken);
  EXPECT_FALSE(download->isEssential());
  EXPECT_EQ(download->fileSize(), 35000000);
  EXPECT_EQ(download->applicationGroupIdentifier(), platform::appGroupIdentifier());
  EXPECT_EQ(download->priority(), platform::BADownloaderPriority::defaultPriority());

  const std::string manifestURL = platform::URL::fileURL(manifest_).absoluteString();
  // An install that schedules logs exactly three lines: the request, the parsed manifest entry and
  // the scheduled download.
  EXPECT_THAT(since_init(),
              ElementsAre("downloads(for:) request=install manifestURL=" + manifestURL +
                              " sharedContainer=" + container_.string(),
                          "parsed manifest entry identifier=logos.zip "
                          "url=https://assets.example/v2/logos.zip fileSize=35000000",
                          "scheduled logos.zip essential=false identifier=logos.zip"));
  // The header carries the token, but no log line may contain it.
  EXPECT_THAT(readFile(container_ / "Logs/BackgroundAssets/background-assets.log"),
              Not(HasSubstr(kToken)));
}

TEST_F(BackgroundDownloadHandlerTest, SchedulesNothingWhenNotNeeded) {
  // Periodic checks never download and leave no breadcrumb.
  EXPECT_THAT(downloads("periodic"), IsEmpty());
  EXPECT_THAT(since_init(), IsEmpty());

  // With a valid baseline state in the container, an update schedules nothing and says why in the
  // log.
  writeFile(container_ / "baseline-state.json", kValidState);
  EXPECT_THAT(downloads("update"), IsEmpty());
  EXPECT_THAT(since_init(), ElementsAre(HasSubstr("downloads(for:) request=update"),
                                        "skipping schedule because valid baseline state already "
                                        "exists"));

  // A watermark of blanks is no baseline to the downloader.
  writeFile(container_ / "baseline-state.json",
            R"({"schemaVersion":1,"format":"webp","watermark":" ","isExtracted":true})");
  // A watermark of only blanks makes the state invalid, so an install schedules the archive again.
  EXPECT_EQ(downloads("install").size(), 1u);

  // An archive already staged in the container stops scheduling even though the baseline is
  // invalid.
  writeFile(container_ / "logos.zip", "staged");
  EXPECT_THAT(downloads("install"), IsEmpty());
  EXPECT_EQ(since_init().back(), "skipping schedule because logos.zip is already staged at " +
                                     (container_ / "logos.zip").string());
  // Removed so the next case gets past the staging check to the manifest.
  fs::remove(container_ / "logos.zip");

  // An entry with no URL or size cannot be parsed, so nothing is scheduled and the log names the
  // manifest path.
  writeFile(manifest_, R"({"assets": [{"identifier": "logos.zip"}]})");
  EXPECT_THAT(downloads("install"), IsEmpty());
  EXPECT_EQ(since_init().back(), "failed to parse manifest for logos.zip at " + manifest_.string());
}

TEST_F(BackgroundDownloadHandlerTest, FinishedDownloadReplacesTheStagedArchive) {
  const json::value download = downloads("install")[0];
  writeFile(container_ / "logos.zip", "older archive");
  writeFile(container_ / "logos.zip.incoming", "left by an earlier failure");
  // The temporary file lies outside the container, in a folder whose name holds a blank.
  const fs::path temp = device_.root() / "system tmp" / "CFNetworkDownload_1.tmp";
  writeFile(temp, "new archive");

  json::object answer =
      request({{"op", "finished"}, {"download", download}, {"file", temp.string()}});
  EXPECT_EQ(answer["ok"], true) << json::serialize(answer);
  // The finished file replaces the older staged archive. The leftover ".incoming" file is gone,
  // and so is the temporary file, so the data was moved in rather than copied.
  EXPECT_EQ(readFile(container_ / "logos.zip"), "new archive");
  EXPECT_FALSE(fs::exists(container_ / "logos.zip.incoming"));
  EXPECT_FALSE(fs::exists(temp));
  const auto lines = since_init();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3],
            "download finished identifier=logos.zip tempFile=" + temp.string());
  EXPECT_EQ(lines[lines.size() - 2],
            "moved logos.zip into shared container at " + (container_ / "logos.zip").string());
  EXPECT_EQ(lines.back(), "logos.zip staged; deferring unzip to app on next launch");

  // A file that cannot be moved in leaves the staged archive as it was.
  request({{"op", "finished"}, {"download", download}, {"file", (temp.string() + ".gone")}});
  EXPECT_EQ(readFile(container_ / "logos.zip"), "new archive");
  EXPECT_FALSE(fs::exists(container_ / "logos.zip.incoming"));
  EXPECT_THAT(since_init().back(), HasSubstr("failed to persist logos.zip destination=" +
                                             (container_ / "logos.zip").string() + " error="));
}

// A challenge and a failure only produce an answer and a log line: no archive appears in the
// container.
TEST_F(BackgroundDownloadHandlerTest, FailuresAndChallengesAreOnlyRecorded) {
  const json::value download = downloads("install")[0];
  json::object answer =
      request({{"op", "challenge"},
               {"download", download},
               {"challenge",
                {{"host", "assets.example"},
                 {"port", 443},
                 {"protocol", "https"},
                 {"authenticationMethod", "NSURLAuthenticationMethodServerTrust"}}}});
  // Comparing serialized text pins both the key order and the null credential.
  EXPECT_EQ(json::serialize(answer["result"]),
            R"({"disposition":"performDefaultHandling","credential":null})");
  EXPECT_EQ(since_init().back(),
            "received auth challenge identifier=logos.zip method="
            "NSURLAuthenticationMethodServerTrust host=assets.example");

  answer = request({{"op", "failed"},
                    {"download", download},
                    {"error",
                     {{"domain", "NSURLErrorDomain"},
                      {"code", -1001},
                      {"description", "The request timed out."}}}});
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(since_init().back(),
            "download failed identifier=logos.zip error=The request timed out.");
  EXPECT_FALSE(fs::exists(container_ / "logos.zip"));
}

// Each line must get `ok` false and the listed code. A "download" that carries only an identifier,
// or an unknown request kind, counts as malformed; an unknown "op" gets its own code.
TEST_F(BackgroundDownloadHandlerTest, BadRequestsGetErrorAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "malformedRequest"},
      {R"({"op": "downloads", "request": "sometimes", "manifestURL": "file:///m"})",
       "malformedRequest"},
      {R"({"op": "downloads", "request": "install"})", "malformedRequest"},
      {R"({"op": "finished", "file": "/tmp/x"})", "malformedRequest"},
      {R"({"op": "finished", "download": {"identifier": "x"}, "file": "/tmp/x"})",
       "malformedRequest"},
      {R"({"op": "explode"})", "unknownOperation"},
  };
  // This request creates `dispatcher_`, which the loop below uses directly. The expected answers
  // show that lines are still parsed and answered after "terminate".
  request({{"op", "terminate"}});
  for (const auto& [line, code] : cases) {
    SCOPED_TRACE(line);
    // `handleLine` takes raw text and returns JSON text, so even a line that is not JSON gets an
    // error answer.
    const json::value answer = json::parse(dispatcher_->handleLine(line));
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_EQ(answer.at("error").at("code"), code);
  }
}

// This manifest form is one the seed manifest reader accepts, so an empty result here comes from
// the missing container rather than from the manifest.
TEST(BackgroundDownloadHandlerWithoutContainer, WritesNothing) {
  platform::Bundle bundle = quillory::backgroundAssetsExtensionBundle();
  bundle.applicationGroups.clear();
  testing::TempDevice device(bundle);
  const fs::path manifest = device.root() / "manifest.json";
  writeFile(manifest, R"([{"id": "logos.zip", "url": "https://a/logos.zip", "size": 1}])");
  const fs::path temp = device.root() / "download.tmp";
  writeFile(temp, "zip");

  BackgroundDownloadHandler handler([] { return kNow; });
  EXPECT_THAT(
      handler.downloads(platform::BAContentRequest::install, platform::URL::fileURL(manifest), {}),
      IsEmpty());
  // Arguments: identifier, request, not essential, a size of 1, a group and the default priority.
  platform::BAURLDownload download(
      "logos.zip", platform::URLRequest(*platform::URL::fromString("https://a/logos.zip")), false,
      1, "group", platform::BADownloaderPriority::defaultPriority());
  handler.backgroundDownloadFinishedWithFileURL(download, platform::URL::fileURL(temp));
  handler.backgroundDownloadFailedWithError(download, platform::Error{"d", 1, "failed"});
  // Without a container, the finished download is left in place and no container folder is
  // created.
  EXPECT_TRUE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(platform::appGroupContainerPath(platform::appGroupIdentifier())));
}

}  // namespace
}  // namespace quillory
