#include "platform/foundation/Base64.h"

#include <array>
#include <cstring>

namespace platform::base64 {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint32_t kInvalid = 0x01FFFFFF;

// Four tables, one per position in a group of four characters, each holding the character's six
// bits already shifted to their place in the little-endian 24-bit group. OR-ing the four entries
// gives the three output bytes in the low 24 bits; any invalid character sets bit 24.
struct Tables {
  std::array<std::uint32_t, 256> d0{}, d1{}, d2{}, d3{};
  constexpr Tables() {
    for (int i = 0; i < 256; ++i) d0[i] = d1[i] = d2[i] = d3[i] = kInvalid;
    for (std::uint32_t v = 0; v < 64; ++v) {
      const auto ch = static_cast<unsigned char>(kAlphabet[v]);
      d0[ch] = v << 2;
      d1[ch] = (v >> 4) | ((v & 0x0F) << 12);
      d2[ch] = ((v >> 2) << 8) | ((v & 0x03) << 22);
      d3[ch] = v << 16;
    }
  }
};

constexpr Tables kTables;

inline std::uint32_t group(const unsigned char* s) {
  return kTables.d0[s[0]] | kTables.d1[s[1]] | kTables.d2[s[2]] | kTables.d3[s[3]];
}

inline void store3(std::uint8_t* out, std::uint32_t x) {
  out[0] = static_cast<std::uint8_t>(x);
  out[1] = static_cast<std::uint8_t>(x >> 8);
  out[2] = static_cast<std::uint8_t>(x >> 16);
}

}  // namespace

void encodeAppend(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* o = out.data() + start;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            bytes[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (n - i == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = '=';
  }
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  encodeAppend(bytes, out);
  return out;
}

bool decode(std::string_view text, Data& out) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return false;
  if (n == 0) {
    out.clear();
    return true;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t padding = 0;
  if (s[n - 1] == '=') padding = s[n - 2] == '=' ? 2 : 1;
  const std::size_t groups = n / 4;
  out.resize(groups * 3 - padding);
  std::uint8_t* o = out.data();

  // All groups but the last carry no padding. The error bits of a run of groups are collected and
  // checked once per run, which keeps the loop free of branches on the data.
  std::size_t g = 0;
  std::uint32_t errors = 0;
  for (; g + 4 < groups; g += 4, s += 16, o += 12) {
    const std::uint32_t a = group(s), b = group(s + 4), c = group(s + 8), d = group(s + 12);
    errors |= a | b | c | d;
    store3(o, a);
    store3(o + 3, b);
    store3(o + 6, c);
    store3(o + 9, d);
  }
  for (; g + 1 < groups; ++g, s += 4, o += 3) {
    const std::uint32_t a = group(s);
    errors |= a;
    store3(o, a);
  }
  if (errors & ~std::uint32_t{0xFFFFFF}) return false;

  // The last group, with its padding.
  if (padding == 0) {
    const std::uint32_t a = group(s);
    if (a & ~std::uint32_t{0xFFFFFF}) return false;
    store3(o, a);
  } else if (padding == 1) {
    const unsigned char last[4] = {s[0], s[1], s[2], 'A'};
    const std::uint32_t a = group(last);
    if (a & ~std::uint32_t{0xFFFFFF}) return false;
    o[0] = static_cast<std::uint8_t>(a);
    o[1] = static_cast<std::uint8_t>(a >> 8);
  } else {
    const unsigned char last[4] = {s[0], s[1], 'A', 'A'};
    const std::uint32_t a = group(last);
    if (a & ~std::uint32_t{0xFFFFFF}) return false;
    o[0] = static_cast<std::uint8_t>(a);
  }
  return true;
}

// Decodes whole groups; only the last of them may carry padding.
bool StreamDecoder::appendGroups(const unsigned char* s, std::size_t groups, Data& out) {
  if (groups == 0) return true;
  if (padded_) return false;
  const std::size_t start = out.size();
  out.resize(start + groups * 3);
  std::uint8_t* o = out.data() + start;
  std::uint32_t errors = 0;
  std::size_t g = 0;
  for (; g + 1 < groups; ++g, s += 4, o += 3) {
    const std::uint32_t a = group(s);
    errors |= a;
    store3(o, a);
  }
  std::size_t padding = 0;
  if (s[3] == '=') padding = s[2] == '=' ? 2 : 1;
  constexpr unsigned char kZero = 'A';  // stands for padding: no bits
  const unsigned char last[4] = {s[0], s[1], padding == 2 ? kZero : s[2],
                                 padding > 0 ? kZero : s[3]};
  const std::uint32_t a = group(last);
  errors |= a;
  store3(o, a);
  if (errors & ~std::uint32_t{0xFFFFFF}) {
    out.resize(start);
    return false;
  }
  out.resize(out.size() - padding);
  padded_ = padding > 0;
  return true;
}

bool StreamDecoder::append(std::string_view text, Data& out) {
  if (failed_) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  if (pendingCount_ > 0) {
    while (pendingCount_ < 4 && n > 0) {
      pending_[pendingCount_++] = *s++;
      --n;
    }
    if (pendingCount_ < 4) return true;
    pendingCount_ = 0;
    if (!appendGroups(pending_, 1, out)) return !(failed_ = true);
  }
  const std::size_t groups = n / 4;
  if (!appendGroups(s, groups, out)) return !(failed_ = true);
  s += groups * 4;
  n -= groups * 4;
  for (; n > 0; --n) pending_[pendingCount_++] = *s++;
  return true;
}

bool StreamDecoder::finish() {
  const bool valid = !failed_ && pendingCount_ == 0;
  pendingCount_ = 0;
  padded_ = false;
  failed_ = false;
  return valid;
}

std::optional<Data> decode(std::string_view text) {
  Data out;
  if (!decode(text, out)) return std::nullopt;
  return out;
}

}  // namespace platform::base64
