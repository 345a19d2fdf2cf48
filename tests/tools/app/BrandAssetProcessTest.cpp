// The brand asset directory shared by real processes of quillory-app against a real
// quillory-assets server: runs killed at random moments, and many launches at once.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BrandRecord/Brand.h"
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

// These are full paths to the built programs, because execv does not search PATH.
const std::string kApp = std::string(QUILLORY_BINARY_DIR) + "/tools/app/quillory-app";
const std::string kAssets = std::string(QUILLORY_BINARY_DIR) + "/tools/assets/quillory-assets";
// The server is started with this token, and the device settings carry the same one.
constexpr const char* kToken = "5d1c0a7e-2b3f-4c8d-9e6a-7f1b2c3d4e5f";
// This is the number of brands in each catalog version; brand i's logo is 2008 + 50 * i bytes, so
// brand0 has 2008 bytes and brand23 has 3158.
constexpr int kLogos = 24;

// Starts quillory-app on `device`; its standard output goes to `out` (or nowhere).
pid_t startApp(const fs::path& device, const std::vector<std::string>& arguments,
               const fs::path& out = "/dev/null") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<std::string> args = {kApp, "--device", device.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Standard output is truncated on open, so each run writes it afresh; standard error is
    // discarded.
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run ended by a signal, such as the SIGKILL below, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The app-group container's fixed place under a device root, built here without asking the
// platform.
fs::path containerOf(const fs::path& device) {
  return device / "Containers/Shared/AppGroup/group.app.quillory";
}

// What a killed run may leave, anywhere in the container.
std::vector<std::string> leftovers(const fs::path& container) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(container)) {
    const std::string name = entry.path().filename().string();
    // The archive, its partial download and the staging folder are matched by exact name,
    // temporary and replaced files by substring, at any depth; so a staged logos.zip still present
    // after a run also counts.
    if (name == "logos.zip" || name == "logos.zip.app-download" || name == "baseline-staging" ||
        name.find(".tmp-") != std::string::npos || name.find(".replaced-") != std::string::npos) {
      found.push_back(fs::relative(entry.path(), container).string());
    }
  }
  return found;
}

std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Only the folder's own entries are read, keyed by name; the map orders them, so two folders
  // compare equal whatever their listing order.
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = readFile(entry.path());
  }
  return files;
}

