#include "platform/concurrency/ConcurrencyRuntime.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/concurrency/Executor.h"

namespace platform {
namespace {

namespace asio = boost::asio;

thread_local bool tlsOnPoolThread = false;

unsigned poolSize() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp(hardware, 2u, 8u);
}

// The worker pool. Its io_context is never destroyed: strands made from it may sit in objects
// that outlive any orderly tear-down, and a strand must never point at a dead context.
class Pool {
 public:
  static Pool& instance() {
    static Pool pool;
    return pool;
  }

  asio::io_context& context() { return *context_; }

  void start() {
    std::lock_guard lock(mutex_);
    // While a stop joins the workers, a restart would clear the context's stopped state under
    // them and they would never return; work made meanwhile waits for the next start.
    if (!threads_.empty() || stopping_) return;
    context_->restart();
    work_.emplace(context_->get_executor());
    const unsigned count = poolSize();
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] { runWorker(); });
    }
  }

  void stop() {
    if (tlsOnPoolThread) {
      throw std::logic_error("shutdownConcurrency called from a pool thread");
    }
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      work_.reset();
      context_->stop();
      threads.swap(threads_);
      stopping_ = true;
    }
    for (auto& thread : threads) thread.join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }

  ~Pool() {
    if (!tlsOnPoolThread) stop();
  }

 private:
  Pool() : context_(new asio::io_context(static_cast<int>(poolSize()))) {}

  void runWorker() {
    tlsOnPoolThread = true;
    for (;;) {
      try {
        context_->run();
        return;
      } catch (const std::exception& error) {
        // A handler that throws must not take the whole worker down with it.
        std::fprintf(stderr, "concurrency: uncaught exception in pool work: %s\n", error.what());
      } catch (...) {
        std::fprintf(stderr, "concurrency: uncaught exception in pool work\n");
      }
    }
  }

  asio::io_context* const context_;  // intentionally never deleted, see the class comment
  std::mutex mutex_;                 // guards work_, threads_ and stopping_
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;  // a stop is joining the workers
};

}  // namespace

Executor makeSerialExecutor() {
  Pool& pool = Pool::instance();
  pool.start();
  return asio::make_strand(pool.context());
}

bool isRunningOn(const Executor& executor) {
  if (!executor) return false;
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
    return strand->running_in_this_thread();
  }
  if (const auto* plain = executor.target<asio::io_context::executor_type>()) {
    return plain->running_in_this_thread();
  }
  return false;
}

bool isPoolThread() { return tlsOnPoolThread; }

void shutdownConcurrency() { Pool::instance().stop(); }

void startConcurrency() { Pool::instance().start(); }

ConcurrencyRuntime::ConcurrencyRuntime() = default;

ConcurrencyRuntime::~ConcurrencyRuntime() { shutdownConcurrency(); }

}  // namespace platform
