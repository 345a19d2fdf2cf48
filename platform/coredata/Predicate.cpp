/*
 * Parses a small predicate language into a conjunction of comparisons and orders attribute values
 * for them. A format is split on " AND ", and each part into a key, an operator and either nil or
 * one %@ placeholder that takes the next argument list; anything else throws
 * std::invalid_argument. Flags and numbers compare as doubles, every other kind by its variant
 * index and then its value.
 */
#include "platform/coredata/Predicate.h"

#include <cctype>
#include <stdexcept>

namespace platform {
namespace {

// Casts to unsigned char keep isspace defined for bytes above 127.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool isIdentifier(std::string_view s) {
  // Keys are plain names: "owner.name" or "2x" is rejected.
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Splits on the word AND (upper case, surrounded by blanks).
std::vector<std::string_view> splitAnd(std::string_view format) {
  std::vector<std::string_view> parts;
  for (;;) {
    // Case-sensitive: " and " does not split, and a trailing " AND " leaves an empty last part,
    // which later throws as unsupported.
    const auto at = format.find(" AND ");
    if (at == std::string_view::npos) break;
    parts.push_back(format.substr(0, at));
    format.remove_prefix(at + 5);
  }
  parts.push_back(format);
  return parts;
}

// Ranks order kinds: the default value that nil parses to (index 0) first, then all numbers
// together, then other kinds by index, so compareAttributeValues only looks inside values of equal
// rank.
int kindRank(const AttributeValue& v) {
  switch (v.index()) {
    case 0:
      return 0;
    case 3:
    case 4:
    case 5:
      return 1;  // flags and numbers compare as numbers
    default:
      return static_cast<int>(v.index()) + 1;
  }
}

double numberOf(const AttributeValue& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::get<double>(v);
}

}  // namespace

Predicate::Predicate(std::string_view format, std::vector<std::vector<AttributeValue>> arguments) {
  std::size_t argument = 0;
  for (std::string_view part : splitAnd(format)) {
    part = trim(part);
    Comparison c;
    std::string_view rest;
    // Order matters: "!=" and "==" contain '=', so the lone '=' is tried last; for "a == %@" it
    // would leave "= %@" as the value.
    if (auto at = part.find("!="); at != std::string_view::npos) {
      c.key = std::string(trim(part.substr(0, at)));
      c.op = Operator::notEqual;
      rest = part.substr(at + 2);
    } else if (auto at2 = part.find("=="); at2 != std::string_view::npos) {
      c.key = std::string(trim(part.substr(0, at2)));
      rest = part.substr(at2 + 2);
    } else if (auto at3 = part.find(" IN "); at3 != std::string_view::npos) {
      c.key = std::string(trim(part.substr(0, at3)));
      c.op = Operator::in;
      rest = part.substr(at3 + 4);
    } else if (auto at4 = part.find('='); at4 != std::string_view::npos) {
      c.key = std::string(trim(part.substr(0, at4)));
      rest = part.substr(at4 + 1);
    } else {
      throw std::invalid_argument("unsupported predicate: " + std::string(format));
    }
    rest = trim(rest);
    if (!isIdentifier(c.key))
      throw std::invalid_argument("bad key in predicate: " + std::string(format));
    // nil becomes one default-constructed value; "x IN nil" falls through to the last branch and
    // throws.
    if (rest == "nil" && c.op != Operator::in) {
      c.values.emplace_back();
    } else if (rest == "%@") {
      if (argument >= arguments.size()) {
        throw std::invalid_argument("too few arguments for predicate: " + std::string(format));
      }
      // Each %@ consumes one argument list: "a == %@ AND b IN %@" with {{1}, {2, 3}} gives a one
      // value and b two; a comparison other than IN must get exactly one.
      c.values = std::move(arguments[argument++]);
      if (c.op != Operator::in && c.values.size() != 1) {
        throw std::invalid_argument("a comparison takes one value: " + std::string(format));
      }
    } else {
      throw std::invalid_argument("values go in as %@ arguments: " + std::string(format));
    }
    comparisons_.push_back(std::move(c));
  }
  if (argument != arguments.size()) {
    throw std::invalid_argument("too many arguments for predicate: " + std::string(format));
  }
}

Predicate Predicate::equal(std::string key, AttributeValue value) {
  Predicate p;
  p.comparisons_.push_back({std::move(key), Operator::equal, {std::move(value)}});
  return p;
}

Predicate Predicate::notEqual(std::string key, AttributeValue value) {
  Predicate p;
  p.comparisons_.push_back({std::move(key), Operator::notEqual, {std::move(value)}});
  return p;
}

Predicate Predicate::in(std::string key, std::vector<AttributeValue> values) {
  Predicate p;
  p.comparisons_.push_back({std::move(key), Operator::in, std::move(values)});
  return p;
}

// Comparisons are always conjoined: this appends other's list after this one's.
Predicate Predicate::operator&&(const Predicate& other) const {
  Predicate p = *this;
  p.comparisons_.insert(p.comparisons_.end(), other.comparisons_.begin(), other.comparisons_.end());
  return p;
}

bool attributeValuesEqual(const AttributeValue& a, const AttributeValue& b) {
  // true equals 1 and 2 equals 2.0, since mixed flags and numbers go through double.
  if (kindRank(a) == 1 && kindRank(b) == 1) return numberOf(a) == numberOf(b);
  return a == b;
}

int compareAttributeValues(const AttributeValue& a, const AttributeValue& b) {
  const int ra = kindRank(a);
  const int rb = kindRank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 1) {
    const double x = numberOf(a);
    const double y = numberOf(b);
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  // Same rank outside numbers means the same variant index, so operator< compares the held values.
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

}  // namespace platform
