// The store shared by real processes: the app stand-in killed in the middle of an import, a
// damaged store file, and two processes writing one store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <random>

#include "QuilloryWidgetExtension/Persistence/CardTransfer.h"
#include "QuilloryWidgetExtension/Persistence/Item.h"
#include "QuilloryWidgetExtension/Persistence/QuilloryModel.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "tests/QuilloryWidgetExtension/Persistence/CardFiles.h"
#include "tests/QuilloryWidgetExtension/Persistence/PersistenceFixture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/Shell.h"

namespace quillory {
namespace {

using testing::appTool;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::shellQuoted;

pid_t startApp(const std::filesystem::path& device, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {appTool().string(), "--device", device.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return testing::startProgramQuietly(args);
}

// Counts of cards and places in the app's private store on `device`, opened as a new process
// would open it (recovering whatever the killed writer left in its log).
std::pair<std::size_t, std::size_t> storedCounts(const std::filesystem::path& device) {
  const auto path = testing::appPrivateStore(device);
  if (!platform::FileManager::fileExists(path)) return {0, 0};
  auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(quilloryModel());
  platform::PersistentStoreDescription description(path);
  description.setOption(platform::NSPersistentHistoryTrackingKey, true);
  auto store = coordinator->addPersistentStore(description);
  if (!store) throw std::runtime_error(store.error().description);
  platform::ManagedObjectContext context(
      platform::ManagedObjectContext::ConcurrencyType::privateQueue, coordinator);
  std::pair<std::size_t, std::size_t> counts;
  context.performAndWait([&] {
    counts = {*context.count(platform::FetchRequest("Item")),
              *context.count(platform::FetchRequest("Location"))};
  });
  return counts;
}

class StoreProcessTest : public testing::PersistenceTest {};

TEST_F(StoreProcessTest, AnImportKilledAnywhereLeavesAllOrNothing) {
  constexpr std::size_t kCards = 200;
  const auto file = device_.root() / "cards.json";
  testing::writeFile(file, testing::cardDocument(kCards, 4096));

  // One whole run tells how long an import takes here.
  const auto reference = device_.root() / "reference";
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(startApp(reference, {"store", "import", file.string()}), &status, 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(storedCounts(reference), std::make_pair(kCards, kCards));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
  std::size_t complete = 0;
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const auto device = device_.root() / ("killed-" + std::to_string(run));
    const pid_t child = startApp(device, {"store", "import", file.string()});
    std::this_thread::sleep_for(
        std::chrono::microseconds(delay(random)));  // a random point, not an order
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const auto counts = storedCounts(device);
    EXPECT_TRUE(counts == std::make_pair(std::size_t{0}, std::size_t{0}) ||
                counts == std::make_pair(kCards, kCards))
        << counts.first << " cards, " << counts.second << " places";
    if (counts.first == kCards) ++complete;
    // What survived (or the empty store) takes the whole import afterwards.
    if (run % 3 == 0) {
      ::waitpid(startApp(device, {"store", "import", file.string()}), &status, 0);
      EXPECT_EQ(storedCounts(device), std::make_pair(kCards, kCards));
    }
  }
  RecordProperty("completeBeforeKill", static_cast<int>(complete));
}

TEST_F(StoreProcessTest, ADamagedStoreFileIsReportedAndNeverOverwritten) {
  const auto store = testing::appPrivateStore(device_.root());
  const std::string garbage(10000, '\x42');
  testing::writeFile(store, garbage);
  const auto file = device_.root() / "cards.json";
  testing::writeFile(file, testing::cardDocument(3, 16));
  const std::string app = shellQuoted(appTool()) + " --device " + shellQuoted(device_.root());

  auto imported = testing::runCommand(app + " store import " + shellQuoted(file), false);
  EXPECT_EQ(imported.status, 1);
  EXPECT_THAT(imported.output, HasSubstr(R"("imported":0)"));
  EXPECT_THAT(imported.output, HasSubstr("private.sqlite: The store file"));
  EXPECT_THAT(imported.output, HasSubstr("damaged or not a store"));

  auto status = testing::runCommand(app + " store status", false);
  EXPECT_EQ(status.status, 0);
  EXPECT_THAT(status.output, HasSubstr(R"("loaded":false)"));
  // No store, no counts (zero cards would be a claim about a store that did not open).
  EXPECT_THAT(status.output, Not(HasSubstr("counts")));
  EXPECT_EQ(*platform::FileManager::contentsOfFile(store), garbage);
}

// Several processes import one file into one new store at once: each makes or opens the store
// without tripping over the others, and the duplicate check, made inside the write transaction,
// lets every card in once.
TEST_F(StoreProcessTest, ConcurrentImportsOfOneFileStoreEveryCardOnce) {
  constexpr std::size_t kCards = 150;
  const auto file = device_.root() / "cards.json";
  testing::writeFile(file, testing::cardDocument(kCards, 16));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto device = device_.root() / ("device-" + std::to_string(round));
    std::vector<pid_t> children;
    for (int i = 0; i < 3; ++i)
      children.push_back(startApp(device, {"store", "import", file.string()}));
    for (pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(storedCounts(device), std::make_pair(kCards, kCards));
  }
}

// A search reads the index alone while it is current, and catches up first when another writer
// (here one without an indexer) saved since.
TEST_F(StoreProcessTest, SearchFindsWhatAnyProcessSaved) {
  const auto file = device_.root() / "cards.json";
  testing::writeFile(file, testing::cardDocument(3, 16));
  const std::string app = shellQuoted(appTool()) + " --device " + shellQuoted(device_.root());
  ASSERT_EQ(testing::runCommand(app + " store import " + shellQuoted(file), false).status, 0);
  auto found = testing::runCommand(app + " spotlight search 'nummer 2'", false);
  EXPECT_EQ(found.status, 0);
  EXPECT_THAT(found.output, HasSubstr("Café Nummer 2"));

  {
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(quilloryModel());
    platform::PersistentStoreDescription description(testing::appPrivateStore(device_.root()));
    description.setOption(platform::NSPersistentHistoryTrackingKey, true);
    ASSERT_TRUE(coordinator->addPersistentStore(description));
    auto context = std::make_shared<platform::ManagedObjectContext>(
        platform::ManagedObjectContext::ConcurrencyType::privateQueue, coordinator);
    context->performAndWait([&] {
      auto item = platform::objectAs<Item>(context->insertNewObject(Item::kEntityName));
      item->setBarcode("42");
      item->setName("Neuer Laden");
      item->setId(platform::UUID::random());
      ASSERT_TRUE(context->save().ok());
    });
  }
  found = testing::runCommand(app + " spotlight search neuer", false);
  EXPECT_EQ(found.status, 0);
  EXPECT_THAT(found.output, HasSubstr("Neuer Laden"));
}

TEST_F(StoreProcessTest, TwoProcessesSeeEachOthersCards) {
  auto controller = PersistenceController::make(false, std::nullopt, false);
  auto& context = *controller->persistentContainer().viewContext();
  ASSERT_NE(controller->privatePersistentStore(), nullptr);

  std::mutex mutex;
  std::condition_variable posted;
  std::vector<std::size_t> lists;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      kCdcksStoreDidChange, controller.get(), [&](const platform::Notification& n) {
        std::lock_guard lock(mutex);
        lists.push_back(
            n.value<std::vector<platform::PersistentHistoryTransaction>>("transactions")->size());
        posted.notify_all();
      });

  const auto file = device_.root() / "cards.json";
  testing::writeFile(file, testing::cardDocument(5, 16));
  const std::string app = shellQuoted(appTool()) + " --device " + shellQuoted(device_.root());
  ASSERT_EQ(testing::runCommand(app + " store import " + shellQuoted(file), false).status, 0);

  // The other process's save reaches this one as a remote change; its history is the app's own
  // author, so the list that comes with it is empty.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    platform::MainActor::poll();
    std::unique_lock lock(mutex);
    if (!lists.empty() || std::chrono::steady_clock::now() > deadline) break;
    posted.wait_for(lock, std::chrono::milliseconds(20));
  }
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.front(), 0u);
  }
  onMainActor([&] {
    context.refreshAllObjects();
    EXPECT_EQ(controller->fetchItems().size(), 5u);

    // And the other way round.
    auto item = platform::objectAs<Item>(context.insertNewObject(Item::kEntityName));
    item->setBarcode("from the test process");
    item->setId(platform::UUID::random());
    ASSERT_TRUE(context.save().ok());
  });
  auto exported = testing::runCommand(app + " store export", false);
  EXPECT_THAT(exported.output, HasSubstr("from the test process"));
}

}  // namespace
}  // namespace quillory
