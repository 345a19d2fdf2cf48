/*
 * Queue handles share one immutable Shared record of label, executor and main flag. Items queued
 * by async or asyncAfter run inside a LabelScope, which sets the thread-local label that
 * currentLabel reads; runSync goes through async and blocks on a promise until the item finishes.
 */
#include "platform/concurrency/DispatchQueue.h"

#include <exception>
#include <future>
#include <stdexcept>

#include "platform/concurrency/MainActor.h"
#include "platform/concurrency/Timer.h"

namespace platform {
namespace {

const char kMainLabel[] = "main";

// The label of the queue whose work item runs on this thread.
thread_local const std::string* tlsCurrentLabel = nullptr;

// Sets the thread's label for the scope's lifetime, then puts back whatever was set before, so a
// scope opened inside another leaves the outer label in place.
class LabelScope {
 public:
  explicit LabelScope(const std::string* label) : previous_(tlsCurrentLabel) {
    tlsCurrentLabel = label;
  }
  ~LabelScope() { tlsCurrentLabel = previous_; }
  LabelScope(const LabelScope&) = delete;
  LabelScope& operator=(const LabelScope&) = delete;

 private:
  const std::string* previous_;
};

}  // namespace

struct DispatchQueue::Shared {
  std::string label;
  Executor executor;
  bool isMain = false;
};

DispatchQueue::DispatchQueue(std::string label)
    : shared_(
          std::make_shared<const Shared>(Shared{std::move(label), makeSerialExecutor(), false})) {}

DispatchQueue::DispatchQueue(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}

DispatchQueue DispatchQueue::main() {
  static const auto shared =
      std::make_shared<const Shared>(Shared{kMainLabel, MainActor::executor(), true});
  return DispatchQueue(shared);
}

std::string DispatchQueue::currentLabel() {
  if (tlsCurrentLabel != nullptr) return *tlsCurrentLabel;
  // Main-actor work that was not queued through a DispatchQueue has no scope, so the main actor
  // itself answers for the main label.
  if (MainActor::isCurrent()) return kMainLabel;
  return {};
}

const std::string& DispatchQueue::label() const { return shared_->label; }

const Executor& DispatchQueue::executor() const { return shared_->executor; }

bool DispatchQueue::isMain() const { return shared_->isMain; }

bool DispatchQueue::isCurrent() const { return isRunningOn(shared_->executor); }

void DispatchQueue::async(std::function<void()> work) const {
  // The closure holds shared_, so the label string that the scope points at stays alive even when
  // every queue handle is gone before the item runs.
  boost::asio::post(shared_->executor, [shared = shared_, work = std::move(work)] {
    LabelScope scope(&shared->label);
    work();
  });
}

void DispatchQueue::asyncAfter(std::chrono::steady_clock::duration delay,
                               std::function<void()> work) const {
  (void)platform::asyncAfter(shared_->executor, delay, [shared = shared_, work = std::move(work)] {
    LabelScope scope(&shared->label);
    work();
  });
}

void DispatchQueue::runSync(const std::function<void()>& work) const {
  if (isMain()) throw std::logic_error("DispatchQueue::sync is not available on the main queue");
  if (isCurrent()) throw std::logic_error("DispatchQueue::sync called on its own queue");
  if (isPoolThread()) throw std::logic_error("DispatchQueue::sync called from a pool thread");
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing work and done by reference holds because the caller stays blocked in finished.get()
  // until one of them is set; an exception thrown by work is rethrown there.
  async([&work, &done] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

}  // namespace platform
