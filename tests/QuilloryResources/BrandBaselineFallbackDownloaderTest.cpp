/*
 * Checks the start-up step that makes sure a logo baseline exists: it uses a staged logos.zip when
 * there is one, or else downloads the archive from a loopback server. The fixture serves a real
 * seed archive at /seed/logos.zip with a status the test can change. ensure() builds a downloader
 * over a session carrying an auth header and runs its start-up coroutine on the main actor until
 * it completes. Tests then check the server's recorded requests, the files left in Assets, and the
 * lines logged under the downloader's and the bootstrapper's labels.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "QuilloryResources/BrandBaselineFallbackDownloader.h"
#include "QuilloryResources/BrandBaselineState.h"
#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Device.h"
#include "platform/zip/ZipWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::readFile;
using testing::writeFile;

constexpr const char* kCatalog =
    R"({"acme":{"name":"Acme","folder":"acme","url":"acme.example","tld":"example",)"
    R"("color":"#FF0000","modified":3,"old_folder":""}})";
// The minimal state that the tests write for an installed baseline. The staged-archive cases show
// it is accepted only when a readable, non-empty brands.json and a local_images folder sit beside
// it.
constexpr const char* kValidState =
    R"({"schemaVersion":1,"format":"webp","watermark":"w1","isExtracted":true})";

// A loopback port that nothing listens on: bound once, then released.
int closedPort() {
  // Binding to port 0 lets the kernel choose a free loopback port. Reading that port back and
  // closing the socket leaves a port with no listener, so connections to it are refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The names in `folder`, sorted.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  // Without an error_code, directory_iterator throws if the folder is missing, so callers must
  // know that Assets exists.
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> logged(std::string_view label) {
  std::vector<std::string> out;
  for (const auto& line : testing::capturedEntries()) {
    // Filters by label only, so lines of every level from that logger are included.
    if (line.label == label) out.push_back(line.message);
  }
  return out;
}

class BrandBaselineFallbackDownloaderTest : public ::testing::Test {
 protected:
  BrandBaselineFallbackDownloaderTest()
      : assets_(device_.root() / "Assets"),
        server_([this](const httplib::Request& request, httplib::Response& response) {
          if (request.path != "/seed/logos.zip") {
            response.status = 404;
            return;
          }
          response.status = status_.load();
          // Any status other than 200 gets a short body instead of the archive.
          response.set_content(status_ == 200 ? served_ : std::string("no"), "application/zip");
        }) {
    testing::clearCapturedEntries();
    fs::create_directories(assets_);
    // served_ holds the bytes of a valid archive whose only logo reads "RIFF".
    served_ = seedArchive("good", "RIFF");
  }

  BrandAssetLocations locations() const {
    // The seed/ path makes the archive resolve to /seed/logos.zip, the only path the handler
    // answers with 200.
    return BrandAssetLocations(*URL::fromString(server_.url() + "seed/"),
                               URL::fileURL(assets_, true));
  }

  // The bytes of a seed archive whose one logo holds `logo`.
  std::string seedArchive(const std::string& name, const std::string& logo) const {
    const fs::path folder = device_.root() / "seeds" / name;
    writeFile(folder / "processed_brands.json", kCatalog);
    writeFile(folder / "watermark.txt", "2026-03-05\n");
    writeFile(folder / "processed_images" / "acme.webp", logo);
    const fs::path zip = device_.root() / "seeds" / (name + ".zip");
    EXPECT_TRUE(platform::ZipWriter::createZipFile(
                    zip, {folder / "processed_brands.json", folder / "watermark.txt",
                          folder / "processed_images"})
                    .ok());
    // Returned as bytes, so a test can either serve it or write it into Assets as a staged
    // logos.zip.
    return readFile(zip);
  }

  // The asset-server session of the brand service: it carries the access header.
  std::shared_ptr<platform::URLSession> session() const {
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    // The download tests assert that this header arrives, even when the downloader does not use
    // this session for the request itself.
    configuration.httpAdditionalHeaders = {{"auth", "Basic token-1"}};
    configuration.timeoutIntervalForRequest = std::chrono::seconds(5);
    configuration.urlCacheDirectory = device_.root() / "cache";
    return std::make_shared<platform::URLSession>(configuration);
  }

  // allowMobileData and the shared session reach the downloader as given. runUntilComplete blocks
  // until the coroutine's boolean result is ready.
  bool ensure(bool allowMobileData = true, std::shared_ptr<platform::URLSession> shared = nullptr) {
    if (!shared) shared = session();
    auto downloader =
        std::make_shared<BrandBaselineFallbackDownloader>(shared, locations(), allowMobileData);
    return platform::MainActor::runUntilComplete(downloader->ensureBaselineAvailableAfterLaunch());
  }

  void installBaseline(const std::string& catalog) {
    // Writes the three things a valid baseline needs. The old logo text lets tests see whether the
    // logo was replaced.
    writeFile(assets_ / "baseline-state.json", kValidState);
    writeFile(assets_ / "brands.json", catalog);
    writeFile(assets_ / "local_images" / "acme.webp", "RIFFold");
  }

  platform::ConcurrencyRuntime runtime_;
  testing::TempDevice device_;
  fs::path assets_;
  std::atomic<int> status_{200};
  std::string served_;
  testing::LoopbackServer server_;
};

// With a valid baseline, the server gets no request, the log holds exactly the state line and the
// skip line, and the old logo stays.
TEST_F(BrandBaselineFallbackDownloaderTest, AValidBaselineNeedsNothing) {
  installBaseline(kCatalog);
  EXPECT_TRUE(ensure());
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(logged("BrandBaselineFallbackDownloader"),
              ElementsAre("Background Assets state [startup] seedZipExists=false "
                          "baselineStateExists=true breadcrumbsExist=false",
                          "Skipping app fallback download because a valid baseline state already "
                          "exists"));
  EXPECT_EQ(readFile(assets_ / "local_images" / "acme.webp"), "RIFFold");
}

TEST_F(BrandBaselineFallbackDownloaderTest, AValidBaselineClearsWhatAFinishedActivationLeft) {
  // Killed after writing the state file, before deleting the archive and the scratch folder.
  writeFile(assets_ / "logos.zip", served_);
  installBaseline(kCatalog);
  writeFile(assets_ / "baseline-staging" / "local_images" / "acme.webp", "RIFF");
  // A leftover temporary state file and a partial download are also treated as leftovers of the
  // same run.
  writeFile(assets_ / "baseline-state.json.tmp-12-0-345", "{");
  writeFile(assets_ / "logos.zip.app-download", "part");

  EXPECT_TRUE(ensure());
  EXPECT_THAT(server_.requests(), IsEmpty());
  // Only the live baseline files and the brand-assets.lock file remain after the run.
  EXPECT_THAT(names(assets_), ElementsAre("baseline-state.json", "brand-assets.lock", "brands.json",
                                          "local_images"));
  EXPECT_THAT(logged("BrandBaselineFallbackDownloader"),
              Contains("Removed leftovers of an interrupted run: logos.zip, "
                       "baseline-staging, logos.zip.app-download, "
                       "baseline-state.json.tmp-12-0-345"));

  // An archive staged after the baseline was written is no leftover.
  const auto written = fs::last_write_time(assets_ / "baseline-state.json");
  // Backdating the state file by an hour makes the newly written logos.zip newer than it, so the
  // archive is kept rather than removed.
  fs::last_write_time(assets_ / "baseline-state.json", written - std::chrono::hours(1));
  writeFile(assets_ / "logos.zip", served_);
  EXPECT_TRUE(ensure());
  EXPECT_TRUE(fs::exists(assets_ / "logos.zip"));
}

// A staged archive is activated without contacting the server when there is no state file, or when
// the state is kept but brands.json or local_images makes it incomplete.
TEST_F(BrandBaselineFallbackDownloaderTest, AStagedArchiveIsActivatedWithoutDownloading) {
  struct Case {
    const char* name;
    std::function<void()> before;
    const char* warning;
  } cases[] = {
      {"no state file", [] {}, nullptr},
      {"a state file with an empty catalog", [this] { installBaseline("{}"); },
       "Treating baseline state as incomplete because brands.json could not be loaded"},
      {"a state file without logo folder",
       [this] {
         installBaseline(kCatalog);
         fs::remove_all(assets_ / "local_images");
       },
       "Treating baseline state as incomplete because local_images is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::clearCapturedEntries();
    // Every case starts from an empty Assets folder, so no files from an earlier case remain.
    fs::remove_all(assets_);
    c.before();
    // The logo text RIFFstaged differs from the served "RIFF", which shows that the installed logo
    // came from the staged archive.
    writeFile(assets_ / "logos.zip", seedArchive("staged", "RIFFstaged"));

    EXPECT_TRUE(ensure());
    EXPECT_THAT(server_.requests(), IsEmpty());
    EXPECT_EQ(readFile(assets_ / "local_images" / "acme.webp"), "RIFFstaged");
    EXPECT_FALSE(fs::exists(assets_ / "logos.zip"));
    const auto lines = logged("BrandBaselineFallbackDownloader");
    EXPECT_THAT(lines, Contains("Attempting WebP baseline activation from staged logos.zip during "
                                "startup"));
    if (c.warning) {
      EXPECT_THAT(lines, Contains(c.warning));
    }
  }
}

TEST_F(BrandBaselineFallbackDownloaderTest, DownloadsOnceWhenNothingIsStaged) {
  // A partial download left by an earlier run must not survive the new download.
  writeFile(assets_ / "logos.zip.app-download", "stale, from an earlier failure");
  EXPECT_TRUE(ensure());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/seed/logos.zip");
  // The header comes from the session configuration built in session().
  EXPECT_EQ(requests[0].header("auth"), "Basic token-1");
  EXPECT_EQ(readFile(assets_ / "local_images" / "acme.webp"), "RIFF");
  EXPECT_EQ(readFile(assets_ / "brands.json"), kCatalog);
  EXPECT_FALSE(fs::exists(assets_ / "logos.zip"));
  EXPECT_FALSE(fs::exists(assets_ / "logos.zip.app-download"));
  const auto state = BrandBaselineState::load(URL::fileURL(assets_ / "baseline-state.json"));
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->isValidBaseline());

  const auto lines = logged("BrandBaselineFallbackDownloader");
  EXPECT_THAT(lines, Contains("Starting app-side fallback download for logos.zip from " +
                              server_.url() + "seed/logos.zip allowMobileData=true"));
  EXPECT_THAT(lines, Contains("Finished app-side fallback download for logos.zip into " +
                              (assets_ / "logos.zip").string()));
  // The activation line is the last one logged, which shows that activation follows the download.
  EXPECT_EQ(lines.back(),
            "Attempting WebP baseline activation from staged logos.zip during app-fallback");
}

// A staged file that is not a zip fails activation, which the bootstrapper logs. The downloader
// then fetches the server's archive, and that one installs.
TEST_F(BrandBaselineFallbackDownloaderTest, AStagedArchiveThatFailsIsFollowedByADownload) {
  writeFile(assets_ / "logos.zip", "not an archive");
  EXPECT_TRUE(ensure());
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(readFile(assets_ / "local_images" / "acme.webp"), "RIFF");
  EXPECT_THAT(logged("BrandBaselineBootstrapper"),
              Contains(HasSubstr("Failed to activate WebP baseline from")));
}

TEST_F(BrandBaselineFallbackDownloaderTest, FailedDownloadsChangeNothing) {
  // The closed port is chosen once before the loop and used by the "no server" case.
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  struct Case {
    const char* name;
    int status;
    // The file-URL case points at a folder that does hold a logos.zip, so its failure comes only
    // from the response not being HTTP.
    std::string baseURL;
    std::string says;
  } cases[] = {
      {"not found", 404, server_.url() + "seed/",
       "App-side fallback logos.zip download failed with status code 404"},
      {"another success status", 204, server_.url() + "seed/",
       "App-side fallback logos.zip download failed with status code 204"},
      {"no server", 200, refused,
       "App-side fallback logos.zip download failed: Could not connect to the server."},
      {"not HTTP", 200, URL::fileURL(device_.root() / "seeds", true).absoluteString(),
       "App-side fallback logos.zip download returned a non-HTTP response"},
  };
  // The file-URL case reads this archive from disk.
  writeFile(device_.root() / "seeds" / "logos.zip", served_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::clearCapturedEntries();
    // status_ only affects requests that reach the loopback server. A 204 still counts as a
    // failure.
    status_ = c.status;
    auto downloader = std::make_shared<BrandBaselineFallbackDownloader>(
        session(), BrandAssetLocations(*URL::fromString(c.baseURL), URL::fileURL(assets_, true)),
        true);
    EXPECT_FALSE(
        platform::MainActor::runUntilComplete(downloader->ensureBaselineAvailableAfterLaunch()));
    EXPECT_THAT(logged("BrandBaselineFallbackDownloader"), Contains(c.says));
    // Nothing but the lock file is left: no archive, no partial download and no state.
    EXPECT_THAT(names(assets_), ElementsAre(BrandAssetDirectoryLock::kFileName));
  }

  // A downloaded archive that fails to activate is deleted: the next acquisition downloads again.
  status_ = 200;
  // With status 200 these bytes download but fail activation.
  served_ = "not an archive either";
  EXPECT_FALSE(ensure());
  EXPECT_THAT(names(assets_), ElementsAre(BrandAssetDirectoryLock::kFileName));
}

// With mobile data disallowed, the header still reaches the server, and the shared session keeps
// answering afterwards.
TEST_F(BrandBaselineFallbackDownloaderTest, WithoutMobileDataASessionOfItsOwnCarriesTheHeaders) {
  const auto shared = session();
  EXPECT_TRUE(ensure(/*allowMobileData=*/false, shared));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("auth"), "Basic token-1");
  EXPECT_THAT(logged("BrandBaselineFallbackDownloader"),
              Contains(HasSubstr("allowMobileData=false")));
  // The shared session is never invalidated here.
  const auto answer = platform::MainActor::runUntilComplete(
      shared->data(*URL::fromString(server_.url() + "seed/logos.zip")));
  EXPECT_EQ(answer.response.http->statusCode, 200);
}

