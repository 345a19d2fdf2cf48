// The widget extension as the host sees it: a real child process, a real card list file.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDevice.h"
#include "tests/tools/host/HostProcess.h"

namespace quillory::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Three distinct uuid texts that differ only in their last digit; kU3 is never given to a card in
// the first test, so it plays a deleted card there.
constexpr const char* kU1 = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kU2 = "AAAAAAAA-0000-4000-8000-000000000002";
constexpr const char* kU3 = "AAAAAAAA-0000-4000-8000-000000000003";

// Fields are filled by position in the order name, barcode, uuid, favorite, useCount, lastUsed.
// For example, {"Beta", "333", kU2, true} is a favourite with a uuid and no usage values. Optional
// fields left empty are left out of the JSON entirely rather than written as null.
struct CardSpec {
  std::string name{};
  std::string barcode{};
  std::optional<std::string> uuid{};
  bool favorite = false;
  std::optional<std::int64_t> useCount{};
  std::optional<double> lastUsed{};  // seconds since 2001-01-01
};

// Colour, barcode type, symbol and nameDisplayed are the same for every card. Only uuid, useCount
// and lastUsed depend on the spec, so a card without a uuid has no "uuid" key at all. The
// uuid-less cases in these tests depend on that.
json::object card(const CardSpec& c) {
  json::object o{{"name", c.name},         {"color", json::object{{"name", "blue"}}},
                 {"barcode", c.barcode},   {"type", "code128"},
                 {"favorite", c.favorite}, {"symbol", "barcode"},
                 {"nameDisplayed", true}};
  if (c.uuid) o["uuid"] = *c.uuid;
  if (c.useCount) o["useCount"] = *c.useCount;
  if (c.lastUsed) o["lastUsed"] = *c.lastUsed;
  return o;
}

// Each test gets a fresh TempDevice, so card lists, placed widgets, logs and defaults never carry
// over between tests. The helpers run the host as a child process against that device's root.
class Host : public ::testing::Test {
 protected:
  // This is the same path the host reports from its "paths" command, as checked in the last test.
  fs::path itemsFile() const { return device_.container() / "Items" / "items.json"; }
  // Cards are written in the order given. That stored order decides ties and fallbacks in several
  // expectations below.
  void writeCards(const std::vector<CardSpec>& cards) const {
    json::array list;
    for (const auto& c : cards) list.push_back(card(c));
    writeFile(itemsFile(), json::serialize(list));
  }
  // The arguments are taken by value so callers can prepend a subcommand to their own copy.
  HostRun host(std::vector<std::string> args) const { return runHost(device_.root(), args); }

  // Names of the cards of a timeline's only entry.
  std::vector<std::string> timelineNames(std::vector<std::string> args) const {
    // Callers give only the options; the subcommand is put first so it comes before them.
    args.insert(args.begin(), "timeline");
    HostRun run = host(args);
    EXPECT_EQ(run.status, 0) << run.out;
    // A failed run has no usable answer document. Returning early keeps the .at() calls below from
    // throwing on it, and the status expectation above has already reported the output.
    if (run.status != 0) return {};
    // Every timeline in these tests is expected to carry policy "never" and exactly one entry. The
    // names are read from that entry's items in order.
    EXPECT_EQ(run.json.at("policy"), "never");
    const auto& entries = run.json.at("entries").as_array();
    EXPECT_EQ(entries.size(), 1u);
    std::vector<std::string> names;
    for (const auto& c : entries.at(0).at("items").as_array()) {
      names.emplace_back(c.at("name").as_string());
    }
    return names;
  }

  // Each answer element becomes its id, or "id|displayString" when withDisplay is set. One string
  // per element makes whole answers easy to compare. An answer that is not an array gives an empty
  // list after the status expectation has reported it.
  std::vector<std::string> queryIDs(std::vector<std::string> args, bool withDisplay = false) const {
    args.insert(args.begin(), "query");
    HostRun run = host(args);
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::string> out;
    // Skips the array walk when the answer is not an array, so as_array() is never called on a
    // null or error document.
    if (!run.json.is_array()) return out;
    for (const auto& e : run.json.as_array()) {
      std::string text(e.at("id").as_string());
      if (withDisplay) text += "|" + std::string(e.at("displayString").as_string());
      out.push_back(text);
    }
    return out;
  }

  TempDevice device_;
};

using Names = std::vector<std::string>;

