// quillory-app sync as a real process: its status and report, a watch that follows changes
// another process makes to the device, and devices of one account that sync through their cloud
// folder, also when killed in the middle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/QuilloryWidgetExtension/Persistence/CardFiles.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using quillory::testing::runCommand;
using quillory::testing::shellQuoted;
using quillory::testing::TempDevice;

// Both tools come from the build tree. Host commands change a device's state from a separate
// process.
const fs::path kApp = fs::path(QUILLORY_BINARY_DIR) / "tools/app/quillory-app";
const fs::path kHost = fs::path(QUILLORY_BINARY_DIR) / "tools/host/quillory-host";

// Only the program and the device are quoted. `args` is pasted in as it is, so callers must quote
// paths themselves, as the store import calls do with shellQuoted.
std::string tool(const fs::path& program, const fs::path& device, const std::string& args) {
  return shellQuoted(program) + " --device " + shellQuoted(device) + " " + args;
}

// On bad input this records a non-fatal failure and returns an empty object, so a later .at()
// throws and fails the test.
json::object parseObject(const std::string& text) {
  boost::system::error_code ec;
  json::value value = json::parse(text, ec);
  if (ec || !value.is_object()) {
    ADD_FAILURE() << "not one JSON object: " << text;
    return {};
  }
  return value.as_object();
}

// Returns the value of the first row whose title matches. When none matches it returns the "<no
// row>" marker, so a comparison fails with a readable value. It throws if "rows" is missing.
std::string rowValue(const json::object& status, std::string_view title) {
  for (const auto& row : status.at("rows").as_array()) {
    if (row.at("title").as_string() == title) return std::string(row.at("value").as_string());
  }
  return "<no row>";
}

TEST(SyncCommands, StatusAndDiagnosticsOfTheDevice) {
  TempDevice device;
  // Settings on the device stand in for the account query result and the network path that the
  // program reads.
  device.writeSettings(R"({"iCloudAccount": "noAccount", "networkPath": "wifi"})");
  auto run = runCommand(tool(kApp, device.root(), "sync status"), false);
  ASSERT_EQ(run.status, 0) << run.output;
  json::object status = parseObject(run.output);
  // The whole summary object is compared, so an added or changed key also fails.
  EXPECT_EQ(status.at("summary").as_object(), (json::object{{"status", "accountNotAvailable"},
                                                            {"symbol", "lock.icloud"},
                                                            {"message", "Account not available"}}));
  EXPECT_EQ(status.at("phases").at("import").as_object(),
            (json::object{{"label", "Not started"}, {"detail", "Not started"}}));
  EXPECT_EQ(status.at("networkAvailable"), json::value(true));
  EXPECT_EQ(status.at("accountStatus"), json::value("noAccount"));
  // Counted here so that the diagnostics text below can be checked against the same status.
  EXPECT_EQ(status.at("rows").as_array().size(), 15u);
  EXPECT_EQ(rowValue(status, "iCloud account status"), "No account");

  // A failing account query leaves the status unknown and shows its error.
  device.writeSettings(R"({"iCloudAccount": "error: Not signed in", "networkPath": "none"})");
  run = runCommand(tool(kApp, device.root(), "sync status"), false);
  ASSERT_EQ(run.status, 0) << run.output;
  status = parseObject(run.output);
  EXPECT_EQ(status.at("summary").at("status"), json::value("noNetwork"));
  EXPECT_EQ(status.at("networkAvailable"), json::value(false));
  // A failed query leaves accountStatus null instead of guessing a status.
  EXPECT_TRUE(status.at("accountStatus").is_null());
  EXPECT_EQ(rowValue(status, "Account status error"), "Not signed in");

  run = runCommand(tool(kApp, device.root(), "sync diagnostics"), false);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.output.starts_with("Summary: No network\nShould be syncing: No\n")) << run.output;
  EXPECT_NE(run.output.find("\nAccount status error: Not signed in\n"), std::string::npos);
  // The diagnostics text must have exactly 15 newline characters.
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 15);
}

