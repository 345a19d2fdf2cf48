// The system search index stand-in: searchable items of a program, kept in a SQLite FTS5 table.
//
// Each item has a unique key (for object-store items the object's URI), and the attributes the
// program gave it: identifier, display name, content description, keywords. Search folds case and
// diacritics (the unicode61 tokenizer with diacritics removed) and matches every word of the query
// as a prefix ("caf" finds "Café"); results come in the order the items were first indexed. The
// query text is only ever data: each word is quoted before it reaches the FTS query language.
//
// The default index of a program lives at "Spotlight/<bundle id>.sqlite" below the device root,
// shared by every process of that program. Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

namespace coredata_detail {
class Connection;
}

struct SearchableItemAttributeSet {
  std::string contentType;  // "public.image", ...
  std::optional<std::string> identifier;
  std::optional<std::string> title;
  std::optional<std::string> displayName;
  std::optional<std::string> contentDescription;
  std::vector<std::string> keywords;
};

struct SearchableItem {
  std::string uniqueIdentifier;
  std::string domainIdentifier;
  SearchableItemAttributeSet attributeSet;
};

struct SearchResult {
  std::string uniqueIdentifier;
  std::optional<std::string> identifier;
  std::optional<std::string> displayName;
  std::optional<std::string> contentDescription;
};

class SearchableIndex {
 public:
  // The index file of the running program.
  [[nodiscard]] static std::filesystem::path defaultIndexPath();
  [[nodiscard]] static Result<std::shared_ptr<SearchableIndex>> open(
      const std::filesystem::path& path);
  ~SearchableIndex();
  SearchableIndex(const SearchableIndex&) = delete;
  SearchableIndex& operator=(const SearchableIndex&) = delete;

  // Adds or replaces the items, all in one transaction.
  [[nodiscard]] Status indexSearchableItems(const std::vector<SearchableItem>& items);
  [[nodiscard]] Status deleteSearchableItems(const std::vector<std::string>& uniqueIdentifiers);
  [[nodiscard]] Status deleteAllSearchableItems();

  // At most `limit` items matching every word of `query`; an empty query matches nothing.
  [[nodiscard]] Result<std::vector<SearchResult>> search(std::string_view query,
                                                         std::size_t limit = 50);
  [[nodiscard]] Result<std::size_t> count();

  // A bookmark of the indexer, kept with the index (the last history transaction indexed per
  // store).
  [[nodiscard]] std::optional<std::int64_t> bookmark(const std::string& key);
  [[nodiscard]] Status setBookmark(const std::string& key, std::int64_t value);

  // Until `endBatch`, every change above goes into one transaction of the index: full-text
  // segments are written and merged a few times for the whole batch rather than once per call,
  // and a bookmark set in it lands together with its items. A call that fails inside a batch
  // spoils it: `endBatch(true)` then commits nothing and fails. `endBatch(false)` discards the
  // batch; so does the index going away with one open.
  [[nodiscard]] Status beginBatch();
  [[nodiscard]] Status endBatch(bool commit);

 private:
  explicit SearchableIndex(std::unique_ptr<coredata_detail::Connection> connection);
  Status upsert(const SearchableItem& item);
  Status remove(const std::string& uniqueIdentifier);
  // Runs `body` as one transaction, or inside the open batch.
  Status transaction(const std::function<Status()>& body);

  std::mutex mutex_;
  std::unique_ptr<coredata_detail::Connection> connection_;  // Guarded by mutex_.
  bool inBatch_ = false;                                     // Guarded by mutex_.
  bool batchFailed_ = false;                                 // Guarded by mutex_.
};

// The FTS5 query for `text`: every word quoted and prefixed-matched; empty when it has no word.
[[nodiscard]] std::string searchQueryFor(std::string_view text);

}  // namespace platform
