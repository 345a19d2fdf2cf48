/*
 * Builds an asset server root from a folder of WebP logos. packServerRoot takes the catalog from
 * brands.json or, lacking it, from the logo file names, then checks every key and reads every logo
 * into memory before writing anything. Only after that does it replace processed_images, write
 * processed_brands.json and watermark.txt, and zip the three into logos.zip. The version is the
 * trimmed given watermark or a CRC-32 digest of the encoded catalog and the sorted logos. The
 * helpers report failures as errors of one domain with code 1.
 */
#include "tools/assets/SeedPack.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BrandRecord/Brand.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"
#include "platform/zip/ZipWriter.h"

namespace quillory::assets {
namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::FileManager;

constexpr const char* kDomain = "QuilloryAssetsPack";

Error packError(std::string description) { return Error{kDomain, 1, std::move(description)}; }

// A catalog key is used as a relative path below processed_images: it must stay below it.
bool isSafeRelativePath(const std::string& key) {
  // A leading slash is refused because imagesDir / key would then discard imagesDir. Iterating the
  // path splits it at separators: "a/../b" fails on "..", and "a/" fails because a trailing
  // separator yields an empty last element.
  if (key.empty() || key.front() == '/') return false;
  const fs::path path(key);
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) {
    return part == ".." || part == "." || part.empty();
  });
}

platform::Result<BrandCatalog> catalogFromFileNames(const fs::path& logos) {
  // A logo folder that cannot be listed fails the pack with the listing error itself.
  auto entries = FileManager::contentsOfDirectory(logos);
  if (!entries) return entries.error();
  BrandCatalog catalog;
  for (const fs::path& entry : *entries) {
    const std::string name = entry.filename().string();
    // Hidden files, other extensions and non-regular entries such as folders are skipped. The
    // extension test ignores case, so "Lumen.WEBP" becomes brand "Lumen".
    if (name.starts_with(".") ||
        platform::text::lowercased(entry.extension().string()) != ".webp" ||
        !FileManager::isRegularFile(entry)) {
      continue;
    }
    const std::string folder = entry.stem().string();
    Brand brand;
    brand.name = folder;
    brand.folder = folder;
    brand.color = "#000000";
    // modified is the file's modification time in whole seconds since the epoch; when it cannot be
    // read, the Brand's own default stays.
    if (auto modified = FileManager::modificationDate(entry)) {
      brand.modified =
          std::chrono::duration_cast<std::chrono::seconds>(modified->time_since_epoch()).count();
    }
    // emplace keeps the first entry listed for a stem, so "a.webp" and "a.WEBP" give one brand
    // "a".
    catalog.emplace(folder, std::move(brand));
  }
  if (catalog.empty()) return packError("no WebP logos in " + logos.string());
  return catalog;
}

// The logo of the brand filed under `key`: "<key>.webp", or the one file of that name whose
// extension differs only in letter case ("Lumen.WEBP"); the archive holds it as "<key>.webp".
platform::Result<fs::path> logoFile(const fs::path& logos, const std::string& key) {
  const fs::path exact = logos / (key + ".webp");
  // The exact name is tried first and wins outright, without the case-insensitive scan below.
  if (FileManager::isRegularFile(exact)) return exact;
  const fs::path wanted(key);
  std::vector<fs::path> found;
  // The key may hold folders: for "shop/Lumen" the scan lists logos/shop and matches the stem
  // "Lumen". A listing failure leaves found empty, which is reported as a missing logo.
  if (auto entries = FileManager::contentsOfDirectory((logos / wanted).parent_path())) {
    for (const fs::path& entry : *entries) {
      if (entry.stem() == wanted.filename() &&
          platform::text::lowercased(entry.extension().string()) == ".webp" &&
          FileManager::isRegularFile(entry)) {
        found.push_back(entry);
      }
    }
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) return packError("no logo for brand " + key + ": " + exact.string());
  // Only the first two matches are named in the message.
  return packError("more than one logo for brand " + key + ": " + found[0].filename().string() +
                   ", " + found[1].filename().string());
}