TEST_F(Host, SingleWidgetPicksTheConfiguredCard) {
  // Stored order: Beta (favourite), Alpha, Gym.
  writeCards({{"Gym", "111"}, {"Alpha", "222", kU1}, {"Beta", "333", kU2, true}});
  // A lowercased copy of kU1 for the last case. The expected "Open app" shows that ids are not
  // matched case-insensitively.
  std::string lowerU1 = kU1;
  for (auto& ch : lowerU1) ch = static_cast<char>(std::tolower(ch));
  // Each case lists the extra options and the single card name expected. "1" is the open-app id.
  // With no card-id, the host is expected to fall back to Gym, the first card written without a
  // uuid. When no card matches the id, a --card-display equal to a barcode ("333") still finds
  // Beta. A missing uuid gives "Open app" normally but Beta with --preview.
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--card-id", "1", "--card-display", "[Open Quillory app]"}, "Open app"},
      {{"--card-id", "1", "--preview"}, "Open app"},
      {{}, "Gym"},  // no card: the first card without uuid
      {{"--card-id", kU1, "--card-display", "Alpha"}, "Alpha"},
      {{"--card-id", "Gym", "--card-display", "Gym"}, "Gym"},
      {{"--card-id", "nothing", "--card-display", "333"}, "Beta"},  // barcode = display text
      {{"--card-id", kU3, "--card-display", "Gone"}, "Open app"},   // deleted card
      {{"--card-id", kU3, "--card-display", "Gone", "--preview"}, "Beta"},
      {{"--card-id", lowerU1, "--card-display", "x"}, "Open app"},  // ids compare exactly
  };
  // Every case runs against the single-card widget at systemSmall, with the case's options
  // appended after the kind and family.
  for (const auto& c : cases) {
    std::vector<std::string> args{"--kind", "QuilloryWidget", "--family", "systemSmall"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Prints the full argument list so a failing expectation names its case.
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(timelineNames(args), Names{c.expected});
  }
}

TEST_F(Host, SingleWidgetWithoutCardAndWithoutUuidlessCardsShowsSampleOrFirstInPreview) {
  // Both cards have uuids, so the fallback to the first uuid-less card used in the previous test
  // finds nothing here.
  writeCards({{"Alpha", "222", kU1}, {"Beta", "333", kU2}});
  // Without a usable card the inline accessory shows the open-app entry. With --preview the host
  // is expected to show the first card, Alpha, instead.
  EXPECT_EQ(timelineNames({"--kind", "QuilloryWidget", "--family", "accessoryInline"}),
            Names{"Open app"});
  EXPECT_EQ(timelineNames({"--kind", "QuilloryWidget", "--family", "systemMedium", "--preview"}),
            Names{"Alpha"});
  // A card answers with its uuid in canonical text and its usage values.
  HostRun run =
      host({"snapshot", "--kind", "QuilloryWidget", "--family", "systemSmall", "--card-id", kU2});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto& beta = run.json.at("items").at(0);
  // The uuid comes back in the same uppercase form it was stored in.
  EXPECT_EQ(beta.at("uuid"), kU2);
  EXPECT_EQ(beta.at("barcode"), "333");
  // Usage values never set on the card come back as null, not as zero.
  EXPECT_TRUE(beta.at("useCount").is_null());
  EXPECT_TRUE(beta.at("lastUsed").is_null());
}

