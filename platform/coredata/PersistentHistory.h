// Persistent history: every save of a store with history tracking writes one transaction (its
// author, context name, process and time) with one change per inserted, updated or deleted object,
// in the same database transaction as the data, so history and data never disagree.
//
// A token marks a place in one store's history. Tokens are archived with secure coding into a
// small versioned binary form (`archivedData`) and read back with `unarchivedToken`, which rejects
// anything but a token archive of a version it knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Error.h"

namespace platform {

class PersistentStore;

struct PersistentHistoryToken {
  std::string storeIdentifier;
  std::int64_t transactionNumber = 0;

  friend bool operator==(const PersistentHistoryToken&, const PersistentHistoryToken&) = default;
};

enum class PersistentHistoryChangeType { insert = 0, update = 1, deleteType = 2 };

struct PersistentHistoryChange {
  std::int64_t changeID = 0;
  ManagedObjectID changedObjectID;
  PersistentHistoryChangeType changeType = PersistentHistoryChangeType::insert;
  std::vector<std::string> updatedProperties;  // for updates
};

struct PersistentHistoryTransaction {
  std::int64_t transactionNumber = 0;
  Date timestamp;
  std::optional<std::string> author;
  std::optional<std::string> contextName;
  std::string bundleID;
  std::string processID;
  std::string storeID;
  PersistentHistoryToken token;
  std::vector<PersistentHistoryChange> changes;
};

// The keys a transaction predicate may name: "author", "contextName", "bundleID", "processID".
//
// Pages: with a `fetchLimit`, an answer holds at most that many changes, so a reader of a long
// history (or of one transaction of a large import) holds a page at a time. A transaction larger
// than what is left of a page is cut: the page ends with its first changes and the next page
// begins with a transaction of the same number holding the rest. `nextHistoryPage` makes the
// request for the following page; every change comes exactly once across the pages. Paging is
// per store: name one affected store.
struct PersistentHistoryChangeRequest {
  std::optional<PersistentHistoryToken> afterToken;  // nullopt: all history
  std::optional<Predicate> transactionPredicate;
  std::vector<PersistentStore*> affectedStores;  // empty: every store of the coordinator
  std::size_t fetchLimit = 0;                    // changes per answer; 0: no bound
  // Only changes after this one (a `changeID`); a transaction with none left is left out.
  std::int64_t afterChangeID = 0;

  [[nodiscard]] static PersistentHistoryChangeRequest fetchHistory(
      std::optional<PersistentHistoryToken> after) {
    PersistentHistoryChangeRequest request;
    request.afterToken = std::move(after);
    return request;
  }
};

// The request for the page after `page`, the answer to `request`; nullopt when `page` was the last
// (it held fewer changes than the limit, or the request had none).
[[nodiscard]] std::optional<PersistentHistoryChangeRequest> nextHistoryPage(
    const PersistentHistoryChangeRequest& request,
    const std::vector<PersistentHistoryTransaction>& page);

// ---- Secure-coded archive of a token
// Fails (an error value) only for a token without store identifier.
[[nodiscard]] Result<Data> archivedData(const PersistentHistoryToken& token,
                                        bool requiringSecureCoding);
// The token of an archive; an error for empty, truncated, foreign or newer archives.
[[nodiscard]] Result<PersistentHistoryToken> unarchivedToken(const Data& data);

}  // namespace platform
