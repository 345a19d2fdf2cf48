// quillory-app logo check|submit: the logo request client of the containing app.
//
//   logo check URL                    the check answer {"available", "normalized", "reason",
//                                     "similar"} or {"error": TEXT}
//   logo submit --url U --email E [--notes N] [--search S] --version V
//                                     the submit answer {"success", "id", "url", "error"} or
//                                     {"error": TEXT}
//
// The service root and the submission token are the device settings "logoServiceURL" and
// "logoServiceToken". A failed request prints {"error": TEXT} and exits with status 1.
#include <CLI/CLI.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>

#include "QuilloryResources/LogoRequestService.h"
#include "platform/concurrency/MainActor.h"
#include "tools/app/Commands.h"

namespace quillory::app {
namespace {

boost::json::value optionalText(const std::optional<std::string>& text) {
  return text ? boost::json::value(*text) : boost::json::value(nullptr);
}

struct SubmitOptions {
  std::string url;
  std::string email;
  std::optional<std::string> notes;
  std::optional<std::string> search;
  std::string version;
};

template <class Print>
void reportErrors(Print&& print) {
  try {
    print();
  } catch (const LogoRequestError& error) {
    boost::json::object out;
    out["error"] = error.errorDescription();
    tools::fail(std::move(out), "logoRequestFailed", error.errorDescription());
  }
}

void check(const std::string& url) {
  requireDeviceSettings({"logoServiceURL", "logoServiceToken"});
  reportErrors([&] {
    const CheckResponse response =
        platform::MainActor::runUntilComplete(LogoRequestService::shared().checkAvailability(url));
    boost::json::object out;
    out["available"] = response.available;
    out["normalized"] = optionalText(response.normalized);
    out["reason"] = optionalText(response.reason);
    if (response.similar) {
      boost::json::array similar(response.similar->begin(), response.similar->end());
      out["similar"] = std::move(similar);
    } else {
      out["similar"] = nullptr;
    }
    printJSON(out);
  });
}

void submit(const SubmitOptions& options) {
  requireDeviceSettings({"logoServiceURL", "logoServiceToken"});
  reportErrors([&] {
    const SubmitResponse response =
        platform::MainActor::runUntilComplete(LogoRequestService::shared().submit(
            options.url, options.email, options.notes, options.search, options.version));
    boost::json::object out;
    out["success"] = response.success;
    out["id"] = optionalText(response.id);
    out["url"] = optionalText(response.url);
    out["error"] = optionalText(response.error);
    printJSON(out);
  });
}

void registerLogoCommands(CLI::App& app) {
  CLI::App* logo = app.add_subcommand("logo", "Ask the logo request service about brand logos");
  logo->require_subcommand(1);

  auto url = std::make_shared<std::string>();
  CLI::App* checkCommand =
      logo->add_subcommand("check", "Whether a brand logo is available for a web address");
  checkCommand->add_option("URL", *url, "Web address of the brand")->required();
  checkCommand->callback([url] { check(*url); });

  auto options = std::make_shared<SubmitOptions>();
  CLI::App* submitCommand = logo->add_subcommand("submit", "Request a new brand logo");
  submitCommand->add_option("--url", options->url, "Web address of the brand")->required();
  submitCommand->add_option("--email", options->email, "E-mail address for the answer")->required();
  submitCommand->add_option("--notes", options->notes, "Notes for the logo team");
  submitCommand->add_option("--search", options->search, "What was searched for");
  submitCommand->add_option("--version", options->version, "The app's version")->required();
  submitCommand->callback([options] { submit(*options); });
}

const CommandGroup group("logo", &registerLogoCommands);

}  // namespace
}  // namespace quillory::app
