// The data model "Quillory": entities Item, Folder and Location.
//
// Relationships: Item.folder (to-one) with Folder.items (to-many), and Item.locations (to-many)
// with Location.item (to-one). Deleting a card deletes its places; deleting a folder keeps its
// cards (they leave the folder). Flags and numbers start as false and 0; everything else starts
// without a value.
#pragma once

#include <memory>

#include "platform/coredata/Model.h"

namespace quillory {

[[nodiscard]] std::shared_ptr<const platform::ManagedObjectModel> quilloryModel();

}  // namespace quillory
