// The brand catalog decoded from a document tree, the plain keyed decoding that Brand.h describes:
// the tests' oracle for the streaming decoder of BrandCatalogDecoder.cpp, which must decode every
// text as this does, failures and their texts included. Also a brand's tree form, to build
// catalogs key by key.
#pragma once

#include <boost/json/value.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "BrandRecord/Brand.h"
#include "platform/foundation/JSON.h"

namespace quillory::testing {

namespace detail {

using Type = DecodingError::Type;

inline std::vector<std::string> pathTo(const std::vector<std::string>& path, std::string_view key) {
  std::vector<std::string> to = path;
  to.emplace_back(key);
  return to;
}

// The value under a required key; throws for a missing or null one.
inline const boost::json::value& required(const boost::json::object& object, std::string_view key,
                                          Type expected, const std::vector<std::string>& path) {
  const boost::json::value* value = object.if_contains(key);
  if (value == nullptr) throw DecodingError::keyNotFound(pathTo(path, key), key);
  if (value->is_null()) throw DecodingError::valueNotFound(pathTo(path, key), expected);
  return *value;
}

inline std::string text(const boost::json::object& object, std::string_view key,
                        const std::vector<std::string>& path) {
  const boost::json::value& value = required(object, key, Type::string, path);
  if (!value.is_string()) {
    throw DecodingError::typeMismatch(pathTo(path, key), Type::string, value.kind());
  }
  return std::string(value.get_string());
}

inline std::int64_t int64(const boost::json::object& object, std::string_view key,
                          const std::vector<std::string>& path) {
  const boost::json::value& value = required(object, key, Type::int64, path);
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64() &&
      value.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.get_uint64());
  }
  if (value.is_double()) {
    const double number = value.get_double();
    if (std::trunc(number) == number && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0) {
      return static_cast<std::int64_t>(number);
    }
  }
  if (value.is_number()) {
    throw DecodingError::numberDoesNotFit(pathTo(path, key), platform::jsonio::serialize(value),
                                          Type::int64);
  }
  throw DecodingError::typeMismatch(pathTo(path, key), Type::int64, value.kind());
}

}  // namespace detail

// Throws DecodingError; `path` prefixes the keys named in the error.
inline Brand decodeBrandTree(const boost::json::value& value,
                             const std::vector<std::string>& path = {}) {
  if (!value.is_object()) {
    throw DecodingError::typeMismatch(path, DecodingError::Type::dictionary, value.kind());
  }
  const boost::json::object& object = value.get_object();
  Brand brand;
  brand.name = detail::text(object, "name", path);
  brand.folder = detail::text(object, "folder", path);
  brand.url = detail::text(object, "url", path);
  brand.tld = detail::text(object, "tld", path);
  brand.color = detail::text(object, "color", path);
  brand.modified = detail::int64(object, "modified", path);
  brand.oldFolder = detail::text(object, "old_folder", path);
  if (const boost::json::value* desaturate = object.if_contains("desaturate");
      desaturate != nullptr && !desaturate->is_null()) {
    if (!desaturate->is_bool()) {
      throw DecodingError::typeMismatch(detail::pathTo(path, "desaturate"),
                                        DecodingError::Type::boolean, desaturate->kind());
    }
    brand.desaturate = desaturate->get_bool();
  }
  return brand;
}

// The catalog's members in order; a repeated key is one member, its last occurrence, as the
// parser keeps it.
inline BrandCatalog decodeCatalogTree(const boost::json::value& value) {
  if (!value.is_object()) {
    throw DecodingError::typeMismatch({}, DecodingError::Type::dictionary, value.kind());
  }
  BrandCatalog catalog;
  for (const auto& member : value.get_object()) {
    const std::string key(member.key());
    catalog.insert_or_assign(key, decodeBrandTree(member.value(), {key}));
  }
  return catalog;
}

// All eight keys in the order encodeCatalog writes them.
inline boost::json::object brandTree(const Brand& brand) {
  boost::json::object object;
  object["name"] = brand.name;
  object["folder"] = brand.folder;
  object["url"] = brand.url;
  object["tld"] = brand.tld;
  object["color"] = brand.color;
  object["modified"] = brand.modified;
  object["desaturate"] = brand.desaturate;
  object["old_folder"] = brand.oldFolder;
  return object;
}

}  // namespace quillory::testing
