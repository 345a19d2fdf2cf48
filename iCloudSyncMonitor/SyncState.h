// The state of one phase (setup, import or export) of the card store's cloud mirroring.
//
// A phase has either seen no event yet, runs an operation since an instant, or has finished its
// last operation, successfully or not (a failure may come without an error). Values are plain
// data, safe on any thread.
//
// Equality: different cases differ; instants compare exactly; two failures are equal when their
// instants are and their errors are both absent or have the same description.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Error.h"

namespace quillory {

using Date = platform::Date;

class SyncState {
 public:
  struct NotStarted {};
  struct InProgress {
    Date started;
  };
  struct Succeeded {
    Date started;
    Date ended;
  };
  struct Failed {
    Date started;
    Date ended;
    std::optional<platform::Error> error;
  };
  using Value = std::variant<NotStarted, InProgress, Succeeded, Failed>;

  SyncState() = default;                                // notStarted
  SyncState(Value value) : value_(std::move(value)) {}  // NOLINT: implicit by design

  [[nodiscard]] static SyncState notStarted() { return SyncState(NotStarted{}); }
  [[nodiscard]] static SyncState inProgress(Date started) { return SyncState(InProgress{started}); }
  [[nodiscard]] static SyncState succeeded(Date started, Date ended) {
    return SyncState(Succeeded{started, ended});
  }
  [[nodiscard]] static SyncState failed(Date started, Date ended,
                                        std::optional<platform::Error> error) {
    return SyncState(Failed{started, ended, std::move(error)});
  }

  [[nodiscard]] const Value& value() const { return value_; }
  template <class Case>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<Case>(value_);
  }

  // The error of a failure; absent for every other case and for a failure without error.
  [[nodiscard]] std::optional<platform::Error> error() const;
  // "Not started", "In progress", "Succeeded" or "Failed".
  [[nodiscard]] std::string label() const;
  // The label's sentence with the formatted instants and, for a failure, the error's description.
  [[nodiscard]] std::string detail() const;

  friend bool operator==(const SyncState& a, const SyncState& b);

 private:
  Value value_;
};

// Whether two optional errors count as the same: both absent, or the same description.
[[nodiscard]] bool sameError(const std::optional<platform::Error>& a,
                             const std::optional<platform::Error>& b);

// An instant as the sync texts show it: the locale's abbreviated date and its time with seconds,
// in the current time zone.
[[nodiscard]] std::string formattedInstant(Date date);

}  // namespace quillory
