#pragma once
// DispatchQueue: a labelled serial queue of closures, standing in for a serial dispatch queue.
//
// Each queue is a strand over the process pool (the main queue is the main actor), so work items
// run one at a time in the order they were queued, on some pool thread. Queues are cheap handles:
// copies refer to the same queue.
//
// `async` queues work; `asyncAfter` queues it once a delay has passed (Timer.h). `sync` runs work
// on the queue and blocks the caller until it is done, returning its result or rethrowing its
// exception; it is refused with std::logic_error where blocking could deadlock: on the main
// queue, on the queue itself, and from a pool thread (a blocked worker could be the one the queue
// needs). `currentLabel()` names the queue whose work item is running on the calling thread ("" on
// other threads; the main queue's label while main-actor work runs).
//
// Quality-of-service classes and target queues of the phone are not modelled.
//
// Cost: includes Executor.h.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/concurrency/Executor.h"

namespace platform {

class DispatchQueue {
 public:
  explicit DispatchQueue(std::string label);

  // The queue of the main actor, labelled "main".
  static DispatchQueue main();

  // Label of the queue whose work runs on the calling thread; "" when none.
  static std::string currentLabel();

  [[nodiscard]] const std::string& label() const;
  [[nodiscard]] const Executor& executor() const;
  [[nodiscard]] bool isMain() const;

  // True while the calling thread runs work of this queue.
  [[nodiscard]] bool isCurrent() const;

  void async(std::function<void()> work) const;
  void asyncAfter(std::chrono::steady_clock::duration delay, std::function<void()> work) const;

  template <class F>
  std::invoke_result_t<F&> sync(F&& work) const {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      runSync([&work] { work(); });
    } else {
      std::optional<R> result;
      runSync([&work, &result] { result.emplace(work()); });
      return std::move(*result);
    }
  }

 private:
  struct Shared;
  explicit DispatchQueue(std::shared_ptr<const Shared> shared);
  void runSync(const std::function<void()>& work) const;

  std::shared_ptr<const Shared> shared_;
};

}  // namespace platform
