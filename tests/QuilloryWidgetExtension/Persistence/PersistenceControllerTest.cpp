/*
 * Tests PersistenceController's store loading, its recovery from a failed load, its forwarding of
 * persistent history, and its Spotlight attributes. A failure is provoked by giving the shared
 * store complete file protection on a locked test device. The controller then drops both stores
 * and retries once, either after storeLoadRetryDelay or, when protected data is unavailable, when
 * the device unlocks. LoadStateCounter counts load-state notifications: one comes after a failed
 * load and one after the retry, but none after a first load that succeeds. runMainActorUntil pumps
 * the main actor, where retries and notifications run. The history tests write from a second
 * controller or device, watch kCdcksStoreDidChange for the transactions handed over, and watch the
 * token stored per store.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "platform/coredata/CloudMirror.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/StoreNotifications.h"
#include "platform/foundation/FileProtection.h"
#include "platform/foundation/ProtectedData.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/QuilloryWidgetExtension/Persistence/PersistenceFixture.h"
#include "tests/support/Shell.h"

namespace quillory {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts "persistentStoreLoadStateDidChange" of one controller.
class LoadStateCounter {
 public:
  // Observes only notifications sent by this controller and checks that each carries no userInfo.
  explicit LoadStateCounter(const PersistenceController* controller)
      : token_(platform::NotificationCenter::defaultCenter().addObserver(
            kPersistentStoreLoadStateDidChange, controller,
            [this](const platform::Notification& n) {
              EXPECT_FALSE(n.userInfo.has_value());
              ++count_;
            })) {}
  int count() const { return count_.load(); }

 private:
  // Atomic so the test thread can read the count while the observer's callback updates it.
  // Declared before token_, so it is constructed before the observer is registered and destroyed
  // after token_.
  std::atomic<int> count_{0};
  platform::ObservationToken token_;
};

class PersistenceControllerTest : public testing::PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    // Shortens the retry delay so the retry tests finish quickly.
    PersistenceController::storeLoadRetryDelay = std::chrono::milliseconds(10);
    // Starts crash reporting on this test device so tests can read back breadcrumbs and captured
    // messages.
    platform::CrashReporter::start(device_.root() / "events.jsonl");
  }
  void TearDown() override {
    // The delay is static and shared by every later test, so it is restored to one second here.
    PersistenceController::storeLoadRetryDelay = std::chrono::seconds(1);
    PersistenceTest::TearDown();
  }

  std::filesystem::path sharedStore() const {
    return storeRoot() / "CoreDataStores" / "Shared" / "shared.sqlite";
  }

  // Both store files exist; the shared one is protected "complete" and the device is locked, so
  // that store cannot be opened until the device is unlocked.
  bool lockTheSharedStore() {
    { (void)makeController()->persistentContainer(); }
    // The braces above destroy the throwaway controller after it has created both store files.
    // Returning false when protection cannot be set makes callers skip the test.
    if (!platform::setFileProtection(sharedStore(), platform::FileProtectionType::complete).ok()) {
      return false;
    }
    EXPECT_TRUE(platform::setDeviceLockState(platform::DeviceLockState::locked).ok());
    return true;
  }

  // Runs the main actor in 5 ms slices until done holds or 10 seconds pass. A timeout is not
  // reported, so callers check their condition again afterwards.
  static void runMainActorUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      platform::MainActor::runFor(std::chrono::milliseconds(5));
    }
  }

  // Returns the messages of all breadcrumbs recorded so far, in order.
  static std::vector<std::string> breadcrumbMessages() {
    std::vector<std::string> out;
    for (const auto& b : platform::CrashReporter::breadcrumbs()) out.push_back(b.message);
    return out;
  }
};

// With both stores opening, one call loads both with history tracking and remote-change
// notifications enabled and no cloud options. Indexing is on, nothing is left pending, and no
// load-state notification follows.
TEST_F(PersistenceControllerTest, BothStoresLoadAtOnceWithHistoryAndWithoutCloudOptions) {
  auto controller = makeController(false);
  LoadStateCounter notifications(controller.get());
  auto& container = controller->persistentContainer();
  ASSERT_NE(controller->privatePersistentStore(), nullptr);
  ASSERT_NE(controller->sharedPersistentStore(), nullptr);
  EXPECT_TRUE(controller->recoveryStateForTesting().failedStoreDescriptions == 0);
  // The view context is pinned to a query generation once the stores have loaded.
  EXPECT_TRUE(container.viewContext()->isPinnedToQueryGeneration());
  EXPECT_TRUE(controller->spotlightIndexer()->isIndexingEnabled());
  EXPECT_TRUE(controller->recoveryStateForTesting().pendingStoreLoadedWork == 0);
  for (const auto& d : container.persistentStoreDescriptions) {
    EXPECT_FALSE(d.cloudKitContainerOptions);
    EXPECT_TRUE(d.option(platform::NSPersistentHistoryTrackingKey));
    EXPECT_TRUE(d.option(platform::NSPersistentStoreRemoteChangeNotificationPostOptionKey));
  }
  EXPECT_EQ(controller->privatePersistentStore()->url(),
            storeRoot() / "CoreDataStores" / "Private" / "private.sqlite");
  EXPECT_EQ(controller->sharedPersistentStore()->url(), sharedStore());
  // Polling first lets any queued notification be counted before the zero check.
  platform::MainActor::poll();
  EXPECT_EQ(notifications.count(), 0);
  // One start breadcrumb, then one per loaded store.
  EXPECT_THAT(breadcrumbMessages(), ElementsAre("loadStores:start", "loadStores", "loadStores"));
  // Without cloud options a store counts as private.
  EXPECT_EQ(platform::CrashReporter::breadcrumbs().back().data.at("scope").as_string(), "private");
}

// The locked shared store fails the first load. The controller removes both stores, logs, and
// leaves an error breadcrumb, and after the unlock its retry loads both.
TEST_F(PersistenceControllerTest, AFailedStoreIsRetriedOnceASecondLaterAndLoadsBoth) {
  if (!lockTheSharedStore()) GTEST_SKIP() << "no extended attributes here";
  auto controller = makeController();
  LoadStateCounter notifications(controller.get());
  (void)controller->persistentContainer();
  // The private store loaded but is removed with the failed one: no partial load is used.
  EXPECT_EQ(controller->privatePersistentStore(), nullptr);
  EXPECT_EQ(controller->sharedPersistentStore(), nullptr);
  // Both descriptions are counted as failed, although only the shared one could not open.
  EXPECT_EQ(controller->recoveryStateForTesting().failedStoreDescriptions, 2u);
  EXPECT_TRUE(
      controller->persistentContainer().persistentStoreCoordinator()->persistentStores().empty());
  // Indexing stays off while no store is loaded.
  EXPECT_FALSE(controller->spotlightIndexer()->isIndexingEnabled());
  EXPECT_THAT(
      logText(),
      HasSubstr("Failed to load persistent store shared.sqlite: The file \"shared.sqlite\""));
  const auto crumbs = platform::CrashReporter::breadcrumbs();
  ASSERT_FALSE(crumbs.empty());
  EXPECT_EQ(crumbs.back().category, "persistence");
  EXPECT_EQ(crumbs.back().level, platform::BreadcrumbLevel::error);
  // The last breadcrumb is the error from the failed load, filed under persistence.
  EXPECT_THAT(crumbs.back().message, HasSubstr("Failed to load persistent store: "));

  ASSERT_TRUE(platform::setDeviceLockState(platform::DeviceLockState::unlocked).ok());
  // Two notifications: one for the failed load and one for the retry.
  runMainActorUntil([&] { return notifications.count() == 2; });
  EXPECT_EQ(notifications.count(), 2);
  EXPECT_TRUE(controller->recoveryStateForTesting().hasAutomaticallyRetriedStoreLoad);
  EXPECT_FALSE(controller->storeLoadFailed());
  EXPECT_NE(controller->privatePersistentStore(), nullptr);
  EXPECT_NE(controller->sharedPersistentStore(), nullptr);
  EXPECT_TRUE(controller->recoveryStateForTesting().pendingStoreLoadedWork == 0);
  EXPECT_TRUE(controller->spotlightIndexer()->isIndexingEnabled());
  EXPECT_TRUE(controller->persistentContainer().viewContext()->isPinnedToQueryGeneration());
  EXPECT_THAT(logText(), HasSubstr("Persistent stores loaded after retry"));
}

TEST_F(PersistenceControllerTest, ALockedDeviceDefersTheRetryUntilItUnlocks) {
  if (!lockTheSharedStore()) GTEST_SKIP() << "no extended attributes here";
  ASSERT_TRUE(platform::startProtectedDataNotifications());
  auto controller = makeController();
  // The closure reads the device state on each call, so it reports unavailable until the unlock
  // below.
  controller->setProtectedDataAvailability([] { return platform::isProtectedDataAvailable(); });
  LoadStateCounter notifications(controller.get());
  (void)controller->persistentContainer();
  // This first notification is the failed load.
  runMainActorUntil([&] { return notifications.count() == 1; });
  // Far beyond the timed retry's delay: nothing but the deferral.
  platform::MainActor::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(notifications.count(), 1);
  EXPECT_FALSE(controller->recoveryStateForTesting().hasAutomaticallyRetriedStoreLoad);
  EXPECT_TRUE(controller->recoveryStateForTesting().protectedDataObserverInstalled);
  EXPECT_THAT(logText(), HasSubstr("Protected data unavailable; deferring persistent store load"));

  // Another process unlocks the device, as the user would.
  const auto unlocked = quillory::testing::runCommand(
      quillory::testing::shellQuoted(std::filesystem::path(QUILLORY_BINARY_DIR) / "tools" / "host" /
                                     "quillory-host") +
      " --device " + quillory::testing::shellQuoted(device_.root()) + " unlock");
  // The unlock is made by a separate host tool process. It reaches the controller through the
  // protected-data notifications started above.
  ASSERT_EQ(unlocked.status, 0) << unlocked.output;
  runMainActorUntil([&] { return notifications.count() == 2; });
  EXPECT_EQ(notifications.count(), 2);
  EXPECT_TRUE(controller->recoveryStateForTesting().hasAutomaticallyRetriedStoreLoad);
  // The observer is gone once it has started the retry.
  EXPECT_FALSE(controller->recoveryStateForTesting().protectedDataObserverInstalled);
  EXPECT_NE(controller->sharedPersistentStore(), nullptr);
  // A second notification finds no observer any more.
  platform::NotificationCenter::defaultCenter().post(
      platform::UIApplicationProtectedDataDidBecomeAvailable);
  // Gives any further retry time to run; the count must stay at two.
  platform::MainActor::runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(notifications.count(), 2);
}

// With the device left locked, the timed retry also fails and nothing further runs. The failure is
// flagged, captured once and logged with the failing file names.
TEST_F(PersistenceControllerTest, ARetryThatFailsAgainIsTheLast) {
  if (!lockTheSharedStore()) GTEST_SKIP() << "no extended attributes here";
  auto controller = makeController();
  LoadStateCounter notifications(controller.get());
  (void)controller->persistentContainer();
  runMainActorUntil([&] { return notifications.count() == 2; });
  // Waits well past the 10 ms delay to show that no third attempt comes.
  platform::MainActor::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(notifications.count(), 2);
  EXPECT_TRUE(controller->storeLoadFailed());
  EXPECT_EQ(controller->privatePersistentStore(), nullptr);
  // The message lists only shared.sqlite, because the private store did open before both were
  // removed.
  EXPECT_THAT(platform::CrashReporter::capturedMessagesForTesting(),
              ElementsAre("Persistent store load failed after retry: [\"shared.sqlite\"]"));
  EXPECT_THAT(logText(),
              HasSubstr("Persistent store load failed after retry: [\"shared.sqlite\"]"));
}

// Another controller writes to the same store, as another process would. The first controller
// forwards foreign transactions with kCdcksStoreDidChange and stores the last token per store,
// under HistoryToken plus the store identifier.
TEST_F(PersistenceControllerTest, HistoryHandsOverForeignTransactionsAndMovesTheToken) {
  auto controller = makeController();
  auto& container = controller->persistentContainer();
  // The mutex and condition variable hand each posted transaction list from the posting thread to
  // the test.
  std::mutex mutex;
  std::condition_variable posted;
  std::vector<std::vector<platform::PersistentHistoryTransaction>> lists;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      kCdcksStoreDidChange, controller.get(), [&](const platform::Notification& n) {
        std::lock_guard lock(mutex);
        // Each notification names the private store by its identifier.
        EXPECT_EQ(*n.value<std::string>("storeUUID"),
                  controller->privatePersistentStore()->identifier());
        lists.push_back(
            *n.value<std::vector<platform::PersistentHistoryTransaction>>("transactions"));
        posted.notify_all();
      });
  // Polls the main actor, then waits up to 10 ms for a post. Repeats until n lists have arrived or
  // 10 seconds pass, and returns whether n were reached.
  auto waitForLists = [&](std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      platform::MainActor::poll();
      std::unique_lock lock(mutex);
      if (lists.size() >= n || std::chrono::steady_clock::now() > deadline)
        return lists.size() >= n;
      posted.wait_for(lock, std::chrono::milliseconds(10));
    }
  };

  // Another writer of the same store (as another process would be), first under its own author.
  auto other = makeController();
  auto writer = other->persistentContainer().newBackgroundContext();
  // Each write inserts one item with a fresh id under the given author and saves it, giving one
  // history transaction.
  auto write = [&](const char* author) {
    writer->performAndWait([&] {
      writer->transactionAuthor = author;
      auto item = platform::objectAs<Item>(writer->insertNewObject(Item::kEntityName));
      item->setId(platform::UUID::random());
      ASSERT_TRUE(writer->save().ok());
    });
  };
  const std::string id = controller->privatePersistentStore()->identifier();
  write("widget");
  ASSERT_TRUE(waitForLists(1));
  ASSERT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[0][0].author, "widget");
  // The token is stored right after the notification goes out, on the history queue.
  auto token = controller->loadHistoryToken(id);
  // Polls for up to 10 seconds, yielding between reads.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !token && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::yield();
    token = controller->loadHistoryToken(id);
  }
  ASSERT_TRUE(token);
  EXPECT_EQ(*token, lists[0][0].token);

  // The app's own author is left out; the empty list still comes, and the token stays.
  write("app");
  ASSERT_TRUE(waitForLists(2));
  // The transaction by the app's own author is filtered out, leaving an empty list.
  EXPECT_TRUE(lists[1].empty());
  // The token did not move past the filtered transaction.
  EXPECT_EQ(controller->loadHistoryToken(id), token);

  // A large foreign transaction comes in pages: every change once, and the token ends at it.
  const std::size_t many = kHistoryPage + 52;
  writer->performAndWait([&] {
    writer->transactionAuthor = "widget";
    for (std::size_t i = 0; i < many; ++i) {
      platform::objectAs<Item>(writer->insertNewObject(Item::kEntityName))
          ->setId(platform::UUID::random());
    }
    ASSERT_TRUE(writer->save().ok());
  });
  ASSERT_TRUE(waitForLists(4));
  std::set<std::int64_t> changes;
  std::size_t handed = 0;
  // Lists 2 and 3 are the two pages of the large transaction.
  for (std::size_t page = 2; page < 4; ++page) {
    ASSERT_EQ(lists[page].size(), 1u);
    EXPECT_EQ(lists[page][0].token, lists[2][0].token);
    for (const auto& change : lists[page][0].changes) changes.insert(change.changeID);
    handed += lists[page][0].changes.size();
  }
  // Nothing is lost or sent twice: the total equals many and every change ID is distinct.
  EXPECT_EQ(handed, many);
  EXPECT_EQ(changes.size(), many);
  // Waits until the stored token reaches the large transaction's token.
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       token != lists[2][0].token && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::yield();
    token = controller->loadHistoryToken(id);
  }
  EXPECT_EQ(token, lists[2][0].token);

  // A token that cannot be read means reading from the start.
  ASSERT_TRUE(
      platform::UserDefaults::standard()->set("HistoryToken" + id, platform::Data{1, 2, 3}));
  EXPECT_FALSE(controller->loadHistoryToken(id));

  // A notification for a store the controller does not know is ignored.
  controller->storeRemoteChange(
      platform::Notification{platform::NSPersistentStoreRemoteChangeNotification, nullptr,
                             platform::UserInfo{{platform::NSStoreUUIDKey, std::string("X")}}});
  // A store UUID that matches no loaded store is only logged.
  EXPECT_THAT(
      logText(),
      HasSubstr("storeRemoteChange(_:): Ignore a store remote Change notification because of no "
                "valid storeUUID."));
  (void)container;
}

// The title is the name, or the barcode when the name is empty or unset. The description says QR
// code for a QR generator type or no type, and barcode for the others. A barcode adds a sixth
// keyword to five fixed ones. An identifier appears only once an id is set, and a folder gets no
// attribute set.
TEST(ItemSpotlightDelegate, DescribesCardsAndNothingElse) {
  quillory::testing::TempDevice device;
  auto controller = PersistenceController::make(true, std::nullopt, false);
  auto& context = *controller->persistentContainer().viewContext();
  context.performAndWait([&] {
    // Inserts an item with only the given name, barcode and type, leaving its id unset.
    auto make = [&](std::optional<std::string> name, std::optional<std::string> barcode,
                    std::optional<std::string> type) {
      auto item = platform::objectAs<Item>(context.insertNewObject(Item::kEntityName));
      item->setName(std::move(name));
      item->setBarcode(std::move(barcode));
      item->setType(std::move(type));
      return item;
    };
    struct Case {
      std::shared_ptr<Item> item;
      std::string title;
      std::string description;
      std::size_t keywords;
    };
    // The 987 card shows an empty name falling back to the barcode. With neither a name nor a
    // barcode, the title is empty and the description leaves a blank where the name would go.
    const std::vector<Case> cases = {
        {make(std::nullopt, std::nullopt, std::nullopt), "", "Display QR code for your  card.", 5},
        {make("Gym", "123", "CICode128BarcodeGenerator"), "Gym",
         "Display barcode for your Gym card.", 6},
        {make("", "987", "CIPDF417BarcodeGenerator"), "987", "Display barcode for your 987 card.",
         6},
        {make(std::nullopt, "55", "CIQRCodeGenerator"), "55", "Display QR code for your 55 card.",
         6},
    };
    ItemSpotlightDelegate& delegate = *controller->spotlightIndexer();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.description);
      auto set = delegate.attributeSet(*c.item);
      ASSERT_TRUE(set);
      EXPECT_EQ(set->displayName, c.title);
      EXPECT_EQ(set->contentDescription, c.description);
      EXPECT_EQ(set->keywords.size(), c.keywords);
      EXPECT_EQ(set->contentType, "public.image");
      // No id has been set yet, so there is no identifier.
      EXPECT_FALSE(set->identifier);
    }
    const platform::UUID id = platform::UUID::random();
    cases[1].item->setId(id);
    // Once an id is set, the identifier is its uuidString.
    EXPECT_EQ(delegate.attributeSet(*cases[1].item)->identifier, id.uuidString());
    EXPECT_EQ(delegate.attributeSet(*cases[1].item)->keywords,
              (std::vector<std::string>{"card", "barcode", "qr", "code", "barcodes", "123"}));
    // A folder yields no attribute set.
    EXPECT_FALSE(delegate.attributeSet(*context.insertNewObject("Folder")));
  });
}

// Two controllers on one device share a cloud root. A card saved by the first reaches the second
// as one transaction under the mirroring import author, and the second's token moves to that
// transaction.
TEST_F(PersistenceControllerTest, AnotherDevicesCardsArriveAsForeignHistoryAndMoveTheToken) {
  device_.writeSettings(boost::json::serialize(boost::json::object{
      {"cloudRoot", (device_.root() / "cloud").string()}, {"networkPath", "wifi"}}));
  auto first = PersistenceController::make(false, device_.root() / "first", true);
  auto second = PersistenceController::make(false, device_.root() / "second", true);
  (void)first->persistentContainer();
  (void)second->persistentContainer();
  // The observer below keeps only notifications for this private store.
  const std::string id = second->privatePersistentStore()->identifier();
  std::mutex mutex;
  std::vector<platform::PersistentHistoryTransaction> arrived;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      kCdcksStoreDidChange, second.get(), [&](const platform::Notification& n) {
        if (*n.value<std::string>("storeUUID") != id) return;
        std::lock_guard lock(mutex);
        for (const auto& t :
             *n.value<std::vector<platform::PersistentHistoryTransaction>>("transactions")) {
          arrived.push_back(t);
        }
      });

  auto writer = first->persistentContainer().newBackgroundContext();
  // The writer uses the app's own author, yet the transaction still arrives, because the import on
  // the second device carries the mirroring author.
  writer->transactionAuthor = "app";
  writer->performAndWait([&] {
    auto item = platform::objectAs<Item>(writer->insertNewObject(Item::kEntityName));
    item->setId(platform::UUID::random());
    item->setBarcode("123");
    ASSERT_TRUE(writer->save().ok());
  });
  // The mirroring starts once the shared monitor listens, on the main actor.
  runMainActorUntil([&] {
    // Waits both for a transaction and for the stored token to match it, since the token is stored
    // after the notification is posted.
    std::lock_guard lock(mutex);
    return !arrived.empty() && second->loadHistoryToken(id) == arrived.back().token;
  });
  // Holds the lock through the checks because the observer may still append.
  std::lock_guard lock(mutex);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].author, platform::kCloudMirroringImportAuthor);
  // One change: the single inserted card.
  EXPECT_EQ(arrived[0].changes.size(), 1u);
  EXPECT_EQ(second->loadHistoryToken(id), arrived[0].token);
}

}  // namespace
}  // namespace quillory
