/*
 * Two ways to get the shared store's card list. The first reloads only when the list is null or
 * empty, and the second always reloads before reading. Both pass the result through orEmpty, so
 * neither yields null.
 */
#include "QuilloryWidgetExtension/CardStoreAccess.h"

namespace quillory {
namespace {

CardsManager::CardList orEmpty(CardsManager::CardList list) {
  if (list) return list;
  // This list is made once and returned for every null snapshot.
  static const auto empty = std::make_shared<const std::vector<CodableItem>>();
  return empty;
}

}  // namespace

boost::asio::awaitable<CardsManager::CardList> cardsLoadedWhenEmpty() {
  CardsManager& store = CardsManager::shared();
  CardsManager::CardList list = co_await store.items();
  if (!list || list->empty()) {
    co_await store.loadItems();
    list = co_await store.items();
  }
  co_return orEmpty(std::move(list));
}

boost::asio::awaitable<CardsManager::CardList> cardsReloaded() {
  CardsManager& store = CardsManager::shared();
  co_await store.loadItems();
  CardsManager::CardList list = co_await store.items();
  co_return orEmpty(std::move(list));
}

}  // namespace quillory
