// The brand manager with the main actor driven by the test, against a loopback asset server that
// serves a packed server root (catalog, watermark, logos, seed archive) and can hold the seed
// archive back to keep an acquisition running. The Wi-Fi watch follows the device setting
// "networkPath".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "QuilloryResources/BrandAssetRolloutState.h"
#include "QuilloryResources/BrandLogosUtility.h"
#include "QuilloryResources/BrandManager.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDevice.h"
#include "tools/assets/SeedPack.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using platform::MainActor;
using platform::URL;
using quillory::testing::LoopbackServer;
using quillory::testing::readFile;
using quillory::testing::writeFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kToken = "7d3c5a1e-2b4f-4e6a-9c8d-0f1e2d3c4b5a";
constexpr const char* kValidState =
    R"({"schemaVersion":1,"format":"webp","watermark":"w1","isExtracted":true})";

// Reads brands.json over and over on a thread of its own, as a widget process beside the app
// would, and counts the reads that do not decode.
class CatalogReader {
 public:
  explicit CatalogReader(fs::path file)
      : thread_([this, file = std::move(file)] {
          while (reading_.load()) {
            if (auto bytes = platform::FileManager::contentsOfFile(file)) {
              ++reads_;
              if (!tryDecodeCatalog(*bytes)) ++torn_;
            }
            std::this_thread::yield();
          }
        }) {}
  ~CatalogReader() { stop(); }
  void stop() {
    reading_ = false;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] int reads() const { return reads_.load(); }
  [[nodiscard]] int torn() const { return torn_.load(); }

 private:
  std::atomic<bool> reading_{true};
  std::atomic<int> reads_{0};
  std::atomic<int> torn_{0};
  std::thread thread_;
};

class BrandManagerTest : public ::testing::Test {
 protected:
  BrandManagerTest()
      : server_([this](const httplib::Request& request, httplib::Response& response) {
          serve(request, response);
        }) {
    (void)quillory::testing::capturedEntries();
    quillory::testing::clearCapturedEntries();
    setNetwork("cellular");
    observation_ = platform::NotificationCenter::defaultCenter().addObserver(
        brandAssetRolloutStateDidChange(), nullptr, [this](const platform::Notification& note) {
          const auto* raw =
              note.value<std::string>(BrandAssetRolloutState::notificationUserInfoKey);
          std::lock_guard lock(mutex_);
          notifications_.push_back(raw ? *raw : "<missing>");
        });
    pack("w1", {"acme", "zeta"});
  }
  ~BrandManagerTest() override { release(); }

