/*
 * Activates a staged seed archive in one pass. The pass unpacks it into the scratch folder and
 * refuses links. It then finds the content root and checks the catalog, the watermark and the WebP
 * count before anything in the asset directory is touched. The `check` helpers turn every failed
 * platform status or result into an ActivationError, so any failing step leaves the try block for
 * the single catch. That catch logs, deletes the archive and the scratch folder, and returns
 * false. Installation follows a fixed order: logo folder, catalog, watermark, and the state file
 * last.
 */
#include "QuilloryResources/BrandBaselineBootstrapper.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BrandRecord/Brand.h"
#include "QuilloryResources/BrandAssetLimits.h"
#include "QuilloryResources/BrandBaselineState.h"
#include "QuilloryResources/detail/QuotedText.h"
#include "QuilloryResources/detail/UnprotectedFiles.h"
#include "platform/foundation/DateFormatter.h"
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
  // The text shown after the archive path in the error log line.
  std::string description;
};

// Thrown as copies, so these constants themselves never change between attempts.
const ActivationError kInvalidArchiveLayout{"The bootstrap archive layout is invalid."};
const ActivationError kInvalidWatermark{"The bootstrap archive watermark is missing or empty."};
const ActivationError kMissingWebPImages{"The bootstrap archive does not contain any WebP images."};

// Turns a failed platform status into an ActivationError carrying its localized description, so
// the one catch in activateSeedZipIfNeeded handles every platform failure alike.
void check(const platform::Status& status) {
  if (!status.ok()) throw ActivationError{status.error().localizedDescription()};
}

// Moves the value out of a successful result; on failure it throws like the status overload.
template <class T>
T check(platform::Result<T> result) {
  if (!result) throw ActivationError{result.error().localizedDescription()};
  return std::move(*result);
}

const char* flag(bool value) { return value ? "true" : "false"; }

// Strips the leading dot and lower-cases: "a/Logo.WEBP" has the extension ".WEBP", which gives
// "webp"; a name without an extension gives an empty text.
std::string lowercasedExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return platform::text::lowercased(extension);
}

// The catalog file's brands, as the catalog's readers see them (a repeated key is one brand);
// throws when it would not decode as a catalog. Decoded as it is read: the text of a large
// catalog is never held whole.
BrandCatalog checkCatalog(const fs::path& file) {
  // A DecodingError becomes an ActivationError with the decoder's message; an empty result is
  // reported instead as a read failure.
  std::optional<BrandCatalog> catalog;
  try {
    catalog = decodeCatalogFile(file);
  } catch (const DecodingError& e) {
    throw ActivationError{e.localizedDescription()};
  }
  // Uses errno as it stands after the decode call as the error text.
  if (!catalog) throw ActivationError{platform::posixError(errno, "read", file).description};
  return std::move(*catalog);
}

// Deletes the legacy PNG logos beside the new ones; a failure only leaves a file behind.
void removeLegacyPNGFiles(const fs::path& localImages) {
  // Collected first and deleted afterwards, so the folder is not changed while it is being listed;
  // a listing error just ends the collection early.
  std::vector<fs::path> legacy;
  std::error_code ec;
  for (fs::directory_iterator it(localImages, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (lowercasedExtension(it->path()) == "png") legacy.push_back(it->path());
  }
  // Results are discarded, so nothing here can send a finished activation into the catch; this
  // runs after the state file was written.
  for (const fs::path& entry : legacy) (void)FileManager::removeItem(entry);
}

// Walks the whole unpacked tree. A link at any depth fails with the layout error, because
// is_symlink looks at the entry itself and not at its target.
void refuseLinks(const fs::path& staging) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(staging, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) throw kInvalidArchiveLayout;
  }
  // A listing error, at the start or midway, is reported rather than taken for an empty tree.
  if (ec) throw ActivationError{platform::posixError(ec, "list folder", staging).description};
}

// Renames `folder` to a free name beside it.
fs::path moveAside(const fs::path& folder) {
  // Tries archive-root-0, archive-root-1 and so on in the folder's parent until a name is free.
  // For a root at staging/local_images the parent is staging, so the moved root stays inside the
  // scratch folder.
  for (int n = 0;; ++n) {
    fs::path aside = folder.parent_path() / ("archive-root-" + std::to_string(n));
    if (FileManager::fileExists(aside)) continue;
    check(FileManager::moveItem(folder, aside));
    return aside;
  }
}

// An archive entry may be as large as the same file fetched from the server; the rest are logos.
std::uint64_t archiveEntryLimit(const std::vector<std::string>& components) {
  // Only the last path component counts: "x/processed_brands.json" also gets the catalog limit. An
  // entry with no components gets the logo limit.
  const std::string name = components.empty() ? std::string() : components.back();
  if (name == "processed_brands.json") return kCatalogByteLimit;
  if (name == "watermark.txt") return kWatermarkByteLimit;
  return kLogoByteLimit;
}

// Existence only; the kind and content of each entry are checked later in activateSeedZipIfNeeded.
bool hasArchiveLayout(const fs::path& folder) {
  return FileManager::fileExists(folder / "processed_brands.json") &&
         FileManager::fileExists(folder / "watermark.txt") &&
         FileManager::fileExists(folder / "processed_images");
}

}  // namespace

fs::path BrandBaselineBootstrapper::resolveExtractedRoot(const fs::path& staging) const {
  // An archive packed flat puts the three entries straight into staging.
  if (hasArchiveLayout(staging)) {
    log_.info(SITE, "Archive contents found at staging root");
    return staging;
  }
  // symlink_status keeps a link from counting as a folder. Plain files beside the one folder are
  // not counted, so a root folder plus a stray file still resolves.
  std::vector<fs::path> folders;
  for (const fs::path& entry : check(FileManager::contentsOfDirectory(staging))) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(entry, ec);
    if (!ec && fs::is_directory(status)) folders.push_back(entry);
  }
  // Exactly one folder with the layout; two or more folders, or one folder without the layout,
  // give the layout error.
  if (folders.size() == 1 && hasArchiveLayout(folders.front())) {
    log_.info(SITE,
              "Archive contents found in nested directory " + folders.front().filename().string());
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
  // No archive: the log records which parts of an earlier baseline exist, and nothing is touched.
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
    // archiveEntryLimit is handed to the reader and caps each entry's size by its name.
    check(platform::ZipReader::unzipFile(seedZip, staging, archiveEntryLimit));
    // Runs right after unpacking and before the root is resolved, so no later step reads or moves
    // anything through a link.
    refuseLinks(staging);

    fs::path root = resolveExtractedRoot(staging);
    log_.info(SITE, "Resolved extracted root at " + root.string());
    const fs::path replacement = staging / "local_images";
    // An archive whose one folder is itself named "local_images" would have its content root
    // taken for an old replacement folder and deleted.
    if (root == replacement) root = moveAside(root);

    const fs::path catalog = root / "processed_brands.json";
    // The whole catalog is decoded here, so a bad catalog fails before any installed file changes.
    const BrandCatalog brands = checkCatalog(catalog);
    log_.info(SITE,
              "Validated processed_brands.json with " + std::to_string(brands.size()) + " brands");
    // Installed with the catalog as it stands, and never shown: no logo path is made for them.
    for (const auto& [key, brand] : brands) {
      // This check only warns: the catalog's bytes are installed unchanged, so these brands remain
      // in brands.json.
      if (BrandAssetLocations::isPlainFolderName(brand.folder)) continue;
      log_.warning(SITE, "Brand " + detail::quotedForLog(key) + " left out: its folder " +
                             detail::quotedForLog(brand.folder) + " is not a plain file name");
    }

    const std::string rawWatermark = check(FileManager::contentsOfFile(root / "watermark.txt"));
    // Bytes that are not UTF-8 fail with a message worded like a text-decoding error of the
    // platform.
    if (!platform::text::isValidUTF8(rawWatermark)) {
      throw ActivationError{
          "The file \"watermark.txt\" couldn't be opened because the text "
          "encoding of its contents can't be determined."};
    }
    // Trimming turns "  abc\n" into "abc", and that trimmed text is what gets stored; a file of
    // only spaces and newlines trims to empty.
    const std::string watermark = platform::text::trimming(
        rawWatermark, platform::text::CharacterSet::whitespacesAndNewlines);
    if (watermark.empty()) throw kInvalidWatermark;
    log_.info(SITE, "Validated watermark " + watermark);

    const fs::path images = root / "processed_images";
    std::size_t webp = 0;
    {
      std::error_code ec;
      // Only direct entries of processed_images count, in any letter case: "a.WebP" counts,
      // "sub/b.webp" does not.
      for (fs::directory_iterator it(images, ec); !ec && it != fs::directory_iterator();
           it.increment(ec)) {
        if (lowercasedExtension(it->path()) == "webp") ++webp;
      }
      if (ec) throw ActivationError{platform::posixError(ec, "list folder", images).description};
    }
    // Up to this point nothing under the asset directory outside staging has changed.
    if (webp == 0) throw kMissingWebPImages;
    log_.info(SITE, "Validated extracted WebP corpus with " + std::to_string(webp) + " files");

    // A replacement folder left by an earlier attempt is removed before processed_images is moved
    // in under that name.
    if (FileManager::fileExists(replacement)) check(FileManager::removeItem(replacement));
    check(FileManager::moveItem(images, replacement));
    detail::markWithoutProtection(replacement);
    log_.info(SITE, "Moved extracted images into replacement directory at " + replacement.string());

    if (FileManager::fileExists(localImages)) {
      log_.info(SITE, "Replacing existing local_images directory at " + localImages.string());
      // An existing logo folder is replaced; a missing one is created by the move below.
      check(FileManager::replaceItemAt(localImages, replacement));
    } else {
      log_.info(SITE, "Installing new local_images directory at " + localImages.string());
      check(FileManager::moveItem(replacement, localImages));
    }

    // The archive's own bytes, moved into place in one step.
    detail::markWithoutProtection(catalog);
    check(FileManager::fileExists(brandsFile) ? FileManager::replaceItemAt(brandsFile, catalog)
                                              : FileManager::moveItem(catalog, brandsFile));
    log_.info(SITE, "Wrote local brands catalog to " + brandsFile.string());
    // The trimmed text is written, not the archive's raw file.
    check(detail::writeWithoutProtection(watermarkFile, watermark));
    log_.info(SITE, "Wrote local watermark to " + watermarkFile.string());

    // Written only after the logos, the catalog and the watermark are in place. A failure before
    // this point leaves any earlier state file exactly as it was.
    const BrandBaselineState state(BrandBaselineState::currentSchemaVersion, "webp", watermark,
                                   true, std::string("backgroundAssets"),
                                   platform::Instant{platform::timeIntervalSinceReferenceDate(
                                       std::chrono::system_clock::now())});
    check(detail::writeWithoutProtection(stateFile, state.encode()));
    log_.info(SITE, "Wrote baseline state to " + stateFile.string());

    removeLegacyPNGFiles(localImages);
    log_.info(SITE, "Removed any legacy PNG files from " + localImages.string());

    // The archive is deleted last. If this deletion fails, the catch tries again and reports false
    // even though the baseline is already installed.
    check(FileManager::removeItem(seedZip));
  } catch (const ActivationError& e) {
    log_.error(SITE,
               "Failed to activate WebP baseline from " + seedZip.string() + ": " + e.description);
    (void)FileManager::removeItem(seedZip);
    (void)FileManager::removeItem(staging);
    return false;
  }
  log_.info(SITE, "Activated WebP baseline from logos.zip");
  (void)FileManager::removeItem(staging);
  return true;
}

}  // namespace quillory
