/*
 * Checks removeFileProtections on a temporary folder. Entries directly inside it are lowered to no
 * protection, while entries one level down keep theirs. An entry with no recorded protection is
 * reported by a BrandManager log line instead. A missing folder changes nothing and logs nothing.
 * protectionLines filters the captured log to that label, so lines from other loggers do not
 * affect the checks.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QuilloryResources/RemoveFileProtections.h"
#include "platform/foundation/FileProtection.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDevice.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using platform::FileProtectionType;
using quillory::testing::writeFile;

std::vector<std::string> protectionLines() {
  std::vector<std::string> lines;
  for (const auto& line : quillory::testing::capturedEntries()) {
    if (line.label == "BrandManager") lines.push_back(line.message);
  }
  return lines;
}

TEST(RemoveFileProtections, LowersDirectEntriesOnly) {
  quillory::testing::TempDevice device;
  const fs::path dir = device.root() / "assets";
  writeFile(dir / "brands.json", "{}");
  writeFile(dir / "watermark.txt", "w");
  // No protection is ever set on this file, which makes it the case that gets reported.
  writeFile(dir / "unknown.txt", "u");
  writeFile(dir / "local_images" / "a.webp", "x");
  ASSERT_TRUE(platform::setFileProtection(dir / "brands.json", FileProtectionType::complete).ok());
  ASSERT_TRUE(platform::setFileProtection(dir / "watermark.txt", FileProtectionType::none).ok());
  ASSERT_TRUE(
      platform::setFileProtection(dir / "local_images", FileProtectionType::completeUnlessOpen)
          .ok());
  ASSERT_TRUE(
      platform::setFileProtection(dir / "local_images" / "a.webp", FileProtectionType::complete)
          .ok());
  // Cleared after setup, so only lines from the call below are compared.
  quillory::testing::clearCapturedEntries();

  removeFileProtections(platform::URL::fileURL(dir, true));

  EXPECT_EQ(platform::fileProtection(dir / "brands.json").value(), FileProtectionType::none);
  EXPECT_EQ(platform::fileProtection(dir / "watermark.txt").value(), FileProtectionType::none);
  EXPECT_EQ(platform::fileProtection(dir / "local_images").value(), FileProtectionType::none);
  // a.webp lies inside local_images, one level down, so it keeps complete even though its folder
  // was lowered.
  EXPECT_EQ(platform::fileProtection(dir / "local_images" / "a.webp").value(),
            FileProtectionType::complete);
  // Only the entry without any recorded protection is reported.
  EXPECT_EQ(protectionLines(),
            std::vector<std::string>{"Couldn't get file protection for unknown.txt"});
}

TEST(RemoveFileProtections, MissingFolderIsANoOp) {
  quillory::testing::TempDevice device;
  quillory::testing::clearCapturedEntries();
  removeFileProtections(platform::URL::fileURL(device.root() / "absent", true));
  EXPECT_TRUE(protectionLines().empty());
}

}  // namespace
}  // namespace quillory
