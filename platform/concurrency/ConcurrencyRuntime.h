#pragma once
// The process's concurrency runtime: the worker pool behind every actor, dispatch queue and
// detached task, and its orderly shutdown.
//
// The pool starts on first use (the first actor, queue or detached task) with a few threads. A
// program stops and joins it before it returns from main, either by holding a
// `ConcurrencyRuntime` in main or by calling `shutdownConcurrency()`, so no thread outlives the
// program and sanitizers end cleanly. A safety net joins the pool at static destruction too, but
// by then other process-wide objects may already be gone, so do not rely on it.
//
// Cost: includes nothing of Asio.

namespace platform {

// Stops the pool and joins its threads. Work still queued stays queued and runs if the pool is
// started again (by `startConcurrency()` or the next `makeSerialExecutor()`). Must not be called
// from a pool thread (throws std::logic_error). Safe to call more than once.
void shutdownConcurrency();

// Starts the pool again after `shutdownConcurrency()` (done implicitly by `makeSerialExecutor()`).
void startConcurrency();

// Holds the runtime for the life of main: `platform::ConcurrencyRuntime runtime;`. One a process,
// held by main alone: a command or component that held its own would stop the pool under every
// other actor and queue of the process when it ends.
class ConcurrencyRuntime {
 public:
  ConcurrencyRuntime();
  ~ConcurrencyRuntime();
  ConcurrencyRuntime(const ConcurrencyRuntime&) = delete;
  ConcurrencyRuntime& operator=(const ConcurrencyRuntime&) = delete;
};

}  // namespace platform
