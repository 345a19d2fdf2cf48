#include "QuilloryResources/BrandBaselineState.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Text.h"

namespace quillory {
namespace {

namespace json = boost::json;

// An integer JSON number; a float is accepted only when it has no fraction (1.0 reads as 1).
std::optional<std::int64_t> integerValue(const json::value& value) {
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64()) {
    if (value.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value.get_uint64());
  }
  if (value.is_double()) {
    const double d = value.get_double();
    if (std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> numberValue(const json::value& value) {
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  if (value.is_double()) return value.get_double();
  return std::nullopt;
}

// A number in its shortest text that reads back the same ("810000000.5", not "8.100000005E8").
std::string numberText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// Instants as seconds since the reference date, computed in whole nanoseconds: going through
// seconds since 1970 as a double would lose the fraction's last digits.
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

double secondsSinceReferenceDate(platform::Date date) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
  return static_cast<double>(nanos.count() -
                             platform::kReferenceDateUnixSeconds * kNanosPerSecond) /
         static_cast<double>(kNanosPerSecond);
}

platform::Date dateSinceReferenceDate(double seconds) {
  const auto nanos =
      std::chrono::nanoseconds(std::llround(seconds * static_cast<double>(kNanosPerSecond)) +
                               platform::kReferenceDateUnixSeconds * kNanosPerSecond);
  return platform::Date(std::chrono::duration_cast<platform::Date::duration>(nanos));
}

}  // namespace

BrandBaselineState::BrandBaselineState(std::int64_t schemaVersion, std::string format,
                                       std::string_view watermark, bool isExtracted,
                                       std::optional<std::string> source,
                                       std::optional<platform::Date> activatedAt)
    : schemaVersion(schemaVersion),
      format(std::move(format)),
      watermark(platform::text::trimming(watermark,
                                         platform::text::CharacterSet::whitespacesAndNewlines)),
      isExtracted(isExtracted),
      source(std::move(source)),
      activatedAt(activatedAt) {}

std::optional<BrandBaselineState> BrandBaselineState::load(const platform::URL& url) {
  auto bytes = platform::FileManager::contentsOfFile(url.fileSystemPath());
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

std::optional<BrandBaselineState> BrandBaselineState::decode(std::string_view text) {
  boost::system::error_code ec;
  json::value document = json::parse(text, ec);
  if (ec || !document.is_object()) return std::nullopt;
  const json::object& object = document.as_object();

  BrandBaselineState state;
  const json::value* schema = object.if_contains("schemaVersion");
  const json::value* format = object.if_contains("format");
  const json::value* watermark = object.if_contains("watermark");
  const json::value* extracted = object.if_contains("isExtracted");
  if (schema == nullptr || format == nullptr || watermark == nullptr || extracted == nullptr) {
    return std::nullopt;
  }
  auto version = integerValue(*schema);
  if (!version || !format->is_string() || !watermark->is_string() || !extracted->is_bool()) {
    return std::nullopt;
  }
  state.schemaVersion = *version;
  state.format = std::string(format->get_string());
  state.watermark = std::string(watermark->get_string());
  state.isExtracted = extracted->get_bool();

  if (const json::value* source = object.if_contains("source"); source && !source->is_null()) {
    if (!source->is_string()) return std::nullopt;
    state.source = std::string(source->get_string());
  }
  if (const json::value* activated = object.if_contains("activatedAt");
      activated && !activated->is_null()) {
    auto seconds = numberValue(*activated);
    if (!seconds) return std::nullopt;
    if (std::abs(*seconds) > 9.0e9) return std::nullopt;  // beyond what a date can hold here
    state.activatedAt = dateSinceReferenceDate(*seconds);
  }
  return state;
}

std::string BrandBaselineState::encode() const {
  std::string text = "{\"schemaVersion\":" + std::to_string(schemaVersion);
  text += ",\"format\":" + json::serialize(json::value(format));
  text += ",\"watermark\":" + json::serialize(json::value(watermark));
  text += std::string(",\"isExtracted\":") + (isExtracted ? "true" : "false");
  if (source) text += ",\"source\":" + json::serialize(json::value(*source));
  if (activatedAt) {
    text += ",\"activatedAt\":" + numberText(secondsSinceReferenceDate(*activatedAt));
  }
  text += "}";
  return text;
}

bool BrandBaselineState::isValidBaseline() const {
  return schemaVersion == currentSchemaVersion && format == "webp" && isExtracted &&
         !watermark.empty();
}

}  // namespace quillory
