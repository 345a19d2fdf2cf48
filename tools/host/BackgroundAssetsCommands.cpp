// quillory-host background-assets install|update|periodic [--manifest FILE]: the operating system
// asking the downloader extension for its downloads and performing them.
//
// The host starts QuilloryBackgroundAssets (or runs it in-process), hands it the content request
// and the app's manifest, performs every download it schedules through a URL session of its own
// (asking the extension how to answer authentication challenges: a server-trust challenge before
// each HTTPS transfer, a basic one when a server answers 401 with "WWW-Authenticate"), and hands
// each finished file or error back. A status other than 2xx fails the download. --timeout bounds
// each transfer's wait for the server's next bytes, as it bounds every answer the host waits
// for: a download's own longer time-out gives way to it. A finished file
// the extension leaves in place is deleted afterwards, as the system does. Prints
//   {"scheduled": [{"identifier", "url", "fileSize", "essential"}],
//    "outcomes": [{"identifier", "result": "finished"|"failed", "error": TEXT|null}]}
// and, when a download failed, "error": {"code": "downloadFailed", "message"} with exit status 1.
// Without --manifest, the host writes the manifest an installed app carries: the seed archive
// "logos.zip" below the `assetServerURL` setting (its size is unknown here and stated as 0).
// Request headers (the access token among them) are never printed.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Globals/ProgramBundles.h"
#include "platform/backgroundassets/BADownload.h"
#include "platform/backgroundassets/BADownloaderExtension.h"
#include "platform/concurrency/MainActor.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/URLSession.h"
#include "platform/widgetkit/HostProtocol.h"
#include "tools/host/Commands.h"

namespace quillory::host {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The manifest an installed app would carry.
fs::path writeAppManifest() {
  const auto base = platform::checkedDeviceSetting("assetServerURL");
  if (!base.ok()) throw CommandError{"badSetting", base.error().localizedDescription()};
  std::optional<platform::URL> url = platform::URL::fromString(base->value_or(""));
  if (!url) {
    throw CommandError{"badSetting", "the assetServerURL setting is not an absolute URL"};
  }
  const json::object manifest{
      {"assets", json::array{json::object{{"identifier", "logos.zip"},
                                          {"url", url->appending("logos.zip").absoluteString()},
                                          {"fileSize", 0}}}}};
  const fs::path file =
      platform::FileManager::temporaryDirectory() / "BackgroundAssets" / "manifest.json";
  (void)platform::FileManager::createDirectory(file.parent_path(), true);
  if (auto written =
          platform::FileManager::writeAtomically(file, platform::serializeJSON(manifest));
      !written.ok()) {
    throw CommandError{"cannotWriteManifest", written.error().localizedDescription()};
  }
  return file;
}

json::object challengeJSON(const platform::URL& url, std::string_view method) {
  const std::string scheme = url.scheme();
  std::string host;
  int port = scheme == "https" ? 443 : 80;
  // The authority of "scheme://host[:port]/...".
  const std::string& text = url.absoluteString();
  const std::size_t start = text.find("://");
  if (start != std::string::npos) {
    const std::size_t end = text.find_first_of("/?#", start + 3);
    std::string authority =
        text.substr(start + 3, end == std::string::npos ? end : end - start - 3);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
      port = std::atoi(authority.c_str() + colon + 1);
      authority.erase(colon);
    }
    host = authority;
  }
  return json::object{{"host", host},
                      {"port", port},
                      {"protocol", scheme},
                      {"authenticationMethod", method},
                      {"previousFailureCount", 0}};
}

// The host's --timeout.
std::chrono::milliseconds hostTimeout() {
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(globalOptions().timeoutSeconds * 1000));
}

struct Outcome {
  std::optional<fs::path> file;
  std::optional<platform::Error> error;
};

platform::Error cancelled() {
  return platform::URLError(platform::URLErrorCode::cancelled).error();
}

// Runs one download as the system does, asking the extension about challenges.
Outcome perform(ExtensionClient& extension, platform::URLSession& session,
                const json::object& downloadJSON, const platform::BAURLDownload& download) {
  auto ask = [&](std::string_view method) {
    const json::value answer =
        extension.call(json::object{{"op", "challenge"},
                                    {"download", downloadJSON},
                                    {"challenge", challengeJSON(download.request().url, method)}});
    const json::object& a = answer.as_object();
    return std::pair{std::string(a.at("disposition").as_string()), a.at("credential")};
  };
  if (download.request().url.scheme() == "https") {
    const auto [disposition, credential] = ask(platform::kURLAuthenticationMethodServerTrust);
    if (disposition == "cancelAuthenticationChallenge" || disposition == "rejectProtectionSpace") {
      return Outcome{std::nullopt, cancelled()};
    }
  }
  platform::URLRequest request = download.request();
  request.timeoutInterval =
      std::min(request.timeoutInterval.value_or(hostTimeout()), hostTimeout());
  for (int attempt = 0;; ++attempt) {
    platform::URLSessionDownloadResult result;
    try {
      result = platform::MainActor::runUntilComplete(session.download(request));
    } catch (const platform::URLError& e) {
      return Outcome{std::nullopt, e.error()};
    }
    const int status = result.response.isHTTP() ? result.response.http->statusCode : 200;
    if (status == 401 && attempt == 0 && result.response.http->value("WWW-Authenticate")) {
      const auto [disposition, credential] = ask(platform::kURLAuthenticationMethodHTTPBasic);
      if (disposition == "useCredential" && credential.is_object()) {
        const json::object& c = credential.get_object();
        const std::string pair =
            std::string(c.at("user").as_string()) + ":" + std::string(c.at("password").as_string());
        request.setValue(
            "Basic " + platform::base64::encode(std::span(
                           reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size())),
            "Authorization");
        (void)platform::FileManager::removeItem(result.location);
        continue;
      }
      if (disposition == "cancelAuthenticationChallenge") {
        (void)platform::FileManager::removeItem(result.location);
        return Outcome{std::nullopt, cancelled()};
      }
    }
    if (status < 200 || status > 299) {
      (void)platform::FileManager::removeItem(result.location);
      return Outcome{std::nullopt,
                     platform::Error{"BAErrorDomain", status,
                                     "The download failed: the server answered with HTTP status " +
                                         std::to_string(status) + "."}};
    }
    return Outcome{result.location, std::nullopt};
  }
}

