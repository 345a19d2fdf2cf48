// The watch complication as the host sees it: the real watch extension program as a child
// process, its answers, its one unified-log line per perform, its renders, and a device root it
// leaves alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "tests/platform/ui/TreeQuery.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using ::testing::ElementsAre;
using ::testing::EndsWith;

// The one card on the device: its name, barcode and uuid reappear below as query texts that must
// find nothing, and the tree test checks the items file holding it is never opened.
constexpr const char* kCards =
    R"([{"name": "Gym", "color": {"name": "blue"}, "barcode": "1234", "type": "code128",
         "favorite": true, "symbol": "barcode", "nameDisplayed": true,
         "uuid": "AAAAAAAA-0000-4000-8000-000000000001"}])";

// "2026-03-05T14:02:11.123Z" as an instant.
Clock::time_point parseISO8601(const std::string& text) {
  // Zero-initialised so fields the format does not fill (weekday, day of year, daylight flag) hold
  // no garbage when timegm reads the struct.
  std::tm tm{};
  int millis = 0;
  // All seven fields must be read, so an instant without a fraction of a second is refused; the
  // fraction is read as a whole number, so it gives milliseconds only when written with three
  // digits.
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis) != 7) {
    // ADD_FAILURE marks the test failed but lets it run on; the default time point returned is the
    // clock's epoch, so any later comparison against a real instant fails as well.
    ADD_FAILURE() << "not an ISO 8601 instant: " << text;
    return {};
  }
  // std::tm counts years from 1900 and months from 0: a text year of 2000 becomes 100, month 3
  // becomes 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, matching the trailing Z; mktime would shift them by the local
  // zone.
  return Clock::from_time_t(::timegm(&tm)) + std::chrono::milliseconds(millis);
}

// Splits on newlines; a final newline yields no empty last element, so a log of two entries gives
// two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The "id" of each entity in answer order; boost throws if the answer is not an array or an id is
// not a string.
std::vector<std::string> ids(const json::value& entities) {
  std::vector<std::string> out;
  for (const auto& e : entities.as_array()) out.emplace_back(e.at("id").as_string());
  return out;
}

// Each test gets a fresh device root; SetUp routes the unified log to a file and writes the
// one-card list before any host run.
class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entries go to a file of the device root even where a journal runs, so tests can read them.
    device_.writeSettings(R"({"unifiedLogDestination": "file"})");
    writeFile(device_.container() / "Items" / "items.json", kCards);
  }

  // Every call goes through runHost with the watch extension selected by the prepended options.
  HostRun watch(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--extension", "watch"});
    return runHost(device_.root(), args);
  }

  // A non-zero status is recorded as a failure but the parsed answer is still returned, so a later
  // at() on an error answer throws and gtest reports that as well.
  json::value ok(std::vector<std::string> args) const {
    HostRun run = watch(std::move(args));
    EXPECT_EQ(run.status, 0) << run.out;
    return run.json;
  }

  // The file that the "file" destination chosen in SetUp writes entries to.
  std::vector<std::string> unifiedLog() const {
    return lines(readFile(device_.root() / "UnifiedLog" / "app.quillory.log"));
  }

  TempDevice device_;
};

TEST_F(Watch, GalleryOffersTheComplicationInItsThreeFamilies) {
  const json::value gallery = ok({"gallery"});
  ASSERT_EQ(gallery.as_array().size(), 1u);
  const json::object& widget = gallery.at(0).as_object();
  EXPECT_EQ(widget.at("extension"), "QuilloryWidgetWatchExtension");
  EXPECT_EQ(widget.at("kind"), "WatchWidget");
  EXPECT_EQ(widget.at("displayName"), "Open Quillory");
  EXPECT_EQ(widget.at("description"), "Shortcut for fast access.");
  EXPECT_EQ(widget.at("families"),
            (json::array{"accessoryCircular", "accessoryInline", "accessoryCorner"}));
  EXPECT_EQ(widget.at("intent"), "ConfigurationAppIntent");
  EXPECT_EQ(widget.at("promptsForConfiguration"), false);
  EXPECT_EQ(widget.at("contentMarginsDisabled"), false);
}

