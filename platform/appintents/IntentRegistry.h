// Type-erased intent and entity types: what the intent system knows of a program's intents
// without their C++ types. The widget extension main uses these to answer the host's entity
// queries, intent performs and configuration migrations; widget configurations carry the
// `IntentType` of their intent.
//
// Every operation that reaches program code is a coroutine; the caller picks the executor. None
// throws for bad stored values: parameters decode leniently (AppIntent.h).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appintents/AppIntent.h"

namespace platform {

class EntityType {
 public:
  std::string typeName;
  std::string typeDisplayName;
  // Each answers a list of stored entity values (the entity's JSON form).
  std::function<boost::asio::awaitable<boost::json::array>()> suggestedEntities;
  std::function<boost::asio::awaitable<boost::json::array>(std::vector<std::string>)> entitiesFor;
  std::function<boost::asio::awaitable<boost::json::array>(std::string)> entitiesMatching;
};

namespace detail {
template <AppEntity E>
boost::json::array encodeEntities(const std::vector<E>& entities) {
  boost::json::array out;
  for (const auto& e : entities) out.push_back(e.toJSON());
  return out;
}
template <AppEntity E>
boost::asio::awaitable<boost::json::array> suggested() {
  typename E::DefaultQuery query;
  std::vector<E> found = co_await query.suggestedEntities();
  co_return encodeEntities(found);
}
template <AppEntity E>
boost::asio::awaitable<boost::json::array> forIdentifiers(std::vector<std::string> ids) {
  typename E::DefaultQuery query;
  std::vector<E> found = co_await query.entitiesFor(ids);
  co_return encodeEntities(found);
}
template <AppEntity E>
boost::asio::awaitable<boost::json::array> matching(std::string text) {
  typename E::DefaultQuery query;
  std::vector<E> found = co_await query.entitiesMatching(text);
  co_return encodeEntities(found);
}
}  // namespace detail

template <AppEntity E>
[[nodiscard]] EntityType makeEntityType() {
  EntityType t;
  t.typeName = E::typeName;
  t.typeDisplayName = E::typeDisplayRepresentation().name;
  t.suggestedEntities = &detail::suggested<E>;
  t.entitiesFor = &detail::forIdentifiers<E>;
  t.entitiesMatching = &detail::matching<E>;
  return t;
}

template <class E>
void ParameterCodec<E, std::enable_if_t<AppEntity<E>>>::entityTypes(std::vector<EntityType>& out) {
  for (const auto& t : out) {
    if (t.typeName == E::typeName) return;
  }
  out.push_back(makeEntityType<E>());
}

class IntentType {
 public:
  std::string typeName;
  IntentMetadata metadata;
  std::vector<ParameterMetadata> parameters;
  std::vector<EntityType> entityTypes;  // of the entity parameters

  // The stored parameters read and written back: known keys only, defaults filled in.
  std::function<boost::json::object(const boost::json::object&)> normalize;
  // The summary sentence for stored parameters (nullopt: the platform's default, none).
  std::function<std::optional<std::string>(const boost::json::object&)> summary;
  // The predictions for stored parameters: [{"parameters":[...],"title","subtitle"}].
  std::function<boost::json::array(const boost::json::object&)> predictions;
  // Runs the intent; answers {"value": ...} for a result with a value, else {}.
  std::function<boost::asio::awaitable<boost::json::object>(boost::json::object)> perform;
};

namespace detail {
template <class V>
boost::json::object encodeResult(const IntentResult<V>& result) {
  boost::json::object out;
  if constexpr (!std::is_void_v<V>) {
    if (result.value) out["value"] = ParameterCodec<V>::encode(*result.value);
  }
  return out;
}
template <AppIntentType I>
boost::asio::awaitable<boost::json::object> performStored(boost::json::object stored) {
  const I intent = decodeIntent<I>(stored);
  auto result = co_await intent.perform();
  co_return encodeResult(result);
}
}  // namespace detail

template <AppIntentType I>
[[nodiscard]] IntentType makeIntentType() {
  IntentType t;
  t.typeName = std::string(I::typeName);
  t.metadata = I::metadata();
  t.parameters = parameterMetadata<I>();
  std::apply(
      [&](const auto&... p) {
        ((ParameterCodec<std::remove_cvref_t<decltype(I{}.*(p.member))>>::entityTypes(
             t.entityTypes)),
         ...);
      },
      I::parameters());
  t.normalize = [](const boost::json::object& stored) {
    return encodeIntent(decodeIntent<I>(stored));
  };
  t.summary = [params = t.parameters](const boost::json::object& stored) {
    return renderParameterSummary(I::metadata().parameterSummary, params,
                                  displayTexts(decodeIntent<I>(stored)));
  };
  t.predictions = [](const boost::json::object& stored) {
    boost::json::array out;
    if constexpr (PredictableIntentType<I>) {
      const I intent = decodeIntent<I>(stored);
      for (const auto& prediction : I::predictionConfiguration()) {
        DisplayRepresentation shown = prediction.displayRepresentation(intent);
        boost::json::array keys;
        for (const auto& k : prediction.parameterKeys) keys.emplace_back(k);
        boost::json::object p{{"parameters", std::move(keys)}, {"title", shown.title}};
        p["subtitle"] = shown.subtitle ? boost::json::value(*shown.subtitle) : nullptr;
        out.push_back(std::move(p));
      }
    }
    return out;
  };
  t.perform = &detail::performStored<I>;
  return t;
}

// A list parameter value with more entries than its collection size allows in a widget family.
struct CollectionSizeExcess {
  std::string key;
  int limit = 0;
  std::size_t count = 0;
};

// The first list parameter of `type` whose value in `parameters` (stored form) holds more entries
// than `family` allows; nullopt when every list fits. The parameter editor never lets a person
// pick more, so a widget's provider may rely on the limit and apply no cap of its own.
[[nodiscard]] std::optional<CollectionSizeExcess> collectionSizeExcess(
    const IntentType& type, const boost::json::object& parameters, IntentWidgetFamily family);

// A configuration after migration: the current intent type's name and its parameters.
struct MigratedConfiguration {
  std::string typeName;
  boost::json::object parameters;
};

// The intents and entities a program declares. Lookups are by type name; `migrate` also
// accepts an older intent class name that a type declares as its `intentClassName`, keeping
// the parameters whose keys the new type has. Values saved by an older class may name an
// entity by "identifier" instead of "id"; both are read.
class IntentRegistry {
 public:
  void add(IntentType type);

  [[nodiscard]] const IntentType* intentType(std::string_view typeName) const;
  [[nodiscard]] const EntityType* entityType(std::string_view typeName) const;
  [[nodiscard]] const std::vector<IntentType>& intentTypes() const { return intents_; }
  [[nodiscard]] const std::vector<EntityType>& entityTypes() const { return entities_; }

  // nullopt when no intent type has that name or class name.
  [[nodiscard]] std::optional<MigratedConfiguration> migrate(
      std::string_view className, const boost::json::object& stored) const;

  // The description of an intent type as the host shows it.
  [[nodiscard]] static boost::json::object describe(const IntentType& type);

 private:
  std::vector<IntentType> intents_;
  std::vector<EntityType> entities_;
};

}  // namespace platform