class BrandAssetProcessTest : public ::testing::Test {
 protected:
  // Two versions of a server root: the device starts from the first, the server holds the second,
  // whose every brand changed (new `modified`, new logo bytes).
  BrandAssetProcessTest() {
    // Both versions are packed before the server starts, and the server serves the second
    // version's packed root.
    pack("v1", 1);
    pack("v2", 2);
    server_.emplace(root("v2"), std::string(kToken));
    // These settings are written into each device: the server's URL with its port, the token, and
    // a wifi network path.
    settings_ = R"({"assetServerURL": ")" + server_->url() + R"(", "assetServerToken": ")" +
                kToken + R"(", "networkPath": "wifi"})";
  }

  fs::path root(const std::string& version) const { return device_.root() / ("server-" + version); }

  void pack(const std::string& version, int modified) const {
    const fs::path logos = device_.root() / ("logos-" + version);
    std::string catalog = "{";
    for (int i = 0; i < kLogos; ++i) {
      const std::string folder = "brand" + std::to_string(i);
      // The filler byte is 'a' + modified, so 'b' in v1 and 'c' in v2, and every logo changes
      // between versions; its length differs from brand to brand.
      writeFile(
          logos / (folder + ".webp"),
          "RIFF" + std::string(static_cast<std::size_t>(2000 + 50 * i), 'a' + modified) + "WEBP");
      // The catalog JSON is built as text, with a comma before every member but the first.
      catalog += (i == 0 ? "\"" : ",\"") + folder + R"(":{"name":")" + folder + R"(","folder":")" +
                 folder + R"(","url":"","tld":"","color":"#000000",)" + R"("modified":)" +
                 std::to_string(modified) + R"(,"old_folder":""})";
    }
    writeFile(logos / "brands.json", catalog + "}");
    // The packed root holds logos.zip, processed_brands.json and processed_images, which device()
    // and expectServersFiles read; the watermark is the version's name.
    const auto packed = runCommand(kAssets + " pack --logos " + shellQuoted(logos) + " --out " +
                                   shellQuoted(root(version)) + " --watermark " + version);
    // A failed assertion here ends only pack; the constructor goes on and starts the server.
    ASSERT_EQ(packed.status, 0) << packed.output;
  }

  // A device root with the settings that point at the server; `baseline` installs the first
  // version's baseline, `staged` stages the second version's archive.
  fs::path device(const std::string& name, bool baseline, bool staged) {
    const fs::path device = device_.root() / name;
    // There is one template per value of baseline, built on first use and copied for every later
    // device; staging happens after the copy, so the staged case needs no template of its own.
    const fs::path made = device_.root() / ("template-" + std::to_string(baseline));
    if (!fs::exists(made)) {
      fs::create_directories(containerOf(made));
      writeFile(made / "settings.json", settings_);
      if (baseline) {
        fs::copy_file(root("v1") / "logos.zip", containerOf(made) / "logos.zip");
        // The baseline template is made by an ensure-baseline run over the v1 archive copied in as
        // logos.zip.
        EXPECT_EQ(waitFor(startApp(made, {"brands", "ensure-baseline"})), 0);
      }
    }
    fs::copy(made, device, fs::copy_options::recursive);
    if (staged) fs::copy_file(root("v2") / "logos.zip", containerOf(device) / "logos.zip");
    return device;
  }

  // The device holds what the server holds, and nothing a killed run left.
  void expectServersFiles(const fs::path& device) const {
    const fs::path container = containerOf(device);
    EXPECT_THAT(leftovers(container), ::testing::IsEmpty());
    // The catalogs are compared after decoding, so the two files may differ in key order and
    // formatting.
    EXPECT_EQ(decodeCatalog(readFile(container / "brands.json")),
              decodeCatalog(readFile(root("v2") / "processed_brands.json")));
    EXPECT_EQ(readFile(container / "watermark.txt"), "v2");
    EXPECT_EQ(filesIn(container / "local_images"), filesIn(root("v2") / "processed_images"));
  }

  quillory::testing::TempDevice device_;
  // Declared after device_, so it is destroyed first, and the server stops before the device root
  // it serves from is removed.
  std::optional<AssetServerProcess> server_;
  std::string settings_;
};

TEST_F(BrandAssetProcessTest, TenLaunchesAtOnceEndWithOneActiveBaseline) {
  for (const bool staged : {true, false}) {
    SCOPED_TRACE(staged ? "an archive staged" : "nothing staged: the archive is downloaded");
    // Neither case starts with a baseline; only the staged case has the v2 archive in place.
    const fs::path device = this->device(staged ? "staged" : "download", false, staged);
    std::vector<pid_t> children;
    for (int i = 0; i < 10; ++i) {
      // All ten runs are started back to back, each with its own output file, before any of them
      // is waited for.
      children.push_back(startApp(device, {"brands", "ensure-baseline"},
                                  device / ("out-" + std::to_string(i) + ".json")));
    }
    int activated = 0;
    int downloaded = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
      EXPECT_EQ(waitFor(children[i]), 0);
      const auto out =
          boost::json::parse(readFile(device / ("out-" + std::to_string(i) + ".json")));
      EXPECT_EQ(out.at("state"), "bootstrap_active");
      activated += out.at("activated").as_bool() ? 1 : 0;
      downloaded += out.at("downloaded").as_bool() ? 1 : 0;
    }
    // The others waited for the first and found its baseline.
    EXPECT_EQ(activated, 1);
    // With an archive staged nothing is downloaded; without one, exactly one run downloads.
    EXPECT_EQ(downloaded, staged ? 0 : 1);
    expectServersFiles(device);
  }
}

