// The notification centre: named broadcasts inside one process.
//
//   auto token = NotificationCenter::defaultCenter().addObserver(
//       kSomethingDidChange, nullptr, [](const Notification& n) { ... });
//   NotificationCenter::defaultCenter().post(kSomethingDidChange, self, {{"key", value}});
//
// A notification carries a name, an optional sender object and an optional user-info dictionary
// whose values are of any copyable type (read them back with `Notification::value<T>(key)`).
// Observers choose a name and, optionally, a sender; a null sender observes every sender.
//
// Delivery is synchronous: `post` calls every matching observer block on the posting thread, in
// the order the observers were added, before it returns. Code that must handle a notification on
// another executor (the main actor, say) hops there itself, or reads the notifications as an
// asynchronous sequence with `notifications(name, object)`, which buffers every notification posted
// from the moment the sequence is made until it is dropped or its task is cancelled.
//
// Removal: an observer stays registered while its `ObservationToken` lives. Once the token is
// destroyed (or `remove()` returns) the block is not running on another thread and is never
// called again, so a block may capture objects that die right after their token. A block may
// remove its own or another observer, and may post, while it runs.
//
// Every member is safe to call from any thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

template <class T>
class AsyncStream;

using NotificationName = std::string;
using UserInfo = std::map<std::string, std::any, std::less<>>;

struct Notification {
  NotificationName name;
  // The sender; observers compare it by identity. Shared, so a queued notification keeps it alive.
  std::shared_ptr<const void> object;
  // Absent for a notification posted without user info (not the same as an empty dictionary).
  std::optional<UserInfo> userInfo;

  // The user-info value under `key` when it holds a T; nullptr when there is no user info, no such
  // key, or a value of another type.
  template <class T>
  [[nodiscard]] const T* value(std::string_view key) const {
    if (!userInfo) return nullptr;
    auto found = userInfo->find(key);
    if (found == userInfo->end()) return nullptr;
    return std::any_cast<T>(&found->second);
  }
};

// Keeps an observer registered; removes it when destroyed. Move-only.
class ObservationToken {
 public:
  ObservationToken() = default;
  ObservationToken(ObservationToken&& other) noexcept;
  ObservationToken& operator=(ObservationToken&& other) noexcept;
  ObservationToken(const ObservationToken&) = delete;
  ObservationToken& operator=(const ObservationToken&) = delete;
  ~ObservationToken();

  // Removes the observer now; idempotent.
  void remove();
  [[nodiscard]] bool isActive() const { return remove_ != nullptr; }

 private:
  friend class NotificationCenter;
  explicit ObservationToken(std::function<void()> remove) : remove_(std::move(remove)) {}
  std::function<void()> remove_;
};

class NotificationCenter {
 public:
  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process's centre, made on first use and kept until the process ends.
  [[nodiscard]] static NotificationCenter& defaultCenter();

  // Calls `block` for every notification named `name` from `object` (any sender when null).
  [[nodiscard]] ObservationToken addObserver(NotificationName name, const void* object,
                                             std::function<void(const Notification&)> block);

  void post(Notification notification);
  void post(NotificationName name, std::shared_ptr<const void> object = nullptr,
            std::optional<UserInfo> userInfo = std::nullopt);

  // The notifications named `name` from `object` (any sender when null), as an unbounded sequence
  // for one consumer; observing starts now and ends when the sequence terminates. Include
  // "platform/concurrency/AsyncStream.h" to use the result.
  [[nodiscard]] AsyncStream<Notification> notifications(NotificationName name,
                                                        const void* object = nullptr);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A sender for `post` that the notification does not keep alive: for objects that outlive every
// observer (process-wide shared instances).
[[nodiscard]] inline std::shared_ptr<const void> unownedSender(const void* object) {
  return std::shared_ptr<const void>(std::shared_ptr<const void>(), object);
}

}  // namespace platform
