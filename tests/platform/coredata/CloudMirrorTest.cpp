// The cloud mirroring between two containers that share one cloud folder, as two devices of one
// account do: what travels, how concurrent edits merge, and how setup fails.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/coredata/CloudMirror.h"
#include "platform/coredata/PersistentCloudKitContainerEvent.h"
#include "platform/coredata/PersistentContainer.h"
#include "platform/coredata/StoreNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Cards in groups with places; every entity has the `id` the mirroring matches records by.
std::shared_ptr<const ManagedObjectModel> mirrorModel() {
  // The model is built once, on the first call. The same shared instance goes to every Device, so
  // all containers in a test agree on one set of entities.
  static const auto model = [] {
    // places and group are the inverses of Place.card and Group.cards. Deleting a card cascades to
    // its places, while deleting a group only clears each card's group.
    EntityDescription card{"Card",
                           {{"id", AttributeType::uuid, {}},
                            {"name", AttributeType::string, {}},
                            {"code", AttributeType::string, {}},
                            {"score", AttributeType::doubleType, 0.0},
                            {"added", AttributeType::date, {}},
                            {"picture", AttributeType::binaryData, {}}},
                           {{"places", "Place", "card", true, DeleteRule::cascade},
                            {"group", "Group", "cards", false, DeleteRule::nullify}},
                           {}};
    EntityDescription place{"Place",
                            {{"id", AttributeType::uuid, {}}, {"title", AttributeType::string, {}}},
                            {{"card", "Card", "places", false, DeleteRule::nullify}},
                            {}};
    EntityDescription group{"Group",
                            {{"id", AttributeType::uuid, {}}, {"name", AttributeType::string, {}}},
                            {{"cards", "Card", "group", true, DeleteRule::nullify}},
                            {}};
    return std::make_shared<const ManagedObjectModel>(
        "Mirror", std::vector<EntityDescription>{card, place, group});
  }();
  return model;
}

// One event as copied out of its notification. container is the sender's address, which is
// compared but never dereferenced, and ended says whether the event carried an end date.
struct SeenEvent {
  const void* container;
  PersistentCloudKitContainerEventType type;
  bool ended;
  bool succeeded;
  std::string error;
};

// Every container event of the process, and a wait that re-checks its condition on each one.
class EventLog {
 public:
  // The nullptr sender subscribes to the events of every container in the process, so tests filter
  // by container with of(). token_ is the last member, so it is destroyed before the mutex,
  // condition variable and vector that this callback uses.
  EventLog()
      : token_(NotificationCenter::defaultCenter().addObserver(
            kPersistentCloudKitContainerEventChangedNotification, nullptr,
            [this](const Notification& n) {
              const auto* event = eventFromNotification(n);
              // Notifications of this name that carry no readable event are ignored rather than
              // recorded.
              if (event == nullptr) return;
              std::lock_guard lock(mutex_);
              // The error is kept as its localized text, empty when there is none, because the
              // tests only search it for a phrase.
              events_.push_back({n.object.get(), event->type, event->endDate.has_value(),
                                 event->succeeded,
                                 event->error ? event->error->localizedDescription() : ""});
              // Every recorded event wakes the waits, which then re-run their conditions.
              changed_.notify_all();
            })) {}

  // Returns a copy taken under the lock, so callers can iterate over it while callbacks keep
  // appending.
  std::vector<SeenEvent> of(const PersistentContainer& container) {
    std::lock_guard lock(mutex_);
    std::vector<SeenEvent> out;
    for (const auto& e : events_) {
      if (e.container == &container) out.push_back(e);
    }
    return out;
  }

