#include "platform/foundation/FolderWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <mutex>
#include <system_error>

#include "platform/concurrency/Executor.h"

namespace platform {

struct FolderWatcher::Impl : std::enable_shared_from_this<Impl> {
  Impl(std::filesystem::path f, int fd, std::function<bool(std::string_view)> w,
       std::function<void()> change)
      : folder(std::move(f)),
        wanted(std::move(w)),
        descriptor(makeSerialExecutor(), fd),
        onChange(std::move(change)) {}

  // Set once at creation.
  const std::filesystem::path folder;
  const std::function<bool(std::string_view)> wanted;
  // On the descriptor's executor only.
  boost::asio::posix::stream_descriptor descriptor;

  // Held while onChange runs; the destructor takes it to wait for a running call.
  std::mutex callMutex;
  bool stopped = false;            // Guarded by callMutex.
  std::function<void()> onChange;  // Guarded by callMutex.

  void arm() {
    descriptor.async_wait(boost::asio::posix::descriptor_base::wait_read,
                          [self = shared_from_this()](const boost::system::error_code& ec) {
                            if (ec) return;  // closed
                            if (self->drainEvents()) self->notify();
                            self->arm();
                          });
  }

  // Reads every pending event; true when one of them concerns a wanted file.
  bool drainEvents() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    bool relevant = false;
    for (;;) {
      const ssize_t n = ::read(descriptor.native_handle(), buffer.data(), buffer.size());
      if (n <= 0) break;  // EAGAIN: drained
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        if ((event->mask & IN_Q_OVERFLOW) != 0) relevant = true;  // events were lost
        if (event->len > 0 && wanted(std::string_view(event->name))) relevant = true;
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return relevant;
  }

  void notify() {
    std::lock_guard lock(callMutex);
    if (!stopped && onChange) onChange();
  }
};

std::unique_ptr<FolderWatcher> FolderWatcher::start(
    const std::filesystem::path& folder, std::function<bool(std::string_view name)> wanted,
    std::function<void()> onChange) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  // Writers replace files by a rename (IN_MOVED_TO) or link them in (IN_CREATE); a hand edit
  // closes the file (IN_CLOSE_WRITE).
  const std::uint32_t mask =
      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ONLYDIR;
  if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
    ::close(fd);
    return nullptr;
  }
  auto impl = std::make_shared<Impl>(folder, fd, std::move(wanted), std::move(onChange));
  boost::asio::post(impl->descriptor.get_executor(), [impl] { impl->arm(); });
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(impl)));
}

FolderWatcher::FolderWatcher(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

FolderWatcher::~FolderWatcher() {
  std::function<void()> released;
  {
    std::lock_guard lock(impl_->callMutex);
    impl_->stopped = true;
    released.swap(impl_->onChange);
  }
  // The descriptor belongs to its executor; closing it there ends the pending wait.
  boost::asio::post(impl_->descriptor.get_executor(), [impl = impl_] {
    boost::system::error_code ignored;
    impl->descriptor.close(ignored);
  });
}

const std::filesystem::path& FolderWatcher::folder() const { return impl_->folder; }

}  // namespace platform
