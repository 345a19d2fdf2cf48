#include "QuilloryResources/BrandLogoImage.h"

#include "QuilloryResources/detail/QuotedText.h"
#include "platform/foundation/FileManager.h"
#include "platform/logging/Logger.h"

using platform::FileManager;

namespace quillory {
namespace {

const platform::Logger& imageLogger() {
  static const platform::Logger logger("BrandManagerImageLogger");
  return logger;
}

// The WebP bytes when readable and non-empty, else the PNG read (which may fail or be empty).
// A brand whose folder is no plain file name has no logo files: nothing is read for it.
platform::Result<std::string> readLogo(const Brand& brand, const BrandAssetLocations& locations) {
  const auto webpURL = locations.localImageURL(brand);
  const auto pngURL = locations.legacyLocalImageURL(brand);
  if (!webpURL || !pngURL) {
    return platform::Error{platform::kCocoaErrorDomain, platform::kFileReadInvalidFileNameError,
                           "The brand's folder is not a plain file name."};
  }
  auto webp = FileManager::contentsOfFile(webpURL->fileSystemPath());
  if (webp.ok() && !webp->empty()) return webp;
  return FileManager::contentsOfFile(pngURL->fileSystemPath());
}

}  // namespace

platform::Image imageForBrand(const Brand& brand) {
  return imageForBrand(brand, BrandAssetLocations::defaultLocations());
}

platform::Image imageForBrand(const Brand& brand, const BrandAssetLocations& locations) {
  auto bytes = readLogo(brand, locations);
  if (!bytes.ok()) {
    imageLogger().info(PLATFORM_LOG_SITE("QuilloryResources"), [&] {
      // The folder is server text: quoted when it is not a plain name, so it cannot forge a line.
      const std::string folder = BrandAssetLocations::isPlainFolderName(brand.folder)
                                     ? brand.folder
                                     : detail::quotedForLog(brand.folder);
      return "Image initialisation error for brand " + folder + ": " +
             bytes.error().localizedDescription();
    });
    return platform::Image();
  }
  return platform::Image::fromData(*bytes).value_or(platform::Image());
}

platform::Data dataForBrand(const Brand& brand) {
  return dataForBrand(brand, BrandAssetLocations::defaultLocations());
}

platform::Data dataForBrand(const Brand& brand, const BrandAssetLocations& locations) {
  auto bytes = readLogo(brand, locations);
  if (!bytes.ok()) throw LogoFileReadError(bytes.error());
  return platform::Data(bytes->begin(), bytes->end());
}

}  // namespace quillory
