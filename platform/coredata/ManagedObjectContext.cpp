/*
 * Runs a context: its serial executor, its registry of objects read from stores, and the reads,
 * saves and merges built on these. Every public entry point checks isolation and then works on
 * state only that executor touches: registered_ (saved objects by store, entity and key),
 * inserted_, changed_, a UUID index of unsaved objects, and per-store snapshots or write
 * transactions that each read passes to the store through snapshotFor. Stored rows go through
 * registerRow, so one row maps to one object; applyRow resets an object's values and leaves its
 * relationships to load on first use. A save writes every store before committing any, then
 * didCommit clears flags and the coordinator hears of it.
 */
#include "platform/coredata/ManagedObjectContext.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "platform/concurrency/MainActor.h"
#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/PersistentStoreCoordinator.h"

namespace platform {
namespace {

// On Linux the main thread's thread id equals the process id, which tells it apart without other
// state.
bool isMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// Every comparison must hold. A key that is not an attribute fails the match, so a predicate on a
// relationship never matches in memory. equal and notEqual use only the first value; in matches
// when any value is equal.
bool matches(const ManagedObject& object, const std::optional<Predicate>& predicate) {
  if (!predicate) return true;
  for (const auto& c : predicate->comparisons()) {
    const int index = object.entity().attributeIndex(c.key);
    if (index < 0) return false;
    const AttributeValue& value = object.value(c.key);
    switch (c.op) {
      case Predicate::Operator::equal:
        if (!attributeValuesEqual(value, c.values.front())) return false;
        break;
      case Predicate::Operator::notEqual:
        if (attributeValuesEqual(value, c.values.front())) return false;
        break;
      case Predicate::Operator::in:
        if (std::none_of(c.values.begin(), c.values.end(),
                         [&](const AttributeValue& v) { return attributeValuesEqual(value, v); })) {
          return false;
        }
        break;
    }
  }
  return true;
}

// Descriptors apply in order, later ones breaking ties; stable_sort keeps full ties in the order
// they were gathered.
void sortObjects(std::vector<std::shared_ptr<ManagedObject>>& objects,
                 const std::vector<SortDescriptor>& sort) {
  if (sort.empty()) return;
  std::stable_sort(objects.begin(), objects.end(), [&](const auto& a, const auto& b) {
    for (const auto& d : sort) {
      const int order = compareAttributeValues(a->value(d.key), b->value(d.key));
      if (order != 0) return d.ascending ? order < 0 : order > 0;
    }
    return false;
  });
}

// A context without stores has nothing to read: not an empty answer, which would pass for an
// empty store.
Error noStores() {
  return Error{kCocoaErrorDomain, kCoreDataError,
               "This coordinator has no persistent stores to fetch from."};
}

}  // namespace

// The serial executor of one context. A main-queue context's is the main actor. A private-queue
// context's runs its queued blocks on a strand of its own, one after another; a synchronous
// caller takes its turn in the same line and, once the context is free, runs its block on its own
// thread instead of blocking a pool thread that the strand may need.
class ManagedObjectContext::Queue : public std::enable_shared_from_this<Queue> {
 public:
  explicit Queue(ConcurrencyType type) : main_(type == ConcurrencyType::mainQueue) {
    if (!main_) strand_ = makeSerialExecutor();
  }

  // A private queue counts as isolated on any thread now running one of its blocks, found through
  // the thread-local chain.
  bool isIsolated() const { return main_ ? MainActor::isCurrent() : holdsThisThread(); }

  void async(std::function<void()> block) {
    if (main_) {
      MainActor::post(std::move(block));
      return;
    }
    std::lock_guard lock(mutex_);
    pending_.push_back(Entry{std::move(block), nullptr});
    // A drain is scheduled only when nobody owns the queue; an owner in runOwned picks up the new
    // entry, and a synchronous owner's release reschedules.
    if (!owned_) scheduleDrain();
  }

  void sync(const std::function<void()>& block) {
    // A call from inside the queue runs inline, so a nested performAndWait does not deadlock.
    if (isIsolated()) {
      block();
    } else if (main_) {
      syncOnMainActor(block);
    } else {
      Turn turn(*this);
      block();
    }
  }

 private:
  struct Waiter {
    bool granted = false;
  };
  // A queued block, or the place of a synchronous caller in the line.
  struct Entry {
    std::function<void()> block;
    Waiter* waiter;
  };
  // The queues the calling thread runs blocks of, innermost first.
  struct Held {
    const Queue* queue;
    const Held* outer;
  };
  // A stack-allocated chain, so a thread running a block of one context that synchronously enters
  // another holds both.
  static thread_local const Held* tlsHeld;

  class HoldScope {
   public:
    // Scoping makes nodes pop in reverse order of creation, which keeps the chain intact.
    explicit HoldScope(const Queue* queue) : node_{queue, tlsHeld} { tlsHeld = &node_; }
    ~HoldScope() { tlsHeld = node_.outer; }
    HoldScope(const HoldScope&) = delete;
    HoldScope& operator=(const HoldScope&) = delete;

   private:
    Held node_;
  };

