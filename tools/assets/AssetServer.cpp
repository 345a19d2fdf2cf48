/*
 * Serves files under one canonical root folder over HTTP, with entity tags, conditional answers
 * and byte ranges, behind an optional token. The constructor configures the HTTP library, adds an
 * authorization pre-routing check, the optional logo routes and a catch-all GET. `bind` fixes the
 * canonical root and the port, and `listen` blocks. Each GET goes through `serve`, which calls
 * `resolve` to map the request path to a file before any header is set. `stop` uses the
 * `listening` and `stopRequested` flags, which it shares with `listen`, so that a stop arriving
 * before or during the start of `listen` is not lost.
 */
#include "tools/assets/AssetServer.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/assets/LogoService.h"
#include "tools/assets/TokenCheck.h"

namespace quillory::assets {
namespace {

namespace fs = std::filesystem;

// Formats a time as the fixed-width GMT date used by "Last-Modified", computed with gmtime_r so no
// shared static buffer is used.
std::string httpDate(std::time_t time) {
  std::tm tm{};
  ::gmtime_r(&time, &tm);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buffer, n);
}

// Accepts only the exact GMT form that `httpDate` writes; trailing text or any other date form
// gives nullopt, and `serve` then ignores the header.
std::optional<std::time_t> parseHTTPDate(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return ::timegm(&tm);
}

std::string contentType(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".json") return "application/json";
  if (extension == ".txt") return "text/plain; charset=utf-8";
  if (extension == ".webp") return "image/webp";
  if (extension == ".png") return "image/png";
  if (extension == ".zip") return "application/zip";
  return "application/octet-stream";
}

// Whether one of the comma-separated tags of an "If-None-Match" header names `etag`.
bool matchesETag(std::string_view header, std::string_view etag) {
  // The loop runs while `start <= size`, so an empty header still yields one empty tag, and the
  // last tag ends at the header's end. For `W/"a", "b"`, the tags compared are `"a"` and `"b"`.
  std::size_t start = 0;
  while (start <= header.size()) {
    std::size_t comma = header.find(',', start);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view tag = header.substr(start, comma - start);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);  // weak comparison, as for GET
    if (tag == "*" || tag == etag) return true;
    start = comma + 1;
  }
  return false;
}

// The outcome of `resolve`; `serve` maps these to 200-path handling, 403 and 404.
enum class Resolution { file, forbidden, notFound };

// Why `host`:`port` cannot be bound, found by trying it once more by hand: the HTTP library
// only says that it failed.
std::string whyNotBindable(const std::string& host, int port) {
  // AI_PASSIVE with AF_UNSPEC mirrors a listening bind, so both IPv4 and IPv6 results of `host`
  // are tried.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return "cannot resolve " + host + ": " + ::gai_strerror(rc);
  }
  std::string reason = "cannot bind";
  // Tries each resolved address in turn; a failed socket call records its error and moves on,
  // while the first failed bind ends the search with that bind's error.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int socket = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (socket < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = ::bind(socket, a->ai_addr, a->ai_addrlen) == 0;
    // If every address binds here, the library's failure was not reproduced, and the message says
    // so.
    reason = bound ? "the address could be bound only on the second try" : std::strerror(errno);
    ::close(socket);
    if (!bound) break;
  }
  ::freeaddrinfo(found);
  return reason;
}

}  // namespace

struct AssetServer::Impl {
  explicit Impl(AssetServerOptions o) : options(std::move(o)) {}

