#pragma once
// Task<T>: a handle to an asynchronous operation running on its own, like the phone's `Task { }`.
//
//   auto task = Task<int>::spawn(MainActor::executor(), computeAnswer());
//   ...
//   int answer = co_await task.value();   // waits; rethrows what the operation threw
//   task.cancel();                        // cooperative, see Cancellation.h
//
// `spawn` queues the operation on the given serial executor and returns at once: the operation
// never starts inside the call, so the spawner can store the handle before the task runs.
// `detached` runs it on a fresh strand of the process pool. The task runs to its end whether or not
// a handle is kept; dropping every handle neither cancels nor stops it.
//
// Handles are cheap to copy and may be used from any thread. `cancel()` marks the task; inside the
// task `co_await isCancelled()` then answers true and cancellable waits stop (Cancellation.h).
// `value()` may be awaited by several tasks on any executors; each resumes on its own executor
// with a copy of the result. `wait()` is for a program's main thread and for tests: it drives the
// main actor until the task has finished (MainActor.h explains when that is allowed).
//
// Priorities of the phone's tasks are not modelled: every task is scheduled alike.
//
// Cost: includes the Asio awaitable, co_spawn, any_completion_handler and detached headers.

#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/concurrency/Cancellation.h"
#include "platform/concurrency/Executor.h"
#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/detail/Resumer.h"

namespace platform {

namespace detail {

// What a finished operation left: its value (std::monostate for void) or its exception.
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
class TaskState : public std::enable_shared_from_this<TaskState<T>> {
 public:
  explicit TaskState(Executor executor) : executor_(std::move(executor)) {}

  const Executor& executor() const { return executor_; }
  boost::asio::cancellation_slot slot() { return signal_.slot(); }

  void cancel() {
    if (cancelRequested_.exchange(true)) return;
    // An operation that has ended has nothing left to interrupt; a group that goes away cancels
    // thousands of finished children, which would otherwise each cost a trip through the pool.
    if (isFinished()) return;
    // The signal belongs to the task's executor; emitting there keeps it free of races.
    if (isRunningOn(executor_)) {
      emitIfRunning();
    } else {
      boost::asio::post(executor_, [self = this->shared_from_this()] { self->emitIfRunning(); });
    }
  }

  bool isCancelled() const { return cancelRequested_.load(); }

  // On the task's executor, just before the operation starts: a cancel() from another thread may
  // still be on its way to the executor, but the operation must start out cancelled.
  void applyEarlyCancel() {
    if (cancelRequested_.load()) emitIfRunning();
  }

  bool isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  // On the task's executor, once, when the operation ends.
  void complete(std::optional<Stored<T>> value, std::exception_ptr error) {
    endedOnExecutor_ = true;
    std::vector<Resumer<>> waiters;
    {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
      error_ = error;
      finished_ = true;
      waiters.swap(waiters_);
    }
    for (auto& waiter : waiters) std::move(waiter).resume();
  }

  template <class Handler>
  void addWaiter(Handler&& handler) {
    Resumer<> waiter(std::forward<Handler>(handler));
    {
      std::lock_guard lock(mutex_);
      if (!finished_) {
        waiters_.push_back(std::move(waiter));
        return;
      }
    }
    std::move(waiter).resume();
  }

  // Only after finished.
  T result() const {
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<T>) {
      return *value_;
    }
  }

 private:
  void emitIfRunning() {
    if (!endedOnExecutor_) signal_.emit(boost::asio::cancellation_type::terminal);
  }

  // Set once at creation.
  const Executor executor_;
  // Task's executor only.
  boost::asio::cancellation_signal signal_;
  bool endedOnExecutor_ = false;
  // Any thread.
  std::atomic<bool> cancelRequested_{false};
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  bool finished_ = false;
  std::optional<Stored<T>> value_;
  std::exception_ptr error_;
  std::vector<Resumer<>> waiters_;
};

template <class T>
awaitable<void> runTask(std::shared_ptr<TaskState<T>> state, awaitable<T> op) {
  // Cancellation is cooperative: a cancelled task keeps running until it chooses to stop, so its
  // awaits must not start throwing on their own.
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  co_await yieldNow();
  state->applyEarlyCancel();
  std::optional<Stored<T>> value;
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      value.emplace();
    } else {
      T result = co_await std::move(op);
      value.emplace(std::move(result));
    }
  } catch (...) {
    error = std::current_exception();
  }
  state->complete(std::move(value), error);
}

template <class T>
awaitable<T> awaitTask(std::shared_ptr<TaskState<T>> state) {
  if (!state->isFinished()) {
    // A named initiation: g++ 12 destroys a capturing closure built inside a co_await twice.
    auto wait = [state](auto handler) { state->addWaiter(std::move(handler)); };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        std::move(wait), boost::asio::use_awaitable);
  }
  co_return state->result();
}

}  // namespace detail

template <class T = void>
class Task {
 public:
  // An empty handle; only assignment, comparison and `isValid()` may be used on it.
  Task() = default;

  // Queues `op` on `executor` (a serial executor) and returns its handle.
  static Task spawn(Executor executor, awaitable<T> op) {
    auto state = std::make_shared<detail::TaskState<T>>(executor);
    boost::asio::co_spawn(
        executor, detail::runTask<T>(state, std::move(op)),
        boost::asio::bind_cancellation_slot(state->slot(), boost::asio::detached));
    return Task(std::move(state));
  }

  // Queues `op` on a fresh strand of the process pool.
  static Task detached(awaitable<T> op) { return spawn(makeSerialExecutor(), std::move(op)); }

  [[nodiscard]] bool isValid() const noexcept { return state_ != nullptr; }

  // Marks the task cancelled and interrupts its cancellable wait, if any. Idempotent.
  void cancel() const { state_->cancel(); }

  // Whether `cancel()` was called on this task.
  [[nodiscard]] bool isCancelled() const { return state_->isCancelled(); }

  // Whether the operation has ended (returned or thrown).
  [[nodiscard]] bool isFinished() const { return state_->isFinished(); }

  // The executor the task runs on.
  [[nodiscard]] const Executor& executor() const { return state_->executor(); }

  // Waits for the end of the task; its result, or its exception rethrown. Waiting is not itself
  // interrupted by the waiter's cancellation, as on the phone.
  [[nodiscard]] awaitable<T> value() const { return detail::awaitTask<T>(state_); }

  // Drives the main actor until the task has ended; main thread only, outside main-actor work.
  T wait() const { return MainActor::runUntilComplete(value()); }

  friend bool operator==(const Task& a, const Task& b) noexcept { return a.state_ == b.state_; }

 private:
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::TaskState<T>> state_;
};

}  // namespace platform