void runContentRequest(const std::string& kind, const std::string& manifestOption) {
  // The system downloads on the downloader extension's behalf, into its container (as the
  // in-process variant does, where the extension's bundle is the process's own).
  platform::Bundle::setMain(quillory::backgroundAssetsExtensionBundle());
  fs::path manifest;
  if (!manifestOption.empty()) {
    manifest = fs::absolute(manifestOption);
    if (!platform::FileManager::isRegularFile(manifest)) {
      throw CommandError{"missingManifest", "no manifest file at " + manifest.string()};
    }
  } else {
    manifest = writeAppManifest();
  }
  std::unique_ptr<ExtensionClient> extension = connectDownloaderExtension();
  const json::value answer = extension->call(
      json::object{{"op", "downloads"},
                   {"request", kind},
                   {"manifestURL", platform::URL::fileURL(manifest).absoluteString()}});
  if (!answer.is_array()) throw CommandError{"extensionError", "the downloads are not a list"};

  json::array scheduled;
  json::array outcomes;
  auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
  configuration.timeoutIntervalForRequest = hostTimeout();
  platform::URLSession session(configuration);
  for (const json::value& item : answer.get_array()) {
    const auto download =
        item.is_object() ? platform::BAURLDownload::fromJSON(item.get_object()) : std::nullopt;
    if (!download)
      throw CommandError{"extensionError", "the extension scheduled a malformed download"};
    scheduled.push_back(json::object{{"identifier", download->identifier()},
                                     {"url", download->request().url.absoluteString()},
                                     {"fileSize", download->fileSize()},
                                     {"essential", download->isEssential()}});
    const Outcome outcome = perform(*extension, session, item.get_object(), *download);
    if (outcome.file) {
      (void)extension->call(
          json::object{{"op", "finished"}, {"download", item}, {"file", outcome.file->string()}});
      // What the extension did not take is the system's to delete.
      if (platform::FileManager::fileExists(*outcome.file)) {
        (void)platform::FileManager::removeItem(*outcome.file);
      }
      outcomes.push_back(json::object{
          {"identifier", download->identifier()}, {"result", "finished"}, {"error", nullptr}});
    } else {
      (void)extension->call(json::object{
          {"op", "failed"},
          {"download", item},
          {"error", json::object{{"domain", outcome.error->domain},
                                 {"code", outcome.error->code},
                                 {"description", outcome.error->localizedDescription()}}}});
      outcomes.push_back(json::object{{"identifier", download->identifier()},
                                      {"result", "failed"},
                                      {"error", outcome.error->localizedDescription()}});
    }
  }
  session.finishTasksAndInvalidate();
  (void)extension->send(json::object{{"op", "terminate"}});
  std::optional<std::string> firstFailure;
  for (const json::value& outcome : outcomes) {
    if (outcome.at("result") == "failed" && !firstFailure) {
      firstFailure = std::string(outcome.at("identifier").as_string()) + ": " +
                     std::string(outcome.at("error").as_string());
    }
  }
  json::object result{{"scheduled", std::move(scheduled)}, {"outcomes", std::move(outcomes)}};
  if (firstFailure) tools::fail(std::move(result), "downloadFailed", *firstFailure);
  printJSON(result);
}

struct Options {
  std::string manifest;
};

void registerBackgroundAssetsCommands(CLI::App& app) {
  CLI::App* group = app.add_subcommand(
      "background-assets", "Ask the downloader extension for its downloads and perform them");
  group->require_subcommand(1);
  for (const char* kind : {"install", "update", "periodic"}) {
    auto options = std::make_shared<Options>();
    CLI::App* command =
        group->add_subcommand(kind, std::string("Send the \"") + kind + "\" content request");
    command->add_option("--manifest", options->manifest,
                        "The app's manifest (default: one naming logos.zip of the asset server)");
    const std::string name = kind;
    command->callback([options, name] { runContentRequest(name, options->manifest); });
  }
}

const CommandGroup group("background-assets", &registerBackgroundAssetsCommands);

}  // namespace
}  // namespace quillory::host
