// Typed settings keys over user-defaults suites.
//
// A `Defaults::Key<T>` names one setting: its name, value type, default and the suite it lives
// in. Making a key registers its default in that suite (in memory, never persisted), so reading a
// key gives the stored value converted to T, or the default when the suite holds none or holds a
// value that is not a T. Writing stores the plain value under the key's name, so other programs
// reading the suite directly see the same entry.
//
// T is bool, std::string, std::int64_t or double. A key is immutable after construction and safe to
// read and write from any thread (the suite serialises access).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/foundation/UserDefaults.h"

namespace platform::Defaults {

template <class T>
concept Storable = std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>;

// The suite named `suiteName`; the program's standard defaults when the platform cannot open it.
[[nodiscard]] std::shared_ptr<UserDefaults> suiteOrStandard(std::string_view suiteName);

namespace detail {
// The stored value as T when it is one (flags also from the integers 0 and 1, doubles from any
// integer, integers from integral doubles).
template <Storable T>
std::optional<T> convert(const UserDefaults::Value& value);
}  // namespace detail

template <Storable T>
class Key {
 public:
  // An empty key without suite, only for being assigned a real one (some result holders need
  // default-constructible values); it reads as T{} and cannot be written.
  Key() = default;
  Key(std::string name, T defaultValue, std::shared_ptr<UserDefaults> suite)
      : name_(std::move(name)), default_(std::move(defaultValue)), suite_(std::move(suite)) {
    suite_->registerDefaults({{name_, UserDefaults::Value(default_)}});
  }

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const T& defaultValue() const { return default_; }
  // nullptr for an empty key.
  [[nodiscard]] UserDefaults* suite() const { return suite_.get(); }

  [[nodiscard]] T value() const {
    if (!suite_) return default_;
    if (auto stored = suite_->objectForKey(name_)) {
      if (auto converted = detail::convert<T>(*stored)) return std::move(*converted);
    }
    return default_;
  }
  bool set(const T& value) const {
    return suite_ && suite_->set(name_, UserDefaults::Value(value));
  }
  // Back to the default.
  bool reset() const { return suite_ && suite_->removeObject(name_); }

 private:
  std::string name_;
  T default_{};
  std::shared_ptr<UserDefaults> suite_;
};

}  // namespace platform::Defaults
