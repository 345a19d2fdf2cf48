// The brand record, and the brand catalog (folder name -> brand) with its JSON form, the format of
// "brands.json" and "processed_brands.json". Decoding is BrandCatalogDecoder.cpp.
//
// A `Brand` is a plain value. Its identity (`id()`) is its name; equality compares all eight
// members. A brand decodes as a keyed decoding would: the members are read in the order "name",
// "folder", "url", "tld", "color" (strings), "modified" (an integer; 1e3 and 1000.0 count, 1.5
// does not), "old_folder" (string), all required, then "desaturate" (optional boolean, absent or
// null means false); the first required key that is missing, null or of another type fails the
// decoding with a `DecodingError` naming that key. Other keys are ignored.
//
// A catalog decodes as a whole or not at all: one bad brand fails it. As for the card list, of
// repeated keys the last one counts, and nesting deeper than platform::jsonio::kMaxDepth fails.
// Lookups by folder use the catalog's member names, which nothing checks against the brands' own
// `folder`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/DecodingError.h"

namespace quillory {

struct Brand {
  std::string name;
  std::string folder;
  std::string url;
  std::string tld;
  std::string color;
  std::int64_t modified = 0;
  std::string oldFolder;
  bool desaturate = false;

  [[nodiscard]] const std::string& id() const { return name; }

  friend bool operator==(const Brand&, const Brand&) = default;
};

// Folder name -> brand.
using BrandCatalog = std::unordered_map<std::string, Brand>;

// The failure of a keyed decoding: the system's one decoding error type.
using DecodingError = platform::DecodingError;

// ---- Decoding
// Throws DecodingError, also for text that is not JSON.
[[nodiscard]] BrandCatalog decodeCatalog(std::string_view json);
// The catalog file at `path`, decoded as it is read (the text is never held whole): nullopt when
// the file cannot be read; throws DecodingError as decodeCatalog.
[[nodiscard]] std::optional<BrandCatalog> decodeCatalogFile(const std::filesystem::path& path);
// nullopt instead of throwing.
[[nodiscard]] std::optional<BrandCatalog> tryDecodeCatalog(std::string_view json);

// ---- Encoding
// Compact JSON text; member order is not fixed. Each brand holds all eight keys in the order
// "name", "folder", "url", "tld", "color", "modified", "desaturate", "old_folder"; "desaturate"
// and "old_folder" are written even when false and empty.
[[nodiscard]] std::string encodeCatalog(const BrandCatalog& catalog);

}  // namespace quillory
