#include <gtest/gtest.h>

#include <string>

#include "tools/host/LineBuffer.h"

namespace quillory::host {
namespace {

// A long answer arrives in many small reads; looking for its end must not start over at every
// read (that made a card named with millions of characters take many seconds).
TEST(LineBuffer, EachByteIsSearchedOnceHoweverManyReadsALineTakes) {
  LineBuffer buffer;
  const std::string line(200'000, 'a');
  for (std::size_t at = 0; at < line.size(); at += 100) {
    buffer.append(std::string_view(line).substr(at, 100));
    EXPECT_EQ(buffer.takeLine(), std::nullopt);
  }
  buffer.append("\n{\"second\":1}\n{\"thi");
  EXPECT_EQ(buffer.takeLine(), line);
  EXPECT_EQ(buffer.takeLine(), "{\"second\":1}");
  EXPECT_EQ(buffer.takeLine(), std::nullopt);
  buffer.append("rd\":3}\n");
  EXPECT_EQ(buffer.takeLine(), "{\"third\":3}");
  EXPECT_EQ(buffer.takeLine(), std::nullopt);
  // Every byte of the three lines with their line feeds, once.
  EXPECT_EQ(buffer.searchedBytes(), line.size() + 1 + 13 + 12);
}

}  // namespace
}  // namespace quillory::host
