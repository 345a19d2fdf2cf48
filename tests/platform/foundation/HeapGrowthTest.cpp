// The heap growth of the programs, in a child process of its own (it changes how that process
// allocates): the heap has grown by the step, the grown part carries the huge-page advice, and
// none of it has been touched yet.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/HeapGrowth.h"
#include "tests/support/Sanitizers.h"

namespace platform {
namespace {

struct HeapMapping {
  std::size_t sizeKiB = 0;
  std::size_t residentKiB = 0;
  bool hugePageAdvice = false;
};

// The process's heap as /proc/self/smaps describes it: the advice splits it into mappings of their
// own, each marked [heap].
HeapMapping heapMapping() {
  std::ifstream smaps("/proc/self/smaps");
  HeapMapping heap;
  bool inHeap = false;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      inHeap = line.ends_with("[heap]");
    } else if (inHeap && (first == "Size:" || first == "Rss:")) {
      std::size_t kiB = 0;
      fields >> kiB;
      (first == "Size:" ? heap.sizeKiB : heap.residentKiB) += kiB;
    } else if (inHeap && first == "VmFlags:") {
      heap.hugePageAdvice = heap.hugePageAdvice || line.find(" hg") != std::string::npos;
    }
  }
  return heap;
}

TEST(HeapGrowth, GrowsByTheStepAdvisesHugePagesAndTouchesNothing) {
  if (quillory::testing::kSanitized)
    GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
  struct Case {
    const char* program;
    HeapGrowth growth;
  };
  const Case cases[] = {
      {"widget extension", {.step = std::size_t{4} << 20, .oneHeap = true}},
      {"quillory-app", {.step = std::size_t{64} << 20, .largeBlocksFromHeap = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As at a program's start, the heap has little free at its top (the test's own blocks
      // would otherwise serve the block the growth asks for).
      ::malloc_trim(0);
      const HeapMapping before = heapMapping();
      ::malloc_trim(0);
      growHeapInHugePages(c.growth);
      const HeapMapping after = heapMapping();
      // Each failed check ends the child with a code of its own.
      // Less what the second trim handed back of the first measuring's blocks.
      if (after.sizeKiB + 256 < before.sizeKiB + c.growth.step / 1024) ::_exit(1);
      if (!after.hugePageAdvice) ::_exit(2);
      if (after.residentKiB > before.residentKiB + 64) ::_exit(3);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the heap did not grow by the step, 2: no huge-page advice, 3: touched";
  }
}

}  // namespace
}  // namespace platform
