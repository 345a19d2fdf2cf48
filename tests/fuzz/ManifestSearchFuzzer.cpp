// Runs the downloader's two readers of outside JSON, the manifest search and the baseline-state
// decoder, over arbitrary bytes; a found archive must come with an identifier and an absolute URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "BackgroundAssetsExtension/BackgroundAssetBaselineState.h"
#include "BackgroundAssetsExtension/SeedManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto seed = quillory::seedDownloadFromManifest(text)) {
    if (seed->identifier.empty() || seed->url.scheme().empty()) std::abort();
  }
  if (auto state = quillory::BackgroundAssetBaselineState::decode(text)) (void)state->isValid();
  return 0;
}
