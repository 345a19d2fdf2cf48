// The widget extension's card list store.
//
// `CardsManager` keeps the cards of the card list file "Items/items.json" (in the app-group
// container, else in the program's Application Support folder), sorted by name with favourites
// first. It is an actor: every operation runs on its own serial executor, one at a time, and a load
// has no suspension point, so a reader never sees a half-built list. The store never writes the
// file and never watches it; each `loadItems` reads and decodes the whole file afresh, unless a
// load that ends after the call already read it whole and saw the file stay the same throughout:
// that load answers the call (the process's first request would otherwise read the list twice,
// once for the initial load and once for the request), and its log lines are logged again.
//
// Order of the list: ascending by the name lower-cased in the current locale and compared by
// Unicode code points after canonical composition (NFC), not by a locale collation; stable, so
// equal names keep their file order; then, stably, every favourite before every other card.
//
// Reading: the file is read with plain reads, never mapped, since the containing app may rewrite
// it in place while we read; a file that changes during the read fails the load like a broken one.
//
// Failures never throw: a missing or unreadable file or a file that is not a valid card list logs
// one warning through `log` and leaves the previous list (empty before the first success).
//
//   co_await CardsManager::shared().loadItems();
//   auto cards = co_await CardsManager::shared().items();
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "QuilloryWidgetExtension/CodableItem.h"
#include "platform/concurrency/Actor.h"
#include "platform/concurrency/Task.h"

namespace quillory {

class CardsManager : public platform::Actor {
 public:
  // An immutable snapshot of the list; cheap to hand out and safe to read from any thread.
  using CardList = std::shared_ptr<const std::vector<CodableItem>>;

  // The one store of the process, made on first use and kept until the process ends.
  [[nodiscard]] static CardsManager& shared();

  // The store of the current device: finds the "Items" folder (creating it when missing; a
  // failure is logged) and starts a task that loads the list, without waiting for it. The store
  // must outlive that task (`initialLoad()`).
  CardsManager();
  // A store over a given "Items" folder (nullopt: none), with no initial load.
  explicit CardsManager(std::optional<std::filesystem::path> queuePath);

  // Reads, decodes and sorts the card list file; on the store's actor.
  [[nodiscard]] platform::awaitable<void> loadItems();
  // The last successfully loaded list; on the store's actor.
  [[nodiscard]] platform::awaitable<CardList> items();

  // Set once at creation.
  [[nodiscard]] const std::optional<std::filesystem::path>& queuePath() const { return queuePath_; }
  // The initializer's load task (an empty handle for a store made over a given folder).
  [[nodiscard]] const platform::Task<void>& initialLoad() const { return initialLoad_; }

 private:
  platform::awaitable<void> loadOnActor(std::uint64_t numberedBeforeCall);
  platform::awaitable<CardList> itemsOnActor();
  void load(std::uint64_t numberedBeforeCall);
  void read();

  // Set once at creation.
  std::optional<std::filesystem::path> queuePath_;
  platform::Task<void> initialLoad_;
  // On the store's actor only.
  std::shared_ptr<std::vector<CodableItem>> items_;  // handed out read-only
  // Loads are numbered before they check the file a last time, so a call that saw a smaller
  // number came before that check.
  std::atomic<std::uint64_t> loadsNumbered_{0};
  // On the store's actor only: the latest load, when it read the whole file and the file stayed
  // the same from before its opening to after its reading.
  struct SteadyLoad {
    std::uint64_t number = 0;
    std::size_t bytes = 0;
  };
  std::optional<SteadyLoad> steady_;
};

}  // namespace quillory