TEST_F(Host, UsageWidgetSortsWithAbsentValuesLastAndCapsPerFamily) {
  // Worked data: A has count 5 and last use 100, C has count 5 and last use 300, D has count 2 and
  // no last use, and B and E have no count. Only E of the two has a last use, at 200.
  writeCards({{"A", "1", kU1, false, 5, 100},
              {"B", "2", std::nullopt, false, std::nullopt, std::nullopt},
              {"C", "3", kU2, false, 5, 300},
              {"D", "4", kU3, false, 2, std::nullopt},
              {"E", "5", std::nullopt, false, std::nullopt, 200}});
  // The prefix ends with "--family", so the first element passed to with() must be the family
  // value.
  const std::vector<std::string> usage{"--kind", "CardUsageWidget", "--family"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = usage;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // With mostUsed, A and C tie at 5 and keep their stored order. Their last-use values do not
  // break the tie, or C would come first. D follows with 2. B and E have no count, so they go last
  // in stored order.
  EXPECT_EQ(timelineNames(with({"systemMedium", "--sort", "mostUsed"})),
            (Names{"A", "C", "D", "B", "E"}));
  // With lastUsed the order is C at 300, E at 200, A at 100, then B and D, which have no last use.
  // systemSmall cuts the list to four, so D is dropped. systemLarge in the next check shows all
  // five.
  EXPECT_EQ(timelineNames(with({"systemSmall", "--sort", "lastUsed"})),
            (Names{"C", "E", "A", "B"}));
  // The default sort option is lastUsed.
  EXPECT_EQ(timelineNames(with({"systemLarge"})), (Names{"C", "E", "A", "B", "D"}));
  // The option value "MostUsed" differs from "mostUsed" only in case and is refused with a nonzero
  // status, so sort names are matched exactly.
  HostRun bad = host(
      {"timeline", "--kind", "CardUsageWidget", "--family", "systemSmall", "--sort", "MostUsed"});
  EXPECT_NE(bad.status, 0);
}

TEST_F(Host, MultipleCardsWidgetListsFavouritesOrChosenCards) {
  std::vector<CardSpec> cards;
  // Thirteen cards c00 to c12, each with a uuid and a barcode of "b" plus its name. c05 and c09
  // are favourites. Two uuid-less cards, Gym and Pool, come after them.
  for (int i = 0; i < 13; ++i) {
    char name[8];
    // Each name is three characters plus the terminator, which fits the eight-byte buffer. The
    // uuid below is 36 characters plus the terminator, which fits forty.
    std::snprintf(name, sizeof name, "c%02d", i);
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "BBBBBBBB-0000-4000-8000-0000000000%02d", i);
    cards.push_back({name, std::string("b") + name, std::string(uuid), i == 5 || i == 9});
  }
  cards.push_back({"Gym", "g1"});
  cards.push_back({"Pool", "p1"});
  writeCards(cards);
  // Favourites first (c05, c09), then the other cards in stored order, cut at eleven, the largest
  // cap used here. The small and medium families take the first 3 and 5 of this list.
  const Names favouritesFirst{"c05", "c09", "c00", "c01", "c02", "c03",
                              "c04", "c06", "c07", "c08", "c10"};
  // Returns the first n names of the favourites-first order, as expected for a family that shows n
  // cards.
  auto first = [&](std::size_t n) {
    return Names(favouritesFirst.begin(), favouritesFirst.begin() + n);
  };
  const std::string c03 = "BBBBBBBB-0000-4000-8000-000000000003";
  const std::string c07 = "BBBBBBBB-0000-4000-8000-000000000007";
  // A chosen list keeps its own order, so c07 comes before c03, and it can include the open-app id
  // "1". Unknown ids are dropped, and if none remain the list is empty, with no fallback to
  // favourites. A repeated uuid appears once. An id that is neither a uuid nor the open-app id is
  // matched by barcode ("bc01") or by name ("c02").
  struct Case {
    std::vector<std::string> args;
    Names expected;
  } cases[] = {
      {{"--family", "systemSmall"}, first(3)},
      {{"--family", "systemMedium"}, first(5)},
      {{"--family", "systemLarge"}, first(11)},
      {{"--family", "systemSmall", "--cards", ""}, first(3)},  // empty list: as no list
      {{"--family", "systemSmall", "--cards", c07 + ",1," + c03}, {"c07", "c03", "Open app"}},
      {{"--family", "systemSmall", "--cards", "x,y"}, {}},
      {{"--family", "systemSmall", "--cards", c03 + "," + c03}, {"c03"}},
      {{"--family", "systemSmall", "--cards", "Pool,Gym"}, {"Pool"}},        // one uuid-less card
      {{"--family", "systemSmall", "--cards", "Gym,1"}, {"Gym"}},            // the sample card too
      {{"--family", "systemSmall", "--cards", "bc01,c02"}, {"c01", "c02"}},  // barcode or name
  };
  // Every case runs the multiple-cards widget with the case's family and list options appended.
  for (const auto& c : cases) {
    std::vector<std::string> args{"--kind", "MultiCardWidget"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(timelineNames(args), c.expected);
  }
}

TEST_F(Host, ChosenCardsNeverOutnumberWhatTheFamilyOffers) {
  // The provider caps nothing itself: the platform keeps a chosen list within the collection size.
  writeCards({{"A", "a", kU1}});
  // n chosen values, the open-app entity among them.
  auto ids = [](int n) {
    std::string list = "1";
    for (int i = 1; i < n; ++i) list += ",x" + std::to_string(i);
    return list;
  };
  // The limits expected per family: systemSmall takes 4, systemMedium 6 and systemLarge 12. One
  // more is refused in each case.
  struct Case {
    const char* family;
    int chosen;
    bool accepted;
  } cases[] = {
      {"systemSmall", 4, true},   {"systemSmall", 5, false}, {"systemMedium", 6, true},
      {"systemMedium", 7, false}, {"systemLarge", 12, true}, {"systemLarge", 13, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.chosen));
    // Both commands must apply the same limit. Only "place" adds a widget, which is what the final
    // count checks.
    for (const char* command : {"timeline", "place"}) {
      SCOPED_TRACE(command);
      HostRun run = host(
          {command, "--kind", "MultiCardWidget", "--family", c.family, "--cards", ids(c.chosen)});
      if (c.accepted) {
        EXPECT_EQ(run.status, 0) << run.out;
      } else {
        // A refused list gives status 1 together with an answer document carrying the error code,
        // not a command-line failure.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.json.at("error").at("code"), "tooManyValues") << run.out;
      }
    }
  }
  // Only the accepted configurations were placed.
  HostRun widgets = host({"widgets"});
  ASSERT_EQ(widgets.status, 0) << widgets.out;
  // Three placements succeeded, one accepted count per family. The three refused ones added
  // nothing.
  EXPECT_EQ(widgets.json.at("widgets").as_array().size(), 3u);
}

