// The catalog store against a real loopback server started by each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "QuilloryResources/BrandCatalogStore.h"
#include "platform/concurrency/MainActor.h"
#include "tests/support/Gzip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using quillory::testing::LoopbackServer;
using quillory::testing::readFile;
using quillory::testing::RecordedRequest;
using quillory::testing::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Every request the store makes, logos included, must carry this value in the auth header.
constexpr const char* kAuth = "Basic catalog-token";

// Builds a brand from its folder name. For example, makeBrand("acme", 2) gives the name "acme
// Name", the url "acme.example" and modified 2.
Brand makeBrand(const std::string& folder, std::int64_t modified,
                const std::string& color = "#112233") {
  Brand brand;
  brand.name = folder + " Name";
  brand.folder = folder;
  brand.url = folder + ".example";
  brand.tld = "example";
  brand.color = color;
  brand.modified = modified;
  return brand;
}

// Keys each brand by its folder.
BrandCatalog catalogOf(std::initializer_list<Brand> brands) {
  BrandCatalog catalog;
  for (const Brand& brand : brands) catalog.emplace(brand.folder, brand);
  return catalog;
}

// What the server answers; the test changes it between refreshes.
struct ServerState {
  // The defaults answer every known path with 200, and cases reset the whole struct before
  // changing fields.
  int watermarkStatus = 200;
  std::string watermark = "v2\n";
  int catalogStatus = 200;
  std::string catalog;
  std::map<std::string, int> logoStatus;        // folder -> status (default 200)
  std::map<std::string, std::string> logoBody;  // folder -> body (default "logo:" + folder)
  bool gzippedCatalog = false;  // `catalog` is in gzip form: sent with "Content-Encoding"
  bool dripCatalog = false;     // the catalog comes a byte every 20 ms for 2 s
};

class BrandCatalogStoreTest : public ::testing::Test {
 protected:
  // The handler runs on the server's threads, so both it and the tests touch state_ only under
  // mutex_.
  BrandCatalogStoreTest()
      : server_([this](const httplib::Request& request, httplib::Response& response) {
          answer(request, response);
        }) {
    // local_images exists up front because tests write logos into it before the first refresh.
    fs::create_directories(assets() / "local_images");
  }

  fs::path assets() const { return device_.root() / "assets"; }
  fs::path logo(const std::string& folder) const {
    return assets() / "local_images" / (folder + ".webp");
  }

  // The server sends exactly what encodeCatalog produces for this catalog.
  void serve(const BrandCatalog& catalog) {
    std::lock_guard lock(mutex_);
    state_.catalog = encodeCatalog(catalog);
  }
  template <class F>
  void change(F&& edit) {
    std::lock_guard lock(mutex_);
    edit(state_);
  }

  BrandAssetLocations locations(const std::string& base) const {
    return BrandAssetLocations(*URL::fromString(base), URL::fileURL(assets(), true));
  }

  BrandSyncResult refresh(const BrandCatalog& current, bool canDownload = true) {
    return refreshAt(server_.url(), current, canDownload);
  }
  // Builds a new session and store on each call; only the on-disk cache directory is shared.
  // requestTimeout is passed to both the session and the store.
  BrandSyncResult refreshAt(const std::string& base, const BrandCatalog& current,
                            bool canDownload = true,
                            std::chrono::milliseconds requestTimeout = std::chrono::seconds(5)) {
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    configuration.httpAdditionalHeaders = {{"auth", kAuth}};
    configuration.requestCachePolicy = platform::URLRequestCachePolicy::reloadRevalidatingCacheData;
    configuration.urlCacheDirectory = device_.root() / "cache";
    configuration.timeoutIntervalForRequest = requestTimeout;
    BrandCatalogStore store(std::make_shared<platform::URLSession>(configuration), locations(base),
                            requestTimeout);
    return platform::MainActor::runUntilComplete(store.refreshBrands(current, canDownload));
  }

  std::vector<RecordedRequest> logoRequests() const {
    std::vector<RecordedRequest> logos;
    for (const auto& request : server_.requests()) {
      // Keeps only logo requests; watermark and catalog fetches are left out.
      if (request.path.starts_with("/processed_images/")) logos.push_back(request);
    }
    return logos;
  }