  // ---- The world
  void setNetwork(const std::string& kind) {
    ASSERT_TRUE(platform::setDeviceSetting("assetServerToken", kToken).ok());
    ASSERT_TRUE(platform::setDeviceSetting("networkPath", kind).ok());
  }
  // Packs a server root whose catalog holds `folders`, at version `watermark`.
  void pack(const std::string& watermark, const std::vector<std::string>& folders) {
    const fs::path logos = device_.root() / ("logos-" + watermark);
    for (const auto& folder : folders) {
      writeFile(logos / (folder + ".webp"), "RIFF\x10\0\0\0WEBP" + folder);
    }
    fs::remove_all(root());
    ASSERT_TRUE(assets::packServerRoot(logos, root(), watermark).ok());
  }
  fs::path root() const { return device_.root() / "server"; }
  fs::path container() const { return device_.container(); }
  BrandAssetLocations locations() const {
    return BrandAssetLocations(*URL::fromString(server_.url()), URL::fileURL(container(), true));
  }
  // A valid active baseline whose catalog holds `folders` (none: a broken brands.json).
  void installBaseline(const std::vector<std::string>& folders) const {
    BrandCatalog catalog;
    for (const auto& folder : folders) {
      Brand brand;
      brand.name = folder;
      brand.folder = folder;
      brand.url = folder + ".example";
      catalog.emplace(folder, brand);
      writeFile(container() / "local_images" / (folder + ".webp"), "RIFF");
    }
    writeFile(container() / "brands.json", folders.empty() ? "{broken" : encodeCatalog(catalog));
    writeFile(container() / "watermark.txt", "w1");
    writeFile(container() / "baseline-state.json", kValidState);
    fs::create_directories(container() / "local_images");
  }

  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Drives the main actor (which starts the acquisition) until the seed archive is asked for.
  void waitForArchiveRequest() {
    MainActor::runUntil([this] {
      std::lock_guard lock(mutex_);
      return archiveRequested_;
    });
  }
  // Holds back every logo request until release().
  void holdLogos() {
    std::lock_guard lock(mutex_);
    holdLogos_ = true;
  }
  std::size_t heldLogos() {
    std::lock_guard lock(mutex_);
    return heldLogos_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
      holdLogos_ = false;
    }
    released_.notify_all();
  }

  // ---- The manager
  std::shared_ptr<BrandManager> make() {
    BrandManagerEnvironment environment;
    environment.locations = locations();
    return BrandManager::make(std::move(environment));
  }
  static void waitForAcquisition(const BrandManager& manager) {
    MainActor::runUntil([&] { return !manager.baselineAcquisitionTask().isValid(); });
  }
  static void waitForFirstPath(const BrandManager& manager) {
    MainActor::runUntil([&] { return manager.networkPathsReceived() > 0; });
  }
  // Drops the manager and lets its ended network watch finish.
  static void drop(std::shared_ptr<BrandManager>& manager) {
    manager.reset();
    (void)MainActor::poll();
  }

  // ---- What happened
  static std::vector<std::string> lines(platform::LogLevel level) {
    std::vector<std::string> out;
    for (const auto& line : quillory::testing::capturedEntries()) {
      if (line.label == "BrandManager" && line.level == level) out.push_back(line.message);
    }
    return out;
  }
  static std::vector<std::string> infoLines() { return lines(platform::LogLevel::info); }
  static std::vector<std::string> warnings() { return lines(platform::LogLevel::warning); }
  std::vector<std::string> notifications() {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  std::vector<std::string> served() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.requests()) paths.push_back(request.path);
    return paths;
  }
  static std::size_t reloadRequests() {
    std::ifstream in(platform::WidgetCenter::reloadRequestsPath());
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.empty() ? 0 : 1;
    return count;
  }

  quillory::testing::TempDevice device_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;                       // Guarded by mutex_.
  bool archiveRequested_ = false;           // Guarded by mutex_.
  bool holdLogos_ = false;                  // Guarded by mutex_.
  std::size_t heldLogos_ = 0;               // Guarded by mutex_.
  std::vector<std::string> notifications_;  // Guarded by mutex_.
  platform::ObservationToken observation_;
  LoopbackServer server_;

 private:
  void serve(const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("auth") != std::string("Basic ") + kToken) {
      response.status = 401;
      return;
    }
    if (request.path == "/logos.zip") {
      std::unique_lock lock(mutex_);
      archiveRequested_ = true;
      // Wakes the test's driving of the main actor to look again.
      MainActor::post([] {});
      released_.wait_for(lock, std::chrono::seconds(10), [this] { return !hold_; });
    }
    if (request.path.starts_with("/processed_images/")) {
      std::unique_lock lock(mutex_);
      if (holdLogos_) {
        ++heldLogos_;
        MainActor::post([] {});
        released_.wait_for(lock, std::chrono::seconds(10), [this] { return !holdLogos_; });
      }
    }
    auto data = platform::FileManager::contentsOfFile(root() / request.path.substr(1));
    if (!data) {
      response.status = 404;
      return;
    }
    response.status = 200;
    response.set_content(*data, "application/octet-stream");
  }
};