TEST_F(Host, EntityQueryListsSuggestsResolvesAndSearches) {
  // Stored order: B, C (favourites), A, My gym, Twin, Twin.
  writeCards({{"B", "b", kU1, true},
              {"A", "a1", std::nullopt},
              {"C", "c", kU2, true},
              {"My gym", "g", std::nullopt},
              {"Twin", "t1"},
              {"Twin", "t2"},
              {"", "payload-9", kU3}});
  // Expected order: the open-app entry "1" first, then cards with a uuid in stored order (B, C,
  // and the nameless card), then the uuid-less cards A, My gym, Twin, Twin. The id of a uuid-less
  // card is its name. The nameless card shows its barcode as its display text.
  EXPECT_EQ(
      queryIDs({"suggested"}, true),
      (Names{"1|[Open Quillory app]", std::string(kU1) + "|B", std::string(kU2) + "|C",
             std::string(kU3) + "|payload-9", "A|A", "My gym|My gym", "Twin|Twin", "Twin|Twin"}));
  // One answer per requested id, in request order and with repeats kept. An unknown id still
  // answers, with "[Not Found]" as its display text.
  EXPECT_EQ(queryIDs({"ids", "Z", kU1, "Z"}, true),
            (Names{std::string(kU1) + "|B", "Z|[Not Found]", "Z|[Not Found]"}));
  // Two cards share the name Twin. Asking for "Twin" twice gives two answers rather than one.
  EXPECT_EQ(queryIDs({"ids", "Twin", "Twin"}), (Names{"Twin", "Twin"}));
  // Matching ignores case: "GYM" finds "My gym".
  EXPECT_EQ(queryIDs({"match", "GYM"}), (Names{"My gym"}));
  // "1" is in the open-app id and in the barcode text of none but the uuid texts.
  EXPECT_EQ(queryIDs({"match", "1"}), (Names{"1", kU1}));
  // The nameless card is found by its barcode text, again ignoring case.
  EXPECT_EQ(queryIDs({"match", "PAYLOAD"}), (Names{kU3}));
}

TEST_F(Host, EntityQueryWithoutUsableListOffersOnlyTheOpenAppEntity) {
  // An absent file, a list whose card has a number for its name, and text that is not JSON should
  // all leave only the open-app entity.
  for (const char* contents : {"", "[{\"name\": 1}]", "not json"}) {
    SCOPED_TRACE(contents);
    // The empty case writes nothing, so the file is absent. It has to run first, because later
    // iterations overwrite the file and nothing removes it.
    if (*contents != '\0') writeFile(itemsFile(), contents);
    EXPECT_EQ(queryIDs({"suggested"}), Names{"1"});
    EXPECT_EQ(queryIDs({"ids", "1", "X"}, true), (Names{"1|[Open Quillory app]", "X|[Not Found]"}));
    EXPECT_EQ(timelineNames({"--kind", "QuilloryWidget", "--family", "systemSmall"}),
              Names{"Open app"});
    // Unlike the single-card widget, which shows "Open app", the usage widget shows an empty list.
    EXPECT_EQ(timelineNames({"--kind", "CardUsageWidget", "--family", "systemSmall"}), Names{});
  }
}