  // Owns the queue for one synchronous block on the calling thread, after the blocks queued
  // before it; hands the queue on when the block is done, also when it throws. While the queue is
  // free, a waiting caller runs the blocks ahead of it itself, so no caller ever waits for a pool
  // thread.
  class Turn {
   public:
    explicit Turn(Queue& queue) : queue_(queue) {
      std::unique_lock lock(queue_.mutex_);
      // The caller's entry goes to the back, so blocks queued earlier run first.
      queue_.pending_.push_back(Entry{nullptr, &waiter_});
      while (!waiter_.granted) {
        // With the queue free, the caller takes it and runs those blocks itself. runOwned returns
        // either having granted some waiter, leaving the queue owned, or with the line empty; the
        // loop then checks again.
        if (!queue_.owned_) {
          queue_.owned_ = true;
          queue_.runOwned(lock);
          continue;
        }
        queue_.granted_.wait(lock);
      }
      // Held only after the grant, so isIsolated is true inside the block and nested calls run
      // inline.
      hold_.emplace(&queue_);
    }
    ~Turn() {
      // Unheld before release, so the thread stops counting as isolated before another may run the
      // queue. The destructor also runs while a throwing block unwinds.
      hold_.reset();
      std::lock_guard lock(queue_.mutex_);
      queue_.release();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    Queue& queue_;
    Waiter waiter_;
    std::optional<HoldScope> hold_;
  };

  bool holdsThisThread() const {
    for (const Held* h = tlsHeld; h != nullptr; h = h->outer) {
      if (h->queue == this) return true;
    }
    return false;
  }

  // Guarded by mutex_.
  void scheduleDrain() {
    // At most one drain is posted at a time; drain clears the flag first, so work queued while it
    // runs can post another.
    if (drainScheduled_) return;
    drainScheduled_ = true;
    boost::asio::post(strand_, [self = shared_from_this()] { self->drain(); });
  }

  void drain() {
    std::unique_lock lock(mutex_);
    drainScheduled_ = false;
    // A synchronous caller runs the context now; it schedules a drain again when it is done.
    if (owned_) return;
    owned_ = true;
    runOwned(lock);
  }

  // With the queue owned: runs queued blocks until the line is empty (the queue is free again)
  // or a synchronous caller's turn comes (the queue passes to it).
  void runOwned(std::unique_lock<std::mutex>& lock) {
    // The lock is dropped around each block so async calls and new waiters can queue meanwhile. A
    // waiter reached in line is granted and takes the queue still owned, so owned_ stays true.
    while (!pending_.empty()) {
      Entry entry = std::move(pending_.front());
      pending_.pop_front();
      if (entry.waiter != nullptr) {
        entry.waiter->granted = true;
        granted_.notify_all();
        return;
      }
      lock.unlock();
      runQueued(entry.block);
      lock.lock();
    }
    owned_ = false;
  }

  // Exceptions from perform blocks are printed and swallowed, so the blocks behind still run.
  void runQueued(const std::function<void()>& block) {
    HoldScope hold(this);
    try {
      block();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "coredata: uncaught exception in a perform block: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "coredata: uncaught exception in a perform block\n");
    }
  }

  // Guarded by mutex_; called by the owner when its synchronous block is done. A caller next in
  // line takes the queue at once; blocks queued ahead of a waiting caller are run by that caller;
  // blocks with nobody waiting go back to the strand.
  void release() {
    // Example: with the line [block A, waiter W], the front is not a waiter, so owned_ is cleared
    // and W is woken; W finds the queue free, runs A and is then granted. With only [A], a drain
    // is posted to the strand.
    if (!pending_.empty() && pending_.front().waiter != nullptr) {
      pending_.front().waiter->granted = true;
      pending_.pop_front();
      granted_.notify_all();
      return;
    }
    owned_ = false;
    const bool someoneWaits = std::any_of(pending_.begin(), pending_.end(),
                                          [](const Entry& e) { return e.waiter != nullptr; });
    if (someoneWaits) {
      granted_.notify_all();
    } else if (!pending_.empty()) {
      scheduleDrain();
    }
  }

