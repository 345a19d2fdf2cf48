// How the intents and providers reach the card list: only through the card store's actor.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "QuilloryWidgetExtension/CardsManager.h"

namespace quillory {

// The store's list; loads it first only when it is still empty (the entity query's rule).
[[nodiscard]] boost::asio::awaitable<CardsManager::CardList> cardsLoadedWhenEmpty();

// Loads the list anew, then reads it (the providers' rule: every request sees the current file).
[[nodiscard]] boost::asio::awaitable<CardsManager::CardList> cardsReloaded();

}  // namespace quillory
