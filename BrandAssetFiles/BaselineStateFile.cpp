/*
 * Decodes the state record field by field with the platform's JSON decoder. decodeOrThrow lets a
 * DecodingError escape, and decode turns exactly that error type into nullopt.
 */
#include "BrandAssetFiles/BaselineStateFile.h"

#include "platform/foundation/JSONCoding.h"

namespace quillory {

BaselineStateFile BaselineStateFile::decodeOrThrow(std::string_view text) {
  const boost::json::value document = platform::JSONDecoder{}.parse(text);
  const platform::KeyedDecodingContainer object(document, "");
  BaselineStateFile state;
  state.schemaVersion = object.decodeInt64("schemaVersion");
  state.format = object.decodeString("format");
  state.watermark = object.decodeString("watermark");
  state.isExtracted = object.decodeBool("isExtracted");
  // The required keys above throw when missing or mistyped; the IfPresent calls leave the field
  // empty instead.
  state.source = object.decodeStringIfPresent("source");
  state.activatedAt = object.decodeInstantIfPresent("activatedAt");
  return state;
}

std::optional<BaselineStateFile> BaselineStateFile::decode(std::string_view text) {
  try {
    return decodeOrThrow(text);
  } catch (const platform::DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace quillory
