// The command line of every program, through the real programs: exit statuses, the failure form
// (the JSON error on standard output, one line on standard error) and usage errors that name the
// offending word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unicode/uvernum.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDevice.h"
#include "tools/common/CommandLine.h"

namespace quillory::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kApp = builtProgram("tools/app/quillory-app");
const std::string kHost = builtProgram("tools/host/quillory-host");
const std::string kAssets = builtProgram("tools/assets/quillory-assets");
const std::string kDemodata = builtProgram("tools/demodata/quillory-demodata");
const std::string kWidget = builtProgram("QuilloryWidgetExtension/QuilloryWidgetExtension");
const std::string kWatch =
    builtProgram("QuilloryWidgetWatchExtension/QuilloryWidgetWatchExtension");
const std::string kDownloader = builtProgram("QuilloryBackgroundAssets/QuilloryBackgroundAssets");

// Counts '\n' characters, so "one line" means exactly one newline. A message with no trailing
// newline counts 0, and "a\nb\n" counts 2.
std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The "code" of {"error": {"code", ...}}, or the text of {"error": TEXT}; empty when stdout is no
// JSON object with an error.
std::string errorOf(const std::string& out) {
  // The error_code overload of parse reports bad JSON through ec instead of throwing. Empty or
  // non-JSON stdout therefore yields "" instead of ending the test with an exception.
  boost::system::error_code ec;
  const json::value document = json::parse(out, ec);
  if (ec || !document.is_object()) return {};
  const json::value* error = document.as_object().if_contains("error");
  if (error == nullptr) return {};
  // Two shapes are accepted: {"error": "text"} gives the text, and {"error": {"code": "x"}} gives
  // "x". An error object without a string code falls through to "".
  if (error->is_string()) return std::string(error->as_string());
  if (error->is_object()) {
    if (const json::value* code = error->as_object().if_contains("code");
        code && code->is_string()) {
      return std::string(code->as_string());
    }
  }
  return {};
}

// The failure form: exit status 1, the error in the JSON on stdout (with `code` when one is
// given), one line on stderr.
void expectFailure(const ProgramRun& run, const std::string& code) {
  EXPECT_EQ(run.status, 1);
  const std::string error = errorOf(run.out);
  // errorOf returns "" both for unparsable stdout and for a JSON object with no usable error, so
  // this one check covers both cases. Printing run.out shows what came instead.
  EXPECT_NE(error, "") << run.out;
  // An empty code accepts any non-empty error, including a plain-text one.
  if (!code.empty()) {
    EXPECT_EQ(error, code);
  }
  EXPECT_EQ(lineCount(run.err), 1u) << run.err;
}

// A listening socket on a loopback port, so that nobody else can serve there.
class OccupiedPort {
 public:
  // With sin_port left at 0, bind lets the kernel choose a free loopback port. getsockname then
  // writes the chosen port back into the same address struct, which is why length is passed by
  // pointer.
  OccupiedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The calls short-circuit in order, and a failure is only a non-fatal gtest failure, so the
    // object is still built. The listen backlog lets clients connect without any accept, which
    // gives the silent server the timeout test relies on.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot occupy a loopback port";
    }
    port_ = ntohs(address.sin_port);
  }
  // The port stays taken only while the object lives, because closing the descriptor here frees
  // it.
  ~OccupiedPort() { ::close(fd_); }
  // Copying is deleted because two copies would close the same descriptor twice.
  OccupiedPort(const OccupiedPort&) = delete;
  OccupiedPort& operator=(const OccupiedPort&) = delete;
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class CommandLine : public ::testing::Test {
 protected:
  // The root as a string, in the form --device takes. scratch places files in the root's parent
  // directory, next to the device folder and not inside it.
  std::string device() const { return device_.root().string(); }
  fs::path scratch(const std::string& name) const { return device_.root().parent_path() / name; }

  TempDevice device_;
};

