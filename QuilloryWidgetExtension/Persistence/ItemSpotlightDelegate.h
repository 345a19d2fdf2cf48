// `ItemSpotlightDelegate`: describes each stored `Item` to the search index.
//
// A card is found by its title (its name, else its barcode), by a description that says what the
// card shows, and by fixed keywords plus its barcode. Anything that is not an Item stays out of
// the index.
#pragma once

#include <memory>

#include "platform/coredata/CoreDataCoreSpotlightDelegate.h"

namespace quillory {

class ItemSpotlightDelegate : public platform::CoreDataCoreSpotlightDelegate {
 public:
  ItemSpotlightDelegate(const platform::PersistentStoreDescription& description,
                        std::shared_ptr<platform::PersistentStoreCoordinator> coordinator,
                        std::shared_ptr<platform::SearchableIndex> index = nullptr)
      : CoreDataCoreSpotlightDelegate(description, std::move(coordinator), std::move(index)) {}
  ~ItemSpotlightDelegate() override { detachFromIndexing(); }
  ItemSpotlightDelegate(const ItemSpotlightDelegate&) = delete;
  ItemSpotlightDelegate& operator=(const ItemSpotlightDelegate&) = delete;

  [[nodiscard]] std::optional<platform::SearchableItemAttributeSet> attributeSet(
      const platform::ManagedObject& object) const override;
};

}  // namespace quillory
