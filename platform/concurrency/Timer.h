#pragma once
// Timers: sleeping inside a task, and work scheduled for later on an executor.
//
// `co_await sleepFor(d)` suspends the calling coroutine for `d` on its own executor. It is a
// cancellable wait: when the task is cancelled (before or during the sleep) it throws
// CancellationError at once, as the phone's task sleep does.
//
// `asyncAfter(executor, d, work)` runs `work` on `executor` once `d` has passed, like a serial
// dispatch queue's asyncAfter. It holds `work` (and whatever it captures) until then; capture an
// owner weakly when the owner may go away first. The returned handle may cancel the work before it
// runs; dropping the handle does not cancel it.
//
// Cost: includes Executor.h; the Asio timer headers stay in Timer.cpp.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/concurrency/Cancellation.h"
#include "platform/concurrency/Executor.h"

namespace platform {

awaitable<void> sleepFor(std::chrono::steady_clock::duration duration);

// A pending `asyncAfter`; `cancel()` keeps the work from running if it has not started yet.
class ScheduledWork {
 public:
  ScheduledWork() = default;
  void cancel() const;

 private:
  friend ScheduledWork asyncAfter(const Executor&, std::chrono::steady_clock::duration,
                                  std::function<void()>);
  struct State;
  explicit ScheduledWork(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

ScheduledWork asyncAfter(const Executor& executor, std::chrono::steady_clock::duration delay,
                         std::function<void()> work);

}  // namespace platform
