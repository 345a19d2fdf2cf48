#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/DispatchQueue.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Timer.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(DispatchQueue, RunsWorkSeriallyInOrderUnderItsLabel) {
  DispatchQueue queue("test.serial");
  std::vector<int> order;  // queue only
  std::vector<std::string> labels;
  for (int i = 0; i < 200; ++i) {
    queue.async([&order, &labels, i] {
      order.push_back(i);
      if (i == 0) labels.push_back(DispatchQueue::currentLabel());
    });
  }
  // sync runs after everything queued before it, which publishes the vectors to this thread.
  const std::size_t seen = queue.sync([&order] { return order.size(); });
  EXPECT_EQ(seen, 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(labels, std::vector<std::string>{"test.serial"});
  EXPECT_EQ(DispatchQueue::currentLabel(), "");
}

TEST(DispatchQueue, SyncRethrowsAndRefusesWhereItWouldDeadlock) {
  DispatchQueue queue("test.sync");
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("inside"); }), std::runtime_error);
  EXPECT_THROW(DispatchQueue::main().sync([] {}), std::logic_error);
  const bool refusedOnItself = queue.sync([&queue] {
    try {
      queue.sync([] {});
    } catch (const std::logic_error&) {
      return true;
    }
    return false;
  });
  EXPECT_TRUE(refusedOnItself);
}

TEST(DispatchQueue, MainQueueIsTheMainActor) {
  std::string label;
  bool onMain = false;
  DispatchQueue::main().async([&] {
    label = DispatchQueue::currentLabel();
    onMain = MainActor::isCurrent();
  });
  MainActor::runUntil([&] { return onMain; });
  EXPECT_EQ(label, "main");
  EXPECT_EQ(DispatchQueue::main().label(), "main");
}

// The persistence controller's pattern: a retry one tick later on the main queue that does
// nothing when its owner has gone.
struct Owner {
  int retries = 0;
};

TEST(DispatchQueue, AsyncAfterHoldingItsOwnerWeakly) {
  auto owner = std::make_shared<Owner>();
  auto gone = std::make_shared<Owner>();
  int fired = 0;
  auto retry = [&fired](std::weak_ptr<Owner> weak) {
    return [&fired, weak] {
      ++fired;
      if (auto strong = weak.lock()) ++strong->retries;
    };
  };
  DispatchQueue::main().asyncAfter(5ms, retry(owner));
  DispatchQueue::main().asyncAfter(5ms, retry(gone));
  gone.reset();
  MainActor::runUntil([&] { return fired == 2; });
  EXPECT_EQ(owner->retries, 1);
}

TEST(Timer, CancelledScheduledWorkNeverRunsAndHoldsNothing) {
  bool ran = false;
  auto work = asyncAfter(MainActor::executor(), 1h, [&ran] { ran = true; });
  work.cancel();
  // With the hour-long timer gone the main actor has nothing left that could wake it.
  EXPECT_THROW(MainActor::runUntil([] { return false; }), std::logic_error);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform
