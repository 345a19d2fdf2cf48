#include "QuilloryResources/BrandBaselineBootstrapper.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandBaselineState.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"
#include "platform/zip/ZipReader.h"

namespace fs = std::filesystem;

namespace quillory {
namespace {

using platform::FileManager;

#define SITE PLATFORM_LOG_SITE("QuilloryResources")

// The three ways an archive can fail its own checks, and any platform error, with the text
// that the failure line shows.
struct ActivationError {
  std::string description;
};

const ActivationError kInvalidArchiveLayout{"The bootstrap archive layout is invalid."};
const ActivationError kInvalidWatermark{"The bootstrap archive watermark is missing or empty."};
const ActivationError kMissingWebPImages{"The bootstrap archive does not contain any WebP images."};

void check(const platform::Status& status) {
  if (status) throw ActivationError{status->localizedDescription()};
}

template <class T>
T check(platform::Result<T> result) {
  if (!result) throw ActivationError{result.error().localizedDescription()};
  return std::move(*result);
}

const char* flag(bool value) { return value ? "true" : "false"; }

std::string lowercasedExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return platform::text::lowercased(extension);
}

// Deletes the legacy PNG logos beside the new ones; a failure only leaves a file behind.
void removeLegacyPNGFiles(const fs::path& localImages) {
  platform::Result<std::vector<fs::path>> entries = FileManager::contentsOfDirectory(localImages);
  if (!entries) return;
  for (const fs::path& entry : *entries) {
    if (lowercasedExtension(entry) == "png") (void)FileManager::removeItem(entry);
  }
}

void refuseLinks(const fs::path& staging) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(staging, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) throw kInvalidArchiveLayout;
  }
  if (ec) throw ActivationError{platform::posixError(ec, "list folder", staging).description};
}

bool hasArchiveLayout(const fs::path& folder) {
  return FileManager::fileExists(folder / "processed_brands.json") &&
         FileManager::fileExists(folder / "watermark.txt") &&
         FileManager::fileExists(folder / "processed_images");
}

}  // namespace

fs::path BrandBaselineBootstrapper::resolveExtractedRoot(const fs::path& staging) const {
  if (hasArchiveLayout(staging)) {
    log_.info(SITE, "Archive contents found at staging root");
    return staging;
  }
  std::vector<fs::path> folders;
  for (const fs::path& entry : check(FileManager::contentsOfDirectory(staging))) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(entry, ec);
    if (!ec && fs::is_directory(status)) folders.push_back(entry);
  }
  if (folders.size() == 1 && hasArchiveLayout(folders.front())) {
    log_.info(SITE, "Archive contents found in nested directory " +
                        folders.front().filename().string());
    return folders.front();
  }
  throw kInvalidArchiveLayout;
}

BrandBaselineBootstrapper::BrandBaselineBootstrapper(BrandAssetLocations locations,
                                                     platform::Logger log)
    : locations_(std::move(locations)), log_(std::move(log)) {}

