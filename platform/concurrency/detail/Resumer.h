#pragma once
// A suspended coroutine waiting to be woken from another thread, with the values it waits for.
// While it waits it counts as outstanding work of the coroutine's executor, so the main actor's
// driver knows that something will still wake it.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <utility>

namespace platform::detail {

template <class... Args>
class Resumer {
 public:
  template <class Handler>
  explicit Resumer(Handler&& handler)
      : executor_(boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                      boost::asio::execution::outstanding_work.tracked)),
        handler_(std::forward<Handler>(handler)) {}

  // Where the waiting coroutine's cancellation arrives (unconnected when it cannot be cancelled).
  // Taken from the stored handler: wrapping a handler re-routes its slot.
  boost::asio::cancellation_slot cancellationSlot() {
    return boost::asio::get_associated_cancellation_slot(handler_);
  }

  // Resumes the coroutine on its own executor, never inline in the caller.
  void resume(Args... args) && {
    boost::asio::any_io_executor executor = std::move(executor_);
    boost::asio::post(executor,
                      [handler = std::move(handler_), ... values = std::move(args)]() mutable {
                        std::move(handler)(std::move(values)...);
                      });
  }

 private:
  boost::asio::any_io_executor executor_;
  boost::asio::any_completion_handler<void(Args...)> handler_;
};

}  // namespace platform::detail
