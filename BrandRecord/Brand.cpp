#include "BrandRecord/Brand.h"

#include <boost/json/parse.hpp>
#include <cmath>
#include <limits>

#include "platform/foundation/JSON.h"

namespace json = boost::json;

namespace quillory {
namespace {

std::string typeName(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return "bool";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return "number";
    case json::kind::string:
      return "string";
    case json::kind::array:
      return "array";
    case json::kind::object:
      return "dictionary";
  }
  return "value";
}

std::vector<std::string> pathTo(const std::vector<std::string>& codingPath, std::string_view key) {
  std::vector<std::string> path = codingPath;
  path.emplace_back(key);
  return path;
}

// The value under a required key; throws for a missing or null one.
const json::value& required(const json::object& object, std::string_view key,
                            std::string_view expected, const std::vector<std::string>& codingPath) {
  const json::value* value = object.if_contains(key);
  if (value == nullptr) {
    throw DecodingError(DecodingError::Kind::keyNotFound, pathTo(codingPath, key),
                        "No value associated with key \"" + std::string(key) + "\".");
  }
  if (value->is_null()) {
    throw DecodingError(DecodingError::Kind::valueNotFound, pathTo(codingPath, key),
                        "Expected " + std::string(expected) + " value but found null instead.");
  }
  return *value;
}

[[noreturn]] void throwTypeMismatch(std::string_view key, std::string_view expected,
                                    const json::value& found,
                                    const std::vector<std::string>& codingPath) {
  throw DecodingError(DecodingError::Kind::typeMismatch, pathTo(codingPath, key),
                      "Expected to decode " + std::string(expected) + " but found a " +
                          typeName(found) + " instead.");
}

std::string text(const json::object& object, std::string_view key,
                 const std::vector<std::string>& codingPath) {
  const json::value& value = required(object, key, "String", codingPath);
  if (!value.is_string()) throwTypeMismatch(key, "String", value, codingPath);
  return std::string(value.get_string());
}

std::int64_t int64(const json::object& object, std::string_view key,
                   const std::vector<std::string>& codingPath) {
  const json::value& value = required(object, key, "Int64", codingPath);
  if (value.is_int64()) return value.get_int64();
  const auto doesNotFit = [&](const std::string& number) -> std::int64_t {
    throw DecodingError(DecodingError::Kind::dataCorrupted, pathTo(codingPath, key),
                        "Parsed JSON number <" + number + "> does not fit in Int64.");
  };
  if (value.is_uint64()) {
    if (value.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return doesNotFit(std::to_string(value.get_uint64()));
    }
    return static_cast<std::int64_t>(value.get_uint64());
  }
  if (value.is_double()) {
    // 1e3 and 1000.0 are integers written as doubles; 1.5 is not.
    const double number = value.get_double();
    if (std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0) {
      return doesNotFit(platform::jsonio::serialize(value));
    }
    return static_cast<std::int64_t>(number);
  }
  throwTypeMismatch(key, "Int64", value, codingPath);
}

}  // namespace

Brand decodeBrand(const json::value& value, const std::vector<std::string>& codingPath) {
  if (!value.is_object()) {
    throw DecodingError(
        DecodingError::Kind::typeMismatch, codingPath,
        "Expected to decode Dictionary<String, Any> but found a " + typeName(value) + " instead.");
  }
  const json::object& object = value.get_object();
  Brand brand;
  brand.name = text(object, "name", codingPath);
  brand.folder = text(object, "folder", codingPath);
  brand.url = text(object, "url", codingPath);
  brand.tld = text(object, "tld", codingPath);
  brand.color = text(object, "color", codingPath);
  brand.modified = int64(object, "modified", codingPath);
  brand.oldFolder = text(object, "old_folder", codingPath);
  if (const json::value* desaturate = object.if_contains("desaturate");
      desaturate != nullptr && !desaturate->is_null()) {
    if (!desaturate->is_bool()) throwTypeMismatch("desaturate", "Bool", *desaturate, codingPath);
    brand.desaturate = desaturate->get_bool();
  }
  return brand;
}

json::object encodeBrand(const Brand& brand) {
  json::object object;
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

BrandCatalog decodeCatalog(const json::value& value) {
  if (!value.is_object()) {
    throw DecodingError(DecodingError::Kind::typeMismatch, {},
                        "Expected to decode Dictionary<String, Brand> but found a " +
                            typeName(value) + " instead.");
  }
  BrandCatalog catalog;
  catalog.reserve(value.get_object().size());
  for (const auto& member : value.get_object()) {
    const std::string key(member.key());
    catalog.insert_or_assign(key, decodeBrand(member.value(), {key}));
  }
  return catalog;
}

// decodeCatalog(std::string_view) streams over the text: detail/CatalogDecoder.cpp.

std::optional<BrandCatalog> tryDecodeCatalog(std::string_view text) {
  try {
    return decodeCatalog(text);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

// Written straight into the text, the same bytes as serializing the tree of encodeBrand objects
// would give: a catalog of thousands of brands would otherwise first build thousands of small
// objects, only to throw them away.
std::string encodeCatalog(const BrandCatalog& catalog) {
  using platform::jsonio::appendNumber;
  using platform::jsonio::appendString;
  std::string out;
  out.reserve(160 * catalog.size() + 2);
  out += '{';
  bool first = true;
  for (const auto& [folder, brand] : catalog) {
    if (!first) out += ',';
    first = false;
    appendString(out, folder);
    out += R"(:{"name":)";
    appendString(out, brand.name);
    out += R"(,"folder":)";
    appendString(out, brand.folder);
    out += R"(,"url":)";
    appendString(out, brand.url);
    out += R"(,"tld":)";
    appendString(out, brand.tld);
    out += R"(,"color":)";
    appendString(out, brand.color);
    out += R"(,"modified":)";
    appendNumber(out, brand.modified);
    out += R"(,"desaturate":)";
    out += brand.desaturate ? "true" : "false";
    out += R"(,"old_folder":)";
    appendString(out, brand.oldFolder);
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace quillory
