// Lookups in a tree dump for the view-system tests.
#pragma once

#include <boost/json.hpp>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::testing {

// Every node of `kind` under `node` (itself included), in tree order.
inline void collectKind(const boost::json::value& node, std::string_view kind,
                        std::vector<const boost::json::object*>& out) {
  // Values that are not objects, such as plain array elements, are skipped quietly instead of
  // throwing.
  if (!node.is_object()) return;
  const auto& object = node.get_object();
  // Every object must hold a string "kind": at() throws when the key is missing and as_string()
  // throws when it is not a string. The match is pushed before its children are visited, so
  // parents come before descendants.
  if (object.at("kind").as_string() == kind) out.push_back(&object);
  // "children" may be absent, but when present it must be an array or as_array() throws.
  if (const auto* children = object.if_contains("children")) {
    for (const auto& child : children->as_array()) collectKind(child, kind, out);
  }
}

// The returned pointers point into `node`, so they stay valid only while that value lives
// unchanged.
inline std::vector<const boost::json::object*> nodesOfKind(const boost::json::value& node,
                                                           std::string_view kind) {
  std::vector<const boost::json::object*> out;
  collectKind(node, kind, out);
  return out;
}

// Accepts integral and floating JSON numbers alike, so a frame value of 10 becomes 10.0; a
// non-number value throws.
inline double number(const boost::json::value& value) { return value.to_number<double>(); }

inline Rect frameOf(const boost::json::object& node) {
  const auto& f = node.at("frame").as_object();
  return {number(f.at("x")), number(f.at("y")), number(f.at("width")), number(f.at("height"))};
}

}  // namespace platform::testing
