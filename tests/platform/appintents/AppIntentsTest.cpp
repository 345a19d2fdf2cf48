/*
 * Exercises the intent layer with a test entity, an enum and an intent. Fruit supplies JSON
 * conversion and a default query, Size gets its cases through AppEnumTraits, and PickFruit
 * declares its parameters as member pointers with keys and titles. makeIntentType turns these
 * static members into a type-erased description that normalizes stored parameters, renders the
 * summary and performs. An IntentRegistry adds lookup by name and migration from an older class
 * name. Async calls are driven to completion on the main actor by run(), while the fixture holds a
 * ConcurrencyRuntime for each test.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/appintents/IntentRegistry.h"
#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/concurrency/MainActor.h"

namespace {

namespace json = boost::json;
using platform::awaitable;

struct Fruit {
  static constexpr std::string_view typeName = "Fruit";
  std::string id;
  std::string name;

  // Equality looks only at the id, so two fruits with different names but the same id are equal.
  bool operator==(const Fruit& other) const { return id == other.id; }
  static platform::TypeDisplayRepresentation typeDisplayRepresentation() { return {"Fruit", {}}; }
  [[nodiscard]] platform::DisplayRepresentation displayRepresentation() const {
    return {name, {}, {}};
  }
  [[nodiscard]] json::value toJSON() const {
    return json::object{{"id", id}, {"displayString", name}};
  }
  // A missing or non-string id rejects the value, while a missing or non-string name just becomes
  // an empty string.
  static std::optional<Fruit> fromJSON(const json::value& v) {
    if (!v.is_object()) return std::nullopt;
    const auto* id = v.get_object().if_contains("id");
    const auto* name = v.get_object().if_contains("displayString");
    if (id == nullptr || !id->is_string()) return std::nullopt;
    return Fruit{std::string(id->get_string()),
                 name != nullptr && name->is_string() ? std::string(name->get_string()) : ""};
  }

  struct DefaultQuery {
    awaitable<std::vector<Fruit>> suggestedEntities() const {
      co_return std::vector<Fruit>{{"a", "Apple"}, {"b", "Banana"}};
    }
    awaitable<std::vector<Fruit>> entitiesFor(const std::vector<std::string>& ids) const {
      std::vector<Fruit> out;
      // One placeholder per requested id, duplicates included, so asking for {"x","x"} gives two
      // entries.
      for (const auto& id : ids) out.push_back({id, "?"});
      co_return out;
    }
    awaitable<std::vector<Fruit>> entitiesMatching(const std::string& text) const {
      // Echoes the search text as both id and name, which the matching test checks.
      co_return std::vector<Fruit>{{text, text}};
    }
  };
};

enum class Size { small, large };

}  // namespace

template <>
struct platform::AppEnumTraits<Size> {
  static constexpr std::string_view typeDisplayName = "Size";
  static std::span<const AppEnumCase<Size>> cases() {
    // The raw texts are what stored parameters hold, matched with letter case; the display texts
    // are what offeredValues exposes.
    static constexpr AppEnumCase<Size> kCases[] = {{Size::small, "small", "Small"},
                                                   {Size::large, "large", "Large"}};
    return kCases;
  }
};

namespace {

struct PickFruit {
  static constexpr std::string_view typeName = "PickFruit";
  std::optional<Fruit> fruit;
  std::optional<std::vector<Fruit>> basket;
  // These initial values are what normalize writes when a stored value is missing or unreadable.
  Size size = Size::large;
  bool ripe = true;

  static platform::IntentMetadata metadata() {
    platform::IntentMetadata m;
    m.title = "Pick Fruit";
    // Under this older class name, migrate also finds this type.
    m.intentClassName = "PickFruitIntent";
    m.isWidgetConfiguration = true;
    // Renders as "Pick ", then the fruit's display text or the parameter's title, then "!".
    m.parameterSummary = platform::ParameterSummary{
        {std::string("Pick "), platform::ParameterSummary::Parameter{"fruit"}, std::string("!")}};
    return m;
  }
  static auto parameters() {
    // The tuple order becomes the order of type.parameters, so basket is index 1 and size index 2.
    // Small widgets allow two basket items, and every other family falls back to one.
    return std::tuple{
        platform::parameter(&PickFruit::fruit, {.key = "fruit", .title = "Fruit"}),
        platform::parameter(&PickFruit::basket,
                            {.key = "basket",
                             .title = "Basket",
                             .collectionSize =
                                 platform::IntentCollectionSize{
                                     {{platform::IntentWidgetFamily::systemSmall, 2}}, 1}}),
        platform::parameter(&PickFruit::size, {.key = "size", .title = "Size"}),
        platform::parameter(&PickFruit::ripe, {.key = "ripe", .title = "Ripe"}),
    };
  }
  awaitable<platform::IntentResult<Fruit>> perform() const {
    // With no fruit the result has no value, which serializes as "{}".
    co_return platform::IntentResult<Fruit>{fruit};
  }
};

template <class T>
T run(awaitable<T> op) {
  // Drives the main actor until the operation finishes, then returns its value.
  return platform::MainActor::runUntilComplete(std::move(op));
}

class AppIntents : public ::testing::Test {
 protected:
  platform::ConcurrencyRuntime runtime_;
};

TEST_F(AppIntents, DecodesStoredParametersLenientlyKeepingDefaults) {
  struct Case {
    const char* stored;
    const char* normalized;
  } cases[] = {
      {R"({})", R"({"fruit":null,"basket":null,"size":"large","ripe":true})"},
      {R"({"fruit":{"id":"a","displayString":"Apple"},"size":"small","ripe":false})",
       R"({"fruit":{"id":"a","displayString":"Apple"},"basket":null,"size":"small","ripe":false})"},
      // Letter case matters for an enum's raw text; unreadable values keep the default.
      {R"({"size":"Small","ripe":"yes","fruit":42})",
       R"({"fruit":null,"basket":null,"size":"large","ripe":true})"},
      // An empty list stays a list; unreadable elements are left out; unknown keys are dropped.
      {R"({"basket":[],"extra":1})", R"({"fruit":null,"basket":[],"size":"large","ripe":true})"},
      {R"({"basket":[{"id":"b","displayString":"B"},7]})",
       R"({"fruit":null,"basket":[{"id":"b","displayString":"B"}],"size":"large","ripe":true})"},
  };
  const auto type = platform::makeIntentType<PickFruit>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Normalizing writes every declared key in declaration order, with null for absent optionals.
    EXPECT_EQ(json::serialize(type.normalize(json::parse(c.stored).as_object())), c.normalized);
  }
}

TEST_F(AppIntents, DescribesParametersFromTheirTypes) {
  const auto type = platform::makeIntentType<PickFruit>();
  ASSERT_EQ(type.parameters.size(), 4u);
  const auto& basket = type.parameters[1];
  EXPECT_TRUE(basket.isList);
  EXPECT_TRUE(basket.isOptional);
  EXPECT_EQ(basket.kind, platform::ParameterKind::entity);
  // A family without its own entry falls back to the collection's default limit.
  EXPECT_EQ(basket.collectionSize->limit(platform::IntentWidgetFamily::systemSmall), 2);
  EXPECT_EQ(basket.collectionSize->limit(platform::IntentWidgetFamily::systemLarge), 1);
  const auto& size = type.parameters[2];
  // The default is the enum's raw text, taken from the member's initial value.
  EXPECT_EQ(size.defaultValue, json::value("large"));
  ASSERT_EQ(size.offeredValues.size(), 2u);
  EXPECT_EQ(size.offeredValues[0].first, "small");
  EXPECT_EQ(size.offeredValues[1].second, "Large");
  ASSERT_EQ(type.entityTypes.size(), 1u);
  EXPECT_EQ(type.entityTypes[0].typeName, "Fruit");
}

TEST_F(AppIntents, MigratesOlderClassByParameterKey) {
  platform::IntentRegistry registry;
  registry.add(platform::makeIntentType<PickFruit>());
  const auto old = json::parse(
      R"({"fruit":{"identifier":"a","displayString":"Apple"},
          "basket":[{"identifier":"b","displayString":"Banana"}],"gone":true})");
  // Older stored entities used "identifier", which migration rewrites to "id"; keys the type does
  // not declare are dropped.
  auto m = registry.migrate("PickFruitIntent", old.as_object());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->typeName, "PickFruit");
  EXPECT_EQ(m->parameters.at("fruit").at("id"), "a");
  EXPECT_EQ(m->parameters.at("basket").at(0).at("id"), "b");
  EXPECT_FALSE(m->parameters.contains("gone"));
  // The current type name is accepted too; lookup is case-sensitive, and unknown names give
  // nothing.
  EXPECT_EQ(registry.migrate("PickFruit", {})->typeName, "PickFruit");
  EXPECT_FALSE(registry.migrate("pickfruitintent", {}));
  EXPECT_FALSE(registry.migrate("Other", {}));
}

TEST_F(AppIntents, RendersSummaryWithValueOrParameterTitle) {
  const auto type = platform::makeIntentType<PickFruit>();
  // The summary uses the chosen value's display text; without a value it uses the parameter's
  // title.
  EXPECT_EQ(
      type.summary(json::parse(R"({"fruit":{"id":"a","displayString":"Apple"}})").as_object()),
      "Pick Apple!");
  EXPECT_EQ(type.summary({}), "Pick Fruit!");
  // An empty summary renders as empty text, while an absent one renders as nullopt.
  EXPECT_EQ(platform::renderParameterSummary(platform::ParameterSummary{}, {}, {}), "");
  EXPECT_EQ(platform::renderParameterSummary(std::nullopt, {}, {}), std::nullopt);
}

TEST_F(AppIntents, PerformsAndQueriesThroughErasedTypes) {
  platform::IntentRegistry registry;
  registry.add(platform::makeIntentType<PickFruit>());
  const auto* intent = registry.intentType("PickFruit");
  ASSERT_NE(intent, nullptr);
  const auto withFruit = json::parse(R"({"fruit":{"id":"a","displayString":"Apple"}})");
  EXPECT_EQ(json::serialize(run(intent->perform(withFruit.as_object()))),
            R"({"value":{"id":"a","displayString":"Apple"}})");
  // Without a fruit the result has no "value" key.
  EXPECT_EQ(json::serialize(run(intent->perform({}))), "{}");

  const auto* entity = registry.entityType("Fruit");
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(run(entity->suggestedEntities()).size(), 2u);
  // Duplicate ids give duplicate entities, in request order.
  EXPECT_EQ(json::serialize(run(entity->entitiesFor({"x", "x"}))),
            R"([{"id":"x","displayString":"?"},{"id":"x","displayString":"?"}])");
  EXPECT_EQ(run(entity->entitiesMatching("kiwi")).at(0).at("id"), "kiwi");
}

}  // namespace