  // Forgets what was seen: a container made later may have the address of one gone.
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Wakes the waits, for a change that is no container event.
  void poke() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  // A guard against a hang, not a speed check.
  bool waitUntil(const std::function<bool()>& done) {
    // The condition is checked once before the first wait, and after that only when an event or
    // poke() wakes it. The result is false after 20 seconds without success.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      // The lock is released while done() runs, because conditions call of() on this same log and
      // of() takes the non-recursive mutex. Conditions also run fetches that may take a while.
      lock.unlock();
      const bool result = done();
      lock.lock();
      return result;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenEvent> events_;
  ObservationToken token_;
};

// Both checks report no error, so setup succeeds as far as the account and network go. Tests that
// want a failure replace one of the two functions.
CloudMirrorEnvironment healthy(const fs::path& cloudRoot) {
  CloudMirrorEnvironment environment;
  environment.cloudRoot = cloudRoot;
  environment.accountError = [] { return std::optional<Error>(); };
  environment.networkError = [] { return std::optional<Error>(); };
  return environment;
}

// One device's mirrored container over the store file `url`, loaded, not yet mirroring.
struct Device {
  std::unique_ptr<PersistentContainer> container;

  Device(const fs::path& url, CloudMirrorEnvironment environment)
      : container(std::make_unique<PersistentContainer>("Mirror", mirrorModel(), true)) {
    // History tracking and remote change notifications are switched on for the store. The CloudKit
    // options mark it for mirroring into the private scope of the container iCloud.test.
    PersistentStoreDescription description(url);
    description.setOption(NSPersistentHistoryTrackingKey, true);
    description.setOption(NSPersistentStoreRemoteChangeNotificationPostOptionKey, true);
    description.cloudKitContainerOptions =
        PersistentCloudKitContainerOptions{"iCloud.test", CloudKitDatabaseScope::privateScope};
    container->persistentStoreDescriptions = {description};
    // The environment decides where the shared cloud folder is and what the account and network
    // checks answer.
    container->mirrorEnvironment = std::move(environment);
    // A load error is rethrown as an exception carrying its description.
    container->loadPersistentStores([](const auto&, const auto& error) {
      if (error) throw std::runtime_error(error->description);
    });
  }

  // Each call makes a fresh background context. Its author is app, so its saves differ in history
  // from the mirroring's imports. Its merge policy lets its own values win property by property
  // instead of failing on a conflict.
  std::shared_ptr<ManagedObjectContext> context() const {
    auto context = container->newBackgroundContext();
    context->transactionAuthor = "app";
    context->mergePolicy = MergePolicy::mergeByPropertyObjectTrump;
    return context;
  }

  // Runs `look` on the stored object of `entity` with `id`, read afresh, inside its context;
  // false when there is no such object.
  bool with(const std::string& entity, const UUID& id,
            const std::function<bool(ManagedObject&)>& look) const {
    // A new context per call keeps the read from seeing objects cached by an earlier look.
    auto context = this->context();
    bool result = false;
    context->performAndWait([&] {
      FetchRequest request(entity);
      request.predicate = Predicate::equal("id", id);
      auto found = context->fetch(request);
      // True only for exactly one match whose look returns true. A failed fetch, a missing id or a
      // duplicate id all give false.
      result = found && found->size() == 1 && look(*found->front());
    });
    return result;
  }

  std::optional<std::string> text(const UUID& card, const std::string& key) const {
    std::optional<std::string> value;
    // The look always answers true, so the result is nullopt only when the card is missing or the
    // value is nil.
    with("Card", card, [&](ManagedObject& object) {
      value = object.stringValue(key);
      return true;
    });
    return value;
  }

  std::size_t count(const std::string& entity) const {
    auto context = this->context();
    std::size_t n = 0;
    context->performAndWait([&] {
      auto counted = context->count(FetchRequest(entity));
      // A failed count leaves zero, so the caller cannot tell it apart from an empty entity.
      if (counted) n = *counted;
    });
    return n;
  }

  void edit(const UUID& card, const std::map<std::string, AttributeValue>& values) const {
    auto context = this->context();
    context->performAndWait([&] {
      FetchRequest request("Card");
      request.predicate = Predicate::equal("id", card);
      auto found = context->fetch(request);
      // The card must exist exactly once before the values are set, and any failure is reported
      // against the running test.
      ASSERT_TRUE(found && found->size() == 1);
      for (const auto& [key, value] : values) found->front()->setValue(key, value);
      ASSERT_TRUE(context->save().ok());
    });
  }
};

class CloudMirrorTest : public ::testing::Test {
 protected:
  // Each device has a folder of its own under the temporary root, while both share cloud(), which
  // SetUp does not create.
  fs::path store(const std::string& device) const { return root_.root() / device / "store.sqlite"; }
  fs::path cloud() const { return root_.root() / "Cloud"; }

