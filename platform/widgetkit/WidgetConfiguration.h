// A widget's configuration: its kind, configuration intent, provider and entry view, plus the
// modifiers the gallery shows. Built with `AppIntentConfiguration<Intent>(kind, provider, content)`
// and then the modifiers, each of which returns the changed configuration:
//
//   return AppIntentConfiguration<ViewSelectedCard>("QuilloryWidget", Provider{}, content)
//       .configurationDisplayName("Single Card")
//       .supportedFamilies({WidgetFamily::systemSmall})
//       .contentMarginsDisabled();
//
// The configuration erases the C++ types: the host reaches the provider with stored intent
// parameters (JSON) and gets entries back as `AnyTimelineEntry` (the entry value and its JSON).
// The content is the entry view; it stays empty until a view is attached.
#pragma once

#include <any>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appintents/IntentRegistry.h"
#include "platform/widgetkit/TimelineProvider.h"

namespace platform {

struct AnyTimelineEntry {
  Date date{};
  std::any value;           // the provider's entry
  boost::json::value json;  // toJSON of the entry
};

struct AnyTimeline {
  std::vector<AnyTimelineEntry> entries;
  TimelineReloadPolicy policy;
};

struct AnyRecommendation {
  boost::json::object parameters;  // of the configuration's intent type
  std::string description;
};

class WidgetConfiguration {
 public:
  using Content = std::function<std::any(const AnyTimelineEntry&)>;

  // ---- What the gallery shows
  [[nodiscard]] const std::string& kind() const { return kind_; }
  [[nodiscard]] const IntentType& intentType() const { return intent_; }
  [[nodiscard]] const std::string& displayName() const { return displayName_; }
  [[nodiscard]] const std::string& description() const { return description_; }
  [[nodiscard]] const std::vector<WidgetFamily>& families() const { return families_; }
  [[nodiscard]] bool supports(WidgetFamily family) const;
  [[nodiscard]] bool isContentMarginsDisabled() const { return contentMarginsDisabled_; }
  [[nodiscard]] bool promptsForUserConfigurationEnabled() const { return prompts_; }

  // ---- Modifiers
  WidgetConfiguration configurationDisplayName(std::string name) &&;
  WidgetConfiguration description(std::string text) &&;
  WidgetConfiguration supportedFamilies(std::vector<WidgetFamily> families) &&;
  WidgetConfiguration contentMarginsDisabled() &&;
  WidgetConfiguration promptsForUserConfiguration() &&;
  // Replaces the entry view (the content given at creation).
  WidgetConfiguration content(Content content) &&;

  // ---- Provider calls with stored intent parameters (see IntentRegistry.h for their form)
  [[nodiscard]] AnyTimelineEntry placeholder(const TimelineProviderContext& context) const {
    return placeholder_(context);
  }
  [[nodiscard]] boost::asio::awaitable<AnyTimelineEntry> snapshot(
      boost::json::object parameters, TimelineProviderContext context) const {
    return snapshot_(std::move(parameters), context);
  }
  [[nodiscard]] boost::asio::awaitable<AnyTimeline> timeline(
      boost::json::object parameters, TimelineProviderContext context) const {
    return timeline_(std::move(parameters), context);
  }
  [[nodiscard]] boost::asio::awaitable<std::vector<AnyRecommendation>> recommendations() const {
    return recommendations_();
  }
  // The entry view of an entry; an empty `std::any` while the widget has no view.
  [[nodiscard]] std::any view(const AnyTimelineEntry& entry) const {
    return content_ ? content_(entry) : std::any();
  }

  template <class I, AppIntentTimelineProvider P>
  friend WidgetConfiguration AppIntentConfiguration(std::string kind, P provider,
                                                    WidgetConfiguration::Content content);

 private:
  WidgetConfiguration() = default;

  std::string kind_;
  IntentType intent_;
  std::string displayName_;
  std::string description_;
  std::vector<WidgetFamily> families_;
  bool contentMarginsDisabled_ = false;
  bool prompts_ = false;
  std::function<AnyTimelineEntry(const TimelineProviderContext&)> placeholder_;
  std::function<boost::asio::awaitable<AnyTimelineEntry>(boost::json::object,
                                                         TimelineProviderContext)>
      snapshot_;
  std::function<boost::asio::awaitable<AnyTimeline>(boost::json::object, TimelineProviderContext)>
      timeline_;
  std::function<boost::asio::awaitable<std::vector<AnyRecommendation>>()> recommendations_;
  Content content_;
};

namespace detail {

template <class Entry>
AnyTimelineEntry eraseEntry(Entry entry) {
  AnyTimelineEntry out;
  out.date = entry.date;
  out.json = toJSON(entry);
  out.value = std::move(entry);
  return out;
}

template <class P>
boost::asio::awaitable<AnyTimelineEntry> erasedSnapshot(P provider, boost::json::object parameters,
                                                        TimelineProviderContext context) {
  auto intent = decodeIntent<typename P::Intent>(parameters);
  auto entry = co_await provider.snapshot(intent, context);
  co_return eraseEntry(std::move(entry));
}

template <class P>
boost::asio::awaitable<AnyTimeline> erasedTimeline(P provider, boost::json::object parameters,
                                                   TimelineProviderContext context) {
  auto intent = decodeIntent<typename P::Intent>(parameters);
  auto timeline = co_await provider.timeline(intent, context);
  AnyTimeline out;
  out.policy = timeline.policy;
  for (auto& entry : timeline.entries) out.entries.push_back(eraseEntry(std::move(entry)));
  co_return out;
}

template <class P>
boost::asio::awaitable<std::vector<AnyRecommendation>> erasedRecommendations(P provider) {
  auto recommendations = co_await provider.recommendations();
  std::vector<AnyRecommendation> out;
  for (const auto& r : recommendations) {
    out.push_back(AnyRecommendation{encodeIntent(r.intent), r.description});
  }
  co_return out;
}

}  // namespace detail

template <class I, AppIntentTimelineProvider P>
[[nodiscard]] WidgetConfiguration AppIntentConfiguration(std::string kind, P provider,
                                                         WidgetConfiguration::Content content) {
  static_assert(std::is_same_v<I, typename P::Intent>, "the provider serves another intent");
  WidgetConfiguration c;
  c.kind_ = std::move(kind);
  c.intent_ = makeIntentType<I>();
  c.families_ = {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge,
                 WidgetFamily::systemExtraLarge};
  c.placeholder_ = [provider](const TimelineProviderContext& context) {
    return detail::eraseEntry(provider.placeholder(context));
  };
  c.snapshot_ = [provider](boost::json::object parameters, TimelineProviderContext context) {
    return detail::erasedSnapshot<P>(provider, std::move(parameters), context);
  };
  c.timeline_ = [provider](boost::json::object parameters, TimelineProviderContext context) {
    return detail::erasedTimeline<P>(provider, std::move(parameters), context);
  };
  c.recommendations_ = [provider] { return detail::erasedRecommendations<P>(provider); };
  c.content_ = std::move(content);
  return c;
}

}  // namespace platform
