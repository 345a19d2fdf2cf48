/*
 * Suspends coroutines and runs delayed work with Asio steady timers. sleepFor checks for
 * cancellation before it arms a timer on the coroutine's own executor. asyncAfter keeps the timer,
 * the work and a cancelled flag in a State that the wait's handler holds, so the work stays
 * pending even when the returned handle is dropped.
 */
#include "platform/concurrency/Timer.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

namespace platform {

namespace asio = boost::asio;

awaitable<void> sleepFor(std::chrono::steady_clock::duration duration) {
  if (co_await isCancelled()) throw CancellationError();
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  boost::system::error_code error;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
  // An aborted wait means the timer was cancelled during the sleep; any other error code returns
  // normally.
  if (error == asio::error::operation_aborted) throw CancellationError();
}

struct ScheduledWork::State {
  State(const Executor& executor, std::chrono::steady_clock::duration delay,
        std::function<void()> work)
      : timer(executor, delay), work(std::move(work)) {}
  asio::steady_timer timer;
  std::function<void()> work;  // timer's executor only
  bool cancelled = false;      // timer's executor only
};

void ScheduledWork::cancel() const {
  if (!state_) return;
  // The timer belongs to its executor; cancelling there keeps it free of races.
  asio::post(state_->timer.get_executor(), [state = state_] {
    state->cancelled = true;
    state->timer.cancel();
  });
}

ScheduledWork asyncAfter(const Executor& executor, std::chrono::steady_clock::duration delay,
                         std::function<void()> work) {
  auto state = std::make_shared<ScheduledWork::State>(executor, delay, std::move(work));
  state->timer.async_wait([state](const boost::system::error_code& error) {
    // The flag catches a cancel() that ran after the timer fired but before this handler ran, when
    // error is still success.
    if (error || state->cancelled) return;
    auto work = std::move(state->work);
    work();
  });
  return ScheduledWork(state);
}

}  // namespace platform
