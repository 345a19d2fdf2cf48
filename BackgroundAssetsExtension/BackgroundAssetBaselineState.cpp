#include "BackgroundAssetsExtension/BackgroundAssetBaselineState.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <limits>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"

namespace quillory {
namespace {

namespace json = boost::json;

// An integer number; a number with a fraction is not one.
std::optional<std::int64_t> integer(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    const double d = v.get_double();
    if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

bool BackgroundAssetBaselineState::isValid() const {
  return schemaVersion == 1 && format == "webp" && isExtracted &&
         !platform::text::trimming(watermark, platform::text::CharacterSet::whitespacesAndNewlines)
              .empty();
}

std::optional<BackgroundAssetBaselineState> BackgroundAssetBaselineState::decode(
    std::string_view text) {
  boost::system::error_code ec;
  const json::value root = json::parse(text, ec);
  if (ec || !root.is_object()) return std::nullopt;
  const json::object& o = root.get_object();

  BackgroundAssetBaselineState state;
  const json::value* schema = o.if_contains("schemaVersion");
  const json::value* format = o.if_contains("format");
  const json::value* watermark = o.if_contains("watermark");
  const json::value* extracted = o.if_contains("isExtracted");
  if (schema == nullptr || format == nullptr || watermark == nullptr || extracted == nullptr) {
    return std::nullopt;
  }
  const auto version = integer(*schema);
  if (!version || !format->is_string() || !watermark->is_string() || !extracted->is_bool()) {
    return std::nullopt;
  }
  state.schemaVersion = *version;
  state.format = format->get_string();
  state.watermark = watermark->get_string();
  state.isExtracted = extracted->get_bool();

  if (const json::value* source = o.if_contains("source"); source && !source->is_null()) {
    if (!source->is_string()) return std::nullopt;
    state.source = std::string(source->get_string());
  }
  if (const json::value* at = o.if_contains("activatedAt"); at && !at->is_null()) {
    if (!at->is_number()) return std::nullopt;
    state.activatedAt = at->to_number<double>();
  }
  return state;
}

std::optional<BackgroundAssetBaselineState> BackgroundAssetBaselineState::load(
    const std::filesystem::path& file) {
  platform::Result<std::string> bytes = platform::FileManager::contentsOfFile(file);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

}  // namespace quillory
