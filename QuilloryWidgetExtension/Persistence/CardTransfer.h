// Importing and exporting the whole card store as one JSON document.
//
// Export writes {"folders": [...], "items": [...]} with the controller's encoder (keys sorted):
// every folder with its cards, then the cards that are in no folder, each list in a fixed order
// (by id, then by row), so exporting the same store twice gives the same bytes.
//
// Import takes that document or a bare array of cards. Cards and folders whose id the store (or
// the same file, earlier) already holds are skipped; any other failure (malformed JSON, a missing
// or mistyped value) imports nothing. What is imported is saved in one transaction, so a store
// holds the whole import or none of it, even when the process is killed halfway. Runs on the main
// actor (it uses the view context).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace quillory {

class PersistenceController;

struct ImportSummary {
  std::size_t imported = 0;  // cards and folders (at the top level of the document) saved
  std::size_t skipped = 0;   // cards and folders left out as duplicates
  std::optional<std::string> error;
};

[[nodiscard]] ImportSummary importCards(std::string_view json, PersistenceController& controller);
[[nodiscard]] platform::Result<std::string> exportCards(PersistenceController& controller);

}  // namespace quillory
