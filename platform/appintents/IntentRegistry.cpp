/*
 * Implements the out-of-line parts of the registry. It renders a summary sentence from display
 * texts, finds a list parameter that is over its per-family size, and covers the registry's add,
 * lookups, migration and host description. Lookups scan vectors in insertion order by type name,
 * and `add` skips a name already present, so the first type registered under a name is the one
 * every lookup returns. Migration ends by passing parameters through the chosen type's
 * `normalize`.
 */
#include "platform/appintents/IntentRegistry.h"

#include <algorithm>

namespace platform {
namespace {

// Older intent classes stored an entity as {"identifier", "displayString"}.
boost::json::value upgradeEntityValue(const boost::json::value& v) {
  // Arrays are upgraded element by element, so every entity in a list parameter is handled.
  if (v.is_array()) {
    boost::json::array out;
    for (const auto& e : v.get_array()) out.push_back(upgradeEntityValue(e));
    return out;
  }
  // Non-object values are returned as they are; an object that already has "id" is returned
  // unchanged.
  if (!v.is_object()) return v;
  boost::json::object o = v.get_object();
  if (!o.contains("id")) {
    // Copied first: inserting "id" may move the object's elements.
    if (const auto* identifier = o.if_contains("identifier")) {
      // Example: {"identifier":"a","displayString":"A"} becomes the same object plus "id":"a"; the
      // old keys stay.
      boost::json::value id = *identifier;
      o["id"] = std::move(id);
    }
  }
  return o;
}

boost::json::value collectionSizeJSON(const IntentCollectionSize& size) {
  boost::json::object out;
  for (const auto& [family, n] : size.perFamily) out[toString(family)] = n;
  // An absent "otherwise" key means families not listed have no limit.
  if (size.otherwise) out["otherwise"] = *size.otherwise;
  return out;
}

}  // namespace

std::optional<std::string> renderParameterSummary(const std::optional<ParameterSummary>& summary,
                                                  const std::vector<ParameterMetadata>& params,
                                                  const boost::json::object& texts) {
  // An empty parts list gives an empty string, which is distinct from this nullopt.
  if (!summary) return std::nullopt;
  std::string out;
  for (const auto& part : summary->parts) {
    if (const auto* literal = std::get_if<std::string>(&part)) {
      out += *literal;
      continue;
    }
    const auto& key = std::get<ParameterSummary::Parameter>(part).key;
    const boost::json::value* text = texts.if_contains(key);
    // A null display text (absent value) or a non-string one falls back to the parameter's title.
    // A key that matches no parameter adds nothing to the sentence.
    if (text != nullptr && text->is_string()) {
      out += text->get_string();
      continue;
    }
    for (const auto& p : params) {
      if (p.key == key) out += p.title;
    }
  }
  return out;
}

std::optional<CollectionSizeExcess> collectionSizeExcess(const IntentType& type,
                                                         const boost::json::object& parameters,
                                                         IntentWidgetFamily family) {
  for (const auto& p : type.parameters) {
    if (!p.isList || !p.collectionSize) continue;
    const std::optional<int> limit = p.collectionSize->limit(family);
    const boost::json::value* value = parameters.if_contains(p.key);
    // A parameter is skipped when this family has no limit or the stored value is missing or not
    // an array.
    if (!limit || value == nullptr || !value->is_array()) continue;
    const std::size_t count = value->get_array().size();
    // A negative limit counts as zero, so any entry exceeds it. Example: limit 3 with 4 stored
    // entries answers {key, 3, 4}.
    if (count > static_cast<std::size_t>(std::max(*limit, 0))) {
      return CollectionSizeExcess{p.key, *limit, count};
    }
  }
  return std::nullopt;
}

void IntentRegistry::add(IntentType type) {
  // Entity types are registered even when the intent's own name is a duplicate and the intent is
  // dropped.
  for (const auto& entity : type.entityTypes) {
    if (entityType(entity.typeName) == nullptr) entities_.push_back(entity);
  }
  if (intentType(type.typeName) == nullptr) intents_.push_back(std::move(type));
}

const IntentType* IntentRegistry::intentType(std::string_view typeName) const {
  for (const auto& t : intents_) {
    if (t.typeName == typeName) return &t;
  }
  return nullptr;
}

const EntityType* IntentRegistry::entityType(std::string_view typeName) const {
  for (const auto& t : entities_) {
    if (t.typeName == typeName) return &t;
  }
  return nullptr;
}

std::optional<MigratedConfiguration> IntentRegistry::migrate(
    std::string_view className, const boost::json::object& stored) const {
  // An exact type name match wins over any type that declares `className` as its older class.
  if (const IntentType* current = intentType(className)) {
    return MigratedConfiguration{current->typeName, current->normalize(stored)};
  }
  for (const auto& t : intents_) {
    // The first registered type that declares this class name is used.
    if (!t.metadata.intentClassName || *t.metadata.intentClassName != className) continue;
    boost::json::object kept;
    for (const auto& p : t.parameters) {
      const boost::json::value* v = stored.if_contains(p.key);
      if (v == nullptr) continue;
      // Keys the new type lacks are dropped, and only entity-kind values get the "identifier"
      // upgrade.
      kept[p.key] = p.kind == ParameterKind::entity ? upgradeEntityValue(*v) : *v;
    }
    return MigratedConfiguration{t.typeName, t.normalize(kept)};
  }
  return std::nullopt;
}

boost::json::object IntentRegistry::describe(const IntentType& type) {
  boost::json::object out;
  out["type"] = type.typeName;
  out["title"] = type.metadata.title;
  out["description"] =
      type.metadata.description ? boost::json::value(*type.metadata.description) : nullptr;
  out["intentClassName"] =
      type.metadata.intentClassName ? boost::json::value(*type.metadata.intentClassName) : nullptr;
  boost::json::array conformances;
  // The migrated conformance comes from the presence of `intentClassName`, not from a flag of its
  // own.
  if (type.metadata.isWidgetConfiguration) conformances.emplace_back("WidgetConfigurationIntent");
  if (type.metadata.intentClassName) conformances.emplace_back("CustomIntentMigratedAppIntent");
  if (type.metadata.isPredictable) conformances.emplace_back("PredictableIntent");
  if (type.metadata.isForegroundContinuable) {
    conformances.emplace_back("ForegroundContinuableIntent");
  }
  out["conformances"] = std::move(conformances);
  boost::json::array params;
  for (const auto& p : type.parameters) {
    boost::json::object o;
    o["key"] = p.key;
    o["title"] = p.title;
    o["description"] = p.description ? boost::json::value(*p.description) : nullptr;
    o["valueType"] = p.valueType;
    o["optional"] = p.isOptional;
    o["list"] = p.isList;
    o["default"] = p.defaultValue;
    // Only app enum parameters fill `offeredValues`, so other kinds omit the key entirely.
    if (!p.offeredValues.empty()) {
      boost::json::array offered;
      for (const auto& [raw, name] : p.offeredValues) {
        offered.push_back(boost::json::object{{"value", raw}, {"displayName", name}});
      }
      o["offeredValues"] = std::move(offered);
    }
    if (p.collectionSize) o["collectionSize"] = collectionSizeJSON(*p.collectionSize);
    params.push_back(std::move(o));
  }
  out["parameters"] = std::move(params);
  return out;
}

}  // namespace platform
