/*
 * Runs one thread per log destination that drains a queue of shared lines in batches, formats each
 * through a LineSink and writes the result to a console stream or a file. post appends under
 * mutex_ and wakes the thread only when it sleeps or a batch fills. run waits, lets lines gather
 * for up to kGatherTime, swaps the whole queue out and writes it outside the lock. submittedCount_
 * and writtenCount_ let flush wait for exactly the lines queued before it. stop sets stopping_,
 * which refuses new lines while the thread still drains everything accepted before it returns and
 * is joined.
 */
#include "platform/logging/detail/DestinationWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/FileProtection.h"
#include "platform/logging/detail/FailureReporter.h"
#include "platform/logging/detail/LineFormatter.h"

namespace platform::detail {

// post blocks while this many lines are pending.
constexpr std::size_t kQueueLimit = 8192;
// A queue reaching this size wakes the thread and ends its gathering wait early.
constexpr std::size_t kBatchTarget = 1024;
constexpr auto kGatherTime = std::chrono::microseconds(500);
// A batch buffer reaching 256 KiB is written at once, so one large batch may go out in several
// writes.
constexpr std::size_t kWriteThreshold = 256 * 1024;

// Formats each line, removes its trailing white space and gathers the lines; `flush` writes
// what was gathered at once.
class LineSink {
 public:
  LineSink(FailureReporter& reporter, LineStyle style)
      : reporter_(reporter), formatter_(std::move(style)) {}
  virtual ~LineSink() = default;
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  void write(const LineRecord& record) {
    const std::size_t start = batch_.size();
    formatter_.formatRecord(record, batch_);
    // Only the bytes just formatted, from `start` on, are trimmed, so earlier lines in batch_ keep
    // their text; "msg  " becomes "msg" before its line feed.
    batch_.resize(start + trimmedSize(batch_.data() + start, batch_.size() - start));
    batch_ += '\n';
    if (batch_.size() >= kWriteThreshold) flush();
  }

  void flush() {
    // An empty buffer writes nothing, so a batch of lines that all failed to format causes no
    // zero-length write.
    if (batch_.empty()) return;
    writeBytes(batch_);
    batch_.clear();
  }

 protected:
  virtual void writeBytes(std::string_view bytes) = 0;

  FailureReporter& reporter_;  // the destination's own

 private:
  LineFormatter formatter_;
  std::string batch_;
};

namespace {

class ConsoleSink final : public LineSink {
 public:
  ConsoleSink(FailureReporter& reporter, LineStyle style, std::FILE* stream)
      : LineSink(reporter, std::move(style)), stream_(stream) {}

 private:
  void writeBytes(std::string_view bytes) override {
    // A sink without a stream formats its lines but discards them.
    if (stream_ == nullptr) return;
    // Flushing after each batch makes console output appear per batch; failures go through the
    // reporter, which throttles repeats.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size() ||
        std::fflush(stream_) != 0) {
      reporter_.report(std::string("cannot write to the console: ") + std::strerror(errno));
    }
  }

  std::FILE* stream_;
};

class FileSink final : public LineSink {
 public:
  FileSink(FailureReporter& reporter, LineStyle style, std::filesystem::path file)
      : LineSink(reporter, std::move(style)), file_(std::move(file)) {}

 private:
  // The file may have been removed (or replaced) since the last batch, for example by the log
  // folder's retention: then it is created anew rather than written into a deleted inode.
  bool ensureOpen() {
    // The open descriptor is reused only while the path still names the same inode on the same
    // device; an unlinked or replaced file makes stat fail or differ, and the file is reopened.
    struct stat st {};
    if (fd_.valid() && ::stat(file_.c_str(), &st) == 0 && st.st_ino == inode_ &&
        st.st_dev == device_) {
      return true;
    }
    fd_.reset();
    std::error_code ec;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    // Whether the file existed is taken before open creates it, so protection is set only on a
    // file this call created.
    const bool existed = ::stat(file_.c_str(), &st) == 0;
    fd_.reset(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd_.valid()) {
      reporter_.report("cannot open \"" + file_.string() + "\": " + std::strerror(errno));
      return false;
    }
    // Log files stay readable while the device is locked; where the file system keeps no
    // protection attribute the file simply has none recorded.
    if (!existed) (void)platform::setFileProtection(file_, platform::FileProtectionType::none);
    // fstat on the descriptor records the identity of the file actually opened, not whatever the
    // path names later.
    if (::fstat(fd_.get(), &st) == 0) {
      inode_ = st.st_ino;
      device_ = st.st_dev;
    }
    return true;
  }

