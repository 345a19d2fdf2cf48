// A brand's logo as a picture and as bytes.
//
// Both read the logo files of the asset directory synchronously on the caller's thread and cache
// nothing: the WebP logo `localImageURL` when it can be read and is not empty, else the legacy PNG
// `legacyLocalImageURL`. The brand service may replace the files at any time; a call reads what
// is there at that moment. Safe on any thread.
#pragma once

#include <stdexcept>
#include <string>

#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandAssetLocations.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Image.h"

namespace quillory {

// The logo picture; never fails. Bytes that do not decode give the empty picture. When neither
// file can be read, logs one info line (label "BrandManagerImageLogger") naming the brand's
// folder and the PNG read error, and gives the empty picture. A WebP file that is present and
// non-empty but does not decode gives the empty picture without trying the PNG file.
[[nodiscard]] platform::Image imageForBrand(const Brand& brand);
[[nodiscard]] platform::Image imageForBrand(const Brand& brand,
                                            const BrandAssetLocations& locations);

// The read error of the legacy logo file, thrown when no logo bytes can be had.
class LogoFileReadError : public std::runtime_error {
 public:
  explicit LogoFileReadError(platform::Error error)
      : std::runtime_error(error.description), error_(std::move(error)) {}
  [[nodiscard]] const platform::Error& error() const { return error_; }

 private:
  platform::Error error_;
};

// The logo file's bytes: the WebP file's when it reads and is not empty, else the PNG file's
// (possibly none). Throws LogoFileReadError when the PNG file cannot be read.
[[nodiscard]] platform::Data dataForBrand(const Brand& brand);
[[nodiscard]] platform::Data dataForBrand(const Brand& brand, const BrandAssetLocations& locations);

}  // namespace quillory
