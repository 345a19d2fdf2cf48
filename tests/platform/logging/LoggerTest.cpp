/*
 * Tests the Logger front end and its handlers. RecordingHandler captures events into a shared
 * vector so a test can see what reached a handler, and StreamLogHandler is the default that writes
 * to standard error. The process-wide bootstrap that installs a handler factory may run only once,
 * so it is tested in death-test children; those tests also check that loggers made before it keep
 * the standard error handler. Other tests check that the level threshold is applied before a lazy
 * message is built, and that a copied logger gets its own level and metadata.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "platform/logging/Logger.h"

namespace platform {
namespace {

// One event as the handler received it, with owned copies of its strings; hadMetadata records only
// whether the event carried a metadata pointer.
struct Captured {
  LogLevel level;
  std::string message;
  std::string file;
  std::string function;
  unsigned line;
  std::optional<std::string> source;
  bool hadMetadata;
};

// Records every event into a shared list; copies share the list but not metadata or level.
class RecordingHandler final : public LogHandler {
 public:
  explicit RecordingHandler(std::shared_ptr<std::vector<Captured>> events)
      : events_(std::move(events)) {}
  // Makes owned strings from the event's fields, so each capture stays readable after the call
  // returns.
  void log(const LogEvent& e) override {
    events_->push_back(
        {e.level, std::string(e.message), std::string(e.file), std::string(e.function), e.line,
         e.source ? std::optional<std::string>(*e.source) : std::nullopt, e.metadata != nullptr});
  }
  const LogMetadata& metadata() const override { return metadata_; }
  void setMetadata(LogMetadata metadata) override { metadata_ = std::move(metadata); }
  LogLevel logLevel() const override { return level_; }
  void setLogLevel(LogLevel level) override { level_ = level; }
  // The clone copies the shared_ptr, so events logged through a clone land in the same list the
  // test reads.
  std::unique_ptr<LogHandler> clone() const override {
    return std::make_unique<RecordingHandler>(*this);
  }

 private:
  std::shared_ptr<std::vector<Captured>> events_;
  LogMetadata metadata_;
  LogLevel level_ = LogLevel::info;
};

TEST(LogHandler, MetadataSubscriptReadsSetsAndRemoves) {
  StreamLogHandler handler("label");
  EXPECT_EQ(handler.metadataValue("missing"), std::nullopt);
  handler.setMetadataValue("request", MetadataValue("42"));
  handler.setMetadataValue("tags", MetadataValue(MetadataValue::Array{"a", "b"}));
  EXPECT_EQ(handler.metadataValue("request"), MetadataValue("42"));
  EXPECT_EQ(handler.metadataValue("tags")->description(), "[a, b]");
  // Setting nullopt removes the key, so only "tags" remains afterwards.
  handler.setMetadataValue("request", std::nullopt);
  EXPECT_EQ(handler.metadataValue("request"), std::nullopt);
  EXPECT_EQ(handler.metadata().size(), 1u);
}

TEST(Logger, BeforeTheBootstrapLoggersGetTheStandardErrorHandler) {
  // The bootstrap is once per process: check it in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if the early logger kept its StreamLogHandler and only the late
  // logger's line reached the recording list; the early line must still appear on standard error.
  EXPECT_EXIT(
      {
        Logger early("Early");
        auto events = std::make_shared<std::vector<Captured>>();
        LoggingSystem::bootstrap(
            [events](std::string_view) { return std::make_unique<RecordingHandler>(events); });
        Logger late("Late");
        early.info(LogSite{"M/F.cpp", "f()", 1}, "early line");
        late.info(LogSite{"M/F.cpp", "f()", 2}, "late line");
        const bool ok = dynamic_cast<const StreamLogHandler*>(&early.handler()) != nullptr &&
                        events->size() == 1 && events->front().message == "late line";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Early info: early line");
}

TEST(Logger, ASecondBootstrapStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second call must end the process with a message containing "only once per process".
  EXPECT_DEATH(
      {
        LoggingSystem::bootstrap(nullptr);
        LoggingSystem::bootstrap(nullptr);
      },
      "only once per process");
}

TEST(Logger, ThresholdIsCheckedBeforeTheMessageIsBuilt) {
  Logger logger("Store");  // the default handler: info and above
  int evaluations = 0;
  auto message = [&] {
    ++evaluations;
    return "built";
  };
  // As the expected file shows, the site keeps only the file's own name, prefixed by the given
  // module.
  const LogSite site = PLATFORM_LOG_SITE("QuilloryResources");
  EXPECT_EQ(site.file, "QuilloryResources/LoggerTest.cpp");
  ::testing::internal::CaptureStderr();
  // Under the info threshold trace and debug are dropped and notice passes; after the level is
  // raised to error, warning is dropped too, so the closure runs once.
  logger.trace(site, message);
  logger.debug(site, message);
  logger.notice(site, message);
  logger.setLogLevel(LogLevel::error);
  logger.warning(site, message);
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(written, "Store notice: built\n");
}

TEST(Logger, CopiesKeepTheirOwnLevelAndMetadata) {
  Logger logger("Store");
  logger.setMetadataValue("shared", MetadataValue("before copy"));
  // The copy starts with the original's metadata, and later changes to either one stay local to
  // it.
  Logger copy = logger;
  copy.setLogLevel(LogLevel::critical);
  copy.setMetadataValue("k", MetadataValue("v"));
  EXPECT_EQ(logger.logLevel(), LogLevel::info);
  EXPECT_EQ(logger.metadataValue("k"), std::nullopt);
  EXPECT_EQ(copy.metadataValue("k"), MetadataValue("v"));
  EXPECT_EQ(copy.metadataValue("shared"), MetadataValue("before copy"));
}

}  // namespace
}  // namespace platform