// `before` is floored to whole milliseconds because the answer's dates carry only milliseconds; an
// unfloored now could lie a fraction after a correctly stamped first entry and fail the lower
// bound.
TEST_F(Watch, TimelineHasFiveHourlyEntriesFromTheRequestInstantAndReloadsAtEnd) {
  struct Case {
    std::vector<std::string> selectors;
    bool icon;
  };
  // The first case gives no parameter, so the configuration must show the default, true; e.g. a
  // first entry at 14:02:11.123 makes the others 15:02:11.123 through 18:02:11.123.
  const std::vector<Case> cases{
      {{"--family", "accessoryCircular"}, true},
      {{"--family", "accessoryCorner", "--param", "displayAppIcon=false"}, false},
      {{"--family", "accessoryInline", "--param", "displayAppIcon=true"}, true},
  };
  for (const Case& c : cases) {
    // selectors[1] is the family name, which tells the three cases apart.
    SCOPED_TRACE(c.selectors[1]);
    std::vector<std::string> args{"timeline", "--kind", "WatchWidget"};
    args.insert(args.end(), c.selectors.begin(), c.selectors.end());
    const auto before = std::chrono::floor<std::chrono::milliseconds>(Clock::now());
    const json::value timeline = ok(args);
    const auto after = Clock::now();
    EXPECT_EQ(timeline.at("policy"), "atEnd");
    const auto& entries = timeline.at("entries").as_array();
    ASSERT_EQ(entries.size(), 5u);
    const auto first = parseISO8601(std::string(entries[0].at("date").as_string()));
    EXPECT_GE(first, before);
    EXPECT_LE(first, after);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(parseISO8601(std::string(entries[i].at("date").as_string())),
                first + std::chrono::hours(i));
      EXPECT_EQ(entries[i].at("configuration"), (json::object{{"displayAppIcon", c.icon}}));
    }
  }
}

// A flag takes true or false; anything else is refused rather than read as the default.
TEST_F(Watch, AParameterThatIsNoFlagIsRefused) {
  // Numbers, a quoted string and an array must all be refused with status 1 and malformedRequest,
  // in both operations that take the parameter.
  for (const char* value : {"maybe", "0", "1", R"("false")", "[]"}) {
    SCOPED_TRACE(value);
    for (const char* op : {"timeline", "snapshot"}) {
      const HostRun run = watch({op, "--kind", "WatchWidget", "--family", "accessoryCircular",
                                 "--param", std::string("displayAppIcon=") + value});
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_EQ(run.json.at("error").at("code"), "malformedRequest") << run.out;
      EXPECT_THAT(std::string(run.json.at("error").at("message").as_string()),
                  ::testing::HasSubstr(R"("displayAppIcon" takes true or false)"));
    }
  }
}

TEST_F(Watch, RecommendationsPlaceholderAndSnapshot) {
  const json::value recommendations = ok({"recommendations", "--kind", "WatchWidget"});
  // Two recommendations with the same description, differing only in the flag: the first with the
  // icon, the second without.
  ASSERT_EQ(recommendations.as_array().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(recommendations.at(i).at("description"), "Open Quillory");
    EXPECT_EQ(recommendations.at(i).at("intent"),
              (json::object{{"type", "ConfigurationAppIntent"},
                            {"parameters", json::object{{"displayAppIcon", i == 0}}}}));
  }
  // A placeholder takes no parameter and reports the default configuration.
  EXPECT_EQ(ok({"placeholder", "--kind", "WatchWidget", "--family", "accessoryCorner"})
                .at("configuration"),
            (json::object{{"displayAppIcon", true}}));
  EXPECT_EQ(ok({"snapshot", "--kind", "WatchWidget", "--family", "accessoryCircular", "--param",
                "displayAppIcon=false"})
                .at("configuration"),
            (json::object{{"displayAppIcon", false}}));
}

