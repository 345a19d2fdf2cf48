/*
 * Converts rollout states to and from their stored texts, and detects the current state from files
 * under the brand asset locations. `detect` checks in a fixed order: a baseline state file that
 * loads and is valid, the seed archive, a state file that failed that check, and then the logo
 * extensions in local_images. The first match wins.
 */
#include "QuilloryResources/BrandAssetRolloutState.h"

#include <array>
#include <set>
#include <utility>

#include "QuilloryResources/BrandBaselineState.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"

namespace quillory {
namespace {

using Raw = std::pair<BrandAssetRolloutState::Case, std::string_view>;
// Both conversions read this one table. A case without a row here cannot be parsed, and `rawValue`
// reports it as "no_assets".
constexpr std::array<Raw, 6> kRawValues{{
    {BrandAssetRolloutState::bootstrapActive, "bootstrap_active"},
    {BrandAssetRolloutState::bootstrapStaged, "bootstrap_staged"},
    {BrandAssetRolloutState::bootstrapInvalid, "bootstrap_invalid"},
    {BrandAssetRolloutState::legacyPNG, "legacy_png"},
    {BrandAssetRolloutState::webPWithoutBootstrap, "webp_without_bootstrap"},
    {BrandAssetRolloutState::noAssets, "no_assets"},
}};

// Lower-cased extensions (without the point) of the visible direct entries of `folder`; an entry
// without an extension adds the empty text. A folder that cannot be listed gives the empty set.
std::set<std::string> visibleExtensions(const std::filesystem::path& folder) {
  std::set<std::string> extensions;
  auto entries = platform::FileManager::contentsOfDirectory(folder);
  if (!entries) return extensions;
  for (const std::filesystem::path& entry : *entries) {
    const std::string name = entry.filename().string();
    // Names starting with '.' are skipped, so hidden files never count toward a state.
    if (name.empty() || name.front() == '.') continue;
    const std::string extension = entry.extension().string();
    // For example, "Logo.PNG" adds "png" and "README" adds the empty text.
    extensions.insert(extension.empty() ? std::string()
                                        : platform::text::lowercased(extension.substr(1)));
  }
  return extensions;
}

}  // namespace

std::optional<BrandAssetRolloutState> BrandAssetRolloutState::fromRawValue(std::string_view raw) {
  for (const auto& [value, text] : kRawValues) {
    if (text == raw) return BrandAssetRolloutState(value);
  }
  return std::nullopt;
}

std::string_view BrandAssetRolloutState::rawValue() const {
  for (const auto& [value, text] : kRawValues) {
    if (value == value_) return text;
  }
  return "no_assets";
}

BrandAssetRolloutState BrandAssetRolloutState::detect(const BrandAssetLocations& locations) {
  const std::filesystem::path statePath = locations.baselineStateURL().fileSystemPath();
  // A valid baseline outranks everything, even a seed archive still on disk.
  if (auto state = BrandBaselineState::load(locations.baselineStateURL());
      state && state->isValidBaseline()) {
    return bootstrapActive;
  }
  if (platform::FileManager::fileExists(locations.seedZipURL().fileSystemPath())) {
    return bootstrapStaged;
  }
  // Reached only when the state file exists but failed to load or validate, and there is no seed
  // archive.
  if (platform::FileManager::fileExists(statePath)) return bootstrapInvalid;
  const auto extensions = visibleExtensions(locations.localImagesDirectory().fileSystemPath());
  // PNG outranks WebP, so a folder holding both kinds reports legacyPNG.
  if (extensions.contains("png")) return legacyPNG;
  if (extensions.contains("webp")) return webPWithoutBootstrap;
  return noAssets;
}

// Returns the same static text on every call, so the reference stays valid for the life of the
// process.
const std::string& brandAssetRolloutStateDidChange() {
  static const std::string name = "BrandAssetRolloutStateDidChange";
  return name;
}

}  // namespace quillory