TEST_F(Host, PerformStoresTheChosenIdForTheContainingApp) {
  // Opens the same app-group defaults suite the host writes to, so each perform's stored value can
  // be read back here.
  auto suite = platform::UserDefaults::open(platform::appGroupIdentifier());
  ASSERT_NE(suite, nullptr);
  // The answer echoes the chosen id and display text, and the id is stored under
  // "intentSelectedCard".
  HostRun run = host({"perform", "ViewSelectedCard", "--card-id", kU1, "--card-display", "B"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.json, (json::value{{"id", kU1}, {"displayString", "B"}}));
  EXPECT_EQ(suite->stringForKey("intentSelectedCard"), kU1);

  // The open-app id is stored unchanged. This run's status is not checked; only the stored value
  // is.
  run = host({"perform", "ViewSelectedCard", "--card-id", "1"});
  EXPECT_EQ(suite->stringForKey("intentSelectedCard"), "1");

  // Without a card the answer has empty strings, and an empty string overwrites the earlier stored
  // value.
  run = host({"perform", "ViewSelectedCard"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.json, (json::value{{"id", ""}, {"displayString", ""}}));
  EXPECT_EQ(suite->stringForKey("intentSelectedCard"), "");

  // Performing the multiple-cards intent answers with an empty object.
  run = host({"perform", "ViewMultipleCards"});
  EXPECT_EQ(run.json, json::object{});
}

TEST_F(Host, ConfigurationsSavedUnderOlderClassesKeepTheirCards) {
  writeCards({{"Alpha", "222", kU1}, {"Beta", "333", kU2}, {"Gym", "111"}});
  // Placed with an older intent type name. The parameter uses the key "identifier", which the
  // placed configuration below reports as "id".
  ASSERT_EQ(host({"place", "--kind", "QuilloryWidget", "--family", "systemSmall", "--intent",
                  "ViewSelectedCardIntent", "--param",
                  std::string(R"(card={"identifier":")") + kU2 + R"(","displayString":"Beta"})"})
                .status,
            0);
  // The older multiple-cards type with a mixed list: the uuid-less Gym by name and Alpha by uuid,
  // in that order.
  ASSERT_EQ(
      host({"place", "--kind", "MultiCardWidget", "--family", "systemMedium", "--intent",
            "ViewMultipleCardsIntent", "--param",
            std::string(R"(cards=[{"identifier":"Gym","displayString":"Gym"},{"identifier":")") +
                kU1 + R"(","displayString":"Alpha"}])"})
          .status,
      0);

  HostRun widgets = host({"widgets"});
  ASSERT_EQ(widgets.status, 0) << widgets.out;
  const auto& placed = widgets.json.at("widgets").as_array();
  ASSERT_EQ(placed.size(), 2u);
  // The listing keeps the saved type as given but reports the configuration under the current type
  // name.
  EXPECT_EQ(placed[0].at("saved").at("type"), "ViewSelectedCardIntent");
  EXPECT_EQ(placed[0].at("configuration"),
            json::parse(std::string(R"({"type":"ViewSelectedCard","parameters":{"card":{"id":")") +
                        kU2 + R"(","displayString":"Beta"}}})"));
  EXPECT_EQ(placed[1].at("configuration").at("type"), "ViewMultipleCards");

  // Reload answers one timeline per placed widget in placement order. The multiple-cards timeline
  // keeps the chosen order: Gym, then Alpha.
  HostRun reload = host({"reload"});
  ASSERT_EQ(reload.status, 0) << reload.out;
  const auto& answered = reload.json.at("reloaded").as_array();
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(answered[0].at("timeline").at("entries").at(0).at("items").at(0).at("name"), "Beta");
  const auto& multi = answered[1].at("timeline").at("entries").at(0).at("items").as_array();
  ASSERT_EQ(multi.size(), 2u);
  EXPECT_EQ(multi[0].at("name"), "Gym");
  EXPECT_EQ(multi[1].at("name"), "Alpha");

  // A configuration the widget cannot use is refused when placing.
  HostRun wrong = host({"place", "--kind", "QuilloryWidget", "--family", "systemSmall", "--intent",
                        "ViewMultipleCardsIntent"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.json.at("error").at("code"), "intentMismatch");
}

TEST_F(Host, GalleryListsTheThreeWidgetsWithTheirFamilies) {
  HostRun run = host({"gallery"});
  ASSERT_EQ(run.status, 0) << run.out;
  // Expected gallery order: single card, multiple cards, usage. Only the single-card widget lists
  // accessory families.
  const auto& widgets = run.json.as_array();
  ASSERT_EQ(widgets.size(), 3u);
  EXPECT_EQ(widgets[0].at("kind"), "QuilloryWidget");
  EXPECT_EQ(widgets[0].at("displayName"), "Single Card");
  EXPECT_EQ(widgets[0].at("intent"), "ViewSelectedCard");
  EXPECT_EQ(widgets[0].at("families"),
            json::parse(R"(["accessoryCircular","accessoryInline","systemSmall","systemMedium"])"));
  EXPECT_EQ(widgets[1].at("kind"), "MultiCardWidget");
  EXPECT_EQ(widgets[2].at("kind"), "CardUsageWidget");
  EXPECT_EQ(widgets[2].at("description"), "Show your most used or recently used cards.");
  for (const auto& w : {widgets[1], widgets[2]}) {
    EXPECT_EQ(w.at("families"), json::parse(R"(["systemSmall","systemMedium","systemLarge"])"));
  }
  EXPECT_EQ(widgets[0].at("promptsForConfiguration"), true);
  // With --os 17 the host reports that the single-card widget does not prompt for configuration.
  HostRun older = host({"--os", "17", "gallery"});
  EXPECT_EQ(older.json.at(0).at("promptsForConfiguration"), false);

  // Two recommended configurations for the usage widget, lastUsed first, each with its own
  // description.
  HostRun recommendations = host({"recommendations", "--kind", "CardUsageWidget"});
  EXPECT_EQ(recommendations.json,
            json::parse(R"([{"intent":{"type":"CardUsageWidgetConfigurationAppIntent",
                              "parameters":{"sortOption":"lastUsed"}},
                             "description":"Show Recently Used Barcodes"},
                            {"intent":{"type":"CardUsageWidgetConfigurationAppIntent",
                              "parameters":{"sortOption":"mostUsed"}},
                             "description":"Show Most Used Barcodes"}])"));
}