// The only entity has id "1": duplicate ids collapse to one result, an unknown id or the card's
// uuid finds nothing, and matching is case-blind on the display string, so "OPEN quill" and "app]"
// find it while the card's name "Gym" and a prefix of its barcode do not.
TEST_F(Watch, QueryKnowsOnlyTheOpenAppEntityWhateverCardsTheDeviceHolds) {
  struct Case {
    std::vector<std::string> query;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases{
      {{"suggested"}, {"1"}},
      {{"ids", "2", "1", "1"}, {"1"}},
      {{"ids", "2"}, {}},
      {{"ids", "AAAAAAAA-0000-4000-8000-000000000001"}, {}},
      {{"ids"}, {}},
      {{"match", "1"}, {"1"}},
      {{"match", "OPEN quill"}, {"1"}},
      {{"match", "app]"}, {"1"}},
      {{"match", "Gym"}, {}},
      {{"match", "12"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.query));
    std::vector<std::string> args{"query"};
    args.insert(args.end(), c.query.begin(), c.query.end());
    const json::value found = ok(args);
    EXPECT_EQ(ids(found), c.found);
    if (!c.found.empty()) {
      EXPECT_EQ(found.at(0).at("displayString"), "[Open Quillory app]");
    }
  }
}

// LC_ALL is set before the host run so the child process inherits it, and unset afterwards so
// later tests in this process run in the default locale.
TEST_F(Watch, OpenAppEntityComesFromTheWatchStringTable) {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  // The upper-case umlaut must match the lower-case one of the German display string, so matching
  // folds case beyond ASCII.
  const json::value found = ok({"query", "match", "ÖFFNEN"});
  ::unsetenv("LC_ALL");
  ASSERT_EQ(found.as_array().size(), 1u);
  EXPECT_EQ(found.at(0).at("displayString"), "[Quillory-App öffnen]");
}

TEST_F(Watch, PerformAnswersTheCardAndWritesOneUnifiedLogLine) {
  // Without card options the answer carries empty strings, which show in the log as the blanks
  // after "named:" and "with id:".
  EXPECT_EQ(ok({"perform", "ViewSelectedCard"}), (json::object{{"id", ""}, {"displayString", ""}}));
  EXPECT_EQ(ok({"perform", "ViewSelectedCard", "--card-id", "X-1", "--card-display", "Gym"}),
            (json::object{{"id", "X-1"}, {"displayString", "Gym"}}));
  // Each host call is a new extension process: its bundle's start line, then the perform's.
  EXPECT_THAT(
      unifiedLog(),
      ElementsAre(EndsWith(" Info [app.quillory:Quillory] \U0001F331 Watch Widget initialised"),
                  EndsWith(" Info [app.quillory:Quillory] \U0001F331 Performing intent for card "
                           "named:  with id: "),
                  EndsWith(" Info [app.quillory:Quillory] \U0001F331 Watch Widget initialised"),
                  EndsWith(" Info [app.quillory:Quillory] \U0001F331 Performing intent for card "
                           "named: Gym with id: X-1")));
}

// Size, modification time and content of every file below `root`, except the unified log.
std::map<std::string, std::string> snapshotTree(const fs::path& root) {
  // Keys are paths relative to `root`, so two snapshots of the same root compare entry by entry;
  // folders record "folder" in place of content.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    // Skips the log folder and everything below it, since each perform appends there by design.
    if (relative.starts_with("UnifiedLog")) continue;
    std::string state = entry.is_directory() ? "folder" : readFile(entry.path());
    // The modification time is appended so a rewrite with identical content still changes the
    // snapshot.
    state += "@" + std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    out[relative] = std::move(state);
  }
  return out;
}

