// An HTTP server on 127.0.0.1 (or another loopback address) inside the test process (cpp-httplib),
// with a handler the test chooses and a record of every request it received.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillory::testing {

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded, without the query
  std::string target;  // as sent: path and query
  httplib::Headers headers;
  std::string body;

  [[nodiscard]] std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  [[nodiscard]] bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

// Answers with `count` bytes, one every 20 ms: never silent, always far too slow. Not a text type,
// which the server would compress and hold back.
inline void dripContent(httplib::Response& response, int count) {
  response.set_chunked_content_provider(
      "application/octet-stream", [count, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
        if (++sent > count) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return sink.write("x", 1);
      });
}

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit LoopbackServer(Handler handler, std::string host = "127.0.0.1")
      : handler_(std::move(handler)), host_(std::move(host)) {
    const auto route = [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(
            {request.method, request.path, request.target, request.headers, request.body});
      }
      handler_(request, response);
    };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.set_pre_routing_handler(
        [](const httplib::Request& request, httplib::Response& response) {
          if (!request.has_header(kWarmUpHeader))
            return httplib::Server::HandlerResponse::Unhandled;
          response.status = 204;
          return httplib::Server::HandlerResponse::Handled;
        });
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.set_keep_alive_max_count(1000);
    // The library listens with a backlog of 5; a client opening more connections at once would
    // see some dropped and retried a second later. Accepted sockets inherit "no delay", so an
    // answer's body does not wait for the client's delayed acknowledgement of its headers.
    int listening = -1;
    server_.set_socket_options([&listening](int socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      listening = socket;
    });
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    ::listen(listening, SOMAXCONN);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The library ignores a stop that comes before it runs.
    while (!server_.is_running()) std::this_thread::yield();
    // One request of its own before any of the test's. The library fills some tables of its own
    // on first use, in code built without the thread sanitizer, and a worker that later finds them
    // filled reads them in no order the sanitizer can see. After this request, whose answer every
    // later request follows over the sockets, they are only ever found filled.
    httplib::Client warmUp(host_, port_);
    (void)warmUp.Get("/", {{kWarmUpHeader, "1"}});
  }
  ~LoopbackServer() {
    // stop() leaves alone a server whose thread has not begun listening, which would then listen
    // for ever: a test that sends no request can end that early.
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "http://HOST:PORT/"
  [[nodiscard]] std::string url() const {
    return "http://" + host_ + ":" + std::to_string(port_) + "/";
  }

  [[nodiscard]] std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  static constexpr const char* kWarmUpHeader = "X-Loopback-Warm-Up";

  Handler handler_;
  std::string host_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;  // Guarded by mutex_.
};

}  // namespace quillory::testing
