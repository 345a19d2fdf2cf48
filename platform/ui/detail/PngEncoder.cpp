#include "platform/ui/detail/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/ui/detail/Unpremultiply.h"

namespace platform::detail {

namespace {

// Below this many filtered bytes per slice, threads cost more than they save.
constexpr std::size_t kMinSliceBytes = 256 * 1024;
constexpr unsigned kMaxSlices = 8;

struct Slice {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string deflated;
  uLong adler = 0;
  bool ok = false;
};

// Unpremultiplies and "up"-filters rows [firstRow, lastRow) into `filtered`, then deflates the
// slice's bytes as raw deflate, ending in a sync flush (or the final block for the last slice).
void encodeSlice(const unsigned char* argb32, int width, int stride, int firstRow, int lastRow,
                 bool last, std::uint8_t* filtered, Slice& slice) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> current(rowBytes);
  std::vector<std::uint8_t> previous(rowBytes, 0);
  if (firstRow > 0) {
    unpremultiplyRow(reinterpret_cast<const std::uint32_t*>(
                         argb32 + static_cast<std::ptrdiff_t>(firstRow - 1) * stride),
                     width, previous.data());
  }
  for (int y = firstRow; y < lastRow; ++y) {
    unpremultiplyRow(
        reinterpret_cast<const std::uint32_t*>(argb32 + static_cast<std::ptrdiff_t>(y) * stride),
        width, current.data());
    std::uint8_t* out = &filtered[static_cast<std::size_t>(y) * (rowBytes + 1)];
    out[0] = 2;  // up
    for (std::size_t i = 0; i < rowBytes; ++i) {
      out[1 + i] = static_cast<std::uint8_t>(current[i] - previous[i]);
    }
    current.swap(previous);
  }

  z_stream stream{};
  if (deflateInit2(&stream, 3, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  std::size_t length = slice.end - slice.begin;
  slice.deflated.resize(deflateBound(&stream, length) + 16);
  stream.next_in = &filtered[slice.begin];
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = reinterpret_cast<Bytef*>(slice.deflated.data());
  stream.avail_out = static_cast<uInt>(slice.deflated.size());
  int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  slice.ok = last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0);
  slice.deflated.resize(stream.total_out);
  deflateEnd(&stream);
  slice.adler = adler32(adler32(0, nullptr, 0), &filtered[slice.begin], static_cast<uInt>(length));
}

void putBigEndian(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void putChunk(std::string& out, const char* type, const std::string& data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                    static_cast<uInt>(out.size() - start));
  putBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encodePNG(const unsigned char* argb32, int width, int height, int stride) {
  if (width <= 0 || height <= 0) return {};
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4 + 1;
  const std::size_t total = rowBytes * static_cast<std::size_t>(height);
  // Every byte is written by a slice; zero-filling first would only cost time.
  std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[total]);

  unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  unsigned count = static_cast<unsigned>(
      std::clamp<std::size_t>(total / kMinSliceBytes, 1, std::min(hardware, kMaxSlices)));
  count = std::min<unsigned>(count, static_cast<unsigned>(height));
  std::vector<Slice> slices(count);
  std::vector<std::pair<int, int>> rows(count);
  for (unsigned i = 0; i < count; ++i) {
    int first = static_cast<int>(static_cast<long long>(height) * i / count);
    int last = static_cast<int>(static_cast<long long>(height) * (i + 1) / count);
    rows[i] = {first, last};
    slices[i].begin = static_cast<std::size_t>(first) * rowBytes;
    slices[i].end = static_cast<std::size_t>(last) * rowBytes;
  }
  {
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < count; ++i) {
      try {
        workers.emplace_back(encodeSlice, argb32, width, stride, rows[i].first, rows[i].second,
                             i + 1 == count, filtered.get(), std::ref(slices[i]));
      } catch (const std::system_error&) {
        // No thread to be had: this slice is encoded here instead.
        encodeSlice(argb32, width, stride, rows[i].first, rows[i].second, i + 1 == count,
                    filtered.get(), slices[i]);
      }
    }
    encodeSlice(argb32, width, stride, rows[0].first, rows[0].second, count == 1, filtered.get(),
                slices[0]);
  }  // joins the workers

  std::string zlib;
  zlib += static_cast<char>(0x78);
  zlib += static_cast<char>(0x5e);  // deflate, 32 KiB window, fast compression
  uLong adler = adler32(0, nullptr, 0);
  for (const Slice& slice : slices) {
    if (!slice.ok) return {};
    zlib += slice.deflated;
    adler = adler32_combine(adler, slice.adler, static_cast<z_off_t>(slice.end - slice.begin));
  }
  putBigEndian(zlib, static_cast<std::uint32_t>(adler));

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header, static_cast<std::uint32_t>(height));
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive, no interlace
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", zlib);
  putChunk(png, "IEND", {});
  return png;
}

}  // namespace platform::detail