  quillory::testing::TempDevice device_;
  LoopbackServer server_;

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    // The gzip header is set before the drip branch is checked, so a gzipped catalog can also
    // drip.
    if (request.path == "/processed_brands.json" && state_.gzippedCatalog) {
      response.set_header("Content-Encoding", "gzip");
    }
    if (request.path == "/processed_brands.json" && state_.dripCatalog) {
      quillory::testing::dripContent(response, 100);
      return;
    }
    if (request.path == "/watermark.txt") {
      response.status = state_.watermarkStatus;
      response.set_content(state_.watermark, "text/plain");
    } else if (request.path == "/processed_brands.json") {
      response.status = state_.catalogStatus;
      response.set_content(state_.catalog, "application/json");
    } else if (request.path.starts_with("/processed_images/")) {
      // 18 is the length of "/processed_images/", and dropping the last 5 characters removes
      // ".webp". So "/processed_images/acme.webp" maps to "acme".
      std::string folder = request.path.substr(18);
      folder = folder.substr(0, folder.size() - 5);
      auto status = state_.logoStatus.find(folder);
      response.status = status == state_.logoStatus.end() ? 200 : status->second;
      auto body = state_.logoBody.find(folder);
      response.set_content(body == state_.logoBody.end() ? "logo:" + folder : body->second,
                           "image/webp");
    } else {
      response.status = 404;
    }
  }

  std::mutex mutex_;
  ServerState state_;  // Guarded by mutex_.
};