TEST_F(BrandAssetProcessTest, EveryProgramThatFindsTheBaselineValidClearsAFinishedActivation) {
  const std::string host = std::string(QUILLORY_BINARY_DIR) + "/tools/host/quillory-host";
  const std::vector<std::string> commands = {
      kApp + " --device %D brands ensure-baseline",
      kApp + " --device %D brands start",
      host + " --device %D background-assets update",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // Each command starts from a device on which the v1 baseline is already active.
    const fs::path device = this->device("finished", true, false);
    const fs::path container = containerOf(device);
    // Killed after writing the state file, before deleting the archive and the scratch folder.
    fs::copy_file(root("v1") / "logos.zip", container / "logos.zip");
    fs::create_directories(container / "baseline-staging" / "local_images");
    // The state file is rewritten with its own content, so it is written after the archive and the
    // scratch folder are back in place.
    writeFile(container / "baseline-state.json", readFile(container / "baseline-state.json"));
    const std::string before = readFile(container / "brands.json");

    std::string line = command;
    // Only the first %D is replaced; every command has exactly one.
    line.replace(line.find("%D"), 2, shellQuoted(device));
    // Standard error is left out, so the output shown on failure is standard output alone.
    const auto result = runCommand(line, false);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(leftovers(container), ::testing::IsEmpty());
    // The finished activation is cleared, not redone, so the catalog stays unchanged.
    EXPECT_EQ(readFile(container / "brands.json"), before);
    // Removed so that the next command's device, which has the same name, is built afresh from the
    // template.
    fs::remove_all(device);
  }
}

TEST_F(BrandAssetProcessTest, RunsKilledAnywhereLeaveNothingTheNextRunDoesNotFinish) {
  struct Kind {
    const char* name;
    std::vector<std::string> command;
    bool baseline;                  // the device starts with the first version's baseline
    bool staged;                    // and the second version's archive staged
    std::vector<std::string> next;  // the run after the kill
  };
  const std::vector<Kind> kinds = {
      {"refresh", {"brands", "refresh"}, true, false, {"brands", "refresh"}},
      {"activation", {"brands", "ensure-baseline"}, false, true, {"brands", "ensure-baseline"}},
      {"download", {"brands", "ensure-baseline"}, false, false, {"brands", "start"}},
      {"activation, then start", {"brands", "ensure-baseline"}, false, true, {"brands", "start"}},
  };
  // One whole run of each kind tells how long it takes here.
  std::vector<long> wholeMicros;
  // Each timed device has its own name, and only the refresh run is checked against the server's
  // files here.
  for (const Kind& kind : kinds) {
    const fs::path device =
        this->device(std::string("whole ") + kind.name, kind.baseline, kind.staged);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(waitFor(startApp(device, kind.command)), 0);
    wholeMicros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count());
    if (kind.command.back() == "refresh") expectServersFiles(device);
  }

  // The seed is traced, so the message of a failing run shows it.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int run = 0; run < 50; ++run) {
    // Kinds cycle with run: of the 50 runs, kinds 0 and 1 get 13 each and kinds 2 and 3 get 12
    // each.
    const std::size_t k = static_cast<std::size_t>(run) % kinds.size();
    const Kind& kind = kinds[k];
    SCOPED_TRACE("run " + std::to_string(run) + " " + kind.name);
    const fs::path device =
        this->device("killed-" + std::to_string(run), kind.baseline, kind.staged);
    const pid_t child = startApp(device, kind.command);
    // The delay is uniform between zero and the kind's whole run time. The child is not reaped
    // yet, so even if it has already exited, its pid cannot belong to another process when SIGKILL
    // is sent.
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<long>(0, wholeMicros[k])(random)));  // a random moment
    ::kill(child, SIGKILL);
    (void)waitFor(child);

    // The next run must succeed and leave the device as the server holds it, whatever moment the
    // kill came at.
    ASSERT_EQ(waitFor(startApp(device, kind.next)), 0);
    expectServersFiles(device);
    fs::remove_all(device);
  }
}

}  // namespace
}  // namespace quillory
