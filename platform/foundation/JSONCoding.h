// A JSON encoder and decoder with the platform's default strategies.
//
// Values: texts are strings, flags booleans, numbers numbers; instants are seconds since
// 2001-01-01 00:00:00 UTC, UUIDs hyphenated upper-case text (either case read), bytes Base64 text.
// The encoder writes numbers in their shortest form that reads back the same and, with
// `sortedKeys`, the keys of every object in code-point order.
//
// The decoder raises `DecodingError` as the platform's decoder does: a missing key is
// keyNotFound, a null where a value is required valueNotFound, a JSON value of the wrong kind
// typeMismatch, and a value of the right kind that cannot be read (bad Base64, bad UUID, a number
// out of range, malformed JSON) dataCorrupted. Keys match by their exact text only.
#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/UUID.h"

namespace platform {

struct JSONEncoder {
  bool sortedKeys = false;
  [[nodiscard]] std::string encode(const boost::json::value& value) const;
};

// Value forms of the default strategies.
[[nodiscard]] boost::json::value jsonDate(std::chrono::system_clock::time_point date);
[[nodiscard]] boost::json::value jsonInstant(Instant instant);
[[nodiscard]] boost::json::value jsonUUID(const UUID& uuid);
[[nodiscard]] boost::json::value jsonData(const Data& data);

struct JSONDecoder {
  // Parses `text`, nested at most jsonio::kMaxDepth deep; malformed JSON raises dataCorrupted.
  [[nodiscard]] boost::json::value parse(std::string_view text) const;
};

// Reads the keys of one JSON object; `path` names the object in errors ("items[0].locations[1]").
class KeyedDecodingContainer {
 public:
  KeyedDecodingContainer(const boost::json::value& value, std::string path);

  [[nodiscard]] bool contains(std::string_view key) const;

  [[nodiscard]] std::string decodeString(std::string_view key) const;
  [[nodiscard]] bool decodeBool(std::string_view key) const;
  [[nodiscard]] double decodeDouble(std::string_view key) const;
  // An integral number (1e3 and 1000.0 count, 1.5 does not) within 64 bits.
  [[nodiscard]] std::int64_t decodeInt64(std::string_view key) const;
  [[nodiscard]] UUID decodeUUID(std::string_view key) const;
  // Any finite number of seconds, kept as it was written.
  [[nodiscard]] Instant decodeInstant(std::string_view key) const;
  [[nodiscard]] const boost::json::array& decodeArray(std::string_view key) const;

  [[nodiscard]] std::optional<std::string> decodeStringIfPresent(std::string_view key) const;
  [[nodiscard]] std::optional<bool> decodeBoolIfPresent(std::string_view key) const;
  [[nodiscard]] std::optional<std::int16_t> decodeInt16IfPresent(std::string_view key) const;
  [[nodiscard]] std::optional<Data> decodeDataIfPresent(std::string_view key) const;
  [[nodiscard]] std::optional<Instant> decodeInstantIfPresent(std::string_view key) const;

  [[nodiscard]] std::string pathOf(std::string_view key) const;

 private:
  // The value under `key`: nullptr when absent; raises valueNotFound for null when `required`.
  const boost::json::value* find(std::string_view key, bool required,
                                 DecodingError::Type type) const;

  const boost::json::object* object_;
  std::string path_;
};

}  // namespace platform
