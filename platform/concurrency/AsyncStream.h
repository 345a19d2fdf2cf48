#pragma once
// AsyncStream<T>: a sequence of values fed from any thread and consumed by one task.
//
//   auto [stream, continuation] = AsyncStream<Path>::makeStream();
//   continuation.onTermination([monitor](StreamTermination) { monitor->cancel(); });
//   monitor->setHandler([continuation](Path p) { continuation.yield(std::move(p)); });
//   ...
//   while (auto path = co_await stream.next()) handle(*path);   // in the consuming task
//
// The producer side, `AsyncStream<T>::Continuation`, is a cheap copyable handle whose `yield` and
// `finish` may be called from any thread at any time. The consumer side, the AsyncStream itself,
// is move-only and has one consumer: `next()` must not be awaited by two coroutines at once.
//
// Buffering: unbounded by default; `Buffering::newest(n)` keeps the newest n values (dropping the
// oldest), `Buffering::oldest(n)` keeps the first n (dropping new ones). `yield` reports whether
// the value was enqueued (or handed to the waiting consumer), dropped, or refused because the
// stream has terminated.
//
// Termination happens once, for the first of: `finish()` (reason `finished`), cancellation of the
// consuming task while it waits in or calls `next()` (reason `cancelled`), or destruction of the
// AsyncStream (reason `cancelled`). After it, `next()` returns the values still buffered and then
// nullopt, and `yield` refuses new values. The termination handler runs once, on the thread that
// caused the termination, outside every lock; a handler set after termination runs at once.
//
// Cost: includes Executor.h and the Asio any_completion_handler header.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/concurrency/Executor.h"
#include "platform/concurrency/detail/Resumer.h"

namespace platform {

enum class StreamTermination { finished, cancelled };

enum class YieldResult { enqueued, dropped, terminated };

struct Buffering {
  enum class Keep { newest, oldest };
  Keep keep = Keep::newest;
  std::size_t limit = std::numeric_limits<std::size_t>::max();

  static Buffering unbounded() { return {}; }
  static Buffering newest(std::size_t limit) { return {Keep::newest, limit}; }
  static Buffering oldest(std::size_t limit) { return {Keep::oldest, limit}; }
};

namespace detail {

template <class T>
class StreamState : public std::enable_shared_from_this<StreamState<T>> {
 public:
  explicit StreamState(Buffering buffering) : buffering_(buffering) {}

  YieldResult yield(T value) {
    std::optional<Resumer<std::optional<T>>> waiter;
    YieldResult result = YieldResult::enqueued;
    {
      std::lock_guard lock(mutex_);
      if (termination_) return YieldResult::terminated;
      if (waiter_) {
        waiter.swap(waiter_);
      } else if (buffer_.size() < buffering_.limit) {
        buffer_.push_back(std::move(value));
      } else if (buffering_.keep == Buffering::Keep::newest && buffering_.limit > 0) {
        buffer_.pop_front();
        buffer_.push_back(std::move(value));
        result = YieldResult::dropped;
      } else {
        result = YieldResult::dropped;
      }
    }
    if (waiter) std::move(*waiter).resume(std::optional<T>(std::move(value)));
    return result;
  }

  void terminate(StreamTermination reason) {
    std::optional<Resumer<std::optional<T>>> waiter;
    std::function<void(StreamTermination)> handler;
    {
      std::lock_guard lock(mutex_);
      if (termination_) return;
      termination_ = reason;
      waiter.swap(waiter_);  // a waiting consumer means the buffer is empty
      handler.swap(onTermination_);
    }
    if (handler) handler(reason);
    if (waiter) std::move(*waiter).resume(std::nullopt);
  }

  bool isTerminated() const {
    std::lock_guard lock(mutex_);
    return termination_.has_value();
  }

  void setOnTermination(std::function<void(StreamTermination)> handler) {
    std::optional<StreamTermination> already;
    {
      std::lock_guard lock(mutex_);
      already = termination_;
      if (!already) {
        onTermination_ = std::move(handler);
        return;
      }
    }
    if (handler) handler(*already);
  }

  // Takes a buffered value into `out` (left empty when terminated and drained); false when the
  // consumer must wait.
  bool tryTake(std::optional<T>& out) {
    std::lock_guard lock(mutex_);
    if (!buffer_.empty()) {
      out.emplace(std::move(buffer_.front()));
      buffer_.pop_front();
      return true;
    }
    return termination_.has_value();
  }

