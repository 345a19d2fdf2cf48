/*
 * Finds and opens a late-loaded module. moduleCandidates lists the paths to try, and open loads
 * one and hands its entry point to the caller's accept check. detail::openModule tries the paths
 * in order and answers the first accepted table, or a message naming each path with its reason.
 */
#include "platform/foundation/LoadableModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Opens one candidate; the table, or why this file would not do.
std::variant<const void*, std::string> open(const ModuleDescription& module, const fs::path& path,
                                            const detail::AcceptEntry& accept) {
  std::error_code ec;
  // A missing file gets a short reason of its own instead of the loader's message.
  if (!fs::exists(path, ec)) return std::string("no such file");
  // Lazy binding: a call that needs little of the module resolves little of what it links.
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return std::string(reason != nullptr ? reason : "cannot be opened");
  }
  void* entry = dlsym(library, module.entryPoint);
  auto outcome =
      entry != nullptr
          ? accept(entry)
          : std::variant<const void*, std::string>(std::string("it has no ") + module.entryPoint);
  // Only a rejected library is closed; the accepted one stays open, since the table it answered
  // lives in it.
  if (std::holds_alternative<std::string>(outcome)) dlclose(library);
  return outcome;
}

std::vector<fs::path> moduleCandidates(const ModuleDescription& module) {
  // A set, non-empty variable replaces the whole search, so only the file it names is tried.
  if (const char* named = std::getenv(module.environmentVariable); named != nullptr && *named) {
    return {fs::path(named)};
  }
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  // When the running program's path cannot be read, only the built path is tried.
  if (!ec) {
    candidates.push_back(program.parent_path() / module.fileName);
    candidates.push_back(program.parent_path().parent_path() / "lib/quillory" / module.fileName);
  }
  candidates.emplace_back(module.builtPath);
  return candidates;
}

}  // namespace

namespace detail {

std::variant<const void*, std::string> openModule(const ModuleDescription& module,
                                                  const AcceptEntry& accept) {
  std::string tried;
  for (const fs::path& candidate : moduleCandidates(module)) {
    auto outcome = open(module, candidate, accept);
    if (const auto* table = std::get_if<const void*>(&outcome)) return *table;
    // Each failure adds a line such as "  /opt/app/bin/libx.so: no such file" to the final
    // message.
    tried += "\n  " + candidate.string() + ": " + std::get<std::string>(outcome);
  }
  return "cannot load " + std::string(module.title) + " " + module.fileName + "; tried:" + tried;
}

}  // namespace detail
}  // namespace platform