  static void syncOnMainActor(const std::function<void()>& block) {
    struct Outcome {
      std::mutex mutex;
      std::condition_variable finished;
      bool done = false;
      std::exception_ptr error;
    };
    // The block is captured by reference, which holds because this function waits until it has
    // run; a throw is carried back and rethrown on the caller.
    auto outcome = std::make_shared<Outcome>();
    MainActor::post([&block, outcome] {
      std::exception_ptr error;
      try {
        block();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(outcome->mutex);
      outcome->error = error;
      outcome->done = true;
      outcome->finished.notify_all();
    });
    if (isMainThread()) {
      // Nobody else drives the main actor while its own thread is here.
      MainActor::runUntil([&outcome] { return outcome->done; });
    } else {
      // A thread other than the main one just waits for the main actor to run the block.
      std::unique_lock lock(outcome->mutex);
      outcome->finished.wait(lock, [&outcome] { return outcome->done; });
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
  }

  const bool main_;
  Executor strand_;  // set once at creation; none for the main queue

  std::mutex mutex_;
  std::condition_variable granted_;
  // Guarded by mutex_.
  std::deque<Entry> pending_;
  bool owned_ = false;  // a thread runs the context's blocks (or one block) now
  bool drainScheduled_ = false;
};

thread_local const ManagedObjectContext::Queue::Held* ManagedObjectContext::Queue::tlsHeld =
    nullptr;

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : type_(type), coordinator_(std::move(coordinator)), queue_(std::make_shared<Queue>(type)) {}

// Objects may outlive the context. Clearing their back pointer makes their accessors skip
// isolation checks and relationship loads instead of reaching a destroyed context.
ManagedObjectContext::~ManagedObjectContext() {
  for (auto& [key, object] : registered_) object->context_ = nullptr;
  for (auto& object : inserted_) object->context_ = nullptr;
}

bool ManagedObjectContext::isIsolated() const { return queue_->isIsolated(); }

// Prints the kind of context, and its name when one is set, then aborts.
void ManagedObjectContext::isolationViolated() const {
  std::fprintf(stderr, "coredata: a %s context%s was used off its executor\n",
               type_ == ConcurrencyType::mainQueue ? "main-queue" : "private-queue",
               name ? (" \"" + *name + "\"").c_str() : "");
  std::abort();
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
  queue_->sync(block);
}

void ManagedObjectContext::perform(std::function<void()> block) {
  // The block holds the context, so it stays until its queued work has run.
  queue_->async([self = shared_from_this(), block = std::move(block)] { block(); });
}

// An entity may supply a factory for its class; otherwise a plain ManagedObject is made. The
// object is tied to this context but not yet recorded anywhere.
std::shared_ptr<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription& entity) {
  std::shared_ptr<ManagedObject> object =
      entity.makeObject ? entity.makeObject() : std::shared_ptr<ManagedObject>(new ManagedObject());
  object->setUp(entity, this);
  return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(
    const std::string& entityName) {
  assertIsolated();
  const EntityDescription* entity = coordinator_->managedObjectModel().entity(entityName);
  if (entity == nullptr) throw std::invalid_argument("no entity named " + entityName);
  auto object = makeObject(*entity);
  object->inserted_ = true;
  // The temporary number is the counter's value before the increment, and it is what distinguishes
  // two unsaved objects of one entity.
  object->id_.temporaryNumber = nextTemporary_++;
  // inserted_ keeps the object alive until it is saved, deleted or rolled back.
  inserted_.push_back(object);
  return object;
}

// Replaces every value and clears the change flags. Each relationship slot goes back to unloaded:
// a to-one keeps the stored key to resolve later, and a to-many is refetched on first use, so
// in-memory links are dropped. row.toOneKeys is indexed by relationship position.
void ManagedObjectContext::applyRow(ManagedObject& object, PersistentStore::Row row) {
  object.values_ = std::move(row.values);
  object.changedAttributes_.assign(object.values_.size(), false);
  object.version_ = row.version;
  for (std::size_t r = 0; r < object.relationships_.size(); ++r) {
    auto& slot = object.relationships_[r];
    slot = ManagedObject::RelationshipSlot{};
    if (object.entity().relationships[r].toMany) {
      slot.manyLoaded = false;
    } else {
      slot.oneLoaded = false;
      slot.storedPrimaryKey = row.toOneKeys[r];
    }
  }
}

std::shared_ptr<ManagedObject> ManagedObjectContext::registerRow(const EntityDescription& entity,
                                                                 PersistentStore& store,
                                                                 PersistentStore::Row row) {
  // The registry key is store, entity and row, so equal keys in two stores stay apart.
  RegistryKey key{&store, entity.name, row.primaryKey};
  if (auto it = registered_.find(key); it != registered_.end()) {
    // Unchanged objects take the newest values; changed ones keep what the context made of them.
    if (!it->second->hasChanges()) applyRow(*it->second, std::move(row));
    return it->second;
  }
  auto object = makeObject(entity);
  object->id_.storeIdentifier = store.identifier();
  object->id_.primaryKey = row.primaryKey;
  object->store_ = &store;
  applyRow(*object, std::move(row));
  registered_.emplace(std::move(key), object);
  return object;
}

// A registered object is returned without reading the store; otherwise one row is read at the
// context's snapshot. The result is null for an unknown entity, a failed read or a missing row.
std::shared_ptr<ManagedObject> ManagedObjectContext::objectForKey(const std::string& entityName,
                                                                  PersistentStore& store,
                                                                  std::int64_t key) {
  if (auto it = registered_.find(RegistryKey{&store, entityName, key}); it != registered_.end()) {
    return it->second;
  }
  const EntityDescription* entity = coordinator_->managedObjectModel().entity(entityName);
  if (entity == nullptr) return nullptr;
  auto rows = store.fetchRowsByKey(*entity, {key}, snapshotFor(store));
  if (!rows || rows->empty()) return nullptr;
  return registerRow(*entity, store, std::move(rows->front()));
}

std::shared_ptr<ManagedObject> ManagedObjectContext::existingObject(
    const ManagedObjectID& objectID) {
  assertIsolated();
  // Temporary IDs are found only among this context's own inserted objects.
  if (objectID.isTemporaryID()) {
    for (const auto& object : inserted_) {
      if (object->id_ == objectID) return object;
    }
    return nullptr;
  }
  PersistentStore* store = coordinator_->persistentStoreWithIdentifier(objectID.storeIdentifier);
  if (store == nullptr) return nullptr;
  return objectForKey(objectID.entityName, *store, objectID.primaryKey);
}

// Prefetches unregistered saved IDs in batches by store and entity, so the final per-ID lookups
// hit the registry. Example: 1200 missing keys of one entity take three queries of 512, 512 and
// 176. The result has one entry per ID, in order, null where nothing was found.
std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::existingObjects(
    const std::vector<ManagedObjectID>& objectIDs) {
  assertIsolated();
  // A bound on the keys of one query, well under SQLite's limit of bound values.
  constexpr std::size_t kKeysPerQuery = 512;
  std::map<std::pair<PersistentStore*, std::string>, std::vector<std::int64_t>> missing;
  for (const auto& id : objectIDs) {
    if (id.isTemporaryID()) continue;
    PersistentStore* store = coordinator_->persistentStoreWithIdentifier(id.storeIdentifier);
    if (store == nullptr ||
        registered_.contains(RegistryKey{store, id.entityName, id.primaryKey})) {
      continue;
    }
    missing[{store, id.entityName}].push_back(id.primaryKey);
  }
  for (const auto& [where, keys] : missing) {
    const auto& [store, entityName] = where;
    const EntityDescription* entity = coordinator_->managedObjectModel().entity(entityName);
    if (entity == nullptr) continue;
    for (std::size_t from = 0; from < keys.size(); from += kKeysPerQuery) {
      const std::vector<std::int64_t> some(
          keys.begin() + static_cast<std::ptrdiff_t>(from),
          keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), from + kKeysPerQuery)));
      auto rows = store->fetchRowsByKey(*entity, some, snapshotFor(*store));
      if (!rows) continue;  // looked up one by one below
      for (auto& row : *rows) (void)registerRow(*entity, *store, std::move(row));
    }
  }
  std::vector<std::shared_ptr<ManagedObject>> objects;
  objects.reserve(objectIDs.size());
  for (const auto& id : objectIDs) objects.push_back(existingObject(id));
  return objects;
}

// A key of 0 or an object with no store leaves the link empty, and a target not found reads as
// null. Either way the slot becomes loaded, so the store is not asked again until applyRow resets
// it.
void ManagedObjectContext::loadToOne(ManagedObject& object, std::size_t index) {
  assertIsolated();
  auto& slot = object.relationships_[index];
  if (slot.oneLoaded) return;
  std::shared_ptr<ManagedObject> target;
  if (slot.storedPrimaryKey != 0 && object.store_ != nullptr) {
    target = objectForKey(object.entity().relationships[index].destinationEntity, *object.store_,
                          slot.storedPrimaryKey);
  }
  slot.one = target;
  slot.oneLoaded = true;
}

void ManagedObjectContext::loadToMany(ManagedObject& object, std::size_t index) {
  assertIsolated();
  auto& slot = object.relationships_[index];
  if (slot.manyLoaded) return;
  // Marked loaded before fetching, so a failed read leaves the slot loaded with only the members
  // found in memory.
  slot.manyLoaded = true;
  const auto& relationship = object.entity().relationships[index];
  const EntityDescription* destination =
      coordinator_->managedObjectModel().entity(relationship.destinationEntity);
  // Requires the destination entity and the inverse name to exist in the model; the index is used
  // unchecked.
  const std::size_t back =
      static_cast<std::size_t>(destination->relationshipIndex(relationship.inverseName));
  std::vector<std::shared_ptr<ManagedObject>> members;
  if (object.store_ != nullptr) {
    auto rows = object.store_->fetchRowsRelatedTo(
        *destination, relationship.inverseName, object.id_.primaryKey, snapshotFor(*object.store_));
    if (rows) {
      for (auto& row : *rows) {
        auto member = registerRow(*destination, *object.store_, std::move(row));
        const auto& memberSlot = member->relationships_[back];
        // A member the context has moved elsewhere no longer belongs.
        if (member->deleted_ || (memberSlot.changed && memberSlot.one.lock().get() != &object))
          continue;
        members.push_back(std::move(member));
      }
    }
  }
  // Members the context has moved here, not yet saved.
  auto consider = [&](ManagedObject* candidate) {
    if (&candidate->entity() != destination || candidate->deleted_) return;
    const auto& s = candidate->relationships_[back];
    // A candidate whose to-one slot is unloaded has not been relinked in memory, so the stored
    // rows already cover it.
    if (!s.oneLoaded || s.one.lock().get() != &object) return;
    auto shared = candidate->shared_from_this();
    if (std::find(members.begin(), members.end(), shared) == members.end())
      members.push_back(shared);
  };
  for (ManagedObject* changed : changed_) consider(changed);
  for (const auto& inserted : inserted_) consider(inserted.get());
  slot.many.assign(members.begin(), members.end());
}

// Inserted objects are tracked by inserted_ alone. changed_ holds raw pointers, and forget removes
// an object from it before dropping it from the registry.
void ManagedObjectContext::noteChanged(ManagedObject& object) {
  if (!object.inserted_) changed_.insert(&object);
}

// The index is keyed by entity, attribute slot and UUID. Several unsaved objects can share a UUID,
// so each key holds a list, and an emptied list is erased. A nil on either side is skipped.
void ManagedObjectContext::noteIdentifierChange(ManagedObject& object, std::size_t slot,
                                                const AttributeValue& before,
                                                const AttributeValue& after) {
  if (const auto* old = std::get_if<UUID>(&before)) {
    auto it = pendingByUUID_.find({&object.entity(), slot, *old});
    if (it != pendingByUUID_.end()) {
      std::erase(it->second, &object);
      if (it->second.empty()) pendingByUUID_.erase(it);
    }
  }
  if (const auto* now = std::get_if<UUID>(&after))
    pendingByUUID_[{&object.entity(), slot, *now}].push_back(&object);
}

// Passing nil as the new value only removes the object's entries, which is done once it is saved
// or deleted.
void ManagedObjectContext::forgetPendingIdentifiers(ManagedObject& object) {
  const auto& attributes = object.entity().attributes;
  for (std::size_t slot = 0; slot < attributes.size(); ++slot) {
    if (attributes[slot].type == AttributeType::uuid) {
      noteIdentifierChange(object, slot, object.values_[slot], std::monostate{});
    }
  }
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
  assertIsolated();
  // Repeated deletes and objects of other contexts do nothing. Setting deleted_ before following
  // relationships stops a cascade that loops back from recursing again.
  if (!object || object->context_ != this || object->deleted_) return;
  const auto& entity = object->entity();
  object->deleted_ = true;
  for (std::size_t r = 0; r < entity.relationships.size(); ++r) {
    const auto& relationship = entity.relationships[r];
    if (relationship.toMany) {
      for (const auto& member : object->toMany(relationship.name)) {
        if (relationship.deleteRule == DeleteRule::cascade) {
          deleteObject(member);
        } else {
          // Nullify: clearing the member's to-one also takes it out of this object's set.
          member->setToOneKeepingInverse(member->relationshipSlot(relationship.inverseName),
                                         nullptr);
        }
      }
    } else {
      auto target = object->toOne(relationship.name);
      if (!target) continue;
      if (relationship.deleteRule == DeleteRule::cascade) {
        deleteObject(target);
      } else if (!relationship.inverseName.empty()) {
        const std::size_t back = target->relationshipSlot(relationship.inverseName);
        if (target->entity().relationships[back].toMany) {
          target->linkMany(back, object, false);
        } else {
          target->linkOne(back, nullptr);
        }
      }
    }
  }
  // An unsaved object simply leaves the context. A saved one stays registered and in changed_
  // until a save deletes its row.
  if (object->inserted_) {
    forgetPendingIdentifiers(*object);
    std::erase(inserted_, object);
    object->context_ = nullptr;
  } else {
    changed_.insert(object.get());
  }
}

PersistentStore::Snapshot* ManagedObjectContext::snapshotFor(PersistentStore& store) {
  // An open write transaction comes first, so reads inside it see its writes. Otherwise an
  // unpinned context reads the store's current state (null); a pinned one opens one snapshot per
  // store on first use and reuses it until renewSnapshots.
  if (auto it = transactions_.find(&store); it != transactions_.end()) return it->second.get();
  if (!pinned_) return nullptr;
  auto it = snapshots_.find(&store);
  if (it == snapshots_.end()) {
    auto snapshot = store.openSnapshot();
    // A store whose snapshot cannot be had is read as it is now.
    it = snapshots_.emplace(&store, snapshot ? *snapshot : nullptr).first;
  }
  return it->second.get();
}

void ManagedObjectContext::renewSnapshots() { snapshots_.clear(); }

Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetch(
    const FetchRequest& request) {
  assertIsolated();
  const EntityDescription* entity = coordinator_->managedObjectModel().entity(request.entityName);
  if (entity == nullptr) {
    return Error{kCocoaErrorDomain, kCoreDataError, "no entity named " + request.entityName};
  }
  // True only when the context holds inserted or changed objects of this entity; the store's limit
  // is then lifted, since in-memory edits can add or drop results before the limit is applied
  // below.
  const bool pending = request.includesPendingChanges &&
                       (std::any_of(inserted_.begin(), inserted_.end(),
                                    [&](const auto& o) { return &o->entity() == entity; }) ||
                        std::any_of(changed_.begin(), changed_.end(), [&](const ManagedObject* o) {
                          return &o->entity() == entity;
                        }));
  const auto stores = coordinator_->persistentStores();
  if (stores.empty()) return noStores();
  FetchRequest storeRequest = request;
  if (pending) storeRequest.fetchLimit = 0;

  std::vector<std::shared_ptr<ManagedObject>> results;
  std::set<const ManagedObject*> seen;
  for (PersistentStore* store : stores) {
    auto rows = store->fetchRows(*entity, storeRequest, snapshotFor(*store));
    if (!rows) return rows.error();
    for (auto& row : *rows) {
      auto object = registerRow(*entity, *store, std::move(row));
      seen.insert(object.get());
      // A stored row whose object was changed here is judged by its in-memory values; an unchanged
      // one is taken as the store matched it.
      if (request.includesPendingChanges) {
        if (object->deleted_) continue;
        if (object->hasChanges() && !matches(*object, request.predicate)) continue;
      }
      results.push_back(std::move(object));
    }
  }
  if (pending) {
    // Changed objects that no store returned, such as ones whose stored values did not match
    // before the edit.
    for (ManagedObject* changed : changed_) {
      if (&changed->entity() != entity || changed->deleted_ || seen.count(changed)) continue;
      if (matches(*changed, request.predicate)) results.push_back(changed->shared_from_this());
    }
    const Predicate::Comparison* byIdentifier = nullptr;
    // With a single UUID equality, unsaved objects come from the index instead of a scan of
    // inserted_.
    if (request.predicate && request.predicate->comparisons().size() == 1) {
      const auto& c = request.predicate->comparisons().front();
      const int slot = entity->attributeIndex(c.key);
      if (c.op == Predicate::Operator::equal && slot >= 0 &&
          entity->attributes[static_cast<std::size_t>(slot)].type == AttributeType::uuid &&
          std::holds_alternative<UUID>(c.values.front())) {
        byIdentifier = &c;
        auto it = pendingByUUID_.find(
            {entity, static_cast<std::size_t>(slot), std::get<UUID>(c.values.front())});
        if (it != pendingByUUID_.end()) {
          for (ManagedObject* o : it->second) results.push_back(o->shared_from_this());
        }
      }
    }
    if (byIdentifier == nullptr) {
      for (const auto& inserted : inserted_) {
        if (&inserted->entity() == entity && matches(*inserted, request.predicate)) {
          results.push_back(inserted);
        }
      }
    }
  }
  // With a single store and nothing from memory, the store's order is kept as returned.
  if (pending || stores.size() > 1) sortObjects(results, request.sortDescriptors);
  if (request.fetchLimit > 0 && results.size() > request.fetchLimit) {
    results.resize(request.fetchLimit);
  }
  return results;
}

Result<std::size_t> ManagedObjectContext::count(const FetchRequest& request) {
  assertIsolated();
  const EntityDescription* entity = coordinator_->managedObjectModel().entity(request.entityName);
  if (entity == nullptr)
    return Error{kCocoaErrorDomain, kCoreDataError, "no entity named " + request.entityName};
  if (coordinator_->persistentStores().empty()) return noStores();
  // hasChanges looks at the whole context, not only this entity. Without changes the store counts
  // are summed and capped: 30 and 25 with a limit of 40 give 40. With changes the count comes from
  // a full fetch, so in-memory edits are reflected.
  if (!hasChanges()) {
    std::size_t total = 0;
    for (PersistentStore* store : coordinator_->persistentStores()) {
      auto n = store->count(*entity, request, snapshotFor(*store));
      if (!n) return n.error();
      total += static_cast<std::size_t>(*n);
    }
    return request.fetchLimit > 0 ? std::min(total, request.fetchLimit) : total;
  }
  auto objects = fetch(request);
  if (!objects) return objects.error();
  return objects->size();
}

bool ManagedObjectContext::hasChanges() const {
  assertIsolated();
  return !inserted_.empty() || std::any_of(changed_.begin(), changed_.end(),
                                           [](const ManagedObject* o) { return o->hasChanges(); });
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
  assertIsolated();
  return inserted_;
}

std::size_t ManagedObjectContext::insertedObjectCount() const {
  assertIsolated();
  return inserted_.size();
}

// Slots are checked in entity order and the first saved object found decides; with none, the
// coordinator's first store is used.
PersistentStore* ManagedObjectContext::storeForNewObject(const ManagedObject& object) const {
  // With a saved object on the other end of a relationship, the new one joins its store.
  for (const auto& slot : object.relationships_) {
    if (auto target = slot.one.lock(); target && target->store_ != nullptr) return target->store_;
    for (const auto& weak : slot.many) {
      if (auto member = weak.lock(); member && member->store_ != nullptr) return member->store_;
    }
  }
  const auto stores = coordinator_->persistentStores();
  return stores.empty() ? nullptr : stores.front();
}

Status ManagedObjectContext::save() {
  assertIsolated();
  std::map<PersistentStore*, PersistentStore::SaveRequest> requests;
  for (const auto& object : inserted_) {
    PersistentStore* store = storeForNewObject(*object);
    // A new object without a store fails the save before any store is touched.
    if (store == nullptr) {
      return Error{kCocoaErrorDomain, kPersistentStoreSaveError,
                   "This coordinator has no persistent stores to save to."};
    }
    requests[store].inserted.push_back(object.get());
  }
  for (ManagedObject* object : changed_) {
    // A changed object without a store is skipped, so it is not written here.
    if (object->store_ == nullptr) continue;
    if (object->deleted_) {
      requests[object->store_].deleted.push_back(object);
    } else if (object->isUpdated()) {
      requests[object->store_].updated.push_back(object);
    }
  }
  // Every store's changes are written before any is committed, so a store that refuses its part
  // leaves the others untouched. The stores are begun in one order (by identifier), as every
  // context and every process does, so two saves over the same stores never hold one each.
  std::vector<std::pair<PersistentStore*, PersistentStore::SaveRequest*>> ordered;
  for (auto& [store, request] : requests) {
    request.author = transactionAuthor;
    request.contextName = name;
    request.mergePolicy = mergePolicy;
    ordered.emplace_back(store, &request);
  }
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.first->identifier() < b.first->identifier();
  });
  std::vector<std::unique_ptr<PersistentStore::PendingSave>> pending;
  for (const auto& [store, request] : ordered) {
    PersistentStore::Snapshot* transaction = nullptr;
    if (auto it = transactions_.find(store); it != transactions_.end()) {
      transaction = it->second.get();
    }
    auto begun = store->beginSave(*request, transaction);
    if (!begun) return begun.error();  // the ones begun roll back as `pending` goes
    pending.push_back(std::move(*begun));
  }
  // A commit can still fail after another store's commit went through (the disk fills up between
  // the two); then the committed part is kept and reported like any save, and the error says
  // which stores kept their changes.
  std::vector<SaveSummary> summaries;
  std::optional<Error> failure;
  std::string committedNames;
  // Commits run in the same identifier order and stop at the first failure; clearing pending
  // afterwards drops the saves that never committed.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (auto status = pending[i]->commit(); !status.ok()) {
      failure = status.error();
      break;
    }
    auto& [store, request] = ordered[i];
    summaries.push_back(didCommit(*store, *request));
    if (!committedNames.empty()) committedNames += ", ";
    // A store without a URL is named by its identifier.
    committedNames += store->url() ? store->url()->filename().string() : store->identifier();
  }
  pending.clear();
  // Objects whose stores committed have no changes left and drop out; those of uncommitted stores
  // stay for a later save.
  std::erase_if(changed_, [](ManagedObject* o) { return !o->hasChanges(); });
  // Snapshots are renewed when anything committed, so a pinned context reads its own save.
  if (pinned_ && (!failure || !summaries.empty())) renewSnapshots();
  if (!transactions_.empty()) {
    // Inside a write transaction the others hear of the saves when it commits. New objects are
    // not listed: nobody has them to merge, and a large import would otherwise hold the identity
    // of everything it saved until the end.
    for (auto& summary : summaries) {
      SaveSummary& kept = uncommitted_[summary.store];
      kept.store = summary.store;
      for (std::vector<ManagedObjectID> SaveSummary::*list :
           {&SaveSummary::updated, &SaveSummary::deleted}) {
        auto& from = summary.*list;
        (kept.*list)
            .insert((kept.*list).end(), std::make_move_iterator(from.begin()),
                    std::make_move_iterator(from.end()));
      }
    }
    if (failure) return *failure;
    return {};
  }
  // Other contexts hear only of committed stores, also after a partial failure.
  if (!summaries.empty()) coordinator_->contextDidSave(this, summaries);
  if (failure) {
    if (!summaries.empty()) {
      failure->description += " (the changes of " + committedNames +
                              " were saved; the other stores kept theirs unsaved)";
    }
    return *failure;
  }
  return {};
}

