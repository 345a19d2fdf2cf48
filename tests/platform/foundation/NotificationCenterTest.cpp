/*
 * Checks NotificationCenter delivery: observers registered by name with an optional sender filter,
 * typed reads of userInfo, removal through ObservationToken, and async sequences from
 * notifications(). A token ends its observation when removed or destroyed, and moving it carries
 * the observation along. Sequences buffer posts from their creation on, including posts from
 * another thread, and stop observing once dropped or cancelled. The tests detect that last part
 * through a weak_ptr to a posted sender.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Task.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
namespace {

TEST(NotificationCenter, DeliversByNameAndSenderInTheOrderObserversWereAdded) {
  NotificationCenter center;
  // These are two distinct objects with equal values. The filter matches by address, so only
  // &senderA reaches the "a" observer.
  const int senderA = 0;
  const int senderB = 0;
  std::vector<std::string> seen;
  auto any = center.addObserver("N", nullptr, [&](const Notification&) { seen.push_back("any"); });
  auto onlyA = center.addObserver("N", &senderA, [&](const Notification&) { seen.push_back("a"); });
  auto other = center.addObserver("M", nullptr, [&](const Notification&) { seen.push_back("m"); });

  center.post("N", unownedSender(&senderA));
  center.post("N", unownedSender(&senderB));
  center.post("N");
  // The senderA post reaches both N observers in registration order. The senderB post and the post
  // with no sender reach only the nullptr observer. The "M" observer is never called.
  EXPECT_EQ(seen, (std::vector<std::string>{"any", "a", "any", "any"}));
}

TEST(NotificationCenter, UserInfoValuesAreReadBackByType) {
  NotificationCenter center;
  std::vector<Notification> received;
  auto token =
      center.addObserver("N", nullptr, [&](const Notification& n) { received.push_back(n); });
  center.post("N", nullptr, UserInfo{{"text", std::string("hello")}, {"count", 3}});
  center.post("N");

  ASSERT_EQ(received.size(), 2u);
  // value<T> gives a pointer that is null when the key is missing, when it holds another type, or
  // when the notification had no userInfo.
  ASSERT_NE(received[0].value<std::string>("text"), nullptr);
  EXPECT_EQ(*received[0].value<std::string>("text"), "hello");
  EXPECT_EQ(*received[0].value<int>("count"), 3);
  EXPECT_EQ(received[0].value<std::string>("count"), nullptr);  // another type
  EXPECT_EQ(received[0].value<int>("missing"), nullptr);
  EXPECT_FALSE(received[1].userInfo.has_value());
  EXPECT_EQ(received[1].value<int>("count"), nullptr);
}

TEST(NotificationCenter, TokenRemovesItsObserverAlsoFromInsideTheBlock) {
  NotificationCenter center;
  int calls = 0;
  {
    auto token = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    center.post("N");
    // The observation moves into moved and leaves token inactive, so the second post still counts.
    // Leaving the scope destroys moved and removes the observer, so the third post does not count.
    ObservationToken moved = std::move(token);
    EXPECT_FALSE(token.isActive());
    center.post("N");
  }
  center.post("N");
  EXPECT_EQ(calls, 2);

  // A block that removes its own observer runs once; one that removes a later observer keeps
  // that one from being called during the same post.
  ObservationToken self;
  ObservationToken later;
  int selfCalls = 0;
  int laterCalls = 0;
  // The lambda captures later by reference, so it sees the token assigned after this registration.
  self = center.addObserver("S", nullptr, [&](const Notification&) {
    ++selfCalls;
    self.remove();
    later.remove();
  });
  later = center.addObserver("S", nullptr, [&](const Notification&) { ++laterCalls; });
  center.post("S");
  center.post("S");
  EXPECT_EQ(selfCalls, 1);
  // The first post removed the later observer before delivery reached it. The second post finds
  // neither observer.
  EXPECT_EQ(laterCalls, 0);
}

// Pulls up to count notifications and returns their "i" values. A null from next() means the
// stream ended, for example by cancellation, and returns what was gathered so far.
awaitable<std::vector<int>> collect(AsyncStream<Notification> stream, int count) {
  std::vector<int> values;
  while (static_cast<int>(values.size()) < count) {
    auto notification = co_await stream.next();
    if (!notification) break;
    values.push_back(*notification->value<int>("i"));
  }
  co_return values;
}

TEST(NotificationCenter, SequenceBuffersFromItsCreationAndCarriesPostsOfOtherThreads) {
  NotificationCenter center;
  // This post comes before notifications(), so it must not show up in the stream.
  center.post("N", nullptr, UserInfo{{"i", -1}});  // before the sequence: not seen
  auto stream = center.notifications("N");
  center.post("N", nullptr, UserInfo{{"i", 0}});
  std::thread poster([&center] {
    for (int i = 1; i <= 100; ++i) center.post("N", nullptr, UserInfo{{"i", i}});
  });
  // runUntilComplete drives the coroutine while the poster thread posts 1 to 100 concurrently.
  // Getting exactly 0 to 100 in order shows that one thread's posts keep their order and none is
  // dropped.
  const auto values = MainActor::runUntilComplete(collect(std::move(stream), 101));
  poster.join();
  ASSERT_EQ(values.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
}

TEST(NotificationCenter, DroppedOrCancelledSequenceStopsObserving) {
  NotificationCenter center;
  auto sender = std::make_shared<int>(1);
  std::weak_ptr<int> weakSender = sender;
  { auto dropped = center.notifications("N"); }
  // A still-registered sequence would keep the sender alive in its buffer.
  center.post("N", std::move(sender));
  EXPECT_TRUE(weakSender.expired());

  auto task =
      Task<std::vector<int>>::spawn(MainActor::executor(), collect(center.notifications("C"), 1));
  // One poll lets the spawned task start and subscribe before it is cancelled.
  MainActor::poll();
  task.cancel();
  // Cancellation ends the stream, so collect returns an empty vector.
  EXPECT_TRUE(task.wait().empty());
  auto late = std::make_shared<int>(2);
  std::weak_ptr<int> weakLate = late;
  center.post("C", std::move(late));
  // The cancelled sequence no longer observes "C", so the posted sender is released at once.
  EXPECT_TRUE(weakLate.expired());
}

}  // namespace
}  // namespace platform
