/*
 * Writes boost::json values as compact text with optionally sorted keys, and parses text under the
 * shared nesting limit. It also decodes typed fields out of JSON objects, throwing DecodingError
 * with the path to the failing value. KeyedDecodingContainer keeps a dotted path. Each decode
 * method goes through find, which tells apart a missing key, a null and a present value, and then
 * checks the kind. Errors carry the path split into components. The json* helpers build the values
 * that the decoders read back: instants as seconds, UUIDs as text, data as base64.
 */
#include "platform/foundation/JSONCoding.h"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/stream_parser.hpp>
#include <charconv>
#include <cmath>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSON.h"

namespace platform {
namespace {

// Unlike jsonio::serializeAppend, this writer can sort object keys. It escapes strings through
// Boost's serializer and writes integers with std::to_string.
void write(const boost::json::value& v, bool sorted, std::string& out) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out += "null";
      return;
    case boost::json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return;
    case boost::json::kind::int64:
      out += std::to_string(v.get_int64());
      return;
    case boost::json::kind::uint64:
      out += std::to_string(v.get_uint64());
      return;
    case boost::json::kind::double_: {
      const double d = v.get_double();
      if (!std::isfinite(d)) {
        out += "null";
        return;
      }
      char buffer[32];
      // to_chars with no format gives the shortest text that reads back as the same double.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
      out.append(buffer, ec == std::errc() ? end : buffer);
      return;
    }
    case boost::json::kind::string:
      // Boost's serialize of a string yields it quoted and escaped.
      out += boost::json::serialize(v.get_string());
      return;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        write(e, sorted, out);
      }
      out += ']';
      return;
    }
    case boost::json::kind::object: {
      // Pointers are collected so sorting reorders them without copying members. Keys compare byte
      // by byte, so "B" sorts before "a".
      std::vector<const boost::json::key_value_pair*> members;
      for (const auto& member : v.get_object()) members.push_back(&member);
      if (sorted) {
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
      }
      out += '{';
      bool first = true;
      for (const auto* member : members) {
        if (!first) out += ',';
        first = false;
        out += boost::json::serialize(member->key());
        out += ':';
        write(member->value(), sorted, out);
      }
      out += '}';
      return;
    }
  }
}

// "items[0].locations[1].title" as the error's components "items", "[0]", "locations", "[1]",
// "title": the error joins them back to the same text.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  // Trace of "a[0].b": '[' closes "a" and starts "[0]", '.' closes "[0]" and is dropped, and "b"
  // is pushed at the end. Empty parts are never pushed.
  for (const char c : path) {
    if (c == '.' || c == '[') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
      if (c == '.') continue;
    }
    part += c;
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

[[noreturn]] void fail(DecodingError::Kind kind, const std::string& path, std::string message) {
  throw DecodingError(kind, components(path), std::move(message));
}

using Type = DecodingError::Type;

// Integers are converted to double, so values beyond 2^53 may round.
std::optional<double> numberOf(const boost::json::value& v) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return std::nullopt;
}

}  // namespace

std::string JSONEncoder::encode(const boost::json::value& value) const {
  std::string out;
  write(value, sortedKeys, out);
  return out;
}

boost::json::value jsonDate(std::chrono::system_clock::time_point date) {
  return timeIntervalSinceReferenceDate(date);
}

boost::json::value jsonInstant(Instant instant) { return instant.sinceReferenceDate; }

boost::json::value jsonUUID(const UUID& uuid) { return boost::json::value(uuid.uuidString()); }

boost::json::value jsonData(const Data& data) { return boost::json::value(base64::encode(data)); }

boost::json::value JSONDecoder::parse(std::string_view text) const {
  // The shared parse options apply the project's nesting limit to every document decoded here.
  boost::json::stream_parser parser({}, jsonio::parseOptions());
  boost::system::error_code ec;
  const std::size_t used = parser.write(text.data(), text.size(), ec);
  // finish is needed because write alone accepts a prefix such as "[1"; finish reports the
  // incomplete document.
  if (!ec) parser.finish(ec);
  // used is how many bytes were accepted before the error, so the error gets that offset and the
  // unparsed rest of the text.
  if (ec) throw DecodingError::notJSON({}, ec, used, text.substr(used));
  return parser.release();
}

// The constructor throws for a non-object, so object_ is non-null in every other member.
KeyedDecodingContainer::KeyedDecodingContainer(const boost::json::value& value, std::string path)
    : object_(value.if_object()), path_(std::move(path)) {
  if (object_ == nullptr) {
    throw DecodingError::typeMismatch(components(path_), Type::dictionary, value.kind());
  }
}

bool KeyedDecodingContainer::contains(std::string_view key) const { return object_->contains(key); }

