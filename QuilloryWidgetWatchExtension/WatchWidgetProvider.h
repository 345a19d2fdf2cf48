// The watch complication's timeline entry and provider.
//
// The complication reads no data: an entry is an instant and the configuration. A timeline holds
// five entries an hour apart from the request's instant and asks for a new timeline at its end,
// so the platform calls again four hours after the first entry. Snapshot and timeline work runs
// on the main actor; the placeholder runs where it is called.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <vector>

#include "QuilloryWidgetWatchExtension/ConfigurationAppIntent.h"
#include "platform/widgetkit/TimelineProvider.h"

namespace quillory {

struct WatchWidgetEntry {
  platform::Date date;
  ConfigurationAppIntent configuration;
};

// {"date": ISO 8601 text, "configuration": {"displayAppIcon": flag}}.
[[nodiscard]] boost::json::value toJSON(const WatchWidgetEntry& entry);

// Five entries from `start`, one hour apart, each with `configuration`; policy at end.
[[nodiscard]] platform::Timeline<WatchWidgetEntry> hourlyTimeline(
    const ConfigurationAppIntent& configuration, platform::Date start);

struct WatchWidgetProvider {
  using Intent = ConfigurationAppIntent;
  using Entry = WatchWidgetEntry;

  [[nodiscard]] Entry placeholder(const platform::TimelineProviderContext& context) const;
  [[nodiscard]] boost::asio::awaitable<Entry> snapshot(
      Intent configuration, platform::TimelineProviderContext context) const;
  [[nodiscard]] boost::asio::awaitable<platform::Timeline<Entry>> timeline(
      Intent configuration, platform::TimelineProviderContext context) const;
  // The icon on, then off, both described "Open Quillory".
  [[nodiscard]] boost::asio::awaitable<std::vector<platform::AppIntentRecommendation<Intent>>>
  recommendations() const;
};

}  // namespace quillory