// Newly saved objects lose their flags and join the registry under their permanent key; they then
// leave the UUID index, since fetches now find them in the store. Updated objects leave changed_,
// and deleted ones leave the registry and the context.
SaveSummary ManagedObjectContext::didCommit(PersistentStore& store,
                                            const PersistentStore::SaveRequest& request) {
  SaveSummary summary;
  summary.store = &store;
  for (ManagedObject* object : request.inserted) {
    object->inserted_ = false;
    object->changedAttributes_.assign(object->changedAttributes_.size(), false);
    for (auto& slot : object->relationships_) slot.changed = false;
    summary.inserted.push_back(object->id_);
    registered_.emplace(RegistryKey{&store, object->entity().name, object->id_.primaryKey},
                        object->shared_from_this());
  }
  for (ManagedObject* object : request.inserted) forgetPendingIdentifiers(*object);
  // Only objects whose store committed lose their inserted_ flag, so the others stay in inserted_
  // for a later save.
  std::erase_if(inserted_, [](const auto& o) { return !o->inserted_; });
  for (ManagedObject* object : request.updated) {
    object->changedAttributes_.assign(object->changedAttributes_.size(), false);
    for (auto& slot : object->relationships_) slot.changed = false;
    summary.updated.push_back(object->id_);
    changed_.erase(object);
  }
  for (ManagedObject* object : request.deleted) {
    summary.deleted.push_back(object->id_);
    forget(*object);
  }
  return summary;
}

