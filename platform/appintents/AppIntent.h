// App intents: typed parameters, their stored form, and the descriptions the system shows.
//
// An intent type `I` is a default-constructible value record whose default member values are the
// parameters' defaults. It provides:
//   static constexpr std::string_view typeName;       the type's name (what the host stores)
//   static IntentMetadata metadata();                 title, conformances, migrated class name
//   static auto parameters();                         a std::tuple of `parameter(&I::member,
//   {...})` boost::asio::awaitable<IntentResult<V>> perform() const;   V is void for an empty
//   result
// and, when it is predictable:
//   static std::vector<IntentPrediction<I>> predictionConfiguration();
//
// The stored form of an intent (a configuration saved with a placed widget, a request of the
// host) is a JSON object from parameter key to value; `decodeIntent` reads it leniently: an
// absent, null or unreadable value leaves the parameter at its default.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/appintents/AppEntity.h"
#include "platform/appintents/AppEnum.h"
#include "platform/appintents/IntentWidgetFamily.h"

namespace platform {

// ---- Parameter descriptions

enum class ParameterKind { flag, text, integer, appEnum, entity };

// The largest number of values a list parameter takes, per widget family.
struct IntentCollectionSize {
  std::vector<std::pair<IntentWidgetFamily, int>> perFamily;
  std::optional<int> otherwise;  // families not listed; nullopt: unlimited

  [[nodiscard]] std::optional<int> limit(IntentWidgetFamily family) const {
    for (const auto& [f, n] : perFamily) {
      if (f == family) return n;
    }
    return otherwise;
  }
};

struct ParameterMetadata {
  std::string key{};
  std::string title{};
  std::optional<std::string> description{};
  std::optional<IntentCollectionSize> collectionSize{};
  bool requestValueDialog = false;
  bool disambiguationDialog = false;
  // Filled in from the intent's type: what kind of value, whether it may be absent, whether it
  // is a list, its default (the default-constructed intent's value) and the offered values of
  // an app enum (raw text and display name).
  ParameterKind kind = ParameterKind::text;
  std::string valueType{};
  bool isOptional = false;
  bool isList = false;
  boost::json::value defaultValue{};
  std::vector<std::pair<std::string, std::string>> offeredValues{};
};

// A parameter summary sentence: literal texts and parameter references in order. An empty
// summary shows no sentence at all, which differs from having none (the platform's default).
struct ParameterSummary {
  struct Parameter {
    std::string key;
  };
  std::vector<std::variant<std::string, Parameter>> parts;
};

struct IntentMetadata {
  std::string title{};
  std::optional<std::string> description{};
  std::optional<std::string> intentClassName{};  // set for an intent migrated from an older class
  bool isWidgetConfiguration = false;
  bool isPredictable = false;
  bool isForegroundContinuable = false;
  std::optional<ParameterSummary> parameterSummary{};
};

template <class I>
struct IntentPrediction {
  std::vector<std::string> parameterKeys;
  std::function<DisplayRepresentation(const I&)> displayRepresentation;
};

template <class V = void>
struct IntentResult {
  std::optional<V> value;
};
template <>
struct IntentResult<void> {};

// ---- Stored form of parameter values

template <class T, class Enable = void>
struct ParameterCodec;

class EntityType;
template <AppEntity E>
EntityType makeEntityType();

template <>
struct ParameterCodec<bool> {
  static constexpr ParameterKind kind = ParameterKind::flag;
  static std::string valueType() { return "Bool"; }
  static boost::json::value encode(bool v) { return v; }
  static boost::json::value display(bool v) { return v ? "On" : "Off"; }
  static std::optional<bool> decode(const boost::json::value& v) {
    if (v.is_bool()) return v.get_bool();
    return std::nullopt;
  }
  static void offered(ParameterMetadata&) {}
  static void entityTypes(std::vector<EntityType>&) {}
};

template <>
struct ParameterCodec<std::string> {
  static constexpr ParameterKind kind = ParameterKind::text;
  static std::string valueType() { return "String"; }
  static boost::json::value encode(const std::string& v) { return boost::json::string(v); }
  static boost::json::value display(const std::string& v) { return boost::json::string(v); }
  static std::optional<std::string> decode(const boost::json::value& v) {
    if (v.is_string()) return std::string(v.get_string());
    return std::nullopt;
  }
  static void offered(ParameterMetadata&) {}
  static void entityTypes(std::vector<EntityType>&) {}
};

template <>
struct ParameterCodec<std::int64_t> {
  static constexpr ParameterKind kind = ParameterKind::integer;
  static std::string valueType() { return "Int"; }
  static boost::json::value encode(std::int64_t v) { return v; }
  static boost::json::value display(std::int64_t v) {
    return boost::json::string(std::to_string(v));
  }
  static std::optional<std::int64_t> decode(const boost::json::value& v) {
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<std::int64_t>(v.get_uint64());
    }
    return std::nullopt;
  }
  static void offered(ParameterMetadata&) {}
  static void entityTypes(std::vector<EntityType>&) {}
};

