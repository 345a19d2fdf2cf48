// The widget extension process: serves the widget host's requests for the widget bundle.
#include <cstddef>

#include "Globals/ProgramBundles.h"
#include "QuilloryWidgetExtension/QuilloryWidgets.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HeapGrowth.h"
#include "platform/widgetkit/AppExtensionMain.h"
#include "platform/widgetkit/ExtensionMain.h"

int main(int argc, char** argv) {
  if (auto status = platform::handleExtensionArguments(
          argc, argv,
          "QuilloryWidgetExtension: the widget extension, serving the widget host's requests")) {
    return *status;
  }
  // A timeline request decodes the whole card list on the worker threads: megabytes of small
  // blocks, in the heap that the process keeps for the requests it serves after.
  platform::growHeapInHugePages({.step = std::size_t{4} << 20, .oneHeap = true});
  return platform::runWidgetExtensionMain(quillory::widgetExtensionBundle(),
                                          &quillory::makeQuilloryWidgets);
}
