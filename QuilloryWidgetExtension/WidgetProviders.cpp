/*
 * Implements the three widget timeline providers and the pure rules that pick cards from the
 * stored list. Each snapshot or timeline goes through a `make*Entry` function, which runs an
 * `*OnMain` coroutine on the main actor. That coroutine awaits `cardsReloaded()`, applies
 * `singleCardFor`, `multipleCardsFor` or `usageCardsFor` to the list, and stamps the entry with
 * the current time. A timeline wraps that one entry with a never-reload policy. Placeholders and
 * recommendations are built directly, without reading the list.
 */
#include "QuilloryWidgetExtension/WidgetProviders.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "QuilloryWidgetExtension/CardStoreAccess.h"
#include "platform/concurrency/MainActor.h"

namespace quillory {
namespace {

using platform::WidgetFamily;

// Entry dates come from the system wall clock at the moment the entry is built.
platform::Date now() { return std::chrono::system_clock::now(); }

bool isOpenAppEntity(const CardAppEntity& entity) { return entity.id == kOpenAppEntityID; }

// Unlike `itemMatchesCard`, the barcode is compared with the entity's id here, not its display
// text.
bool chosenBy(const CodableItem& item, const CardAppEntity& entity) {
  return (item.uuid && item.uuid->uuidString() == entity.id) || item.name == entity.id ||
         item.barcode == entity.id;
}

// Keeps the first item for each uuid value, counting "no uuid" as one value. For example, uuids A,
// none, A, none keep only the first two items. Each item is checked against every uuid kept so
// far.
std::vector<CodableItem> withoutRepeatedUUIDs(std::vector<CodableItem> items) {
  std::vector<std::optional<platform::UUID>> seen;
  std::vector<CodableItem> out;
  for (auto& item : items) {
    if (std::find(seen.begin(), seen.end(), item.uuid) != seen.end()) continue;
    seen.push_back(item.uuid);
    out.push_back(std::move(item));
  }
  return out;
}

boost::asio::awaitable<SingleBarcodeWidgetEntry> singleEntryOnMain(ViewSelectedCard configuration,
                                                                   bool isPreview) {
  // The list is read through the handle `cardsReloaded()` yields; the selection rules only read
  // it.
  CardsManager::CardList items = co_await cardsReloaded();
  // `isPreview` lets a gallery preview show a stored card when nothing matches.
  co_return SingleBarcodeWidgetEntry{now(), singleCardFor(*items, configuration, isPreview)};
}

boost::asio::awaitable<MultipleCardWidgetSimpleEntry> multipleEntryOnMain(
    ViewMultipleCards configuration, WidgetFamily family) {
  CardsManager::CardList items = co_await cardsReloaded();
  co_return MultipleCardWidgetSimpleEntry{now(), multipleCardsFor(*items, configuration, family)};
}

boost::asio::awaitable<MultipleCardWidgetSimpleEntry> usageEntryOnMain(
    CardUsageWidgetConfigurationAppIntent configuration, WidgetFamily family) {
  CardsManager::CardList items = co_await cardsReloaded();
  co_return MultipleCardWidgetSimpleEntry{now(),
                                          usageCardsFor(*items, configuration.sortOption, family)};
}

// A widget's timeline: the one entry, reloaded only when the app asks.
template <class Entry>
platform::Timeline<Entry> singleEntryTimeline(Entry entry) {
  platform::Timeline<Entry> timeline;
  timeline.entries.push_back(std::move(entry));
  // Never reload: the entry stays until the app or the system asks for a new timeline.
  timeline.policy = platform::TimelineReloadPolicy::never();
  return timeline;
}

}  // namespace

// The tests run in a fixed order and the first that holds decides. With no card configured, only a
// card without a uuid matches, so a list where every card has a uuid falls through to the caller's
// fallback.
bool itemMatchesCard(const CodableItem& item, const ViewSelectedCard& configuration) {
  const auto& card = configuration.card;
  if (card && item.uuid && item.uuid->uuidString() == card->id) return true;
  if (!card && !item.uuid) return true;
  if (card && item.name == card->id) return true;
  // The barcode is compared with the entity's display string, not its id.
  if (card && item.barcode == card->displayString) return true;
  return false;
}

CodableItem singleCardFor(const std::vector<CodableItem>& items,
                          const ViewSelectedCard& configuration, bool isPreview) {
  // The open-app entity short-circuits before any search, even when a stored card would match its
  // id.
  if (configuration.card && isOpenAppEntity(*configuration.card)) return placeholderItem();
  for (const auto& item : items) {
    if (itemMatchesCard(item, configuration)) return item;
  }
  // Reached only after no card matched. An empty list still gives the sample card.
  if (isPreview && !items.empty()) return items.front();
  return placeholderItem();
}

std::size_t usageCardLimit(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall:
      return 4;
    case WidgetFamily::systemMedium:
      return 6;
    case WidgetFamily::systemLarge:
      return 12;
    default:
      return 1;
  }
}