TEST_F(BrandManagerTest, StartUpDecidesWhetherToAcquireTheBaseline) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> baseline;  // none: an empty container
    bool acquires;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"active baseline with brands", std::vector<std::string>{"acme"}, false, {}},
      {"active baseline, broken catalog",
       std::vector<std::string>{},
       true,
       {"Valid baseline state exists but local brands could not be loaded; starting baseline "
        "recovery"}},
      {"nothing installed", std::nullopt, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(container());
    fs::create_directories(container());
    if (c.baseline) installBaseline(*c.baseline);
    quillory::testing::clearCapturedEntries();
    {
      std::lock_guard lock(mutex_);
      notifications_.clear();
    }
    server_.clearRequests();

    auto manager = make();
    EXPECT_EQ(manager->baselineAcquisitionTask().isValid(), c.acquires);
    EXPECT_EQ(warnings(), c.warnings);
    const auto info = infoLines();
    EXPECT_EQ(std::count(info.begin(), info.end(),
                         "Skipping startup baseline acquisition because a valid baseline is "
                         "already active"),
              c.acquires ? 0 : 1);
    EXPECT_EQ(std::count(info.begin(), info.end(),
                         "Starting baseline acquisition trigger=startup baseline acquisition"),
              c.acquires ? 1 : 0);
    waitForAcquisition(*manager);
    const std::string startupState = c.baseline ? "bootstrap_active" : "no_assets";
    EXPECT_THAT(infoLines(), Contains("Brand asset rollout state [startup] state=" + startupState));
    if (c.acquires) {
      // The seed archive came over HTTP, was activated and loaded, and the widgets were told.
      EXPECT_THAT(served(), Contains("/logos.zip"));
      EXPECT_EQ(manager->brands().size(), 2u);
      EXPECT_EQ(BrandLogosUtility::shared().brands().size(), 2u);
      EXPECT_THAT(infoLines(),
                  Contains("Reloaded local brand baseline after startup baseline acquisition "
                           "with 2 brands"));
      EXPECT_THAT(notifications(), ElementsAre(startupState, "bootstrap_active"));
    } else {
      EXPECT_THAT(served(), IsEmpty());
      EXPECT_EQ(manager->brands().size(), 1u);
      EXPECT_EQ(BrandLogosUtility::shared().brands().size(), 1u);
      EXPECT_THAT(notifications(), ElementsAre("bootstrap_active"));
    }
    drop(manager);
  }
}

TEST_F(BrandManagerTest, OneAcquisitionAtATimeAndRefreshesWaitForIt) {
  hold();
  auto manager = make();
  ASSERT_TRUE(manager->baselineAcquisitionTask().isValid());
  waitForArchiveRequest();

  manager->activateStagedBaselineIfNeeded("app-foreground");
  EXPECT_THAT(infoLines(),
              Contains("Scheduling staged WebP baseline check from trigger=app-foreground"));
  EXPECT_THAT(infoLines(),
              Contains("Baseline acquisition already running; ignoring trigger=app-foreground"));

  // Two refreshes asked for while the acquisition runs both wait for it.
  auto first = platform::Task<void>::spawn(MainActor::executor(), manager->getBrands());
  auto second = platform::Task<void>::spawn(MainActor::executor(), manager->getBrands());
  const std::string waiting =
      "Waiting for baseline acquisition before refreshing remote brand catalog";
  MainActor::runUntil([&] {
    const auto info = infoLines();
    return std::count(info.begin(), info.end(), waiting) == 2;
  });
  EXPECT_THAT(served(), ElementsAre("/logos.zip"));

  release();
  first.wait();
  second.wait();
  const auto paths = served();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "/logos.zip");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/logos.zip"), 1);
  EXPECT_THAT(paths, Contains("/watermark.txt"));
  EXPECT_FALSE(manager->baselineAcquisitionTask().isValid());
  // The catalog on disk is whole after the activation and both refreshes.
  EXPECT_TRUE(tryDecodeCatalog(readFile(container() / "brands.json")).has_value());
  EXPECT_EQ(manager->brands().size(), 2u);
  EXPECT_TRUE(manager->isRemoteReachable());
  drop(manager);
}

