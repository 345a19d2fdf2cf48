/*
 * Checks ZipWriter::createZipFile by reading its archives back with the unzip and zipinfo
 * command-line tools. The helpers run a shell command, turn zipinfo's one-name-per-line listing
 * into a vector, and list a folder's direct children. The tests cover entry names (the last path
 * component for a listed file, folder-prefixed paths for a listed folder), deflate compression,
 * entry dates taken from modification times, the bare empty archive, and that every failing call
 * leaves neither the archive nor any other file in the destination folder.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <sstream>

#include "platform/zip/ZipWriter.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using quillory::testing::CommandResult;
using quillory::testing::runCommand;
using quillory::testing::shellQuoted;
using quillory::testing::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

CommandResult run(const std::string& command) { return runCommand(command); }
std::string quoted(const fs::path& path) { return shellQuoted(path); }

std::vector<std::string> entryNames(const fs::path& archive) {
  // zipinfo prints names in archive order, so ElementsAre also checks the order the writer used.
  std::istringstream in(run("zipinfo -1 " + quoted(archive)).output);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

// directory_iterator order is unspecified. The tests use this only on folders holding zero or one
// entry, where order cannot matter.
std::vector<std::string> folderContents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  fs::path root() const { return device_.root(); }
  quillory::testing::TempDevice device_;
};

TEST_F(ZipWriterTest, OneEntryPerFileNamedByItsLastComponentReadableByUnzip) {
  // The space in the name checks both the writer and the shell quoting. Only "app 2025-03-05.log"
  // should appear as the entry name, without its folders.
  const fs::path a = root() / "one" / "app 2025-03-05.log";
  const fs::path b = root() / "two" / "deeper" / "background-assets.log";
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  writeFile(a, big);
  writeFile(b, "breadcrumb\n");
  const fs::path archive = root() / "out" / "logs.zip";
  // The destination folder is created first, because a missing one makes the call fail, as the
  // failure cases show.
  fs::create_directories(archive.parent_path());

  ASSERT_TRUE(ZipWriter::createZipFile(archive, {a, b}).ok());

  const CommandResult test = run("unzip -t " + quoted(archive));
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_THAT(entryNames(archive), ElementsAre("app 2025-03-05.log", "background-assets.log"));
  EXPECT_EQ(run("unzip -p " + quoted(archive) + " 'app 2025-03-05.log'").output, big);
  // 20000 lines of "line N" are well over 100 KB, and the archive must be under a third of that,
  // which a stored entry could not achieve.
  EXPECT_LT(fs::file_size(archive), big.size() / 3);  // deflated, not stored
  // Only the archive remains in its folder, so no temporary file is left behind.
  EXPECT_THAT(folderContents(archive.parent_path()), ElementsAre("logs.zip"));
}

TEST_F(ZipWriterTest, EntryDatesComeFromModificationDates) {
  const fs::path file = root() / "old.log";
  writeFile(file, "x\n");
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 10;
  local.tm_mday = 23;
  local.tm_hour = 17;
  local.tm_min = 5;
  local.tm_sec = 42;
  // tm_mon counts from zero and tm_year from 1900. The seconds value is even, so zip's two-second
  // DOS time keeps it exactly and the expected stamp can match.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const fs::path archive = root() / "dated.zip";
  ASSERT_TRUE(ZipWriter::createZipFile(archive, {file}).ok());
  // zipinfo -T prints the entry time as yyyymmdd.hhmmss in local time, matching how mktime read
  // the fields.
  const CommandResult info = run("zipinfo -T " + quoted(archive) + " old.log");
  EXPECT_THAT(info.output, ::testing::HasSubstr("20241123.170542")) << info.output;
}

TEST_F(ZipWriterTest, AListedFolderGoesInWithItsFilesBelowItsName) {
  writeFile(root() / "Logs" / "a.log", "a\n");
  writeFile(root() / "Logs" / "Widget" / "b.log", "b\n");
  writeFile(root() / "single.log", "s\n");
  const fs::path archive = root() / "folders.zip";
  ASSERT_TRUE(ZipWriter::createZipFile(archive, {root() / "Logs", root() / "single.log"}).ok());
  EXPECT_EQ(run("unzip -t " + quoted(archive)).status, 0);
  // Files below a listed folder are named with the folder's name in front, and no separate folder
  // entries appear.
  EXPECT_THAT(entryNames(archive), ElementsAre("Logs/Widget/b.log", "Logs/a.log", "single.log"));
}

TEST_F(ZipWriterTest, AnEmptyListGivesAnArchiveWithoutEntries) {
  const fs::path archive = root() / "empty.zip";
  ASSERT_TRUE(ZipWriter::createZipFile(archive, {}).ok());
  EXPECT_THAT(runCommand("unzip -l " + quoted(archive)).output,
              ::testing::HasSubstr("zipfile is empty"));
  // The end-of-central-directory record alone.
  EXPECT_EQ(fs::file_size(archive), 22u);
}

TEST_F(ZipWriterTest, FailuresLeaveNoArchiveBehind) {
  writeFile(root() / "in" / "good.log", "good\n");
  ::symlink("does-not-exist", (root() / "in" / "dangling.log").c_str());
  fs::create_directories(root() / "out");
  struct Case {
    const char* name;
    std::vector<fs::path> files;
    fs::path archive;
    std::optional<std::string> password;
  } cases[] = {
      {"missing file",
       {root() / "in" / "good.log", root() / "in" / "missing.log"},
       root() / "out" / "a.zip",
       std::nullopt},
      {"dangling link",
       {root() / "in" / "good.log", root() / "in" / "dangling.log"},
       root() / "out" / "b.zip",
       std::nullopt},
      {"missing destination folder",
       {root() / "in" / "good.log"},
       root() / "nowhere" / "c.zip",
       std::nullopt},
      // Encrypted entries of this minizip are unreadable elsewhere, so a password is refused.
      {"password", {root() / "in" / "good.log"}, root() / "out" / "d.zip", "pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Z_DEFAULT_COMPRESSION is zlib's default level. The last argument is the optional password.
    const Status status =
        ZipWriter::createZipFile(c.archive, c.files, Z_DEFAULT_COMPRESSION, c.password);
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.error().description.empty());
    // Even when the earlier input file was readable, no archive may remain at the target path.
    EXPECT_FALSE(fs::exists(c.archive));
  }
  // Nothing else, such as a temporary file, may be left in the shared destination folder by any
  // case.
  EXPECT_THAT(folderContents(root() / "out"), IsEmpty());
}

}  // namespace
}  // namespace platform
