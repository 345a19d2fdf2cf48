#pragma once
// Actor: gives a class its own serial executor, so its state needs no lock.
//
// A class whose state is touched by several tasks derives from (or holds) an Actor and runs every
// operation that touches that state on `executor()`. Its asynchronous operations are coroutines;
// callers reach them through `co_await actor.run(actor.operation())`, which runs the operation on
// the actor's executor and resumes the caller on its own executor with the result or the
// exception. While an operation is suspended (awaiting the network, another actor, a timer),
// other operations of the same actor may run: state must be consistent at every co_await.
//
// By default the executor is a strand over the process pool; an actor can instead be bound to
// the main actor by passing `MainActor::executor()`. `isIsolated()` says whether the caller runs on
// the actor's executor; `assertIsolated()` checks it in debug builds.
//
// The actor must outlive the operations running on it; objects that start work on themselves
// usually live in a std::shared_ptr that the work holds.
//
// Cost: includes Executor.h (the Asio awaitable and co_spawn headers).

#include <utility>

#include "platform/concurrency/Executor.h"

namespace platform {

class Actor {
 public:
  // An actor with its own strand over the process pool.
  Actor();
  // An actor on a given serial executor (for example the main actor's).
  explicit Actor(Executor serialExecutor);

  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  [[nodiscard]] const Executor& executor() const noexcept { return executor_; }

  // Whether the calling thread is running on this actor's executor.
  [[nodiscard]] bool isIsolated() const;

  // In debug builds, stops the program when not called on this actor's executor.
  void assertIsolated() const;

  // Runs `op` on this actor and resumes the caller on its own executor (see onExecutor).
  template <class T>
  [[nodiscard]] awaitable<T> run(awaitable<T> op) const {
    return onExecutor(executor_, std::move(op));
  }

 private:
  Executor executor_;
};

}  // namespace platform
