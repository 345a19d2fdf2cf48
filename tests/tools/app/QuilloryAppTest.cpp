// quillory-app as a child process: its JSON output and the log files it leaves on the device.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <fstream>

#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using quillory::testing::writeFile;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// Used as both the user id and the group id that the child switches to when runApp is called with
// asNobody, and as the owner given to the device tree in the locked-folder test.
constexpr uid_t kNobody = 65534;

// The result of one child run. status stays -1 when the pipe cannot be made or the child does not
// exit normally, so any assertion on status 0 rejects those runs.
struct AppRun {
  int status = -1;
  std::string out;
};

// Runs quillory-app with `args`; stdout is captured, stderr (the console log) is discarded.
// With `asNobody` the child drops to an unprivileged user before it starts the program.
AppRun runApp(const fs::path& device, std::vector<std::string> args, bool asNobody = false) {
  // QUILLORY_BINARY_DIR comes from the build, so the test runs the freshly built program rather
  // than one found on PATH.
  const std::string binary = std::string(QUILLORY_BINARY_DIR) + "/tools/app/quillory-app";
  // The binary path becomes argv[0], which execv also uses as the file to run, and the caller's
  // words follow the --device pair.
  args.insert(args.begin(), {binary, "--device", device.string()});
  std::vector<char*> argv;
  // argv only points into the strings of `args`, so `args` must stay alive and unchanged until
  // execv.
  for (std::string& arg : args) argv.push_back(arg.data());
  // execv needs the pointer array to end with a null entry.
  argv.push_back(nullptr);

  int pipeFds[2];
  // No child is started without a pipe, and the default AppRun with status -1 is returned.
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    // stderr goes to /dev/null so that only the program's JSON reaches the pipe; the exact stdout
    // comparison in the rotate test depends on this.
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDERR_FILENO);
    ::close(pipeFds[0]);
    // The order matters: supplementary groups and the gid can only be dropped while the process
    // still has root rights, which setuid removes. Exit code 126 tells the test that privileges
    // could not be dropped, so it can skip.
    if (asNobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  AppRun run;
  char buffer[4096];
  // The loop reads until end of file or a read error. End of file only comes once every write end
  // is closed, which is why the parent closes its own copy just above.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  // waitpid comes after the pipe is drained, so a child that fills the pipe buffer is never left
  // blocked while the parent waits for it.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal maps to -1, which no exit code in the range 0 to 255 can equal.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// On a parse error, or when the value is not an object, a non-fatal failure is recorded and an
// empty object is returned. A later .at() on that object then throws, and the test fails instead
// of reading a missing key.
boost::json::object parseObject(const std::string& text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec || !value.is_object()) {
    ADD_FAILURE() << "not one JSON object: " << text;
    return {};
  }
  return value.as_object();
}

// Binary mode keeps every byte apart from the '\n' that getline strips. A missing file gives an
// empty vector.
std::vector<std::string> readLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only names that begin with "app.quillory " (with the trailing space) count as day files, so
// entries such as old.log or the locked folder are left out. directory_iterator throws if `logs`
// does not exist.
std::vector<fs::path> dayFiles(const fs::path& logs) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(logs)) {
    if (entry.path().filename().string().starts_with("app.quillory ")) {
      files.push_back(entry.path());
    }
  }
  return files;
}

// Each test gets a new TempDevice, and both helpers build their paths under its root.
class QuilloryAppTest : public ::testing::Test {
 protected:
  fs::path appLogs() const {
    return device_.root() / "Containers/Data/app.quillory/Library/Application Support/Logs";
  }
  fs::path appTemporaryItems() const {
    return device_.root() / "Containers/Data/app.quillory/tmp/TemporaryItems";
  }
  quillory::testing::TempDevice device_;
};

TEST_F(QuilloryAppTest, PathsPrintsTheFoldersOfTheApp) {
  const AppRun run = runApp(device_.root(), {"paths"});
  ASSERT_EQ(run.status, 0);
  const boost::json::object paths = parseObject(run.out);
  const std::string data = (device_.root() / "Containers/Data/app.quillory").string();
  EXPECT_EQ(paths.at("device").as_string(), device_.root().string());
  EXPECT_EQ(paths.at("container").as_string(),
            (device_.root() / "Containers/Shared/AppGroup/group.app.quillory").string());
  EXPECT_EQ(paths.at("applicationSupport").as_string(), data + "/Library/Application Support");
  EXPECT_EQ(paths.at("caches").as_string(), data + "/Library/Caches");
  EXPECT_EQ(paths.at("preferences").as_string(), data + "/Library/Preferences");
  EXPECT_EQ(paths.at("temporary").as_string(), data + "/tmp");
  EXPECT_EQ(paths.at("logs").as_string(), appLogs().string());
}