std::string KeyedDecodingContainer::pathOf(std::string_view key) const {
  // At the top level the key stands alone; otherwise it is joined with a dot, as in "items[0]" +
  // ".title".
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// A missing key and an explicit null both count as absent when required is false. When required,
// they raise keyNotFound and valueNotFound respectively.
const boost::json::value* KeyedDecodingContainer::find(std::string_view key, bool required,
                                                       DecodingError::Type type) const {
  const boost::json::value* v = object_->if_contains(key);
  if (v == nullptr) {
    if (!required) return nullptr;
    throw DecodingError::keyNotFound(components(pathOf(key)), key);
  }
  if (v->is_null()) {
    if (!required) return nullptr;
    throw DecodingError::valueNotFound(components(pathOf(key)), type);
  }
  return v;
}

namespace {
[[noreturn]] void mismatch(const std::string& path, DecodingError::Type type,
                           const boost::json::value& v) {
  throw DecodingError::typeMismatch(components(path), type, v.kind());
}
}  // namespace

std::string KeyedDecodingContainer::decodeString(std::string_view key) const {
  const auto* v = find(key, true, Type::string);
  if (!v->is_string()) mismatch(pathOf(key), Type::string, *v);
  return std::string(v->get_string());
}

bool KeyedDecodingContainer::decodeBool(std::string_view key) const {
  const auto* v = find(key, true, Type::boolean);
  if (!v->is_bool()) mismatch(pathOf(key), Type::boolean, *v);
  return v->get_bool();
}

double KeyedDecodingContainer::decodeDouble(std::string_view key) const {
  const auto* v = find(key, true, Type::double_);
  auto n = numberOf(*v);
  if (!n) mismatch(pathOf(key), Type::double_, *v);
  return *n;
}

std::int64_t KeyedDecodingContainer::decodeInt64(std::string_view key) const {
  const auto* v = find(key, true, Type::int64);
  if (v->is_int64()) return v->get_int64();
  if (!v->is_number()) mismatch(pathOf(key), Type::int64, *v);
  // An unsigned value is accepted only when it fits int64.
  if (v->is_uint64() && v->get_uint64() <= std::uint64_t{INT64_MAX}) {
    return static_cast<std::int64_t>(v->get_uint64());
  }
  if (v->is_double()) {
    // A double that holds an integer is accepted: 1e3 gives 1000, while 1.5 falls through to the
    // error.
    if (const auto n = jsonio::integerValue(v->get_double())) return *n;
  }
  // The error carries the number's own text, for example "1.5".
  throw DecodingError::numberDoesNotFit(components(pathOf(key)), jsonio::serialize(*v),
                                        Type::int64);
}

UUID KeyedDecodingContainer::decodeUUID(std::string_view key) const {
  const auto* v = find(key, true, Type::string);
  if (!v->is_string()) mismatch(pathOf(key), Type::string, *v);
  auto uuid = UUID::fromString(std::string_view(v->get_string()));
  if (!uuid) {
    throw DecodingError::invalidUUID(components(pathOf(key)));
  }
  return *uuid;
}

Instant KeyedDecodingContainer::decodeInstant(std::string_view key) const {
  const auto* v = find(key, true, Type::double_);
  auto n = numberOf(*v);
  if (!n) mismatch(pathOf(key), Type::double_, *v);
  // Instant requires a finite value; numberOf returns whatever double the value holds.
  if (!std::isfinite(*n)) {
    fail(DecodingError::Kind::dataCorrupted, pathOf(key), "The date is not a finite number.");
  }
  return Instant{*n};
}

const boost::json::array& KeyedDecodingContainer::decodeArray(std::string_view key) const {
  const auto* v = find(key, true, Type::array);
  if (!v->is_array()) mismatch(pathOf(key), Type::array, *v);
  return v->get_array();
}

std::optional<std::string> KeyedDecodingContainer::decodeStringIfPresent(
    std::string_view key) const {
  // Presence is checked first without throwing, then the required form decodes. So an absent or
  // null key gives nullopt, but a value of the wrong kind still throws.
  if (find(key, false, Type::string) == nullptr) return std::nullopt;
  return decodeString(key);
}

std::optional<bool> KeyedDecodingContainer::decodeBoolIfPresent(std::string_view key) const {
  if (find(key, false, Type::boolean) == nullptr) return std::nullopt;
  return decodeBool(key);
}

std::optional<std::int16_t> KeyedDecodingContainer::decodeInt16IfPresent(
    std::string_view key) const {
  const auto* v = find(key, false, Type::int16);
  if (v == nullptr) return std::nullopt;
  auto n = numberOf(*v);
  if (!n) mismatch(pathOf(key), Type::int16, *v);
  // For example, 40000 or 2.5 raise numberDoesNotFit. NaN also fails, because it never equals its
  // own trunc.
  if (*n != std::trunc(*n) || *n < -32768 || *n > 32767) {
    throw DecodingError::numberDoesNotFit(components(pathOf(key)), jsonio::serialize(*v),
                                          Type::int16);
  }
  return static_cast<std::int16_t>(*n);
}

std::optional<Data> KeyedDecodingContainer::decodeDataIfPresent(std::string_view key) const {
  const auto* v = find(key, false, Type::string);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) mismatch(pathOf(key), Type::string, *v);
  Data bytes;
  // Text that is not valid base64 raises invalidBase64 rather than yielding partial bytes.
  if (!base64::decode(std::string_view(v->get_string()), bytes)) {
    throw DecodingError::invalidBase64(components(pathOf(key)));
  }
  return bytes;
}

std::optional<Instant> KeyedDecodingContainer::decodeInstantIfPresent(std::string_view key) const {
  // As in the other IfPresent forms, null or missing gives nullopt, and a non-finite number still
  // throws.
  if (find(key, false, Type::double_) == nullptr) return std::nullopt;
  return decodeInstant(key);
}

}  // namespace platform