  void SetUp() override {
    // The store folders of a and b must exist before a Device opens its store file there.
    fs::create_directories(root_.root() / "a");
    fs::create_directories(root_.root() / "b");
  }

  quillory::testing::TempDevice root_;
  // events_ observes from the start of each test, before any container exists.
  EventLog events_;
};

TEST_F(CloudMirrorTest, ChangesTravelBothWaysWithTheirRelationshipsAndExactValues) {
  Device a(store("a"), healthy(cloud()));
  Device b(store("b"), healthy(cloud()));
  const UUID cardID = UUID::random();
  const UUID placeID = UUID::random();
  const UUID groupID = UUID::random();
  // A large date with a fraction checks that the seconds keep their decimals through the cloud.
  const Instant added{1e10 + 0.1};  // far, and fractional
  // The bytes 0 and 255 check that binary data travels unaltered.
  const Data picture{0, 1, 2, 255};
  auto context = a.context();
  context->performAndWait([&] {
    auto group = context->insertNewObject("Group");
    group->setValue("id", groupID);
    group->setValue("name", std::string("Gyms"));
    auto card = context->insertNewObject("Card");
    card->setValue("id", cardID);
    card->setValue("name", std::string("Gym"));
    // This is the double just above 3, so a round trip that drops the last digits would arrive as
    // 3.
    card->setValue("score", 3.0000000000000004);
    card->setValue("added", added);
    card->setValue("picture", picture);
    card->setToOne("group", group);
    auto place = context->insertNewObject("Place");
    place->setValue("id", placeID);
    place->setValue("title", std::string("Door"));
    place->setToOne("card", card);
    ASSERT_TRUE(context->save().ok());
  });
  // Nothing is posted before the owner starts the mirroring: no event can go unseen.
  EXPECT_TRUE(events_.of(*a.container).empty());

  // Counts b's remote change notifications. poke() wakes the waits, because such a notification is
  // not a container event.
  std::atomic<int> remoteChanges = 0;
  auto observer = NotificationCenter::defaultCenter().addObserver(
      NSPersistentStoreRemoteChangeNotification, b.container->persistentStoreCoordinator().get(),
      [&](const Notification&) {
        ++remoteChanges;
        events_.poke();
      });
  // Both devices start only now, after a's save, so the objects can reach b only through the
  // mirroring.
  a.container->startMirroring();
  b.container->startMirroring();
  // The place's link to its card is what the wait checks. Once that link is set on b, the card and
  // group are checked in full.
  ASSERT_TRUE(events_.waitUntil([&] {
    return b.with("Place", placeID,
                  [](ManagedObject& place) { return place.toOne("card") != nullptr; });
  }));
  EXPECT_TRUE(b.with("Card", cardID, [&](ManagedObject& card) {
    EXPECT_EQ(card.stringValue("name"), "Gym");
    EXPECT_EQ(card.doubleValue("score"), 3.0000000000000004);
    EXPECT_EQ(card.dateValue("added"), added);
    EXPECT_EQ(card.dataValue("picture"), picture);
    auto group = card.toOne("group");
    return group && group->uuidValue("id") == groupID;
  }));
  EXPECT_EQ(b.count("Card"), 1u);

  // The import is one transaction of the mirroring's author, seen by the container's coordinator
  // as another coordinator's history.
  auto reader = b.context();
  // Starts as a failure, so a fetch that never ran cannot pass.
  Result<std::vector<PersistentHistoryTransaction>> history = Error{};
  reader->performAndWait([&] {
    history = reader->execute(PersistentHistoryChangeRequest::fetchHistory(std::nullopt));
  });
  ASSERT_TRUE(history.ok());
  // b saved nothing itself, so the import is its only transaction. Its three changes are the
  // inserted group, card and place.
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().author, kCloudMirroringImportAuthor);
  EXPECT_EQ(history->front().changes.size(), 3u);
  // The import also posts a remote change notification on b's coordinator.
  ASSERT_TRUE(events_.waitUntil([&] { return remoteChanges > 0; }));

