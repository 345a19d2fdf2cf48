#include "platform/foundation/HeapGrowth.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace platform {

void growHeapInHugePages(const HeapGrowth& growth) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  constexpr int kLargestFromHeap = 32 << 20;
  const int step = static_cast<int>(growth.step);
  if (::mallopt(M_TOP_PAD, step) == 0) return;
  if (growth.oneHeap && ::mallopt(M_ARENA_MAX, 1) == 0) return;
  if (growth.largeBlocksFromHeap && (::mallopt(M_TRIM_THRESHOLD, 2 * step) == 0 ||
                                     ::mallopt(M_MMAP_THRESHOLD, kLargestFromHeap) == 0)) {
    return;
  }
  // A block larger than the heap has free, yet below the size that gets a mapping of its own,
  // makes the heap grow now, by `step` beyond the block.
  const std::size_t block = growth.largeBlocksFromHeap ? kHugePage : 96 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  void* volatile grown = std::malloc(block);  // volatile: the pair must not be optimized away
  std::free(grown);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = end & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace platform