Status ManagedObjectContext::beginWriteTransaction() {
  assertIsolated();
  // Only one write transaction is open at a time per context.
  if (!transactions_.empty()) {
    return Error{kCocoaErrorDomain, kPersistentStoreSaveError,
                 "The context already has a write transaction open."};
  }
  auto stores = coordinator_->persistentStores();
  if (stores.empty()) {
    return Error{kCocoaErrorDomain, kPersistentStoreSaveError,
                 "This coordinator has no persistent stores to save to."};
  }
  // In the order every save takes the stores in, so that two writers never hold one each.
  std::sort(stores.begin(), stores.end(), [](const PersistentStore* a, const PersistentStore* b) {
    return a->identifier() < b->identifier();
  });
  for (PersistentStore* store : stores) {
    auto transaction = store->beginWriteTransaction();
    if (!transaction) {
      // All stores or none: a failure drops the transactions already begun.
      transactions_.clear();
      return transaction.error();
    }
    transactions_.emplace(store, std::move(*transaction));
  }
  return {};
}

Status ManagedObjectContext::commitWriteTransaction() {
  assertIsolated();
  if (transactions_.empty()) {
    return Error{kCocoaErrorDomain, kPersistentStoreSaveError,
                 "The context has no write transaction open."};
  }
  // transactions_ is emptied first, so the context is out of the transaction even when a commit
  // fails; on failure the kept summaries are dropped and nobody is told.
  auto transactions = std::move(transactions_);
  transactions_.clear();
  for (auto& [store, transaction] : transactions) {
    if (auto status = store->commitWriteTransaction(*transaction); !status.ok()) {
      uncommitted_.clear();
      return status;
    }
  }
  std::vector<SaveSummary> summaries;
  for (auto& [store, summary] : uncommitted_) summaries.push_back(std::move(summary));
  uncommitted_.clear();
  if (pinned_) renewSnapshots();
  if (!summaries.empty()) coordinator_->contextDidSave(this, summaries);
  return {};
}

