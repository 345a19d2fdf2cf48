// Selection rules of the widget providers and the intent types, on card lists built in memory.
// (The host tests run the same rules through a real extension process and card list file.)
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuilloryWidgetExtension/CardAppEntity.h"
#include "QuilloryWidgetExtension/WidgetProviders.h"
#include "platform/appintents/IntentRegistry.h"

namespace quillory {
namespace {

using platform::WidgetFamily;

// Builds an in-memory card whose barcode is "b-" plus the name (so "Gym" gets "b-Gym"). Cases that
// need a card without UUID pass withUUID = false; otherwise a random UUID is set.
CodableItem card(std::string name, std::optional<std::int64_t> useCount = std::nullopt,
                 bool withUUID = true) {
  static int counter = 0;
  CodableItem item;
  item.name = std::move(name);
  item.barcode = "b-" + item.name;
  item.useCount = useCount;
  if (withUUID) item.uuid = platform::UUID::random();
  ++counter;
  return item;
}

// Reduces a result to its names in order, so ordering and filtering can be compared as plain
// string lists.
std::vector<std::string> namesOf(const std::vector<CodableItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name);
  return out;
}

// Each family maps to the expected size of the usage list and of the multiple-card list built from
// an empty choice. Twenty cards exceed every cap, so the sizes show the caps themselves.
TEST(Providers, CapsDependOnTheFamily) {
  struct Case {
    WidgetFamily family;
    std::size_t usage;
    std::size_t favorites;
  } cases[] = {
      {WidgetFamily::systemSmall, 4, 3},     {WidgetFamily::systemMedium, 6, 5},
      {WidgetFamily::systemLarge, 12, 11},   {WidgetFamily::systemExtraLarge, 1, 0},
      {WidgetFamily::accessoryInline, 1, 0}, {WidgetFamily::accessoryCircular, 1, 0},
  };
  std::vector<CodableItem> items;
  // Names c100 to c119 with use counts 0 to 19 give every card a distinct count.
  for (int i = 0; i < 20; ++i) items.push_back(card("c" + std::to_string(100 + i), i));
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::toString(c.family));
    EXPECT_EQ(usageCardsFor(items, CardUsageWidgetSortOption::mostUsed, c.family).size(), c.usage);
    EXPECT_EQ(multipleCardsFor(items, ViewMultipleCards{}, c.family).size(), c.favorites);
  }
}

TEST(Providers, UsageSortIsStableAndCountsAbsentValuesAsZeroOrEpoch) {
  // A and C tie at 5 and must keep their input order. B has no count and ranks as zero, so it
  // falls behind D at 2.
  const std::vector<CodableItem> byCount{card("A", 5), card("B"), card("C", 5), card("D", 2)};
  EXPECT_EQ(namesOf(usageCardsFor(byCount, CardUsageWidgetSortOption::mostUsed,
                                  WidgetFamily::systemMedium)),
            (std::vector<std::string>{"A", "C", "D", "B"}));

  // A use before the epoch sorts after the cards never used, which count as used at the epoch.
  std::vector<CodableItem> byDate{card("old"), card("never1"), card("new"), card("never2")};
  // "old" was used an hour before the epoch and "new" an hour after; the two never-used cards rank
  // as the epoch and keep their relative order between them.
  byDate[0].lastUsed = platform::Instant{platform::Instant::unixEpoch().sinceReferenceDate - 3600};
  byDate[2].lastUsed = platform::Instant{platform::Instant::unixEpoch().sinceReferenceDate + 3600};
  EXPECT_EQ(namesOf(usageCardsFor(byDate, CardUsageWidgetSortOption::lastUsed,
                                  WidgetFamily::systemMedium)),
            (std::vector<std::string>{"new", "never1", "never2", "old"}));
}

