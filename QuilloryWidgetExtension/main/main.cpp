// The widget extension process: serves the widget host's requests for the widget bundle.
#include "Globals/ProgramBundles.h"
#include "QuilloryWidgetExtension/QuilloryWidgets.h"
#include "platform/foundation/Bundle.h"
#include "platform/widgetkit/ExtensionMain.h"

int main() {
  return platform::runWidgetExtensionMain(quillory::widgetExtensionBundle(),
                                          &quillory::makeQuilloryWidgets);
}