template <class E>
struct ParameterCodec<E, std::enable_if_t<AppEnum<E>>> {
  static constexpr ParameterKind kind = ParameterKind::appEnum;
  static std::string valueType() { return std::string(AppEnumTraits<E>::typeDisplayName); }
  static boost::json::value encode(E v) { return boost::json::string(rawValue(v)); }
  static boost::json::value display(E v) { return boost::json::string(caseDisplayName(v)); }
  static std::optional<E> decode(const boost::json::value& v) {
    if (!v.is_string()) return std::nullopt;
    return enumFromRawValue<E>(v.get_string());
  }
  static void offered(ParameterMetadata& m) {
    for (const auto& c : allCases<E>()) m.offeredValues.emplace_back(c.rawValue, c.displayName);
  }
  static void entityTypes(std::vector<EntityType>&) {}
};

template <class E>
struct ParameterCodec<E, std::enable_if_t<AppEntity<E>>> {
  static constexpr ParameterKind kind = ParameterKind::entity;
  static std::string valueType() { return E::typeDisplayRepresentation().name; }
  static boost::json::value encode(const E& v) { return v.toJSON(); }
  static boost::json::value display(const E& v) {
    return boost::json::string(v.displayRepresentation().title);
  }
  static std::optional<E> decode(const boost::json::value& v) { return E::fromJSON(v); }
  static void offered(ParameterMetadata&) {}
  static void entityTypes(std::vector<EntityType>& out);
};

template <class T>
struct ParameterCodec<std::optional<T>> {
  using Inner = ParameterCodec<T>;
  static constexpr ParameterKind kind = Inner::kind;
  static std::string valueType() { return Inner::valueType(); }
  static boost::json::value encode(const std::optional<T>& v) {
    return v ? Inner::encode(*v) : boost::json::value(nullptr);
  }
  static boost::json::value display(const std::optional<T>& v) {
    return v ? Inner::display(*v) : boost::json::value(nullptr);
  }
  // The outer nullopt means "unreadable"; null reads as an absent value.
  static std::optional<std::optional<T>> decode(const boost::json::value& v) {
    if (v.is_null()) return std::optional<T>();
    auto inner = Inner::decode(v);
    if (!inner) return std::nullopt;
    return std::optional<T>(std::move(*inner));
  }
  static void offered(ParameterMetadata& m) { Inner::offered(m); }
  static void entityTypes(std::vector<EntityType>& out) { Inner::entityTypes(out); }
};

template <class T>
struct ParameterCodec<std::vector<T>> {
  using Inner = ParameterCodec<T>;
  static constexpr ParameterKind kind = Inner::kind;
  static std::string valueType() { return Inner::valueType(); }
  static boost::json::value encode(const std::vector<T>& v) {
    boost::json::array out;
    for (const auto& e : v) out.push_back(Inner::encode(e));
    return out;
  }
  static boost::json::value display(const std::vector<T>& v) {
    std::string text;
    for (const auto& e : v) {
      boost::json::value d = Inner::display(e);
      if (!d.is_string()) continue;
      if (!text.empty()) text += ", ";
      text += d.get_string();
    }
    return boost::json::string(text);
  }
  // Elements that cannot be read are left out.
  static std::optional<std::vector<T>> decode(const boost::json::value& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<T> out;
    for (const auto& e : v.get_array()) {
      if (auto d = Inner::decode(e)) out.push_back(std::move(*d));
    }
    return out;
  }
  static void offered(ParameterMetadata& m) { Inner::offered(m); }
  static void entityTypes(std::vector<EntityType>& out) { Inner::entityTypes(out); }
};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
struct IsList<std::optional<std::vector<T>>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ---- Parameters of an intent type

