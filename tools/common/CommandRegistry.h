// The registry of self-registering command groups that each command-line tool builds its
// command line from. Every program links only its own groups, so one registry per program.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace quillory::tools {

using CommandRegistrar = void (*)(CLI::App& app);

namespace detail {
inline std::vector<std::pair<std::string, CommandRegistrar>>& commandGroups() {
  static std::vector<std::pair<std::string, CommandRegistrar>> groups;
  return groups;
}
}  // namespace detail

// Registers `registrar` under `name` when constructed; meant for one namespace-scope object a
// group.
class CommandGroup {
 public:
  CommandGroup(std::string_view name, CommandRegistrar registrar) {
    detail::commandGroups().emplace_back(std::string(name), registrar);
  }
};

// Adds every registered group to `app`, in name order.
inline void addCommandGroups(CLI::App& app) {
  auto groups = detail::commandGroups();
  std::sort(groups.begin(), groups.end());
  for (const auto& [name, registrar] : groups) registrar(app);
}

}  // namespace quillory::tools