TEST_F(BrandManagerTest, RefreshesAfterAnActivationRunTogetherAndLeaveTheCatalogWhole) {
  // Every brands.json a reader beside the manager can open decodes, from the activation through
  // three refreshes that write at once.
  CatalogReader reader(container() / "brands.json");
  hold();
  auto manager = make();
  waitForArchiveRequest();
  // While the seed archive (two brands, version w1) is on its way, the server moves on to w2 with
  // many brands; the held answer still carries the w1 archive.
  const std::string seedArchive = readFile(root() / "logos.zip");
  std::vector<std::string> folders;
  for (int i = 0; i < 40; ++i) folders.push_back("brand" + std::to_string(i));
  pack("w2", folders);
  writeFile(root() / "logos.zip", seedArchive);

  std::vector<platform::Task<void>> refreshes;
  for (int i = 0; i < 3; ++i) {
    refreshes.push_back(platform::Task<void>::spawn(MainActor::executor(), manager->getBrands()));
  }
  manager->activateStagedBaselineIfNeeded("app-foreground");
  release();
  for (auto& refresh : refreshes) refresh.wait();
  reader.stop();

  EXPECT_EQ(reader.torn(), 0) << "of " << reader.reads() << " reads";
  const auto paths = served();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/logos.zip"), 1);
  EXPECT_THAT(paths, Contains("/processed_brands.json"));
  const auto onDisk = tryDecodeCatalog(readFile(container() / "brands.json"));
  ASSERT_TRUE(onDisk.has_value());
  EXPECT_EQ(onDisk->size(), folders.size());
  EXPECT_EQ(readFile(container() / "watermark.txt"), "w2");
  for (const auto& folder : folders) {
    EXPECT_EQ(readFile(container() / "local_images" / (folder + ".webp")),
              readFile(root() / "processed_images" / (folder + ".webp")))
        << folder;
  }
  EXPECT_EQ(manager->brands().size(), folders.size());
  EXPECT_EQ(BrandLogosUtility::shared().brands().size(), folders.size());
  EXPECT_FALSE(manager->networkError());
  drop(manager);
}

TEST_F(BrandManagerTest, AnActivationWhileARefreshWaitsForLogosLeavesBothWhole) {
  // Version v1 of four brands, at first without its seed archive: the start-up acquisition finds
  // nothing to activate.
  const std::vector<std::string> folders = {"acme", "birch", "cedar", "delta"};
  pack("v1", folders);
  const std::string seedArchive = readFile(root() / "logos.zip");
  fs::remove(root() / "logos.zip");
  auto manager = make();
  waitForAcquisition(*manager);
  ASSERT_TRUE(manager->brands().empty());
  writeFile(root() / "logos.zip", seedArchive);

  CatalogReader reader(container() / "brands.json");
  holdLogos();
  auto refresh = platform::Task<void>::spawn(MainActor::executor(), manager->getBrands());
  MainActor::runUntil([&] { return heldLogos() >= folders.size(); });
  // The refresh has the catalog and waits for its logos; an acquisition starts now and does not
  // wait for it, and a second trigger meanwhile is turned away.
  manager->activateStagedBaselineIfNeeded("app-foreground");
  manager->activateStagedBaselineIfNeeded("background-assets");
  EXPECT_THAT(infoLines(),
              Contains("Baseline acquisition already running; ignoring trigger=background-assets"));
  waitForAcquisition(*manager);
  EXPECT_EQ(manager->brands().size(), folders.size());
  EXPECT_THAT(infoLines(), Contains("Reloaded local brand baseline after app-foreground with 4 "
                                    "brands"));

  // The logos arrive after the activation replaced the logo folder: they land in the new one.
  release();
  refresh.wait();
  reader.stop();
  EXPECT_EQ(reader.torn(), 0) << "of " << reader.reads() << " reads";
  const auto onDisk = tryDecodeCatalog(readFile(container() / "brands.json"));
  ASSERT_TRUE(onDisk.has_value());
  EXPECT_EQ(onDisk->size(), folders.size());
  EXPECT_EQ(readFile(container() / "watermark.txt"), "v1");
  for (const auto& folder : folders) {
    EXPECT_EQ(readFile(container() / "local_images" / (folder + ".webp")),
              readFile(root() / "processed_images" / (folder + ".webp")))
        << folder;
  }
  EXPECT_EQ(manager->brands().size(), folders.size());
  EXPECT_TRUE(manager->isRemoteReachable());
  EXPECT_FALSE(manager->networkError());
  const auto paths = served();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/logos.zip"), 2);  // start-up's 404, then one
  drop(manager);
}

