// Keeps the program's search index in step with one store of a coordinator.
//
// A subclass says what each object looks like in search (`attributeSet`, nothing by default, so
// only the objects it describes are indexed). `startSpotlightIndexing` brings the index up to date
// from the store's history (everything, the first time) and from then on follows every save into
// the store and every remote change of it, on a serial queue of its own, so saves never wait for
// the index. Deleted objects leave the index. A store without history tracking is indexed whole
// after each change.
//
// Thread-safety: the delegate may be used from any thread; `attributeSet` is called on the
// indexing queue with an object of the indexer's own context.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/coredata/PersistentStoreDescription.h"
#include "platform/coredata/SearchableIndex.h"

namespace platform {

class CoreDataCoreSpotlightDelegate {
 public:
  // Indexes into `index`, or into the program's default index when none is given.
  CoreDataCoreSpotlightDelegate(const PersistentStoreDescription& description,
                                std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                std::shared_ptr<SearchableIndex> index = nullptr);
  virtual ~CoreDataCoreSpotlightDelegate();
  CoreDataCoreSpotlightDelegate(const CoreDataCoreSpotlightDelegate&) = delete;
  CoreDataCoreSpotlightDelegate& operator=(const CoreDataCoreSpotlightDelegate&) = delete;

  void startSpotlightIndexing();
  void stopSpotlightIndexing();
  [[nodiscard]] bool isIndexingEnabled() const;

  // Waits until the queued indexing work is done (not from the main actor's own steps).
  void waitUntilIdle() const;

  [[nodiscard]] std::shared_ptr<SearchableIndex> searchableIndex() const;

  // Whether `index` already holds everything the store at `description` saved (its bookmark
  // stands at the store's newest transaction), found without loading the store: a search then
  // need not start an indexer to catch up. False whenever it cannot tell.
  [[nodiscard]] static bool isIndexCurrent(const PersistentStoreDescription& description,
                                           SearchableIndex& index);

  // What `object` looks like in search; nullopt leaves it out.
  [[nodiscard]] virtual std::optional<SearchableItemAttributeSet> attributeSet(
      const ManagedObject& object) const;

 protected:
  // A subclass calls this first in its destructor: the indexing queue stops calling
  // `attributeSet` (waiting for a call in progress) before the subclass is gone.
  void detachFromIndexing();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