  // The file a decoded request path names, kept inside the root also through symbolic links.
  Resolution resolve(const std::string& requestPath, fs::path& file) const {
    // Segments are split on '/'; empty and "." segments are dropped, so "/a//./b" becomes "a/b".
    // Any ".." or embedded NUL is refused before the filesystem is touched.
    if (requestPath.empty() || requestPath.front() != '/') return Resolution::forbidden;
    fs::path relative;
    std::size_t start = 1;
    while (start <= requestPath.size()) {
      std::size_t slash = requestPath.find('/', start);
      if (slash == std::string::npos) slash = requestPath.size();
      const std::string segment = requestPath.substr(start, slash - start);
      if (segment == ".." || segment.find('\0') != std::string::npos) return Resolution::forbidden;
      if (!segment.empty() && segment != ".") relative /= segment;
      start = slash + 1;
    }
    // "/" and paths made only of "/" or "." name the root itself, which is never served.
    if (relative.empty()) return Resolution::notFound;
    std::error_code ec;
    // canonical follows symbolic links and fails for missing files, so a link is judged by where
    // it really points.
    const fs::path real = fs::canonical(canonicalRoot / relative, ec);
    if (ec) return Resolution::notFound;
    const std::string realText = real.string();
    const std::string rootText = canonicalRoot.string();
    // The character after the root prefix must be '/', so a sibling such as "/srv/rootx" does not
    // pass for root "/srv/root"; the root itself fails the length test.
    if (realText.size() <= rootText.size() || realText.compare(0, rootText.size(), rootText) != 0 ||
        realText[rootText.size()] != '/') {
      return Resolution::forbidden;
    }
    if (!fs::is_regular_file(real, ec)) return Resolution::notFound;
    file = real;
    return Resolution::file;
  }

  bool authorized(const httplib::Request& request) const {
    // With no token configured, every request passes; with the logo service, its "/api/" routes
    // skip the asset token because they do their own checks.
    if (!options.token) return true;
    if (logoService && request.path.starts_with("/api/")) return true;
    if (!request.has_header("auth")) return false;
    return constantTimeEquals(request.get_header_value("auth"), "Basic " + *options.token);
  }

  void serve(const httplib::Request& request, httplib::Response& response) const {
    fs::path file;
    switch (resolve(request.path, file)) {
      case Resolution::forbidden:
        response.status = 403;
        return;
      case Resolution::notFound:
        response.status = 404;
        return;
      case Resolution::file:
        break;
    }
    // The size and modification time come from one stat call and feed the entity tag,
    // "Last-Modified" and the length of the read.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
      response.status = 404;
      return;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::ostringstream tag;
    // std::hex is sticky, so all three numbers are hexadecimal: size 255, seconds 4096 and
    // nanoseconds 10 give "ff-1000-a". The tag changes whenever the size or modification time
    // changes.
    tag << '"' << std::hex << size << '-' << info.st_mtim.tv_sec << '-' << info.st_mtim.tv_nsec
        << '"';
    const std::string etag = tag.str();
    response.set_header("ETag", etag);
    response.set_header("Last-Modified", httpDate(info.st_mtim.tv_sec));
    response.set_header("Accept-Ranges", "bytes");

    // "If-None-Match" takes precedence; "If-Modified-Since" is consulted only when that header is
    // absent.
    if (request.has_header("If-None-Match")) {
      if (matchesETag(request.get_header_value("If-None-Match"), etag)) {
        response.status = 304;
        return;
      }
    } else if (request.has_header("If-Modified-Since")) {
      auto since = parseHTTPDate(request.get_header_value("If-Modified-Since"));
      if (since && info.st_mtim.tv_sec <= *since) {
        response.status = 304;
        return;
      }
    }

    if (!request.ranges.empty()) {
      bool satisfiable = false;
      for (const auto& [first, last] : request.ranges) {
        // A suffix range (first -1) is satisfiable for any non-empty file.
        if (first < 0 ? (last > 0 && size > 0) : static_cast<std::uint64_t>(first) < size) {
          satisfiable = true;
        }
      }
      if (!satisfiable) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
    }

    std::ifstream in(file, std::ios::binary);
    // The whole file is read into memory and sized from stat; a read that falls short (for
    // example, a file shrunk since stat) gives 500.
    std::string body(static_cast<std::size_t>(size), '\0');
    if (!in.read(body.data(), static_cast<std::streamsize>(body.size()))) {
      response.status = 500;
      return;
    }
    // The library cuts the body down to the requested ranges and adds "Content-Range"; the status
    // is ours to set.
    response.status = request.ranges.empty() ? 200 : 206;
    response.set_content(std::move(body), contentType(file).c_str());
  }

