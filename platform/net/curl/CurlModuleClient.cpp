// The programs' side of the network boundary: the module's table, opened on the first call.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "platform/foundation/LoadableModule.h"
#include "platform/net/curl/CurlModule.h"

namespace platform::curl {
namespace {

// Why a module of another build cannot serve this program; empty when it can.
std::string mismatch(const Functions& f) {
  if (f.version != kInterfaceVersion) {
    return "interface version " + std::to_string(f.version) + ", expected " +
           std::to_string(kInterfaceVersion);
  }
  if (f.size != sizeof(Functions)) return "it was built from other sources than this program";
  return {};
}

const Functions& load() {
  const ModuleOutcome<Functions> outcome =
      openModule<Functions>({kModuleFileName, kModuleEnvironmentVariable, QUILLORY_CURL_MODULE_PATH,
                             kEntryPoint, "the network module"},
                            &mismatch);
  if (const auto* table = std::get_if<const Functions*>(&outcome)) return **table;
  // The first call comes from a URL session being made, deep in whatever the program was doing:
  // the program stops as it would have at start without libcurl, with the reason.
  std::fprintf(stderr, "%s\n", std::get<std::string>(outcome).c_str());
  std::fflush(stderr);
  std::_Exit(127);
}

}  // namespace

const Functions& functions() {
  static const Functions& table = load();
  return table;
}

}  // namespace platform::curl