// A running `sync watch` with its standard output on a pipe.
class Watch {
 public:
  // O_CLOEXEC keeps both pipe ends out of any program exec'd later. dup2 clears that flag on the
  // new stdout, so only the watch program keeps the write end. If pipe2 fails, pid_ and out_ stay
  // -1 and waitFor returns false.
  explicit Watch(const fs::path& device) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, STDERR_FILENO);
      ::execl(kApp.c_str(), kApp.c_str(), "--device", device.c_str(), "sync", "watch", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent keeps only the read end. It closes the write end above so that read reports end
    // of file once the program exits.
    out_ = fds[0];
  }
  // A test that fails early still kills and reaps the program. stop() sets pid_ to -1, so a
  // stopped program is not signalled or waited for again.
  ~Watch() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Reads lines until one satisfies `wanted`; false when the program ends first or nothing comes
  // for a long while (a guard against a hang, not a speed check).
  bool waitFor(const std::function<bool(const json::object&)>& wanted) {
    // Complete lines already buffered are checked first, because one read can bring several
    // publications. Lines that do not match are dropped, so a later waitFor only sees newer
    // output. A partial line stays in buffer_ until its newline arrives.
    for (;;) {
      for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (wanted(parseObject(line))) return true;
      }
      pollfd entry{out_, POLLIN, 0};
      // The wait is 20000 ms. A timeout returns 0 and an error returns less than 0, and both end
      // the wait with false.
      if (::poll(&entry, 1, 20000) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      // Zero bytes means the program closed stdout, usually because it exited.
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Asks the program to stop; its exit status.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Cleared so that the destructor does not kill or wait for a process that has already been
    // reaped.
    pid_ = -1;
    // A program ended by a signal reports -1, so a plain exit is needed for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  // Bytes already read that do not yet end in a newline.
  std::string buffer_;
};

TEST(SyncCommands, WatchFollowsAccountAndNetworkChangesOfOtherProcesses) {
  TempDevice device;
  device.writeSettings(R"({"networkPath": "wifi"})");
  // The watch starts before any change, so it sees the initial publications and then each change.
  Watch watch(device.root());
  // The first publication is the account refresh, then the first network path.
  ASSERT_TRUE(watch.waitFor(
      [](const json::object& s) { return s.at("accountStatus") == json::value("available"); }));
  ASSERT_TRUE(watch.waitFor(
      [](const json::object& s) { return s.at("networkAvailable") == json::value(true); }));

  using Clock = std::chrono::steady_clock;
  // Timing starts before the host process is launched, so the latency includes that process's
  // startup.
  auto started = Clock::now();
  // The change is made by a different program, so the watch can only learn of it through the
  // device.
  ASSERT_EQ(runCommand(tool(kHost, device.root(), "icloud-account noAccount"), false).status, 0);
  ASSERT_TRUE(watch.waitFor([](const json::object& s) {
    return s.at("accountStatus") == json::value("noAccount") &&
           s.at("summary").at("status") == json::value("accountNotAvailable");
  }));
  const auto accountLatency = Clock::now() - started;

  started = Clock::now();
  ASSERT_EQ(runCommand(tool(kHost, device.root(), "network-path none"), false).status, 0);
  ASSERT_TRUE(watch.waitFor([](const json::object& s) {
    return s.at("networkAvailable") == json::value(false) &&
           s.at("summary").at("status") == json::value("noNetwork");
  }));
  const auto networkLatency = Clock::now() - started;
  // Reported for the reader; speed is measured in the benchmarks, not asserted here.
  ::testing::Test::RecordProperty(
      "accountChangeMs",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(accountLatency).count()));
  ::testing::Test::RecordProperty(
      "networkChangeMs",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(networkLatency).count()));

  // SIGTERM must lead to a normal exit with status 0.
  EXPECT_EQ(watch.stop(), 0);
}

// Devices of one account: each its own device root, all naming one cloud folder.
class Account {
 public:
  // The shared cloud folder exists before any device names it.
  Account() { fs::create_directories(cloud()); }

  [[nodiscard]] fs::path cloud() const { return temp_.root() / "cloud"; }

