/*
 * Tests AsyncStream, whose makeStream gives a consumer end and a copyable continuation that
 * producers use to yield values and finish the stream. drain pulls values with next until it
 * returns an empty optional. The tests cover values from many threads, buffering policies and the
 * result each yield reports, the termination handler and its reason, and how cancelling a consumer
 * task ends its wait and terminates the stream for its producers.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "platform/concurrency/Actor.h"
#include "platform/concurrency/AsyncStream.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Task.h"

namespace platform {
namespace {

// Takes the stream by value so the coroutine owns the consumer end; an empty optional from next
// marks the end.
awaitable<std::vector<int>> drain(AsyncStream<int> stream) {
  std::vector<int> values;
  while (auto value = co_await stream.next()) values.push_back(*value);
  co_return values;
}

// Four producers × 2000 values = 8000; producer p yields p * 2000 + i, so value / 2000 recovers
// the producer.
TEST(AsyncStream, CarriesValuesFromForeignThreadsUntilFinished) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  auto pair = AsyncStream<int>::makeStream();
  // A copy stays on this thread so that, after the finish, the test can check that a further yield
  // is refused.
  const auto continuation = pair.continuation;
  // The consumer is already waiting on the main actor while the producers run.
  auto consumer =
      Task<std::vector<int>>::spawn(MainActor::executor(), drain(std::move(pair.stream)));

  // The coordinator joins every producer before calling finish, so the finish comes after the last
  // yield.
  std::thread coordinator([continuation] {
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([continuation, p] {
        for (int i = 0; i < kPerProducer; ++i) continuation.yield(p * kPerProducer + i);
      });
    }
    for (auto& producer : producers) producer.join();
    continuation.finish();
  });
  const auto values = consumer.wait();
  coordinator.join();

  ASSERT_EQ(values.size(), static_cast<std::size_t>(kProducers * kPerProducer));
  // Each producer's values arrive in the order it yielded them.
  std::map<int, int> lastOfProducer;
  for (int value : values) {
    // For example, 4005 / 2000 gives producer 2.
    const int producer = value / kPerProducer;
    auto last = lastOfProducer.find(producer);
    if (last != lastOfProducer.end()) {
      EXPECT_LT(last->second, value);
    }
    lastOfProducer[producer] = value;
  }
  // Once finished, the stream reports terminated for any further yield.
  EXPECT_EQ(continuation.yield(1), YieldResult::terminated);
}

// Four values are yielded with no consumer running and the stream is finished before draining. A
// yield reports dropped whenever a value is discarded: newest(2) keeps 3 and 4, discarding older
// ones, while oldest(2) keeps 1 and 2 and discards the new ones; newest(0) keeps nothing.
TEST(AsyncStream, BufferingPolicies) {
  struct Case {
    const char* name;
    Buffering buffering;
    std::vector<YieldResult> yields;
    std::vector<int> received;
  };
  using enum YieldResult;
  const Case cases[] = {
      {"unbounded", Buffering::unbounded(), {enqueued, enqueued, enqueued, enqueued}, {1, 2, 3, 4}},
      {"newest 2", Buffering::newest(2), {enqueued, enqueued, dropped, dropped}, {3, 4}},
      {"oldest 2", Buffering::oldest(2), {enqueued, enqueued, dropped, dropped}, {1, 2}},
      {"newest 0", Buffering::newest(0), {dropped, dropped, dropped, dropped}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [stream, continuation] = AsyncStream<int>::makeStream(c.buffering);
    std::vector<YieldResult> yields;
    for (int value = 1; value <= 4; ++value) yields.push_back(continuation.yield(value));
    // Finishing before the drain lets drain stop after the buffered values instead of waiting for
    // more.
    continuation.finish();
    EXPECT_EQ(yields, c.yields);
    EXPECT_EQ(MainActor::runUntilComplete(drain(std::move(stream))), c.received);
  }
}

TEST(AsyncStream, TerminationHandlerRunsOnceWithItsReason) {
  {
    std::vector<StreamTermination> reasons;
    // The closure receives the continuation, yields 7 and finishes twice; the second finish must
    // not run the handler again.
    AsyncStream<int> stream([&](AsyncStream<int>::Continuation continuation) {
      continuation.onTermination([&](StreamTermination reason) { reasons.push_back(reason); });
      continuation.yield(7);
      continuation.finish();
      continuation.finish();
    });
    EXPECT_EQ(MainActor::runUntilComplete(drain(std::move(stream))), std::vector<int>{7});
    EXPECT_EQ(reasons, std::vector<StreamTermination>{StreamTermination::finished});
  }
  {
    // Dropping the consumer's end terminates the stream for its producers.
    std::vector<StreamTermination> reasons;
    // Keeps a continuation alive after the stream end is destroyed at the close of the inner
    // block.
    std::optional<AsyncStream<int>::Continuation> kept;
    {
      auto [stream, continuation] = AsyncStream<int>::makeStream();
      continuation.onTermination([&](StreamTermination reason) { reasons.push_back(reason); });
      kept = continuation;
    }
    // Destroying the consumer end at the block's close ran the handler once, with reason
    // cancelled.
    EXPECT_EQ(reasons, std::vector<StreamTermination>{StreamTermination::cancelled});
    EXPECT_EQ(kept->yield(1), YieldResult::terminated);
    // A handler set after the end runs at once.
    kept->onTermination([&](StreamTermination reason) { reasons.push_back(reason); });
    // The late handler ran immediately, making two recorded reasons.
    EXPECT_EQ(reasons.size(), 2u);
  }
}

struct ConsumerLog {
  int handled = 0;
  bool sawEnd = false;
  // The test waits on this stream to learn from outside that a value has been handled.
  std::optional<AsyncStream<int>::Continuation> acks;  // told of each handled value
};

// The shape of a monitoring loop: it tests cancellation after each element, before handling it.
awaitable<void> monitorLoop(AsyncStream<int> stream, ConsumerLog& log) {
  while (auto value = co_await stream.next()) {
    // A value that arrives after cancellation is dropped unhandled, and the loop returns without
    // setting sawEnd.
    if (co_await isCancelled()) co_return;
    ++log.handled;
    if (log.acks) log.acks->yield(*value);
  }
  // Reached only when next returns an empty optional.
  log.sawEnd = true;
}

TEST(AsyncStream, CancellingTheConsumerEndsItsWaitAndTheStream) {
  // The same scenario runs with the consumer on the main actor and on a pool actor.
  for (const bool onMain : {true, false}) {
    SCOPED_TRACE(onMain ? "main actor consumer" : "pool actor consumer");
    Actor actor;
    auto [acks, ackContinuation] = AsyncStream<int>::makeStream();
    ConsumerLog log;
    log.acks = ackContinuation;
    std::vector<StreamTermination> reasons;
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    continuation.onTermination([&](StreamTermination reason) { reasons.push_back(reason); });
    const Executor executor = onMain ? MainActor::executor() : actor.executor();
    auto consumer = Task<void>::spawn(executor, monitorLoop(std::move(stream), log));
    continuation.yield(1);
    // After handling a value the loop waits for the next one within the same step, so once the
    // acknowledgement is here the cancellation below finds the loop waiting.
    EXPECT_EQ(MainActor::runUntilComplete(acks.next()), 1);
    // Cancelling while the loop waits is expected to make next return empty, so the loop ends
    // normally with sawEnd set, and to terminate the stream with reason cancelled.
    consumer.cancel();
    consumer.wait();
    EXPECT_EQ(log.handled, 1);
    EXPECT_TRUE(log.sawEnd);  // the interrupted wait returned nullopt
    EXPECT_EQ(reasons, std::vector<StreamTermination>{StreamTermination::cancelled});
    // After the cancellation, producers find the stream terminated.
    EXPECT_EQ(continuation.yield(2), YieldResult::terminated);
  }
}

TEST(AsyncStream, BufferedValuesReachACancelledConsumerWhichDropsThem) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  continuation.yield(1);
  continuation.yield(2);
  ConsumerLog log;
  auto consumer = Task<void>::spawn(MainActor::executor(), monitorLoop(std::move(stream), log));
  // The cancel is issued before the main actor is driven, so the consumer starts already cancelled
  // and sees its first buffered value only after that.
  consumer.cancel();
  consumer.wait();
  EXPECT_EQ(log.handled, 0);
  EXPECT_FALSE(log.sawEnd);  // left at the first value, which arrived after the cancellation
  // The consumer's early return dropped its stream, which terminated it for the producer.
  EXPECT_TRUE(continuation.isTerminated());
}

}  // namespace
}  // namespace platform
