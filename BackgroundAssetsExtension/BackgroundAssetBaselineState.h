// The downloader's own reader of "baseline-state.json", the file in which the brand service
// records that the seed archive was unpacked. The downloader never writes it; it only asks whether
// a valid baseline exists, so that it does not fetch the archive again.
//
// The record has the file's members, keys and JSON types: "schemaVersion" (integer), "format"
// (text), "watermark" (text), "isExtracted" (true or false), and the optional "source" (text;
// null reads as absent) and "activatedAt" (number of seconds since 2001-01-01 UTC). It is decoded
// by the brand service's own decoder (BaselineStateFile.h), so the two never disagree on whether
// a file decodes; only the validity rule below is the downloader's. Values; thread-safe; nothing
// throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "BrandAssetFiles/BaselineStateFile.h"

namespace quillory {

struct BackgroundAssetBaselineState : BaselineStateFile {
  // Schema version 1, format "webp", extracted, and a watermark that is not empty once white
  // space and line breaks are trimmed from both ends (stricter than the brand service, which
  // accepts a watermark of blanks).
  [[nodiscard]] bool isValid() const;

  // The record of one JSON document; nullopt when it does not decode.
  [[nodiscard]] static std::optional<BackgroundAssetBaselineState> decode(std::string_view json);
  // Reads and decodes the file; nullopt when it cannot be read or does not decode.
  [[nodiscard]] static std::optional<BackgroundAssetBaselineState> load(
      const std::filesystem::path& file);
};

}  // namespace quillory