TEST_F(Host, FirstRequestOfAProcessSetsUpAndRotatesTheWidgetLog) {
  const fs::path logs = device_.container() / "Logs" / "Widget";
  fs::create_directories(logs);
  // Nine log files already exist before any host process runs, so rotation has files to remove.
  for (int i = 0; i < 9; ++i) writeFile(logs / ("old-" + std::to_string(i) + ".log"), "x\n");
  writeCards({{"Gym", "111"}});
  for (const char* kind : {"QuilloryWidget", "MultiCardWidget", "CardUsageWidget"}) {
    // Each placement runs in its own process, so this makes three processes and three set-ups.
    ASSERT_EQ(host({"place", "--kind", kind, "--family", "systemSmall"}).status, 0);
  }
  // Placing ran three processes; count the files of the log folder after one more process that
  // answers three requests.
  ASSERT_EQ(host({"reload"}).status, 0);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(logs)) files.push_back(e.path().filename());
  // The expected count after rotation: nine old files plus the widget log come down to seven.
  EXPECT_EQ(files.size(), 7u);
  // Only the current widget log matches this name pattern. The loop keeps the last matching file.
  const std::regex name(R"(app\.quillory \d{4}-\d{2}-\d{2}\.widget\.log)");
  fs::path log;
  for (const auto& f : files) {
    if (std::regex_match(f.string(), name)) log = logs / f;
  }
  ASSERT_FALSE(log.empty());
  const std::string text = readFile(log);
  std::size_t sessions = 0;
  // The search restarts one byte past each match, so every occurrence is counted once.
  for (auto at = text.find("NEW session"); at != std::string::npos;
       at = text.find("NEW session", at + 1)) {
    ++sessions;
  }
  // One set-up per process (three placements and one reload), however many requests each served.
  EXPECT_EQ(sessions, 4u);
}

TEST_F(Host, LaterRequestsOfTheSameProcessDoNotRotate) {
  const fs::path logs = device_.container() / "Logs" / "Widget";
  // A single extension process that stays open across both exchanges.
  ExtensionProcess extension(device_.root());
  // The first request sets up the log for this process.
  ASSERT_NE(extension.exchange(R"({"op":"gallery"})").find("\"ok\":true"), std::string::npos);
  // Nine files added after the set-up. If the second request rotated the logs, some of them would
  // be removed.
  for (int i = 0; i < 9; ++i) writeFile(logs / ("late-" + std::to_string(i) + ".log"), "x\n");
  ASSERT_NE(extension.exchange(R"({"op":"query","query":"suggested"})").find("\"ok\":true"),
            std::string::npos);
  // The exit status once the extension process's input has ended.
  EXPECT_EQ(extension.finish(), 0);
  // The nine files added here plus the one log from the set-up make ten, so nothing was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(logs), fs::directory_iterator()), 10);
}