TEST_F(CommandLine, UsageErrorsExitTwoAndNameTheOffendingWord) {
  // A regular file where a folder is expected; it is the bad value given to --device and --root
  // below.
  const std::string file = (device_.root() / "not-a-folder").string();
  writeFile(file, "x");
  struct Case {
    std::vector<std::string> args;
    // Every word listed here must appear somewhere in the single stderr line, in any order.
    std::vector<std::string> named;  // words standard error must hold
  } cases[] = {
      {{kApp, "sotre", "status"}, {"\"sotre\" is not a command", "did you mean \"store\""}},
      {{kApp, "store"}, {"which command?", "import", "export", "status", "history"}},
      {{kApp}, {"which command?", "brands", "store"}},
      {{kApp, "store", "sttus"}, {"\"sttus\"", "did you mean \"status\""}},
      {{kApp, "store", "status", "--bogus"}, {"\"--bogus\" is not an option"}},
      {{kApp, "brands", "search", "--strikt", "x"}, {"\"--strikt\"", "did you mean \"--strict\""}},
      {{kApp, "brands", "search", "a", "b"}, {"unexpected argument \"b\""}},
      {{kApp, "spotlight", "search", "x", "--limit", "-1"}, {"--limit", "-1"}},
      {{kApp, "spotlight", "search", "x", "--limit", "many"}, {"--limit", "many"}},
      {{kApp, "brands", "mobile-data", "maybe"}, {"maybe"}},
      {{kApp, "--timeout", "0", "brands", "refresh"}, {"--timeout", "0"}},
      {{kApp, "--device", file, "paths"}, {"--device", file, "not a device folder"}},
      {{kApp, "paths", "--device", file}, {"--device", file}},
      {{kHost, "galery"}, {"\"galery\"", "did you mean \"gallery\""}},
      {{kHost, "--os", "0", "gallery"}, {"--os", "0"}},
      {{kHost, "timeline", "--kind", "QuilloryWidget"}, {"--family"}},
      {{kHost, "gallery", "--device", file}, {file}},
      {{kAssets, "serv"}, {"\"serv\"", "did you mean \"serve\""}},
      {{kAssets, "serve", "--root", file}, {"--root", file}},
      {{kAssets, "serve", "--root", device(), "--port", "70000"}, {"--port", "70000"}},
      {{kDemodata, "setting", "useWhiteBackground", "true"}, {"useWhiteBackground"}},
      {{kDemodata, "setting", "useWhiteBackgroundForTintedWidgets", "perhaps"}, {"perhaps"}},
      {{kDemodata, "sheet"}, {"--out"}},
      {{kWidget, "--device"}, {"\"--device\" is not an option"}},
      {{kWatch, "extra"}, {"\"extra\""}},
      {{kDownloader, "--verbos"}, {"\"--verbos\""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Only app, host and demodata get "--device <root>" inserted right after the program path; the
    // others are run exactly as written. For example, {kApp, "sotre", "status"} runs as {kApp,
    // "--device", root, "sotre", "status"}. In the cases that already pass "--device file", the
    // inserted option stands first, and the later option wins, so the bad file is still the value
    // that is rejected.
    if (args.front() != kWidget && args.front() != kWatch && args.front() != kDownloader &&
        args.front() != kAssets) {
      args.insert(args.begin() + 1, {"--device", device()});
    }
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramRun run = runProgram(args);
    // Status 2 marks a usage error, which is kept apart from status 1 for a command that ran and
    // failed (see expectFailure). A usage error prints nothing on stdout, not even JSON.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    for (const std::string& word : c.named) EXPECT_THAT(run.err, HasSubstr(word));
  }
}

TEST_F(CommandLine, FailedCommandsExitOneWithTheErrorInTheirJSONAndOneLineOnStderr) {
  // Kept open for the whole loop, so that the assets serve case finds its port already taken.
  const OccupiedPort occupied;
  const fs::path sheet = scratch("sheet.png");
  const fs::path notCards = scratch("not-cards.json");
  // Valid JSON that store import still fails on. The case only expects stderr to name "store
  // import".
  writeFile(notCards, R"({"cards": []})");
  // Nothing listens on port 1: every request is refused at once.
  device_.writeSettings(
      R"({"logoServiceURL": "http://127.0.0.1:1/", "assetServerURL": "http://127.0.0.1:1/"})");
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the JSON error's code (or text)
    std::string said;   // words of the standard error line
  } cases[] = {
      {{kDemodata, "sheet", "--out", sheet.string(), "A=" + scratch("missing.png").string()},
       "pictureUnreadable",
       "missing.png"},
      {{kAssets, "serve", "--root", device(), "--port", std::to_string(occupied.port())},
       "cannotServe",
       "in use"},
      {{kHost, "timeline", "--kind", "NoSuchWidget", "--family", "systemSmall"},
       "unknownKind",
       "NoSuchWidget"},
      {{kApp, "store", "import", scratch("absent.json").string()}, "", "absent.json"},
      {{kApp, "store", "import", notCards.string()}, "", "store import"},
      {{kApp, "logo", "check", "https://shop.example"}, "", "logo"},
      {{kApp, "brands", "refresh"}, "networkError", "the refresh failed"},
      {{kApp, "brands", "get"}, "networkError", "the refresh failed"},
      {{kApp, "brands", "ensure-baseline"}, "noBaseline", "logos.zip"},
      {{kHost, "background-assets", "install"}, "downloadFailed", "logos.zip"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Among these cases only assets goes without --device, since it is given its folder through
    // --root.
    if (args.front() != kAssets) args.insert(args.begin() + 1, {"--device", device()});
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramRun run = runProgram(args);
    // An empty error in a case accepts any non-empty JSON error. The said words must also appear
    // in the stderr line.
    expectFailure(run, c.error);
    EXPECT_THAT(run.err, HasSubstr(c.said));
  }
  // A sheet with a picture left out is not written at all.
  EXPECT_FALSE(fs::exists(sheet));
  // The host downloads into the downloader extension's container, which has its own name.
  EXPECT_FALSE(fs::exists(device_.root() / "Containers" / "Data" / "app.quillory.unknown"));
  EXPECT_TRUE(
      fs::exists(device_.root() / "Containers" / "Data" / "app.quillory.QuilloryBackgroundAssets"));
}

TEST_F(CommandLine, ADeviceThatCannotBeWrittenFailsEveryWritingCommand) {
  // A device root below a regular file: nothing can be created there, whoever runs the test.
  const std::string blocked = (device_.root() / "file").string();
  writeFile(blocked, "x");
  const std::string unwritable = blocked + "/device";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{kApp, "--device", unwritable, "brands", "mobile-data", "off"}, "notStored"},
      {{kApp, "--device", unwritable, "logs", "rotate"}, "logsNotWritten"},
      {{kDemodata, "--device", unwritable, "cards"}, ""},
      {{kDemodata, "--device", unwritable, "setting", "useSymbolForLockscreenWidget", "true"},
       "writeFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The fixture's device is not inserted here, because each case already names the unwritable
    // folder. The demodata cards case accepts any error.
    expectFailure(runProgram(c.args), c.error);
  }
}

TEST_F(CommandLine, TimeoutEndsTheWaitForAServerThatNeverAnswers) {
  // The port accepts connections into its backlog and never answers.
  const OccupiedPort silent;
  // Only assetServerURL points at the silent port, so brands refresh connects and then waits for
  // an answer that never comes.
  device_.writeSettings(R"({"assetServerURL": "http://127.0.0.1:)" + std::to_string(silent.port()) +
                        R"(/"})");
  // The same --timeout 0.3 stands once before and once after the command; both placements must
  // take effect.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kApp, "--device", device(), "--timeout", "0.3", "brands",
                                 "refresh"},
        std::vector<std::string>{kApp, "--device", device(), "brands", "refresh", "--timeout",
                                 "0.3"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun run = runProgram(args);
    // Ten seconds is far above 0.3 s but still fails when the timeout is ignored, because the
    // silent port never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(errorOf(run.out), "networkError") << run.out;
    // The timeout must be described in the JSON on stdout, not only on stderr.
    EXPECT_THAT(run.out, HasSubstr("timed out"));
  }
  device_.writeSettings(R"({"logoServiceURL": "http://127.0.0.1:)" + std::to_string(silent.port()) +
                        R"(/"})");
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun logo = runProgram(
      {kApp, "--device", device(), "logo", "check", "https://shop.example", "--timeout", "0.3"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(logo.status, 1);
  // For logo check only some error is required, not a particular code.
  EXPECT_NE(errorOf(logo.out), "") << logo.out;
}

TEST_F(CommandLine, EveryProgramAnswersHelpOnStdoutWithStatusZero) {
  const std::vector<std::vector<std::string>> cases = {
      {kApp, "--help"},       {kApp, "store", "import", "--help"},
      {kHost, "--help"},      {kHost, "timeline", "--help"},
      {kAssets, "--help"},    {kAssets, "serve", "--help"},
      {kDemodata, "--help"},  {kDemodata, "sheet", "--help"},
      {kWidget, "--help"},    {kWatch, "--help"},
      {kDownloader, "--help"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramRun run = runProgram(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("Usage"));
    // Help is not an error: it exits with status 0 and writes nothing to stderr.
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(CommandLine, GlobalOptionsStandBeforeOrAfterTheCommandAndTheLaterOneWins) {
  const std::string other = scratch("other-device").string();
  const ProgramRun before = runProgram({kApp, "--device", device(), "paths"});
  const ProgramRun after = runProgram({kApp, "paths", "--device", device()});
  // The other device is given first and the real root last. Identical output shows that the later
  // value decides.
  const ProgramRun twice = runProgram({kApp, "--device", other, "paths", "--device", device()});
  // ASSERT stops the test here, so the later comparisons are never made against a failed run's
  // output.
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_THAT(before.out, HasSubstr(device()));
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(twice.out, before.out);
  // The host also takes global options after its command, --timeout included.
  const ProgramRun host = runProgram({kHost, "paths", "--device", device(), "--timeout", "5"});
  EXPECT_EQ(host.status, 0) << host.err;
  EXPECT_THAT(host.out, HasSubstr(device()));
}

TEST_F(CommandLine, LogLinesReachTheTerminalOnlyWithVerbose) {
  // The extension's session lines and the app's set-up lines go to the log files either way.
  const ProgramRun quietHost = runProgram({kHost, "--device", device(), "gallery"});
  const ProgramRun verboseHost = runProgram({kHost, "--device", device(), "gallery", "--verbose"});
  EXPECT_EQ(quietHost.status, 0);
  EXPECT_EQ(quietHost.err, "");
  EXPECT_THAT(verboseHost.err, HasSubstr("NEW session initialising"));
  // --verbose changes only stderr; stdout must be byte-for-byte the same.
  EXPECT_EQ(verboseHost.out, quietHost.out);

  const ProgramRun quietApp = runProgram({kApp, "--device", device(), "logs", "rotate"});
  const ProgramRun verboseApp =
      runProgram({kApp, "--verbose", "--device", device(), "logs", "rotate"});
  EXPECT_EQ(quietApp.status, 0);
  EXPECT_EQ(quietApp.err, "");
  EXPECT_THAT(verboseApp.err, HasSubstr("NEW session initialising"));
}

TEST_F(CommandLine, ProgramsTakeICUsDataFromTheSystemLibraryAndStopClearlyWithoutIt) {
  // Month names come from ICU's data: "[17 Dec 19:04:37.099]" at the start of a log line.
  const ProgramRun host = runProgram({kHost, "--device", device(), "gallery", "--verbose"});
  EXPECT_EQ(host.status, 0);
  // The pattern needs a two-digit day, a capitalised three-letter month and hh:mm:ss, so a numeric
  // month would not match.
  EXPECT_THAT(host.err, ::testing::ContainsRegex(
                            "\\[[0-9][0-9] [A-Z][a-z][a-z] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));

  // A data library that is no library: each program says so in one line and does nothing.
  const fs::path libraries = scratch("libraries");
  fs::create_directories(libraries);
  // The file is named for the ICU major version the test was built against, which is the name the
  // dynamic loader looks for. LD_LIBRARY_PATH is searched before the system paths, so this bogus
  // file is found first.
  writeFile(libraries / ("libicudata.so." + std::to_string(U_ICU_VERSION_MAJOR_NUM)), "no data");
  const std::vector<std::pair<std::string, std::string>> env = {
      {"LD_LIBRARY_PATH", libraries.string()}};
  // The assets and demodata programs are not part of this check.
  for (const std::string& program : {kApp, kHost, kWidget, kWatch, kDownloader}) {
    SCOPED_TRACE(program);
    // --help succeeds on its own, so a failure here can only come from loading ICU data. The empty
    // stdout shows that the usage text was never printed.
    const ProgramRun run = runProgram({program, "--device", device(), "--help"}, {}, env);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    EXPECT_THAT(run.err, HasSubstr("libicudata.so"));
  }
}

TEST_F(CommandLine, StoreImportOfDashReadsStandardInput) {
  const std::string cards =
      R"([{"id": "AAAAAAAA-0000-4000-8000-000000000001", "name": "Gym", "barcode": "111",)"
      R"( "type": "CICode128BarcodeGenerator", "favorite": false, "timestamp": 756000000,)"
      R"( "useCount": 0, "locations": []}])";
  // The second argument to runProgram is fed to standard input, and the program reads it there
  // because the file name is "-".
  const ProgramRun run = runProgram({kApp, "--device", device(), "store", "import", "-"}, cards);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The compact "imported":1 form requires output without spaces around the colon.
  EXPECT_THAT(run.out, HasSubstr("\"imported\":1"));
}

TEST(ClosestWord, SuggestsOnlyNearWords) {
  const std::vector<std::string> commands = {"store", "status", "sync", "spotlight"};
  EXPECT_EQ(tools::closestWord("sotre", commands), "store");  // two letters swapped
  EXPECT_EQ(tools::closestWord("statsu", commands), "status");
  EXPECT_EQ(tools::closestWord("snyc", commands), "sync");
  // "export" is far from every listed command, so it gets no suggestion; an empty word gets none
  // either.
  EXPECT_EQ(tools::closestWord("export", commands), std::nullopt);
  EXPECT_EQ(tools::closestWord("", commands), std::nullopt);
}

}  // namespace
}  // namespace quillory::testing
