#pragma once
// Cooperative cancellation, as seen from inside a running task.
//
// A task (see Task.h) is cancelled by its handle or by its task group. Cancellation only marks the
// task and interrupts the waits that support it: `sleepFor` throws `CancellationError`,
// `AsyncStream::next()` ends the stream and returns nullopt, a task group's wait passes the
// cancellation on to the children. Any other code goes on; loops test `co_await isCancelled()`
// where they can stop. An operation awaited on another actor (`onExecutor`, `Actor::run`) runs as
// part of the same task and sees the same cancellation.
//
// Code that is not inside a task (for example a coroutine started by
// `MainActor::runUntilComplete`) is never cancelled.
//
// Cost: includes Executor.h (the Asio awaitable and co_spawn headers).

#include <stdexcept>

#include "platform/concurrency/Executor.h"

namespace platform {

// Thrown by cancellable waits that have nothing to return (`sleepFor`, `checkCancellation`).
class CancellationError : public std::runtime_error {
 public:
  CancellationError() : std::runtime_error("task cancelled") {}
};

// Whether the task that runs the calling coroutine has been cancelled.
[[nodiscard]] awaitable<bool> isCancelled();

// Throws CancellationError when the current task has been cancelled.
awaitable<void> checkCancellation();

// Suspends and lets other work queued on the current executor run first.
awaitable<void> yieldNow();

}  // namespace platform