// Each run is a separate process that writes one session-start line. Two runs on one day must
// append to a single day file, so the count is 2.
TEST_F(QuilloryAppTest, TwoSessionsOfOneDayShareTheFileAndTheArchiveHoldsIt) {
  for (int session = 0; session < 2; ++session) {
    const AppRun run = runApp(device_.root(), {"logs", "rotate"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "{\"rotated\":true}\n");  // the console log stays off stdout
  }
  const auto files = dayFiles(appLogs());
  // This is an ASSERT so that files[0] below is known to exist.
  ASSERT_THAT(files, SizeIs(1));
  const auto lines = readLines(files[0]);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.ends_with(" : NEW session initialising...");
                          }),
            2);

  // The parent folder of the archive is created first, because the program only writes the archive
  // at the path it is given.
  const fs::path wanted = device_.root() / "shared" / "logs.zip";
  fs::create_directories(wanted.parent_path());
  const AppRun share = runApp(device_.root(), {"logs", "share", "--out", wanted.string()});
  ASSERT_EQ(share.status, 0);
  // The program reports in its JSON where it wrote the archive, and that path must equal the one
  // requested.
  const fs::path archive(std::string(parseObject(share.out).at("archive").as_string()));
  EXPECT_EQ(archive, wanted);
  const auto listing =
      quillory::testing::runCommand("unzip -l " + quillory::testing::shellQuoted(archive));
  EXPECT_THAT(listing.output, HasSubstr(files[0].filename().string()));
  // The temporary folder the archive was made in is gone.
  const fs::path temporaryItems = appTemporaryItems();
  EXPECT_TRUE(!fs::exists(temporaryItems) || fs::is_empty(temporaryItems));
}

// The symlink's relative target does not exist, so reading the log fails. The program must exit
// with 1, report a null archive, and leave neither a partial zip nor temporary items behind.
TEST_F(QuilloryAppTest, ShareWithAnUnreadableFileFailsAndLeavesNothing) {
  fs::create_directories(appLogs());
  fs::create_symlink("gone.log", appLogs() / "dangling.log");
  const fs::path wanted = device_.root() / "logs.zip";
  const AppRun run = runApp(device_.root(), {"logs", "share", "--out", wanted.string()});
  ASSERT_EQ(run.status, 1);
  EXPECT_TRUE(parseObject(run.out).at("archive").is_null());
  EXPECT_FALSE(fs::exists(wanted));
  const fs::path temporaryItems = appTemporaryItems();
  EXPECT_TRUE(!fs::exists(temporaryItems) || fs::is_empty(temporaryItems));
}

TEST_F(QuilloryAppTest, AnEntryThatCannotBeRemovedIsReportedAndTheNextOneStillGoes) {
  // A folder without write permission keeps its contents. Root ignores permissions, so as root
  // the program runs as an unprivileged user on a device root handed over to that user.
  const bool asRoot = ::geteuid() == 0;
  // With no day kept, retention goes through every entry, so their dates do not matter.
  writeFile(appLogs() / "old.log", "old\n");
  // old.log sits in the writable Logs folder, while inside.log sits in a folder that will lose its
  // write permission.
  writeFile(appLogs() / "locked" / "inside.log", "kept\n");
  // As root, the root folder is opened to traversal and the whole tree is handed to the
  // unprivileged user. lchown changes each entry itself without following symlinks. The root is
  // changed last because recursive_directory_iterator does not visit it.
  if (asRoot) {
    ASSERT_EQ(::chmod(device_.root().c_str(), 0755), 0);
    for (const auto& entry : fs::recursive_directory_iterator(device_.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::lchown(device_.root().c_str(), kNobody, kNobody), 0);
  }
  // Read and execute without write: the folder can be listed, but nothing in it can be removed.
  // Deleting inside.log therefore fails, while old.log can still be deleted.
  fs::permissions(appLogs() / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                            fs::perms::group_read | fs::perms::others_read);

  // With "--days 0", retention treats every entry as expired.
  const AppRun run = runApp(device_.root(), {"logs", "rotate", "--days", "0"}, asRoot);
  // Write permission is restored before any assertion can return early, so the fixture can still
  // remove the folder during cleanup.
  fs::permissions(appLogs() / "locked", fs::perms::owner_all);
  // 126 is the exit code that runApp's child uses when it cannot drop privileges.
  if (run.status == 126) GTEST_SKIP() << "cannot drop privileges here";
  ASSERT_EQ(run.status, 0);

  EXPECT_TRUE(fs::exists(appLogs() / "locked" / "inside.log"));
  EXPECT_FALSE(fs::exists(appLogs() / "old.log"));
  // The one day file is the log written by this rotate session.
  const auto files = dayFiles(appLogs());
  ASSERT_THAT(files, SizeIs(1));
  // The failed removal must show up in the log as an error line, with the rotation source location
  // and the error domain, while the rotation still runs to the end.
  EXPECT_THAT(readLines(files[0]),
              Contains(HasSubstr("[RotatingLogic.rotateLogs(days:bundleID:):136] : "
                                 "[\U0001F525 ] : [1.0:1] : Error: NSCocoaErrorDomain")));
}

}  // namespace
}  // namespace quillory