TEST_F(Host, MalformedRequestsGetErrorAnswersAndTheProcessGoesOn) {
  // One process answers every line below, so each error must leave it ready for the next request.
  ExtensionProcess extension(device_.root());
  // These cover lines that are not JSON objects or have no "op", unknown names for an operation,
  // kind, family, intent or entity, a family the widget does not offer, a wrong intent type, and
  // numbers that are out of range or given as strings.
  struct Case {
    const char* line;
    const char* code;
  } cases[] = {
      {"not json", "malformedRequest"},
      {"", "malformedRequest"},
      {"[1,2]", "malformedRequest"},
      {R"({"id":7})", "malformedRequest"},
      {R"({"op":"fly"})", "unknownOperation"},
      {R"({"op":"timeline","kind":"Nope","family":"systemSmall"})", "unknownKind"},
      {R"({"op":"timeline","kind":"QuilloryWidget","family":"huge"})", "unknownFamily"},
      {R"({"op":"timeline","kind":"MultiCardWidget","family":"accessoryInline"})",
       "unsupportedFamily"},
      {R"({"op":"timeline","kind":"QuilloryWidget","family":"systemSmall",
           "intent":{"type":"ViewMultipleCards"}})",
       "intentMismatch"},
      {R"({"op":"perform","intent":{"type":"Fly"}})", "unknownIntent"},
      {R"({"op":"query","query":"ids","ids":[1]})", "malformedRequest"},
      {R"({"op":"query","entity":"Dog","query":"suggested"})", "unknownEntity"},
      // Numbers out of their range or of the wrong kind.
      {R"({"op":"render","kind":"QuilloryWidget","family":"systemSmall","scale":1e-300})",
       "malformedRequest"},
      {R"({"op":"render","kind":"QuilloryWidget","family":"systemSmall","scale":0.1})",
       "malformedRequest"},
      {R"({"op":"render","kind":"QuilloryWidget","family":"systemSmall","scale":1e300})",
       "malformedRequest"},
      {R"({"op":"render","kind":"QuilloryWidget","family":"systemSmall","scale":"2"})",
       "malformedRequest"},
      {R"({"op":"gallery","os":1e20})", "malformedRequest"},
      {R"({"op":"gallery","os":4294967314})", "malformedRequest"},
      {R"({"op":"gallery","os":0})", "malformedRequest"},
      {R"({"op":"gallery","os":"18"})", "malformedRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    // Requests are read one per line. The multi-line raw string of the intentMismatch case would
    // otherwise arrive as several broken requests.
    std::erase(line, '\n');
    const json::value answer = json::parse(extension.exchange(line));
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_EQ(answer.at("error").at("code"), c.code);
  }
  // After all the errors the same process still answers normally and echoes the request's "id".
  const json::value answer = json::parse(extension.exchange(R"({"op":"gallery","id":"x"})"));
  EXPECT_EQ(answer.at("ok"), true);
  EXPECT_EQ(answer.at("id"), "x");
  EXPECT_EQ(extension.finish(), 0);
}

TEST_F(Host, NumbersOfTheCommandLineAreCheckedAgainstTheirRanges) {
  // Each list has an out-of-range or malformed number. Timeouts that are zero, negative, infinite,
  // not a number or huge are refused, and so are zero or huge OS versions and scales that are not
  // a number or tiny.
  const std::vector<std::vector<std::string>> refused = {
      {"--timeout", "inf", "gallery"},
      {"--timeout", "nan", "gallery"},
      {"--timeout", "1e17", "gallery"},
      {"--timeout", "0", "gallery"},
      {"--timeout", "-1", "gallery"},
      {"--os", "0", "gallery"},
      {"--os", "1e10", "gallery"},
      {"render", "--kind", "QuilloryWidget", "--family", "systemSmall", "--scale", "nan"},
      {"render", "--kind", "QuilloryWidget", "--family", "systemSmall", "--scale", "1e-300"},
      {"render", "--kind", "QuilloryWidget", "--family", "systemSmall", "--os", "nan"},
  };
  for (const auto& args : refused) {
    // The first two arguments are enough to tell the cases apart.
    SCOPED_TRACE(args[0] + " " + args[1]);
    HostRun run = host(args);
    // Refused by the command line itself: no abort, no answer document.
    EXPECT_GT(run.status, 1);
    EXPECT_LT(run.status, 128);
    EXPECT_TRUE(run.json.is_null()) << run.out;
  }
  // In-range values pass, including a fractional timeout.
  EXPECT_EQ(host({"--timeout", "2.5", "--os", "17", "gallery"}).status, 0);
}

