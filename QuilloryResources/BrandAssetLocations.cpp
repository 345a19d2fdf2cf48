/*
 * Maps the asset server root and a local asset directory to every file, folder and remote URL the
 * brand asset code uses. `defaultLocations` keeps one value built by `computeDefaultLocations`,
 * which reads the "assetServerURL" device setting and picks a local folder, creating
 * "local_images" in it. Every other member only appends path components, or a query item, to the
 * two stored URLs. Logo locations first pass the brand's folder through `isPlainFolderName` and
 * give nullopt when it fails.
 */
#include "QuilloryResources/BrandAssetLocations.h"

#include <filesystem>
#include <optional>

#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UUID.h"

namespace fs = std::filesystem;
using platform::FileManager;
using platform::URL;

namespace quillory {
namespace {

constexpr const char* kFallbackBaseURL = "https://assets.quillory.app/";

URL assetServerURL() {
  std::optional<URL> url;
  // A setting that is absent or does not parse leaves `url` empty, so the built-in fallback below
  // takes over.
  if (auto setting = platform::deviceSetting("assetServerURL")) url = URL::fromString(*setting);
  if (!url) url = URL::fromString(kFallbackBaseURL);
  // Remote paths are appended below the root, so the root must read as a folder.
  if (!url->hasDirectoryPath()) url = url->appending("", true);
  return *url;
}

// A candidate is kept only when creating "local_images" below it reports ok; otherwise the
// temporary-directory fallback is used.
fs::path chooseAssetDirectory() {
  std::optional<fs::path> candidate =
      FileManager::containerURL(BrandAssetLocations::applicationGroupIdentifier());
  // Application Support is tried only when there is no container at all. If the container exists
  // but "local_images" cannot be made there, the code goes straight to the temporary folder.
  if (!candidate) {
    auto support = FileManager::applicationSupportDirectory(true);
    if (support) candidate = *support;
  }
  if (candidate && FileManager::createDirectory(*candidate / "local_images", true).ok()) {
    return *candidate;
  }
  fs::path fallback = FileManager::temporaryDirectory() / "BrandAssets";
  // Writers of files in the folder report their own failures later.
  (void)FileManager::createDirectory(fallback / "local_images", true);
  return fallback;
}

}  // namespace

BrandAssetLocations::BrandAssetLocations(URL baseURL, URL assetDirectory)
    : baseURL_(std::move(baseURL)), assetDirectory_(std::move(assetDirectory)) {}

BrandAssetLocations BrandAssetLocations::computeDefaultLocations() {
  return BrandAssetLocations(assetServerURL(), URL::fileURL(chooseAssetDirectory(), true));
}

BrandAssetLocations BrandAssetLocations::defaultLocations() {
  // A function-local static: concurrent first calls compute it once.
  static const BrandAssetLocations locations = computeDefaultLocations();
  return locations;
}

std::string BrandAssetLocations::applicationGroupIdentifier() {
  return platform::appGroupIdentifier();
}

URL BrandAssetLocations::localBrandsURL() const {
  return assetDirectory_.appendingPathComponent("brands.json");
}

URL BrandAssetLocations::localImagesDirectory() const {
  return assetDirectory_.appending("local_images", true);
}

// Example: "acme" passes, "a/b" fails at '/', and "..x" passes because only the exact names "."
// and ".." are refused. Other non-ASCII UTF-8 bytes pass unchanged.
bool BrandAssetLocations::isPlainFolderName(std::string_view folder) {
  if (folder.empty() || folder == "." || folder == "..") return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const auto c = static_cast<unsigned char>(folder[i]);
    // 0x20 and below covers NUL and the other C0 controls, and 0x7F is DEL.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    // U+0080 to U+009F in UTF-8.
    if (c == 0xC2 && i + 1 < folder.size() && static_cast<unsigned char>(folder[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(folder[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

// This check is shared with `legacyLocalImageURL` and `remoteImageURL`, so a rejected brand has no
// WebP, PNG or remote logo location.
std::optional<URL> BrandAssetLocations::localImageURL(const Brand& brand) const {
  if (!isPlainFolderName(brand.folder)) return std::nullopt;
  return localImagesDirectory().appending(brand.folder + ".webp");
}

std::optional<URL> BrandAssetLocations::legacyLocalImageURL(const Brand& brand) const {
  if (!isPlainFolderName(brand.folder)) return std::nullopt;
  return localImagesDirectory().appending(brand.folder + ".png");
}

URL BrandAssetLocations::localWatermarkURL() const {
  return assetDirectory_.appendingPathComponent("watermark.txt");
}

URL BrandAssetLocations::seedZipURL() const {
  return assetDirectory_.appendingPathComponent("logos.zip");
}

URL BrandAssetLocations::baselineStateURL() const {
  return assetDirectory_.appendingPathComponent("baseline-state.json");
}

URL BrandAssetLocations::baselineStagingDirectory() const {
  return assetDirectory_.appending("baseline-staging", true);
}

URL BrandAssetLocations::logsDirectory() const { return assetDirectory_.appending("Logs", true); }

URL BrandAssetLocations::backgroundAssetsLogsDirectory() const {
  return logsDirectory().appending("BackgroundAssets", true);
}

URL BrandAssetLocations::backgroundAssetsBreadcrumbURL() const {
  return backgroundAssetsLogsDirectory().appendingPathComponent("background-assets.log");
}

URL BrandAssetLocations::remoteBrandsURL() const {
  // The local copy is named "brands.json", but the server's file is "processed_brands.json".
  return baseURL_.appending("processed_brands.json");
}

URL BrandAssetLocations::remoteWatermarkURL() const { return baseURL_.appending("watermark.txt"); }

URL BrandAssetLocations::remoteSeedZipURL() const { return baseURL_.appending("logos.zip"); }

// The "q" item holds a new random UUID, so each forced URL differs and skips caches. If the URL
// cannot be split into components or rebuilt, the plain URL is returned, and forcing then has no
// effect.
std::optional<URL> BrandAssetLocations::remoteImageURL(const Brand& brand,
                                                       bool forceRefresh) const {
  if (!isPlainFolderName(brand.folder)) return std::nullopt;
  URL plain = baseURL_.appending("processed_images/" + brand.folder + ".webp");
  if (!forceRefresh) return plain;
  auto components = platform::URLComponents::fromURL(plain);
  if (!components) return plain;
  components->setQueryItems({{"q", platform::UUID::random().uuidString()}});
  return components->url().value_or(plain);
}

}  // namespace quillory
