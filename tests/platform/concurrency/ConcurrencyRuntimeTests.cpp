#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/concurrency/Actor.h"
#include "platform/concurrency/ConcurrencyRuntime.h"
#include "platform/concurrency/DispatchQueue.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Task.h"

namespace platform {
namespace {

awaitable<int> seven() { co_return 7; }

TEST(ConcurrencyRuntime, ShutsThePoolDownAndStartsItAgain) {
  Actor actor;
  EXPECT_EQ(MainActor::runUntilComplete(actor.run(seven())), 7);
  { ConcurrencyRuntime runtime; }  // joined here
  // Work queued on an existing actor waits for the pool to come back.
  auto task = Task<int>::spawn(actor.executor(), seven());
  EXPECT_FALSE(task.isFinished());
  startConcurrency();
  EXPECT_EQ(task.wait(), 7);
  shutdownConcurrency();
  shutdownConcurrency();  // harmless when already stopped
  startConcurrency();
}

// A program's last shutdown can meet another thread (a file watcher, say) that makes an executor
// just then: the shutdown must still end, and the pool start again afterwards.
TEST(ConcurrencyRuntime, AShutdownEndsWhileAnotherThreadMakesExecutors) {
  std::atomic<bool> done = false;
  std::thread maker([&done] {
    while (!done) (void)makeSerialExecutor();
  });
  for (int i = 0; i < 200; ++i) {
    startConcurrency();
    shutdownConcurrency();
  }
  done = true;
  maker.join();
  startConcurrency();
  Actor actor;
  EXPECT_EQ(MainActor::runUntilComplete(actor.run(seven())), 7);
}

TEST(ConcurrencyRuntime, RefusesShutdownFromAPoolThread) {
  bool refused = false;
  DispatchQueue queue("shutdown.probe");
  queue.sync([&] {
    try {
      shutdownConcurrency();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace platform