std::string digestWatermark(const std::string& catalogText,
                            const std::vector<std::pair<std::string, std::string>>& logos) {
  // CRC-32 is chained over the catalog text, then over each key followed by its bytes, in the
  // order given. The caller sorts first, so the same catalog and logos give the same digest.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(catalogText.data()),
              static_cast<uInt>(catalogText.size()));
  for (const auto& [key, bytes] : logos) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(key.data()), static_cast<uInt>(key.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  }
  char text[16];
  // %08lx pads to eight lowercase hex digits: a CRC of 0x1a2b3c prints as "001a2b3c". Sixteen
  // bytes hold that and the terminator.
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
  return text;
}

}  // namespace

platform::Result<PackResult> packServerRoot(const fs::path& logos, const fs::path& root,
                                            const std::optional<std::string>& watermark) {
  BrandCatalog catalog;
  const fs::path catalogFile = logos / "brands.json";
  if (FileManager::isRegularFile(catalogFile)) {
    auto text = FileManager::contentsOfFile(catalogFile);
    if (!text) return text.error();
    try {
      // decodeCatalog reports bad JSON by throwing DecodingError, which is turned here into an
      // error naming the file.
      catalog = decodeCatalog(*text);
    } catch (const DecodingError& error) {
      return packError(catalogFile.string() + ": " + error.localizedDescription());
    }
  } else {
    auto made = catalogFromFileNames(logos);
    if (!made) return made.error();
    catalog = std::move(*made);
  }

  // Sorted, so the digest does not depend on the catalog's hash order.
  std::vector<std::pair<std::string, std::string>> images;
  // All keys are checked and all logos read before root is touched, so a failing pack leaves an
  // existing root as it was.
  for (const auto& [key, brand] : catalog) {
    if (!isSafeRelativePath(key)) return packError("brand key leaves the image folder: " + key);
    auto file = logoFile(logos, key);
    if (!file) return file.error();
    auto bytes = FileManager::contentsOfFile(*file);
    if (!bytes) return packError("no logo for brand " + key + ": " + bytes.error().description);
    images.emplace_back(key, std::move(*bytes));
  }
  // Pairs sort by key first, and catalog keys are unique, so the logo bytes never decide the
  // order.
  std::sort(images.begin(), images.end());

  // The catalog is written re-encoded, not as the bytes of brands.json.
  const std::string catalogText = encodeCatalog(catalog);
  // A given watermark is trimmed of whitespace and line breaks, so " v2\n" gives "v2". One made
  // only of whitespace trims to empty and is refused below.
  std::string version = watermark
                            ? platform::text::trimming(
                                  *watermark, platform::text::CharacterSet::whitespacesAndNewlines)
                            : digestWatermark(catalogText, images);
  if (version.empty()) return packError("the watermark is empty");

  const fs::path imagesDir = root / "processed_images";
  if (auto created = FileManager::createDirectory(root, true); !created.ok())
    return created.error();
  // The old image folder is removed whole, so logos of brands dropped since the last pack do not
  // linger; other files in root stay.
  if (FileManager::fileExists(imagesDir)) {
    if (auto removed = FileManager::removeItem(imagesDir); !removed.ok()) return removed.error();
  }
  for (const auto& [key, bytes] : images) {
    // Every logo lands as "<key>.webp" whatever the case of its source extension, and parent
    // folders are made for nested keys.
    const fs::path target = imagesDir / (key + ".webp");
    if (auto created = FileManager::createDirectory(target.parent_path(), true); !created.ok())
      return created.error();
    if (auto written = FileManager::writeAtomically(target, bytes); !written.ok())
      return written.error();
  }
  // With no images the loop made no folder, so it is made here for the archive to include.
  if (images.empty()) {
    if (auto created = FileManager::createDirectory(imagesDir, true); !created.ok())
      return created.error();
  }
  if (auto written = FileManager::writeAtomically(root / "processed_brands.json", catalogText);
      !written.ok()) {
    return written.error();
  }
  if (auto written = FileManager::writeAtomically(root / "watermark.txt", version); !written.ok())
    return written.error();
  // The archive is made only after its three inputs are written, from their paths under root.
  if (auto zipped = platform::ZipWriter::createZipFile(
          root / "logos.zip", {root / "processed_brands.json", root / "watermark.txt", imagesDir});
      !zipped.ok()) {
    return zipped.error();
  }
  return PackResult{catalog.size(), version};
}

}  // namespace quillory::assets
