// Code a program loads late: a module of its own (a shared library built with the program) that
// holds the code which needs large third-party libraries, opened with dlopen on first use, so that
// a process that never needs that code never maps those libraries.
//
// A module exports one function, its entry point, which hands out a table of function pointers;
// the program's side defines the functions it offers and forwards each through the table. The
// table opens with the module's interface version and the sizes of the types that cross, so that a
// module of another build refuses to load rather than misreads them. A module is never unloaded.
//
//   const ModuleDescription kModule{"libquillory-x.so", "QUILLORY_X_MODULE", BUILT_PATH,
//                                   "quillory_x_functions", "the x module"};
//   static const ModuleOutcome<Functions> outcome = openModule<Functions>(kModule, &mismatch);
//
// Where a module is looked for, in order: the file the description's environment variable names
// when it is set (and then only that), beside the running program, in `../lib/quillory` from it,
// and where the build put it.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

namespace platform {

struct ModuleDescription {
  const char* fileName;             // "libquillory-drawing.so"
  const char* environmentVariable;  // names the file to open instead of searching for it
  const char* builtPath;            // where the build put the module
  const char* entryPoint;           // the exported function that hands out the table
  const char* title;                // "the drawing module", for messages
};

// Thrown by the forwarding functions of a program when its module cannot be found or opened, or
// is of another build; the message names the places searched and the loader's reason. A program
// without its module cannot do what the module does, so this is an installation fault.
class ModuleUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The table, or the message that says why no candidate would do.
template <typename Table>
using ModuleOutcome = std::variant<const Table*, std::string>;

namespace detail {
// Opens the candidates in turn: `accept` is given each one's entry point (null when it has none)
// and answers its table, or why that table cannot serve.
using AcceptEntry = std::function<std::variant<const void*, std::string>(void* entryPoint)>;
[[nodiscard]] std::variant<const void*, std::string> openModule(const ModuleDescription& module,
                                                                const AcceptEntry& accept);
}  // namespace detail

// Opens the first candidate whose table `mismatch` accepts (answers empty for); `mismatch` says
// why a table of another build cannot serve this program. Each call searches again: keep the
// outcome.
template <typename Table>
[[nodiscard]] ModuleOutcome<Table> openModule(const ModuleDescription& module,
                                              std::string (*mismatch)(const Table&)) {
  auto outcome =
      detail::openModule(module, [&](void* entryPoint) -> std::variant<const void*, std::string> {
        const Table* table = reinterpret_cast<const Table* (*)()>(entryPoint)();
        if (table == nullptr) return std::string("its table is missing");
        if (std::string wrong = mismatch(*table); !wrong.empty()) return wrong;
        return table;
      });
  if (const auto* table = std::get_if<const void*>(&outcome)) {
    return static_cast<const Table*>(*table);
  }
  return std::get<std::string>(std::move(outcome));
}

}  // namespace platform