TEST_F(BrandManagerTest, RefreshAppliesItsOutcome) {
  installBaseline({"acme"});
  auto manager = make();
  ASSERT_FALSE(manager->baselineAcquisitionTask().isValid());
  const auto created = manager->lastUpdated();
  {
    std::lock_guard lock(mutex_);
    notifications_.clear();
  }

  // Same version on both sides: reachable, nothing downloaded, nobody told.
  MainActor::runUntilComplete(manager->getBrands());
  EXPECT_TRUE(manager->isRemoteReachable());
  EXPECT_FALSE(manager->networkError());
  EXPECT_EQ(manager->lastUpdated(), created);
  EXPECT_EQ(reloadRequests(), 0u);
  EXPECT_THAT(notifications(), IsEmpty());

  // Downloads not allowed: the error shows and the catalog stays.
  manager->setAllowMobileData(false);
  MainActor::runUntilComplete(manager->getBrands());
  ASSERT_TRUE(manager->networkError());
  EXPECT_EQ(manager->networkError()->label(), "Requires WiFi Connection");
  EXPECT_FALSE(manager->isRemoteReachable());
  EXPECT_EQ(manager->brands().size(), 1u);

  // A new version: new brands, index, time, widgets reloaded, report; the error cleared.
  manager->setAllowMobileData(true);
  pack("w2", {"acme", "zeta", "omega"});
  bool indexChanged = false;
  platform::withObservationTracking([&] { (void)manager->logoIndex(); },
                                    [&] { indexChanged = true; });
  MainActor::runUntilComplete(manager->getBrands());
  EXPECT_FALSE(manager->networkError());
  EXPECT_TRUE(manager->isRemoteReachable());
  EXPECT_EQ(manager->brands().size(), 3u);
  EXPECT_EQ(manager->logoIndex().brands().size(), 3u);
  EXPECT_TRUE(indexChanged);
  EXPECT_EQ(BrandLogosUtility::shared().brands().size(), 3u);
  EXPECT_GT(manager->lastUpdated(), created);
  EXPECT_EQ(reloadRequests(), 1u);
  EXPECT_THAT(notifications(), ElementsAre("bootstrap_active"));
  EXPECT_THAT(infoLines(),
              Contains("Brand asset rollout state [brand-refresh] state=bootstrap_active"));
  EXPECT_THAT(warnings(), IsEmpty());
  drop(manager);
}

