// Timelines and the App Intents timeline provider.
//
// A provider type `P` (`AppIntentTimelineProvider`) names its configuration intent `P::Intent`
// and its entry `P::Entry` (a record with a `date` member), and answers:
//   Entry placeholder(const TimelineProviderContext&) const;            synchronous
//   awaitable<Entry> snapshot(Intent, TimelineProviderContext) const;
//   awaitable<Timeline<Entry>> timeline(Intent, TimelineProviderContext) const;
//   awaitable<std::vector<AppIntentRecommendation<Intent>>> recommendations() const;
// The widget host may call any of them at any time; the coroutines run on the executor the host
// chose (the main actor in an extension process). Relevance is the platform's default (none).
//
// For the host protocol an entry is written as JSON by a free function `toJSON(const Entry&)`
// found next to the entry type.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <concepts>
#include <string>
#include <vector>

#include "platform/appintents/IntentWidgetFamily.h"

namespace platform {

using WidgetFamily = IntentWidgetFamily;
using Date = std::chrono::system_clock::time_point;

struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::systemSmall;
  bool isPreview = false;
};

// When the host asks for a new timeline.
struct TimelineReloadPolicy {
  enum class Kind { never, atEnd, after };
  Kind kind = Kind::atEnd;
  Date date{};  // for `after`

  static TimelineReloadPolicy never() { return {Kind::never, {}}; }
  static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
  static TimelineReloadPolicy after(Date when) { return {Kind::after, when}; }
  bool operator==(const TimelineReloadPolicy&) const = default;
};

template <class Entry>
struct Timeline {
  std::vector<Entry> entries;
  TimelineReloadPolicy policy;
};

template <class Intent>
struct AppIntentRecommendation {
  Intent intent;
  std::string description;  // a localized string key
};

template <class E>
concept TimelineEntry = std::copy_constructible<E> && requires(const E& e) {
  { e.date } -> std::convertible_to<Date>;
  { toJSON(e) } -> std::convertible_to<boost::json::value>;
};

template <class P>
concept AppIntentTimelineProvider = std::copy_constructible<P> &&
    TimelineEntry<typename P::Entry> &&
    requires(const P& p, const typename P::Intent& intent, const TimelineProviderContext& context) {
  { p.placeholder(context) } -> std::same_as<typename P::Entry>;
  { p.snapshot(intent, context) } -> std::same_as<boost::asio::awaitable<typename P::Entry>>;
  {
    p.timeline(intent, context)
    } -> std::same_as<boost::asio::awaitable<Timeline<typename P::Entry>>>;
  {
    p.recommendations()
    } -> std::same_as<
        boost::asio::awaitable<std::vector<AppIntentRecommendation<typename P::Intent>>>>;
};

}  // namespace platform
