#pragma once
// TaskGroup<T>: child tasks that run concurrently and are collected as they finish.
//
//   TaskGroup<int> group;
//   group.addTask(fetch(1));                         // each child on its own pool strand
//   group.addTask(MainActor::executor(), fetch(2));  // or on a given serial executor
//   while (auto value = co_await group.next()) use(*value);   // in finishing order
//
// `next()` returns the next child's result in the order the children finish, and nullopt (false
// for TaskGroup<void>) once no child is left; a child that threw has its exception rethrown by
// the `next()` that collects it. `waitForAll()` collects every remaining child and then rethrows
// the first exception among them, if any; `results()` does the same and returns the values in
// finishing order.
//
// Cancellation: `cancelAll()` cancels every child, running or added later. When the task that
// waits on the group is cancelled, its next wait on the group cancels the children (also while it
// is suspended in that wait) and keeps waiting for them to end, as on the phone. A group destroyed
// while children still run cancels them; they end on their own and their results are dropped, so
// await the group before it goes away.
//
// The group object is used by the task that owns it (one waiter at a time); the children may run
// anywhere.
//
// Cost: includes Task.h.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/concurrency/Task.h"

namespace platform {

namespace detail {

template <class T>
struct Outcome {
  std::optional<Stored<T>> value;
  std::exception_ptr error;
};

template <class T>
class GroupState : public std::enable_shared_from_this<GroupState<T>> {
 public:
  enum class Poll { outcome, empty, wait };

  void adopt(Task<void> child) {
    bool cancelNow = false;
    {
      std::lock_guard lock(mutex_);
      // Finished handles are dropped now and then, not on every add: a group of thousands of
      // children would otherwise test every earlier child on each add.
      if (children_.size() >= pruneAt_) {
        std::erase_if(children_, [](const Task<void>& task) { return task.isFinished(); });
        pruneAt_ = std::max<std::size_t>(16, 2 * children_.size());
      }
      children_.push_back(child);
      cancelNow = cancelled_;
    }
    if (cancelNow) child.cancel();
  }

  void childStarted() {
    std::lock_guard lock(mutex_);
    ++running_;
  }

  void childFinished(Outcome<T> outcome) {
    std::optional<Resumer<>> waiter;
    {
      std::lock_guard lock(mutex_);
      finished_.push_back(std::move(outcome));
      --running_;
      if (!waitsForAll_ || running_ == 0) waiter.swap(waiter_);
    }
    if (waiter) std::move(*waiter).resume();
  }

  void cancelAll() {
    std::vector<Task<void>> children;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      // Every child has ended: none is left to cancel (the usual case when a group that was
      // awaited goes away).
      if (running_ == 0) return;
      children = children_;
    }
    for (auto& child : children) child.cancel();
  }

  bool isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  bool isEmpty() const {
    std::lock_guard lock(mutex_);
    return running_ == 0 && finished_.empty();
  }

  Poll poll(Outcome<T>& out) {
    std::lock_guard lock(mutex_);
    if (!finished_.empty()) {
      out = std::move(finished_.front());
      finished_.pop_front();
      return Poll::outcome;
    }
    return running_ == 0 ? Poll::empty : Poll::wait;
  }

  // Resumes the waiter once a finished child's outcome can be collected or no child is left;
  // with `untilAllFinished`, only once no child is left, so a waiter that wants every outcome is
  // woken once instead of once per child.
  template <class Handler>
  void wait(Handler&& handler, bool untilAllFinished) {
    Resumer<> waiter(std::forward<Handler>(handler));
    if (auto slot = waiter.cancellationSlot(); slot.is_connected()) {
      // The waiter's cancellation reaches the children; the wait itself goes on until they end.
      slot.assign([weak = this->weak_from_this()](boost::asio::cancellation_type) {
        if (auto group = weak.lock()) group->cancelAll();
      });
    }
    {
      std::lock_guard lock(mutex_);
      assert(!waiter_ && "a task group has one waiter at a time");
      if ((untilAllFinished || finished_.empty()) && running_ > 0) {
        waiter_.emplace(std::move(waiter));
        waitsForAll_ = untilAllFinished;
        return;
      }
    }
    std::move(waiter).resume();
  }

