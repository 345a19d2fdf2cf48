/*
 * Checks osReleaseValue. It reads a key=value file in os-release form and returns one key's value
 * with a matching pair of surrounding quotes removed. It gives an empty string when the key or the
 * file is missing.
 */
#include <gtest/gtest.h>

#include "platform/foundation/OSRelease.h"
#include "tests/support/TempDevice.h"

using quillory::testing::TempDevice;
using quillory::testing::writeFile;

TEST(OSRelease, ReadsTheValueOfExactlyTheKeyWithoutItsQuotes) {
  TempDevice device;
  const auto file = device.root() / "os-release";
  // The lines cover keys sharing a prefix with NAME, double and single quotes, an unclosed quote,
  // and an empty value.
  writeFile(file,
            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
            "NAMEX=wrong\n"
            "NAME=\"Debian GNU/Linux\"\n"
            "VERSION_ID='12'\n"
            "ID=debian\n"
            "HALF=\"open\n"
            "EMPTY=\n");
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"NAME", "Debian GNU/Linux"},  // not PRETTY_NAME's nor NAMEX's
      {"VERSION_ID", "12"},
      {"ID", "debian"},
      {"HALF", "\"open"},  // an unmatched quote is part of the value
      {"EMPTY", ""},
      {"MISSING", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(platform::osReleaseValue(c.key, file), c.value);
  }
  // A missing file gives the same empty string as a missing key.
  EXPECT_EQ(platform::osReleaseValue("NAME", device.root() / "absent"), "");
}
