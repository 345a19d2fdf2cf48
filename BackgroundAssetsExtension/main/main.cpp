// The background-assets downloader process: serves the system's download requests with the
// download handler.
#include <memory>

#include "BackgroundAssetsExtension/BackgroundDownloadHandler.h"
#include "Globals/ProgramBundles.h"
#include "platform/backgroundassets/DownloaderExtensionMain.h"
#include "platform/foundation/Bundle.h"
#include "platform/widgetkit/AppExtensionMain.h"

int main(int argc, char** argv) {
  // Arguments that the extension helper recognizes end the process with its status before any
  // handler exists.
  if (auto status = platform::handleExtensionArguments(
          argc, argv,
          "QuilloryBackgroundAssets: the background-assets downloader, serving the system's "
          "download requests")) {
    return *status;
  }
  // The factory makes the handler, whose default constructor reads the app group from the device
  // settings.
  return platform::runDownloaderExtensionMain(quillory::backgroundAssetsExtensionBundle(), [] {
    return std::make_unique<quillory::BackgroundDownloadHandler>();
  });
}
