// Talking to an extension: a child process over JSON lines, or the dispatcher in this process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Globals/ProgramBundles.h"
#include "platform/widgetkit/HostProtocol.h"
#ifdef QUILLORY_HOST_IN_PROCESS
#include "BackgroundAssetsExtension/BackgroundDownloadHandler.h"
#include "QuilloryWidgetExtension/QuilloryWidgets.h"
#include "platform/backgroundassets/DownloaderExtensionMain.h"
#include "platform/foundation/Bundle.h"
#include "platform/widgetkit/ExtensionMain.h"
#endif
#include "tools/host/Commands.h"
#include "tools/host/LineBuffer.h"

// posix_spawn below passes this as the child's environment, so the extension inherits this
// process's variables.
extern char** environ;

namespace quillory::host {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Returns the directory of the running executable, read through the /proc/self/exe link. When that
// link cannot be read, it returns the current working directory instead, which is an empty path if
// that lookup fails too.
fs::path ownDirectory() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return self.parent_path();
}

// True only for a regular file (symlinks followed) that this process may execute; any filesystem
// error counts as false.
bool isExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Runs the extension program as a child whose stdin and stdout are pipes: each request is one JSON
// line written to it and each answer one line read back. The child is started on the first send
// and reused for later ones; a timeout or the child's end reaps it, which sets pid_ back to zero
// so the next send starts a fresh one.
class ChildProcessClient final : public ExtensionClient {
 public:
  explicit ChildProcessClient(std::string executable) : executable_(std::move(executable)) {}

  // Destruction closes the pipes and gives the child up to five seconds to exit on its own before
  // killing it.
  ~ChildProcessClient() override { stop(); }

  json::object send(json::object request) override {
    // pid_ is zero before the first request and after any reap, so this starts or restarts the
    // child.
    if (pid_ <= 0) start();
    std::string line = platform::serializeJSON(request);
    line += '\n';
    writeAll(line);
    // Blocks until a whole line arrives or the timeout passes; exactly one answer line is read per
    // request line.
    const std::string answer = readLine();
    boost::system::error_code ec;
    json::value parsed = json::parse(answer, ec);
    if (ec || !parsed.is_object()) {
      throw CommandError{"extensionError",
                         executable_ + " answered something else than a JSON object"};
    }
    return std::move(parsed.as_object());
  }

