/*
 * Adds the downloader's own validity rule and file loading to the shared baseline-state decoder.
 * load reads the file's bytes and hands them to decode, which defers to BaselineStateFile::decode,
 * so an unreadable file and an undecodable one both end as nullopt.
 */
#include "BackgroundAssetsExtension/BackgroundAssetBaselineState.h"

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
  // The derived type adds no fields, so the decoded base is moved in whole through aggregate
  // initialization.
  return BackgroundAssetBaselineState{std::move(*file)};
}

std::optional<BackgroundAssetBaselineState> BackgroundAssetBaselineState::load(
    const std::filesystem::path& file) {
  platform::Result<std::string> bytes = platform::FileManager::contentsOfFile(file);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

}  // namespace quillory
