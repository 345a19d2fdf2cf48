// Zero bytes in gzip form, for servers that answer with "Content-Encoding: gzip" with a small
// body that inflates to a large one.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillory::testing {

// `mebibytes` MiB of zero bytes in gzip form, made without holding or compressing them all: a
// bomb of about 1 KiB a MiB. After a full flush the compressor starts afresh, so the compressed
// form of every further MiB is the same bytes; only the trailer's checksum and length change.
inline std::string gzippedZeros(std::size_t mebibytes) {
  const std::string zeros(1 << 20, '\0');
  z_stream stream{};
  if (mebibytes < 3 || deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9,
                                    Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzippedZeros");
  }
  const auto step = [&](const std::string& in, int flush) {
    std::string out(deflateBound(&stream, in.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    (void)deflate(&stream, flush);
    out.resize(out.size() - stream.avail_out);
    return out;
  };
  std::string result = step(zeros, Z_FULL_FLUSH);
  const std::string repeated = step(zeros, Z_FULL_FLUSH);
  if (step(zeros, Z_FULL_FLUSH) != repeated) throw std::runtime_error("gzippedZeros");
  for (std::size_t i = 1; i < mebibytes; ++i) result += repeated;
  std::string end = step(std::string(), Z_FINISH);
  deflateEnd(&stream);
  const uLong one = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), 1u << 20);
  uLong crc = one;
  for (std::size_t i = 1; i < mebibytes; ++i) crc = crc32_combine(crc, one, 1 << 20);
  const std::uint64_t total = std::uint64_t{mebibytes} << 20;
  end.resize(end.size() - 8);
  for (int i = 0; i < 4; ++i) end += static_cast<char>((crc >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) end += static_cast<char>((total >> (8 * i)) & 0xFF);
  return result + end;
}

}  // namespace quillory::testing
