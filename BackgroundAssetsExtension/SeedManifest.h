// Finding the seed archive in the background-assets manifest.
//
// The manifest that the system hands to the downloader is JSON of a shape this program does not
// fix. The search visits every JSON object in it (an object before the objects nested in it,
// arrays in order) and takes the first one that describes "logos.zip" with a usable URL and size:
//
//   the object is the archive's entry when the first non-empty text among its match keys
//   ("identifier", "id", "name", "fileName", "path"), or among its URL keys ("url",
//   "downloadURL", "sourceURL", "assetURL"), contains "logos.zip" in any letter case;
//   its URL is the first non-empty text among the URL keys, and must be an absolute URL;
//   its size is the first of "compressedBytes", "compressed_bytes", "fileSize", "size",
//   "contentLength", "bytes", "compressedSize" that holds a number (cut toward zero; true and
//   false count as 1 and 0) or a text of one signed decimal integer in the 64-bit range;
//   its identifier is the first non-empty text among "identifier", "id", "name", "fileName", else
//   "logos.zip".
//
// Pure functions of the document; thread-safe; nothing throws and nothing is logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

namespace quillory {

struct SeedDownload {
  std::string identifier;
  platform::URL url;
  std::int64_t fileSize = 0;  // as the manifest states it, in bytes
};

// The seed archive's entry of the manifest at `manifestURL` (a file URL); nullopt when the file
// cannot be read, is not a JSON object or array, or describes no usable seed archive.
[[nodiscard]] std::optional<SeedDownload> parseSeedManifest(const platform::URL& manifestURL);

// The same search over the manifest's bytes.
[[nodiscard]] std::optional<SeedDownload> seedDownloadFromManifest(std::string_view manifest);

}  // namespace quillory
