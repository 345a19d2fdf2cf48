#include "platform/coredata/CoreDataCoreSpotlightDelegate.h"

#include <atomic>
#include <map>
#include <set>

#include "platform/concurrency/DispatchQueue.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace platform {
namespace {

// Objects the indexer's context holds at most while it catches up, and the changes of history it
// reads at once (their descriptions go into the index in one transaction).
constexpr std::size_t kObjectsHeld = 256;
constexpr std::size_t kHistoryPage = 2048;
// Changes of history whose items go into the index in one transaction of it: few enough that
// another process writing the index never waits long, many enough that the full-text index
// writes and merges its segments a few times per large import rather than once per page.
constexpr std::size_t kChangesPerIndexBatch = 64 * 1024;

// A batch of the index, discarded unless committed.
class IndexBatch {
 public:
  explicit IndexBatch(SearchableIndex& index) : index_(index), open_(index.beginBatch().ok()) {}
  ~IndexBatch() {
    if (open_) (void)index_.endBatch(false);
  }
  IndexBatch(const IndexBatch&) = delete;
  IndexBatch& operator=(const IndexBatch&) = delete;
  [[nodiscard]] bool isOpen() const { return open_; }
  bool commit() {
    open_ = false;
    return index_.endBatch(true).ok();
  }

 private:
  SearchableIndex& index_;
  bool open_;
};

}  // namespace
namespace {

// The index keeps, per store, the last history transaction it took in.
std::string bookmarkKeyOf(const std::string& storeIdentifier) {
  return "history." + storeIdentifier;
}

}  // namespace

struct CoreDataCoreSpotlightDelegate::State : std::enable_shared_from_this<State> {
  State(const CoreDataCoreSpotlightDelegate* owner, PersistentStoreDescription description,
        std::shared_ptr<PersistentStoreCoordinator> coordinator,
        std::shared_ptr<SearchableIndex> index)
      : owner(owner),
        description(std::move(description)),
        coordinator(std::move(coordinator)),
        index(std::move(index)),
        queue("platform.coredata.spotlight") {}

  // Set once at creation; `owner` is cleared (under ownerMutex) when the delegate goes.
  std::mutex ownerMutex;
  const CoreDataCoreSpotlightDelegate* owner;
  const PersistentStoreDescription description;
  const std::shared_ptr<PersistentStoreCoordinator> coordinator;
  const std::shared_ptr<SearchableIndex> index;
  const DispatchQueue queue;

  std::atomic<bool> enabled{false};
  int saveObserver = 0;
  int remoteObserver = 0;

  PersistentStore* store() const {
    if (!description.url) return nullptr;
    return coordinator->persistentStoreForURL(*description.url);
  }

  std::string bookmarkKey(const PersistentStore& s) const { return bookmarkKeyOf(s.identifier()); }

  void schedule() {
    queue.async([self = shared_from_this()] { self->catchUp(); });
  }

  std::optional<SearchableItem> itemFor(const ManagedObject& object) {
    std::lock_guard lock(ownerMutex);
    if (owner == nullptr) return std::nullopt;
    auto attributes = owner->attributeSet(object);
    if (!attributes) return std::nullopt;
    return SearchableItem{object.objectID().uriRepresentation(), object.entity().name,
                          std::move(*attributes)};
  }

  // On the queue: everything the store's history holds since the bookmark goes into the index.
  void catchUp() {
    if (!enabled.load()) return;
    PersistentStore* s = store();
    if (s == nullptr) return;
    auto context = std::make_shared<ManagedObjectContext>(
        ManagedObjectContext::ConcurrencyType::privateQueue, coordinator);
    context->performAndWait([&] {
      if (!s->description().option(NSPersistentHistoryTrackingKey)) {
        (void)index->deleteAllSearchableItems();
        reindexAll(*context, *s);
        return;
      }
      const auto bookmark = index->bookmark(bookmarkKey(*s));
      if (!bookmark) {
        const auto newest = s->currentHistoryToken();
        reindexAll(*context, *s);
        (void)index->setBookmark(bookmarkKey(*s), newest ? newest->transactionNumber : 0);
        return;
      }
      // History comes a page at a time, so catching up after a large import holds one page of
      // changes and a few hundred objects (pictures and all), never the whole import. Each page
      // goes into the index before the next is read: the last change of an object decides, and
      // a later page's change of it must land after an earlier one's. The pages share batches of
      // the index, the last one with the bookmark. Should it stop halfway, the bookmark has not
      // moved and the next catch-up writes the same items again.
      std::optional<PersistentHistoryChangeRequest> request =
          PersistentHistoryChangeRequest::fetchHistory(
              PersistentHistoryToken{s->identifier(), *bookmark});
      request->affectedStores = {s};
      request->fetchLimit = kHistoryPage;
      std::int64_t newest = *bookmark;
      std::optional<IndexBatch> batch(std::in_place, *index);
      std::size_t batched = 0;
      while (request) {
        if (!batch->isOpen()) return;
        auto page = context->execute(*request);
        if (!page) return;
        if (page->empty()) break;
        newest = page->back().transactionNumber;
        if (!indexPage(*context, *s, *page)) return;
        for (const auto& t : *page) batched += t.changes.size();
        if (batched >= kChangesPerIndexBatch) {
          if (!batch->commit()) return;
          batch.emplace(*index);
          batched = 0;
        }
        request = nextHistoryPage(*request, *page);
      }
      if (newest != *bookmark) (void)index->setBookmark(bookmarkKey(*s), newest);
      (void)batch->commit();
    });
  }