  // A new device of the account, network up and account available unless `extra` says otherwise.
  [[nodiscard]] fs::path device(const std::string& name, const std::string& extra = "") const {
    // Each device is a folder beside "cloud" under one temporary root. The keys of `extra`
    // overwrite or add to the defaults. For example, {"networkPath": "none"} replaces wifi, and
    // {"iCloudAccount": "noAccount"} adds a key. `extra` must parse as a JSON object, or this
    // throws.
    const fs::path root = temp_.root() / name;
    json::object settings{{"cloudRoot", cloud().string()}, {"networkPath", "wifi"}};
    if (!extra.empty()) {
      const json::value parsed = json::parse(extra);
      for (const auto& [key, value] : parsed.as_object()) settings[key] = value;
    }
    testing::writeFile(root / "settings.json", json::serialize(settings));
    return root;
  }

  // A file of the account's folder (outside every device).
  [[nodiscard]] fs::path file(const std::string& name, const std::string& text) const {
    // Files written here are outside every device, so an import reads them without changing any
    // device.
    const fs::path path = temp_.root() / name;
    testing::writeFile(path, text);
    return path;
  }

 private:
  TempDevice temp_;
};

// A nonzero exit is recorded as a non-fatal failure, and the output is still parsed so the test
// can go on.
json::object app(const fs::path& device, const std::string& args) {
  auto run = runCommand(tool(kApp, device, args), false);
  EXPECT_EQ(run.status, 0) << args << ": " << run.output;
  return parseObject(run.output);
}

// The ids of the cards stored on `device` and how many cards it stores.
std::pair<std::set<std::string>, std::int64_t> storedCards(const fs::path& device) {
  std::set<std::string> ids;
  const json::object exported = app(device, "store export");
  const auto collect = [&ids](const json::value& items) {
    if (!items.is_array()) return;
    for (const auto& item : items.as_array()) ids.insert(std::string(item.at("id").as_string()));
  };
  collect(exported.at("items"));
  for (const auto& folder : exported.at("folders").as_array()) collect(folder.at("items"));
  const json::object status = app(device, "store status");
  return {ids, status.at("counts").at("Item").as_int64()};
}

json::object summaryOf(const json::object& status) { return status.at("summary").as_object(); }

TEST(CloudSync, TwoDevicesOfOneAccountSeeEachOthersCardsFoldersAndPlaces) {
  Account account;
  const fs::path first = account.device("first");
  const fs::path second = account.device("second");
  // A folder, with the cards of the second document, sits beside the top-level cards.
  const json::value cards = json::parse(testing::cardDocument(4, 32, 1));
  const json::value folderCards = json::parse(testing::cardDocument(2, 32, 2));
  const fs::path file = account.file(
      "cards.json",
      json::serialize(json::object{
          {"items", cards},
          {"folders", json::array{json::object{{"id", "F0000000-0000-4000-8000-000000000001"},
                                               {"name", "Shops"},
                                               {"items", folderCards}}}}}));
  // Four cards and one folder (with its two cards).
  ASSERT_EQ(app(first, "store import " + shellQuoted(file)).at("imported"), json::value(5));

  // The second device never imported anything, so any cards it has must come through the shared
  // cloud folder.
  const json::object status = app(second, "sync status");
  EXPECT_EQ(
      summaryOf(status),
      (json::object{{"status", "succeeded"}, {"symbol", "icloud"}, {"message", "Succeeded"}}));
  // The whole document, folder membership and places included, as the first device has it.
  const auto firstExport = runCommand(tool(kApp, first, "store export"), false).output;
  // The raw export text is compared, so order, folder membership and places must all match.
  EXPECT_EQ(runCommand(tool(kApp, second, "store export"), false).output, firstExport);

  // The second device's history token moved to the mirroring's transaction.
  const json::object stores = app(second, "store status");
  // The first entry of "stores" is taken as the private store.
  const json::object& privateStore = stores.at("stores").at(0).as_object();
  EXPECT_TRUE(privateStore.at("historyToken").is_int64()) << json::serialize(privateStore);
  // The history token is an integer equal to the newest transaction, so nothing recorded is still
  // unprocessed.
  EXPECT_EQ(privateStore.at("historyToken"), privateStore.at("newestTransaction"));

  // A change made on the second device comes back to the first.
  const fs::path more = account.file("more.json", testing::cardDocument(2, 32, 3));
  // The change now runs the other way, from the second device back to the first.
  ASSERT_EQ(app(second, "store import " + shellQuoted(more)).at("imported"), json::value(2));
  EXPECT_EQ(summaryOf(app(first, "sync status")).at("status"), json::value("succeeded"));
  const auto [ids, count] = storedCards(first);
  // 4 top-level cards, 2 in the folder and 2 new ones make 8. Both the id set and the stored count
  // must be 8, so nothing is missing or doubled.
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(runCommand(tool(kApp, first, "store export"), false).output,
            runCommand(tool(kApp, second, "store export"), false).output);
}

