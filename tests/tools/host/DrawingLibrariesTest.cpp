// Which shared libraries the host and the extension programs load, read from the dynamic loader's
// own record (LD_DEBUG=files, one file per process): requests that draw nothing load no drawing
// library and the host no network library, a render opens the drawing module and draws exactly
// the pictures it drew when the drawing code was linked into the programs, and a program without
// its drawing module says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Sanitizers.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory::testing {
namespace {

namespace fs = std::filesystem;

// Libraries only drawing needs: the module itself, cairo, text shaping and fonts, picture codecs,
// and what they pull in.
const std::regex kDrawingLibrary(
    "quillory-drawing|cairo|pango|fontconfig|freetype|harfbuzz|png|jpeg|webp|rsvg|X11|xcb|glib|"
    "gobject|pixman");
const std::regex kNetworkLibrary("curl|ssl|gnutls|krb5|ldap|ssh");
// Libraries the programs carry inside themselves, so that a request starts without the dynamic
// loader mapping and binding them; of ICU they load only its data library. Sanitizer builds keep
// them shared.
const std::regex kLinkedIn("libstdc\\+\\+|libgcc_s|libicu(uc|i18n)|sqlite|boost|minizip|libz\\.");
const std::regex kICUData("libicudata");

// The libraries one process loaded, by file name, with the program it ran.
struct Loaded {
  std::string program;
  std::set<std::string> libraries;
};

// While it lives, the programs this test starts write the loader's record into `folder`.
class LoaderRecord {
 public:
  explicit LoaderRecord(const fs::path& folder) {
    fs::create_directories(folder);
    ::setenv("LD_DEBUG", "files", 1);
    ::setenv("LD_DEBUG_OUTPUT", (folder / "ld").c_str(), 1);
  }
  ~LoaderRecord() {
    ::unsetenv("LD_DEBUG");
    ::unsetenv("LD_DEBUG_OUTPUT");
  }
  LoaderRecord(const LoaderRecord&) = delete;
  LoaderRecord& operator=(const LoaderRecord&) = delete;
};

// What the program named `program` loaded, from the records in `folder`.
Loaded loadedBy(const fs::path& folder, const std::string& program) {
  static const std::regex kProgram(R"(initialize program: (\S+))");
  static const std::regex kFile(R"(file=(\S+) \[)");
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    Loaded loaded;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
      if (std::regex_search(line, match, kProgram)) {
        loaded.program = fs::path(match[1].str()).filename().string();
      } else if (std::regex_search(line, match, kFile)) {
        loaded.libraries.insert(fs::path(match[1].str()).filename().string());
      }
    }
    if (loaded.program == program) return loaded;
  }
  ADD_FAILURE() << "no loader record of " << program;
  return {};
}

// Runs the host with the loader recording into `folder`.
HostRun runRecorded(const fs::path& device, const std::vector<std::string>& args,
                    const fs::path& folder) {
  LoaderRecord record(folder);
  return runHost(device, args);
}

std::vector<std::string> matching(const std::set<std::string>& libraries, const std::regex& re) {
  std::vector<std::string> out;
  for (const auto& library : libraries) {
    if (std::regex_search(library, re)) out.push_back(library);
  }
  return out;
}

// A device with the demo cards of the containing app's stand-in.
// The demo cards, and the demo brands' catalog and logos installed in the container as the brand
// service leaves them, so the cards show their logos.
void writeDemoCards(const TempDevice& device) {
  const fs::path demodata =
      hostProgram().parent_path().parent_path() / "demodata/quillory-demodata";
  const auto cards = runCommand(
      shellQuoted(demodata) + " --device " + shellQuoted(device.root()) + " cards", false);
  ASSERT_EQ(cards.status, 0) << cards.output;
  const fs::path logos = device.root() / "demo-logos";
  const auto written =
      runCommand(shellQuoted(demodata) + " logos --out " + shellQuoted(logos), false);
  ASSERT_EQ(written.status, 0) << written.output;
  const fs::path container = device.container();
  fs::create_directories(container / "local_images");
  for (const auto& entry : fs::directory_iterator(logos)) {
    const fs::path name = entry.path().filename();
    fs::copy_file(entry.path(),
                  name == "brands.json" ? container / name : container / "local_images" / name,
                  fs::copy_options::overwrite_existing);
  }
}

constexpr const char* kHarborCard = "6F1C2A00-4B7D-4E21-9A3C-00005EED0000";

