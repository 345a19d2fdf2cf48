#include "platform/foundation/Base64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUILLORY_BASE64_AVX2 1
#endif

namespace platform::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

// Decodes `groups` groups of four characters without padding into 3 * groups bytes; false when a
// character is not of the alphabet (`o` then holds unspecified bytes).
bool decodeScalarRun(const unsigned char* s, std::size_t groups, std::uint8_t* o) {
  // The error bits of a run of groups are collected and checked once per run, which keeps the
  // loop free of branches on the data.
  std::size_t g = 0;
  std::uint32_t errors = 0;
  for (; g + 4 <= groups; g += 4, s += 16, o += 12) {
    const std::uint32_t a = group(s), b = group(s + 4), c = group(s + 8), d = group(s + 12);
    errors |= a | b | c | d;
    store3(o, a);
    store3(o + 3, b);
    store3(o + 6, c);
    store3(o + 9, d);
  }
  for (; g < groups; ++g, s += 4, o += 3) {
    const std::uint32_t a = group(s);
    errors |= a;
    store3(o, a);
  }
  return (errors & ~std::uint32_t{0xFFFFFF}) == 0;
}

#ifdef QUILLORY_BASE64_AVX2
// 32 characters at a time: each character is checked and mapped to its six bits by table lookups
// on its two nibbles, and the bits are packed into 24 bytes by two multiply-adds and two shuffles.
// Each store writes 32 bytes, so a block is only decoded while 8 more output bytes follow it.
// Stops at the first block holding anything but the 64 characters (padding included); answers
// the number of groups decoded, for the scalar loop to go on from.
__attribute__((target("avx2"))) std::size_t decodeWideRun(const unsigned char* s,
                                                          std::size_t groups, std::uint8_t* o) {
  // A character is invalid when the bits its low nibble selects here share a bit with those its
  // high nibble selects below.
  const __m256i lowNibbleClass =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highNibbleClass =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a valid character to get its value, by high nibble ('/' moved to its own
  // slot 1, as it shares the high nibble of '+').
  const __m256i offsetByHighNibble =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  const __m256i pairWeights = _mm256_set1_epi32(0x01400140);
  const __m256i quadWeights = _mm256_set1_epi32(0x00011000);
  const __m256i byteOrder =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                       9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i laneOrder = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
  std::size_t g = 0;
  for (; g + 8 + 3 <= groups; g += 8, s += 32, o += 24) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
    const __m256i low = _mm256_and_si256(text, slash);
    const __m256i classHigh = _mm256_shuffle_epi8(highNibbleClass, high);
    const __m256i classLow = _mm256_shuffle_epi8(lowNibbleClass, low);
    if (!_mm256_testz_si256(classLow, classHigh)) break;
    const __m256i isSlash = _mm256_cmpeq_epi8(text, slash);
    const __m256i offsets = _mm256_shuffle_epi8(offsetByHighNibble, _mm256_add_epi8(isSlash, high));
    const __m256i values = _mm256_add_epi8(text, offsets);
    const __m256i pairs = _mm256_maddubs_epi16(values, pairWeights);
    const __m256i quads = _mm256_madd_epi16(pairs, quadWeights);
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, byteOrder), laneOrder);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
  }
  return g;
}

bool hasAVX2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}
#endif

bool decodeRun(const unsigned char* s, std::size_t groups, std::uint8_t* o) {
#ifdef QUILLORY_BASE64_AVX2
  if (groups >= 11 && hasAVX2()) {
    const std::size_t done = decodeWideRun(s, groups, o);
    s += done * 4;
    o += done * 3;
    groups -= done;
  }
#endif
  return decodeScalarRun(s, groups, o);
}

}  // namespace

void encodeAppend(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* o = out.data() + start;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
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

  // All groups but the last carry no padding.
  if (!decodeRun(s, groups - 1, o)) return false;
  s += (groups - 1) * 4;
  o += (groups - 1) * 3;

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
  if (!decodeRun(s, groups - 1, o)) {
    out.resize(start);
    return false;
  }
  s += (groups - 1) * 4;
  o += (groups - 1) * 3;
  std::size_t padding = 0;
  if (s[3] == '=') padding = s[2] == '=' ? 2 : 1;
  constexpr unsigned char kZero = 'A';  // stands for padding: no bits
  const unsigned char last[4] = {s[0], s[1], padding == 2 ? kZero : s[2],
                                 padding > 0 ? kZero : s[3]};
  const std::uint32_t a = group(last);
  store3(o, a);
  if (a & ~std::uint32_t{0xFFFFFF}) {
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

std::size_t decodedSize(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 4 || n % 4 != 0) return n / 4 * 3;
  const std::size_t padding = text[n - 1] != '=' ? 0 : text[n - 2] == '=' ? 2 : 1;
  return n / 4 * 3 - padding;
}

std::optional<Data> decode(std::string_view text) {
  Data out;
  if (!decode(text, out)) return std::nullopt;
  return out;
}

}  // namespace platform::base64