void ManagedObjectContext::rollbackWriteTransaction() {
  assertIsolated();
  // reset follows because the objects may hold values from writes of the dropped transaction.
  transactions_.clear();
  uncommitted_.clear();
  reset();
}

bool ManagedObjectContext::inWriteTransaction() const {
  assertIsolated();
  return !transactions_.empty();
}

// After this the object reaches no context; its values stay as they were.
void ManagedObjectContext::forget(ManagedObject& object) {
  changed_.erase(&object);
  if (object.store_ != nullptr) {
    registered_.erase(RegistryKey{object.store_, object.entity().name, object.id_.primaryKey});
  }
  object.context_ = nullptr;
}

// Inserted objects are detached. Changed and deleted objects are reread from their store and lose
// their edits, or leave the context when their row is gone.
void ManagedObjectContext::rollback() {
  assertIsolated();
  for (auto& object : inserted_) object->context_ = nullptr;
  inserted_.clear();
  pendingByUUID_.clear();
  std::vector<ManagedObject*> changed(changed_.begin(), changed_.end());
  changed_.clear();
  for (ManagedObject* object : changed) {
    object->deleted_ = false;
    auto rows = object->store_->fetchRowsByKey(object->entity(), {object->id_.primaryKey},
                                               snapshotFor(*object->store_));
    if (rows && !rows->empty()) {
      applyRow(*object, std::move(rows->front()));
    } else {
      forget(*object);
    }
  }
  // Loaded relationships of unchanged objects may still hold objects that went away.
  for (auto& [key, object] : registered_) {
    for (std::size_t r = 0; r < object->relationships_.size(); ++r) {
      // Marking to-many slots unloaded makes them refetch on next use.
      if (object->entity().relationships[r].toMany) object->relationships_[r].manyLoaded = false;
    }
  }
}

