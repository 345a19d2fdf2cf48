// Fetch requests: which objects of one entity, in what order, how many.
//
// A predicate is a conjunction of comparisons of one attribute with a value: equality, `!=` and
// `IN` a list. It is built from a format such as "author != %@" or "id == %@ AND name IN %@"
// with its arguments; the format names attributes only, and values always travel as bound
// parameters, never as SQL text. Comparison with nil follows the platform: "name == nil" holds
// for objects without a name, and "author != %@" holds for transactions without author.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/Model.h"

namespace platform {

class Predicate {
 public:
  enum class Operator { equal, notEqual, in };
  struct Comparison {
    std::string key;
    Operator op = Operator::equal;
    std::vector<AttributeValue> values;  // one value, or the list of IN
  };

  // Parses `format`: comparisons "KEY == %@", "KEY = %@", "KEY != %@", "KEY IN %@" (its argument a
  // list) joined by AND. Throws std::invalid_argument for any other format or a wrong number of
  // arguments: formats are written by programmers, not read from input.
  Predicate(std::string_view format, std::vector<std::vector<AttributeValue>> arguments);

  static Predicate equal(std::string key, AttributeValue value);
  static Predicate notEqual(std::string key, AttributeValue value);
  static Predicate in(std::string key, std::vector<AttributeValue> values);

  [[nodiscard]] const std::vector<Comparison>& comparisons() const { return comparisons_; }
  [[nodiscard]] Predicate operator&&(const Predicate& other) const;

 private:
  Predicate() = default;
  std::vector<Comparison> comparisons_;
};

// Equality of attribute values as predicates see it: numbers compare by value across integer and
// double, nil equals only nil.
[[nodiscard]] bool attributeValuesEqual(const AttributeValue& a, const AttributeValue& b);
// Order for sorting: nil first, then by value; values of different kinds by kind.
[[nodiscard]] int compareAttributeValues(const AttributeValue& a, const AttributeValue& b);

struct SortDescriptor {
  std::string key;
  bool ascending = true;
};

struct FetchRequest {
  std::string entityName;
  std::optional<Predicate> predicate;
  std::vector<SortDescriptor> sortDescriptors;
  std::size_t fetchLimit = 0;  // 0: no limit
  // Objects inserted, changed or deleted in the context but not yet saved count as the context
  // sees them.
  bool includesPendingChanges = true;

  explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
};

}  // namespace platform