TEST_F(BrandCatalogStoreTest, ResultRowsAndWhatTheyLeaveOnDisk) {
  const BrandCatalog old = catalogOf({makeBrand("acme", 1)});
  const BrandCatalog fresh = catalogOf({makeBrand("acme", 2), makeBrand("zeta", 1)});
  const std::string oldBrandsFile = encodeCatalog(old);

  // A server started and destroyed within this scope leaves a URL whose port no longer answers.
  std::string closedPort;
  {
    LoopbackServer gone([](const httplib::Request&, httplib::Response&) {});
    closedPort = gone.url();
  }
  writeFile(device_.root() / "fileserver" / "processed_brands.json", encodeCatalog(fresh));
  // A file URL serves the fresh catalog from disk, and the store gets a response that is not HTTP.
  const std::string fileBase = URL::fileURL(device_.root() / "fileserver", true).absoluteString();

  struct Case {
    const char* name;
    std::function<void(ServerState&)> server;
    std::string base;  // empty: the loopback server
    bool canDownload;
    std::function<void()> local;  // extra local set-up
    // newBrands says whether result.brands should be fresh rather than old.
    bool newBrands;
    bool didDownload;
    bool reachable;
    std::optional<std::string> label;
    bool newFilesOnDisk;  // brands.json holds the new catalog
    std::string watermarkOnDisk;
  };
  // Each case starts from brands.json holding old, watermark v1 and an old acme logo. The server
  // offers fresh with watermark v2 unless the case changes it.
  const std::vector<Case> cases = {
      {"1 downloads not allowed", nullptr, "", false, nullptr, false, false, false,
       "Requires WiFi Connection", false, "v1"},
      {"2 watermark unchanged", [](ServerState& s) { s.watermark = "v1"; }, "", true, nullptr,
       false, false, true, std::nullopt, false, "v1"},
      {"3 catalog request threw", nullptr, closedPort, true, nullptr, false, false, false,
       "Unexpected Error: Could not connect to the server.", false, "v1"},
      {"4 not an HTTP response", nullptr, fileBase, true, nullptr, false, false, false,
       "Invalid Response", false, "v1"},
      {"5 status other than 200", [](ServerState& s) { s.catalogStatus = 503; }, "", true, nullptr,
       false, false, false, "Unexpected Status Code: 503", false, "v1"},
      {"6 catalog does not decode", [](ServerState& s) { s.catalog = R"({"acme":{"name":1}})"; },
       "", true, nullptr, false, false, false, std::nullopt, false, "v1"},
      {"7 one logo failed", [](ServerState& s) { s.logoStatus["zeta"] = 500; }, "", true, nullptr,
       false, false, true, "Unexpected Error: Failed to refresh one or more brand images", false,
       "v1"},
      {"8 brands.json not written", nullptr, "", true,
       [this] {
         // A non-empty folder at the file's path makes writing brands.json fail.
         fs::remove(assets() / "brands.json");
         fs::create_directories(assets() / "brands.json" / "blocker");
       },
       false, false, false, std::nullopt, false, "v1"},
      {"9 watermark not written", nullptr, "", true,
       [this] {
         // Writing watermark.txt fails in the same way. brands.json already holds the fresh
         // catalog by then, yet the result reports no download.
         fs::remove(assets() / "watermark.txt");
         fs::create_directories(assets() / "watermark.txt" / "blocker");
       },
       false, false, false, std::nullopt, true, ""},
      {"10 success", nullptr, "", true, nullptr, true, true, true, std::nullopt, true, "v2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(assets());
    fs::create_directories(assets() / "local_images");
    writeFile(assets() / "brands.json", oldBrandsFile);
    writeFile(assets() / "watermark.txt", "v1");
    writeFile(logo("acme"), "old acme");
    change([&](ServerState& s) {
      // Resetting to the defaults first keeps fields set by an earlier case out of this one.
      s = ServerState{};
      s.catalog = encodeCatalog(fresh);
      if (c.server) c.server(s);
    });
    if (c.local) c.local();

    const BrandSyncResult result =
        refreshAt(c.base.empty() ? server_.url() : c.base, old, c.canDownload);
    EXPECT_EQ(result.brands, c.newBrands ? fresh : old);
    EXPECT_EQ(result.didDownloadBrands, c.didDownload);
    EXPECT_EQ(result.isRemoteReachable, c.reachable);
    // lastUpdated is set exactly when the refresh downloaded.
    EXPECT_EQ(result.lastUpdated.has_value(), c.didDownload);
    if (c.label) {
      ASSERT_TRUE(result.networkError);
      EXPECT_EQ(result.networkError->label(), *c.label);
    } else if (!c.didDownload && std::string(c.name).starts_with("2")) {
      EXPECT_FALSE(result.networkError);
    } else if (!c.didDownload) {
      ASSERT_TRUE(result.networkError);
      EXPECT_EQ(result.networkError->kind(), BrandNetworkError::Kind::unexpectedError);
    } else {
      EXPECT_FALSE(result.networkError);
    }
    // Skipped when the case replaced the file with a folder.
    if (fs::is_regular_file(assets() / "brands.json")) {
      EXPECT_EQ(BrandCatalogStore::loadLocalBrands(locations(server_.url())),
                c.newFilesOnDisk ? fresh : old);
    }
    if (fs::is_regular_file(assets() / "watermark.txt")) {
      EXPECT_EQ(readFile(assets() / "watermark.txt"), c.watermarkOnDisk);
    }
  }
}

// Six current brands are compared with six served ones. same and recolored need no logo. changed
// has a higher modified. missing has no file and empty has an empty one. leaving is no longer
// served, and new is added.
TEST_F(BrandCatalogStoreTest, RequestsOnlyWhatChangedOrIsMissingAndAlwaysWithTheToken) {
  const BrandCatalog current =
      catalogOf({makeBrand("same", 1), makeBrand("recolored", 1), makeBrand("changed", 1),
                 makeBrand("missing", 1), makeBrand("empty", 1), makeBrand("leaving", 1)});
  for (const char* folder : {"same", "recolored", "changed", "leaving"}) {
    writeFile(logo(folder), std::string("old ") + folder);
  }
  // An empty logo file is fetched again, just like a missing one.
  writeFile(logo("empty"), "");
  // The PNG beside a refreshed WebP logo is deleted. The PNG of a brand that left the catalog
  // stays.
  writeFile(assets() / "local_images" / "changed.png", "legacy");
  writeFile(assets() / "local_images" / "leaving.png", "legacy");
  serve(catalogOf({makeBrand("same", 1), makeBrand("recolored", 1, "#FFFFFF"),
                   makeBrand("changed", 2), makeBrand("missing", 1), makeBrand("empty", 1),
                   makeBrand("new", 1)}));
  quillory::testing::clearCapturedEntries();

  const BrandSyncResult result = refresh(current);
  ASSERT_TRUE(result.didDownloadBrands);

  std::map<std::string, std::string> queries;
  for (const RecordedRequest& request : logoRequests()) queries[request.path] = request.target;
  EXPECT_THAT(queries, UnorderedElementsAre(::testing::Key("/processed_images/changed.webp"),
                                            ::testing::Key("/processed_images/missing.webp"),
                                            ::testing::Key("/processed_images/empty.webp"),
                                            ::testing::Key("/processed_images/new.webp")));
  // New and changed brands bypass caches with a fresh "q"; a missing or empty file does not.
  const std::regex forced(R"(/processed_images/\w+\.webp\?q=[0-9A-F-]{36})");
  EXPECT_TRUE(std::regex_match(queries["/processed_images/changed.webp"], forced));
  EXPECT_TRUE(std::regex_match(queries["/processed_images/new.webp"], forced));
  EXPECT_EQ(queries["/processed_images/missing.webp"], "/processed_images/missing.webp");
  EXPECT_EQ(queries["/processed_images/empty.webp"], "/processed_images/empty.webp");
  for (const RecordedRequest& request : server_.requests()) {
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.header("auth"), kAuth);
  }

  EXPECT_EQ(readFile(logo("changed")), "logo:changed");
  EXPECT_EQ(readFile(logo("same")), "old same");
  EXPECT_FALSE(fs::exists(assets() / "local_images" / "changed.png"));
  // A brand that left the catalog keeps its logo files.
  EXPECT_TRUE(fs::exists(logo("leaving")));
  EXPECT_TRUE(fs::exists(assets() / "local_images" / "leaving.png"));
  EXPECT_EQ(readFile(assets() / "watermark.txt"), "v2");

  std::vector<std::string> lines;
  for (const auto& line : quillory::testing::capturedEntries()) {
    if (line.label == "BrandCatalogStore") lines.push_back(line.message);
  }
  // new=1 counts new. updated=3 counts changed, missing and empty. total=6 counts the brands in
  // the served catalog.
  EXPECT_THAT(lines, ElementsAre("Brand logo refresh completed new=1 updated=3 failed=0 total=6"));

  // The same version again: one request, nothing else.
  server_.clearRequests();
  // With v2 now in watermark.txt and on the server, only the watermark is fetched.
  const BrandSyncResult again = refresh(result.brands);
  EXPECT_FALSE(again.didDownloadBrands);
  EXPECT_TRUE(again.isRemoteReachable);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path, "/watermark.txt");
}

