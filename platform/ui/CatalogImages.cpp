/*
 * Builds an image resolver over a catalogue that loads each named picture once and remembers the
 * result, failures included. The cache sits behind a mutex shared by all copies of the resolver.
 * SVG files keep their text and intrinsic size, and other files are decoded into a bitmap.
 */
#include "platform/ui/CatalogImages.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/FileReader.h"
#include "platform/ui/Image.h"

namespace platform {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& path) {
  auto bytes = readWholeFile(path);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

std::optional<AssetImage> load(const std::filesystem::path& path, bool isTemplate) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  AssetImage image;
  image.isTemplate = isTemplate;
  std::string extension = path.extension().string();
  // The extension is compared case-insensitively, so ".SVG" is also treated as vector.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") {
    auto size = svgIntrinsicSize(*bytes);
    if (!size) return std::nullopt;
    image.size = *size;
    image.svg = std::move(*bytes);
    return image;
  }
  auto picture = Image::fromData(*bytes);
  if (!picture) return std::nullopt;
  image.size = {picture->pointWidth(), picture->pointHeight()};
  image.bitmap = std::move(picture);
  return image;
}

}  // namespace

// The catalogue is captured by reference and must outlive the returned resolver.
AssetImageResolver catalogImages(const AssetCatalog& catalog,
                                 std::vector<std::string> templateNames) {
  struct Cache {
    std::mutex lock;
    // Guarded by lock.
    std::map<std::string, std::optional<AssetImage>, std::less<>> images;
  };
  auto cache = std::make_shared<Cache>();
  return [&catalog, cache, templateNames = std::move(templateNames)](
             std::string_view name) -> std::optional<AssetImage> {
    {
      std::lock_guard guard(cache->lock);
      // A cached nullopt is returned too, so a missing or undecodable name is not looked up again.
      if (auto it = cache->images.find(name); it != cache->images.end()) return it->second;
    }
    // Loading runs without the lock, so two threads may load the same name; emplace keeps
    // whichever result is stored first.
    std::optional<AssetImage> image;
    if (auto path = catalog.imagePath(name)) {
      bool isTemplate =
          std::find(templateNames.begin(), templateNames.end(), name) != templateNames.end();
      image = load(*path, isTemplate);
    }
    std::lock_guard guard(cache->lock);
    cache->images.emplace(std::string(name), image);
    return image;
  };
}

}  // namespace platform
