/*
 * Defines the sort option's enum cases and the configuration intent's metadata; the intent's
 * perform does nothing and returns an empty result.
 */
#include "QuilloryWidgetExtension/CardUsageWidgetConfigurationAppIntent.h"

using quillory::CardUsageWidgetSortOption;

std::span<const platform::AppEnumCase<CardUsageWidgetSortOption>>
platform::AppEnumTraits<CardUsageWidgetSortOption>::cases() {
  // Each case pairs a value with its stored raw text and its display title, and cases() returns
  // them in this order.
  static constexpr AppEnumCase<CardUsageWidgetSortOption> kCases[] = {
      {CardUsageWidgetSortOption::lastUsed, "lastUsed", "Last Used"},
      {CardUsageWidgetSortOption::mostUsed, "mostUsed", "Most Used"},
  };
  return kCases;
}

namespace quillory {

platform::IntentMetadata CardUsageWidgetConfigurationAppIntent::metadata() {
  platform::IntentMetadata m;
  m.title = "Card Usage Configuration";
  m.isWidgetConfiguration = true;
  return m;
}

boost::asio::awaitable<platform::IntentResult<>> CardUsageWidgetConfigurationAppIntent::perform()
    const {
  co_return platform::IntentResult<>{};
}

}  // namespace quillory
