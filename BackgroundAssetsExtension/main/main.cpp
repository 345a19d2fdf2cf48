// The background-assets downloader process: serves the system's download requests with the
// download handler.
#include <memory>

#include "BackgroundAssetsExtension/BackgroundDownloadHandler.h"
#include "Globals/ProgramBundles.h"
#include "platform/backgroundassets/DownloaderExtensionMain.h"
#include "platform/foundation/Bundle.h"

int main() {
  return platform::runDownloaderExtensionMain(quillory::backgroundAssetsExtensionBundle(), [] {
    return std::make_unique<quillory::BackgroundDownloadHandler>();
  });
}
