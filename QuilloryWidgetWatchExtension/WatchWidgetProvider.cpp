/*
 * Builds the watch complication's entries and timelines. The placeholder answers at once with a
 * default intent, while snapshot and timeline each wrap a small coroutine in MainActor::run and
 * await it, so the current time is read inside that coroutine rather than in the caller. The
 * timeline coroutine delegates to hourlyTimeline, which can also be called directly with any start
 * instant. toJSON renders an entry for output.
 */
#include "QuilloryWidgetWatchExtension/WatchWidgetProvider.h"

#include <boost/json/object.hpp>
#include <chrono>

#include "platform/concurrency/MainActor.h"
#include "platform/widgetkit/HostProtocol.h"

namespace quillory {
namespace {

// This sets both the number of entries and, through hourlyTimeline, how far one timeline reaches
// before its at-end reload.
constexpr int kEntries = 5;

// system_clock is used because entry dates are calendar instants; steady_clock has no fixed
// relation to the calendar.
platform::Date now() { return std::chrono::system_clock::now(); }

// Asio awaitables start only when awaited, so now() is read when MainActor::run starts this
// coroutine, not when snapshot created it.
boost::asio::awaitable<WatchWidgetEntry> snapshotOnMain(ConfigurationAppIntent configuration) {
  co_return WatchWidgetEntry{now(), configuration};
}

boost::asio::awaitable<platform::Timeline<WatchWidgetEntry>> timelineOnMain(
    ConfigurationAppIntent configuration) {
  co_return hourlyTimeline(configuration, now());
}

}  // namespace

boost::json::value toJSON(const WatchWidgetEntry& entry) {
  return boost::json::object{{"date", platform::iso8601(entry.date)},
                             {"configuration", platform::encodeIntent(entry.configuration)}};
}

platform::Timeline<WatchWidgetEntry> hourlyTimeline(const ConfigurationAppIntent& configuration,
                                                    platform::Date start) {
  platform::Timeline<WatchWidgetEntry> timeline;
  // An hour of the calendar is always 3600 seconds of elapsed time, also across a change of
  // daylight saving time, so adding hours needs no calendar arithmetic.
  for (int hour = 0; hour < kEntries; ++hour) {
    // For a start of 09:00 the entries fall at 09:00, 10:00, 11:00, 12:00 and 13:00.
    timeline.entries.push_back({start + std::chrono::hours(hour), configuration});
  }
  timeline.policy = platform::TimelineReloadPolicy::atEnd();
  return timeline;
}

WatchWidgetEntry WatchWidgetProvider::placeholder(const platform::TimelineProviderContext&) const {
  // The intent is default-constructed, so displayAppIcon takes whatever default
  // ConfigurationAppIntent gives it; nothing is awaited here.
  return {now(), ConfigurationAppIntent{}};
}

boost::asio::awaitable<WatchWidgetEntry> WatchWidgetProvider::snapshot(
    Intent configuration, platform::TimelineProviderContext) const {
  // The configuration is taken by value so the coroutine frame owns its own copy while it waits
  // for the main actor.
  co_return co_await platform::MainActor::run(snapshotOnMain(configuration));
}

boost::asio::awaitable<platform::Timeline<WatchWidgetEntry>> WatchWidgetProvider::timeline(
    Intent configuration, platform::TimelineProviderContext) const {
  co_return co_await platform::MainActor::run(timelineOnMain(configuration));
}

boost::asio::awaitable<std::vector<platform::AppIntentRecommendation<ConfigurationAppIntent>>>
WatchWidgetProvider::recommendations() const {
  // Both intents set displayAppIcon explicitly, so the two recommendations do not depend on the
  // intent's default.
  ConfigurationAppIntent withIcon;
  withIcon.displayAppIcon = true;
  ConfigurationAppIntent withSymbol;
  withSymbol.displayAppIcon = false;
  co_return std::vector<platform::AppIntentRecommendation<ConfigurationAppIntent>>{
      {withIcon, "Open Quillory"}, {withSymbol, "Open Quillory"}};
}

}  // namespace quillory
