/*
 * Checks ZipReader::unzipFile against archives made by the system zip tool, by ZipWriter, and
 * entry by entry with rawZip. Each test works under a fresh TempDevice root. tree() lists exactly
 * what landed on disk, so a test can assert the full result, including that a refused archive
 * wrote nothing. The cases cover overwriting, kept permissions and modification times, links that
 * stay inside versus ones that leave by their text or through other links, links already on disk,
 * and malformed, encrypted, mismatched or oversized input with its error codes and messages.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "tests/support/RawZip.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using quillory::testing::rawZip;
using quillory::testing::RawZipEntry;
using quillory::testing::readFile;
using quillory::testing::runCommand;
using quillory::testing::shellQuoted;
using quillory::testing::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Every path below `root`, relative, sorted; links are listed, not followed.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  // symlink_status does not follow a link. A root that does not exist yields an empty list instead
  // of making the iterator throw, so tests can check a folder that was never created.
  if (!fs::exists(fs::symlink_status(root))) return out;
  // The iterator does not follow folder links by default, so a linked folder appears as one entry
  // and its target is not walked.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    // is_symlink is tested first because is_directory follows the link, and a link to a folder
    // would otherwise be listed with a trailing slash.
    if (it->is_symlink()) {
      // The target is shown as stored, for example "current -> v1/logo.webp".
      rel += " -> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      rel += "/";
    }
    out.push_back(rel);
  }
  // Iteration order is unspecified, so sorting makes ElementsAre comparisons stable. The trailing
  // slash puts "seed/" before "seed/empty/".
  std::sort(out.begin(), out.end());
  return out;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  fs::path root() const { return device_.root(); }
  // An archive of these raw entries at a fresh path.
  fs::path archive(const std::vector<RawZipEntry>& entries) {
    // The pre-incremented counter gives archive-1.zip, archive-2.zip and so on, so cases within
    // one test never overwrite an earlier archive.
    const fs::path path = root() / ("archive-" + std::to_string(++archives_) + ".zip");
    writeFile(path, rawZip(entries));
    return path;
  }

  quillory::testing::TempDevice device_;
  int archives_ = 0;
};

TEST_F(ZipReaderTest, UnpacksNestedFoldersOfAPeerArchiveOverwritingFiles) {
  const fs::path in = root() / "in";
  std::string big;
  // About 60000 varied rows make a large file that the zip tool deflates, so the reader's inflate
  // path is exercised.
  for (int i = 0; i < 60000; ++i) big += "row " + std::to_string(i * 7919 % 10007) + "\n";
  writeFile(in / "seed" / "processed_brands.json", "{}");
  writeFile(in / "seed" / "processed_images" / "a.webp", "RIFFa");
  writeFile(in / "seed" / "processed_images" / "deep" / "b.webp", big);
  // An empty folder must come back as a folder even though it holds no files.
  fs::create_directories(in / "seed" / "empty");
  ::chmod((in / "seed" / "processed_brands.json").c_str(), 0750);
  const fs::path zip = root() / "peer.zip";
  // The test needs the zip command-line tool. Any nonzero exit status fails it here.
  ASSERT_EQ(
      runCommand("cd " + shellQuoted(in) + " && zip -qr " + shellQuoted(zip) + " seed").status, 0);

  const fs::path out = root() / "out";
  // The existing file is longer than the archived one, so reading back exactly "RIFFa" shows the
  // file is replaced or truncated, not written over its start.
  writeFile(out / "seed" / "processed_images" / "a.webp", "an older, longer logo");
  // A file the archive does not mention must survive unchanged.
  writeFile(out / "kept.txt", "untouched");

  ASSERT_TRUE(ZipReader::unzipFile(zip, out).ok());
  EXPECT_THAT(tree(out),
              ElementsAre("kept.txt", "seed/", "seed/empty/", "seed/processed_brands.json",
                          "seed/processed_images/", "seed/processed_images/a.webp",
                          "seed/processed_images/deep/", "seed/processed_images/deep/b.webp"));
  EXPECT_EQ(readFile(out / "seed" / "processed_images" / "a.webp"), "RIFFa");
  EXPECT_EQ(readFile(out / "seed" / "processed_images" / "deep" / "b.webp"), big);
  struct stat st {};
  ASSERT_EQ(::stat((out / "seed" / "processed_brands.json").c_str(), &st), 0);
  // Only the permission bits are compared, because the file type bits are always set.
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST_F(ZipReaderTest, ReadsWhatTheWriterWritesWithDatesAndEmptyArchives) {
  writeFile(root() / "Logs" / "Widget" / "a.log", "a\n");
  writeFile(root() / "b.log", "b\n");
  // tm_year counts from 1900 and tm_mon from zero. tm_isdst -1 lets mktime choose daylight saving
  // itself.
  std::tm local{};
  local.tm_year = 2023 - 1900;
  local.tm_mon = 4;
  local.tm_mday = 9;
  local.tm_hour = 8;
  local.tm_min = 30;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  // Sets both access and modification time to `when`. It falls on a whole minute, which zip's
  // two-second DOS timestamps hold exactly, so the equality check below can pass.
  ASSERT_EQ(::utimensat(AT_FDCWD, (root() / "b.log").c_str(), times, 0), 0);

  const fs::path zip = root() / "logs.zip";
  ASSERT_TRUE(ZipWriter::createZipFile(zip, {root() / "Logs", root() / "b.log"}).ok());
  // Neither "nested" nor "out" exists before the call.
  const fs::path out = root() / "nested" / "out";  // created with its parents
  ASSERT_TRUE(ZipReader::unzipFile(zip, out).ok());
  EXPECT_THAT(tree(out), ElementsAre("Logs/", "Logs/Widget/", "Logs/Widget/a.log", "b.log"));
  EXPECT_EQ(fs::last_write_time(out / "b.log"), fs::last_write_time(root() / "b.log"));

  const fs::path empty = root() / "empty.zip";
  // An archive made from an empty list must unpack without error into an empty or absent folder;
  // tree() reports both as empty.
  ASSERT_TRUE(ZipWriter::createZipFile(empty, {}).ok());
  EXPECT_TRUE(ZipReader::unzipFile(empty, root() / "from-empty").ok());
  EXPECT_THAT(tree(root() / "from-empty"), IsEmpty());
}

TEST_F(ZipReaderTest, LinksThatStayInsideAreMade) {
  // "current" links to a file inside, and "v1/self" climbs out of v1 only to land back on it. The
  // file entry appears twice.
  const fs::path zip = archive(
      {RawZipEntry::file("v1/logo.webp", "RIFF"), RawZipEntry::link("current", "v1/logo.webp"),
       RawZipEntry::link("v1/self", "../v1"), RawZipEntry::file("v1/logo.webp", "RIFF2")});
  const fs::path out = root() / "out";
  ASSERT_TRUE(ZipReader::unzipFile(zip, out).ok());
  EXPECT_THAT(tree(out),
              ElementsAre("current -> v1/logo.webp", "v1/", "v1/logo.webp", "v1/self -> ../v1"));
  // Reading through the link gives the later contents, so the second entry of the same name
  // overwrote the first and the link still resolves.
  EXPECT_EQ(readFile(out / "current"), "RIFF2");
}

// An entry that would land outside fails the whole archive before anything is written, even
// the harmless entry in front of it.
TEST_F(ZipReaderTest, RefusesEveryEscapingEntryBeforeWritingAnything) {
  struct Case {
    const char* name;
    std::vector<RawZipEntry> entries;
  } cases[] = {
      {"absolute path", {RawZipEntry::file("/tmp/x", "x")}},
      {"absolute with backslash", {RawZipEntry::file("\\\\server\\share\\x", "x")}},
      {"drive letter", {RawZipEntry::file("C:/x", "x")}},
      {"drive letter, backslash", {RawZipEntry::file("d:\\x", "x")}},
      {"parent folder", {RawZipEntry::file("../x", "x")}},
      {"parent folder in the middle", {RawZipEntry::file("a/../../x", "x")}},
      {"parent folder with backslashes", {RawZipEntry::file("..\\x", "x")}},
      {"backslashes in the middle", {RawZipEntry::file("a\\..\\..\\x", "x")}},
      {"sibling sharing the name as prefix", {RawZipEntry::file("../out-evil/x", "x")}},
      {"harmless climb back in", {RawZipEntry::file("a/../x", "x")}},
      {"link out", {RawZipEntry::link("l", "../outside")}},
      {"link to an absolute path", {RawZipEntry::link("l", "/etc")}},
      {"nested link climbing out", {RawZipEntry::link("a/b/l", "../../../x")}},
      {"link with backslashes", {RawZipEntry::link("l", "..\\..\\x")}},
      {"file below a link", {RawZipEntry::link("l", "."), RawZipEntry::file("l/x", "x")}},
      {"file below a link, listed first",
       {RawZipEntry::file("l/x", "x"), RawZipEntry::link("l", "a")}},
      // Inside by its text, out by the first link: d/e/f/s is the destination itself.
      {"link through another link",
       {RawZipEntry::link("d/e/f/s", "../../.."), RawZipEntry::link("t", "d/e/f/s/..")}},
      {"folder below a link", {RawZipEntry::link("l", "a"), RawZipEntry::folder("l/sub/")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is preceded by a harmless file. An "out/" that stays empty then shows that every
    // entry is checked before anything is written.
    std::vector<RawZipEntry> entries{RawZipEntry::file("first.txt", "written first")};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    const fs::path zip = archive(entries);
    const fs::path scratch = root() / "scratch";
    // The scratch folder is rebuilt per case, so leftovers from an earlier case cannot hide a
    // write.
    fs::remove_all(scratch);
    fs::create_directories(scratch / "out");

    const Status status = ZipReader::unzipFile(zip, scratch / "out");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().domain, kZipErrorDomain);
    EXPECT_EQ(status.error().code, kZipUnsafeEntry) << status.error().description;
    EXPECT_THAT(status.error().description, HasSubstr("entry \"")) << status.error().description;
    EXPECT_THAT(tree(scratch), ElementsAre("out/"));
  }
  // The absolute-path case must not have created that file on the real file system.
  EXPECT_FALSE(fs::exists("/tmp/x"));
}

TEST_F(ZipReaderTest, NeverWritesThroughALinkAlreadyOnDisk) {
  const fs::path outside = root() / "outside";
  fs::create_directories(outside);
  const fs::path out = root() / "out";
  fs::create_directories(out);
  // Pre-existing links at the destination: one to a folder outside it, and one to a file outside
  // that does not exist.
  fs::create_directory_symlink(outside, out / "dir");
  fs::create_symlink(outside / "file", out / "file");

  // A link where a file goes is replaced by the file.
  ASSERT_TRUE(ZipReader::unzipFile(archive({RawZipEntry::file("file", "new")}), out).ok());
  // The link itself was replaced. The final check that "outside" is empty shows nothing was
  // written through it.
  EXPECT_FALSE(fs::is_symlink(out / "file"));
  EXPECT_EQ(readFile(out / "file"), "new");

  // A link where a folder is needed stops the unpacking.
  const Status status = ZipReader::unzipFile(archive({RawZipEntry::file("dir/x", "x")}), out);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, kZipUnsafeEntry);
  // A link standing where a folder is needed is reported as unsafe rather than followed.
  EXPECT_THAT(status.error().description, HasSubstr("is not a folder"));

  // A new link must not lead out through it either.
  const Status linked = ZipReader::unzipFile(archive({RawZipEntry::link("l", "dir/../../x")}), out);
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().code, kZipUnsafeEntry);
  // Nothing was written into the linked folder by any of the three archives.
  EXPECT_THAT(tree(outside), IsEmpty());
}

TEST_F(ZipReaderTest, BadInputIsAClearErrorNeverACrash) {
  // A valid two-entry archive whose first half serves as the truncated case.
  const std::string good = rawZip({RawZipEntry::file("a.txt", std::string(5000, 'a'), true),
                                   RawZipEntry::file("b.txt", "bbbb")});
  RawZipEntry encrypted = RawZipEntry::file("secret.txt", "x");
  // Bit 0 of the ZIP general purpose flags marks an entry as encrypted.
  encrypted.flags = 1;
  RawZipEntry wrongCRC = RawZipEntry::file("a.txt", "hello");
  wrongCRC.crc = 0x12345678;
  RawZipEntry shortData = RawZipEntry::file("a.txt", "hello");
  // Declares ten bytes but holds five, which is reported as a size mismatch.
  shortData.declaredSize = 10;
  RawZipEntry longData = RawZipEntry::file("a.txt", "hello, world", true);
  // Holds more than the five bytes declared. This is reported as a CRC-32 mismatch, not a size
  // mismatch.
  longData.declaredSize = 5;
  // Together four terabytes; no test machine has that much room.
  std::vector<RawZipEntry> huge;
  for (int i = 0; i < 1000; ++i) {
    huge.push_back(RawZipEntry::file("huge-" + std::to_string(i), "hello"));
    // 1000 entries of 0xFFFFFFFE (4294967294) bytes each total about 4.3 × 10^12 bytes. The
    // expected error mentions bytes free, so the claim is refused before any data is read.
    huge.back().declaredSize = 0xFFFFFFFEu;
  }
  // This minizip reads no 64-bit sizes, so an entry claiming one claims 4 GiB and holds less.
  RawZipEntry zip64 = RawZipEntry::file("huge.bin", "hello");
  // 2^62 bytes, expected to fail as a size mismatch because, per the note above, the size is read
  // as a 32-bit claim.
  zip64.declaredSize = std::uint64_t{1} << 62;
  RawZipEntry damaged = RawZipEntry::file("a.txt", "\xff\xff\xff\xff not deflate");
  // Method 8 is deflate in the ZIP format, so these bytes go to the inflater and must fail as
  // damaged data.
  damaged.method = 8;
  RawZipEntry bzip2 = RawZipEntry::file("a.txt", "BZh9");
  // Method 12 is bzip2 in the ZIP format. The reader must name the method in its message instead
  // of trying to unpack it.
  bzip2.method = 12;

  struct Case {
    const char* name;
    std::string bytes;
    int code;
    const char* says;
  } cases[] = {
      {"not a zip", "just some text, long enough to be looked at\n", kZipNotAnArchive,
       "not a zip archive"},
      {"empty file", "", kZipNotAnArchive, "not a zip archive"},
      {"truncated", good.substr(0, good.size() / 2), kZipNotAnArchive, "truncated"},
      {"encrypted", rawZip({encrypted}), kZipEncryptedEntry, "encrypted"},
      {"wrong checksum", rawZip({wrongCRC}), kZipChecksumMismatch, "CRC-32"},
      {"data shorter than declared", rawZip({shortData}), kZipSizeMismatch, "declared"},
      {"data longer than declared", rawZip({longData}), kZipChecksumMismatch, "CRC-32"},
      {"huge declared sizes", rawZip(huge), kZipInsufficientSpace, "bytes free"},
      {"huge 64-bit declared size", rawZip({zip64}), kZipSizeMismatch, "declared"},
      {"damaged deflate data", rawZip({damaged}), kZipDamagedArchive, "damaged"},
      {"unsupported method", rawZip({bzip2}), kZipUnsupportedEntry, "compression method 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path zip = root() / "bad.zip";
    // Every case reuses bad.zip, and "out" is removed afterwards, so a partial extraction cannot
    // carry over to the next case.
    writeFile(zip, c.bytes);
    const Status status = ZipReader::unzipFile(zip, root() / "out");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().domain, kZipErrorDomain);
    EXPECT_EQ(status.error().code, c.code) << status.error().description;
    EXPECT_THAT(status.error().description, HasSubstr(c.says));
    // Each message must name the archive's path.
    EXPECT_THAT(status.error().description, HasSubstr(zip.string()));
    fs::remove_all(root() / "out");
  }

  const Status missing = ZipReader::unzipFile(root() / "missing.zip", root() / "out");
  ASSERT_FALSE(missing.ok());
  // A missing archive reports the system errno ENOENT as its code.
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace platform
