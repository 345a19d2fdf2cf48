#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/concurrency/AsyncStream.h"

namespace platform {

namespace {

struct Observer {
  Observer(NotificationName n, const void* o, std::function<void(const Notification&)> b)
      : name(std::move(n)), object(o), block(std::move(b)) {}

  // Set once at creation.
  const NotificationName name;
  const void* const object;
  const std::function<void(const Notification&)> block;

  // Held while the block runs, and by removal, so that removal waits for a call running on
  // another thread. Recursive: a block may remove itself or post again.
  std::recursive_mutex callMutex;
  bool removed = false;  // Guarded by callMutex.

  void deliver(const Notification& notification) {
    std::lock_guard lock(callMutex);
    if (!removed) block(notification);
  }

  void markRemoved() {
    std::lock_guard lock(callMutex);
    removed = true;
  }
};

}  // namespace

struct NotificationCenter::State {
  std::mutex mutex;                                  // guards observers
  std::vector<std::shared_ptr<Observer>> observers;  // in the order they were added

  void remove(const std::shared_ptr<Observer>& observer) {
    {
      std::lock_guard lock(mutex);
      std::erase(observers, observer);
    }
  }
};

ObservationToken::ObservationToken(ObservationToken&& other) noexcept
    : remove_(std::exchange(other.remove_, nullptr)) {}

ObservationToken& ObservationToken::operator=(ObservationToken&& other) noexcept {
  if (this != &other) {
    remove();
    remove_ = std::exchange(other.remove_, nullptr);
  }
  return *this;
}

ObservationToken::~ObservationToken() { remove(); }

void ObservationToken::remove() {
  if (auto remove = std::exchange(remove_, nullptr)) remove();
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers of process-wide objects may still be removed during exit.
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

ObservationToken NotificationCenter::addObserver(NotificationName name, const void* object,
                                                 std::function<void(const Notification&)> block) {
  auto observer = std::make_shared<Observer>(std::move(name), object, std::move(block));
  {
    std::lock_guard lock(state_->mutex);
    state_->observers.push_back(observer);
  }
  std::weak_ptr<State> weakState = state_;
  return ObservationToken([weakState, observer] {
    if (auto state = weakState.lock()) state->remove(observer);
    observer->markRemoved();
  });
}

void NotificationCenter::post(Notification notification) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& observer : state_->observers) {
      if (observer->name != notification.name) continue;
      if (observer->object != nullptr && observer->object != notification.object.get()) continue;
      matching.push_back(observer);
    }
  }
  // Outside the centre's lock: blocks may add or remove observers and post again.
  for (const auto& observer : matching) observer->deliver(notification);
}

void NotificationCenter::post(NotificationName name, std::shared_ptr<const void> object,
                              std::optional<UserInfo> userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

AsyncStream<Notification> NotificationCenter::notifications(NotificationName name,
                                                            const void* object) {
  auto pair = AsyncStream<Notification>::makeStream();
  const auto continuation = pair.continuation;
  auto token = std::make_shared<ObservationToken>(addObserver(
      std::move(name), object,
      [continuation](const Notification& notification) { continuation.yield(notification); }));
  // The token lives in the termination handler, which runs (and is released) once the consumer
  // drops the sequence or is cancelled; that also breaks the observer -> continuation -> handler
  // -> token chain.
  continuation.onTermination([token](StreamTermination) { token->remove(); });
  return std::move(pair.stream);
}

}  // namespace platform
