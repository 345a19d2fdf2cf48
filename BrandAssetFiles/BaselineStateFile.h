// The one reader of "baseline-state.json", the file in which the brand service records that the
// seed archive was unpacked into the asset directory. The brand service and the background-assets
// downloader (another process) both read it through this decoder, so they never disagree on
// whether a file decodes; each then judges validity by its own rule.
//
// File format (one JSON object, UTF-8; key order and spacing carry no meaning):
//   "schemaVersion"  integer, required (a number with a fraction is none; 1.0 reads as 1)
//   "format"         string, required
//   "watermark"      string, required (kept as written, blanks included)
//   "isExtracted"    true or false, required
//   "source"         string, optional; null reads as absent
//   "activatedAt"    number, optional; null reads as absent: seconds since 2001-01-01 00:00:00
//                    UTC, any finite value
// Keys the reader does not know are ignored wherever they are, also nested deep inside a value;
// only nesting deeper than the platform's JSON limit fails the file, as for every JSON reader of
// the system. Of a repeated key the last one counts. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Instant.h"

namespace quillory {

struct BaselineStateFile {
  std::int64_t schemaVersion = 0;
  std::string format;
  std::string watermark;
  bool isExtracted = false;
  std::optional<std::string> source;
  std::optional<platform::Instant> activatedAt;

  // nullopt when `json` is not such an object.
  [[nodiscard]] static std::optional<BaselineStateFile> decode(std::string_view json);
  // Throws platform::DecodingError, which says why `json` is not such an object.
  [[nodiscard]] static BaselineStateFile decodeOrThrow(std::string_view json);

  friend bool operator==(const BaselineStateFile&, const BaselineStateFile&) = default;
};

}  // namespace quillory
