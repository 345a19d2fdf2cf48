/*
 * Builds, reads, writes and checks the baseline-state record on top of the shared
 * BaselineStateFile decoder. The public constructor trims the watermark. Decoding goes through the
 * private constructor, so the file's text is kept as written. `encode` writes the keys by hand in
 * a fixed order and leaves out `source` and `activatedAt` when they are absent. `isValidBaseline`
 * compares against currentSchemaVersion and the literal format "webp".
 */
#include "QuilloryResources/BrandBaselineState.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"

namespace quillory {
namespace {

// A number in its shortest text that reads back the same ("810000000.5", not "8.100000005E8").
std::string numberText(double value) {
  std::string text;
  // When appendNumber declines the value, the key still gets a valid JSON number, 0.
  if (!platform::jsonio::appendNumber(text, value)) return "0";
  return text;
}

}  // namespace

BrandBaselineState::BrandBaselineState(std::int64_t schemaVersion, std::string format,
                                       std::string_view watermark, bool isExtracted,
                                       std::optional<std::string> source,
                                       std::optional<platform::Instant> activatedAt)
    : BaselineStateFile{
          schemaVersion,
          std::move(format),
          platform::text::trimming(watermark, platform::text::CharacterSet::whitespacesAndNewlines),
          isExtracted,
          std::move(source),
          activatedAt} {}

std::optional<BrandBaselineState> BrandBaselineState::load(const platform::URL& url) {
  auto bytes = platform::FileManager::contentsOfFile(url.fileSystemPath());
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

std::optional<BrandBaselineState> BrandBaselineState::decode(std::string_view text) {
  auto file = BaselineStateFile::decode(text);
  if (!file) return std::nullopt;
  // The private constructor keeps the decoded watermark untrimmed.
  return BrandBaselineState(std::move(*file));
}

std::string BrandBaselineState::encode() const {
  // The integer goes through to_string, so version 1 starts the text as {"schemaVersion":1 with no
  // spaces.
  std::string text = "{\"schemaVersion\":" + std::to_string(schemaVersion);
  text += ",\"format\":";
  platform::jsonio::appendString(text, format);
  text += ",\"watermark\":";
  platform::jsonio::appendString(text, watermark);
  text += std::string(",\"isExtracted\":") + (isExtracted ? "true" : "false");
  if (source) {
    text += ",\"source\":";
    platform::jsonio::appendString(text, *source);
  }
  if (activatedAt) {
    // The instant is written as its seconds since the reference date, in the shortest text that
    // numberText gives.
    text += ",\"activatedAt\":" + numberText(activatedAt->sinceReferenceDate);
  }
  text += "}";
  return text;
}

bool BrandBaselineState::isValidBaseline() const {
  return schemaVersion == currentSchemaVersion && format == "webp" && isExtracted &&
         !watermark.empty();
}

}  // namespace quillory
