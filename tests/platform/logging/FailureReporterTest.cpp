#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/logging/detail/FailureReporter.h"

namespace platform::detail {
namespace {

std::string readAll(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

// The destination's thread and callers of its sink may report at the same moment; the quiet time
// must hold for all of them, and each destination keeps its own.
TEST(FailureReporter, ReportsOnceWithinTheQuietTimeEvenFromManyThreadsAtOnce) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  FailureReporter reporter(out);
  FailureReporter other(out);
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 200; ++i) reporter.report("disk full " + std::to_string(t));
    });
  }
  for (auto& thread : threads) thread.join();
  other.report("cannot open");

  const std::string text = readAll(out);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_THAT(text, ::testing::StartsWith("log destination: disk full "));
  EXPECT_THAT(text, ::testing::EndsWith("log destination: cannot open\n"));
  std::fclose(out);
}

}  // namespace
}  // namespace platform::detail