void ManagedObjectContext::reset() {
  assertIsolated();
  for (auto& [key, object] : registered_) object->context_ = nullptr;
  for (auto& object : inserted_) object->context_ = nullptr;
  registered_.clear();
  inserted_.clear();
  pendingByUUID_.clear();
  changed_.clear();
  // Snapshots are dropped, but the context stays pinned if it was.
  renewSnapshots();
}

// Objects with changes keep them. A row that is gone drops its object; a failed read leaves the
// object as it was.
void ManagedObjectContext::refreshAllObjects() {
  assertIsolated();
  renewSnapshots();
  std::vector<std::shared_ptr<ManagedObject>> unchanged;
  for (auto& [key, object] : registered_) {
    if (!object->hasChanges()) unchanged.push_back(object);
  }
  for (const auto& object : unchanged) {
    auto rows = object->store_->fetchRowsByKey(object->entity(), {object->id_.primaryKey},
                                               snapshotFor(*object->store_));
    if (rows && !rows->empty()) {
      applyRow(*object, std::move(rows->front()));
    } else if (rows) {
      forget(*object);
    }
  }
}

void ManagedObjectContext::mergeChanges(const std::vector<ManagedObjectID>& updated,
                                        const std::vector<ManagedObjectID>& deleted) {
  assertIsolated();
  renewSnapshots();
  // Deleted IDs leave the context even when the object has changes here.
  for (const auto& id : deleted) {
    PersistentStore* store = coordinator_->persistentStoreWithIdentifier(id.storeIdentifier);
    if (store == nullptr) continue;
    auto it = registered_.find(RegistryKey{store, id.entityName, id.primaryKey});
    if (it == registered_.end()) continue;
    auto object = it->second;
    forget(*object);
  }
  for (const auto& id : updated) {
    PersistentStore* store = coordinator_->persistentStoreWithIdentifier(id.storeIdentifier);
    if (store == nullptr) continue;
    auto it = registered_.find(RegistryKey{store, id.entityName, id.primaryKey});
    // Only unchanged objects are reread; changed ones keep the context's edits.
    if (it == registered_.end() || it->second->hasChanges()) continue;
    auto rows = store->fetchRowsByKey(it->second->entity(), {id.primaryKey}, snapshotFor(*store));
    if (rows && !rows->empty()) applyRow(*it->second, std::move(rows->front()));
  }
  // To-many sets may have gained or lost members.
  for (auto& [key, object] : registered_) {
    if (object->hasChanges()) continue;
    for (std::size_t r = 0; r < object->relationships_.size(); ++r) {
      if (object->entity().relationships[r].toMany) object->relationships_[r].manyLoaded = false;
    }
  }
}

