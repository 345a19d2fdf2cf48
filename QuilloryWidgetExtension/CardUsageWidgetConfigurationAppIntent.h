// The card-usage widget's configuration intent and its sort option.
//
// `CardUsageWidgetSortOption` is an app enum stored as its raw text ("lastUsed", "mostUsed");
// any other text, also in another letter case, reads as no value.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "platform/appintents/AppIntent.h"

namespace quillory {

enum class CardUsageWidgetSortOption { lastUsed, mostUsed };

}  // namespace quillory

template <>
struct platform::AppEnumTraits<quillory::CardUsageWidgetSortOption> {
  static constexpr std::string_view typeDisplayName = "Card Usage Sort Option";
  static std::span<const AppEnumCase<quillory::CardUsageWidgetSortOption>> cases();
};

namespace quillory {

struct CardUsageWidgetConfigurationAppIntent {
  static constexpr std::string_view typeName = "CardUsageWidgetConfigurationAppIntent";

  CardUsageWidgetSortOption sortOption = CardUsageWidgetSortOption::lastUsed;

  CardUsageWidgetConfigurationAppIntent() = default;
  explicit CardUsageWidgetConfigurationAppIntent(CardUsageWidgetSortOption option)
      : sortOption(option) {}

  [[nodiscard]] static platform::IntentMetadata metadata();
  [[nodiscard]] static auto parameters() {
    return std::tuple{platform::parameter(&CardUsageWidgetConfigurationAppIntent::sortOption,
                                          {.key = "sortOption", .title = "Card Sort Option"})};
  }

  // The platform's default for a widget configuration intent: nothing.
  [[nodiscard]] boost::asio::awaitable<platform::IntentResult<>> perform() const;
};

}  // namespace quillory
