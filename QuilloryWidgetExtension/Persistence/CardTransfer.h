// Importing and exporting the whole card store as one JSON document.
//
// Export writes {"folders": [...], "items": [...]} with the controller's encoder (keys sorted):
// every folder with its cards, then the cards that are in no folder, each list in a fixed order
// (by id, then by row), so exporting the same store twice gives the same bytes.
//
// Import takes that document or a bare array of cards; an object with neither "items" nor "folders"
// is not a card document. Elements are read and decoded one at a time, in document order, and
// saved in batches inside one write transaction of an import context of its own: the document is
// never held as a whole tree, and the store holds the whole import or none of it, even when the
// process is killed halfway. The write transaction also makes the duplicate check hold across
// processes: it reads the newest committed store, and no other writer commits in between.
// Cards and folders whose id the store (or the same file, earlier) already holds are skipped, and
// so is a folder that holds such a card, with its other cards and places; every card and folder
// left out is listed. Any other failure (malformed JSON, a missing or mistyped value) imports
// nothing. Runs on the main actor: when done, the view context moves to the newest data.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace quillory {

class PersistenceController;

// A card or folder the import left out. `reason`: "duplicateIdentifier" (its id is already
// stored, or came earlier in the file), "holdsStoredCard" (a folder with such a card) or
// "inSkippedFolder" (a card of such a folder, or of a folder whose own id is stored). A card's
// places go with it.
struct SkippedEntry {
  std::string entity;             // "Item" or "Folder"
  std::optional<std::string> id;  // as the document writes it
  std::string reason;
  friend bool operator==(const SkippedEntry&, const SkippedEntry&) = default;
};

struct ImportSummary {
  std::size_t imported = 0;  // cards and folders (at the top level of the document) saved
  std::size_t skipped = 0;   // cards and folders (at the top level) left out as duplicates
  std::vector<SkippedEntry> skippedEntries;  // every card and folder left out, in document order
  std::optional<std::string> error;
};

[[nodiscard]] ImportSummary importCards(std::string_view json, PersistenceController& controller);
[[nodiscard]] platform::Result<std::string> exportCards(PersistenceController& controller);

}  // namespace quillory
