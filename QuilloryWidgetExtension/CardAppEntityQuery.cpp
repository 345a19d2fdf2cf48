// The phone's bodies of the entity query: every card of the store's list is an entity.
#include <string_view>

#include "QuilloryWidgetExtension/CardAppEntity.h"
#include "QuilloryWidgetExtension/CardStoreAccess.h"
#include "QuilloryWidgetExtension/CodableItem.h"
#include "platform/foundation/Localization.h"

namespace quillory {
namespace {

// Display text of the placeholder entities made for requested ids that match no card.
constexpr std::string_view kNotFound = "[Not Found]";

}  // namespace

CardAppEntity CardAppEntity::of(const CodableItem& item) {
  CardAppEntity entity;
  // A card without a uuid falls back to its name, so two such cards with the same name share an
  // id.
  entity.id = item.uuid ? item.uuid->uuidString() : item.name;
  entity.displayString = item.name.empty() ? item.barcode : item.name;
  return entity;
}

CardAppEntity openAppEntity() {
  return CardAppEntity{std::string(kOpenAppEntityID), platform::localized("[Open Quillory app]")};
}

std::vector<CardAppEntity> suggestedEntities(const std::vector<CodableItem>& items) {
  std::vector<CardAppEntity> out;
  // Room for every card plus the open-app entity.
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
    // Each suggested entity is taken at most once; the break stops at its first matching id, even
    // when that id is requested twice.
    for (const auto& id : identifiers) {
      if (entity.id == id) {
        out.push_back(entity);
        break;
      }
    }
  }
  // Only the entities found above are searched, not the placeholders added below. So ["x","x"]
  // with no card "x" gives two "[Not Found]" entries.
  const std::size_t found = out.size();
  for (const auto& id : identifiers) {
    bool known = false;
    for (std::size_t i = 0; i < found && !known; ++i) known = out[i].id == id;
    if (!known) out.push_back(CardAppEntity{id, std::string(kNotFound)});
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
  // The suggested list is rebuilt on every call, so nothing is kept between calls.
  co_return quillory::entitiesFor(quillory::suggestedEntities(*items), ids);
}

boost::asio::awaitable<std::vector<CardAppEntity>> CardAppEntityQuery::entitiesMatching(
    const std::string& text) const {
  // Copied before suspending, as in entitiesFor, because the caller's text need not outlive the
  // await.
  std::string needle = text;
  CardsManager::CardList items = co_await cardsLoadedWhenEmpty();
  co_return quillory::entitiesMatching(quillory::suggestedEntities(*items), needle);
}

}  // namespace quillory
