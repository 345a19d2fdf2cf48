// The widget extension process: serves the widget host's requests for the widget bundle.
#include "platform/foundation/Bundle.h"
#include "platform/widgetkit/ExtensionMain.h"
#include "QuilloryWidgetExtension/QuilloryWidgets.h"

int main() {
  return platform::runWidgetExtensionMain(platform::Bundle::widgetExtension(),
                                          &quillory::makeQuilloryWidgets);
}