TEST_F(Host, HostReportsUnknownKindOrFamilyAsJSONErrors) {
  HostRun kind = host({"timeline", "--kind", "Nope", "--family", "systemSmall"});
  // Unknown names give status 1 with an error code in the answer, not a command-line refusal.
  EXPECT_EQ(kind.status, 1);
  EXPECT_EQ(kind.json.at("error").at("code"), "unknownKind");
  HostRun family = host({"placeholder", "--kind", "QuilloryWidget", "--family", "systemHuge"});
  EXPECT_EQ(family.status, 1);
  EXPECT_EQ(family.json.at("error").at("code"), "unknownFamily");
  // Placing is checked against the families a widget offers. Only the error code is checked here.
  HostRun place = host({"place", "--kind", "CardUsageWidget", "--family", "accessoryInline"});
  EXPECT_EQ(place.json.at("error").at("code"), "unsupportedFamily");
}

TEST_F(Host, WithoutAContainerTheWidgetsStillAnswer) {
  // A file where the containers folder belongs: the app group's container cannot be had.
  writeFile(device_.root() / "Containers", "not a folder");
  HostRun gallery = host({"gallery"});
  ASSERT_EQ(gallery.status, 0) << gallery.out;
  EXPECT_EQ(gallery.json.as_array().size(), 3u);
  // Without a card list the single-card widget still answers with the open-app entry.
  EXPECT_EQ(timelineNames({"--kind", "QuilloryWidget", "--family", "systemSmall"}),
            Names{"Open app"});
  EXPECT_EQ(queryIDs({"suggested"}), Names{"1"});
}

TEST_F(Host, InProcessAnswersLikeTheChildProcess) {
  // Alpha is the only favourite, so it comes before Gym even though Gym is written first.
  writeCards({{"Gym", "111"}, {"Alpha", "222", kU1, true}});
  HostRun child = host({"query", "suggested"});
  // --in-process answers in the host's own process. Its answer must equal the child process's
  // answer exactly.
  HostRun inProcess = host({"--in-process", "query", "suggested"});
  ASSERT_EQ(inProcess.status, 0) << inProcess.out;
  EXPECT_EQ(child.json, inProcess.json);
  // The multiple-cards widget with no chosen list shows favourites first, as in the earlier
  // multiple-cards test.
  EXPECT_EQ(timelineNames({"--kind", "MultiCardWidget", "--family", "systemSmall"}),
            (Names{"Alpha", "Gym"}));
}

TEST_F(Host, AnExtensionThatDiesOrHangsBecomesAJSONError) {
  // Stand-in extension programs, found through QUILLORY_EXTENSIONS_DIR.
  const fs::path dir = device_.root() / "extensions";
  // Dies reads one request line and exits with status 3 without answering.
  writeFile(dir / "Dies", "#!/bin/sh\nread line\nexit 3\n");
  // Hangs never reads and sleeps far past the 0.5-second timeout used below.
  writeFile(dir / "Hangs", "#!/bin/sh\nexec sleep 30\n");
  // Babbles answers with JSON that is cut short.
  writeFile(dir / "Babbles", "#!/bin/sh\nread line\necho '[1,2'\n");
  for (const char* name : {"Dies", "Hangs", "Babbles"}) {
    // Owner read, write and execute, so the host can run the scripts directly.
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  ::setenv("QUILLORY_EXTENSIONS_DIR", dir.c_str(), 1);
  struct Case {
    const char* extension;
    const char* code;
  } cases[] = {{"Dies", "extensionExited"},
               {"Hangs", "extensionTimeout"},
               {"Babbles", "extensionError"},
               {"Missing", "unknownExtension"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    // A short timeout keeps the Hangs case to about half a second.
    HostRun run = host({"--extension", c.extension, "--timeout", "0.5", "gallery"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.json.at("error").at("code"), c.code) << run.out;
  }
  ::unsetenv("QUILLORY_EXTENSIONS_DIR");
}

TEST_F(Host, PathsNameTheContainerAndTheCardList) {
  HostRun run = host({"paths"});
  ASSERT_EQ(run.status, 0) << run.out;
  // The device entry is the test device's root, and the items entry is the card list path used by
  // writeCards.
  EXPECT_EQ(run.json.at("device"), json::value(device_.root().string()));
  EXPECT_EQ(fs::path(std::string(run.json.at("items").as_string())), itemsFile());
}

}  // namespace
}  // namespace quillory::testing