TEST(CloudSync, StatusNamesWhatKeepsADeviceFromSyncing) {
  Account account;
  // A plain file used as cloudRoot, so no cloud database can be made under it.
  const fs::path notAFolder = account.file("not-a-folder", "x");
  struct Case {
    std::string name;
    std::string settings;
    json::object summary;
    std::string setupError;
  };
  const std::vector<Case> cases = {
      {"no account",
       R"({"iCloudAccount": "noAccount"})",
       {{"status", "accountNotAvailable"},
        {"symbol", "lock.icloud"},
        {"message", "Account not available"}},
       ""},
      {"no network",
       R"({"networkPath": "none"})",
       {{"status", "noNetwork"}, {"symbol", "bolt.horizontal.icloud"}, {"message", "No network"}},
       ""},
      {"cloud folder not writable",
       json::serialize(json::object{{"cloudRoot", notAFolder.string()}}),
       {{"status", "error"}, {"symbol", "exclamationmark.icloud"}, {"message", "Sync error"}},
       "The cloud database cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is also the device folder name, so each case starts on a new device.
    const json::object status = app(account.device(c.name, c.settings), "sync status");
    EXPECT_EQ(summaryOf(status), c.summary);
    // Setup fails in every case, whatever the cause.
    EXPECT_EQ(status.at("phases").at("setup").at("label"), json::value("Failed"));
    if (!c.setupError.empty()) {
      EXPECT_TRUE(rowValue(status, "Setup error").starts_with(c.setupError))
          << rowValue(status, "Setup error");
      // For a setup failure, the last error shown is the setup error itself.
      EXPECT_EQ(rowValue(status, "Last error"), rowValue(status, "Setup error"));
    }
  }
}

// Starts the program without waiting for it; the caller must reap the pid.
pid_t startApp(const fs::path& device, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {kApp.string(), "--device", device.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return testing::startProgramQuietly(args);
}

// Wall time of one complete run, including process startup. It serves as the upper bound for
// random kill delays, and a nonzero exit is recorded as a failure.
std::chrono::microseconds timeOf(const fs::path& device, const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(startApp(device, args), &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               started);
}

void killAtRandom(const fs::path& device, const std::vector<std::string>& args,
                  std::chrono::microseconds within, std::mt19937& random) {
  // The bounds are inclusive. With `within` at 300000 µs, the kill lands anywhere in the first 0.3
  // s: possibly before the program has done anything, or after it has already finished.
  std::uniform_int_distribution<long> delay(0, within.count());
  const pid_t child = startApp(device, args);
  std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));  // a point, not an order
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// Each run kills a program at a random point with SIGKILL, which cannot be caught, then lets a
// complete run recover. Ids and counts are checked for loss and duplication.
TEST(CloudSync, KillsDuringImportOrExportLoseAndDuplicateNothing) {
  Account account;
  const fs::path source = account.device("source");
  const fs::path cards = account.file("cards.json", testing::cardDocument(80, 512, 1));
  // This import of 80 cards sets the window in which the importer runs are killed.
  const auto importTime = timeOf(source, {"store", "import", cards.string()});
  const auto [sourceIDs, sourceCount] = storedCards(source);
  ASSERT_EQ(sourceCount, 80);

  // The seed appears in every failure message, so a failing sequence of kill points can be
  // repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  // Imports killed anywhere: the next sync brings every card once.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("import run " + std::to_string(run));
    // A new device that has never synced, so its killed sync status is its first import from the
    // cloud.
    const fs::path device = account.device("importer-" + std::to_string(run));
    // The import of the cards takes about as long as the whole import above.
    killAtRandom(device, {"sync", "status"}, importTime, random);
    // This complete sync must finish whatever the killed one left.
    app(device, "sync status");
    const auto [ids, count] = storedCards(device);
    // The same ids and exactly 80 records: nothing lost and nothing stored twice.
    EXPECT_EQ(ids, sourceIDs);
    EXPECT_EQ(count, 80);
  }

  // An export killed anywhere (the store import saves, then exports; 540 cards with a place each
  // are more than the export reads at once): whatever the device kept reaches the account once
  // its next sync runs.
  std::set<std::string> expected = sourceIDs;
  // The timing device points at another cloud folder, so its 540 cards never reach this account or
  // the expected set.
  const auto exportTime = [&] {
    // A device of another cloud: its export reaches no device of this account.
    const fs::path otherCloud = account.cloud().parent_path() / "other-cloud";
    const fs::path timing =
        account.device("timing", json::serialize(json::object{{"cloudRoot", otherCloud.string()}}));
    const fs::path file = account.file("timing.json", testing::cardDocument(540, 64, 9));
    return timeOf(timing, {"store", "import", file.string()});
  }();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("export run " + std::to_string(run));
    const fs::path device = account.device("exporter-" + std::to_string(run));
    const fs::path more = account.file("more-" + std::to_string(run) + ".json",
                                       testing::cardDocument(540, 64, 10 + run));
    // The import is killed at a random point. Whatever the device saved before the kill is what
    // the next sync must export.
    killAtRandom(device, {"store", "import", more.string()}, exportTime, random);
    app(device, "sync status");
    // Only the ids are kept here; the last device checks the counts.
    const auto kept = storedCards(device).first;
    expected.insert(kept.begin(), kept.end());
  }
  // The last device's first import, more records than it applies at once, killed anywhere too.
  const fs::path last = account.device("last");
  killAtRandom(last, {"sync", "status"}, exportTime, random);
  app(last, "sync status");
  const auto [ids, count] = storedCards(last);
  EXPECT_EQ(ids, expected);
  // Count equal to the set size means no card was stored twice.
  EXPECT_EQ(count, static_cast<std::int64_t>(expected.size()));
}