// Each system family's cap is one below the usage cap. Any other family gets 0, so without a
// chosen list that widget shows no cards.
std::size_t favoriteCardLimit(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall:
      return 3;
    case WidgetFamily::systemMedium:
      return 5;
    case WidgetFamily::systemLarge:
      return 11;
    default:
      return 0;
  }
}

std::vector<CodableItem> usageCardsFor(const std::vector<CodableItem>& items,
                                       CardUsageWidgetSortOption sortOption, WidgetFamily family) {
  // Sorting pointers keeps a large list (with its barcode pictures) from being copied whole.
  std::vector<const CodableItem*> order;
  order.reserve(items.size());
  for (const auto& item : items) order.push_back(&item);
  // The stable sort keeps stored order among ties: two cards with 5 uses stay in list order.
  if (sortOption == CardUsageWidgetSortOption::mostUsed) {
    std::stable_sort(order.begin(), order.end(), [](const CodableItem* a, const CodableItem* b) {
      // An absent count is taken as 0, so counts 3, none, 7 come out as 7, 3, none.
      return a->useCount.value_or(0) > b->useCount.value_or(0);
    });
  } else {
    const platform::Instant epoch = platform::Instant::unixEpoch();
    std::stable_sort(order.begin(), order.end(), [&](const CodableItem* a, const CodableItem* b) {
      // An absent last use is taken as the Unix epoch, so never-used cards sort after every card
      // used since then.
      return a->lastUsed.value_or(epoch) > b->lastUsed.value_or(epoch);
    });
  }
  // Only ever shrinks. A 3-card list in a large widget (cap 12) keeps all 3.
  order.resize(std::min(order.size(), usageCardLimit(family)));
  std::vector<CodableItem> out;
  // Only the kept cards are copied out of the stored list.
  for (const CodableItem* item : order) out.push_back(*item);
  return out;
}

std::vector<CodableItem> multipleCardsFor(const std::vector<CodableItem>& items,
                                          const ViewMultipleCards& configuration,
                                          WidgetFamily family) {
  std::vector<CodableItem> chosen;
  // An empty chosen list is treated like an absent one and falls back to favourites.
  const bool hasChosenList = configuration.cards && !configuration.cards->empty();
  if (hasChosenList) {
    for (const auto& entity : *configuration.cards) {
      // An entity with no matching card is skipped. An entity listed twice adds its card twice;
      // the uuid pass below removes the repeat.
      auto match = std::find_if(items.begin(), items.end(),
                                [&](const CodableItem& item) { return chosenBy(item, entity); });
      if (match != items.end()) chosen.push_back(*match);
    }
    // The sample card is appended once, at the end, wherever the open-app entity sits in the
    // chosen list.
    if (std::any_of(configuration.cards->begin(), configuration.cards->end(), isOpenAppEntity)) {
      chosen.push_back(placeholderItem());
    }
  } else {
    const std::size_t limit = favoriteCardLimit(family);
    // Two passes, favourites first, both stopping at the cap. A medium widget (cap 5) with 2
    // favourites gets those 2, then the first 3 other cards. The break leaves only the inner loop,
    // but the size check stops the second pass too.
    for (const bool favorites : {true, false}) {
      for (const auto& item : items) {
        if (chosen.size() >= limit) break;
        if (item.favorite == favorites) chosen.push_back(item);
      }
    }
  }
  // Repeats are removed after the cap is applied, so the result can hold fewer cards than the cap.
  return withoutRepeatedUUIDs(std::move(chosen));
}

boost::asio::awaitable<SingleBarcodeWidgetEntry> makeSingleCardEntry(ViewSelectedCard configuration,
                                                                     bool isPreview) {
  // Selection runs on the main actor; this coroutine only awaits the finished entry.
  co_return co_await platform::MainActor::run(
      singleEntryOnMain(std::move(configuration), isPreview));
}

boost::asio::awaitable<MultipleCardWidgetSimpleEntry> makeMultipleCardEntry(
    ViewMultipleCards configuration, WidgetFamily family) {
  co_return co_await platform::MainActor::run(
      multipleEntryOnMain(std::move(configuration), family));
}

