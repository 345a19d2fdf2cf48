// quillory-assets: the brand asset server stand-in.
//
//   quillory-assets serve --root DIR [--host 127.0.0.1] [--port N|0] [--token TOKEN]
//                         [--logo-service [--logo-token TOKEN]]
//       serves DIR (and the logo request service); prints {"url": "http://HOST:PORT/"} once it
//       listens; stops on SIGTERM/SIGINT
//   quillory-assets pack --logos DIR --out ROOT [--watermark TEXT]
//       makes a server root (catalog, logos, watermark, seed archive) from a folder of logos
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "tools/assets/AssetServer.h"
#include "tools/assets/SeedPack.h"
#include "tools/common/CommandLine.h"

namespace {

using quillory::assets::AssetServer;

// Writes one JSON document per line and flushes, so a process reading standard output gets it at
// once.
void printJSON(const boost::json::value& document) {
  std::cout << boost::json::serialize(document) << "\n" << std::flush;
}

// The serve options as parsed. Unset tokens stay nullopt and are passed on to the server as such.
struct ServeOptions {
  std::string root;
  std::string host = "127.0.0.1";
  int port = 0;
  std::optional<std::string> token;
  bool logoService = false;
  std::optional<std::string> logoToken;
};

void serve(const ServeOptions& options) {
  // Every thread started from here on inherits the blocked signals, so only the waiter below
  // sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  quillory::assets::AssetServerOptions serverOptions;
  serverOptions.root = options.root;
  serverOptions.token = options.token;
  serverOptions.logoService = options.logoService;
  serverOptions.logoToken = options.logoToken;
  AssetServer server(std::move(serverOptions));
  // fail throws CommandFailure, which runProgram turns into exit status 1 with a JSON error on
  // standard output.
  if (!server.bind(options.host, options.port)) {
    quillory::tools::fail("cannotServe", "cannot serve " + options.root + " on " + options.host +
                                             ":" + std::to_string(options.port) + ": " +
                                             server.bindError());
  }
  const bool ipv6 = options.host.find(':') != std::string::npos;
  const std::string hostText = ipv6 ? "[" + options.host + "]" : options.host;
  // server.port() is the port actually bound, so with --port 0 the printed URL carries the port
  // that was chosen.
  std::printf("{\"url\": \"http://%s:%d/\"}\n", hostText.c_str(), server.port());
  std::fflush(stdout);

  // The waiter holds server by reference; joining it before serve returns keeps server alive for
  // as long as the waiter may call stop().
  std::thread waiter([&server, stopSignals] {
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
  });
  // Blocks until stop() ends listening or serving fails; the return value tells which.
  const bool stoppedCleanly = server.listen();
  // When listening ended on its own, wake the waiter with a signal it is waiting for.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  if (!stoppedCleanly) quillory::tools::fail("serveFailed", "serving ended on its own");
}

void pack(const std::string& logos, const std::string& out,
          const std::optional<std::string>& watermark) {
  // The string paths convert to std::filesystem::path. Any pack error ends the command as
  // packFailed, carrying the error's description.
  auto packed = quillory::assets::packServerRoot(logos, out, watermark);
  if (!packed) quillory::tools::fail("packFailed", packed.error().description);
  boost::json::object result;
  result["root"] = out;
  result["brands"] = packed->brands;
  result["watermark"] = packed->watermark;
  printJSON(result);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("quillory-assets: the brand asset server stand-in");
  quillory::tools::prepareProgram(app);
  // Exactly one of serve or pack must be given.
  app.require_subcommand(1);

  ServeOptions serveOptions;
  CLI::App* serveCommand = app.add_subcommand("serve", "Serve a server root over HTTP");
  serveCommand->add_option("--root", serveOptions.root, "Folder to serve")
      ->required()
      ->check(CLI::ExistingDirectory);
  serveCommand->add_option("--host", serveOptions.host, "Address to listen on")
      ->capture_default_str();
  serveCommand->add_option("--port", serveOptions.port, "Port to listen on; 0 picks a free one")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  serveCommand->add_option("--token", serveOptions.token,
                           "Access token; requests must carry the header auth: Basic TOKEN");
  serveCommand->add_flag("--logo-service", serveOptions.logoService,
                         "Also answer the logo request service (POST /api/check, "
                         "/api/ios/submit; known domains in ROOT/known-domains.txt)");
  serveCommand->add_option("--logo-token", serveOptions.logoToken,
                           "Submission token of the logo service (header auth: Basic TOKEN)");

  std::string logos;
  std::string out;
  std::optional<std::string> watermark;
  CLI::App* packCommand = app.add_subcommand("pack", "Make a server root from a folder of logos");
  packCommand->add_option("--logos", logos, "Folder of <folder>.webp logos (and brands.json)")
      ->required()
      ->check(CLI::ExistingDirectory);
  packCommand->add_option("--out", out, "Server root to write")->required();
  packCommand->add_option("--watermark", watermark, "Catalog version (default: a digest)");

  // Callbacks run inside app.parse, so a failure they throw reaches runProgram's handlers.
  serveCommand->callback([&serveOptions] { serve(serveOptions); });
  packCommand->callback([&] { pack(logos, out, watermark); });
  // printJSON also prints the failure document when a command fails.
  return quillory::tools::runProgram(app, argc, argv, &printJSON);
}
