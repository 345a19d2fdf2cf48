// Hosting a view: view state, appear actions and the rebuild they cause.
//
// A hosted view is a function of its state and the environment: a `body(environment)` that
// returns a `View`. State lives in `State<T>` cells that the view value holds (copies share the
// cell), so a view stays an immutable value while an appear action stores into its state:
//
//   struct CardView {
//     State<std::optional<Image>> picture;
//     View body(const EnvironmentValues& environment) const {
//       return ZStack({picture.get() ? ImageView(*picture.get()) : View(Text("None"))})
//           .onAppear([picture = picture] { picture.set(Image::fromData(bytes)); });
//     }
//   };
//   LayoutTree tree = hostView(CardView{}, *widgetSize(family), environment);
//
// `hostView` builds the body and lays it out, then runs the appear actions of views that have
// not appeared before (a view is known by its position in the laid-out tree), and, when any ran,
// builds and lays out again, so the captured tree shows the state the actions stored. It stops
// after `kMaxHostPasses` builds, so an action that keeps changing what appears cannot loop.
// Everything runs on the calling thread.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <utility>

#include "platform/ui/Environment.h"
#include "platform/ui/Layout.h"
#include "platform/ui/View.h"

namespace platform {

template <class T>
class State {
 public:
  State() : cell_(std::make_shared<T>()) {}
  explicit State(T initial) : cell_(std::make_shared<T>(std::move(initial))) {}

  [[nodiscard]] const T& get() const { return *cell_; }
  // Views are const values; their state cell is shared, not part of the value.
  void set(T value) const { *cell_ = std::move(value); }

 private:
  std::shared_ptr<T> cell_;
};

using ViewBody = std::function<View(const EnvironmentValues&)>;

inline constexpr int kMaxHostPasses = 4;

[[nodiscard]] LayoutTree hostView(const ViewBody& body, Size size,
                                  const EnvironmentValues& environment);

template <class V>
requires requires(const V& view, const EnvironmentValues& environment) {
  { view.body(environment) } -> std::convertible_to<View>;
}
[[nodiscard]] LayoutTree hostView(const V& view, Size size, const EnvironmentValues& environment) {
  return hostView(ViewBody([&view](const EnvironmentValues& e) { return View(view.body(e)); }),
                  size, environment);
}

}  // namespace platform
