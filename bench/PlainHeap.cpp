// The C library's default heap: linked into the programs' plain twins in place of the heap growth
// of platform/foundation/HeapGrowth.cpp, which they would otherwise take from the archive.
#include "platform/foundation/HeapGrowth.h"

namespace platform {

void growHeapInHugePages(const HeapGrowth& /*growth*/) {}

}  // namespace platform