TEST(DrawingLibraries, RequestsThatDrawNothingLoadNone) {
  TempDevice device;
  writeDemoCards(device);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* extension;
  };
  const std::vector<Case> cases{
      {"widget gallery", {"gallery"}, "QuilloryWidgetExtension"},
      {"widget timeline",
       {"timeline", "--kind", "QuilloryWidget", "--family", "systemSmall", "--card-id",
        kHarborCard},
       "QuilloryWidgetExtension"},
      {"widget placeholder",
       {"placeholder", "--kind", "QuilloryWidget", "--family", "systemSmall"},
       "QuilloryWidgetExtension"},
      {"watch gallery", {"--extension", "watch", "gallery"}, "QuilloryWidgetWatchExtension"},
      {"watch timeline",
       {"--extension", "watch", "timeline", "--kind", "WatchWidget", "--family",
        "accessoryCircular"},
       "QuilloryWidgetWatchExtension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = device.root() / "ld" / c.name;
    const HostRun run = runRecorded(device.root(), c.args, folder);
    ASSERT_EQ(run.status, 0) << run.out;
    const Loaded host = loadedBy(folder, "quillory-host");
    const Loaded extension = loadedBy(folder, c.extension);
    // The record is real: both programs loaded the C library.
    EXPECT_TRUE(host.libraries.count("libc.so.6"));
    EXPECT_TRUE(extension.libraries.count("libc.so.6"));
    if (!kSanitized) {
      EXPECT_EQ(matching(host.libraries, kLinkedIn), std::vector<std::string>{});
      EXPECT_EQ(matching(extension.libraries, kLinkedIn), std::vector<std::string>{});
      EXPECT_EQ(matching(host.libraries, kICUData).size(), 1u);
      EXPECT_EQ(matching(extension.libraries, kICUData).size(), 1u);
    }
    EXPECT_EQ(matching(extension.libraries, kDrawingLibrary), std::vector<std::string>{});
    EXPECT_EQ(matching(host.libraries, kDrawingLibrary), std::vector<std::string>{});
    EXPECT_EQ(matching(host.libraries, kNetworkLibrary), std::vector<std::string>{});
  }
}

// Made by the programs before the drawing code became a module of its own, from the demo cards.
TEST(DrawingLibraries, RenderOpensTheModuleAndDrawsAsBefore) {
  TempDevice device;
  writeDemoCards(device);
  struct Case {
    const char* fixture;
    std::vector<std::string> args;
    const char* extension;
  };
  const std::vector<Case> cases{
      {"harbor-systemSmall.png",
       {"render", "--kind", "QuilloryWidget", "--family", "systemSmall", "--card-id", kHarborCard,
        "--card-display", "Harbor Coffee"},
       "QuilloryWidgetExtension"},
      {"watch-accessoryCircular.png",
       {"--extension", "watch", "render", "--kind", "WatchWidget", "--family", "accessoryCircular",
        "--param", "displayAppIcon=true", "--scale", "4"},
       "QuilloryWidgetWatchExtension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path out = device.root() / "renders" / c.fixture;
    const fs::path folder = device.root() / "ld" / c.fixture;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", out.string(), "--name", "r"});
    const HostRun run = runRecorded(device.root(), args, folder);
    ASSERT_EQ(run.status, 0) << run.out;
    const Loaded extension = loadedBy(folder, c.extension);
    EXPECT_TRUE(extension.libraries.count("libquillory-drawing.so"));
    EXPECT_TRUE(extension.libraries.count("libcairo.so.2"));
    const fs::path expected =
        fs::path(QUILLORY_SOURCE_DIR) / "tests/tools/host/fixtures" / c.fixture;
    EXPECT_TRUE(readFile(out / "r-0.png") == readFile(expected))
        << "the rendering differs from " << expected;
  }
}

TEST(DrawingLibraries, MissingModuleFailsTheRenderAndNothingElse) {
  TempDevice device;
  writeDemoCards(device);
  ::setenv("QUILLORY_DRAWING_MODULE", (device.root() / "nowhere/libquillory-drawing.so").c_str(),
           1);
  const HostRun gallery = runHost(device.root(), {"gallery"});
  const HostRun render =
      runHost(device.root(), {"render", "--kind", "QuilloryWidget", "--family", "systemSmall",
                              "--card-id", kHarborCard, "--out", (device.root() / "r").string()});
  ::unsetenv("QUILLORY_DRAWING_MODULE");
  EXPECT_EQ(gallery.status, 0) << gallery.out;
  EXPECT_NE(render.status, 0);
  EXPECT_NE(render.out.find("cannot load the drawing module libquillory-drawing.so"),
            std::string::npos)
      << render.out;
  EXPECT_NE(render.out.find("nowhere/libquillory-drawing.so: no such file"), std::string::npos)
      << render.out;
}

}  // namespace
}  // namespace quillory::testing