  const auto first = events_.of(*b.container);
  ASSERT_FALSE(first.empty());
  // Setup posts its start as an event of its own, before its end.
  EXPECT_EQ(first.front().type, PersistentCloudKitContainerEventType::setup);
  EXPECT_FALSE(first.front().ended);

  // Now the other way: b's edit, with author app, must reach a.
  b.edit(cardID, {{"name", std::string("Gym B")}});
  ASSERT_TRUE(events_.waitUntil([&] { return a.text(cardID, "name") == "Gym B"; }));
  // The counts stay at one on a, so the returning record matched the existing objects by id
  // instead of adding copies.
  EXPECT_EQ(a.count("Card"), 1u);
  EXPECT_EQ(a.count("Place"), 1u);
  EXPECT_EQ(a.count("Group"), 1u);
}

TEST_F(CloudMirrorTest, ALargeExportArrivesWholeAsOneEntryAndIsAppliedInBatches) {
  // Two transactions: 600 cards with a place each in one (more changes than an export reads at
  // once, so a page boundary falls inside it), then a rename of every 100th card. The places come
  // before their cards and the group last, so the other device meets most relationships before
  // their targets, in an earlier batch of records.
  constexpr int kCards = 600;
  // b is created only after a has saved everything.
  Device a(store("a"), healthy(cloud()));
  std::vector<UUID> cards;
  auto context = a.context();
  context->performAndWait([&] {
    std::vector<std::shared_ptr<ManagedObject>> places;
    for (int i = 0; i < kCards; ++i) {
      places.push_back(context->insertNewObject("Place"));
      places.back()->setValue("id", UUID::random());
      places.back()->setValue("title", "Place " + std::to_string(i));
    }
    std::vector<std::shared_ptr<ManagedObject>> made;
    for (int i = 0; i < kCards; ++i) {
      auto card = context->insertNewObject("Card");
      cards.push_back(UUID::random());
      card->setValue("id", cards.back());
      card->setValue("name", "Card " + std::to_string(i));
      card->setValue("score", (632 + i) / 7.0);  // a quarter read one bit off by a quick reader
      places[static_cast<std::size_t>(i)]->setToOne("card", card);
      made.push_back(std::move(card));
    }
    auto group = context->insertNewObject("Group");
    group->setValue("id", UUID::random());
    group->setValue("name", std::string("All"));
    // Every card joins the one group, so the group's to-many holds all 600 cards and is saved with
    // them.
    for (const auto& card : made) card->setToOne("group", group);
    ASSERT_TRUE(context->save().ok());
    // Resetting drops the registered objects once the save is done, so the edits below read from
    // the store.
    context->reset();
  });
  // Cards 0, 100, …, 500 are renamed, each in a save of its own with author app.
  for (int i = 0; i < kCards; i += 100) {
    a.edit(cards[static_cast<std::size_t>(i)], {{"name", "Renamed " + std::to_string(i)}});
  }
  Device b(store("b"), healthy(cloud()));
  a.container->startMirroring();
  b.container->startMirroring();
  // b waits for the place count and the last card's name; the full checks follow.
  ASSERT_TRUE(events_.waitUntil([&] {
    return b.count("Place") == static_cast<std::size_t>(kCards) &&
           b.text(cards.back(), "name") == "Card " + std::to_string(kCards - 1);
  }));
  EXPECT_EQ(b.count("Card"), static_cast<std::size_t>(kCards));
  EXPECT_EQ(b.count("Group"), 1u);
  // Cards 0, 300 and 500 were renamed and 1 and 599 were not, so both kinds of name are checked
  // along with score, group and place.
  for (int i : {0, 1, 300, 500, kCards - 1}) {
    SCOPED_TRACE(i);
    const UUID& id = cards[static_cast<std::size_t>(i)];
    EXPECT_EQ(b.text(id, "name"), (i % 100 == 0 ? "Renamed " : "Card ") + std::to_string(i));
    EXPECT_TRUE(b.with("Card", id, [&](ManagedObject& card) {
      EXPECT_EQ(card.doubleValue("score"), (632 + i) / 7.0);
      EXPECT_NE(card.toOne("group"), nullptr);
      const auto places = card.toMany("places");
      EXPECT_EQ(places.size(), 1u);
      return places.size() == 1 &&
             places.front()->stringValue("title") == "Place " + std::to_string(i);
    }));
  }
  // One export, one entry, nothing left beside it.
  std::vector<std::string> files;
  // The entries for the private scope of the container iCloud.test sit in this one folder. The
  // .lock file is left out of the count.
  for (const auto& file : fs::directory_iterator(cloud() / "iCloud.test" / "private")) {
    if (file.path().filename() != ".lock") files.push_back(file.path().filename().string());
  }
  EXPECT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
}

