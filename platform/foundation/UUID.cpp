/*
 * Converts a UUID between its 16 raw bytes and the hyphenated 36-character text, and draws random
 * values from one generator shared by the process.
 */
#include "platform/foundation/UUID.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <cstring>
#include <mutex>

#include "platform/foundation/HexDigit.h"

namespace platform {
namespace {

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  UUID uuid;
  std::size_t byte = 0;
  // i walks the text and byte walks the output. Hyphens sit only where no digit pair starts, so
  // each pair is read whole, and 32 digits fill exactly 16 bytes.
  for (std::size_t i = 0; i < 36;) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    // A negative result from hexDigit rejects the whole text.
    if (hi < 0 || lo < 0) return std::nullopt;
    uuid.bytes[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return uuid;
}

UUID UUID::random() {
  // There is one generator for the process, and the mutex serialises every call to it.
  static std::mutex mutex;
  static boost::uuids::random_generator generator;  // Guarded by mutex.
  boost::uuids::uuid value;
  {
    std::lock_guard lock(mutex);
    value = generator();
  }
  UUID uuid;
  std::memcpy(uuid.bytes.data(), value.data, 16);
  return uuid;
}

std::string UUID::uuidString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the digit groups 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace platform