// Each case pairs a card with an optional chosen entity and whether itemMatchesCard accepts them.
// A UUID card with no entity fails, while a UUID-less card with no entity passes. The id is
// compared with the UUID text and the name, the display text with the barcode, and the name
// comparison is case-sensitive.
TEST(Providers, ItemMatchesCardTestsInOrder) {
  CodableItem withUUID = card("Name");
  CodableItem without = card("Gym", std::nullopt, false);
  const std::string uuidText = withUUID.uuid->uuidString();
  struct Case {
    const CodableItem* item;
    std::optional<CardAppEntity> entity;
    bool matches;
  } cases[] = {
      {&withUUID, CardAppEntity{uuidText, "x"}, true},
      {&withUUID, std::nullopt, false},
      {&without, std::nullopt, true},
      {&withUUID, CardAppEntity{"Name", "x"}, true},   // name equals the id
      {&without, CardAppEntity{"x", "b-Gym"}, true},   // barcode equals the display text
      {&without, CardAppEntity{"b-Gym", "x"}, false},  // the barcode is not compared with the id
      {&withUUID, CardAppEntity{"name", "x"}, false},
  };
  for (const auto& c : cases) {
    // The trace shows id/displayString, or "no card" for the empty choice.
    SCOPED_TRACE(c.entity ? c.entity->id + "/" + c.entity->displayString : "no card");
    EXPECT_EQ(itemMatchesCard(*c.item, ViewSelectedCard{c.entity}), c.matches);
  }
}

// A has a UUID; Gym and Pool have none, so only Gym, the first of them chosen, may survive.
TEST(Providers, MultipleCardsKeepOnlyTheFirstCardWithoutUuid) {
  const std::vector<CodableItem> items{card("A"), card("Gym", std::nullopt, false),
                                       card("Pool", std::nullopt, false)};
  ViewMultipleCards chosen{std::vector<CardAppEntity>{{"1", ""}, {"Gym", ""}, {"Pool", ""}}};
  // The sample card goes last, so the uuid-less card chosen before it stays.
  EXPECT_EQ(namesOf(multipleCardsFor(items, chosen, WidgetFamily::systemSmall)),
            (std::vector<std::string>{"Gym"}));
  // Choosing only the entity with id "1" yields the placeholder card instead of an empty list.
  ViewMultipleCards onlyOpen{std::vector<CardAppEntity>{{"1", ""}}};
  EXPECT_EQ(multipleCardsFor(items, onlyOpen, WidgetFamily::systemSmall),
            std::vector<CodableItem>{placeholderItem()});
}

// Placeholders need no stored cards: the single-card provider shows the placeholder card, the
// multiple-card one nothing, and the usage one a single placeholder card.
TEST(Providers, PlaceholdersAndRecommendationsNeedNoCards) {
  const platform::TimelineProviderContext context{};
  EXPECT_EQ(SingleBarcodeWidgetProvider{}.placeholder(context).item, placeholderItem());
  EXPECT_TRUE(MultipleCardWidgetProvider{}.placeholder(context).items.empty());
  EXPECT_EQ(CardUsageWidgetProvider{}.placeholder(context).items,
            std::vector<CodableItem>{placeholderItem()});
}

TEST(CardEntities, EntityOfACardAndEquality) {
  CodableItem gym = card("Gym", std::nullopt, false);
  // A card without UUID is identified by its name, which also serves as the display text.
  EXPECT_EQ(CardAppEntity::of(gym).id, "Gym");
  EXPECT_EQ(CardAppEntity::of(gym).displayString, "Gym");
  CodableItem unnamed = card("");
  // Created from lower-case text, but the entity id is expected in upper case; the empty name
  // makes the display text fall back to the barcode "b-".
  unnamed.uuid = platform::UUID::fromString("0a0b0c0d-0000-4000-8000-00000000abcd");
  const CardAppEntity e = CardAppEntity::of(unnamed);
  EXPECT_EQ(e.id, "0A0B0C0D-0000-4000-8000-00000000ABCD");
  EXPECT_EQ(e.displayString, "b-");
  // Equality looks at the id alone: the same id with different display texts is equal.
  EXPECT_EQ((CardAppEntity{"A", "x"}), (CardAppEntity{"A", "y"}));
  EXPECT_NE((CardAppEntity{"A", "x"}), (CardAppEntity{"B", "x"}));
}

