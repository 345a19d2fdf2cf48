// quillory-host gallery | intents: what the extension offers.
#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>

#include "tools/host/Commands.h"

namespace quillory::host {
namespace {

namespace json = boost::json;

// gallery expects an array of objects as the result. Each object is copied into a new one that
// starts with an extension field naming the program, so a widget's own extension key overrides it.
void registerGalleryCommands(CLI::App& app) {
  app.add_subcommand("gallery", "Print the widget gallery: the extension's widgets")->callback([] {
    json::value widgets = connectExtension()->call(json::object{{"op", "gallery"}});
    json::array out;
    for (auto& w : widgets.as_array()) {
      json::object entry{{"extension", extensionProgramName(globalOptions().extension)}};
      for (auto& [key, value] : w.as_object()) entry[key] = value;
      out.push_back(std::move(entry));
    }
    printJSON(out);
  });
  app.add_subcommand("intents", "Print the extension's intent types and their parameters")
      ->callback([] {
        // intents prints the extension's result as it comes.
        printJSON(connectExtension()->call(json::object{{"op", "intents"}}));
      });
}

const CommandGroup group("gallery", &registerGalleryCommands);

}  // namespace
}  // namespace quillory::host