  void writeBytes(std::string_view bytes) override {
    if (!ensureOpen()) return;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      // write may return fewer bytes than asked, so the loop advances and retries; EINTR retries
      // at once, and any other error reports and drops the rest of the batch.
      const ssize_t n = ::write(fd_.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        reporter_.report("cannot write \"" + file_.string() + "\": " + std::strerror(errno));
        return;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  std::filesystem::path file_;
  FileDescriptor fd_;
  ino_t inode_ = 0;
  dev_t device_ = 0;
};

}  // namespace

// Builds one LineStyle holding the template and the label and marker of each level, then picks the
// sink from the destination's dynamic type.
DestinationWorker::DestinationWorker(
    const LogDestination& destination,
    std::optional<std::pair<std::string, std::string>> localeAndTimeZone) {
  LineStyle style;
  style.lineTemplate = destination.format();
  for (std::size_t i = 0; i < kLogBackendLevelCount; ++i) {
    style.labels[i] = destination.levelLabel(static_cast<LogBackendLevel>(i));
    style.markers[i] = destination.levelMarker(static_cast<LogBackendLevel>(i));
  }
  style.localeAndTimeZone = std::move(localeAndTimeZone);

  if (const auto* file = dynamic_cast<const FileDestination*>(&destination)) {
    writesFile_ = true;
    sink_ = std::make_unique<FileSink>(reporter_, std::move(style), file->file());
  } else if (const auto* console = dynamic_cast<const ConsoleDestination*>(&destination)) {
    sink_ = std::make_unique<ConsoleSink>(reporter_, std::move(style), console->stream());
  } else {
    // Destinations that are neither files nor consoles get a sink with no stream, which writes
    // nothing.
    sink_ = std::make_unique<ConsoleSink>(reporter_, std::move(style), nullptr);
  }
  pending_.reserve(256);
  // The thread starts last, after sink_ and pending_ exist, because run uses both at once.
  thread_ = std::thread([this] { run(); });
}

DestinationWorker::~DestinationWorker() { stop(); }

void DestinationWorker::post(std::shared_ptr<const PackedLine> line) {
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    // Waits for room; stop's notify_all releases blocked callers, which then drop their line
    // uncounted.
    space_.wait(lock, [&] { return pending_.size() < kQueueLimit || stopping_; });
    if (stopping_) return;
    pending_.push_back(std::move(line));
    ++submittedCount_;
    // A thread that is gathering rather than sleeping is notified only when the queue reaches
    // exactly kBatchTarget, which ends its gather wait early; other posts add no wake-up.
    wake = sleeping_ || pending_.size() == kBatchTarget;
    sleeping_ = false;
  }
  if (wake) wake_.notify_one();
}

void DestinationWorker::flush() {
  std::unique_lock lock(mutex_);
  // The count taken now covers every line accepted before this call, and only those.
  const std::uint64_t target = submittedCount_;
  if (writtenCount_ >= target) return;
  // A positive flushWaiters_ ends the thread's gathering wait, so a flush does not sit out
  // kGatherTime.
  ++flushWaiters_;
  sleeping_ = false;
  wake_.notify_one();
  // Lines are refused once stopping, and the thread writes everything accepted before it ends.
  written_.wait(lock, [&] { return writtenCount_ >= target; });
  --flushWaiters_;
}

void DestinationWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call returns at once, so the destructor after an explicit stop joins nothing twice.
    if (stopping_) return;
    stopping_ = true;
    sleeping_ = false;
  }
  wake_.notify_one();
  space_.notify_all();
  thread_.join();
  // Wakes any flush still waiting once the thread has written its last batch.
  written_.notify_all();
}

void DestinationWorker::run() {
  std::vector<std::shared_ptr<const PackedLine>> batch;
  batch.reserve(256);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The loop absorbs spurious wake-ups; sleeping_ tells post that a notify is needed.
      while (pending_.empty() && !stopping_) {
        sleeping_ = true;
        wake_.wait(lock);
      }
      // The thread ends only when stopping and the queue is empty, so every accepted line is
      // written first.
      if (pending_.empty()) return;  // stopping, and everything is written
      // The wait releases the lock, so callers keep adding lines while a burst gathers.
      wake_.wait_for(lock, kGatherTime, [&] {
        return stopping_ || flushWaiters_ > 0 || pending_.size() >= kBatchTarget;
      });
      // batch is empty here, so the swap takes every pending line and leaves pending_ empty with
      // batch's earlier capacity.
      batch.swap(pending_);
    }
    space_.notify_all();
    // Formatting and writing run outside the lock, so callers are not held up by I/O.
    writeBatch(batch);
    {
      std::lock_guard lock(mutex_);
      // Lines count as written once writeBatch returns, whether or not they reached the output;
      // flush relies only on this count.
      writtenCount_ += batch.size();
    }
    written_.notify_all();
    batch.clear();
  }
}

// A line that throws while formatting is reported and skipped, so the rest of the batch is still
// written; one flush at the end writes what the sink gathered.
void DestinationWorker::writeBatch(const std::vector<std::shared_ptr<const PackedLine>>& batch) {
  for (const auto& line : batch) {
    try {
      sink_->write(LineRecord{line->level, line->time, line->file(), line->function(), line->line,
                              line->message()});
    } catch (const std::exception& e) {
      reporter_.report(std::string("cannot format a line: ") + e.what());
    }
  }
  try {
    sink_->flush();
  } catch (const std::exception& e) {
    reporter_.report(std::string("cannot write: ") + e.what());
  }
}

}  // namespace platform::detail
