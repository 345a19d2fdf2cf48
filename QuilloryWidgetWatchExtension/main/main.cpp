// The watch extension process: serves the widget host's requests for the watch's widget bundle.
#include "Globals/ProgramBundles.h"
#include "QuilloryWidgetWatchExtension/QuilloryWidgets.h"
#include "platform/foundation/Bundle.h"
#include "platform/widgetkit/AppExtensionMain.h"
#include "platform/widgetkit/ExtensionMain.h"

int main(int argc, char** argv) {
  // A set optional means the arguments were handled here, and the process ends with that status
  // without serving any widget request.
  if (auto status =
          platform::handleExtensionArguments(argc, argv,
                                             "QuilloryWidgetWatchExtension: the watch's widget "
                                             "extension, serving the widget host's requests")) {
    return *status;
  }
  // The bundle, the widget factory and the intents go to the platform's serving loop, and its
  // return value becomes the process's exit status.
  return platform::runWidgetExtensionMain(quillory::watchWidgetExtensionBundle(),
                                          &quillory::makeWatchWidgets,
                                          quillory::watchExtensionIntents());
}