// Records every open, read, write and change below the folders it watches.
class FolderWatch {
 public:
  // inotify watches are not recursive, so each folder that exists now gets its own watch; a folder
  // made later is not watched, though its creation shows as an event on its parent.
  explicit FolderWatch(const fs::path& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    const std::uint32_t mask = IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
    std::vector<fs::path> folders{root};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
    for (const auto& folder : folders) watch(folder, mask);
    (void)touched();  // the walk above is not the watched program's doing
  }
  ~FolderWatch() { ::close(fd_); }
  // Not copyable: the object owns the inotify descriptor, and a copy would close it twice.
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Names of the files and folders touched since the watch began.
  std::vector<std::string> touched() {
    std::vector<std::string> out;
    // Aligned for the event header casts below; the descriptor is non-blocking, so once the queue
    // is drained read fails and the loop ends instead of waiting.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // folders_ maps the watch descriptor back to its folder; len is 0 when the event concerns
        // the watched folder itself, otherwise name is a NUL-terminated entry name. The mask is
        // printed in decimal.
        out.emplace_back(folders_[event->wd] + "/" + (event->len > 0 ? event->name : "") +
                         " (mask " + std::to_string(event->mask) + ")");
        // Each record is the fixed header followed by `len` bytes of padded name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return out;
  }

 private:
  void watch(const fs::path& folder, std::uint32_t mask) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask);
    // ASSERT only returns from this helper, so the constructor goes on watching the other folders;
    // the failure is still recorded.
    ASSERT_GE(wd, 0) << folder;
    folders_[wd] = folder.string();
  }

  int fd_;
  std::map<int, std::string> folders_;
};

// Renders go to a folder beside the device root, outside both the snapshot and the watched
// Containers tree, and all requests share one extension process.
TEST_F(Watch, ReadsNoCardFileAndWritesNothingOfTheAppGroupOrSettings) {
  // The app group as the phone's programs leave it: cards, a settings suite, a log file, brands.
  const fs::path container = device_.container();
  writeFile(container / "Library" / "Preferences" / "group.app.quillory.plist", "settings");
  writeFile(container / "Logs" / "Widget" / "app.quillory 2026-03-05.widget.log", "a line\n");
  writeFile(container / "brands.json", "{}");
  const fs::path out = fs::path(device_.root().string() + "-renders");
  const auto before = snapshotTree(device_.root());
  std::vector<std::string> touched;
  {
    FolderWatch watchContainers(device_.root() / "Containers");
    ExtensionProcess extension(device_.root(), watchExtensionProgram());
    for (const char* request : {
             R"({"op": "gallery"})",
             R"({"op": "placeholder", "kind": "WatchWidget", "family": "accessoryCircular"})",
             R"({"op": "snapshot", "kind": "WatchWidget", "family": "accessoryInline"})",
             R"({"op": "timeline", "kind": "WatchWidget", "family": "accessoryCorner"})",
             R"({"op": "recommendations", "kind": "WatchWidget"})",
             R"({"op": "query", "query": "suggested"})",
             R"({"op": "query", "query": "ids", "ids": ["1", "Gym"]})",
             R"({"op": "query", "query": "match", "text": "gym"})",
             R"({"op": "perform", "intent": {"type": "ViewSelectedCard", "parameters":
                 {"card": {"id": "AAAAAAAA-0000-4000-8000-000000000001", "displayString": "Gym"}}}})",
         }) {
      SCOPED_TRACE(request);
      std::string line(request);
      // The exchange sends one line per request, and the perform request is written across two
      // source lines.
      std::erase(line, '\n');
      const json::value answer = json::parse(extension.exchange(line));
      EXPECT_EQ(answer.at("ok"), true) << answer;
    }
    const json::value rendered = json::parse(extension.exchange(
        R"({"op": "render", "kind": "WatchWidget", "family": "accessoryCircular", "out": ")" +
        out.string() + R"("})"));
    EXPECT_EQ(rendered.at("ok"), true) << rendered;
    EXPECT_EQ(extension.finish(), 0);
    // Read after finish, so every event the extension caused is already queued.
    touched = watchContainers.touched();
  }
  fs::remove_all(out);

  EXPECT_THAT(touched, ::testing::IsEmpty());
  EXPECT_EQ(snapshotTree(device_.root()), before);
  // One process: its start line and the single perform line.
  EXPECT_THAT(unifiedLog(), ::testing::SizeIs(2));
}