  AssetServerOptions options;
  std::unique_ptr<LogoService> logoService;
  fs::path canonicalRoot;
  // Set by the socket-options callback to the socket the library created while binding; `bind`
  // re-listens on it.
  int listeningSocket = -1;
  // `stopRequested` and `listening` carry the stop handshake between the thread in `listen` and
  // the thread calling `stop`.
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> listening{false};
  httplib::Server server;
};

AssetServer::AssetServer(AssetServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  // The library writes to sockets without MSG_NOSIGNAL: a client that hangs up mid-answer would
  // otherwise end the whole process.
  ::signal(SIGPIPE, SIG_IGN);
  // A worker count of 0 is raised to 1 so the pool can always answer.
  const std::size_t workers = std::max<std::size_t>(impl_->options.workerThreads, 1);
  // Each idle keep-alive connection may serve up to 1000 requests and is closed after 5 idle
  // seconds. Reads and writes time out after 5 seconds, which bounds how long a silent client
  // holds a worker.
  impl_->server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  impl_->server.set_keep_alive_max_count(1000);
  impl_->server.set_keep_alive_timeout(5);
  impl_->server.set_read_timeout(5, 0);
  impl_->server.set_write_timeout(5, 0);
  // The library listens with a backlog of 5, which drops connections when a client opens dozens
  // at once; the socket is listened on again with the system's maximum after binding. Accepted
  // sockets inherit "no delay": the library writes headers and body separately, and the second
  // write would otherwise wait for the client's delayed acknowledgement.
  impl_->server.set_socket_options([this](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    impl_->listeningSocket = socket;
  });
  // Runs before routing: returning Unhandled lets the request continue to its route, and Handled
  // answers 401 at once with no body.
  impl_->server.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        if (impl_->authorized(request)) return httplib::Server::HandlerResponse::Unhandled;
        response.status = 401;
        return httplib::Server::HandlerResponse::Handled;
      });
  // The logo routes are POST only and are installed before the catch-all GET, which therefore
  // cannot shadow them.
  if (impl_->options.logoService) {
    impl_->logoService =
        std::make_unique<LogoService>(impl_->options.root, impl_->options.logoToken);
    impl_->logoService->install(impl_->server);
  }
  impl_->server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    impl_->serve(request, response);
  });
}

AssetServer::~AssetServer() = default;

bool AssetServer::bind(const std::string& host, int port) {
  std::error_code ec;
  // The root is made canonical here rather than in the constructor, so `resolve` compares against
  // the folder as it is at bind time.
  impl_->canonicalRoot = fs::canonical(impl_->options.root, ec);
  if (ec || !fs::is_directory(impl_->canonicalRoot, ec)) {
    bindError_ = impl_->options.root.string() + " is not a folder";
    return false;
  }
  // bind_to_any_port returns the chosen port, or a negative value on failure; for a fixed port, a
  // failure is turned into 0.
  if (port == 0) {
    port_ = impl_->server.bind_to_any_port(host);
  } else {
    port_ = impl_->server.bind_to_port(host, port) ? port : 0;
  }
  if (port_ <= 0) {
    bindError_ = whyNotBindable(host, port);
    return false;
  }
  // Listens again with SOMAXCONN on the already-bound socket to widen the backlog that the library
  // set.
  if (impl_->listeningSocket >= 0) ::listen(impl_->listeningSocket, SOMAXCONN);
  return true;
}

bool AssetServer::listen() {
  // `listening` is set before `stopRequested` is read, so a `stop` either sees `listening` false
  // after setting its flag (and this check catches it), or sees it true and waits until the server
  // runs.
  impl_->listening = true;
  if (impl_->stopRequested) {
    impl_->listening = false;
    return true;
  }
  const bool stopped = impl_->server.listen_after_bind();
  impl_->listening = false;
  return stopped;
}

void AssetServer::stop() {
  impl_->stopRequested = true;
  // The library ignores a stop that comes before it runs: `listen` checks the request first, and
  // a `listen` already past that check is waited for until it runs.
  while (impl_->listening && !impl_->server.is_running()) std::this_thread::yield();
  impl_->server.stop();
}

}  // namespace quillory::assets