boost::asio::awaitable<MultipleCardWidgetSimpleEntry> makeUsageEntry(
    CardUsageWidgetConfigurationAppIntent configuration, WidgetFamily family) {
  co_return co_await platform::MainActor::run(usageEntryOnMain(configuration, family));
}

// ---- SingleBarcodeWidgetProvider

SingleBarcodeWidgetEntry SingleBarcodeWidgetProvider::placeholder(
    const platform::TimelineProviderContext&) const {
  // Built synchronously from the sample card, without touching the store.
  return {now(), placeholderItem()};
}

boost::asio::awaitable<SingleBarcodeWidgetEntry> SingleBarcodeWidgetProvider::snapshot(
    Intent configuration, platform::TimelineProviderContext context) const {
  // Snapshot and timeline build the same entry; a timeline only adds the reload policy.
  co_return co_await makeSingleCardEntry(std::move(configuration), context.isPreview);
}

boost::asio::awaitable<platform::Timeline<SingleBarcodeWidgetEntry>>
SingleBarcodeWidgetProvider::timeline(Intent configuration,
                                      platform::TimelineProviderContext context) const {
  SingleBarcodeWidgetEntry entry =
      co_await makeSingleCardEntry(std::move(configuration), context.isPreview);
  co_return singleEntryTimeline(std::move(entry));
}

boost::asio::awaitable<std::vector<platform::AppIntentRecommendation<ViewSelectedCard>>>
SingleBarcodeWidgetProvider::recommendations() const {
  // A default configuration names no card, so it selects through the no-card rule of
  // `itemMatchesCard`.
  co_return std::vector<platform::AppIntentRecommendation<ViewSelectedCard>>{
      {ViewSelectedCard{}, "Open Quillory"}};
}

// ---- MultipleCardWidgetProvider

MultipleCardWidgetSimpleEntry MultipleCardWidgetProvider::placeholder(
    const platform::TimelineProviderContext&) const {
  // Empty items list, while the usage widget's placeholder shows one sample card.
  return {now(), {}};
}

boost::asio::awaitable<MultipleCardWidgetSimpleEntry> MultipleCardWidgetProvider::snapshot(
    Intent configuration, platform::TimelineProviderContext context) const {
  // The family sets the favourites cap when no cards are chosen.
  co_return co_await makeMultipleCardEntry(std::move(configuration), context.family);
}

boost::asio::awaitable<platform::Timeline<MultipleCardWidgetSimpleEntry>>
MultipleCardWidgetProvider::timeline(Intent configuration,
                                     platform::TimelineProviderContext context) const {
  MultipleCardWidgetSimpleEntry entry =
      co_await makeMultipleCardEntry(std::move(configuration), context.family);
  co_return singleEntryTimeline(std::move(entry));
}

boost::asio::awaitable<std::vector<platform::AppIntentRecommendation<ViewMultipleCards>>>
MultipleCardWidgetProvider::recommendations() const {
  co_return std::vector<platform::AppIntentRecommendation<ViewMultipleCards>>{
      {ViewMultipleCards{}, "View Multiple Cards"}};
}

// ---- CardUsageWidgetProvider

MultipleCardWidgetSimpleEntry CardUsageWidgetProvider::placeholder(
    const platform::TimelineProviderContext&) const {
  // One sample card stands in until the real list is read.
  return {now(), {placeholderItem()}};
}

boost::asio::awaitable<MultipleCardWidgetSimpleEntry> CardUsageWidgetProvider::snapshot(
    Intent configuration, platform::TimelineProviderContext context) const {
  co_return co_await makeUsageEntry(configuration, context.family);
}

boost::asio::awaitable<platform::Timeline<MultipleCardWidgetSimpleEntry>>
CardUsageWidgetProvider::timeline(Intent configuration,
                                  platform::TimelineProviderContext context) const {
  MultipleCardWidgetSimpleEntry entry = co_await makeUsageEntry(configuration, context.family);
  co_return singleEntryTimeline(std::move(entry));
}

boost::asio::awaitable<
    std::vector<platform::AppIntentRecommendation<CardUsageWidgetConfigurationAppIntent>>>
CardUsageWidgetProvider::recommendations() const {
  using Recommendation = platform::AppIntentRecommendation<CardUsageWidgetConfigurationAppIntent>;
  // One recommendation per sort option, offered in this order.
  co_return std::vector<Recommendation>{
      {CardUsageWidgetConfigurationAppIntent(CardUsageWidgetSortOption::lastUsed),
       "Show Recently Used Barcodes"},
      {CardUsageWidgetConfigurationAppIntent(CardUsageWidgetSortOption::mostUsed),
       "Show Most Used Barcodes"}};
}

}  // namespace quillory
