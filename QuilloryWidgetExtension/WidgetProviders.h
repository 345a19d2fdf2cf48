// The timeline providers of the three widgets, and the selection rules they apply to the card
// list.
//
// Every snapshot and timeline moves to the main actor, loads the card list anew through the card
// store's actor and builds exactly one entry from it; a timeline holds that entry with the reload
// policy never, so it stays until the configuration changes or all timelines are reloaded. The
// placeholder is made on the caller's thread without reading the list. Nothing fails: a list
// that cannot be read leaves the store's previous list, and what matches nothing falls back to
// the sample card `placeholderItem()` or an empty list as each rule says.
//
// The selection functions are pure and work on a list already read (stored order: favourites
// first, each part by name).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <vector>

#include "QuilloryWidgetExtension/CardUsageWidgetConfigurationAppIntent.h"
#include "QuilloryWidgetExtension/ViewMultipleCards.h"
#include "QuilloryWidgetExtension/ViewSelectedCard.h"
#include "QuilloryWidgetExtension/WidgetEntries.h"
#include "platform/widgetkit/TimelineProvider.h"

namespace quillory {

// ---- Selection rules

// Whether a stored card is the one the configuration names; the first test that holds decides:
// the card's uuid text equals the entity's id; no card is configured and the card has no uuid;
// the card's name equals the entity's id; the card's barcode equals the entity's display text.
[[nodiscard]] bool itemMatchesCard(const CodableItem& item, const ViewSelectedCard& configuration);

// The single widget's card: `placeholderItem()` for the open-app entity; else the first match;
// else in a preview the first stored card (or `placeholderItem()` for an empty list), otherwise
// `placeholderItem()`.
[[nodiscard]] CodableItem singleCardFor(const std::vector<CodableItem>& items,
                                        const ViewSelectedCard& configuration, bool isPreview);

// Caps by family: small, medium, large and any other family.
[[nodiscard]] std::size_t usageCardLimit(platform::WidgetFamily family);     // 4, 6, 12, 1
[[nodiscard]] std::size_t favoriteCardLimit(platform::WidgetFamily family);  // 3, 5, 11, 0

// The usage widget's cards: stably sorted by use count (absent counts as 0) or by last use
// (absent counts as the Unix epoch), latest or largest first, cut to the family's cap.
[[nodiscard]] std::vector<CodableItem> usageCardsFor(const std::vector<CodableItem>& items,
                                                     CardUsageWidgetSortOption sortOption,
                                                     platform::WidgetFamily family);

// The multiple-cards widget's cards: the chosen cards in configured order (an entity takes the
// first card whose uuid text, name or barcode equals its id), or without a chosen list (absent or
// empty) the favourites then the others cut to the family's cap; `placeholderItem()` appended
// when the chosen list holds the open-app entity; then repeated uuids (and repeated absence of
// one) dropped, the first kept.
[[nodiscard]] std::vector<CodableItem> multipleCardsFor(const std::vector<CodableItem>& items,
                                                        const ViewMultipleCards& configuration,
                                                        platform::WidgetFamily family);

// ---- Entry operations (load, then select)

[[nodiscard]] boost::asio::awaitable<SingleBarcodeWidgetEntry> makeSingleCardEntry(
    ViewSelectedCard configuration, bool isPreview);
[[nodiscard]] boost::asio::awaitable<MultipleCardWidgetSimpleEntry> makeMultipleCardEntry(
    ViewMultipleCards configuration, platform::WidgetFamily family);
[[nodiscard]] boost::asio::awaitable<MultipleCardWidgetSimpleEntry> makeUsageEntry(
    CardUsageWidgetConfigurationAppIntent configuration, platform::WidgetFamily family);

// ---- Providers

struct SingleBarcodeWidgetProvider {
  using Intent = ViewSelectedCard;
  using Entry = SingleBarcodeWidgetEntry;

  [[nodiscard]] Entry placeholder(const platform::TimelineProviderContext& context) const;
  [[nodiscard]] boost::asio::awaitable<Entry> snapshot(
      Intent configuration, platform::TimelineProviderContext context) const;
  [[nodiscard]] boost::asio::awaitable<platform::Timeline<Entry>> timeline(
      Intent configuration, platform::TimelineProviderContext context) const;
  [[nodiscard]] boost::asio::awaitable<std::vector<platform::AppIntentRecommendation<Intent>>>
  recommendations() const;
};

struct MultipleCardWidgetProvider {
  using Intent = ViewMultipleCards;
  using Entry = MultipleCardWidgetSimpleEntry;

  [[nodiscard]] Entry placeholder(const platform::TimelineProviderContext& context) const;
  [[nodiscard]] boost::asio::awaitable<Entry> snapshot(
      Intent configuration, platform::TimelineProviderContext context) const;
  [[nodiscard]] boost::asio::awaitable<platform::Timeline<Entry>> timeline(
      Intent configuration, platform::TimelineProviderContext context) const;
  [[nodiscard]] boost::asio::awaitable<std::vector<platform::AppIntentRecommendation<Intent>>>
  recommendations() const;
};

struct CardUsageWidgetProvider {
  using Intent = CardUsageWidgetConfigurationAppIntent;
  using Entry = MultipleCardWidgetSimpleEntry;

  [[nodiscard]] Entry placeholder(const platform::TimelineProviderContext& context) const;
  [[nodiscard]] boost::asio::awaitable<Entry> snapshot(
      Intent configuration, platform::TimelineProviderContext context) const;
  [[nodiscard]] boost::asio::awaitable<platform::Timeline<Entry>> timeline(
      Intent configuration, platform::TimelineProviderContext context) const;
  [[nodiscard]] boost::asio::awaitable<std::vector<platform::AppIntentRecommendation<Intent>>>
  recommendations() const;
};

}  // namespace quillory
