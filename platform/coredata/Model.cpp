#include "platform/coredata/Model.h"

#include <cmath>
#include <set>
#include <stdexcept>

namespace platform {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;

}  // namespace

// Through nanoseconds in long double, so a stored double comes back bit for bit: an instant read
// from JSON and written out again must not change its last digit.
double timeIntervalSinceReferenceDate(Date date) {
  using namespace std::chrono;
  const auto nanos = duration_cast<nanoseconds>(date.time_since_epoch()).count() -
                     kReferenceDateUnixSeconds * 1000000000LL;
  return static_cast<double>(static_cast<long double>(nanos) / 1e9L);
}

Date dateWithTimeIntervalSinceReferenceDate(double interval) {
  using namespace std::chrono;
  long double nanos = std::round(static_cast<long double>(interval) * 1e9L);
  // Instants beyond what the clock can hold (about the years 1678 to 2262) are pinned to its ends.
  constexpr long double kLimit = 9.2e18L - 1e18L;
  if (!(nanos > -kLimit)) nanos = -kLimit;
  if (nanos > kLimit) nanos = kLimit;
  return Date(duration_cast<Date::duration>(nanoseconds(static_cast<std::int64_t>(nanos)) +
                                            seconds(kReferenceDateUnixSeconds)));
}

int EntityDescription::attributeIndex(std::string_view attribute) const {
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i].name == attribute) return static_cast<int>(i);
  }
  return -1;
}

int EntityDescription::relationshipIndex(std::string_view relationship) const {
  for (std::size_t i = 0; i < relationships.size(); ++i) {
    if (relationships[i].name == relationship) return static_cast<int>(i);
  }
  return -1;
}

ManagedObjectModel::ManagedObjectModel(std::string name, std::vector<EntityDescription> entities)
    : name_(std::move(name)), entities_(std::move(entities)) {
  std::set<std::string> entityNames;
  for (const auto& e : entities_) {
    if (e.name.empty() || !entityNames.insert(e.name).second) {
      throw std::invalid_argument("model " + name_ + ": duplicate or empty entity name " + e.name);
    }
  }
  for (const auto& e : entities_) {
    std::set<std::string> names;
    for (const auto& a : e.attributes) {
      if (!names.insert(a.name).second) {
        throw std::invalid_argument("model " + name_ + ": duplicate property " + e.name + "." + a.name);
      }
    }
    for (const auto& r : e.relationships) {
      if (!names.insert(r.name).second) {
        throw std::invalid_argument("model " + name_ + ": duplicate property " + e.name + "." + r.name);
      }
      const EntityDescription* destination = entity(r.destinationEntity);
      if (destination == nullptr) {
        throw std::invalid_argument("model " + name_ + ": unknown destination of " + e.name + "." + r.name);
      }
      if (r.inverseName.empty()) {
        if (r.toMany) {
          throw std::invalid_argument("model " + name_ + ": to-many " + e.name + "." + r.name +
                                      " needs a to-one inverse");
        }
        continue;
      }
      const int inverse = destination->relationshipIndex(r.inverseName);
      if (inverse < 0) {
        throw std::invalid_argument("model " + name_ + ": unknown inverse of " + e.name + "." + r.name);
      }
      const auto& back = destination->relationships[static_cast<std::size_t>(inverse)];
      if (back.inverseName != r.name || back.destinationEntity != e.name || (back.toMany && r.toMany)) {
        throw std::invalid_argument("model " + name_ + ": inverse of " + e.name + "." + r.name +
                                    " does not point back, or both sides are to-many");
      }
    }
  }
}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
  for (const auto& e : entities_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace platform
