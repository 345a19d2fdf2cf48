// ICU's data for the programs that link ICU's archives (see cmake/Dependencies.cmake): taken from
// the system's shared data library when the process starts, instead of a 31 MB copy inside each
// program. The library is pure data (nothing to relocate or bind), and its pages are shared with
// every other program of the machine that uses ICU, so they are mostly in memory already when a
// program starts from disk.
#include <dlfcn.h>
#include <unicode/udata.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include <cstdio>
#include <cstdlib>

#define QUILLORY_ICU_TEXT2(x) #x
#define QUILLORY_ICU_TEXT(x) QUILLORY_ICU_TEXT2(x)

// ICU's code refers to the data archive's entry point, which this stands in for. ICU never reads
// it: the data below are set before any of ICU's code runs.
extern "C" const char U_ICUDATA_ENTRY_POINT[16] = {};

namespace {

// Before every static initializer of the program (they run at the default priority), so that no
// use of ICU comes first.
__attribute__((constructor(101))) void useSystemICUData() {
  constexpr const char* kLibrary = "libicudata.so." QUILLORY_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM);
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  const void* data =
      library != nullptr ? ::dlsym(library, QUILLORY_ICU_TEXT(U_ICUDATA_ENTRY_POINT)) : nullptr;
  UErrorCode status = U_ZERO_ERROR;
  if (data != nullptr) udata_setCommonData(data, &status);
  if (data == nullptr || U_FAILURE(status)) {
    const char* reason = data == nullptr ? ::dlerror() : u_errorName(status);
    std::fprintf(stderr, "cannot use ICU's data from %s: %s\n", kLibrary,
                 reason != nullptr ? reason : "not found");
    std::_Exit(1);
  }
}

}  // namespace
