/*
 * Tests TaskGroup: results come out of next and results in the order the children finish, results
 * waits for every child before rethrowing a failure, cancelAll cancels running children and any
 * added later, and cancelling the task that awaits results cancels the children. Gates built from
 * AsyncStream let each test decide when a child finishes, without timing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/TaskGroup.h"
#include "platform/concurrency/Timer.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A child that finishes only when its gate lets it.
awaitable<int> gated(int id, AsyncStream<int> gate) {
  (void)co_await gate.next();
  // The child finishes only after its gate yields once.
  co_return id;
}

// Opens the gates one at a time in the given order and awaits one result after each, so the
// results come back in that order.
awaitable<std::vector<int>> collectInFinishingOrder(std::vector<int> order) {
  TaskGroup<int> group;
  std::vector<AsyncStream<int>::Continuation> openers;
  for (int id = 0; id < static_cast<int>(order.size()); ++id) {
    auto [gate, opener] = AsyncStream<int>::makeStream();
    openers.push_back(opener);
    group.addTask(gated(id, std::move(gate)));
  }
  std::vector<int> finished;
  for (int id : order) {
    // Yielding into opener id releases exactly the child with that id.
    openers[id].yield(0);
    auto value = co_await group.next();
    if (value) finished.push_back(*value);
  }
  // With every child returned, a further next gives an empty optional and the group is empty.
  const auto afterLast = co_await group.next();
  EXPECT_FALSE(afterLast.has_value());
  EXPECT_TRUE(group.isEmpty());
  co_return finished;
}

TEST(TaskGroup, YieldsResultsInFinishingOrder) {
  const std::vector<int> order{2, 0, 3, 1};
  EXPECT_EQ(MainActor::runUntilComplete(collectInFinishingOrder(order)), order);
}

// A child that finishes when its gate opens and then opens the gate of the child after it.
awaitable<int> relayed(int id, AsyncStream<int> gate,
                       std::optional<AsyncStream<int>::Continuation> next) {
  (void)co_await gate.next();
  if (next) next->yield(0);
  co_return id;
}

// With order {2, 0, 3, 1}, gate 0 releases child 2, which opens gate 1 for child 0, then child 3,
// then child 1; results returns them in that finishing order.
awaitable<std::vector<int>> collectAllOfARelay(std::vector<int> order) {
  TaskGroup<int> group;
  std::vector<AsyncStream<int>> gates;
  std::vector<AsyncStream<int>::Continuation> openers;
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto [gate, opener] = AsyncStream<int>::makeStream();
    gates.push_back(std::move(gate));
    openers.push_back(opener);
  }
  // Child order[k] waits on gate k and opens gate k + 1. On one serial executor a child ends
  // before the next one resumes.
  for (std::size_t k = 0; k < order.size(); ++k) {
    std::optional<AsyncStream<int>::Continuation> next;
    // The last child in the relay has no gate to open.
    if (k + 1 < order.size()) next = openers[k + 1];
    group.addTask(MainActor::executor(), relayed(order[k], std::move(gates[k]), next));
  }
  // Opening gate 0 starts the chain; every other gate is opened by a child.
  openers[0].yield(0);
  co_return co_await group.results();
}

TEST(TaskGroup, ResultsComeInFinishingOrder) {
  const std::vector<int> order{2, 0, 3, 1};
  EXPECT_EQ(MainActor::runUntilComplete(collectAllOfARelay(order)), order);
}

awaitable<int> count(std::atomic<int>& ended, int value) {
  // Suspends once before ending; ended counts every child that reaches its end, including the one
  // that then throws.
  co_await yieldNow();
  ++ended;
  if (value < 0) throw std::invalid_argument("negative");
  co_return value;
}

awaitable<std::vector<int>> collectAll(std::vector<int> values, std::atomic<int>& ended) {
  TaskGroup<int> group;
  for (int value : values) group.addTask(count(ended, value));
  auto results = co_await group.results();
  // Sorted because the finishing order is not fixed.
  std::sort(results.begin(), results.end());
  co_return results;
}

TEST(TaskGroup, ResultsWaitsForEveryChildAndRethrowsAfterwards) {
  std::atomic<int> ended = 0;
  EXPECT_EQ(MainActor::runUntilComplete(collectAll({5, 1, 3}, ended)), (std::vector<int>{1, 3, 5}));

  ended = 0;
  // For {5, -1, 3, 4}, the child for -1 throws, and results rethrows invalid_argument only after
  // all four children ended.
  EXPECT_THROW(MainActor::runUntilComplete(collectAll({5, -1, 3, 4}, ended)),
               std::invalid_argument);
  EXPECT_EQ(ended.load(), 4);  // the failure did not cut the others short
}

// Returns -1 when the hour-long sleep is cut short by CancellationError and 1 if it completes;
// started counts every child that began.
awaitable<int> sleepUnlessCancelled(std::atomic<int>& started) {
  ++started;
  try {
    co_await sleepFor(1h);
  } catch (const CancellationError&) {
    co_return -1;
  }
  co_return 1;
}

awaitable<std::vector<int>> cancelGroupOnceStarted(std::atomic<int>& started) {
  TaskGroup<int> group;
  for (int i = 0; i < 3; ++i) group.addTask(sleepUnlessCancelled(started));
  // Let the children reach their sleep first; yielding involves no clock.
  while (started.load() < 3) co_await yieldNow();
  // The three sleepers are cancelled mid-sleep; the fourth, added afterwards, starts cancelled, so
  // all four return -1.
  group.cancelAll();
  group.addTask(sleepUnlessCancelled(started));  // added after cancelAll: starts cancelled
  co_return co_await group.results();
}

TEST(TaskGroup, CancelAllEndsEveryChild) {
  std::atomic<int> started = 0;
  EXPECT_EQ(MainActor::runUntilComplete(cancelGroupOnceStarted(started)),
            (std::vector<int>{-1, -1, -1, -1}));
}

awaitable<std::vector<int>> waitOnSleepingChildren(std::atomic<int>& started, bool& waiting) {
  TaskGroup<int> group;
  // The children run on the main actor; waiting is set just before the parent awaits results.
  for (int i = 0; i < 3; ++i) group.addTask(MainActor::executor(), sleepUnlessCancelled(started));
  waiting = true;
  co_return co_await group.results();
}

TEST(TaskGroup, CancellingTheWaitingTaskCancelsTheChildren) {
  std::atomic<int> started = 0;
  bool waiting = false;
  auto parent = Task<std::vector<int>>::spawn(MainActor::executor(),
                                              waitOnSleepingChildren(started, waiting));
  // Waiting for both conditions ensures the cancel comes after all three children are asleep and
  // the parent is awaiting results.
  MainActor::runUntil([&] { return waiting && started.load() == 3; });
  parent.cancel();
  // Cancelling the parent reaches every child, each returns -1, and results returns normally
  // instead of throwing.
  EXPECT_EQ(parent.wait(), (std::vector<int>{-1, -1, -1}));
}

}  // namespace
}  // namespace platform
