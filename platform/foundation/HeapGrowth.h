// The heap of a program that decodes a large document at once (a card list, a brand catalog):
// grown in large steps, whose whole 2 MB pages are offered to the kernel as transparent huge pages,
// so that the document's memory faults in 2 MB at a time rather than 4 KB at a time.
//
// Call it first thing in main, before any thread starts. Nothing is touched: a request that
// allocates little costs what it did, and where the kernel has no huge page to give, the small
// pages serve as before. The heap is not handed back to the kernel between the requests a process
// serves, so its later requests find the huge pages in place.
#pragma once

#include <cstddef>

namespace platform {

struct HeapGrowth {
  // The heap grows by this much beyond each block it grows for; the first step is offered for
  // huge pages.
  std::size_t step = 0;
  // Every thread allocates from the one heap (worker threads decode too), rather than from heaps
  // of their own that grow a page at a time.
  bool oneHeap = false;
  // Blocks of up to 32 MB come from the heap rather than from mappings of their own, and the heap
  // keeps up to twice `step` free rather than trimming it.
  bool largeBlocksFromHeap = false;
};

void growHeapInHugePages(const HeapGrowth& growth);

}  // namespace platform
