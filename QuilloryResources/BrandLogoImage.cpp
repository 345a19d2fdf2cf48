#include "QuilloryResources/BrandLogoImage.h"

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
platform::Result<std::string> readLogo(const Brand& brand, const BrandAssetLocations& locations) {
  auto webp = FileManager::contentsOfFile(locations.localImageURL(brand).fileSystemPath());
  if (webp.ok() && !webp->empty()) return webp;
  return FileManager::contentsOfFile(locations.legacyLocalImageURL(brand).fileSystemPath());
}

}  // namespace

platform::Image imageForBrand(const Brand& brand) {
  return imageForBrand(brand, BrandAssetLocations::defaultLocations());
}

platform::Image imageForBrand(const Brand& brand, const BrandAssetLocations& locations) {
  auto bytes = readLogo(brand, locations);
  if (!bytes.ok()) {
    imageLogger().info(PLATFORM_LOG_SITE("QuilloryResources"), [&] {
      return "Image initialisation error for brand " + brand.folder + ": " +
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
