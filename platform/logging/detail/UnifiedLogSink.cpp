#include "platform/logging/detail/UnifiedLogSink.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace platform::detail {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// The journal's client library is opened on first use, only where a journal runs: most processes
// never log to it, and loading it (with the compression and crypto libraries it needs) would cost
// every program's start. Stays loaded for the life of the process.
using JournalSend = decltype(&::sd_journal_sendv);
JournalSend journalSend() {
  static const JournalSend send = []() -> JournalSend {
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<JournalSend>(::dlsym(library, "sd_journal_sendv"));
  }();
  return send;
}

int priorityOf(OSLogType type) {
  switch (type) {
    case OSLogType::debug:
      return LOG_DEBUG;
    case OSLogType::info:
      return LOG_INFO;
    case OSLogType::defaultType:
      return LOG_NOTICE;
    case OSLogType::error:
      return LOG_ERR;
    case OSLogType::fault:
      return LOG_CRIT;
  }
  return LOG_NOTICE;
}

std::string_view typeLabel(OSLogType type) {
  switch (type) {
    case OSLogType::debug:
      return "Debug";
    case OSLogType::info:
      return "Info";
    case OSLogType::defaultType:
      return "Default";
    case OSLogType::error:
      return "Error";
    case OSLogType::fault:
      return "Fault";
  }
  return "Default";
}

std::string_view programName() {
  // glibc keeps the name the program was started with; the journal shows it the same way.
  return program_invocation_short_name;
}

// "2026-03-05 14:02:11.123456+0000", in UTC so lines of every process sort alike.
std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  std::array<char, 40> text{};
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &utc);
  std::array<char, 16> fraction{};
  std::snprintf(fraction.data(), fraction.size(), ".%06lld+0000",
                static_cast<long long>(micros % 1000000));
  return std::string(text.data(), n) + fraction.data();
}

void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7f) {
      std::array<char, 8> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02x", u);
      out += hex.data();
    } else {
      out += c;
    }
  }
}

}  // namespace

bool systemJournalRuns() {
  struct stat st {};
  return ::stat(kJournalSocket, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool sendToJournal(const UnifiedLogEntry& entry) {
  // Fields are sent as given, not through a printf format, so a "%" in a message stays text.
  const std::string message = "MESSAGE=" + std::string(entry.message);
  const std::string priority = "PRIORITY=" + std::to_string(priorityOf(entry.type));
  const std::string identifier = "SYSLOG_IDENTIFIER=" + std::string(programName());
  const std::string subsystem = "SUBSYSTEM=" + std::string(entry.subsystem);
  const std::string category = "CATEGORY=" + std::string(entry.category);
  std::array<iovec, 5> fields{{
      {const_cast<char*>(message.data()), message.size()},
      {const_cast<char*>(priority.data()), priority.size()},
      {const_cast<char*>(identifier.data()), identifier.size()},
      {const_cast<char*>(subsystem.data()), subsystem.size()},
      {const_cast<char*>(category.data()), category.size()},
  }};
  const JournalSend send = journalSend();
  return send != nullptr && send(fields.data(), static_cast<int>(fields.size())) >= 0;
}

std::string unifiedLogLine(const UnifiedLogEntry& entry) {
  std::string line = timestamp();
  line += ' ';
  line += programName();
  line += '[' + std::to_string(::getpid()) + "] ";
  line += typeLabel(entry.type);
  line += " [";
  appendEscaped(line, entry.subsystem);
  line += ':';
  appendEscaped(line, entry.category);
  line += "] ";
  appendEscaped(line, entry.message);
  line += '\n';
  return line;
}

bool appendToFile(const UnifiedLogEntry& entry, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = folder / unifiedLogFileName(entry.subsystem);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string line = unifiedLogLine(entry);
  // One write with O_APPEND: lines of concurrent writers, also of other processes, stay whole.
  ssize_t written = -1;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
  return written == static_cast<ssize_t>(line.size());
}

}  // namespace platform::detail
