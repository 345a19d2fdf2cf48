/*
 * Tracks network path changes reported by a PathSource and hands each path to a handler and to any
 * number of async streams. The shared State is reached from queued callbacks through a weak
 * reference only, so deliveries that arrive after it is gone do nothing. start hooks the source
 * once; each path hops onto the given queue, where deliver records it as current and calls the
 * handler and the streams outside the lock. cancel is final: it stops a started source and
 * finishes every stream, and later starts, deliveries and stream requests do nothing or end at
 * once.
 */
#include "platform/net/PathMonitor.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/concurrency/AsyncStream.h"

namespace platform {

// True when at least one available interface has the given type.
bool NWPath::usesInterfaceType(NWInterfaceType type) const {
  return std::any_of(availableInterfaces.begin(), availableInterfaces.end(),
                     [type](const NWInterface& interface) { return interface.type == type; });
}

// The return after the switch covers values outside the enumeration.
const char* describe(NWPath::Status status) {
  switch (status) {
    case NWPath::Status::satisfied:
      return "satisfied";
    case NWPath::Status::unsatisfied:
      return "unsatisfied";
    case NWPath::Status::requiresConnection:
      return "requiresConnection";
  }
  return "unsatisfied";
}

const char* describe(NWInterfaceType type) {
  switch (type) {
    case NWInterfaceType::other:
      return "other";
    case NWInterfaceType::wifi:
      return "wifi";
    case NWInterfaceType::cellular:
      return "cellular";
    case NWInterfaceType::wiredEthernet:
      return "wiredEthernet";
    case NWInterfaceType::loopback:
      return "loopback";
  }
  return "other";
}

struct NWPathMonitor::State : std::enable_shared_from_this<State> {
  explicit State(std::shared_ptr<PathSource> s) : source(std::move(s)) {}

  const std::shared_ptr<PathSource> source;  // Set once at creation.

  std::mutex mutex;  // guards everything below
  std::function<void(const NWPath&)> handler;
  std::optional<DispatchQueue> queue;
  bool started = false;
  bool cancelled = false;
  std::optional<NWPath> current;
  std::uint64_t nextStreamId = 0;
  std::vector<std::pair<std::uint64_t, AsyncStream<NWPath>::Continuation>> streams;

  // On the start queue: one delivered path.
  void deliver(const NWPath& path) {
    // Copies are taken under the lock and called after it is released, so a handler or stream
    // consumer may call back into the monitor, for example currentPath, without blocking on the
    // mutex.
    std::function<void(const NWPath&)> handlerCopy;
    std::vector<AsyncStream<NWPath>::Continuation> continuations;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      current = path;
      handlerCopy = handler;
      for (const auto& [id, continuation] : streams) continuations.push_back(continuation);
    }
    if (handlerCopy) handlerCopy(path);
    for (const auto& continuation : continuations) continuation.yield(path);
  }

  void removeStream(std::uint64_t id) {
    std::lock_guard lock(mutex);
    std::erase_if(streams, [id](const auto& entry) { return entry.first == id; });
  }
};

NWPathMonitor::NWPathMonitor() : NWPathMonitor(makeSystemPathSource()) {}

NWPathMonitor::NWPathMonitor(std::shared_ptr<PathSource> source)
    : state_(std::make_shared<State>(std::move(source))) {}

// Destruction cancels, which stops a started source and finishes any open streams.
NWPathMonitor::~NWPathMonitor() { cancel(); }

void NWPathMonitor::setPathUpdateHandler(std::function<void(const NWPath&)> handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void NWPathMonitor::start(DispatchQueue queue) {
  {
    std::lock_guard lock(state_->mutex);
    // Only the first start on a monitor that is not cancelled hooks the source; later calls are
    // ignored.
    if (state_->started || state_->cancelled) return;
    state_->started = true;
    state_->queue = queue;
  }
  // The source callback keeps only a weak reference, so it does not keep the State alive.
  std::weak_ptr<State> weak = state_;
  state_->source->start([weak, queue](NWPath path) {
    queue.async([weak, path = std::move(path)] {
      if (auto state = weak.lock()) state->deliver(path);
    });
  });
}

void NWPathMonitor::cancel() {
  std::vector<std::pair<std::uint64_t, AsyncStream<NWPath>::Continuation>> streams;
  bool wasStarted = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    wasStarted = state_->started;
    // Streams are taken out under the lock and finished after it, so their termination handlers
    // can lock it in removeStream.
    streams.swap(state_->streams);
  }
  // The source is stopped only if start ran.
  if (wasStarted) state_->source->stop();
  for (const auto& [id, continuation] : streams) continuation.finish();
}

NWPath NWPathMonitor::currentPath() const {
  std::lock_guard lock(state_->mutex);
  // Before the first delivery this returns a default-constructed path.
  return state_->current.value_or(NWPath{});
}

// A new stream first receives the latest known path, if any, then every later one; an id starting
// at 1 lets its termination remove exactly its own entry.
AsyncStream<NWPath> NWPathMonitor::paths() {
  auto pair = AsyncStream<NWPath>::makeStream();
  const auto continuation = pair.continuation;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    // After cancel the stream is finished at once and never registered.
    if (state_->cancelled) {
      continuation.finish();
      return std::move(pair.stream);
    }
    id = ++state_->nextStreamId;
    state_->streams.emplace_back(id, continuation);
    if (state_->current) continuation.yield(*state_->current);
  }
  std::weak_ptr<State> weak = state_;
  // The handler holds a weak reference, so an open stream does not keep the monitor's state alive.
  continuation.onTermination([weak, id](StreamTermination) {
    if (auto state = weak.lock()) state->removeStream(id);
  });
  return std::move(pair.stream);
}

}  // namespace platform