 private:
  mutable std::mutex mutex_;  // guards everything below
  std::deque<Outcome<T>> finished_;
  std::size_t running_ = 0;
  bool cancelled_ = false;
  std::vector<Task<void>> children_;
  std::size_t pruneAt_ = 16;
  std::optional<Resumer<>> waiter_;
  bool waitsForAll_ = false;  // what waiter_ waits for
};

template <class T>
awaitable<void> runChild(std::shared_ptr<GroupState<T>> group, awaitable<T> op) {
  Outcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      outcome.value.emplace();
    } else {
      T result = co_await std::move(op);
      outcome.value.emplace(std::move(result));
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  group->childFinished(std::move(outcome));
}

// The next outcome in finishing order, or nullopt when no child is left.
template <class T>
awaitable<std::optional<Outcome<T>>> nextOutcome(std::shared_ptr<GroupState<T>> group) {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) group->cancelAll();
  for (;;) {
    Outcome<T> outcome;
    const auto polled = group->poll(outcome);
    if (polled == GroupState<T>::Poll::outcome) co_return outcome;
    if (polled == GroupState<T>::Poll::empty) co_return std::nullopt;
    // A named initiation: g++ 12 destroys a capturing closure built inside a co_await twice.
    auto wait = [group](auto handler) { group->wait(std::move(handler), false); };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        std::move(wait), boost::asio::use_awaitable);
  }
}

template <class T>
using NextResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

template <class T>
awaitable<NextResult<T>> groupNext(std::shared_ptr<GroupState<T>> group) {
  auto outcome = co_await nextOutcome<T>(group);
  if (!outcome) co_return NextResult<T>();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (std::is_void_v<T>) {
    co_return true;
  } else {
    co_return std::move(*outcome->value);
  }
}

template <class T>
awaitable<std::vector<Stored<T>>> groupDrain(std::shared_ptr<GroupState<T>> group) {
  auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) group->cancelAll();
  // One wait for all the children: a group of thousands would otherwise wake this task, and hop
  // to its executor, once per child.
  auto wait = [group](auto handler) { group->wait(std::move(handler), true); };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      std::move(wait), boost::asio::use_awaitable);
  std::vector<Stored<T>> values;
  std::exception_ptr firstError;
  for (Outcome<T> outcome; group->poll(outcome) == GroupState<T>::Poll::outcome;) {
    if (outcome.error) {
      if (!firstError) firstError = outcome.error;
    } else {
      values.push_back(std::move(*outcome.value));
    }
  }
  if (firstError) std::rethrow_exception(firstError);
  co_return values;
}

template <class T>
awaitable<void> groupWaitForAll(std::shared_ptr<GroupState<T>> group) {
  co_await groupDrain<T>(std::move(group));
}

}  // namespace detail

template <class T = void>
class TaskGroup {
 public:
  TaskGroup() : state_(std::make_shared<detail::GroupState<T>>()) {}
  ~TaskGroup() {
    if (state_) state_->cancelAll();
  }
  TaskGroup(TaskGroup&&) noexcept = default;
  TaskGroup& operator=(TaskGroup&&) noexcept = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Adds a child that runs `op` on a fresh strand of the process pool.
  void addTask(awaitable<T> op) { addTask(makeSerialExecutor(), std::move(op)); }

  // Adds a child that runs `op` on `executor` (a serial executor).
  void addTask(Executor executor, awaitable<T> op) {
    state_->childStarted();
    state_->adopt(
        Task<void>::spawn(std::move(executor), detail::runChild<T>(state_, std::move(op))));
  }

  // The next result in finishing order; nullopt (false for void) when no child is left.
  [[nodiscard]] awaitable<detail::NextResult<T>> next() { return detail::groupNext<T>(state_); }

  // Waits for every remaining child; then rethrows the first exception among them, if any.
  awaitable<void> waitForAll() { return detail::groupWaitForAll<T>(state_); }

  // Like waitForAll, returning the values in finishing order.
  template <class U = T>
  requires(!std::is_void_v<U>) [[nodiscard]] awaitable<std::vector<U>> results() {
    return detail::groupDrain<T>(state_);
  }

  // Cancels every child, those running now and those added later.
  void cancelAll() { state_->cancelAll(); }

  [[nodiscard]] bool isCancelled() const { return state_->isCancelled(); }

  // True when no child is running and no result is waiting to be collected.
  [[nodiscard]] bool isEmpty() const { return state_->isEmpty(); }

 private:
  std::shared_ptr<detail::GroupState<T>> state_;
};

}  // namespace platform
