// Observable properties: a registrar that an observable object keeps, and tracking of the
// properties a piece of code reads.
//
//   class Model {
//    public:
//     int count() const { registrar_.access("count"); return count_; }
//     void setCount(int v) { registrar_.withMutation("count", [&] { count_ = v; }); }
//    private:
//     int count_ = 0;
//     platform::ObservationRegistrar registrar_;
//   };
//
//   platform::withObservationTracking([&] { draw(model.count()); },
//                                     [] { /* count is about to change */ });
//
// `withObservationTracking(apply, onChange)` runs `apply` and records every property it reads
// through a registrar on the calling thread. The first later mutation of any of them calls
// `onChange` once, on the mutating thread, before the new value is stored (`willSet`), and then
// the tracking ends; to keep following a property, track it again. The `didSet` variant calls
// `onChange` after the new value is stored, so it may read the new value and track again at once:
// one call per mutation.
//
// Each `withMutation` notifies, also when the new value equals the old one. A registrar's
// observers end with it. The registrar is thread-safe; `onChange` runs outside its locks and may
// track or mutate again. A property is named by a text that is unique within its object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

enum class ObservationPhase { willSet, didSet };

class ObservationRegistrar {
 public:
  ObservationRegistrar();
  ~ObservationRegistrar();
  ObservationRegistrar(const ObservationRegistrar&) = delete;
  ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

  // Records a read of `property` for the tracking running on this thread, if any.
  void access(std::string_view property) const;

  // Runs `mutation` between telling the `willSet` and the `didSet` observers of `property`.
  template <class F>
  decltype(auto) withMutation(std::string_view property, F&& mutation) const {
    willSet(property);
    struct DidSet {
      const ObservationRegistrar& registrar;
      std::string_view property;
      ~DidSet() { registrar.didSet(property); }
    } didSet{*this, property};
    return std::forward<F>(mutation)();
  }

  struct State;

 private:
  void willSet(std::string_view property) const;
  void didSet(std::string_view property) const;

  std::shared_ptr<State> state_;
};

namespace detail {
// Records the properties read on this thread from its creation until `finish` (or its end).
class TrackingScope {
 public:
  TrackingScope();
  ~TrackingScope();
  TrackingScope(const TrackingScope&) = delete;
  TrackingScope& operator=(const TrackingScope&) = delete;

  // Stops recording and registers `onChange` with the registrars that were read.
  void finish(std::function<void()> onChange, ObservationPhase phase);

  struct Recording;

 private:
  std::unique_ptr<Recording> recording_;
};
}  // namespace detail

// Runs `apply`, returns its result, and calls `onChange` once at the first mutation of a property
// that `apply` read; see the top of this file.
template <class Apply>
decltype(auto) withObservationTracking(Apply&& apply, std::function<void()> onChange,
                                       ObservationPhase phase = ObservationPhase::willSet) {
  detail::TrackingScope scope;
  if constexpr (std::is_void_v<std::invoke_result_t<Apply&>>) {
    apply();
    scope.finish(std::move(onChange), phase);
  } else {
    auto result = apply();
    scope.finish(std::move(onChange), phase);
    return result;
  }
}

}  // namespace platform
