/*
 * Checks that an actor keeps its operations apart: adds spawned from many threads never overlap,
 * hops to another actor and to the main actor bring back results and exceptions to where the
 * caller resumes, an actor can run on the main actor's executor, a caller still gets through while
 * other tasks keep an actor busy, and hops between two pool actors never leave code inside both.
 * Each test drives the main actor from the test thread, through runUntilComplete, runUntil or a
 * loop bounded by a deadline.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/Actor.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Task.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// State that would be torn by two threads at once; the actor alone keeps it consistent.
class Tally : public Actor {
 public:
  // Detects overlap in two ways. If another add were running, the increment of inside_ would give
  // 2 and overlapped_ would latch true. Separately, a lost update would make the final total fall
  // short of kThreads * kPerThread.
  awaitable<void> add(int amount) {
    EXPECT_TRUE(isIsolated());
    if (++inside_ != 1) overlapped_ = true;
    // Reading into before and writing back later widens the window in which a concurrent add would
    // lose an update, so a broken actor shows up in the total.
    const int before = total_;
    total_ = before + amount;
    --inside_;
    co_return;
  }

  awaitable<int> total() { co_return total_; }

  bool overlapped() const { return overlapped_; }

 private:
  // These are atomic so the overlap check itself is not a data race in the case where isolation
  // has failed.
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
  int total_ = 0;  // actor only
};

// Awaits each task's value in vector order, so it returns only once every task has finished.
awaitable<void> awaitAll(std::vector<Task<void>> tasks) {
  for (auto& task : tasks) co_await task.value();
}

// Eight threads each spawn 400 add(1) operations onto the tally's executor at the same time; the
// expected total is 8 × 400 = 3200, with no add ever seeing another inside.
TEST(Actor, RunsOneOperationAtATimeUnderContention) {
  Tally tally;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 400;
  std::vector<std::vector<Task<void>>> spawned(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, so each thread appends only to its own spawned[t]; no vector is
    // shared between threads, and they are read only after the join.
    threads.emplace_back([&tally, &spawned, t] {
      for (int i = 0; i < kPerThread; ++i) {
        spawned[t].push_back(Task<void>::spawn(tally.executor(), tally.add(1)));
      }
    });
  }
  // Joining before flattening is what makes reading spawned safe here; the spawned adds themselves
  // may still be running.
  for (auto& thread : threads) thread.join();
  std::vector<Task<void>> all;
  for (auto& list : spawned) all.insert(all.end(), list.begin(), list.end());

  MainActor::runUntilComplete(awaitAll(all));

  EXPECT_FALSE(tally.overlapped());
  // The total is read through tally.run so the read happens on the actor, after every add has been
  // awaited.
  EXPECT_EQ(MainActor::runUntilComplete(tally.run(tally.total())), kThreads * kPerThread);
  // Back on the test thread, outside any actor operation, the tally must not report itself
  // isolated.
  EXPECT_FALSE(tally.isIsolated());
}

// Where each step of a hop ran.
struct Trace {
  // Labels appended in the order the steps run; a step that finds itself in the wrong place
  // records "elsewhere" instead.
  std::vector<std::string> steps;
};

class Worker : public Actor {
 public:
  // Records where it starts, hops to the main actor for onMain, then records where it resumes.
  // With value 20, onMain returns 21 and the result is 21 × 2 = 42.
  awaitable<int> doubled(Trace& trace, int value) {
    // Requires both isolation and not being on the main actor, so a worker step that ran on the
    // main actor by mistake is caught.
    trace.steps.push_back(isIsolated() && !MainActor::isCurrent() ? "worker" : "elsewhere");
    // A worker that needs the main actor for one step, then carries on at home.
    const int fromMain = co_await MainActor::run(onMain(trace, value));
    trace.steps.push_back(isIsolated() ? "worker again" : "elsewhere");
    co_return fromMain * 2;
  }

  // Throws after recording, so the exception has to cross the hop back to the caller; the
  // co_return only makes this a coroutine.
  awaitable<void> fail(Trace& trace) {
    trace.steps.push_back(isIsolated() ? "worker" : "elsewhere");
    throw std::runtime_error("worker failed");
    co_return;
  }

 private:
  // Static, so it belongs to no actor; only the MainActor::run call in doubled decides where it
  // runs.
  static awaitable<int> onMain(Trace& trace, int value) {
    trace.steps.push_back(MainActor::isCurrent() ? "main" : "elsewhere");
    co_return value + 1;
  }
};

// Runs on the main actor under runUntilComplete; after the hop into the worker returns, it records
// whether it resumed on the main actor.
awaitable<int> hopThere(Worker& worker, Trace& trace) {
  const int result = co_await worker.run(worker.doubled(trace, 20));
  trace.steps.push_back(MainActor::isCurrent() ? "back on main" : "elsewhere");
  co_return result;
}

// The worker's exception is expected to come out of co_await worker.run and be caught here;
// reaching the final co_return would mean it was lost.
awaitable<std::string> hopAndFail(Worker& worker, Trace& trace) {
  try {
    co_await worker.run(worker.fail(trace));
  } catch (const std::runtime_error& error) {
    trace.steps.push_back(MainActor::isCurrent() ? "caught on main" : "elsewhere");
    co_return error.what();
  }
  co_return "no exception";
}

TEST(Actor, HopsFromMainToActorAndBackWithResultsAndExceptions) {
  Worker worker;
  {
    Trace trace;
    EXPECT_EQ(MainActor::runUntilComplete(hopThere(worker, trace)), 42);
    EXPECT_EQ(trace.steps,
              (std::vector<std::string>{"worker", "main", "worker again", "back on main"}));
  }
  {
    Trace trace;
    EXPECT_EQ(MainActor::runUntilComplete(hopAndFail(worker, trace)), "worker failed");
    EXPECT_EQ(trace.steps, (std::vector<std::string>{"worker", "caught on main"}));
  }
}

TEST(Actor, CanBeBoundToTheMainActor) {
  // An actor bound to the main executor is not isolated on the test thread outside a main-actor
  // step, but work posted to the main actor sees it as isolated.
  Actor onMain(MainActor::executor());
  EXPECT_FALSE(onMain.isIsolated());
  bool isolated = false;
  MainActor::post([&] { isolated = onMain.isIsolated(); });
  // If the posted check saw no isolation, the flag would stay false with nothing left to run, and
  // runUntil then throws logic_error, which fails the test.
  MainActor::runUntil([&] { return isolated; });
}

// Drives the main actor until `done` or until `limit` has passed, so a starved operation fails
// the test instead of hanging it; false on timeout.
bool driveMainActorUntil(const std::function<bool()>& done,
                         std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The main actor runs in slices of 10 ms between checks, so a timeout is noticed soon after
    // the deadline rather than never.
    MainActor::runFor(10ms);
  }
  return true;
}

// An actor whose operations never suspend, reached through hops only.
class Store : public Actor {
 public:
  // get and set wrap the private operations in run, so any caller, on any actor, reaches value_
  // only through a hop into the store.
  awaitable<int> get() { return run(load()); }
  awaitable<void> set(int value) { return run(save(value)); }

 private:
  awaitable<int> load() { co_return value_; }
  awaitable<void> save(int value) {
    value_ = value;
    co_return;
  }

  int value_ = 0;  // actor only
};

// Takes its state by shared_ptr because it runs as a detached task; it reads until stop is set and
// counts each finished read, so the test can see the readers are active.
awaitable<void> hammer(std::shared_ptr<Store> store, std::shared_ptr<std::atomic<bool>> stop,
                       std::shared_ptr<std::atomic<int>> reads) {
  while (!stop->load()) {
    co_await store->get();
    reads->fetch_add(1);
  }
}

TEST(Actor, CallerGetsThroughWhileOtherTasksHammerTheActor) {
  auto store = std::make_shared<Store>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto reads = std::make_shared<std::atomic<int>>(0);
  std::vector<Task<void>> readers;
  for (int i = 0; i < 3; ++i) readers.push_back(Task<void>::detached(hammer(store, stop, reads)));
  const auto warmUpEnd = std::chrono::steady_clock::now() + 5s;
  // Waits up to 5 s for 1000 reads so the actor is under load before the calls start; if the
  // warm-up times out the test goes on anyway.
  while (reads->load() < 1000 && std::chrono::steady_clock::now() < warmUpEnd) {
    std::this_thread::sleep_for(1ms);
  }

  constexpr int kCalls = 5;
  std::vector<Task<void>> calls;
  for (int call = 1; call <= kCalls; ++call) {
    // Each call spawns set(call) on the main actor and must finish within 5 s before the next one;
    // calls write 1 through 5, so the final value is kCalls.
    calls.push_back(Task<void>::spawn(MainActor::executor(), store->set(call)));
    const auto& pending = calls.back();
    // pending refers to the last element of calls; nothing is pushed to calls while this wait
    // runs, so the reference stays valid.
    if (!driveMainActorUntil([&pending] { return pending.isFinished(); }, 5s)) {
      ADD_FAILURE() << "call " << call << " starved by the readers";
      break;
    }
  }

  // Once the readers stop, everything left ends, whether or not the calls starved.
  stop->store(true);
  // With stop set, each reader leaves its loop after its current read; everything must finish
  // within 10 s.
  const bool allEnded = driveMainActorUntil(
      [&] {
        for (const auto& task : readers) {
          if (!task.isFinished()) return false;
        }
        for (const auto& task : calls) {
          if (!task.isFinished()) return false;
        }
        return true;
      },
      10s);
  // ASSERT stops the test here if a task hangs, before the final get could wait on it.
  ASSERT_TRUE(allEnded);
  EXPECT_EQ(MainActor::runUntilComplete(store->get()), kCalls);
}

// True only when running inside self and not inside other.
awaitable<bool> onlyOn(const Actor& self, const Actor& other) {
  co_return self.isIsolated() && !other.isIsolated();
}

// Hops from `home` to `away` and back `rounds` times; counts the steps that ran inside the wrong
// actor (or inside both at once).
awaitable<int> misplacedSteps(const Actor& home, const Actor& away, int rounds) {
  int misplaced = 0;
  for (int i = 0; i < rounds; ++i) {
    // Hops into away; inside it, away must be isolated and home must not.
    const bool awayAlone = co_await away.run(onlyOn(away, home));
    if (!awayAlone) ++misplaced;
    // Awaited directly, so it runs wherever this coroutine resumed after the hop, which must be
    // home alone.
    const bool homeAlone = co_await onlyOn(home, away);
    if (!homeAlone) ++misplaced;
  }
  co_return misplaced;
}

TEST(Actor, HopsBetweenPoolActorsNeverNestOneInsideTheOther) {
  Actor home;
  Actor away;
  // Starts inside home through home.run; 50 rounds give 100 checks, all of which must be correctly
  // placed.
  EXPECT_EQ(MainActor::runUntilComplete(home.run(misplacedSteps(home, away, 50))), 0);
}

}  // namespace
}  // namespace platform
