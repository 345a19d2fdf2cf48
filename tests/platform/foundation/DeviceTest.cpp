/*
 * Tests the reading, checking and writing of the device settings file. An unreadable file is
 * reported and never overwritten, each known key is checked against its expected kind of value,
 * and the writer keeps keys it does not know. Problems are warned about once on standard error and
 * later handed to an installed log callback. deviceSetting falls back to the default on a bad
 * value, checkedDeviceSetting returns the refusal instead, and both name the file in their
 * messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "tests/support/TempDevice.h"

namespace {

namespace fs = std::filesystem;
using quillory::testing::readFile;
using quillory::testing::TempDevice;
using quillory::testing::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(Device, UnreadableSettingsFileIsNeverReplaced) {
  struct Case {
    const char* name;
    std::string text;
    std::string place;
  };
  // Each text is either broken JSON or JSON that is not an object; place is the expected position
  // and reason, which the error prefixes with the file path.
  const std::vector<Case> cases = {
      {"trailing comma", "{\"assetServerToken\": \"t0k\",\n}",
       "line 2, column 1: The given data was not valid JSON: syntax error"},
      {"missing brace", "{\"assetServerToken\": \"t0k\"",
       "line 1, column 27: The given data was not valid JSON: unexpected end of text"},
      {"missing quote", "{\n  \"lockState: \"locked\"}",
       "line 2, column 16: The given data was not valid JSON: syntax error"},
      {"two documents", "{}\n{}",
       "line 2, column 1: The given data was not valid JSON: more text after the value"},
      {"array", "[\"lockState\"]",
       "line 1, column 1: Expected to decode Dictionary but found an array instead"},
      {"text", "  \"locked\"",
       "line 1, column 3: Expected to decode Dictionary but found a string instead"},
  };
  TempDevice device;
  const fs::path file = device.root() / "settings.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same file, so each round of checks sees only that case's text.
    writeFile(file, c.text);
    const platform::Status written = platform::setDeviceSetting("lockState", "locked");
    // The write must fail rather than replace a file the program cannot read, and the file keeps
    // its exact text, so none of its values are lost.
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().description, file.string() + ": " + c.place);
    EXPECT_EQ(readFile(file), c.text);

    const auto checked = platform::checkedDeviceSetting("lockState");
    ASSERT_FALSE(checked.ok());
    // Reading and writing report the same text, path and position included.
    EXPECT_EQ(checked.error().description, written.error().description);
    EXPECT_FALSE(platform::deviceSettingsReadable().ok());
    // Readers go on with the defaults, not with some of the file's values.
    EXPECT_EQ(platform::deviceSetting("assetServerToken"), std::nullopt);
    // appGroupIdentifier still has its default, so a broken file makes every key fall back, not
    // only the ones it fails to parse.
    EXPECT_EQ(platform::deviceSetting("appGroupIdentifier"), "group.app.quillory");
  }
  // Nothing to lose: an empty file is taken as no settings.
  writeFile(file, " \n");
  // A file holding only whitespace counts as empty settings, so the write succeeds and leaves
  // compact JSON followed by one newline.
  EXPECT_TRUE(platform::setDeviceSetting("lockState", "locked").ok());
  EXPECT_EQ(readFile(file), "{\"lockState\":\"locked\"}\n");
}

TEST(Device, KnownSettingsAreChecked) {
  struct Case {
    std::string stored;  // the settings file
    const char* key;
    std::optional<std::string> read;  // deviceSetting
    std::string refusal;              // of checkedDeviceSetting; empty: accepted
  };
  // Each case stores one object and reads its key both ways. read is what deviceSetting returns,
  // which is the default after a refusal, or nullopt where the key falls back to no value. refusal
  // only needs to be a substring of the error.
  const std::vector<Case> cases = {
      {R"({"assetServerURL": "http://127.0.0.1:8080/v1/"})", "assetServerURL",
       "http://127.0.0.1:8080/v1/", ""},
      {R"({"assetServerURL": "not a url"})", "assetServerURL", "https://assets.quillory.app/",
       "assetServerURL (\"not a url\") is not an absolute http or https URL"},
      {R"({"logoServiceURL": "ftp://logos.example/"})", "logoServiceURL",
       "https://logos.quillory.app/", "logoServiceURL (\"ftp://logos.example/\") is not"},
      {R"({"logoServiceURL": 7})", "logoServiceURL", "https://logos.quillory.app/",
       "logoServiceURL (7) is not"},
      {R"({"appGroupIdentifier": "group/../x"})", "appGroupIdentifier", "group.app.quillory",
       "is not an identifier"},
      {R"({"bundleIdentifier": ".hidden"})", "bundleIdentifier", "app.quillory",
       "is not an identifier"},
      {R"({"testDistribution": true})", "testDistribution", "true", ""},
      {R"({"testDistribution": "yes"})", "testDistribution", "false", "is not a boolean"},
      {R"({"iCloudAccountDelay": 2.5})", "iCloudAccountDelay", "2.5", ""},
      {R"({"iCloudAccountDelay": -1})", "iCloudAccountDelay", std::nullopt, "is not a number"},
      {R"({"lockState": "sleeping"})", "lockState", std::nullopt, "is not a lock state"},
      {R"({"networkPath": ["wifi"]})", "networkPath", std::nullopt,
       "is not a string, a boolean or a number"},
      {R"({"unifiedLogLevel": "loud"})", "unifiedLogLevel", "info", "is not a log level"},
      {R"({"cloudRoot": "/srv/cloud"})", "cloudRoot", "/srv/cloud", ""},
      // A token is never repeated, not even when refused.
      {R"({"assetServerToken": ["s3cr3t"]})", "assetServerToken", std::nullopt,
       "the setting assetServerToken is not a string"},
  };
  TempDevice device;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // writeSettings replaces the file in each case, so keys never carry over from the case before.
    device.writeSettings(c.stored);
    EXPECT_EQ(platform::deviceSetting(c.key), c.read);
    const auto checked = platform::checkedDeviceSetting(c.key);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked.ok()) << checked.error().description;
      EXPECT_EQ(*checked, c.read);
    } else {
      ASSERT_FALSE(checked.ok());
      // Besides the reason, each refusal must name the settings path, and must never contain the
      // token's value, even when the value is refused.
      EXPECT_THAT(checked.error().description, HasSubstr(c.refusal));
      EXPECT_THAT(checked.error().description,
                  HasSubstr((device.root() / "settings.json").string()));
      EXPECT_THAT(checked.error().description, Not(HasSubstr("s3cr3t")));
    }
  }
}

TEST(Device, WriterRefusesInvalidValuesAndKeepsOtherKeys) {
  TempDevice device;
  // One key unknown to the checks, with a nested value: the writer must carry it over in compact
  // form.
  device.writeSettings(R"({"somethingElse": {"kept": [1, 2.5]}, "assetServerToken": "t"})");
  // networkPath only takes certain strings, so this write is refused and the file stays as it was.
  const platform::Status refused = platform::setDeviceSetting("networkPath", "carrier pigeon");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().description, HasSubstr("networkPath (\"carrier pigeon\")"));
  ASSERT_TRUE(platform::setDeviceSetting("networkPath", "wifi").ok());
  // The keys already there keep their order and their values, 2.5 included, and the new key is
  // appended at the end.
  EXPECT_EQ(readFile(device.root() / "settings.json"),
            "{\"somethingElse\":{\"kept\":[1,2.5]},\"assetServerToken\":\"t\","
            "\"networkPath\":\"wifi\"}\n");
}

// logProblem is passed by address and reaches the test's vector through this pointer, which is set
// only while the callback is installed.
std::vector<std::string>* logged = nullptr;
void logProblem(const std::string& message) { logged->push_back(message); }

TEST(Device, ProblemsAreSaidOnceAndReachTheLog) {
  TempDevice device;
  device.writeSettings(R"({"assetServerUrl": "http://127.0.0.1:9/", "lockState": "sleeping"})");
  const std::string file = (device.root() / "settings.json").string();
  ::testing::internal::CaptureStderr();
  // Three rounds of reads, yet each problem must appear on standard error only once.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(platform::deviceSetting("assetServerURL"), "https://assets.quillory.app/");
    EXPECT_EQ(platform::deviceSetting("lockState"), std::nullopt);
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  // The misspelt key is reported as unknown, and assetServerURL keeps its default.
  const std::string unknown = file + ": unknown setting \"assetServerUrl\" (no program reads it)";
  const std::string invalid = file +
                              ": the setting lockState (\"sleeping\") is not a lock state "
                              "(unlocked, locked, lockedBeforeFirstUnlock); its default is used";
  EXPECT_EQ(said, std::string(program_invocation_short_name) + ": warning: " + unknown + "\n" +
                      program_invocation_short_name + ": warning: " + invalid + "\n");

  std::vector<std::string> log;
  logged = &log;
  // Installing the log hands over the two problems already said, and the broken file then adds a
  // third; the second read of the same file must not add a fourth.
  platform::setDeviceSettingsLog(&logProblem);  // hands over what was said before
  device.writeSettings("{");
  (void)platform::deviceSetting("lockState");
  (void)platform::deviceSetting("lockState");
  // The callback is removed before logged is cleared, so it never writes through a null pointer.
  platform::setDeviceSettingsLog(nullptr);
  logged = nullptr;
  // Only the last three entries are compared, since the log may also hold earlier messages.
  ASSERT_GE(log.size(), 3u);
  const std::vector<std::string> last(log.end() - 3, log.end());
  EXPECT_EQ(last, (std::vector<std::string>{
                      unknown, invalid,
                      file + ": line 1, column 2: The given data was not valid JSON: unexpected "
                             "end of text; the defaults are used"}));
}

}  // namespace
