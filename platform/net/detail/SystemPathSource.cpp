// The device's path source: kernel link and address events plus the `networkPath` override.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <mutex>
#include <optional>

#include "platform/concurrency/Executor.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DeviceSettingsWatcher.h"
#include "platform/net/PathMonitor.h"
#include "platform/net/detail/SystemPath.h"

namespace platform {

namespace {

constexpr const char* kNetworkPathSetting = "networkPath";

int openRouteSocket() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything runs on one strand: the kernel events, the settings edits and the delivery.
struct Watch : std::enable_shared_from_this<Watch> {
  explicit Watch(std::function<void(NWPath)> d)
      : strand(makeSerialExecutor()), socket(strand), deliver(std::move(d)) {}

  const Executor strand;
  // On the strand only.
  boost::asio::posix::stream_descriptor socket;
  std::optional<NWPath> last;

  // Held while `deliver` runs; stop() takes it to wait for a running call.
  std::mutex callMutex;
  bool stopped = false;                 // Guarded by callMutex.
  std::function<void(NWPath)> deliver;  // Guarded by callMutex.

  void armSocket() {
    if (!socket.is_open()) return;
    socket.async_wait(boost::asio::posix::descriptor_base::wait_read,
                      [self = shared_from_this()](const boost::system::error_code& ec) {
                        if (ec) return;  // closed
                        self->drainSocket();
                        self->recompute();
                        self->armSocket();
                      });
  }

  void drainSocket() {
    // The messages only say that something changed; the interfaces are listed afresh.
    alignas(nlmsghdr) std::array<char, 8192> buffer{};
    for (;;) {
      const ssize_t n = ::recv(socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && errno == ENOBUFS) continue;  // the kernel dropped events: recompute anyway
      break;
    }
  }

  void recompute() {
    NWPath path = detail::currentDevicePath();
    if (last && *last == path) return;
    last = path;
    std::lock_guard lock(callMutex);
    if (!stopped && deliver) deliver(std::move(path));
  }
};

class SystemPathSource final : public PathSource {
 public:
  ~SystemPathSource() override { stop(); }

  void start(std::function<void(NWPath)> deliver) override {
    std::lock_guard lock(mutex_);
    if (watch_) return;
    watch_ = std::make_shared<Watch>(std::move(deliver));
    if (const int fd = openRouteSocket(); fd >= 0) watch_->socket.assign(fd);
    std::weak_ptr<Watch> weak = watch_;
    settings_ = DeviceSettingsWatcher::start(deviceRoot(), [weak] {
      if (auto watch = weak.lock()) {
        boost::asio::post(watch->strand, [watch] { watch->recompute(); });
      }
    });
    boost::asio::post(watch_->strand, [watch = watch_] {
      watch->recompute();
      watch->armSocket();
    });
  }

  void stop() override {
    std::shared_ptr<Watch> watch;
    std::unique_ptr<DeviceSettingsWatcher> settings;
    {
      std::lock_guard lock(mutex_);
      watch.swap(watch_);
      settings.swap(settings_);
    }
    settings.reset();
    if (!watch) return;
    {
      std::lock_guard lock(watch->callMutex);
      watch->stopped = true;
      watch->deliver = nullptr;
    }
    // The socket belongs to the strand; closing it there ends the pending wait.
    boost::asio::post(watch->strand, [watch] {
      boost::system::error_code ignored;
      watch->socket.close(ignored);
    });
  }

 private:
  std::mutex mutex_;  // guards watch_ and settings_
  std::shared_ptr<Watch> watch_;
  std::unique_ptr<DeviceSettingsWatcher> settings_;
};

}  // namespace

NWPath detail::currentDevicePath() {
  const auto setting = deviceSetting(kNetworkPathSetting);
  if (auto overridden = setting ? detail::overridePath(*setting) : std::nullopt) {
    return std::move(*overridden);
  }
  return detail::pathFromInterfaces(detail::currentInterfaces());
}

std::shared_ptr<PathSource> makeSystemPathSource() { return std::make_shared<SystemPathSource>(); }

}  // namespace platform
