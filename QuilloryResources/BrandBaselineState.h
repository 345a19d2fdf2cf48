// The record of "baseline-state.json": it states that the seed archive was unpacked into the asset
// directory, and with which catalog version.
//
// File format (one JSON object, UTF-8; key order and spacing carry no meaning):
//   "schemaVersion"  integer, required (1)
//   "format"         string, required ("webp")
//   "watermark"      string, required (the catalog version)
//   "isExtracted"    true or false, required
//   "source"         string, optional; null reads as absent, absent is not written
//   "activatedAt"    number, optional: seconds since 2001-01-01 00:00:00 UTC, any finite value
// Unknown keys are ignored at any depth; a missing required key or a value of another JSON type
// ("1" for "schemaVersion", 1.5 for it, "true" for "isExtracted") fails the whole decoding. The
// background-assets downloader reads the file through the same decoder (BaselineStateFile.h).
//
// The initializer trims white space and line breaks around the watermark; decoding keeps the
// file's text unchanged, so files of other writers may carry a blank watermark, which
// `isValidBaseline` accepts. A plain value: copy it and use it on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BrandAssetFiles/BaselineStateFile.h"
#include "platform/foundation/URL.h"

namespace quillory {

struct BrandBaselineState : BaselineStateFile {
  static constexpr std::int64_t currentSchemaVersion = 1;

  // Stores every member unchanged but the watermark, which is trimmed of white space and line
  // breaks at both ends.
  BrandBaselineState(std::int64_t schemaVersion, std::string format, std::string_view watermark,
                     bool isExtracted, std::optional<std::string> source,
                     std::optional<platform::Instant> activatedAt);

  // The record of the file at `url`; nullopt when it cannot be read or does not decode. Logs
  // nothing.
  [[nodiscard]] static std::optional<BrandBaselineState> load(const platform::URL& url);

  // The JSON text of the record (compact); nullopt when the text does not decode as above.
  [[nodiscard]] std::string encode() const;
  [[nodiscard]] static std::optional<BrandBaselineState> decode(std::string_view json);

  // Schema version 1, format exactly "webp", extracted, and a watermark that is not empty (not
  // trimmed here: a blank counts as present).
  [[nodiscard]] bool isValidBaseline() const;

  friend bool operator==(const BrandBaselineState&, const BrandBaselineState&) = default;

 private:
  explicit BrandBaselineState(BaselineStateFile file) : BaselineStateFile(std::move(file)) {}
};

}  // namespace quillory
