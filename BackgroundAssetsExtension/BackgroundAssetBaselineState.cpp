#include "BackgroundAssetsExtension/BackgroundAssetBaselineState.h"

#include "BrandAssetFiles/BaselineStateFile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Text.h"

namespace quillory {

bool BackgroundAssetBaselineState::isValid() const {
  return schemaVersion == 1 && format == "webp" && isExtracted &&
         !platform::text::trimming(watermark, platform::text::CharacterSet::whitespacesAndNewlines)
              .empty();
}

std::optional<BackgroundAssetBaselineState> BackgroundAssetBaselineState::decode(
    std::string_view text) {
  auto file = BaselineStateFile::decode(text);
  if (!file) return std::nullopt;
  BackgroundAssetBaselineState state;
  state.schemaVersion = file->schemaVersion;
  state.format = std::move(file->format);
  state.watermark = std::move(file->watermark);
  state.isExtracted = file->isExtracted;
  state.source = std::move(file->source);
  state.activatedAt = file->activatedAt;
  return state;
}

std::optional<BackgroundAssetBaselineState> BackgroundAssetBaselineState::load(
    const std::filesystem::path& file) {
  platform::Result<std::string> bytes = platform::FileManager::contentsOfFile(file);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

}  // namespace quillory
