#pragma once
// Executors and hopping between them.
//
// An executor here is always serial: the main actor's (MainActor.h), an actor's (Actor.h), a
// dispatch queue's (DispatchQueue.h) or one made by `makeSerialExecutor()`. The runtime hands out
// no concurrent executor, so code that runs on one may assume one step at a time.
//
// `co_await onExecutor(target, op())` runs `op` on `target` and resumes the caller on its own
// executor afterwards, with the result or the exception of `op`. While it runs there it belongs to
// the caller's task: cancelling the caller (also before the hop) is seen by `op`. Both legs of the
// hop are queued behind the work already waiting on the other executor, so a caller is never
// starved by another task that calls the same actor in a loop.
//
// Cost: includes the Asio headers for awaitables and co_spawn (awaitable.hpp, co_spawn.hpp,
// use_awaitable.hpp, this_coro.hpp, bind_cancellation_slot.hpp, cancellation_signal.hpp,
// post.hpp, any_completion_handler.hpp), not <boost/asio.hpp>.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/concurrency/detail/Resumer.h"

namespace platform {

// Every executor of this layer is passed around type-erased.
using Executor = boost::asio::any_io_executor;

template <class T>
using awaitable = boost::asio::awaitable<T>;

// A new serial executor (a strand) over the process pool; starts the pool when needed.
[[nodiscard]] Executor makeSerialExecutor();

// True when the calling thread is currently running work of `executor` (a strand of the pool or
// the main actor). False for executors of other kinds.
[[nodiscard]] bool isRunningOn(const Executor& executor);

// True when the calling thread is one of the pool's worker threads.
[[nodiscard]] bool isPoolThread();

namespace detail {

// Carries the caller's cancellation to an operation running on another executor. Only touched
// on the target executor, so the signal needs no lock.
struct HopLink {
  explicit HopLink(Executor t) : target(std::move(t)) {}
  void emitIfRunning(boost::asio::cancellation_type type) {
    if (!done) signal.emit(type);
  }
  Executor target;
  boost::asio::cancellation_signal signal;
  bool done = false;
};

template <class T>
awaitable<T> runHop(std::shared_ptr<HopLink> link, bool startCancelled, awaitable<T> op) {
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  if (startCancelled) link->emitIfRunning(boost::asio::cancellation_type::terminal);
  struct MarkDone {
    HopLink& link;
    ~MarkDone() { link.done = true; }
  } markDone{*link};
  co_return co_await std::move(op);
}

// How the hop's result comes back: the operation's exception, then its value.
template <class T>
struct HopResult {
  using Resume = Resumer<std::exception_ptr, T>;
  using Signature = void(std::exception_ptr, T);
};
template <>
struct HopResult<void> {
  using Resume = Resumer<std::exception_ptr>;
  using Signature = void(std::exception_ptr);
};

// Both legs of a hop are posted, never dispatched. A dispatch may run the other executor's step
// inline, nested inside the current one: the nested code then holds both executors at once, so
// `isRunningOn` answers true for both (a loop of hops stops hopping and never yields), and
// everything else queued on the outer executor waits behind it.
struct StartHop {
  template <class Handler, class T>
  void operator()(Handler&& handler, std::shared_ptr<HopLink> link, bool startCancelled,
                  awaitable<T> op) const {
    // Holds the caller's executor busy until the result is back (see Resumer).
    typename HopResult<T>::Resume resume(std::forward<Handler>(handler));
    // A caller outside any task has no slot and can never be cancelled. The slot is cleared by
    // the coroutine machinery once the hop completes. The caller's cancellation arrives on the
    // caller's executor, after this step, so its post to the target queues behind the start.
    if (auto slot = resume.cancellationSlot(); slot.is_connected()) {
      slot.assign([link](boost::asio::cancellation_type type) {
        boost::asio::post(link->target, [link, type] { link->emitIfRunning(type); });
      });
    }
    Executor target = link->target;
    boost::asio::post(target, [link = std::move(link), startCancelled, op = std::move(op),
                               resume = std::move(resume)]() mutable {
      // On the target now, so co_spawn starts the operation at once and connects the signal on
      // the one executor that touches it.
      boost::asio::co_spawn(
          link->target, runHop<T>(link, startCancelled, std::move(op)),
          boost::asio::bind_cancellation_slot(
              link->signal.slot(), [resume = std::move(resume)](auto&&... result) mutable {
                std::move(resume).resume(std::forward<decltype(result)>(result)...);
              }));
    });
  }
};

}  // namespace detail

// Runs `op` on `target` and resumes on the caller's executor; see the top of this file.
template <class T>
awaitable<T> onExecutor(Executor target, awaitable<T> op) {
  if (isRunningOn(target)) {
    co_return co_await std::move(op);
  }
  auto state = co_await boost::asio::this_coro::cancellation_state;
  const bool alreadyCancelled = state.cancelled() != boost::asio::cancellation_type::none;
  auto link = std::make_shared<detail::HopLink>(target);
  // `link` stays held here until the caller resumes: the spawned coroutine's cancellation state
  // lives in the link's signal.
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 typename detail::HopResult<T>::Signature>(
      detail::StartHop{}, boost::asio::use_awaitable, link, alreadyCancelled, std::move(op));
}

}  // namespace platform
