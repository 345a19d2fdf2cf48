#include "platform/foundation/Observation.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

namespace {

// One call of withObservationTracking, registered with every registrar that `apply` read from.
struct Tracking {
  std::function<void()> onChange;
  ObservationPhase phase;
  std::atomic<bool> fired{false};
  // Filled before the tracking is registered anywhere, then only read.
  std::vector<std::pair<std::weak_ptr<ObservationRegistrar::State>, std::uint64_t>> registrations;

  void fire();
};

struct Access {
  std::weak_ptr<ObservationRegistrar::State> registrar;
  const ObservationRegistrar::State* identity;
  std::string property;
};

// The reads recorded by the tracking that runs on this thread.
thread_local std::vector<Access>* currentAccesses = nullptr;

}  // namespace

struct ObservationRegistrar::State {
  struct Observer {
    std::set<std::string, std::less<>> properties;
    std::shared_ptr<Tracking> tracking;
  };

  std::mutex mutex;  // guards everything below
  std::map<std::uint64_t, Observer> observers;
  std::uint64_t nextId = 0;

  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex);
    observers.erase(id);
  }

  void notify(std::string_view property, ObservationPhase phase) {
    std::vector<std::shared_ptr<Tracking>> due;
    {
      std::lock_guard lock(mutex);
      for (auto it = observers.begin(); it != observers.end();) {
        const Observer& observer = it->second;
        if (observer.tracking->fired.load()) {
          // Registered while another registrar fired the same tracking.
          it = observers.erase(it);
          continue;
        }
        if (observer.tracking->phase == phase && observer.properties.contains(property)) {
          due.push_back(observer.tracking);
        }
        ++it;
      }
    }
    for (const auto& tracking : due) tracking->fire();
  }
};

namespace {

void Tracking::fire() {
  if (fired.exchange(true)) return;
  for (const auto& [weakState, id] : registrations) {
    if (auto state = weakState.lock()) state->remove(id);
  }
  if (onChange) onChange();
}

}  // namespace

ObservationRegistrar::ObservationRegistrar() : state_(std::make_shared<State>()) {}

ObservationRegistrar::~ObservationRegistrar() = default;

void ObservationRegistrar::access(std::string_view property) const {
  if (currentAccesses != nullptr) {
    currentAccesses->push_back(Access{state_, state_.get(), std::string(property)});
  }
}

void ObservationRegistrar::willSet(std::string_view property) const {
  state_->notify(property, ObservationPhase::willSet);
}

void ObservationRegistrar::didSet(std::string_view property) const {
  state_->notify(property, ObservationPhase::didSet);
}

namespace detail {

struct TrackingScope::Recording {
  std::vector<Access> accesses;
  std::vector<Access>* outer = nullptr;
  bool recording = true;

  void stop() {
    if (!recording) return;
    recording = false;
    currentAccesses = outer;
    // An enclosing tracking also depends on what the inner one read.
    if (outer != nullptr) outer->insert(outer->end(), accesses.begin(), accesses.end());
  }
};

TrackingScope::TrackingScope() : recording_(std::make_unique<Recording>()) {
  recording_->outer = currentAccesses;
  currentAccesses = &recording_->accesses;
}

TrackingScope::~TrackingScope() { recording_->stop(); }

void TrackingScope::finish(std::function<void()> onChange, ObservationPhase phase) {
  recording_->stop();

  // The properties read, grouped by registrar.
  std::map<const ObservationRegistrar::State*, std::pair<std::weak_ptr<ObservationRegistrar::State>,
                                                         std::set<std::string, std::less<>>>>
      byRegistrar;
  for (auto& access : recording_->accesses) {
    auto& entry = byRegistrar[access.identity];
    entry.first = access.registrar;
    entry.second.insert(std::move(access.property));
  }
  recording_->accesses.clear();

  std::vector<
      std::pair<std::shared_ptr<ObservationRegistrar::State>, std::set<std::string, std::less<>>>>
      live;
  for (auto& [identity, entry] : byRegistrar) {
    if (auto state = entry.first.lock())
      live.emplace_back(std::move(state), std::move(entry.second));
  }
  if (live.empty()) return;

  auto tracking = std::make_shared<Tracking>();
  tracking->onChange = std::move(onChange);
  tracking->phase = phase;
  // Ids are reserved before any registration, so a mutation racing with this registration finds
  // the complete list when it fires the tracking.
  for (auto& [state, properties] : live) {
    std::lock_guard lock(state->mutex);
    tracking->registrations.emplace_back(state, ++state->nextId);
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    std::lock_guard lock(live[i].first->mutex);
    live[i].first->observers.emplace(
        tracking->registrations[i].second,
        ObservationRegistrar::State::Observer{std::move(live[i].second), tracking});
  }
}

}  // namespace detail

}  // namespace platform