// ---- Renders

struct Rendered {
  platform::Image picture;
  json::value tree;
};

class WatchRender : public Watch {
 protected:
  // Renders at scale 4 into the folder beside the device root that TearDown removes, and returns
  // the first of the five entries' picture and laid-out tree.
  Rendered render(const std::string& family, bool icon, const std::string& mode,
                  const std::string& scheme = "light") const {
    const HostRun run = watch({"render", "--kind", "WatchWidget", "--family", family, "--param",
                               std::string("displayAppIcon=") + (icon ? "true" : "false"),
                               "--rendering-mode", mode, "--color-scheme", scheme, "--scale", "4",
                               "--out", (device_.root().string() + "-renders")});
    EXPECT_EQ(run.status, 0) << run.out;
    // A failed run has no entries to read; the empty result then fails the caller's size checks.
    if (run.status != 0) return {};
    const auto& entries = run.json.at("entries").as_array();
    EXPECT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].at("links"), json::array());  // a tap opens the app by default
    Rendered out;
    auto picture =
        platform::Image::fromData(readFile(std::string(entries[0].at("png").as_string())));
    EXPECT_TRUE(picture.has_value());
    if (picture) out.picture = *picture;
    json::parse_options options;
    options.max_depth = 1000;
    out.tree = json::parse(readFile(std::string(entries[0].at("tree").as_string())), {}, options);
    return out;
  }

  void TearDown() override { fs::remove_all(device_.root().string() + "-renders"); }
};

// The bounding box, in pixels, of the pixels `inside` accepts; {-1, ...} when none does.
struct Box {
  // -1 in every field means no pixel matched.
  int minX = -1, minY = -1, maxX = -1, maxY = -1;
  // The +1 measures to the far edge of the last pixel: minX 10 and maxX 19 give a centre of 15.0.
  [[nodiscard]] double centreX() const { return (minX + maxX + 1) / 2.0; }
  [[nodiscard]] double centreY() const { return (minY + maxY + 1) / 2.0; }
};
template <class F>
Box boxOf(const platform::Image& picture, F inside) {
  Box box;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (!inside(picture.pixel(x, y))) continue;
      if (box.minX < 0 || x < box.minX) box.minX = x;
      if (box.minY < 0 || y < box.minY) box.minY = y;
      box.maxX = std::max(box.maxX, x);
      box.maxY = std::max(box.maxY, y);
    }
  }
  return box;
}

// Dark: nearly opaque with red, green and blue summing under 90. Light below checks only red and
// green, so a bright tint of any blue passes.
bool isOpaqueDark(platform::RGBA8 p) { return p.alpha > 230 && p.red + p.green + p.blue < 90; }
bool isOpaqueLight(platform::RGBA8 p) { return p.alpha > 230 && p.red > 230 && p.green > 230; }