  // Brings the objects that `page` changed into the index; false when the index fails.
  bool indexPage(ManagedObjectContext& context, PersistentStore& s,
                 const std::vector<PersistentHistoryTransaction>& page) {
    // Every change is of this one store, so entity and row say which object, at a fraction of
    // the memory of whole identities.
    std::map<std::pair<std::string, std::int64_t>, PersistentHistoryChangeType> last;
    for (const auto& t : page) {
      for (const auto& c : t.changes) {
        last[{c.changedObjectID.entityName, c.changedObjectID.primaryKey}] = c.changeType;
      }
    }
    std::vector<SearchableItem> items;
    std::vector<std::string> gone;
    std::vector<ManagedObjectID> ids;
    std::vector<bool> inserted;  // by ids: the object's last change in the page made it
    const auto describe = [&] {
      // Read together, a few hundred at a time: pictures and all.
      const auto objects = context.existingObjects(ids);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        std::optional<SearchableItem> item;
        if (objects[i]) item = itemFor(*objects[i]);
        if (item) {
          items.push_back(std::move(*item));
        } else if (!inserted[i]) {  // a new object was never in the index
          gone.push_back(ids[i].uriRepresentation());
        }
      }
      ids.clear();
      inserted.clear();
      context.reset();
    };
    for (const auto& [key, type] : last) {
      ManagedObjectID id;
      id.entityName = key.first;
      id.storeIdentifier = s.identifier();
      id.primaryKey = key.second;
      if (type == PersistentHistoryChangeType::deleteType) {
        gone.push_back(id.uriRepresentation());
        continue;
      }
      ids.push_back(std::move(id));
      inserted.push_back(type == PersistentHistoryChangeType::insert);
      if (ids.size() == kObjectsHeld) describe();
    }
    describe();
    context.reset();
    return index->deleteSearchableItems(gone).ok() && index->indexSearchableItems(items).ok();
  }

  void reindexAll(ManagedObjectContext& context, PersistentStore& s) {
    std::vector<SearchableItem> items;
    for (const auto& entity : coordinator->managedObjectModel().entities()) {
      FetchRequest request(entity.name);
      auto objects = context.fetch(request);
      if (!objects) continue;
      for (const auto& object : *objects) {
        if (object->objectID().storeIdentifier != s.identifier()) continue;
        if (auto item = itemFor(*object)) items.push_back(std::move(*item));
      }
    }
    (void)index->indexSearchableItems(items);
  }
};

CoreDataCoreSpotlightDelegate::CoreDataCoreSpotlightDelegate(
    const PersistentStoreDescription& description,
    std::shared_ptr<PersistentStoreCoordinator> coordinator,
    std::shared_ptr<SearchableIndex> index) {
  if (!index) {
    auto opened = SearchableIndex::open(SearchableIndex::defaultIndexPath());
    if (opened) index = *opened;
  }
  state_ = std::make_shared<State>(this, description, std::move(coordinator), std::move(index));
}

CoreDataCoreSpotlightDelegate::~CoreDataCoreSpotlightDelegate() { detachFromIndexing(); }

void CoreDataCoreSpotlightDelegate::detachFromIndexing() {
  stopSpotlightIndexing();
  std::lock_guard lock(state_->ownerMutex);
  state_->owner = nullptr;
}

void CoreDataCoreSpotlightDelegate::startSpotlightIndexing() {
  if (!state_->index || state_->enabled.exchange(true)) return;
  std::weak_ptr<State> weak = state_;
  state_->saveObserver = state_->coordinator->addSaveObserver([weak](const SaveSummary& summary) {
    auto state = weak.lock();
    if (state && summary.store == state->store()) state->schedule();
  });
  state_->remoteObserver = state_->coordinator->addRemoteChangeObserver(
      [weak](PersistentStore& store, const PersistentHistoryToken&) {
        auto state = weak.lock();
        if (state && &store == state->store()) state->schedule();
      });
  state_->schedule();
}

void CoreDataCoreSpotlightDelegate::stopSpotlightIndexing() {
  if (!state_->enabled.exchange(false)) return;
  state_->coordinator->removeObserver(state_->saveObserver);
  state_->coordinator->removeObserver(state_->remoteObserver);
}

bool CoreDataCoreSpotlightDelegate::isIndexingEnabled() const { return state_->enabled.load(); }

void CoreDataCoreSpotlightDelegate::waitUntilIdle() const {
  state_->queue.sync([] {});
}

std::shared_ptr<SearchableIndex> CoreDataCoreSpotlightDelegate::searchableIndex() const {
  return state_->index;
}

bool CoreDataCoreSpotlightDelegate::isIndexCurrent(const PersistentStoreDescription& description,
                                                   SearchableIndex& index) {
  if (!description.url || !description.option(NSPersistentHistoryTrackingKey)) return false;
  const auto newest = PersistentStore::newestHistoryTokenOfFile(*description.url);
  if (!newest) return false;
  return index.bookmark(bookmarkKeyOf(newest->storeIdentifier)) == newest->transactionNumber;
}

std::optional<SearchableItemAttributeSet> CoreDataCoreSpotlightDelegate::attributeSet(
    const ManagedObject&) const {
  return std::nullopt;
}

}  // namespace platform
