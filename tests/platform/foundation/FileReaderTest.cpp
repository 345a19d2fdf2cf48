/*
 * Tests the chunked and whole-file readers. A file over 200 KiB reaches the callback in more than
 * one piece, the pieces join back to the exact content, and the byte count is returned. Failures
 * come back as errors that carry errno and the path.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/foundation/FileReader.h"
#include "tests/support/TempDevice.h"

using quillory::testing::TempDevice;
using quillory::testing::writeFile;

TEST(FileReader, HandsOverEveryPieceOfAFileLongerThanOneChunk) {
  TempDevice device;
  std::string content;
  // Comma-separated numbers are added until the content reaches 200 KiB, enough to need more than
  // one chunk.
  for (int i = 0; content.size() < 200 * 1024; ++i) content += std::to_string(i) + ',';
  writeFile(device.root() / "long", content);
  std::string joined;
  int pieces = 0;
  auto read = platform::readInChunks(device.root() / "long", [&](std::string_view piece) {
    joined.append(piece);
    ++pieces;
  });
  ASSERT_TRUE(read.ok()) << read.error().description;
  EXPECT_EQ(*read, content.size());
  EXPECT_EQ(joined, content);
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(platform::readWholeFile(device.root() / "long", platform::ReadCheck::unchanged).value(),
            content);
}

TEST(FileReader, FailuresAreErrorsThatNameThePath) {
  TempDevice device;
  writeFile(device.root() / "empty", "");
  EXPECT_EQ(platform::readWholeFile(device.root() / "empty").value(), "");
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"missing", ENOENT}, {"", EISDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = device.root() / c.name;
    auto read = platform::readWholeFile(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, c.code);
    EXPECT_NE(read.error().description.find(path.string()), std::string::npos);
  }
}