TEST(CardEntities, SearchLowerCasesBothSides) {
  // The "İ"/"dotted" entry must not turn up for "id-", which the lower-cased query matches only in
  // "ID-1".
  const std::vector<CardAppEntity> suggested{
      openAppEntity(), {"ID-1", "My Gym"}, {"x", "Pool"}, {"İ", "dotted"}};
  auto ids = [&](std::string_view text) {
    std::vector<std::string> out;
    for (const auto& e : entitiesMatching(suggested, text)) out.push_back(e.id);
    return out;
  };
  EXPECT_EQ(ids("GYM"), std::vector<std::string>{"ID-1"});
  EXPECT_EQ(ids("id-"), std::vector<std::string>{"ID-1"});
  // "1" matches both the open-app entity's id and "ID-1", in suggestion order.
  EXPECT_EQ(ids("1"), (std::vector<std::string>{"1", "ID-1"}));
  EXPECT_EQ(ids("OPEN"), std::vector<std::string>{"1"});
  // An empty query returns nothing rather than every suggestion.
  EXPECT_TRUE(ids("").empty());
}

TEST(CardIntents, DescriptionsAndDecoding) {
  const auto single = platform::makeIntentType<ViewSelectedCard>();
  EXPECT_EQ(single.metadata.title, "View Selected Card");
  EXPECT_EQ(single.metadata.intentClassName, "ViewSelectedCardIntent");
  // The summary and the prediction read the card's displayString out of the JSON parameters.
  EXPECT_EQ(single.summary(
                boost::json::parse(R"({"card":{"id":"G","displayString":"Gym"}})").as_object()),
            "Display Gym card");
  const auto predictions = single.predictions(
      boost::json::parse(R"({"card":{"id":"G","displayString":"Gym"}})").as_object());
  ASSERT_EQ(predictions.size(), 1u);
  EXPECT_EQ(predictions[0].at("title"), "Open Gym card");
  EXPECT_EQ(predictions[0].at("subtitle"), "View and display barcode");

  const auto multiple = platform::makeIntentType<ViewMultipleCards>();
  // With no parameters the summary is empty.
  EXPECT_EQ(multiple.summary({}), "");
  // The collection limits are 4, 6 and 12, the same as the usage caps in CapsDependOnTheFamily,
  // and 1 for the rectangular accessory.
  const auto& size = *multiple.parameters.at(0).collectionSize;
  EXPECT_EQ(size.limit(WidgetFamily::systemSmall), 4);
  EXPECT_EQ(size.limit(WidgetFamily::systemMedium), 6);
  EXPECT_EQ(size.limit(WidgetFamily::systemLarge), 12);
  EXPECT_EQ(size.limit(WidgetFamily::accessoryRectangular), 1);

  // Raw values decode only with exact letter case; the empty string is rejected as well.
  for (const char* raw : {"lastUsed", "mostUsed", "LastUsed", "MOSTUSED", ""}) {
    SCOPED_TRACE(raw);
    const auto decoded = platform::enumFromRawValue<CardUsageWidgetSortOption>(raw);
    EXPECT_EQ(decoded.has_value(),
              std::string_view(raw) == "lastUsed" || std::string_view(raw) == "mostUsed");
  }
  const auto usage = platform::makeIntentType<CardUsageWidgetConfigurationAppIntent>();
  // The usage sort defaults to "lastUsed", and the second offered value is labelled "Most Used".
  EXPECT_EQ(usage.parameters.at(0).defaultValue, "lastUsed");
  EXPECT_EQ(usage.parameters.at(0).offeredValues.at(1).second, "Most Used");
}

}  // namespace
}  // namespace quillory