bool BrandBaselineBootstrapper::activateSeedZipIfNeeded() const {
  const fs::path seedZip = locations_.seedZipURL().fileSystemPath();
  const fs::path staging = locations_.baselineStagingDirectory().fileSystemPath();
  const fs::path localImages = locations_.localImagesDirectory().fileSystemPath();
  const fs::path brandsFile = locations_.localBrandsURL().fileSystemPath();
  const fs::path watermarkFile = locations_.localWatermarkURL().fileSystemPath();
  const fs::path stateFile = locations_.baselineStateURL().fileSystemPath();

  log_.info(SITE, "Checking for staged WebP baseline zip at " + seedZip.string());
  if (!FileManager::fileExists(seedZip)) {
    log_.info(SITE, std::string("No staged logos.zip found. baselineStateExists=") +
                        flag(FileManager::fileExists(stateFile)) +
                        " localBrandsExist=" + flag(FileManager::fileExists(brandsFile)) +
                        " localImagesExist=" + flag(FileManager::fileExists(localImages)));
    return false;
  }
  log_.info(SITE, "Found staged logos.zip. Preparing extraction staging directory at " +
                      staging.string());

  try {
    // A fresh scratch folder for every attempt.
    if (FileManager::fileExists(staging)) check(FileManager::removeItem(staging));
    check(FileManager::createDirectory(staging, true));

    log_.info(SITE, "Unzipping logos.zip into staging directory");
    check(platform::ZipReader::unzipFile(seedZip, staging));
    refuseLinks(staging);

    const fs::path root = resolveExtractedRoot(staging);
    log_.info(SITE, "Resolved extracted root at " + root.string());

    const std::string catalogBytes = check(FileManager::contentsOfFile(root / "processed_brands.json"));
    BrandCatalog catalog;
    try {
      catalog = decodeCatalog(catalogBytes);
    } catch (const DecodingError& e) {
      throw ActivationError{e.localizedDescription()};
    }
    log_.info(SITE, "Validated processed_brands.json with " + std::to_string(catalog.size()) +
                        " brands");

    const std::string rawWatermark = check(FileManager::contentsOfFile(root / "watermark.txt"));
    if (!platform::text::isValidUTF8(rawWatermark)) {
      throw ActivationError{"The file \"watermark.txt\" couldn't be opened because the text "
                            "encoding of its contents can't be determined."};
    }
    const std::string watermark = platform::text::trimming(
        rawWatermark, platform::text::CharacterSet::whitespacesAndNewlines);
    if (watermark.empty()) throw kInvalidWatermark;
    log_.info(SITE, "Validated watermark " + watermark);

    const fs::path images = root / "processed_images";
    std::size_t webp = 0;
    for (const fs::path& entry : check(FileManager::contentsOfDirectory(images))) {
      if (lowercasedExtension(entry) == "webp") ++webp;
    }
    if (webp == 0) throw kMissingWebPImages;
    log_.info(SITE, "Validated extracted WebP corpus with " + std::to_string(webp) + " files");

    const fs::path replacement = staging / "local_images";
    if (FileManager::fileExists(replacement)) check(FileManager::removeItem(replacement));
    check(FileManager::moveItem(images, replacement));
    log_.info(SITE, "Moved extracted images into replacement directory at " +
                        replacement.string());

    if (FileManager::fileExists(localImages)) {
      log_.info(SITE, "Replacing existing local_images directory at " + localImages.string());
      check(FileManager::replaceItemAt(localImages, replacement));
    } else {
      log_.info(SITE, "Installing new local_images directory at " + localImages.string());
      check(FileManager::moveItem(replacement, localImages));
    }

    check(FileManager::writeAtomically(brandsFile, catalogBytes));
    log_.info(SITE, "Wrote local brands catalog to " + brandsFile.string());
    check(FileManager::writeAtomically(watermarkFile, watermark));
    log_.info(SITE, "Wrote local watermark to " + watermarkFile.string());

    const BrandBaselineState state(BrandBaselineState::currentSchemaVersion, "webp", watermark,
                                   true, std::string("backgroundAssets"),
                                   std::chrono::system_clock::now());
    check(FileManager::writeAtomically(stateFile, state.encode()));
    log_.info(SITE, "Wrote baseline state to " + stateFile.string());

    removeLegacyPNGFiles(localImages);
    log_.info(SITE, "Removed any legacy PNG files from " + localImages.string());

    check(FileManager::removeItem(seedZip));
  } catch (const ActivationError& e) {
    log_.error(SITE, "Failed to activate WebP baseline from " + seedZip.string() + ": " +
                         e.description);
    (void)FileManager::removeItem(seedZip);
    (void)FileManager::removeItem(staging);
    return false;
  }
  log_.info(SITE, "Activated WebP baseline from logos.zip");
  (void)FileManager::removeItem(staging);
  return true;
}

}  // namespace quillory
