// Where a context's blocks run: a serial executor per context, the main actor for the view
// context, and the debug check that stops a context used anywhere else.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/concurrency/DispatchQueue.h"
#include "platform/concurrency/MainActor.h"
#include "platform/coredata/PersistentContainer.h"
#include "tests/platform/coredata/StoreFixture.h"
#include "tests/support/TempDevice.h"

namespace platform {
namespace {

using testing::OpenStore;

// A flag that one thread raises and another waits for, at most ten seconds.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class ContextExecutorTest : public ::testing::Test {
 protected:
  std::filesystem::path storeURL() const { return device_.root() / "cards.sqlite"; }
  quillory::testing::TempDevice device_;
};

TEST_F(ContextExecutorTest, EachPrivateContextHasAnExecutorOfItsOwn) {
  OpenStore first(storeURL());
  OpenStore second(storeURL());
  // A block of one context waits for a block of another: with one queue for every context the
  // second block could never start.
  auto secondRan = std::make_shared<Latch>();
  auto firstDone = std::make_shared<Latch>();
  std::atomic<bool> sawSecond{false};
  first.context->perform([&, secondRan, firstDone] {
    EXPECT_TRUE(first.context->isIsolated());
    EXPECT_FALSE(second.context->isIsolated());
    sawSecond = secondRan->wait();
    firstDone->open();
  });
  second.context->perform([&, secondRan] {
    EXPECT_TRUE(second.context->isIsolated());
    secondRan->open();
  });
  ASSERT_TRUE(firstDone->wait());
  EXPECT_TRUE(sawSecond);
  EXPECT_FALSE(first.context->isIsolated());
}

TEST_F(ContextExecutorTest, BlocksRunOneAtATimeAfterEverythingQueuedBefore) {
  OpenStore s(storeURL());
  // More synchronous callers on pool threads than the pool has threads, and plain threads too: a
  // caller that blocked a pool thread while waiting for its turn would starve the others.
  constexpr int kQueues = 24;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> outOfOrder{0};
  std::vector<int> lastQueued(kQueues + kThreads, -1);  // on the context's executor only
  auto caller = [&](int who) {
    for (int round = 0; round < kRounds; ++round) {
      s.context->perform([&, who, round] {
        if (running.fetch_add(1) != 0) ++overlaps;
        lastQueued[static_cast<std::size_t>(who)] = round;
        running.fetch_sub(1);
      });
      s.context->performAndWait([&, who, round] {
        if (running.fetch_add(1) != 0) ++overlaps;
        if (!s.context->isIsolated()) ++overlaps;
        // The block queued just before by the same caller has run.
        if (lastQueued[static_cast<std::size_t>(who)] != round) ++outOfOrder;
        running.fetch_sub(1);
      });
    }
  };
  std::vector<DispatchQueue> queues;
  auto finished = std::make_shared<std::atomic<int>>(0);
  auto allDone = std::make_shared<Latch>();
  for (int q = 0; q < kQueues; ++q) {
    queues.emplace_back("test.caller." + std::to_string(q));
    queues.back().async([caller, q, finished, allDone] {
      caller(q);
      if (finished->fetch_add(1) + 1 == kQueues) allDone->open();
    });
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(caller, kQueues + t);
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(allDone->wait());
  s.run([] {});
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(outOfOrder, 0);
}

TEST_F(ContextExecutorTest, TheViewContextRunsOnTheMainActorFromAnyThread) {
  PersistentContainer container("Test", testing::testModel());
  container.persistentStoreDescriptions = {testing::storeDescription(storeURL())};
  container.loadPersistentStores([](const auto&, const auto& error) { ASSERT_FALSE(error); });
  auto& context = *container.viewContext();
  EXPECT_FALSE(context.isIsolated());

  // From the thread that drives the main actor, outside its work: the block runs there.
  bool onMain = false;
  context.performAndWait([&] {
    onMain = MainActor::isCurrent() && context.isIsolated();
    context.insertNewObject("Card")->setValue("name", std::string("from main"));
    ASSERT_TRUE(context.save().ok());
  });
  EXPECT_TRUE(onMain);

  // From another thread while the main thread drives the main actor.
  std::atomic<bool> otherOnMain{false};
  std::atomic<std::size_t> counted{0};
  std::atomic<bool> done{false};
  std::thread other([&] {
    context.performAndWait([&] {
      otherOnMain = MainActor::isCurrent();
      counted = *context.count(FetchRequest("Card"));
    });
    context.perform([&] { done = true; });
  });
  // The other thread may not have queued anything yet, so run the main actor in short turns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    MainActor::runFor(std::chrono::milliseconds(1));
  }
  other.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(otherOnMain);
  EXPECT_EQ(counted, 1u);
}

#ifndef NDEBUG
TEST_F(ContextExecutorTest, UseOffTheExecutorStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OpenStore s(storeURL());
  std::shared_ptr<ManagedObject> card;
  s.run([&] { card = s.context->insertNewObject("Card"); });
  PersistentContainer container("Test", testing::testModel());
  container.persistentStoreDescriptions = {testing::storeDescription(storeURL())};
  container.loadPersistentStores([](const auto&, const auto&) {});
  auto view = container.viewContext();
  struct Case {
    const char* label;
    std::function<void()> misuse;
  };
  const std::vector<Case> cases = {
      {"a private context's fetch", [&] { (void)s.context->fetch(FetchRequest("Card")); }},
      {"a private context's save", [&] { (void)s.context->save(); }},
      {"an object's accessor", [&] { (void)card->stringValue("name"); }},
      {"an object's setter", [&] { card->setValue("name", std::string("x")); }},
      {"the view context off the main actor", [&] { (void)view->count(FetchRequest("Card")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DEATH(c.misuse(), "used off its executor");
  }
}
#endif

}  // namespace
}  // namespace platform
