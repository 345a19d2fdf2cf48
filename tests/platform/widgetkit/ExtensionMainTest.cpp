/*
 * Drives the widget extension dispatcher through its line protocol: each test hands request text
 * to handleLine, parses the reply and checks its "ok", "id", "result" or "error.code" fields. A
 * one-widget bundle backed by the Flag intent and a Provider with fixed entries makes every answer
 * predictable. A global counter records how often the bundle factory runs. Further tests check the
 * protocol's date and JSON text forms, and that each reload request appends one line to the widget
 * center's request file.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/concurrency/Executor.h"
#include "platform/widgetkit/ExtensionMain.h"
#include "platform/widgetkit/HostProtocol.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "tests/support/TempDevice.h"

namespace {

namespace json = boost::json;
using platform::awaitable;
using platform::WidgetFamily;

// The intent under test: one bool parameter that defaults to true. Requests naming the class
// "OldFlag" are accepted, while recommendations answer with the type "Flag".
struct Flag {
  static constexpr std::string_view typeName = "Flag";
  bool on = true;
  static platform::IntentMetadata metadata() {
    platform::IntentMetadata m;
    m.title = "Flag";
    m.intentClassName = "OldFlag";
    m.isWidgetConfiguration = true;
    return m;
  }
  static auto parameters() {
    // "on" is the key that requests use under "parameters". The timeline test shows that an extra
    // key such as "gone" is tolerated.
    return std::tuple{platform::parameter(&Flag::on, {.key = "on", .title = "On"})};
  }
  awaitable<platform::IntentResult<bool>> perform() const {
    co_return platform::IntentResult<bool>{on};
  }
};

struct Entry {
  platform::Date date;
  bool on = false;
  int index = 0;
};
// The snapshot test compares this exact shape: date as ISO 8601 text, then "on" and "index".
json::value toJSON(const Entry& e) {
  return json::object{{"date", platform::iso8601(e.date)}, {"on", e.on}, {"index", e.index}};
}

// value() throws if the text fails to parse, and that would happen during static initialization.
// Every entry date below is an offset from this instant.
const platform::Date kStart = platform::dateFromISO8601("2026-01-02T03:04:05.678Z").value();

struct Provider {
  using Intent = Flag;
  using Entry = ::Entry;
  // Index -1 marks a placeholder entry and sets it apart from snapshot and timeline entries.
  Entry placeholder(const platform::TimelineProviderContext&) const { return {kStart, false, -1}; }
  awaitable<Entry> snapshot(Flag f, platform::TimelineProviderContext c) const {
    // The index records isPreview, so the snapshot request with "preview":true expects index 1.
    co_return Entry{kStart, f.on, c.isPreview ? 1 : 0};
  }
  awaitable<platform::Timeline<Entry>> timeline(Flag f, platform::TimelineProviderContext) const {
    platform::Timeline<Entry> t;
    // Three hourly entries with indices 0, 1 and 2. The last one is at kStart plus two hours,
    // which the timeline test checks.
    for (int i = 0; i < 3; ++i) t.entries.push_back({kStart + std::chrono::hours(i), f.on, i});
    // Reported as policy "after" with the date kStart plus three hours.
    t.policy = platform::TimelineReloadPolicy::after(kStart + std::chrono::hours(3));
    co_return t;
  }
  awaitable<std::vector<platform::AppIntentRecommendation<Flag>>> recommendations() const {
    co_return std::vector<platform::AppIntentRecommendation<Flag>>{{Flag{false}, "Off"}};
  }
};

// Global, so each test that counts resets it first.
int bundlesMade = 0;

class Bundle final : public platform::WidgetBundle {
 public:
  Bundle() { ++bundlesMade; }
  std::vector<platform::WidgetConfiguration> body() const override {
    return {platform::AppIntentConfiguration<Flag>("FlagWidget", Provider{}, {})
                .configurationDisplayName("Flag")
                .supportedFamilies({WidgetFamily::systemSmall})};
  }
};

class ExtensionMain : public ::testing::Test {
 protected:
  // json::parse throws if the reply is not JSON, which fails the test instead of hiding a bad
  // reply.
  json::value ask(std::string_view line) { return json::parse(dispatcher_.handleLine(line)); }

  // Members are built in declaration order and destroyed in reverse, so device_ and runtime_ exist
  // before dispatcher_ and outlive it.
  quillory::testing::TempDevice device_;
  platform::ConcurrencyRuntime runtime_;
  // The factory runs lazily. The first test shows it does not run at construction or for an
  // unparseable line.
  platform::WidgetExtensionDispatcher dispatcher_{[] { return std::make_unique<Bundle>(); }};
};

TEST_F(ExtensionMain, CreatesTheBundleOnceAtTheFirstRequest) {
  bundlesMade = 0;
  EXPECT_FALSE(dispatcher_.bundleCreated());
  // An unparseable line still gets a JSON reply with "ok" false.
  EXPECT_EQ(ask("nonsense").at("ok"), false);  // not even a request: no bundle yet
  EXPECT_EQ(bundlesMade, 0);
  EXPECT_EQ(ask(R"({"op":"gallery"})").at("result").at(0).at("kind"), "FlagWidget");
  // A second request must reuse the bundle, and the counter stays at 1 to confirm it.
  EXPECT_EQ(ask(R"({"op":"gallery"})").at("ok"), true);
  EXPECT_EQ(bundlesMade, 1);
}

TEST_F(ExtensionMain, AnswersTimelinesWithPolicyAndMigratedConfiguration) {
  // The request uses the old class name plus an unknown "gone" parameter, yet must succeed and
  // echo id 3.
  const json::value answer = ask(
      R"({"op":"timeline","id":3,"kind":"FlagWidget","family":"systemSmall",
          "intent":{"type":"OldFlag","parameters":{"on":false,"gone":1}}})");
  ASSERT_EQ(answer.at("ok"), true) << answer;
  EXPECT_EQ(answer.at("id"), 3);
  const auto& result = answer.at("result");
  EXPECT_EQ(result.at("policy"), "after");
  EXPECT_EQ(result.at("date"), "2026-01-02T06:04:05.678Z");
  ASSERT_EQ(result.at("entries").as_array().size(), 3u);
  EXPECT_EQ(result.at("entries").at(2).at("on"), false);
  EXPECT_EQ(result.at("entries").at(2).at("date"), "2026-01-02T05:04:05.678Z");

  // Without an intent the defaults apply; without a type, the widget's own intent.
  EXPECT_EQ(ask(R"({"op":"snapshot","kind":"FlagWidget","family":"systemSmall","preview":true})")
                .at("result"),
            json::parse(R"({"date":"2026-01-02T03:04:05.678Z","on":true,"index":1})"));
  // An intent without "type" resolves to the widget's own intent type.
  EXPECT_EQ(ask(R"({"op":"snapshot","kind":"FlagWidget","family":"systemSmall",
                    "intent":{"parameters":{"on":false}}})")
                .at("result")
                .at("on"),
            false);
  EXPECT_EQ(ask(R"({"op":"recommendations","kind":"FlagWidget"})").at("result"),
            json::parse(R"([{"intent":{"type":"Flag","parameters":{"on":false}},
                             "description":"Off"}])"));
  // No "kind" is given: the intent type alone selects what to perform. The bool result comes back
  // wrapped as "value".
  EXPECT_EQ(
      ask(R"({"op":"perform","intent":{"type":"OldFlag","parameters":{"on":false}}})").at("result"),
      json::parse(R"({"value":false})"));
}

// A family the widget does not list, a missing family, a mistyped "preview", an unknown intent
// type, a query with no entity behind it, a perform without intent, and a non-string op. Each must
// be refused with its own error code.
TEST_F(ExtensionMain, RefusesWhatTheWidgetDoesNotOffer) {
  struct Case {
    const char* request;
    std::string_view code;
  } cases[] = {
      {R"({"op":"placeholder","kind":"FlagWidget","family":"systemLarge"})",
       platform::hosterror::kUnsupportedFamily},
      {R"({"op":"placeholder","kind":"FlagWidget"})", platform::hosterror::kMalformedRequest},
      {R"({"op":"placeholder","kind":"FlagWidget","family":"systemSmall","preview":"yes"})",
       platform::hosterror::kMalformedRequest},
      {R"({"op":"snapshot","kind":"FlagWidget","family":"systemSmall","intent":{"type":"X"}})",
       platform::hosterror::kUnknownIntent},
      {R"({"op":"query","query":"suggested"})", platform::hosterror::kUnknownEntity},
      {R"({"op":"perform"})", platform::hosterror::kMalformedRequest},
      {R"({"op":7})", platform::hosterror::kMalformedRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const json::value answer = ask(c.request);
    EXPECT_EQ(answer.at("ok"), false);
    // The expected code is wrapped as a JSON string so it compares equal to the reply's string
    // value.
    EXPECT_EQ(answer.at("error").at("code"), json::value(json::string(c.code)));
  }
}

TEST(HostProtocol, DatesAndNumbersInTheirReadableForms) {
  for (const char* text :
       {"1970-01-01T00:00:00.000Z", "2026-12-31T23:59:59.999Z", "1969-12-31T23:59:59.500Z"}) {
    SCOPED_TRACE(text);
    auto date = platform::dateFromISO8601(text);
    ASSERT_TRUE(date);
    EXPECT_EQ(platform::iso8601(*date), text);
  }
  EXPECT_FALSE(platform::dateFromISO8601("2026-01-01 00:00:00"));
  // serializeJSON writes 1.0 as 1 and keeps the escaped quote, so the reply text is compact.
  EXPECT_EQ(platform::serializeJSON(json::parse(R"({"a":[0.25,1.0,-3,"x\"y",null,true]})")),
            R"({"a":[0.25,1,-3,"x\"y",null,true]})");
}

// Two calls must give exactly two newline-terminated lines, and the first line's "bundle" field
// names the app's bundle identifier.
TEST(WidgetCenter, ReloadRequestsAppendOneLineEach) {
  quillory::testing::TempDevice device;
  platform::WidgetCenter::shared().reloadAllTimelines();
  platform::WidgetCenter::shared().reloadAllTimelines();
  const std::string text =
      quillory::testing::readFile(platform::WidgetCenter::reloadRequestsPath());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(json::parse(text.substr(0, text.find('\n'))).at("bundle"), "app.quillory");
}

}  // namespace