TEST_F(BrandBaselineFallbackDownloaderTest, WithoutMobileDataACellularPathFailsThroughThePlatform) {
  // The device setting makes the platform report a cellular path. With mobile data disallowed, the
  // request fails before reaching the server.
  ASSERT_TRUE(platform::setDeviceSetting("networkPath", "cellular").ok());
  EXPECT_FALSE(ensure(/*allowMobileData=*/false));
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(logged("BrandBaselineFallbackDownloader"),
              Contains("App-side fallback logos.zip download failed: The Internet connection "
                       "appears to be offline."));
  EXPECT_THAT(names(assets_), ElementsAre(BrandAssetDirectoryLock::kFileName));

  // With mobile data allowed the same path downloads.
  EXPECT_TRUE(ensure(/*allowMobileData=*/true));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(BrandBaselineFallbackDownloaderTest, CopiesTheLastTenBreadcrumbsIntoTheLog) {
  installBaseline(kCatalog);
  std::string breadcrumbs;
  // Writes 25 breadcrumbs, each followed by a blank line. Event i carries second 10 + i, so events
  // run from second 11 to second 35, and the blank lines must not count as breadcrumbs.
  for (int i = 1; i <= 25; ++i) {
    breadcrumbs +=
        "[2026-03-05T08:00:" + std::to_string(10 + i) + "Z] event " + std::to_string(i) + "\n\n";
  }
  writeFile(assets_ / "Logs/BackgroundAssets/background-assets.log", breadcrumbs);
  EXPECT_TRUE(ensure());
  std::vector<std::string> copied;
  for (const auto& line : logged("BrandBaselineFallbackDownloader")) {
    if (line.starts_with("Late BA breadcrumb")) copied.push_back(line);
  }
  // Only the last ten are copied, oldest first: events 16 to 25, with seconds 26 to 35.
  ASSERT_EQ(copied.size(), 10u);
  EXPECT_EQ(copied.front(), "Late BA breadcrumb [startup]: [2026-03-05T08:00:26Z] event 16");
  EXPECT_EQ(copied.back(), "Late BA breadcrumb [startup]: [2026-03-05T08:00:35Z] event 25");
  // The state line comes first and reports that the breadcrumb file exists.
  EXPECT_THAT(logged("BrandBaselineFallbackDownloader").front(),
              HasSubstr("breadcrumbsExist=true"));
}

}  // namespace
}  // namespace quillory