  template <class Handler>
  void wait(Handler&& handler) {
    Resumer<std::optional<T>> waiter(std::forward<Handler>(handler));
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = ++lastWaiterId_;
    }
    if (auto slot = waiter.cancellationSlot(); slot.is_connected()) {
      slot.assign([weak = this->weak_from_this(), id](boost::asio::cancellation_type) {
        if (auto state = weak.lock()) state->cancelWaiter(id);
      });
    }
    std::optional<T> ready;
    {
      std::lock_guard lock(mutex_);
      assert(!waiter_ && "an AsyncStream has one consumer");
      if (buffer_.empty() && !termination_) {
        waiter_.emplace(std::move(waiter));
        waiterId_ = id;
        return;
      }
      if (!buffer_.empty()) {
        ready.emplace(std::move(buffer_.front()));
        buffer_.pop_front();
      }
    }
    std::move(waiter).resume(std::move(ready));
  }

 private:
  // Cancellation of the consumer that waits with `id`; late signals for an earlier wait that has
  // already been served are ignored, the consumer then notices cancellation on its next call.
  void cancelWaiter(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      if (!waiter_ || waiterId_ != id) return;
    }
    terminate(StreamTermination::cancelled);
  }

  const Buffering buffering_;
  mutable std::mutex mutex_;  // guards everything below
  std::deque<T> buffer_;
  std::optional<StreamTermination> termination_;
  std::optional<Resumer<std::optional<T>>> waiter_;
  std::uint64_t waiterId_ = 0;
  std::uint64_t lastWaiterId_ = 0;
  std::function<void(StreamTermination)> onTermination_;
};

template <class T>
awaitable<std::optional<T>> streamNext(std::shared_ptr<StreamState<T>> state) {
  auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
    state->terminate(StreamTermination::cancelled);
  }
  std::optional<T> ready;
  if (state->tryTake(ready)) co_return ready;
  // A named initiation: g++ 12 destroys a capturing closure built inside a co_await twice.
  auto wait = [state](auto handler) { state->wait(std::move(handler)); };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::optional<T>)>(
      std::move(wait), boost::asio::use_awaitable);
}

}  // namespace detail

template <class T>
class AsyncStream {
 public:
  // The producer's handle; see the top of this file.
  class Continuation {
   public:
    // Enqueues `value` or hands it to the waiting consumer; see Buffering.
    YieldResult yield(T value) const { return state_->yield(std::move(value)); }
    // Ends the stream; the consumer gets the buffered values and then nullopt.
    void finish() const { state_->terminate(StreamTermination::finished); }
    // Sets the handler that runs once when the stream terminates.
    void onTermination(std::function<void(StreamTermination)> handler) const {
      state_->setOnTermination(std::move(handler));
    }
    [[nodiscard]] bool isTerminated() const { return state_->isTerminated(); }

   private:
    friend class AsyncStream;
    explicit Continuation(std::shared_ptr<detail::StreamState<T>> state)
        : state_(std::move(state)) {}
    std::shared_ptr<detail::StreamState<T>> state_;
  };

  struct Pair {
    AsyncStream stream;
    Continuation continuation;
  };

  static Pair makeStream(Buffering buffering = Buffering::unbounded()) {
    AsyncStream stream(buffering);
    Continuation continuation(stream.state_);
    return Pair{std::move(stream), std::move(continuation)};
  }

  // Builds the stream and hands its continuation to `build` at once (before returning), as the
  // phone's closure-based initializer does.
  explicit AsyncStream(const std::function<void(Continuation)>& build,
                       Buffering buffering = Buffering::unbounded())
      : AsyncStream(buffering) {
    build(Continuation(state_));
  }

  AsyncStream(AsyncStream&&) noexcept = default;
  AsyncStream& operator=(AsyncStream&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  AsyncStream(const AsyncStream&) = delete;
  AsyncStream& operator=(const AsyncStream&) = delete;
  ~AsyncStream() { release(); }

  // The next value; nullopt once the stream has terminated and its buffer is drained. A
  // cancelled consuming task terminates the stream (see the top of this file).
  [[nodiscard]] awaitable<std::optional<T>> next() { return detail::streamNext<T>(state_); }

 private:
  explicit AsyncStream(Buffering buffering)
      : state_(std::make_shared<detail::StreamState<T>>(buffering)) {}

  void release() {
    if (state_) state_->terminate(StreamTermination::cancelled);
  }

  std::shared_ptr<detail::StreamState<T>> state_;
};

}  // namespace platform
