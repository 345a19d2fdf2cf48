#include "BrandAssetFiles/BaselineStateFile.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <limits>

#include "platform/foundation/JSON.h"

namespace quillory {
namespace {

namespace json = boost::json;

// An integer JSON number; a number with a fraction is not one (1.0 is).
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

}  // namespace

std::optional<BaselineStateFile> BaselineStateFile::decode(std::string_view text) {
  boost::system::error_code ec;
  const json::value document = json::parse(text, ec, {}, platform::jsonio::parseOptions());
  if (ec || !document.is_object()) return std::nullopt;
  const json::object& object = document.get_object();

  const json::value* schema = object.if_contains("schemaVersion");
  const json::value* format = object.if_contains("format");
  const json::value* watermark = object.if_contains("watermark");
  const json::value* extracted = object.if_contains("isExtracted");
  if (schema == nullptr || format == nullptr || watermark == nullptr || extracted == nullptr) {
    return std::nullopt;
  }
  const auto version = integerValue(*schema);
  if (!version || !format->is_string() || !watermark->is_string() || !extracted->is_bool()) {
    return std::nullopt;
  }
  BaselineStateFile state;
  state.schemaVersion = *version;
  state.format = format->get_string();
  state.watermark = watermark->get_string();
  state.isExtracted = extracted->get_bool();

  if (const json::value* source = object.if_contains("source"); source && !source->is_null()) {
    if (!source->is_string()) return std::nullopt;
    state.source = std::string(source->get_string());
  }
  if (const json::value* at = object.if_contains("activatedAt"); at && !at->is_null()) {
    if (!at->is_number()) return std::nullopt;
    const double seconds = at->to_number<double>();
    // A number too large for a double has no value, as in every JSON reader of the system.
    if (!std::isfinite(seconds)) return std::nullopt;
    state.activatedAt = platform::Instant{seconds};
  }
  return state;
}

}  // namespace quillory
