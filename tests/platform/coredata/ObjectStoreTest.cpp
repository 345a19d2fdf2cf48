/*
 * Exercises the object store through OpenStore fixtures, each with a coordinator, context and
 * store of its own. Several fixtures on one path act as separate processes over one file. Values
 * are written through one context, saved, and then read back through another fixture or a fresh
 * coordinator, so each check sees what reached the file. The tests cover round trips of values and
 * relationships, predicates, delete rules, merge conflicts, atomic saves over two stores,
 * persistent history and its paging, query generations, remote change notifications, damaged
 * files, error codes, file protection and in-memory stores. The last test checks that a destroyed
 * mirrored container posts no events afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fstream>

#include "platform/coredata/PersistentCloudKitContainerEvent.h"
#include "platform/coredata/PersistentContainer.h"
#include "platform/coredata/StoreNotifications.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProtectedData.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/coredata/StoreFixture.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::OpenStore;
using ::testing::UnorderedElementsAre;

// Each test gets an empty temporary device. The store sits in a Stores folder that SetUp creates
// first.
class ObjectStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path storeURL() const { return device_.root() / "Stores" / "cards.sqlite"; }
  void SetUp() override {
    ASSERT_TRUE(FileManager::createDirectory(storeURL().parent_path()).ok());
  }

  // Inserts a card with a random id. count defaults to 0, so every card made here has a count.
  static std::shared_ptr<ManagedObject> newCard(ManagedObjectContext& context,
                                                const std::string& name, std::int64_t count = 0) {
    auto card = context.insertNewObject("Card");
    card->setValue("name", name);
    card->setValue("count", count);
    card->setValue("id", UUID::random());
    return card;
  }

  // A nil name reads as <nil>, which lets unnamed cards appear in expected lists.
  static std::vector<std::string> names(
      const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->stringValue("name").value_or("<nil>"));
    return out;
  }

  quillory::testing::TempDevice device_;
};

TEST_F(ObjectStoreTest, EveryValueKindAndRelationshipSurvivesAReopen) {
  const UUID id = UUID::random();
  // Seconds with a fraction down to the microsecond check that the date keeps its decimals.
  const Instant added{756000000.123456};
  {
    OpenStore s(storeURL());
    s.run([&] {
      auto card = s.context->insertNewObject("Card");
      // A name with a character beyond ASCII checks that text survives unchanged.
      card->setValue("name", std::string("Café"));
      card->setValue("id", id);
      card->setValue("count", std::int64_t{70000});  // kept to 16 bits, as the attribute says
      card->setValue("added", added);
      card->setValue("score", 0.1);
      card->setValue("starred", true);
      card->setValue("picture", Data{0, 1, 2, 255});
      auto place = s.context->insertNewObject("Place");
      place->setValue("title", std::string("Main St"));
      card->addToMany("places", place);
      auto group = s.context->insertNewObject("Group");
      group->setValue("name", std::string("Shops"));
      card->setToOne("group", group);
      // Setting one side of a relationship sets its inverse at once, before any save.
      EXPECT_EQ(place->toOne("card"), card);
      EXPECT_THAT(group->toMany("cards"), ElementsAre(card));
      ASSERT_TRUE(s.context->save().ok());
      // The save replaced the card's temporary ID with a permanent one.
      EXPECT_FALSE(card->objectID().isTemporaryID());
    });
  }
  // A second fixture opens the file afresh, so everything read below came from disk.
  OpenStore s(storeURL());
  s.run([&] {
    auto cards = s.context->fetch(FetchRequest("Card"));
    ASSERT_TRUE(cards);
    ASSERT_EQ(cards->size(), 1u);
    const auto& card = cards->front();
    EXPECT_EQ(card->stringValue("name"), "Café");
    EXPECT_EQ(card->uuidValue("id"), id);
    // 70000 does not fit in 16 bits. As an int16 it becomes 70000 − 65536 = 4464, the value the
    // store keeps.
    EXPECT_EQ(card->integerValue("count"), static_cast<std::int16_t>(70000));
    EXPECT_EQ(card->dateValue("added"), added);
    EXPECT_EQ(card->doubleValue("score"), 0.1);
    EXPECT_TRUE(card->boolValue("starred"));
    EXPECT_EQ(card->dataValue("picture"), (Data{0, 1, 2, 255}));
    ASSERT_EQ(card->toMany("places").size(), 1u);
    EXPECT_EQ(card->toMany("places").front()->stringValue("title"), "Main St");
    EXPECT_EQ(card->toOne("group")->stringValue("name"), "Shops");
    // The inverse read back points to the same object, not to a copy.
    EXPECT_EQ(card->toOne("group")->toMany("cards").front(), card);
  });
}

TEST_F(ObjectStoreTest, PredicatesAndSortAgreeInTheStoreAndAmongUnsavedObjects) {
  OpenStore s(storeURL());
  s.run([&] {
    newCard(*s.context, "b", 2);
    newCard(*s.context, "a", 1);
    // The unnamed card has a nil name, which the cases expect to sort first.
    auto unnamed = s.context->insertNewObject("Card");
    struct Case {
      const char* label;
      std::optional<Predicate> predicate;
      std::vector<std::string> expected;  // sorted by name, nil first
    };
    const std::vector<Case> cases = {
        {"all", std::nullopt, {"<nil>", "a", "b"}},
        {"==", Predicate("name == %@", {{std::string("a")}}), {"a"}},
        {"!= keeps nil", Predicate("name != %@", {{std::string("a")}}), {"<nil>", "b"}},
        {"== nil", Predicate("name == nil", {}), {"<nil>"}},
        {"IN", Predicate("name IN %@", {{std::string("a"), std::string("zz")}}), {"a"}},
        {"IN with nil",
         Predicate("name IN %@", {{std::string("b"), AttributeValue()}}),
         {"<nil>", "b"}},
        {"number across kinds", Predicate("count == %@", {{2.0}}), {"b"}},
        {"AND",
         Predicate("count != %@ AND name != %@", {{std::int64_t{0}}, {std::string("a")}}),
         {"b"}},
    };
    // Each case runs first against unsaved objects and then, after the save, against the store.
    // Both runs must give the same names.
    for (bool saved : {false, true}) {
      if (saved) {
        ASSERT_TRUE(s.context->save().ok());
      }
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (saved ? " (saved)" : " (unsaved)"));
        FetchRequest request("Card");
        request.predicate = c.predicate;
        // Sorting by name fixes the order, so expected lists compare element by element.
        request.sortDescriptors = {{"name", true}};
        auto result = s.context->fetch(request);
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(names(*result), c.expected);
      }
    }
    FetchRequest unknown("Card");
    unknown.predicate = Predicate::equal("nosuchkey", std::string("x"));
    // A predicate on an unknown key gives an error, not an empty result.
    EXPECT_FALSE(s.context->fetch(unknown));
  });
}

TEST_F(ObjectStoreTest, DeletingFollowsTheRulesAndRollbackRestores) {
  OpenStore s(storeURL());
  s.run([&] {
    auto card = newCard(*s.context, "card");
    auto place = s.context->insertNewObject("Place");
    card->addToMany("places", place);
    auto group = s.context->insertNewObject("Group");
    group->addToMany("cards", card);
    ASSERT_TRUE(s.context->save().ok());

    // The group's rule is nullify, so its card loses the group at once. Rollback undoes both the
    // delete and the cleared link.
    s.context->deleteObject(group);
    EXPECT_EQ(card->toOne("group"), nullptr);
    s.context->rollback();
    EXPECT_EQ(card->toOne("group"), group);

    // Deleting the card cascades to its place, and the fetch already leaves out the deleted,
    // unsaved card.
    s.context->deleteObject(card);
    EXPECT_TRUE(place->isDeleted());
    EXPECT_EQ(s.context->fetch(FetchRequest("Card"))->size(), 0u);
    ASSERT_TRUE(s.context->save().ok());
  });
  // Reopened, the store holds no card or place, while the group remains with no cards.
  OpenStore other(storeURL());
  other.run([&] {
    EXPECT_EQ(*other.context->count(FetchRequest("Card")), 0u);
    EXPECT_EQ(*other.context->count(FetchRequest("Place")), 0u);
    auto groups = other.context->fetch(FetchRequest("Group"));
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_TRUE(groups->front()->toMany("cards").empty());
  });
}

TEST_F(ObjectStoreTest, ConflictingSavesFollowTheMergePolicy) {
  OpenStore first(storeURL());
  std::shared_ptr<ManagedObject> card;
  first.run([&] {
    card = newCard(*first.context, "old", 1);
    ASSERT_TRUE(first.context->save().ok());
  });

  // The second fixture changes count after the first one read the card, so the first fixture's
  // copy is stale.
  OpenStore second(storeURL());
  second.run([&] {
    auto copy = second.context->fetch(FetchRequest("Card"))->front();
    copy->setValue("count", std::int64_t{5});
    ASSERT_TRUE(second.context->save().ok());
  });

  first.run([&] {
    // The default policy refuses to overwrite a row that changed since it was read.
    card->setValue("name", std::string("new"));
    // The save fails and the card keeps its unsaved change, so it can be saved again under another
    // policy.
    auto refused = first.context->save();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, 133020);
    EXPECT_TRUE(card->hasChanges());

    // Property by property: the context's name wins, the other process's count stays.
    first.context->mergePolicy = MergePolicy::mergeByPropertyObjectTrump;
    ASSERT_TRUE(first.context->save().ok());
  });
  // A third fixture reads what the file now holds.
  OpenStore check(storeURL());
  check.run([&] {
    auto stored = check.context->fetch(FetchRequest("Card"))->front();
    EXPECT_EQ(stored->stringValue("name"), "new");
    EXPECT_EQ(stored->integerValue("count"), 5);
  });
}

TEST_F(ObjectStoreTest, ASaveOverTwoStoresCommitsInBothOrInNeither) {
  // The second store lives next to the first one in the Stores folder.
  const std::vector<std::filesystem::path> urls = {storeURL(),
                                                   storeURL().parent_path() / "other.sqlite"};
  // One card in each store, each saved through a coordinator of its own.
  for (const auto& url : urls) {
    OpenStore s(url);
    s.run([&] {
      newCard(*s.context, "stored");
      ASSERT_TRUE(s.context->save().ok());
    });
  }
  // One coordinator over both stores, so one save writes to both.
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(testing::testModel());
  for (const auto& url : urls) {
    ASSERT_TRUE(coordinator->addPersistentStore(testing::storeDescription(url)));
  }
  auto context = std::make_shared<ManagedObjectContext>(
      ManagedObjectContext::ConcurrencyType::privateQueue, coordinator);
  coordinator->registerContext(context);
  std::vector<SaveSummary> reported;  // on the context's executor only
  // The observer records summaries of committed saves. It must stay silent for a refused save.
  coordinator->addSaveObserver([&](const SaveSummary& summary) { reported.push_back(summary); });

  // Another writer changes the card of one store after the context read it, so that store refuses
  // the save (the default merge policy). Whichever store is written first, the other one must not
  // keep its part.
  for (const auto& conflicting : urls) {
    // Each store takes its turn as the one that conflicts, so both orders of writing are tried.
    SCOPED_TRACE(conflicting.filename().string());
    context->performAndWait([&] {
      // Refreshing discards what the previous round left and reads both cards afresh.
      context->refreshAllObjects();
      auto cards = context->fetch(FetchRequest("Card"));
      ASSERT_EQ(cards->size(), 2u);
      for (const auto& card : *cards) card->setValue("name", std::string("renamed"));
    });
    OpenStore other(conflicting);
    other.run([&] {
      // Another coordinator changes count on the conflicting store, after the context read that
      // card.
      other.context->fetch(FetchRequest("Card"))->front()->setValue("count", std::int64_t{7});
      ASSERT_TRUE(other.context->save().ok());
    });
    context->performAndWait([&] {
      reported.clear();
      auto refused = context->save();
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().code, 133020);
      // No save summary is reported when the save is refused.
      EXPECT_TRUE(reported.empty());
      auto cards = context->fetch(FetchRequest("Card"));
      ASSERT_TRUE(cards);
      for (const auto& card : *cards) EXPECT_TRUE(card->hasChanges());
      // Rollback drops the renames before the next round.
      context->rollback();
    });
    // Neither store kept the rename, whichever one refused the save.
    for (const auto& url : urls) {
      OpenStore check(url);
      check.run([&] {
        EXPECT_EQ(check.context->fetch(FetchRequest("Card"))->front()->stringValue("name"),
                  "stored")
            << url.filename().string();
      });
    }
  }
}

TEST_F(ObjectStoreTest, HistoryRecordsAuthorsAndChangesAfterAToken) {
  OpenStore app(storeURL(), "app");
  OpenStore widget(storeURL(), "widget");
  std::shared_ptr<ManagedObject> card;
  app.run([&] {
    card = newCard(*app.context, "one");
    ASSERT_TRUE(app.context->save().ok());
  });
  // The token marks the end of app's first save, and the history asked for below starts after it.
  auto token = app.store->currentHistoryToken();
  ASSERT_TRUE(token);

  widget.run([&] {
    newCard(*widget.context, "two");
    ASSERT_TRUE(widget.context->save().ok());
  });
  app.run([&] {
    card->setValue("name", std::string("uno"));
    ASSERT_TRUE(app.context->save().ok());

    auto request = PersistentHistoryChangeRequest::fetchHistory(token);
    // Only transactions not authored by app remain, so of the two after the token only widget's
    // insert is left.
    request.transactionPredicate = Predicate("author != %@", {{std::string("app")}});
    auto foreign = app.context->execute(request);
    ASSERT_TRUE(foreign);
    ASSERT_EQ(foreign->size(), 1u);
    EXPECT_EQ(foreign->front().author, "widget");
    ASSERT_EQ(foreign->front().changes.size(), 1u);
    EXPECT_EQ(foreign->front().changes.front().changeType, PersistentHistoryChangeType::insert);

    auto all = app.context->execute(PersistentHistoryChangeRequest::fetchHistory(std::nullopt));
    // There are three transactions in all: app's insert, widget's insert and app's rename.
    ASSERT_EQ(all->size(), 3u);
    const auto& update = all->back().changes.front();
    EXPECT_EQ(update.changeType, PersistentHistoryChangeType::update);
    // The update lists only the property that changed.
    EXPECT_THAT(update.updatedProperties, ElementsAre("name"));
    // The last transaction's token equals the store's current token.
    EXPECT_EQ(all->back().token, *app.store->currentHistoryToken());
  });
}

TEST_F(ObjectStoreTest, PagedHistoryDeliversEveryChangeOnceAcrossPageBoundaries) {
  OpenStore app(storeURL(), "app");
  OpenStore widget(storeURL(), "widget");
  // Transactions of 5, 1 (left out by the predicate), 7, 1 and 3 changes.
  const auto save = [](OpenStore& s, int cards) {
    s.run([&] {
      for (int i = 0; i < cards; ++i) newCard(*s.context, "card " + std::to_string(i));
      ASSERT_TRUE(s.context->save().ok());
    });
  };
  // app's transactions hold 5, 7, 1 and 3 changes, 16 in all. widget's single change is filtered
  // out by the predicate.
  save(app, 5);
  save(widget, 1);
  save(app, 7);
  save(app, 1);
  save(app, 3);
  auto request = PersistentHistoryChangeRequest::fetchHistory(std::nullopt);
  request.transactionPredicate = Predicate("author != %@", {{std::string("widget")}});
  // Each change as (transaction, change id, author).
  using Seen = std::tuple<std::int64_t, std::int64_t, std::string>;
  const auto flatten = [](const std::vector<PersistentHistoryTransaction>& transactions,
                          std::vector<Seen>& out) {
    for (const auto& t : transactions) {
      // author is dereferenced, since every transaction in these tests has one.
      for (const auto& c : t.changes) out.emplace_back(t.transactionNumber, c.changeID, *t.author);
    }
  };
  std::vector<Seen> whole;
  app.run([&] {
    auto all = app.context->execute(request);
    ASSERT_TRUE(all);
    flatten(*all, whole);
  });
  ASSERT_EQ(whole.size(), 16u);

  // The limits fall below, at and above the transaction sizes and the total. Limits 5 and 6 cut
  // the 7-change transaction, 16 fits everything, and 17 and 100 exceed it.
  for (const std::size_t limit : {1u, 2u, 3u, 5u, 6u, 16u, 17u, 100u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    std::vector<Seen> paged;
    std::size_t pages = 0;
    app.run([&] {
      // The loop ends when nextHistoryPage gives no further request.
      std::optional<PersistentHistoryChangeRequest> next = request;
      next->fetchLimit = limit;
      while (next) {
        auto page = app.context->execute(*next);
        ASSERT_TRUE(page);
        std::size_t changes = 0;
        for (const auto& t : *page) changes += t.changes.size();
        // A page never holds more changes than the limit, even when that splits a transaction.
        EXPECT_LE(changes, limit);
        // Only non-empty pages count, so a final empty probe does not add a page.
        if (!page->empty()) ++pages;
        flatten(*page, paged);
        next = nextHistoryPage(*next, *page);
        ASSERT_LE(pages, whole.size() + 1) << "paging does not end";
      }
    });
    EXPECT_EQ(paged, whole);
    // Every page but the last is full. With limit 5 the pages hold 5, 5, 5 and 1 changes, so there
    // are 4 pages; with limit 3 there are six.
    EXPECT_EQ(pages, (whole.size() + limit - 1) / limit);
  }
}

TEST(PersistentHistoryToken, ArchivesRoundTripAndForeignDataIsRejected) {
  // A token with a fixed identifier and number must come back equal from its archive.
  const PersistentHistoryToken token{"5F43A3DD-F6B4-4783-A7D0-6054E297FB5F", 1234567890123};
  auto data = archivedData(token, true);
  ASSERT_TRUE(data);
  auto back = unarchivedToken(*data);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, token);

  // Each bad input below is the valid archive with one change: a byte altered, the last byte
  // dropped or an extra zero added.
  Data otherClass = *data;
  otherClass[5] = 'X';
  Data newerVersion = *data;
  newerVersion[4 + 1 + 24 + 4] = 2;
  Data truncated(data->begin(), data->end() - 1);
  Data longer = *data;
  longer.push_back(0);
  for (const auto& [label, bytes] :
       std::vector<std::pair<const char*, Data>>{{"empty", {}},
                                                 {"other class", otherClass},
                                                 {"newer version", newerVersion},
                                                 {"truncated", truncated},
                                                 {"trailing bytes", longer},
                                                 {"text", Data{'h', 'i'}}}) {
    SCOPED_TRACE(label);
    // Every one of them must be rejected rather than read as some token.
    EXPECT_FALSE(unarchivedToken(bytes));
  }
  // A default token cannot be archived.
  EXPECT_FALSE(archivedData(PersistentHistoryToken{}, true));
}

TEST_F(ObjectStoreTest, APinnedContextSeesItsGenerationUntilItRefreshes) {
  OpenStore reader(storeURL());
  OpenStore writer(storeURL());
  auto write = [&writer](const char* name) {
    writer.run([&] {
      newCard(*writer.context, name);
      ASSERT_TRUE(writer.context->save().ok());
    });
  };
  write("first");
  reader.run([&] {
    // The reader pins the generation that is current after the first card.
    ASSERT_TRUE((reader.context->setQueryGenerationFrom(QueryGenerationToken::current())).ok());
  });
  write("second");
  reader.run([&] {
    // While pinned, the reader still sees one card, although the writer has saved a second.
    EXPECT_EQ(reader.context->fetch(FetchRequest("Card"))->size(), 1u);
    // After refreshAllObjects, the next fetch sees both cards.
    reader.context->refreshAllObjects();
    EXPECT_EQ(reader.context->fetch(FetchRequest("Card"))->size(), 2u);
  });
}

TEST_F(ObjectStoreTest, AnotherCoordinatorsSavePostsARemoteChange) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> identifiers;
  OpenStore watcher(storeURL());
  // Observes only notifications posted for the watcher's coordinator.
  auto observer = NotificationCenter::defaultCenter().addObserver(
      NSPersistentStoreRemoteChangeNotification, watcher.coordinator.get(),
      [&](const Notification& n) {
        std::lock_guard lock(mutex);
        // Each notification carries the identifier of the store that changed.
        identifiers.push_back(*n.value<std::string>(NSStoreUUIDKey));
        changed.notify_all();
      });
  // The watcher's own save comes first, and the check below expects exactly one notification.
  watcher.run([&] {
    newCard(*watcher.context, "own save");
    ASSERT_TRUE(watcher.context->save().ok());
  });
  OpenStore writer(storeURL());
  writer.run([&] {
    newCard(*writer.context, "foreign save");
    ASSERT_TRUE(writer.context->save().ok());
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return !identifiers.empty(); }));
    // Only the other coordinator's transaction counts.
    EXPECT_THAT(identifiers, ElementsAre(watcher.store->identifier()));
  }
}

TEST_F(ObjectStoreTest, DamagedOrForeignFilesAreRefusedAndLeftAsTheyAre) {
  {
    OpenStore s(storeURL());
    s.run([&] {
      // 200 cards with 200-character names make the file larger than five 4096-byte pages.
      for (int i = 0; i < 200; ++i) newCard(*s.context, std::string(200, 'x'));
      ASSERT_TRUE(s.context->save().ok());
    });
  }
  auto whole = FileManager::contentsOfFile(storeURL());
  ASSERT_TRUE(whole);
  ASSERT_GT(whole->size(), 4096u * 5);
  const auto foreignPath = device_.root() / "foreign.sqlite";
  { (void)UserDefaults::openFile(foreignPath)->set("key", "value"); }

  // Eight kilobytes made by a fixed formula, the same on every run.
  std::string random(8192, '\0');
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = static_cast<char>((i * 2654435761u) >> 13);
  // Damage the cards' table in the middle of the file: the header and the schema still read.
  std::int64_t cardsRoot = 0;
  {
    sqlite3* db = nullptr;
    // The file is opened read-only, so looking up the table does not change it.
    ASSERT_EQ(sqlite3_open_v2(storeURL().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'Card'", -1, &stmt,
                       nullptr);
    // If the lookup finds no row, cardsRoot stays 0 and the check below fails.
    if (sqlite3_step(stmt) == SQLITE_ROW) cardsRoot = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  ASSERT_GT(cardsRoot, 1);
  std::string scribbled = *whole;
  // Pages are numbered from 1 and taken as 4096 bytes each, so a root page of 3 would start at
  // byte 8192.
  const std::size_t page = static_cast<std::size_t>(cardsRoot - 1) * 4096;
  // Only the first 512 bytes of that page are overwritten; the rest of the file is left as it was.
  for (std::size_t i = page; i < page + 512; ++i) scribbled[i] = '\x5a';
  // Opening reads the header and the schema only: damage further in shows when a fetch reaches
  // it, as an error, never as fewer cards.
  struct Case {
    const char* label;
    std::string bytes;
    bool opens;
  };
  // Only the scribbled file opens. The other three must be refused when the store is added.
  for (const auto& c : std::vector<Case>{
           {"random bytes", random, false},
           {"cut in half", whole->substr(0, whole->size() / 2), false},
           {"scribbled page", scribbled, true},
           {"another program's database", *FileManager::contentsOfFile(foreignPath), false}}) {
    SCOPED_TRACE(c.label);
    const auto path = device_.root() / "Stores" / (std::string(c.label) + ".sqlite");
    // Each case gets its own file, named after its label.
    quillory::testing::writeFile(path, c.bytes);
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(testing::testModel());
    auto added = coordinator->addPersistentStore(testing::storeDescription(path));
    if (c.opens) {
      ASSERT_TRUE(added) << added.error().description;
      auto context = std::make_shared<ManagedObjectContext>(
          ManagedObjectContext::ConcurrencyType::privateQueue, coordinator);
      context->performAndWait([&] {
        auto cards = context->fetch(FetchRequest("Card"));
        // A fetch that wrongly succeeded would print how many cards it found.
        ASSERT_FALSE(cards) << cards->size() << " cards";
        EXPECT_THAT(cards.error().description, HasSubstr("malformed"));
      });
    } else {
      ASSERT_FALSE(added);
      EXPECT_THAT(added.error().description, HasSubstr("damaged or not a store"));
    }
    // Whatever happened, the file on disk still holds exactly the bytes written.
    EXPECT_EQ(*FileManager::contentsOfFile(path), c.bytes);
  }
}

// With no store loaded there is nothing to read: an error, never an empty list or a zero count.
TEST_F(ObjectStoreTest, AContextWithoutStoresAnswersAnError) {
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(testing::testModel());
  auto context = std::make_shared<ManagedObjectContext>(
      ManagedObjectContext::ConcurrencyType::privateQueue, coordinator);
  context->performAndWait([&] {
    EXPECT_FALSE(context->fetch(FetchRequest("Card")));
    EXPECT_FALSE(context->count(FetchRequest("Card")));
  });
}

// The failure of `outcome`, or a stand-in that no case expects when it succeeded.
template <class Outcome>
Error errorOf(const Outcome& outcome) {
  if (outcome.ok()) return Error{"succeeded", 0, ""};
  return outcome.error();
}

// Callers tell the faults apart by the platform's codes, all in the one domain.
TEST_F(ObjectStoreTest, EachFaultAnswersThePlatformsCode) {
  // open has a loaded store, other belongs to another coordinator, and storeless uses a
  // coordinator with no store at all.
  OpenStore open(storeURL());
  OpenStore other(device_.root() / "Stores" / "other.sqlite");
  auto bare = std::make_shared<PersistentStoreCoordinator>(testing::testModel());
  auto storeless = std::make_shared<ManagedObjectContext>(
      ManagedObjectContext::ConcurrencyType::privateQueue, bare);
  // Both helpers run a fault on the executor of the matching context and hand back its error.
  auto inOpen = [&](const std::function<Error()>& fault) {
    Error error;
    open.run([&] { error = fault(); });
    return error;
  };
  auto inStoreless = [&](const std::function<Error()>& fault) {
    Error error;
    storeless->performAndWait([&] { error = fault(); });
    return error;
  };
  struct Case {
    const char* fault;
    std::function<Error()> cause;
    int code;
  };
  const std::vector<Case> cases = {
      {"fetch without stores",
       [&] { return inStoreless([&] { return errorOf(storeless->fetch(FetchRequest("Card"))); }); },
       134060},
      {"save without stores",
       [&] {
         return inStoreless([&] {
           newCard(*storeless, "a");
           return errorOf(storeless->save());
         });
       },
       134030},
      {"pin a generation without stores",
       [&] {
         return inStoreless([&] {
           return errorOf(storeless->setQueryGenerationFrom(QueryGenerationToken::current()));
         });
       },
       134501},
      {"fetch of an unknown entity",
       [&] { return inOpen([&] { return errorOf(open.context->fetch(FetchRequest("Nope"))); }); },
       134060},
      {"predicate on an unknown key",
       [&] {
         return inOpen([&] {
           FetchRequest request("Card");
           request.predicate = Predicate::equal("nope", std::string("a"));
           return errorOf(open.context->fetch(request));
         });
       },
       134060},
      {"remove another coordinator's store",
       [&] { return errorOf(open.coordinator->removePersistentStore(other.store)); }, 134070},
      {"add a loaded store again",
       [&] {
         return errorOf(
             open.coordinator->addPersistentStore(testing::storeDescription(storeURL())));
       },
       134080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const Error error = c.cause();
    // All the codes share the Cocoa error domain, so the cases differ only by code.
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.code, c.code) << error.description;
  }
}

TEST_F(ObjectStoreTest, ProtectedStoresOpenOnlyWhenTheLockStateAllows) {
  { OpenStore s(storeURL()); }
  // Each case pairs a protection class with a lock state and says whether the store should open.
  struct Case {
    FileProtectionType protection;
    DeviceLockState state;
    bool opens;
  };
  for (const auto& c : std::vector<Case>{
           {FileProtectionType::completeUntilFirstUserAuthentication, DeviceLockState::locked,
            true},
           {FileProtectionType::completeUntilFirstUserAuthentication,
            DeviceLockState::lockedBeforeFirstUnlock, false},
           {FileProtectionType::complete, DeviceLockState::locked, false},
           {FileProtectionType::complete, DeviceLockState::unlocked, true},
           {FileProtectionType::none, DeviceLockState::lockedBeforeFirstUnlock, true}}) {
    SCOPED_TRACE(std::string(rawValue(c.protection)) + " " + std::string(rawValue(c.state)));
    // The protection is set as an extended attribute, so the test is skipped where they are not
    // available.
    if (!setFileProtection(storeURL(), c.protection).ok())
      GTEST_SKIP() << "no extended attributes here";
    ASSERT_TRUE(setDeviceLockState(c.state).ok());
    // A new coordinator per case, so each add sees the lock state that was just set.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(testing::testModel());
    auto added = coordinator->addPersistentStore(testing::storeDescription(storeURL()));
    EXPECT_EQ(static_cast<bool>(added), c.opens);
    if (!added) {
      EXPECT_EQ(added.error().code, 257);
    }
  }
}

TEST_F(ObjectStoreTest, AStoreBelowDevNullLivesInMemory) {
  PersistentContainer container("Test", testing::testModel());
  // The store path lies below /dev/null, which cannot hold folders, and the store must load and
  // work in memory.
  container.persistentStoreDescriptions = {
      testing::storeDescription("/dev/null/CoreDataStores/a.sqlite")};
  std::optional<Error> error;
  container.loadPersistentStores([&](const auto&, const auto& e) { error = e; });
  ASSERT_FALSE(error);
  auto& context = *container.viewContext();
  context.performAndWait([&] {
    newCard(context, "kept in memory");
    ASSERT_TRUE(context.save().ok());
    EXPECT_EQ(*context.count(FetchRequest("Card")), 1u);
    // Even in memory, pinning a generation succeeds.
    EXPECT_TRUE((context.setQueryGenerationFrom(QueryGenerationToken::current())).ok());
  });
  // Nothing was created on disk.
  EXPECT_FALSE(FileManager::fileExists("/dev/null/CoreDataStores"));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(PersistentContainer, NoEventOfADestroyedContainerIsPostedWhileAnotherWriterSaves) {
  quillory::testing::TempDevice device;
  const auto url = device.root() / "mirrored.sqlite";
  auto container = std::make_unique<PersistentContainer>("Test", testing::testModel(), true);
  // The sender's address is kept for the observer, since the container itself is destroyed later.
  const void* sender = container.get();
  auto description = testing::storeDescription(url);
  description.cloudKitContainerOptions =
      PersistentCloudKitContainerOptions{"iCloud.test", CloudKitDatabaseScope::privateScope};
  container->persistentStoreDescriptions = {description};
  // Only cloudRoot is set in this environment.
  CloudMirrorEnvironment environment;
  environment.cloudRoot = device.root() / "cloud";
  container->mirrorEnvironment = environment;
  container->loadPersistentStores([](const auto&, const auto& error) { ASSERT_FALSE(error); });
  // A context outlives the container and keeps its coordinator, and with it the store's watcher.
  auto keeper = container->newBackgroundContext();

  std::mutex mutex;
  std::condition_variable changed;
  bool firstSyncEnded = false;
  bool exportStarted = false;
  bool exportEnded = false;
  bool destroyed = false;
  int lateEvents = 0;
  auto observer = NotificationCenter::defaultCenter().addObserver(
      kPersistentCloudKitContainerEventChangedNotification, sender, [&](const Notification& n) {
        const auto* event = eventFromNotification(n);
        if (event == nullptr) return;
        std::unique_lock lock(mutex);
        // Any event seen after destroyed is set counts as late.
        if (destroyed) ++lateEvents;
        // Until the first sync ends, events only advance firstSyncEnded.
        if (!firstSyncEnded) {
          // Setup, export, import: the import ends the first sync.
          firstSyncEnded =
              event->type == PersistentCloudKitContainerEventType::import_ && event->endDate;
          changed.notify_all();
          return;
        }
        // After the first sync, only export events matter.
        if (event->type != PersistentCloudKitContainerEventType::export_) return;
        if (event->endDate) {
          exportEnded = true;
          changed.notify_all();
          return;
        }
        // The callback then holds the poster for up to 300 ms, releasing the lock while it waits.
        // destroyed cannot become true during reset, so the wait runs out first.
        exportStarted = true;
        changed.notify_all();
        // The export stays in progress until the container is gone, or long enough to tell that
        // destroying it waits for the export.
        changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return destroyed; });
      });
  container->startMirroring();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return firstSyncEnded; }));
  }

  // The test then waits for an export to start after this save.
  testing::OpenStore writer(url);  // another coordinator, as another process
  writer.run([&] {
    writer.context->insertNewObject("Card")->setValue("id", UUID::random());
    ASSERT_TRUE(writer.context->save().ok());
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return exportStarted; }));
  }
  // Reset happens while the export's start is still inside the callback.
  container.reset();
  {
    std::unique_lock lock(mutex);
    // destroyed is set only after reset has returned, so an event counted as late was posted by a
    // destroyed container.
    destroyed = true;
    changed.notify_all();
    // An end event arriving after destroyed was set would count as late, so passing means the
    // export ended before reset returned.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return exportEnded; }));
    EXPECT_EQ(lateEvents, 0);
  }
}

}  // namespace
}  // namespace platform
