#include "QuilloryWidgetExtension/CardAppEntity.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <boost/json/object.hpp>

#include "QuilloryWidgetExtension/CardStoreAccess.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"

namespace quillory {
namespace {

constexpr std::string_view kNotFound = "[Not Found]";

// Lower-casing by the root locale's rules, so a search finds the same cards in every language.
std::string lowercasedIndependently(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

CardAppEntity CardAppEntity::of(const CodableItem& item) {
  CardAppEntity entity;
  entity.id = item.uuid ? item.uuid->uuidString() : item.name;
  entity.displayString = item.name.empty() ? item.barcode : item.name;
  return entity;
}

platform::TypeDisplayRepresentation CardAppEntity::typeDisplayRepresentation() {
  static const platform::TypeDisplayRepresentation representation{"Card", std::nullopt};
  return representation;
}

platform::DisplayRepresentation CardAppEntity::displayRepresentation() const {
  // The card's own text is the only value of the title, so it is shown unchanged.
  return platform::DisplayRepresentation{displayString, std::nullopt, std::nullopt};
}

boost::json::value CardAppEntity::toJSON() const {
  return boost::json::object{{"id", id}, {"displayString", displayString}};
}

std::optional<CardAppEntity> CardAppEntity::fromJSON(const boost::json::value& stored) {
  if (!stored.is_object()) return std::nullopt;
  const auto& o = stored.get_object();
  const boost::json::value* id = o.if_contains("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  CardAppEntity entity;
  entity.id = id->get_string();
  if (const boost::json::value* shown = o.if_contains("displayString");
      shown != nullptr && shown->is_string()) {
    entity.displayString = shown->get_string();
  }
  return entity;
}

CardAppEntity openAppEntity() {
  return CardAppEntity{std::string(kOpenAppEntityID), platform::localized("[Open Quillory app]")};
}

std::vector<CardAppEntity> suggestedEntities(const std::vector<CodableItem>& items) {
  std::vector<CardAppEntity> out;
  out.reserve(items.size() + 1);
  out.push_back(openAppEntity());
  for (const auto& item : items) {
    if (item.favorite) out.push_back(CardAppEntity::of(item));
  }
  for (const auto& item : items) {
    if (!item.favorite) out.push_back(CardAppEntity::of(item));
  }
  return out;
}

std::vector<CardAppEntity> entitiesFor(const std::vector<CardAppEntity>& suggested,
                                       const std::vector<std::string>& identifiers) {
  std::vector<CardAppEntity> out;
  for (const auto& entity : suggested) {
    for (const auto& id : identifiers) {
      if (entity.id == id) {
        out.push_back(entity);
        break;
      }
    }
  }
  const std::size_t found = out.size();
  for (const auto& id : identifiers) {
    bool known = false;
    for (std::size_t i = 0; i < found && !known; ++i) known = out[i].id == id;
    if (!known) out.push_back(CardAppEntity{id, std::string(kNotFound)});
  }
  return out;
}

std::vector<CardAppEntity> entitiesMatching(const std::vector<CardAppEntity>& suggested,
                                            std::string_view text) {
  const std::string needle = lowercasedIndependently(text);
  std::vector<CardAppEntity> out;
  for (const auto& entity : suggested) {
    if (platform::text::contains(lowercasedIndependently(entity.id), needle) ||
        platform::text::contains(lowercasedIndependently(entity.displayString), needle)) {
      out.push_back(entity);
    }
  }
  return out;
}

boost::asio::awaitable<std::vector<CardAppEntity>> CardAppEntityQuery::suggestedEntities() const {
  CardsManager::CardList items = co_await cardsLoadedWhenEmpty();
  co_return quillory::suggestedEntities(*items);
}

boost::asio::awaitable<std::vector<CardAppEntity>> CardAppEntityQuery::entitiesFor(
    const std::vector<std::string>& identifiers) const {
  // Copied before the first suspension: the caller's list need not outlive it.
  std::vector<std::string> ids = identifiers;
  CardsManager::CardList items = co_await cardsLoadedWhenEmpty();
  co_return quillory::entitiesFor(quillory::suggestedEntities(*items), ids);
}

boost::asio::awaitable<std::vector<CardAppEntity>> CardAppEntityQuery::entitiesMatching(
    const std::string& text) const {
  std::string needle = text;
  CardsManager::CardList items = co_await cardsLoadedWhenEmpty();
  co_return quillory::entitiesMatching(quillory::suggestedEntities(*items), needle);
}

}  // namespace quillory