 private:
  void start() {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps these pipe ends out of the child except the two dup2'd onto stdin and
    // stdout, because dup2 clears the flag on the copy. Without it the child would hold the write
    // end of its own stdin open and never see end of input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw CommandError{"extensionUnavailable", std::string("pipe: ") + std::strerror(errno)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string verbose = "--verbose";
    // argv is the program path, then --verbose only when the global verbose option is set;
    // otherwise the null in the second slot ends the list there.
    char* argv[] = {executable_.data(), globalOptions().verbose ? verbose.data() : nullptr,
                    nullptr};
    const int rc = ::posix_spawn(&pid_, executable_.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of the child's stdin and the read end of its stdout; the
    // child's ends were closed above, so end of file is seen here once the child exits.
    toChild_ = in[1];
    fromChild_ = out[0];
    // posix_spawn reports failure through its return value rather than errno, hence strerror(rc).
    if (rc != 0) {
      pid_ = 0;
      throw CommandError{"extensionUnavailable",
                         "cannot start " + executable_ + ": " + std::strerror(rc)};
    }
  }

  // Loops because write may accept only part of the data. A zero or failed write, other than an
  // interrupted one, is treated as the child having gone.
  void writeAll(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(toChild_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw exited();
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The deadline is set once for the whole line, so a child that sends bytes slowly still times
  // out; e.g. a timeoutSeconds of 2.5 gives 2500 ms.
  std::string readLine() {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() +
        std::chrono::milliseconds(static_cast<long long>(globalOptions().timeoutSeconds * 1000));
    for (;;) {
      // A line already buffered by an earlier read is returned before polling, since one read can
      // carry more than one line.
      if (std::optional<std::string> line = buffer_.takeLine()) return std::move(*line);
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // On timeout the child is killed and reaped, so the next request starts a new one.
      if (left.count() <= 0) {
        kill();
        throw CommandError{"extensionTimeout", executable_ + " did not answer in time"};
      }
      pollfd p{fromChild_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      // A zero result (deadline reached) or another failure goes back round, where the
      // remaining-time check throws once the deadline is past.
      if (ready <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      // End of file (the child closed its stdout or exited) or a read error ends the exchange with
      // an extensionExited error.
      if (n <= 0) throw exited();
      buffer_.append(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
  }

  // Builds, rather than throws, the error for a child that quit mid-request. It reaps first to get
  // the wait status, giving e.g. "exited with status 3" or "was killed by signal 9", and plain
  // "ended" when no status is known.
  CommandError exited() {
    const int status = reap(std::chrono::seconds(2));
    std::string how = "ended";
    if (status >= 0 && WIFEXITED(status))
      how = "exited with status " + std::to_string(WEXITSTATUS(status));
    if (status >= 0 && WIFSIGNALED(status))
      how = "was killed by signal " + std::to_string(WTERMSIG(status));
    return CommandError{"extensionExited", executable_ + " " + how + " without answering"};
  }

  // Waits for the child to end, killing it after `grace`; the wait status, or -1.
  int reap(std::chrono::milliseconds grace) {
    // There is nothing to wait for when no child was started or it was already reaped.
    if (pid_ <= 0) return -1;
    // Closing the pipes first gives the child end of input on stdin, which lets it finish and exit
    // on its own within the grace period.
    closeFds();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    // Woken by the child's end rather than looking every millisecond: the child ends a moment
    // after its last answer, and a request should not wait a tick longer. Without process file
    // descriptors (older kernels), it looks every millisecond.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    for (;;) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      // Stops once the child is collected, or on a waitpid failure other than EINTR, such as the
      // child having already been reaped.
      if (r == pid_ || (r < 0 && errno != EINTR)) break;
      const auto now = std::chrono::steady_clock::now();
      // Past the grace period the child is killed and then waited for without WNOHANG, so it is
      // collected before returning.
      if (now >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      if (ended >= 0) {
        pollfd end{ended, POLLIN, 0};
        // The extra millisecond makes up for duration_cast truncating, e.g. 0.4 ms left would
        // otherwise give poll a zero timeout and spin until the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        ::poll(&end, 1, static_cast<int>(left));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (ended >= 0) ::close(ended);
    // A zero pid_ marks the client as having no child, so send starts a new one next time.
    pid_ = 0;
    return status;
  }

  // Used on timeout: kills at once, then reaps so no zombie remains.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    reap(std::chrono::seconds(2));
  }

  // Closed descriptors are set to -1, so a second call closes nothing.
  void closeFds() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    toChild_ = fromChild_ = -1;
  }

  // The end of input lets the extension finish its last request and exit.
  void stop() { reap(std::chrono::seconds(5)); }

  std::string executable_;
  // Zero while no child is running.
  pid_t pid_ = 0;
  // Write end of the child's stdin, or -1 when closed.
  int toChild_ = -1;
  int fromChild_ = -1;
  // Holds bytes read past the end of a line until the next readLine.
  LineBuffer buffer_;
};

#ifdef QUILLORY_HOST_IN_PROCESS
// Handles requests by calling the widget extension's dispatcher directly in this process. The
// dispatcher is built from the widgets factory in the initializer list, before the body sets the
// main bundle to the widget extension's bundle.
class InProcessClient final : public ExtensionClient {
 public:
  InProcessClient() : dispatcher_(&quillory::makeQuilloryWidgets) {
    platform::Bundle::setMain(quillory::widgetExtensionBundle());
  }

  json::object send(json::object request) override { return dispatcher_.handle(request); }

 private:
  platform::WidgetExtensionDispatcher dispatcher_;
};

// Same as InProcessClient for the background downloader. Here makeHandler runs inside the member
// initializer, so the bundle is set before dispatcher_ is constructed.
class InProcessDownloaderClient final : public ExtensionClient {
 public:
  InProcessDownloaderClient() : dispatcher_(makeHandler()) {}

  json::object send(json::object request) override { return dispatcher_.handle(request); }

 private:
  // The downloader's bundle is the process's own before its main type is made.
  static platform::DownloaderExtensionFactory makeHandler() {
    platform::Bundle::setMain(quillory::backgroundAssetsExtensionBundle());
    // Returns a factory, not a handler: each call of it makes a new BackgroundDownloadHandler.
    return [] { return std::make_unique<BackgroundDownloadHandler>(); };
  }

  platform::DownloaderExtensionDispatcher dispatcher_;
};
#else
// Replaces this process by the in-process variant with the same command line; returns only when
// that cannot be done.
[[noreturn]] void runInProcessVariant() {
  // The variant is looked for beside this executable, not on PATH.
  const fs::path variant = ownDirectory() / "quillory-host-in-process";
  std::vector<char*> arguments = globalOptions().arguments;
  // argv[0] is swapped for the variant's path and the other arguments are passed on as they were.
  if (!arguments.empty() && arguments.front() != nullptr) {
    std::string self = variant.string();
    arguments.front() = self.data();
    ::execv(self.c_str(), arguments.data());
  }
  // Reached when execv fails, with errno telling why, or when there are no arguments to pass.
  throw CommandError{"unknownExtension", "cannot run the extension in-process: " +
                                             variant.string() + ": " + std::strerror(errno)};
}
#endif

}  // namespace

// Unwraps the extension's envelope: {ok: true, result} gives the result, or null when it is
// absent. Anything else throws a CommandError, taking code and message from an error object when
// they are strings. E.g. {"ok":false,"error":{"code":"noSuchKind"}} throws code noSuchKind with
// the generic message; "ok": 1 also counts as failure.
json::value ExtensionClient::call(json::object request) {
  json::object answer = send(std::move(request));
  const json::value* ok = answer.if_contains("ok");
  if (ok != nullptr && ok->is_bool() && ok->get_bool()) {
    if (json::value* result = answer.if_contains("result")) return std::move(*result);
    return nullptr;
  }
  CommandError error{"extensionError", "the extension answered without a result"};
  if (const json::value* e = answer.if_contains("error"); e != nullptr && e->is_object()) {
    if (const auto* code = e->get_object().if_contains("code"); code && code->is_string()) {
      error.code = code->get_string();
    }
    if (const auto* message = e->get_object().if_contains("message");
        message && message->is_string()) {
      error.message = message->get_string();
    }
  }
  throw error;
}

// Search order: $QUILLORY_EXTENSIONS_DIR/NAME, then $QUILLORY_EXTENSIONS_DIR/NAME/NAME, then
// ../../NAME/NAME from this executable's directory, then NAME beside it. The first executable
// regular file wins, an empty variable is ignored, and an empty string means none was found.
std::string extensionExecutable(std::string_view name) {
  const std::string file(name);
  if (const char* dir = std::getenv("QUILLORY_EXTENSIONS_DIR"); dir != nullptr && *dir != '\0') {
    for (const fs::path& candidate : {fs::path(dir) / file, fs::path(dir) / file / file}) {
      if (isExecutableFile(candidate)) return candidate.string();
    }
  }
  const fs::path here = ownDirectory();
  for (const fs::path& candidate : {here / ".." / ".." / file / file, here / file}) {
    // Only the paths found beside this executable are made canonical, which removes the ../..
    // parts; paths from the variable are returned as built.
    if (isExecutableFile(candidate)) return fs::weakly_canonical(candidate).string();
  }
  return {};
}

namespace {

// Wraps another client and sets an "os" field with the chosen system version on every request,
// overwriting any already there; a zero or negative version leaves requests untouched.
class VersionedClient final : public ExtensionClient {
 public:
  VersionedClient(std::unique_ptr<ExtensionClient> inner, int os)
      : inner_(std::move(inner)), os_(os) {}
  json::object send(json::object request) override {
    if (os_ > 0) request["os"] = os_;
    return inner_->send(std::move(request));
  }

 private:
  std::unique_ptr<ExtensionClient> inner_;
  int os_;
};

}  // namespace

// Maps the short names widget and watch to their program names; any other text is taken as a
// program name already.
std::string extensionProgramName(std::string_view nameOrShortName) {
  if (nameOrShortName == "widget") return "QuilloryWidgetExtension";
  if (nameOrShortName == "watch") return "QuilloryWidgetWatchExtension";
  return std::string(nameOrShortName);
}

// The downloader is always QuilloryBackgroundAssets and, unlike connectExtension, is not wrapped
// in a VersionedClient, so its requests carry no os field. In a build without the in-process code,
// --in-process re-executes this process or throws, and never falls through.
std::unique_ptr<ExtensionClient> connectDownloaderExtension() {
  if (globalOptions().inProcess) {
#ifdef QUILLORY_HOST_IN_PROCESS
    return std::make_unique<InProcessDownloaderClient>();
#else
    runInProcessVariant();
#endif
  }
  const std::string program = "QuilloryBackgroundAssets";
  std::string executable = extensionExecutable(program);
  if (executable.empty()) {
    throw CommandError{"unknownExtension", "cannot find the extension program " + program +
                                               " (set QUILLORY_EXTENSIONS_DIR)"};
  }
  return std::make_unique<ChildProcessClient>(std::move(executable));
}

// Picks the client from the global options. In-process is allowed only for the widget extension,
// re-executing the in-process build if this one lacks it; otherwise a child process of the program
// found by extensionExecutable is used. Either way the client is wrapped so the os version is
// sent.
std::unique_ptr<ExtensionClient> connectExtension() {
  const GlobalOptions& options = globalOptions();
  const std::string program = extensionProgramName(options.extension);
  std::unique_ptr<ExtensionClient> client;
  if (options.inProcess) {
    if (program != "QuilloryWidgetExtension") {
      throw CommandError{"unknownExtension",
                         "only QuilloryWidgetExtension runs in-process, not " + program};
    }
#ifdef QUILLORY_HOST_IN_PROCESS
    client = std::make_unique<InProcessClient>();
#else
    runInProcessVariant();
#endif
  } else {
    std::string executable = extensionExecutable(program);
    if (executable.empty()) {
      throw CommandError{"unknownExtension", "cannot find the extension program " + program +
                                                 " (set QUILLORY_EXTENSIONS_DIR)"};
    }
    client = std::make_unique<ChildProcessClient>(std::move(executable));
  }
  return std::make_unique<VersionedClient>(std::move(client), options.osVersion);
}

}  // namespace quillory::host
