#include "platform/concurrency/MainActor.h"

#include <boost/asio/io_context.hpp>
#include <cassert>
#include <stdexcept>

namespace platform {
namespace {

namespace asio = boost::asio;

// Never destroyed: work queued for the main actor may hold executors and strands of the pool, and
// tearing those down during static destruction would race the pool's own tear-down.
asio::io_context& mainContext() {
  static auto* context = new asio::io_context(1);
  return *context;
}

asio::io_context& contextForDriving() {
  auto& context = mainContext();
  if (context.get_executor().running_in_this_thread()) {
    throw std::logic_error("the main actor cannot be driven from inside main-actor work");
  }
  if (context.stopped()) context.restart();
  return context;
}

}  // namespace

Executor MainActor::executor() { return mainContext().get_executor(); }

bool MainActor::isCurrent() { return mainContext().get_executor().running_in_this_thread(); }

void MainActor::assertIsolated() { assert(isCurrent() && "expected to run on the main actor"); }

void MainActor::post(std::function<void()> work) { asio::post(mainContext(), std::move(work)); }

void MainActor::runUntil(const std::function<bool()>& done) {
  auto& context = contextForDriving();
  while (!done()) {
    if (context.stopped()) context.restart();
    if (context.run_one() == 0 && !done()) {
      throw std::logic_error(
          "the main actor ran out of work before the awaited operation completed");
    }
  }
}

std::size_t MainActor::poll() { return contextForDriving().poll(); }

std::size_t MainActor::runFor(std::chrono::steady_clock::duration duration) {
  return contextForDriving().run_for(duration);
}

}  // namespace platform
