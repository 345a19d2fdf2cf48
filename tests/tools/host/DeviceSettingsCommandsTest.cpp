// The device's settings file under the programs' commands: a file that cannot be read is never
// replaced, an invalid or misspelt setting is named, and readers say once what is wrong.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDevice.h"

// The test's own environment, copied into each child's so that a case's variables are added to it
// rather than replacing it.
extern char** environ;

namespace quillory::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// QUILLORY_BINARY_DIR in the environment, when set, wins over the build-time macro of the same
// name, so the tests can run programs built in another folder.
fs::path binaryDir() {
  if (const char* dir = std::getenv("QUILLORY_BINARY_DIR"); dir != nullptr) return dir;
  return QUILLORY_BINARY_DIR;
}

// Any name other than the two listed falls through to the demo-data program, so a misspelt program
// name runs quillory-demodata rather than failing here.
fs::path programPath(const std::string& name) {
  if (name == "quillory-host") return binaryDir() / "tools/host/quillory-host";
  if (name == "quillory-app") return binaryDir() / "tools/app/quillory-app";
  return binaryDir() / "tools/demodata/quillory-demodata";
}

// status stays -1 when the program could not be started or was ended by a signal; out and err hold
// the whole of its standard output and error.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// PROGRAM --device DEVICE ARGS..., with `environment` added to the test's own.
ProgramRun runProgram(const std::string& program, const fs::path& device,
                      const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& environment = {}) {
  // posix_spawn does no PATH search, so argv[0] must be the full path of the program to run.
  std::vector<std::string> all{programPath(program).string(), "--device", device.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into the strings of `all`, which is not changed again and outlives the
  // spawn, so they stay valid.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  // The test's variables come first and the case's are appended after them.
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Output is captured in files inside the device folder rather than in pipes, so the parent never
  // has to drain two pipes while waiting; the fixed names mean that one device takes one run at a
  // time.
  const fs::path outFile = device / "stdout.txt";
  const fs::path errFile = device / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a program that reads its input sees end of file at once
  // instead of waiting for the test.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // O_TRUNC keeps a leftover capture of an earlier run out of this run's output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawn returns an error number rather than setting errno; on failure the run keeps status
  // -1 and empty output, which the tests' status checks then report.
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (rc != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program killed by a signal gets -1, the same as one that never started.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(outFile);
  run.err = readFile(errFile);
  // Removing the captures leaves the device folder holding only what the program itself wrote.
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

// Splits on '\n' with no empty element after a final newline: "a\nb\n" gives {"a","b"}, "a\n\nb"
// gives {"a","","b"}, and "" gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Each search restarts one character past the previous match, so overlapping matches count: "aaa"
// holds "aa" twice.
std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

// Every broken file carries this token, so the test can check that no output ever echoes the
// file's contents.
constexpr const char* kToken = "secret-token-7781";

struct BrokenFile {
  const char* name;
  std::string text;
  // The same text must appear both on stderr and in the JSON error message.
  const char* place;  // where the fault is said to be
};

const std::vector<BrokenFile>& brokenFiles() {
  static const std::vector<BrokenFile> files = {
      {"trailing comma",
       std::string(R"({"assetServerURL": "http://127.0.0.1:9/",)") + "\n" +
           R"(  "assetServerToken": ")" + kToken + "\",\n}\n",
       "line 3, column 1"},
      {"missing brace",
       std::string(R"({"assetServerToken": ")") + kToken + R"(", "lockState": "locked")" + "\n",
       "line 2, column 1"},
      {"not an object", "\n  [\"lockState\", \"locked\"]\n", "line 2, column 3"},
  };
  return files;
}

struct WritingCommand {
  const char* program;
  std::vector<std::string> args;
  const char* errorCode;  // of the JSON error on stdout
};

// Three files against thirteen commands make 39 runs; the file is written afresh before each, so a
// command that did rewrite it cannot hide the next command's result.
TEST(DeviceSettingsCommands, BrokenFileSurvivesEveryWritingCommand) {
  const std::vector<WritingCommand> commands = {
      {"quillory-host", {"lock"}, "lockStateNotStored"},
      {"quillory-host", {"lock", "--before-first-unlock"}, "lockStateNotStored"},
      {"quillory-host", {"unlock"}, "lockStateNotStored"},
      {"quillory-host", {"network-path", "wifi"}, "settings"},
      {"quillory-host", {"network-path", "system"}, "settings"},
      {"quillory-host", {"icloud-account", "noAccount"}, "settings"},
      {"quillory-host", {"icloud-account", "available", "--delay", "2"}, "settings"},
      {"quillory-host", {"background-assets", "install"}, "badSetting"},
      {"quillory-app", {"brands", "mobile-data", "off"}, "badSetting"},
      {"quillory-app", {"brands", "refresh"}, "badSetting"},
      {"quillory-app", {"brands", "ensure-baseline"}, "badSetting"},
      {"quillory-app", {"brands", "activate-staged"}, "badSetting"},
      {"quillory-demodata",
       {"setting", "useWhiteBackgroundForTintedWidgets", "true"},
       "badSetting"},
  };
  // One device serves every run; only settings.json changes between them.
  TempDevice device;
  const fs::path settings = device.root() / "settings.json";
  for (const BrokenFile& file : brokenFiles()) {
    for (const WritingCommand& command : commands) {
      // The trace names the file and up to two arguments, enough to tell "lock" from "lock
      // --before-first-unlock".
      SCOPED_TRACE(std::string(file.name) + ": " + command.program + " " + command.args[0] + " " +
                   (command.args.size() > 1 ? command.args[1] : ""));
      writeFile(settings, file.text);
      const ProgramRun run = runProgram(command.program, device.root(), command.args);
      // A byte-for-byte comparison, so even rewriting the same content in another form fails.
      EXPECT_EQ(readFile(settings), file.text);
      EXPECT_EQ(run.status, 1);
      // Readers before the command may have warned; the last line says why the command failed.
      const std::vector<std::string> said = lines(run.err);
      // An ASSERT inside the loops ends the whole test, not just this pair, since the lines below
      // need a last line to look at.
      ASSERT_FALSE(said.empty());
      EXPECT_THAT(said.back(), StartsWith(command.program));
      EXPECT_THAT(said.back(), HasSubstr(settings.string() + ": " + file.place));
      EXPECT_THAT(said.back(), Not(HasSubstr("warning")));
      // At most one warning from a reader that ran before the command, plus the error line.
      EXPECT_LE(said.size(), 2u) << run.err;
      boost::system::error_code ec;
      // Parsing with an error code turns non-JSON output into a failed assertion that shows the
      // text, instead of an exception.
      const boost::json::value out = boost::json::parse(run.out, ec);
      ASSERT_FALSE(ec) << run.out;
      EXPECT_EQ(out.at("error").at("code"), command.errorCode);
      EXPECT_THAT(std::string(out.at("error").at("message").as_string()), HasSubstr(file.place));
      EXPECT_THAT(run.out + run.err, Not(HasSubstr(kToken)));
    }
  }
  // The same commands store their setting once the file is mended.
  writeFile(settings, R"({"assetServerToken": "t", "other": 1})");
  const ProgramRun locked = runProgram("quillory-host", device.root(), {"lock"});
  EXPECT_EQ(locked.status, 0) << locked.err;
  // The stored file is written compactly, with no spaces after the colons.
  EXPECT_THAT(readFile(settings), HasSubstr(R"("lockState":"locked")"));
  EXPECT_THAT(readFile(settings), HasSubstr(R"("assetServerToken":"t")"));
}

// The first broken file is used; a reader falls back to defaults, so mobile data reads as allowed.
TEST(DeviceSettingsCommands, ReaderOfBrokenFileSaysSoOnceAndUsesDefaults) {
  TempDevice device;
  const BrokenFile& file = brokenFiles().front();
  writeFile(device.root() / "settings.json", file.text);
  const ProgramRun run =
      runProgram("quillory-app", device.root(), {"brands", "mobile-data", "show"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"allowMobileData\":true}\n");
  // Exactly one mention of the place means the warning is given once per process, however often
  // the file is read.
  EXPECT_EQ(occurrences(run.err, file.place), 1u) << run.err;
  EXPECT_THAT(run.err, HasSubstr("quillory-app: warning: " +
                                 (device.root() / "settings.json").string() + ": " + file.place));

  // The widget extension says it once too, and its log file keeps it.
  const ProgramRun gallery = runProgram("quillory-host", device.root(), {"gallery"});
  EXPECT_EQ(gallery.status, 0) << gallery.err;
  EXPECT_EQ(occurrences(gallery.err, file.place), 1u) << gallery.err;
  // Every file in the widget log folder is read together, so the count covers all of them.
  const fs::path logs = device.container() / "Logs" / "Widget";
  std::string logged;
  for (const auto& entry : fs::directory_iterator(logs)) logged += readFile(entry.path());
  EXPECT_EQ(occurrences(logged, file.place), 1u) << logged;
}

struct SettingCase {
  const char* name;
  std::string settings;
  std::map<std::string, std::string> environment;
  int status;
  std::string said;  // a line of stderr holds this
};

// Each case runs "brands refresh", which exits 1 with a badSetting error and names the setting
// with its value quoted. In "bad variable" the file's URL is valid, but the environment variable
// overrides it, so the message names the variable first.
TEST(DeviceSettingsCommands, InvalidOrMisspeltServerSettingIsNamed) {
  const std::vector<SettingCase> cases = {
      {"not a url",
       R"({"assetServerURL": "not a url"})",
       {},
       1,
       R"(the setting assetServerURL ("not a url") is not an absolute http or https URL)"},
      {"empty url",
       R"({"assetServerURL": ""})",
       {},
       1,
       R"(the setting assetServerURL ("") is not an absolute http or https URL)"},
      {"no host",
       R"({"assetServerURL": "http:///v1/"})",
       {},
       1,
       "assetServerURL (\"http:///v1/\") is not an absolute http or https URL"},
      {"file url",
       R"({"assetServerURL": "file:///etc/"})",
       {},
       1,
       "assetServerURL (\"file:///etc/\") is not an absolute http or https URL"},
      {"bad variable",
       R"({"assetServerURL": "http://127.0.0.1:9/"})",
       {{"QUILLORY_ASSET_SERVER_URL", "nowhere"}},
       1,
       "$QUILLORY_ASSET_SERVER_URL: the setting assetServerURL (\"nowhere\")"},
      {"identifier escaping the device",
       R"({"appGroupIdentifier": "../../elsewhere"})",
       {},
       1,
       "the setting appGroupIdentifier (\"../../elsewhere\") is not an identifier"},
  };
  // One device for all cases; each case overwrites settings.json.
  TempDevice device;
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(device.root() / "settings.json", c.settings);
    const ProgramRun run =
        runProgram("quillory-app", device.root(), {"brands", "refresh"}, c.environment);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.said));
    EXPECT_THAT(run.out, HasSubstr("badSetting"));
  }
}

// "assetServerUrl" differs from "assetServerURL" only in case and is warned about once;
// "cloudRoot" is not named at all.
TEST(DeviceSettingsCommands, UnknownKeyIsWarnedOnceAndKept) {
  TempDevice device;
  writeFile(device.root() / "settings.json",
            R"({"assetServerUrl": "http://127.0.0.1:9/", "cloudRoot": "/tmp/cloud"})");
  const ProgramRun run = runProgram("quillory-host", device.root(), {"network-path", "wifi"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(occurrences(run.err, "\"assetServerUrl\""), 1u) << run.err;
  EXPECT_THAT(run.err, HasSubstr("quillory-host: warning: "));
  EXPECT_THAT(run.err, Not(HasSubstr("cloudRoot")));
  // Both keys stay in their order, and networkPath is added after them, written compactly with a
  // final newline.
  EXPECT_EQ(readFile(device.root() / "settings.json"),
            "{\"assetServerUrl\":\"http://127.0.0.1:9/\",\"cloudRoot\":\"/tmp/cloud\","
            "\"networkPath\":\"wifi\"}\n");

  // The valid override of an environment variable wins over the file's invalid value.
  writeFile(device.root() / "settings.json", R"({"logoServiceURL": "not a url"})");
  // The file's logoServiceURL is invalid, but the variable gives a valid one, so neither
  // badSetting nor the setting's name appears.
  const ProgramRun overridden =
      runProgram("quillory-app", device.root(), {"logo", "check", "https://shop.example"},
                 {{"QUILLORY_LOGO_SERVICE_URL", "http://127.0.0.1:9/"}});
  EXPECT_THAT(overridden.out, Not(HasSubstr("badSetting")));
  EXPECT_THAT(overridden.err, Not(HasSubstr("logoServiceURL")));
}

}  // namespace
}  // namespace quillory::testing
