/*
 * Tests Task: spawn queues its coroutine rather than running it inline, a task's value can be
 * awaited by several waiters and after its end, wait rethrows a failure, cancellation interrupts
 * sleepFor with CancellationError on main and pool actors whether it comes before or during the
 * sleep, cancellation follows a task onto other actors, code outside any task is never cancelled,
 * and a loop holding its owner weakly ends with the owner.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/concurrency/Actor.h"
#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Task.h"
#include "platform/concurrency/Timer.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

awaitable<void> setFlag(bool& flag) {
  flag = true;
  co_return;
}

awaitable<bool> spawnDoesNotRunInline() {
  bool ran = false;
  auto task = Task<void>::spawn(MainActor::executor(), setFlag(ran));
  // Read right after spawn, the flag must still be false; only after awaiting the task is it true.
  const bool ranInsideSpawn = ran;
  co_await task.value();
  co_return !ranInsideSpawn && ran && task.isFinished();
}

TEST(Task, StartsAfterTheSpawnerAndReportsItsEnd) {
  EXPECT_TRUE(MainActor::runUntilComplete(spawnDoesNotRunInline()));
}

awaitable<int> answer() { co_return 42; }

awaitable<int> failing() {
  throw std::runtime_error("no answer");
  co_return 0;
}

// The task's value is awaited first on another actor, then here; both get 42, so the sum is 84.
awaitable<int> sumOfValues(Task<int> task) {
  // Several waiters, on different executors, each get the result.
  Actor elsewhere;
  const int there = co_await elsewhere.run(task.value());
  const int here = co_await task.value();
  co_return there + here;
}

TEST(Task, ValueIsSharedByWaitersAndExceptionsAreRethrown) {
  auto task = Task<int>::detached(answer());
  EXPECT_EQ(MainActor::runUntilComplete(sumOfValues(task)), 84);
  EXPECT_EQ(task.wait(), 42);  // after the end, too

  auto broken = Task<int>::detached(failing());
  EXPECT_THROW(broken.wait(), std::runtime_error);
  // A task that ended by throwing still counts as finished.
  EXPECT_TRUE(broken.isFinished());
}

struct SleepOutcome {
  bool started = false;
  bool probe = false;
  bool cancelledBeforeSleeping = false;
  bool threwCancellation = false;
  bool cancelledAfter = false;
};

awaitable<void> sleepLong(SleepOutcome& outcome) {
  outcome.started = true;
  // True only in the cases where the cancel was issued before the task first ran.
  outcome.cancelledBeforeSleeping = co_await isCancelled();
  try {
    co_await sleepFor(1h);
  } catch (const CancellationError&) {
    outcome.threwCancellation = true;
  }
  // The cancellation stays visible after the CancellationError was caught.
  outcome.cancelledAfter = co_await isCancelled();
}

TEST(Task, CancellationInterruptsASleep) {
  struct Case {
    const char* name;
    bool onMain;
    bool cancelBeforeStart;
  };
  const Case cases[] = {
      {"main actor, while sleeping", true, false},
      {"main actor, before start", true, true},
      {"pool actor, while sleeping", false, false},
      {"pool actor, before start", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SleepOutcome outcome;
    Actor actor;
    const Executor executor = c.onMain ? MainActor::executor() : actor.executor();
    // A pool strand would start the task at once; keep it busy until the cancel has been made.
    std::promise<void> release;
    if (!c.onMain && c.cancelBeforeStart) {
      // The blocking item sits ahead of the task on the strand, so the task cannot start until
      // release is set, which happens after the cancel.
      boost::asio::post(executor, [gate = release.get_future().share()] { gate.wait(); });
    }
    auto task = Task<void>::spawn(executor, sleepLong(outcome));
    // On the main actor nothing runs until wait drives it, so the cancel always precedes the
    // start.
    if (c.cancelBeforeStart) {
      task.cancel();
      release.set_value();
    } else if (c.onMain) {
      MainActor::runUntil([&] { return outcome.started; });
      task.cancel();
    } else {
      // Strands run in queue order, so a later task on the same strand ends after the sleeper
      // has started.
      auto probe = Task<void>::spawn(executor, setFlag(outcome.probe));
      probe.wait();
      task.cancel();
    }
    task.wait();
    EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.cancelledBeforeSleeping, c.cancelBeforeStart);
    EXPECT_TRUE(outcome.threwCancellation);
    EXPECT_TRUE(outcome.cancelledAfter);
  }
}

// Both operations run on the remote actor, so they test cancellation as seen after a hop.
class Remote : public Actor {
 public:
  awaitable<bool> seesCancellation() { co_return co_await isCancelled(); }
  awaitable<void> sleepForever() { co_await sleepFor(1h); }
};

awaitable<bool> hopWhenCancelled(Remote& remote, AsyncStream<int> gate, bool& reached) {
  reached = true;
  // The cancellation ends this wait, so the hop below starts in a cancelled task.
  (void)co_await gate.next();
  // The remote operation checks cancellation on its own actor and is expected to see it.
  co_return co_await remote.run(remote.seesCancellation());
}

// The sleep on the remote actor is expected to end with CancellationError, which is not caught, so
// wait rethrows it.
awaitable<void> hopAndSleep(Remote& remote, bool& reached) {
  reached = true;
  co_await remote.run(remote.sleepForever());
}

TEST(Task, CancellationReachesOperationsOnOtherActors) {
  Remote remote;
  {
    bool reached = false;
    // Nothing is ever yielded to the gate, so only the cancellation ends the wait.
    auto [gate, opener] = AsyncStream<int>::makeStream();
    auto task = Task<bool>::spawn(MainActor::executor(),
                                  hopWhenCancelled(remote, std::move(gate), reached));
    MainActor::runUntil([&] { return reached; });
    task.cancel();
    EXPECT_TRUE(task.wait());
  }
  {
    bool reached = false;
    auto task = Task<void>::spawn(MainActor::executor(), hopAndSleep(remote, reached));
    MainActor::runUntil([&] { return reached; });
    task.cancel();
    EXPECT_THROW(task.wait(), CancellationError);
  }
}

awaitable<bool> notCancelledOutsideTasks() { co_return co_await isCancelled(); }

TEST(Task, CodeOutsideTasksIsNeverCancelled) {
  // runUntilComplete runs the coroutine outside any Task, so isCancelled reports false.
  EXPECT_FALSE(MainActor::runUntilComplete(notCancelledOutsideTasks()));
}

// A long-lived loop that holds its owner weakly, taking a strong reference only while it handles
// an element, ends once the owner is released. The owner may also cancel the loop on its way out.
class Owner {
 public:
  // isValid guards against a loop that was never assigned, as in the case where the owner does not
  // cancel.
  ~Owner() {
    if (loop.isValid()) loop.cancel();
  }
  void handle(int value) { handled.push_back(value); }

  // Refers to the test's vector, which outlives the owner.
  std::vector<int>& handled;
  Task<void> loop;
};

// Takes a strong reference only while handling a tick; it ends when cancelled or when the owner
// can no longer be locked.
awaitable<void> ownerLoop(std::weak_ptr<Owner> weak, AsyncStream<int> ticks) {
  while (auto tick = co_await ticks.next()) {
    if (co_await isCancelled()) co_return;
    auto owner = weak.lock();
    if (!owner) co_return;
    owner->handle(*tick);
  }
}

TEST(Task, LoopHoldingItsOwnerWeaklyEndsWithTheOwner) {
  for (const bool ownerCancels : {false, true}) {
    SCOPED_TRACE(ownerCancels ? "owner cancels the loop" : "loop notices the owner is gone");
    std::vector<int> handled;
    auto owner = std::make_shared<Owner>(Owner{handled, {}});
    auto [ticks, ticker] = AsyncStream<int>::makeStream();
    auto loop = Task<void>::spawn(MainActor::executor(),
                                  ownerLoop(std::weak_ptr<Owner>(owner), std::move(ticks)));
    // The owner keeps a copy of the task, so destroying the owner cancels the loop.
    if (ownerCancels) owner->loop = loop;
    ticker.yield(1);
    MainActor::runUntil([&] { return handled.size() == 1; });

    // In the cancelling case ~Owner cancels the loop here; otherwise the loop keeps waiting for a
    // tick.
    owner.reset();
    if (!ownerCancels) ticker.yield(2);  // the loop finds out at its next element
    loop.wait();
    EXPECT_EQ(handled, std::vector<int>{1});
    // The loop counts as cancelled only when the owner cancelled it; otherwise it simply returned.
    EXPECT_EQ(loop.isCancelled(), ownerCancels);
  }
}

}  // namespace
}  // namespace platform