Result<std::vector<PersistentHistoryTransaction>> ManagedObjectContext::execute(
    const PersistentHistoryChangeRequest& request) {
  assertIsolated();
  std::vector<PersistentStore*> stores = request.affectedStores;
  // With no stores named, every store's history is read; the transactions are concatenated store
  // by store.
  if (stores.empty()) stores = coordinator_->persistentStores();
  std::vector<PersistentHistoryTransaction> all;
  for (PersistentStore* store : stores) {
    auto transactions = store->history(request, snapshotFor(*store));
    if (!transactions) return transactions.error();
    for (auto& t : *transactions) all.push_back(std::move(t));
  }
  return all;
}

Status ManagedObjectContext::setQueryGenerationFrom(const QueryGenerationToken&) {
  assertIsolated();
  if (coordinator_->persistentStores().empty()) {
    return Error{kCocoaErrorDomain, kTokenStoresNotFoundError,
                 "The context cannot be pinned to a query generation: no persistent stores."};
  }
  // Pins the context to each store's state as of this call. A store whose snapshot fails unpins
  // the whole context and drops the snapshots already opened.
  pinned_ = true;
  renewSnapshots();
  for (PersistentStore* store : coordinator_->persistentStores()) {
    auto snapshot = store->openSnapshot();
    if (!snapshot) {
      pinned_ = false;
      snapshots_.clear();
      return snapshot.error();
    }
    snapshots_.emplace(store, *snapshot);
  }
  return {};
}

}  // namespace platform
