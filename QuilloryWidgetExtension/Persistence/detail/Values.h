// Conversions between the entities' optional values, stored attribute values and JSON values.
#pragma once

#include <boost/json/value.hpp>
#include <optional>

#include "platform/coredata/Model.h"
#include "platform/foundation/JSONCoding.h"

namespace quillory::persistence_detail {

// An absent optional becomes the empty `monostate` attribute value; a present one is moved in.
template <class T>
platform::AttributeValue attributeOf(std::optional<T> value) {
  if (value) return platform::AttributeValue(std::move(*value));
  return std::monostate{};
}

// Each `jsonOf` overload turns an absent value into JSON null, so the key is kept rather than
// dropped. Present data, UUIDs and instants go through the platform's JSON encoders.
inline boost::json::value jsonOf(const std::optional<std::string>& v) {
  if (v) return boost::json::value(*v);
  return nullptr;
}
inline boost::json::value jsonOf(const std::optional<platform::Data>& v) {
  if (v) return platform::jsonData(*v);
  return nullptr;
}
inline boost::json::value jsonOf(const std::optional<platform::UUID>& v) {
  if (v) return platform::jsonUUID(*v);
  return nullptr;
}
inline boost::json::value jsonOf(const std::optional<platform::Instant>& v) {
  if (v) return platform::jsonInstant(*v);
  return nullptr;
}

}  // namespace quillory::persistence_detail