TEST(CloudSync, WatchShowsAnotherDevicesChangeLive) {
  Account account;
  const fs::path first = account.device("first");
  const fs::path second = account.device("second");
  // The watch runs on the second device before the first device changes anything.
  Watch watch(second);
  const auto phase = [](const json::object& s, const char* name) {
    return s.at("phases").at(name).at("label");
  };
  // Waiting for the initial sync first means the import phases seen next come from the first
  // device's change.
  ASSERT_TRUE(watch.waitFor([&](const json::object& s) {
    return s.at("summary").at("status") == json::value("succeeded");
  }));
  const fs::path file = account.file("cards.json", testing::cardDocument(3, 16, 1));
  ASSERT_EQ(app(first, "store import " + shellQuoted(file)).at("imported"), json::value(3));
  // The order is enforced, because waitFor drops earlier lines: "In progress" must appear before a
  // later "Succeeded".
  ASSERT_TRUE(watch.waitFor(
      [&](const json::object& s) { return phase(s, "import") == json::value("In progress"); }));
  ASSERT_TRUE(watch.waitFor([&](const json::object& s) {
    return phase(s, "import") == json::value("Succeeded") &&
           s.at("summary").at("status") == json::value("succeeded");
  }));
  // Once the watch reports success, the second device stores exactly the 3 imported cards.
  EXPECT_EQ(storedCards(second).second, 3);
  EXPECT_EQ(watch.stop(), 0);
}

}  // namespace
}  // namespace quillory
