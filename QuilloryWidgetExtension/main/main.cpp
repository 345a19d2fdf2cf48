// The widget extension process: serves the widget host's requests for the widget bundle.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "Globals/ProgramBundles.h"
#include "QuilloryWidgetExtension/QuilloryWidgets.h"
#include "platform/foundation/Bundle.h"
#include "platform/widgetkit/AppExtensionMain.h"
#include "platform/widgetkit/ExtensionMain.h"

namespace {

// A timeline request decodes the whole card list: megabytes of small allocations, made on the
// worker threads, in a process that lives for one request. Left to the defaults, each thread gets
// a heap of its own, grown a page at a time (a system call and a page fault for every 4 KB). So
// every thread shares the one heap, grown 4 MB at a time, and the grown part is offered to the
// kernel for huge pages, so that the list's memory faults in 2 MB at a time. Requests that
// allocate little touch the small pages below it only.
void prepareHeap() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, 4 << 20);
  // Below the mapping threshold, so that it grows the heap (by itself and the pad above).
  void* first = std::malloc(96 * 1024);
  if (first == nullptr) return;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(first);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = end & ~(kHugePage - 1);
  // Only advice: where the kernel has no huge page to give, the small pages serve as before.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  std::free(first);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = platform::handleExtensionArguments(
          argc, argv,
          "QuilloryWidgetExtension: the widget extension, serving the widget host's requests")) {
    return *status;
  }
  prepareHeap();
  return platform::runWidgetExtensionMain(quillory::widgetExtensionBundle(),
                                          &quillory::makeQuilloryWidgets);
}