TEST_F(BrandCatalogStoreTest, WatermarkRulesOfThePreflight) {
  const BrandCatalog catalog = catalogOf({makeBrand("acme", 1)});
  writeFile(logo("acme"), "acme");
  serve(catalog);
  struct Case {
    const char* name;
    int status;
    std::string remote;
    std::string local;
    BrandCatalog current;
    bool catalogRequested;
    std::string watermarkAfter;  // "<none>" when the file is absent
  };
  // Trimming whitespace on both sides makes " v7 \n" equal to "v7\r\n". A match alone is not
  // enough when the caller's catalog is empty. A 404, blank or non-UTF-8 remote version forces a
  // download and leaves no watermark file.
  const std::vector<Case> cases = {
      {"equal after trimming", 200, " v7 \n", "v7\r\n", catalog, false, "v7\r\n"},
      {"equal but the caller holds nothing", 200, "v7", "v7", {}, true, "v7"},
      {"remote 404", 404, "v8", "<none>", catalog, true, "<none>"},
      {"remote empty", 200, " \n", "<none>", catalog, true, "<none>"},
      {"remote not UTF-8", 200, "v\xff", "<none>", catalog, true, "<none>"},
      {"local not UTF-8", 200, "v7", "v\xff", catalog, true, "v7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(assets() / "watermark.txt");
    if (c.local != "<none>") writeFile(assets() / "watermark.txt", c.local);
    change([&](ServerState& s) {
      s.watermarkStatus = c.status;
      s.watermark = c.remote;
    });
    server_.clearRequests();
    const BrandSyncResult result = refresh(c.current);
    bool requested = false;
    int watermarkRequests = 0;
    for (const auto& request : server_.requests()) {
      requested |= request.path == "/processed_brands.json";
      watermarkRequests += request.path == "/watermark.txt";
    }
    EXPECT_EQ(requested, c.catalogRequested);
    if (c.catalogRequested) {
      EXPECT_TRUE(result.didDownloadBrands);
      // Without a version from the preflight, it is asked for once more before saving.
      EXPECT_EQ(watermarkRequests, c.status == 200 && !c.remote.starts_with(" ") &&
                                           c.remote.find('\xff') == std::string::npos
                                       ? 1
                                       : 2);
    }
    EXPECT_EQ(fs::exists(assets() / "watermark.txt") ? readFile(assets() / "watermark.txt")
                                                     : std::string("<none>"),
              c.watermarkAfter);
  }
}

TEST_F(BrandCatalogStoreTest, EmptyCatalogAndEmptyLogos) {
  // An empty catalog still counts as a download and writes "{}". No logos are requested, and the
  // summary shows zeros.
  serve({});
  quillory::testing::clearCapturedEntries();
  const BrandSyncResult empty = refresh(catalogOf({makeBrand("acme", 1)}));
  EXPECT_TRUE(empty.didDownloadBrands);
  EXPECT_TRUE(empty.brands.empty());
  EXPECT_EQ(readFile(assets() / "brands.json"), "{}");
  EXPECT_TRUE(logoRequests().empty());
  bool summary = false;
  for (const auto& line : quillory::testing::capturedEntries()) {
    summary |= line.message == "Brand logo refresh completed new=0 updated=0 failed=0 total=0";
  }
  EXPECT_TRUE(summary);

  // A logo answered with an empty body is written and counts as downloaded ...
  const BrandCatalog catalog = catalogOf({makeBrand("blank", 1)});
  serve(catalog);
  change([](ServerState& s) { s.logoBody["blank"] = ""; });
  // An empty current catalog forces the catalog download even though the watermark matches.
  const BrandSyncResult first = refresh({});
  EXPECT_TRUE(first.didDownloadBrands);
  ASSERT_TRUE(fs::exists(logo("blank")));
  EXPECT_EQ(fs::file_size(logo("blank")), 0u);

  // ... and asked for again, without "q", by the next refresh of a new version.
  change([](ServerState& s) {
    s.watermark = "v3";
    s.logoBody["blank"] = "now drawn";
  });
  server_.clearRequests();
  const BrandSyncResult second = refresh(first.brands);
  EXPECT_TRUE(second.didDownloadBrands);
  ASSERT_EQ(logoRequests().size(), 1u);
  EXPECT_EQ(logoRequests()[0].target, "/processed_images/blank.webp");
  EXPECT_EQ(readFile(logo("blank")), "now drawn");
}

TEST_F(BrandCatalogStoreTest, OneFailedLogoAmongManyKeepsTheOldCatalog) {
  BrandCatalog many;
  // Sixty brands are served, and only brand17's logo fails, with status 500.
  for (int i = 0; i < 60; ++i) {
    const Brand brand = makeBrand("brand" + std::to_string(i), 1);
    many.emplace(brand.folder, brand);
  }
  serve(many);
  writeFile(assets() / "watermark.txt", "v1");
  writeFile(assets() / "brands.json", "{}");
  change([](ServerState& s) { s.logoStatus["brand17"] = 500; });
  quillory::testing::clearCapturedEntries();

  // The other 59 logos are written anyway, but brands.json and watermark.txt keep their old
  // contents, and the result holds the empty current catalog.
  const BrandSyncResult result = refresh({});
  EXPECT_TRUE(result.isRemoteReachable);
  EXPECT_FALSE(result.didDownloadBrands);
  EXPECT_TRUE(result.brands.empty());
  EXPECT_EQ(readFile(assets() / "brands.json"), "{}");
  EXPECT_EQ(readFile(assets() / "watermark.txt"), "v1");
  EXPECT_FALSE(fs::exists(logo("brand17")));
  EXPECT_EQ(readFile(logo("brand3")), "logo:brand3");
  bool summary = false;
  for (const auto& line : quillory::testing::capturedEntries()) {
    summary |= line.message == "Brand logo refresh completed new=59 updated=0 failed=1 total=60";
  }
  EXPECT_TRUE(summary);
}

TEST_F(BrandCatalogStoreTest, AnswersPastTheirLimitsFailClearlyAndLeaveTheOldFiles) {
  const BrandCatalog old = catalogOf({makeBrand("acme", 1)});
  const BrandCatalog fresh = catalogOf({makeBrand("acme", 2), makeBrand("zeta", 1)});
  struct Case {
    const char* name;
    std::function<void(ServerState&)> serve;
    std::string error;
    const char* logLine;  // of the store, besides the summary; empty: none expected
  };
  // Each case breaks one size limit. The old catalog, the watermark and the acme logo must
  // survive.
  const Case cases[] = {
      // About a MiB on the wire.
      {"a catalog that inflates to 1 GiB",
       [&](ServerState& s) {
         // The compressed body is far below the limit of 67108864 bytes (64 MiB), so the limit
         // must be applied to the inflated size.
         s.gzippedCatalog = true;
         s.catalog = quillory::testing::gzippedZeros(1024);
       },
       "The brand catalog is larger than its limit of 67108864 bytes.", ""},
      {"a logo of 6 MiB",
       [&](ServerState& s) {
         s.catalog = encodeCatalog(fresh);
         // 6 << 20 is 6291456 bytes, above the 4194304-byte (4 MiB) logo limit. The refused logo
         // fails the whole refresh, as any failed logo does.
         s.logoBody["acme"] = std::string(6 << 20, 'x');
       },
       "Failed to refresh one or more brand images",
       "Logo of brand \"acme\" refused: the logo is larger than its limit of 4194304 bytes."},
      {"a watermark of 3 MiB",
       [&](ServerState& s) {
         // 3 << 20 is 3145728 bytes against a 4096-byte limit. The catalog served is the old one.
         s.watermark = std::string(3 << 20, 'w');
         s.catalog = encodeCatalog(old);
       },
       "The catalog version is larger than its limit of 4096 bytes.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(assets() / "brands.json", encodeCatalog(old));
    writeFile(assets() / "watermark.txt", "v1");
    writeFile(logo("acme"), "old acme");
    fs::remove(logo("zeta"));
    testing::clearCapturedEntries();
    change([&](ServerState& s) {
      s = ServerState{};
      c.serve(s);
    });
    const BrandSyncResult result = refresh(old);
    EXPECT_FALSE(result.didDownloadBrands);
    EXPECT_EQ(result.brands, old);
    ASSERT_TRUE(result.networkError);
    EXPECT_EQ(result.networkError->label(), "Unexpected Error: " + c.error);
    EXPECT_EQ(readFile(logo("acme")), "old acme");
    EXPECT_EQ(readFile(assets() / "watermark.txt"), "v1");
    // Cases with no expected log line stop here.
    if (std::string(c.logLine).empty()) continue;
    std::vector<std::string> lines;
    for (const auto& line : testing::capturedEntries()) lines.push_back(line.message);
    EXPECT_THAT(lines, ::testing::Contains(c.logLine));
  }
}

TEST_F(BrandCatalogStoreTest, ABrandWhoseFolderClimbsOutIsLeftOutAndTheOthersWork) {
  // What a climbing folder would write to and delete beside the asset directory.
  const fs::path outside = device_.root() / "outside";
  writeFile(outside / "evil.png", "keep me");
  Brand evil = makeBrand("../../outside/evil", 1);
  BrandCatalog fresh = catalogOf({makeBrand("acme", 1)});
  // Keyed "evil", but its folder climbs out of local_images into a folder beside the assets.
  fresh.emplace("evil", evil);
  Brand cut = makeBrand("x", 1);
  // The folder holds an embedded NUL byte. sizeof counts the closing NUL, hence the -1, and the
  // explicit length keeps the 23 characters, including those after the inner NUL, which a C-string
  // constructor would cut off.
  cut.folder = std::string("cut\0/../../outside/evil", sizeof("cut\0/../../outside/evil") - 1);
  fresh.emplace("cut", cut);
  serve(fresh);
  testing::clearCapturedEntries();

  const BrandSyncResult result = refresh({});
  EXPECT_TRUE(result.didDownloadBrands);
  EXPECT_FALSE(result.networkError);
  EXPECT_EQ(result.brands, fresh);  // the catalog as the server holds it
  EXPECT_EQ(readFile(logo("acme")), "logo:acme");
  // The file beside the asset folder is untouched, and no logo was written there.
  EXPECT_EQ(readFile(outside / "evil.png"), "keep me");
  EXPECT_FALSE(fs::exists(outside / "evil.webp"));
  for (const auto& request : logoRequests()) EXPECT_EQ(request.path, "/processed_images/acme.webp");
  std::vector<std::string> warnings;
  for (const auto& line : testing::capturedEntries()) {
    if (line.level == platform::LogLevel::warning) warnings.push_back(line.message);
  }
  EXPECT_THAT(warnings, UnorderedElementsAre(
                            R"(Brand "evil" left out: its folder "../../outside/evil" is not a )"
                            "plain file name",
                            R"(Brand "cut" left out: its folder "cut\u0000/../../outside/evil" )"
                            "is not a plain file name"));
}

// The drip sends 100 bytes at 20 ms each, taking 2 s, far past the 300 ms timeout, so the catalog
// request times out and brands.json stays "{}".
TEST_F(BrandCatalogStoreTest, ACatalogThatDripsTimesOut) {
  writeFile(assets() / "brands.json", "{}");
  change([](ServerState& s) { s.dripCatalog = true; });
  const BrandSyncResult result = refreshAt(server_.url(), {}, true, std::chrono::milliseconds(300));
  ASSERT_TRUE(result.networkError);
  EXPECT_EQ(result.networkError->label(), "Unexpected Error: The request timed out.");
  EXPECT_EQ(readFile(assets() / "brands.json"), "{}");
}

// With canDownload false, the store returns the requiresWifi error before any request and logs one
// line explaining why.
TEST_F(BrandCatalogStoreTest, SkippedRefreshMakesNoRequestAndSaysWhy) {
  quillory::testing::clearCapturedEntries();
  const BrandSyncResult result = refresh(catalogOf({makeBrand("acme", 1)}), false);
  EXPECT_EQ(result.networkError, BrandNetworkError::requiresWifi());
  EXPECT_TRUE(server_.requests().empty());
  std::vector<std::string> lines;
  for (const auto& line : quillory::testing::capturedEntries()) {
    if (line.label == "BrandCatalogStore") lines.push_back(line.message);
  }
  EXPECT_THAT(lines,
              ElementsAre("Download skipped for brands.json - WiFi required but not connected"));
}

// A missing file and an undecodable one both give an empty catalog.
TEST(BrandCatalogStore, LoadsTheLocalCatalogOrNothing) {
  quillory::testing::TempDevice device;
  const BrandAssetLocations locations(*URL::fromString("https://assets.example/"),
                                      URL::fileURL(device.root(), true));
  EXPECT_TRUE(BrandCatalogStore::loadLocalBrands(locations).empty());
  writeFile(device.root() / "brands.json", "not json");
  EXPECT_TRUE(BrandCatalogStore::loadLocalBrands(locations).empty());
  const BrandCatalog catalog = catalogOf({makeBrand("acme", 4)});
  writeFile(device.root() / "brands.json", encodeCatalog(catalog));
  EXPECT_EQ(BrandCatalogStore::loadLocalBrands(locations), catalog);
}

// Each label is the kind's text, with the code or message appended after a colon where the kind
// carries one.
TEST(BrandNetworkError, Labels) {
  EXPECT_EQ(BrandNetworkError::unexpectedStatusCode(404).label(), "Unexpected Status Code: 404");
  EXPECT_EQ(BrandNetworkError::unexpectedError("boom").label(), "Unexpected Error: boom");
  EXPECT_EQ(BrandNetworkError::invalidURL().label(), "Invalid URL");
  EXPECT_EQ(BrandNetworkError::invalidResponse().label(), "Invalid Response");
  EXPECT_EQ(BrandNetworkError::requiresWifi().label(), "Requires WiFi Connection");
}

}  // namespace
}  // namespace quillory
