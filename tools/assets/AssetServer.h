// The asset server stand-in: serves one folder over HTTP/1.1 as the brand asset server does
// (catalog, catalog version, logos, seed archive), for the demo, the tests and the benchmark.
//
// Every GET or HEAD names a file below the root by its path. Answers:
//   401  a token is set and the request's "auth" header is not "Basic " + token
//   403  the path climbs out of the root ("..", also percent-encoded) or a symbolic link inside
//        the root leads out of it
//   404  nothing there, or a folder (no listings)
//   304  "If-None-Match" names the file's entity tag, or, without that header, the file is not
//        newer than "If-Modified-Since"
//   206  a satisfiable "Range" request; 416 when no range of it lies inside the file
//   200  the whole file, with "ETag" and "Last-Modified"
// With `logoService`, POST /api/check and /api/ios/submit answer as LogoService.h describes.
// Connections are kept alive. A client that stops sending holds one worker for at most the read
// time-out and never blocks the others. Nothing is logged; the token is never written anywhere.
//
// `bind` then `listen` (blocking) on one thread; `stop` from any other thread ends `listen`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillory::assets {

struct AssetServerOptions {
  std::filesystem::path root;
  std::optional<std::string> token;  // required "auth" value is "Basic " + token
  std::size_t workerThreads = 64;
  // Also answer the logo request service's POST /api/check and /api/ios/submit (LogoService.h);
  // those two paths do not take the asset token, submissions take `logoToken` instead.
  bool logoService = false;
  std::optional<std::string> logoToken;
};

class AssetServer {
 public:
  explicit AssetServer(AssetServerOptions options);
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  // Binds and starts listening on `host`:`port` (0: any free port). False when the root is not a
  // folder or the address cannot be bound. Connections made after a successful bind wait in the
  // backlog until `listen` runs.
  [[nodiscard]] bool bind(const std::string& host, int port);
  // Why the last `bind` failed ("address already in use", ...).
  [[nodiscard]] const std::string& bindError() const { return bindError_; }
  // The bound port (after a successful `bind`).
  [[nodiscard]] int port() const { return port_; }
  // Serves until `stop`; false when it ended for another reason.
  bool listen();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::string bindError_;
};

}  // namespace quillory::assets
