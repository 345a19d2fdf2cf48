// App entities and their queries: the values that the intent system lets a person pick.
//
// An entity type `E` provides:
//   E::typeName                               the type's name, as the host names it
//   E::id                                     its identifier text
//   E::typeDisplayRepresentation()            the type's name as the system shows it
//   e.displayRepresentation()                 title (and optional subtitle) of one value
//   E::DefaultQuery                           a default-constructible query type (below)
//   e.toJSON(), E::fromJSON(value)            the stored form of a parameter value; fromJSON
//                                             answers nullopt for a value it cannot read
//   equality                                  as the entity defines it
//
// A string query `Q` for `E` (`EntityStringQuery`) answers, as coroutines:
//   q.suggestedEntities()                     the options offered in the parameter editor
//   q.entitiesFor(identifiers)                the entities for stored identifiers
//   q.entitiesMatching(text)                  the entities found by a typed search text
// The option list and its default choice are the platform's: the suggested list, no default.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DisplayRepresentation {
  std::string title;
  std::optional<std::string> subtitle{};
  std::optional<std::string> image{};  // a symbol or asset name; none when absent

  bool operator==(const DisplayRepresentation&) const = default;
};

struct TypeDisplayRepresentation {
  std::string name;
  std::optional<std::string> numericFormat;
};

template <class Q, class E>
concept EntityStringQuery = std::default_initializable<Q> &&
    requires(const Q& q, const std::vector<std::string>& ids, const std::string& text) {
  { q.suggestedEntities() } -> std::same_as<boost::asio::awaitable<std::vector<E>>>;
  { q.entitiesFor(ids) } -> std::same_as<boost::asio::awaitable<std::vector<E>>>;
  { q.entitiesMatching(text) } -> std::same_as<boost::asio::awaitable<std::vector<E>>>;
};

template <class E>
concept AppEntity = std::equality_comparable<E> &&
    requires(const E& e, const boost::json::value& stored) {
  { E::typeName } -> std::convertible_to<std::string_view>;
  { e.id } -> std::convertible_to<std::string>;
  { E::typeDisplayRepresentation() } -> std::convertible_to<TypeDisplayRepresentation>;
  { e.displayRepresentation() } -> std::convertible_to<DisplayRepresentation>;
  { e.toJSON() } -> std::convertible_to<boost::json::value>;
  { E::fromJSON(stored) } -> std::same_as<std::optional<E>>;
  typename E::DefaultQuery;
} && EntityStringQuery<typename E::DefaultQuery, E>;

}  // namespace platform