TEST_F(BrandManagerTest, WifiWatchAndMobileDataDecideWhetherToDownload) {
  installBaseline({"acme"});
  BrandManager::storeAllowMobileData(false);
  auto manager = make();
  // Before the first path only the setting counts.
  EXPECT_FALSE(manager->isConnectedToWifi());
  EXPECT_FALSE(manager->canDownload());
  EXPECT_FALSE(manager->allowMobileDataPublished());
  waitForFirstPath(*manager);
  EXPECT_FALSE(manager->isConnectedToWifi());

  // Writing the setting reaches the mirror and the next check, without a restart.
  bool mirrored = false;
  platform::withObservationTracking([&] { (void)manager->allowMobileDataPublished(); },
                                    [&] { mirrored = true; });
  manager->setAllowMobileData(true);
  EXPECT_TRUE(mirrored);
  EXPECT_TRUE(manager->allowMobileDataPublished());
  EXPECT_TRUE(BrandManager::storedAllowMobileData());
  EXPECT_TRUE(manager->canDownload());
  manager->setAllowMobileData(false);
  EXPECT_FALSE(manager->canDownload());
  // The mirror alone is not the setting.
  manager->setAllowMobileDataPublished(true);
  EXPECT_FALSE(manager->canDownload());

  // A change of network reaches the running watch.
  setNetwork("wifi");
  MainActor::runUntil([&] { return manager->isConnectedToWifi(); });
  EXPECT_TRUE(manager->canDownload());
  setNetwork("none");
  MainActor::runUntil([&] { return !manager->isConnectedToWifi(); });
  EXPECT_FALSE(manager->canDownload());
  drop(manager);
}

TEST_F(BrandManagerTest, BreadcrumbsOfTheBackgroundDownloaderReachTheLog) {
  installBaseline({"acme"});
  {
    auto manager = make();
    drop(manager);
    EXPECT_THAT(infoLines(),
                Contains("No Background Assets extension breadcrumbs found at startup"));
  }
  std::string text;
  for (int i = 1; i <= 25; ++i)
    text +=
        "[2026-01-01T00:00:" + std::to_string(10 + i) + "Z] event " + std::to_string(i) + "\n\n";
  const fs::path file =
      locations().backgroundAssetsLogsDirectory().fileSystemPath() / "background-assets.log";
  writeFile(file, text);
  quillory::testing::clearCapturedEntries();

  auto manager = make();
  std::vector<std::string> crumbs;
  bool named = false;
  for (const auto& line : infoLines()) {
    if (line == "Background Assets extension breadcrumbs found at " + file.string()) named = true;
    if (line.starts_with("BA breadcrumb: ")) crumbs.push_back(line);
  }
  EXPECT_TRUE(named);
  ASSERT_EQ(crumbs.size(), 20u);
  EXPECT_EQ(crumbs.front(), "BA breadcrumb: [2026-01-01T00:00:16Z] event 6");
  EXPECT_EQ(crumbs.back(), "BA breadcrumb: [2026-01-01T00:00:35Z] event 25");
  EXPECT_EQ(readFile(file), text);  // only read
  drop(manager);
}

TEST_F(BrandManagerTest, StagedCheckAndReloadEdges) {
  // An active baseline with brands: the staged check does nothing more.
  installBaseline({"acme"});
  auto manager = make();
  manager->activateStagedBaselineIfNeeded("install");
  EXPECT_THAT(infoLines(), Contains("Skipping staged WebP baseline check because a valid "
                                    "baseline is already active"));
  EXPECT_FALSE(manager->baselineAcquisitionTask().isValid());
  drop(manager);

  // Active state but the catalog broke since: recovery; the server has no archive, so nothing
  // is activated and the catalog stays empty.
  fs::remove(root() / "logos.zip");
  installBaseline({});
  quillory::testing::clearCapturedEntries();
  manager = make();
  waitForAcquisition(*manager);
  manager->activateStagedBaselineIfNeeded("foreground");
  EXPECT_THAT(warnings(), Contains("Valid baseline state exists but local brands are empty; "
                                   "starting baseline recovery"));
  waitForAcquisition(*manager);
  const auto info = infoLines();
  EXPECT_EQ(std::count_if(info.begin(), info.end(),
                          [](const std::string& line) {
                            return line.starts_with(
                                       "Baseline acquisition finished trigger=foreground "
                                       "activated=false duration=") &&
                                   line.ends_with("s");
                          }),
            1);
  EXPECT_TRUE(manager->brands().empty());
  drop(manager);
}

}  // namespace
}  // namespace quillory
