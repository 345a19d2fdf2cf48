/*
 * Reads the coroutine's Asio cancellation state to report or throw on cancellation; yieldNow
 * reposts the coroutine to its own executor, so work already queued there runs first.
 */
#include "platform/concurrency/Cancellation.h"

namespace platform {

namespace asio = boost::asio;

awaitable<bool> isCancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

awaitable<void> checkCancellation() {
  const bool cancelled = co_await isCancelled();
  if (cancelled) throw CancellationError();
}

awaitable<void> yieldNow() {
  auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, asio::use_awaitable);
}

}  // namespace platform