TEST_F(CloudMirrorTest, EditsOnBothDevicesMergeByPropertyAndBothEndAlike) {
  const UUID cardID = UUID::random();
  {
    // This first round only brings the card to both devices. Leaving the block destroys both
    // containers.
    Device a(store("a"), healthy(cloud()));
    Device b(store("b"), healthy(cloud()));
    auto context = a.context();
    context->performAndWait([&] {
      auto card = context->insertNewObject("Card");
      card->setValue("id", cardID);
      card->setValue("name", std::string("Gym"));
      card->setValue("code", std::string("1"));
      ASSERT_TRUE(context->save().ok());
    });
    a.container->startMirroring();
    b.container->startMirroring();
    ASSERT_TRUE(events_.waitUntil([&] { return b.text(cardID, "code") == "1"; }));
  }
  // Both devices change the card while neither mirrors: another property each, and one alike.
  Device a(store("a"), healthy(cloud()));
  // Reopened over the same store files and cloud folder, the devices start without mirroring, so
  // the edits below are made while neither mirrors.
  Device b(store("b"), healthy(cloud()));
  // Each device changes a property the other leaves alone, and both change score.
  a.edit(cardID, {{"name", std::string("From A")}, {"score", 1.0}});
  b.edit(cardID, {{"code", std::string("From B")}, {"score", 2.0}});
  a.container->startMirroring();
  b.container->startMirroring();
  const auto score = [&](const Device& device) {
    double value = -1;
    device.with("Card", cardID, [&](ManagedObject& card) {
      value = card.doubleValue("score");
      return true;
    });
    return value;
  };
  // name and code must each end as the one device that changed them wrote them, and score must be
  // equal on both devices.
  ASSERT_TRUE(events_.waitUntil([&] {
    return a.text(cardID, "name") == "From A" && b.text(cardID, "name") == "From A" &&
           a.text(cardID, "code") == "From B" && b.text(cardID, "code") == "From B" &&
           score(a) == score(b);
  })) << "the devices did not converge";
  // Which score wins is not fixed, but it must be one of the two written values.
  EXPECT_TRUE(score(a) == 1.0 || score(a) == 2.0) << score(a);
  EXPECT_EQ(a.count("Card"), 1u);
  EXPECT_EQ(b.count("Card"), 1u);
}

