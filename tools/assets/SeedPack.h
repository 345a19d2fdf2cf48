// Makes an asset server root from a folder of logos:
//   processed_brands.json   the catalog (folder name -> brand)
//   processed_images/       one "<folder>.webp" per brand
//   watermark.txt           the catalog version, without a line break
//   logos.zip               the seed archive: the three items above at its top level
//
// The catalog is "brands.json" of the logo folder when it has one (each brand's logo is then
// "<key>.webp" of the folder, and a missing logo is an error); otherwise one brand per visible
// "*.webp" file, named and filed by the file's name without extension. A logo's extension may
// be in any case ("Lumen.WEBP"); the root always holds it as "<key>.webp", the name the app asks
// for, and two candidates that differ only in case are an error. Without a given watermark
// the version is a digest of the catalog and the logos, so packing the same logos twice gives the
// same version. Existing items of the root are replaced; other files there are left alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace quillory::assets {

struct PackResult {
  std::size_t brands = 0;
  std::string watermark;
};

[[nodiscard]] platform::Result<PackResult> packServerRoot(
    const std::filesystem::path& logos, const std::filesystem::path& root,
    const std::optional<std::string>& watermark);

}  // namespace quillory::assets
