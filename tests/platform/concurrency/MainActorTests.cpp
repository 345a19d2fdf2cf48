/*
 * Checks that the main actor runs posted work only when the main thread drives it, in posting
 * order whatever thread posted it, refuses to be driven from inside its own work, throws
 * logic_error when runUntil waits on a condition nothing can make true, and keeps waiting while a
 * pool task will wake it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Task.h"

namespace platform {
namespace {

TEST(MainActor, RunsPostedWorkOnlyWhenDrivenInOrder) {
  std::vector<int> order;
  std::thread foreign([&] { MainActor::post([&] { order.push_back(1); }); });
  // Joining first queues item 1 before item 2.
  foreign.join();
  MainActor::post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());  // nothing runs until the main thread drives the main actor
  // poll runs the queued work and returns how many items ran.
  EXPECT_EQ(MainActor::poll(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(MainActor::poll(), 0u);
}

TEST(MainActor, RefusesToBeDrivenFromInsideItself) {
  bool refused = false;
  MainActor::post([&] {
    try {
      MainActor::poll();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  MainActor::runUntil([&] { return refused; });
}

TEST(MainActor, ReportsAnOperationThatCanNeverComplete) {
  EXPECT_THROW(MainActor::runUntil([] { return false; }), std::logic_error);
}

awaitable<int> five() { co_return 5; }

awaitable<bool> onMainAfterWaitingForThePool() {
  // The detached task runs on the pool; resuming after it must put this coroutine back on the main
  // actor.
  auto task = Task<int>::detached(five());
  const int value = co_await task.value();
  co_return value == 5 && MainActor::isCurrent();
}

TEST(MainActor, WaitsForWorkOfOtherThreadsThatWillWakeIt) {
  EXPECT_TRUE(MainActor::runUntilComplete(onMainAfterWaitingForThePool()));
}

}  // namespace
}  // namespace platform
