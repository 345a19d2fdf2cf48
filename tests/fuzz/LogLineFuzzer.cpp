// The log line formatter with an arbitrary template, level labels and markers, locale and time
// zone names, time, file, function, line and message: it never crashes, and the trimmed line
// never grows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/logging/detail/DestinationWorker.h"
#include "platform/logging/detail/LineFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  using namespace platform;
  detail::LineStyle style;
  style.lineTemplate = input.ConsumeRandomLengthString(200);
  for (auto& label : style.labels) label = input.ConsumeRandomLengthString(16);
  for (auto& marker : style.markers) marker = input.ConsumeRandomLengthString(8);
  if (input.ConsumeBool()) {
    std::string locale = input.ConsumeRandomLengthString(24);
    std::string zone = input.ConsumeRandomLengthString(24);
    style.localeAndTimeZone = std::make_pair(std::move(locale), std::move(zone));
  }
  const std::string file = input.ConsumeRandomLengthString(64);
  const std::string function = input.ConsumeRandomLengthString(64);
  detail::LineRecord record;
  record.level = static_cast<LogBackendLevel>(input.ConsumeIntegralInRange<int>(0, 4));
  // Any instant the clock can hold (some 290 years either side of 1970), in milliseconds.
  record.time = Date(std::chrono::milliseconds(
      input.ConsumeIntegralInRange<std::int64_t>(-9'000'000'000'000, 9'000'000'000'000)));
  record.line = input.ConsumeIntegral<int>();
  record.file = file;
  record.function = function;
  const std::string message = input.ConsumeRemainingBytesAsString();
  record.message = message;

  detail::LineFormatter formatter(style);
  std::string line;
  formatter.formatRecord(record, line);
  formatter.formatRecord(record, line);  // a second line of the same second takes the cached text
  const std::size_t trimmed = detail::trimmedSize(line.data(), line.size());
  if (trimmed > line.size()) std::abort();

  // The way a destination's queue carries the line: its three texts in one buffer.
  detail::PackedLine packed;
  packed.fileSize = file.size();
  packed.functionSize = function.size();
  packed.texts = file + function + message;
  if (packed.file() != file || packed.function() != function || packed.message() != message) {
    std::fprintf(stderr, "a queued line reads back differently\n");
    std::abort();
  }
  return 0;
}