template <class I, class T>
struct IntentParameter {
  T I::*member;
  ParameterMetadata metadata;
};

template <class I, class T>
[[nodiscard]] IntentParameter<I, T> parameter(T I::*member, ParameterMetadata metadata) {
  return {member, std::move(metadata)};
}

template <class I>
concept AppIntentType = std::default_initializable<I> && requires(const I& intent) {
  { I::typeName } -> std::convertible_to<std::string_view>;
  { I::metadata() } -> std::convertible_to<IntentMetadata>;
  I::parameters();
  intent.perform();
};

template <class I>
concept PredictableIntentType = AppIntentType<I> && requires {
  { I::predictionConfiguration() } -> std::convertible_to<std::vector<IntentPrediction<I>>>;
};

// The parameter descriptions of `I`, completed from the parameter types and defaults.
template <AppIntentType I>
[[nodiscard]] std::vector<ParameterMetadata> parameterMetadata() {
  std::vector<ParameterMetadata> out;
  const I defaults{};
  std::apply(
      [&](const auto&... p) {
        (
            [&] {
              using T = std::remove_cvref_t<decltype(defaults.*(p.member))>;
              using Codec = ParameterCodec<T>;
              ParameterMetadata m = p.metadata;
              m.kind = Codec::kind;
              m.valueType = Codec::valueType();
              m.isOptional = IsOptional<T>::value;
              m.isList = IsList<T>::value;
              m.defaultValue = Codec::encode(defaults.*(p.member));
              Codec::offered(m);
              out.push_back(std::move(m));
            }(),
            ...);
      },
      I::parameters());
  return out;
}

template <AppIntentType I>
[[nodiscard]] boost::json::object encodeIntent(const I& intent) {
  boost::json::object out;
  std::apply(
      [&](const auto&... p) {
        ((out[p.metadata.key] =
              ParameterCodec<std::remove_cvref_t<decltype(intent.*(p.member))>>::encode(
                  intent.*(p.member))),
         ...);
      },
      I::parameters());
  return out;
}

// The display text of each parameter value (null for an absent value).
template <AppIntentType I>
[[nodiscard]] boost::json::object displayTexts(const I& intent) {
  boost::json::object out;
  std::apply(
      [&](const auto&... p) {
        ((out[p.metadata.key] =
              ParameterCodec<std::remove_cvref_t<decltype(intent.*(p.member))>>::display(
                  intent.*(p.member))),
         ...);
      },
      I::parameters());
  return out;
}

// Reads the stored parameters leniently (see above); unknown keys are ignored.
template <AppIntentType I>
[[nodiscard]] I decodeIntent(const boost::json::object& stored) {
  I intent{};
  std::apply(
      [&](const auto&... p) {
        (
            [&] {
              using T = std::remove_cvref_t<decltype(intent.*(p.member))>;
              const boost::json::value* v = stored.if_contains(p.metadata.key);
              if (v == nullptr) return;
              if (auto d = ParameterCodec<T>::decode(*v)) intent.*(p.member) = std::move(*d);
            }(),
            ...);
      },
      I::parameters());
  return intent;
}

// The summary sentence of a configuration: literal parts as they are, a parameter as its
// display text (an entity's title, an enum case's display name), or as the parameter's title
// when it has no value. nullopt for an intent without summary of its own.
[[nodiscard]] std::optional<std::string> renderParameterSummary(
    const std::optional<ParameterSummary>& summary, const std::vector<ParameterMetadata>& params,
    const boost::json::object& displayTexts);

}  // namespace platform
