// The watch extension process: serves the widget host's requests for the watch's widget bundle.
#include "Globals/ProgramBundles.h"
#include "QuilloryWidgetWatchExtension/QuilloryWidgets.h"
#include "platform/foundation/Bundle.h"
#include "platform/widgetkit/ExtensionMain.h"

int main() {
  return platform::runWidgetExtensionMain(quillory::watchWidgetExtensionBundle(),
                                          &quillory::makeWatchWidgets,
                                          quillory::watchExtensionIntents());
}
