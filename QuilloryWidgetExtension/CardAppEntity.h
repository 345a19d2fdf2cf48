// The card as the intent system sees it, and the query through which the system lists, resolves
// and searches cards.
//
// `id` is the card's uuid in upper-case hyphenated text when it has one, else its name; "1" is
// reserved for `openAppEntity()`, which stands for opening the app rather than for a card.
// `displayString` is the card's name, or its barcode payload when the name is empty. Equality
// compares `id` only.
//
// The entity and the query's declaration are shared with the watch extension, which has its own
// bodies for the query's three operations and for `openAppEntity` (its own string table); the
// phone's bodies are in CardAppEntityQuery.cpp. On the phone the query reads the card list only
// through `CardsManager::shared()`'s actor and loads the list only when it is still empty; its
// operations run on no particular executor, keep nothing between calls and never fail:
// identifiers that match no card are answered with "[Not Found]" entities, so a configuration
// that points to a deleted card still shows an entry.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appintents/AppEntity.h"

namespace quillory {

struct CodableItem;
struct CardAppEntityQuery;

struct CardAppEntity {
  static constexpr std::string_view typeName = "CardAppEntity";

  std::string id;
  std::string displayString;

  using DefaultQuery = CardAppEntityQuery;

  // The entity of a stored card (phone only).
  [[nodiscard]] static CardAppEntity of(const CodableItem& item);

  [[nodiscard]] static platform::TypeDisplayRepresentation typeDisplayRepresentation();
  [[nodiscard]] platform::DisplayRepresentation displayRepresentation() const;

  // Stored form: {"id", "displayString"}; a value without a text "id" reads as nothing.
  [[nodiscard]] boost::json::value toJSON() const;
  [[nodiscard]] static std::optional<CardAppEntity> fromJSON(const boost::json::value& stored);

  friend bool operator==(const CardAppEntity& a, const CardAppEntity& b) { return a.id == b.id; }
};

// The reserved id of the open-app entity.
inline constexpr std::string_view kOpenAppEntityID = "1";

// id "1", display text the localized "[Open Quillory app]".
[[nodiscard]] CardAppEntity openAppEntity();

struct CardAppEntityQuery {
  // `openAppEntity()`, then the favourite cards' entities, then the others', each in stored
  // order. Cards that yield the same id are all listed.
  [[nodiscard]] boost::asio::awaitable<std::vector<CardAppEntity>> suggestedEntities() const;
  // The suggested entities whose id is requested (each once, in suggested order), then one
  // "[Not Found]" entity per requested id that none has, in request order.
  [[nodiscard]] boost::asio::awaitable<std::vector<CardAppEntity>> entitiesFor(
      const std::vector<std::string>& identifiers) const;
  // The suggested entities whose lower-cased id or display text contains the lower-cased text.
  [[nodiscard]] boost::asio::awaitable<std::vector<CardAppEntity>> entitiesMatching(
      const std::string& text) const;
};

// The pure steps of the phone's query, over a card list already read.
[[nodiscard]] std::vector<CardAppEntity> suggestedEntities(const std::vector<CodableItem>& items);
[[nodiscard]] std::vector<CardAppEntity> entitiesFor(const std::vector<CardAppEntity>& suggested,
                                                     const std::vector<std::string>& identifiers);
// The entities of `suggested` whose lower-cased id or display text contains the lower-cased
// `text` (locale-independent lower-casing), in order; shared by both extensions.
[[nodiscard]] std::vector<CardAppEntity> entitiesMatching(
    const std::vector<CardAppEntity>& suggested, std::string_view text);

}  // namespace quillory