TEST_F(CloudMirrorTest, AnEntryThatIsNotWholeIsRefusedAndNothingOfItIsApplied) {
  const UUID cardID = UUID::random();
  {
    Device a(store("a"), healthy(cloud()));
    auto context = a.context();
    context->performAndWait([&] {
      auto card = context->insertNewObject("Card");
      card->setValue("id", cardID);
      card->setValue("name", std::string("Gym"));
      ASSERT_TRUE(context->save().ok());
    });
    // Only a starts, and the test waits for the end of its export, so that the entry exists in the
    // cloud folder.
    a.container->startMirroring();
    ASSERT_TRUE(events_.waitUntil([&] {
      for (const auto& e : events_.of(*a.container)) {
        if (e.type == PersistentCloudKitContainerEventType::export_ && e.ended) return true;
      }
      return false;
    }));
  }
  fs::path entry;
  // If several .json files exist, the last one listed is used.
  for (const auto& file : fs::recursive_directory_iterator(cloud())) {
    if (file.path().extension() == ".json") entry = file.path();
  }
  ASSERT_FALSE(entry.empty());
  std::string whole;
  {
    std::ifstream in(entry, std::ios::binary);
    // The file is read whole in binary, so the cut and the appended text below work on exact
    // bytes.
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }

  // One case adds a second JSON value after the document, and the other keeps only the first half
  // of the document.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text after the document", whole + " {}"},
      {"cut short", whole.substr(0, whole.size() / 2)},
  };
  int n = 0;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    fs::remove(entry);  // the entry is a hard link: write a new file, not through it
    std::ofstream(entry, std::ios::binary) << bytes;
    // Each case starts with an empty log, so only this reader's events are matched.
    events_.clear();
    // A fresh store folder per case makes each reader start empty, so any card it held would have
    // come from the entry.
    const fs::path folder = root_.root() / ("reader" + std::to_string(n++));
    fs::create_directories(folder);
    Device b(folder / "store.sqlite", healthy(cloud()));
    b.container->startMirroring();
    ASSERT_TRUE(events_.waitUntil([&] {
      for (const auto& e : events_.of(*b.container)) {
        if (e.type == PersistentCloudKitContainerEventType::import_ && e.ended) return true;
      }
      return false;
    }));
    bool refused = false;
    // The last ended import decides the case, and it must have failed with a read error.
    for (const auto& e : events_.of(*b.container)) {
      if (e.type == PersistentCloudKitContainerEventType::import_ && e.ended) {
        refused = !e.succeeded && e.error.find("cannot be read") != std::string::npos;
      }
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(b.count("Card"), 0u);
  }
}

TEST_F(CloudMirrorTest, SetupFailsWithTheReasonAndNothingElseRuns) {
  // A plain file sits where the cloud folder should be, so creating the folder there fails.
  const fs::path notAFolder = root_.root() / "cloud-file";
  std::ofstream(notAFolder) << "x";
  struct Case {
    std::string name;
    CloudMirrorEnvironment environment;
    std::string error;
  };
  std::vector<Case> cases;
  // Each case breaks one check and names the phrase that its setup error must contain.
  cases.push_back({"no account", healthy(cloud()), "not signed in"});
  cases.back().environment.accountError = [] {
    return std::optional<Error>(Error{"CKErrorDomain", 9, "not signed in"});
  };
  cases.push_back({"no network", healthy(cloud()), "offline"});
  cases.back().environment.networkError = [] {
    return std::optional<Error>(Error{"CKErrorDomain", 3, "offline"});
  };
  cases.push_back({"cloud folder not writable", healthy(notAFolder), "cannot be written"});

  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    const fs::path folder = root_.root() / ("setup" + std::to_string(n++));
    fs::create_directories(folder);
    Device device(folder / "store.sqlite", c.environment);
    device.container->startMirroring();
    // The last event having ended means setup has finished.
    ASSERT_TRUE(events_.waitUntil([&] {
      auto seen = events_.of(*device.container);
      return !seen.empty() && seen.back().ended;
    }));
    const auto seen = events_.of(*device.container);
    // There must be exactly two events, setup's start and its failed end, with no export or import
    // after them.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, PersistentCloudKitContainerEventType::setup);
    EXPECT_FALSE(seen[1].succeeded);
    EXPECT_NE(seen[1].error.find(c.error), std::string::npos) << seen[1].error;
  }
  // The shared cloud folder was never created, since every case stopped at setup.
  EXPECT_FALSE(fs::exists(cloud()));
}

}  // namespace
}  // namespace platform
