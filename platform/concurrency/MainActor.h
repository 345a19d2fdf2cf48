#pragma once
// The main actor: the one serial executor of the process that the main thread runs.
//
// Code bound to the main actor (UI-facing state, the sync monitor, the brand service, the
// persistence controller) runs its steps on `MainActor::executor()`. Work posted there from any
// thread waits until the main thread drives the main actor with one of the `run...` helpers
// below; a program's main typically ends in `return MainActor::runUntilComplete(asyncMain());`.
//
// Tests drive the main actor explicitly in the same way: start the operation under test and run
// the main actor until it completes, instead of sleeping. The helpers must be called from the one
// thread that drives the main actor, never from inside main-actor work (that would nest the
// executor and break its one-step-at-a-time promise): such calls throw std::logic_error.
//
// When the operation cannot complete because nothing is left that could ever wake the main
// actor (no queued work, no pending timer, nobody awaiting on its behalf), `runUntilComplete`
// and `runUntil` throw std::logic_error instead of hanging.
//
// Cost: includes Executor.h (the Asio awaitable and co_spawn headers).

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/concurrency/Executor.h"

namespace platform {

class MainActor {
 public:
  MainActor() = delete;

  // The main actor's executor.
  [[nodiscard]] static Executor executor();

  // True while the calling thread runs main-actor work.
  [[nodiscard]] static bool isCurrent();

  // In debug builds, stops the program when not called on the main actor.
  static void assertIsolated();

  // Queues `work` on the main actor; callable from any thread.
  static void post(std::function<void()> work);

  // Hops to the main actor for `op` and back to the caller's executor (see onExecutor).
  template <class T>
  static awaitable<T> run(awaitable<T> op) {
    return onExecutor(executor(), std::move(op));
  }

  // Runs the main actor until `op` (started on the main actor) completes; returns its result or
  // rethrows its exception.
  template <class T>
  static T runUntilComplete(awaitable<T> op);

  // Runs the main actor until `done()` is true; `done` is tested between main-actor steps, so it
  // must become true through main-actor work.
  static void runUntil(const std::function<bool()>& done);

  // Runs the main actor's ready work without waiting; returns the number of steps run.
  static std::size_t poll();

  // Runs the main actor for at most `duration` (less when it runs out of work); returns the
  // number of steps run.
  static std::size_t runFor(std::chrono::steady_clock::duration duration);
};

namespace detail {

template <class T>
struct MainResult {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool done = false;
};

// Shares the result with the driver, so a driver that gave up early leaves nothing dangling.
template <class T>
struct MainCompletion {
  std::shared_ptr<MainResult<T>> result;

  template <class... Value>
  void operator()(std::exception_ptr error, Value&&... value) {
    result->error = error;
    if (!error) {
      if constexpr (std::is_void_v<T>) {
        result->value.emplace(true);
      } else {
        result->value.emplace(std::forward<Value>(value)...);
      }
    }
    result->done = true;
  }
};

}  // namespace detail

template <class T>
T MainActor::runUntilComplete(awaitable<T> op) {
  auto result = std::make_shared<detail::MainResult<T>>();
  boost::asio::co_spawn(executor(), std::move(op), detail::MainCompletion<T>{result});
  runUntil([&result] { return result->done; });
  if (result->error) std::rethrow_exception(result->error);
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result->value);
  }
}

}  // namespace platform
