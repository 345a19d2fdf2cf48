// quillory-host render: draws each entry of a widget's timeline to PNG, with its laid-out tree.
//
// The extension renders its own views (as on the phone) and writes the files; the host asks and
// prints {"entries": [{"png", "tree", "links"}]}.
#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>
#include <filesystem>

#include "tools/common/NumberOptions.h"
#include "tools/host/Commands.h"
#include "tools/host/Selectors.h"

namespace quillory::host {
namespace {

namespace json = boost::json;

// Defaults match the values shown in help: full color, system 18, three pixels per point, output
// into the current folder.
struct RenderOptions {
  WidgetSelectors selectors;
  std::string renderingMode = "fullColor";
  // Empty: the extension's default, light, or dark for the vibrant mode (a lock screen).
  std::string colorScheme;
  int os = 18;
  double scale = 3;
  std::string out = ".";
  std::string name;
};

void render(const RenderOptions& options) {
  std::error_code ec;
  // The folder is made absolute here because the extension, possibly a child process, writes the
  // files. If that fails, the path is sent as given.
  std::filesystem::path out = std::filesystem::absolute(options.out, ec);
  if (ec) out = options.out;
  // Every field is sent even at its default. Only colorScheme and name are left out when empty, so
  // the extension picks its own.
  json::object request{{"op", "render"},
                       {"kind", options.selectors.kind},
                       {"family", options.selectors.family},
                       {"preview", options.selectors.preview},
                       {"intent", intentOf(options.selectors)},
                       {"renderingMode", options.renderingMode},
                       {"os", options.os},
                       {"scale", options.scale},
                       {"out", out.string()}};
  if (!options.colorScheme.empty()) request["colorScheme"] = options.colorScheme;
  if (!options.name.empty()) request["name"] = options.name;
  printJSON(connectExtension()->call(std::move(request)));
}

void registerRenderCommands(CLI::App& app) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* command = app.add_subcommand(
      "render", "Render each entry of the widget's timeline to PNG, with its laid-out tree");
  // true: --family is required, since each render is for one family.
  addWidgetSelectors(command, options->selectors, true);
  command->add_option("--rendering-mode", options->renderingMode, "How the system draws the widget")
      ->check(CLI::IsMember({"fullColor", "accented", "vibrant"}))
      ->capture_default_str();
  command
      ->add_option("--color-scheme", options->colorScheme,
                   "Light or dark appearance (default light; dark for the vibrant rendering "
                   "mode, as a lock screen is)")
      ->check(CLI::IsMember({"light", "dark"}));
  command->add_option("--os", options->os, "Major system version to draw for")
      ->check(tools::numberFrom(1, 99))
      ->capture_default_str();
  command->add_option("--scale", options->scale, "Pixels per point")
      ->check(tools::numberFrom(0.25, 8))
      ->capture_default_str();
  // The host does not create this folder itself; it only sends its absolute path in the request.
  command->add_option("--out", options->out, "Folder of the PNG and tree files (created)")
      ->capture_default_str();
  command->add_option("--name", options->name,
                      "File name base (default <kind>-<family>-<mode>-<scheme>); files are "
                      "<name>-<entry index>.png and .tree.json");
  // The callback reads options only after CLI11 has filled them from the command line, which is
  // why they live in a shared pointer captured by value.
  command->callback([options] { render(*options); });
}

const CommandGroup group("render", &registerRenderCommands);

}  // namespace
}  // namespace quillory::host
