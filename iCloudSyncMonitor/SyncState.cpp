/*
 * Gives phase states their texts and their equality by visiting the variant: `label` and `detail`
 * pick a text per case, `operator==` compares two states case by case, and `formattedInstant`
 * renders each instant.
 */
#include "iCloudSyncMonitor/SyncState.h"

namespace quillory {

namespace {
// Merges the lambdas into one visitor so that `std::visit` picks the overload matching each case.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::optional<platform::Error> SyncState::error() const {
  // Returns a copy of the failure's optional error, which may itself be absent.
  if (const auto* failed = std::get_if<Failed>(&value_)) return failed->error;
  return std::nullopt;
}

std::string SyncState::label() const {
  return std::visit(Overloaded{
                        [](const NotStarted&) { return std::string("Not started"); },
                        [](const InProgress&) { return std::string("In progress"); },
                        [](const Succeeded&) { return std::string("Succeeded"); },
                        [](const Failed&) { return std::string("Failed"); },
                    },
                    value_);
}

std::string SyncState::detail() const {
  return std::visit(
      Overloaded{
          [](const NotStarted&) { return std::string("Not started"); },
          [](const InProgress& s) { return "In progress since " + formattedInstant(s.started); },
          [](const Succeeded& s) {
            return "Succeeded from " + formattedInstant(s.started) + " to " +
                   formattedInstant(s.ended);
          },
          [](const Failed& s) {
            std::string text =
                "Failed from " + formattedInstant(s.started) + " to " + formattedInstant(s.ended);
            if (s.error) text += ": " + s.error->localizedDescription();
            return text;
          },
      },
      value_);
}

bool sameError(const std::optional<platform::Error>& a, const std::optional<platform::Error>& b) {
  // When one side is absent, this is true only if both are absent.
  if (!a || !b) return !a && !b;
  // Errors count as the same by their description alone, so two different errors with the same
  // text are equal.
  return a->localizedDescription() == b->localizedDescription();
}

bool operator==(const SyncState& a, const SyncState& b) {
  // Different cases differ at once; after this check the catch-all overload below only serves to
  // make the two-variant visit compile for mismatched pairs.
  if (a.value_.index() != b.value_.index()) return false;
  return std::visit(
      Overloaded{
          [](const SyncState::NotStarted&, const SyncState::NotStarted&) { return true; },
          [](const SyncState::InProgress& x, const SyncState::InProgress& y) {
            return x.started == y.started;
          },
          [](const SyncState::Succeeded& x, const SyncState::Succeeded& y) {
            return x.started == y.started && x.ended == y.ended;
          },
          [](const SyncState::Failed& x, const SyncState::Failed& y) {
            return x.started == y.started && x.ended == y.ended && sameError(x.error, y.error);
          },
          [](const auto&, const auto&) { return false; },
      },
      a.value_, b.value_);
}

std::string formattedInstant(Date date) {
  // Formatters are not thread-safe and the texts may be made on any thread.
  thread_local const platform::DateFormatter formatter(platform::DateFormatStyle::medium,
                                                       platform::DateFormatStyle::medium);
  // Each thread makes its own formatter on first use and reuses it for every later call on that
  // thread.
  return formatter.string(date);
}

}  // namespace quillory