// Sizes are in points and the picture is four times larger; only the circular family with the flag
// set shows the icon, the others show the barcode symbol whatever the flag.
TEST_F(WatchRender, EveryFamilyCentresItsSymbolOverTheHitLayer) {
  struct Case {
    std::string family;
    bool icon;
    int width, height;  // points
    bool showsIcon;
  };
  const std::vector<Case> cases{
      {"accessoryCircular", true, 50, 50, true}, {"accessoryCircular", false, 50, 50, false},
      {"accessoryInline", true, 184, 20, false}, {"accessoryInline", false, 184, 20, false},
      {"accessoryCorner", true, 40, 40, false},  {"accessoryCorner", false, 40, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family + (c.icon ? " icon" : " no icon"));
    const Rendered r = render(c.family, c.icon, "fullColor");
    ASSERT_EQ(r.picture.width(), c.width * 4);
    ASSERT_EQ(r.picture.height(), c.height * 4);

    // The almost invisible black layer covers the whole complication, so all of it is a target.
    const auto colours = platform::testing::nodesOfKind(r.tree.at("root"), "color");
    ASSERT_FALSE(colours.empty());
    const json::object& layer = *colours.front();
    // Compared exactly: the tree must carry 0.01 itself.
    EXPECT_EQ(layer.at("color").at("alpha").to_number<double>(), 0.01);
    EXPECT_EQ(layer.at("color").at("red"), 0);
    EXPECT_EQ(layer.at("frame"),
              (json::object{{"x", 0}, {"y", 0}, {"width", c.width}, {"height", c.height}}));
    EXPECT_EQ(layer.at("accentable"), true);

    const auto images = platform::testing::nodesOfKind(r.tree.at("root"), "image");
    ASSERT_EQ(images.size(), 1u);
    const json::object& image = images[0]->at("image").as_object();
    if (c.showsIcon) {
      EXPECT_EQ(image.at("source"), "asset");
      EXPECT_EQ(image.at("name"), "Watch Widget Icon");
      EXPECT_EQ(image.at("found"), true);
      EXPECT_EQ(image.at("accentedRenderingMode"), "desaturated");
      // The green app icon fills the circle; outside it the picture is clear.
      const platform::RGBA8 centre = r.picture.pixel(100, 167);
      EXPECT_GT(centre.green, centre.red + 60);
      EXPECT_EQ(r.picture.pixel(2, 2).alpha, 0);
    } else {
      EXPECT_EQ(image.at("source"), "symbol");
      EXPECT_EQ(image.at("name"), "barcode");
      EXPECT_EQ(image.at("imageScale"), "large");
      // The bars (the primary colour, black in the light scheme) sit in the middle.
      const Box bars = boxOf(r.picture, isOpaqueDark);
      ASSERT_GE(bars.minX, 0);
      EXPECT_NEAR(bars.centreX(), r.picture.width() / 2.0, 4);
      EXPECT_NEAR(bars.centreY(), r.picture.height() / 2.0, 4);
      EXPECT_GT(bars.maxX - bars.minX, 40);
    }
  }
}

TEST_F(WatchRender, CornerShowsTheSegmentInsideTheScreenCorner) {
  const Rendered r = render("accessoryCorner", false, "fullColor");
  // The corner picture is square, so its width serves for both axes.
  const int side = r.picture.width();
  // The outer corner lies beyond the rounded screen corner; the inner corner and the middle show
  // the faint fill the complication sits on.
  EXPECT_EQ(r.picture.pixel(1, 1).alpha, 0);
  EXPECT_GT(r.picture.pixel(side - 2, side - 2).alpha, 0);
  EXPECT_GT(r.picture.pixel(side / 8, side - 2).alpha, 0);
  EXPECT_GT(r.picture.pixel(side - 2, side / 8).alpha, 0);
}

TEST_F(WatchRender, AccentedModeTintsTheSymbolAndDesaturatesTheIcon) {
  // The symbol: black in full colour, the accent tint (white) when accented.
  const Rendered symbol = render("accessoryCircular", false, "accented");
  const Box tinted = boxOf(symbol.picture, isOpaqueLight);
  ASSERT_GE(tinted.minX, 0);
  EXPECT_NEAR(tinted.centreX(), symbol.picture.width() / 2.0, 4);
  // An accented render must draw no dark pixel at all, so the symbol keeps none of its full-colour
  // black.
  EXPECT_EQ(boxOf(symbol.picture, isOpaqueDark).minX, -1);

  // The icon: green in full colour, grey when accented.
  const Rendered icon = render("accessoryCircular", true, "accented");
  const platform::RGBA8 centre = icon.picture.pixel(100, 167);
  EXPECT_EQ(icon.tree.at("renderingMode"), "accented");
  // Grey means the three channels agree within 3, whereas the full-colour icon is clearly green.
  EXPECT_NEAR(centre.red, centre.green, 3);
  EXPECT_NEAR(centre.green, centre.blue, 3);
  EXPECT_GT(centre.alpha, 230);
}

}  // namespace
}  // namespace quillory::testing
