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

// Scratch memory kept between encodes on the calling thread: fresh multi-megabyte buffers would
// be handed back to the system after every image and cost a page fault per 4 KiB the next time.
struct Buffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;

  // Uninitialised; the contents are not kept when it grows.
  std::uint8_t* reserve(std::size_t wanted) {
    if (wanted > size) {
      data.reset();
      data.reset(new std::uint8_t[wanted]);
      size = wanted;
    }
    return data.get();
  }
};

struct Slice {
  std::size_t begin = 0;
  std::size_t end = 0;
  Buffer* out = nullptr;
  std::size_t deflatedSize = 0;
  uLong adler = 0;
  bool ok = false;
};

// Unpremultiplies and "up"-filters rows [firstRow, lastRow) into `filtered`, then deflates the
// slice's bytes as raw deflate, ending in a sync flush (or the final block for the last slice).
void encodeSlice(const unsigned char* argb32, int width, int stride, int firstRow, int lastRow,
                 bool last, std::uint8_t* filtered, Slice& slice) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> rows(2 * rowBytes, 0);
  std::uint8_t* current = rows.data();
  std::uint8_t* previous = rows.data() + rowBytes;
  if (firstRow > 0) {
    unpremultiplyRow(reinterpret_cast<const std::uint32_t*>(
                         argb32 + static_cast<std::ptrdiff_t>(firstRow - 1) * stride),
                     width, previous);
  }
  for (int y = firstRow; y < lastRow; ++y) {
    unpremultiplyRow(
        reinterpret_cast<const std::uint32_t*>(argb32 + static_cast<std::ptrdiff_t>(y) * stride),
        width, current);
    std::uint8_t* out = &filtered[static_cast<std::size_t>(y) * (rowBytes + 1)];
    out[0] = 2;  // up
    for (std::size_t i = 0; i < rowBytes; ++i) {
      out[1 + i] = static_cast<std::uint8_t>(current[i] - previous[i]);
    }
    std::swap(current, previous);
  }

  z_stream stream{};
  if (deflateInit2(&stream, 3, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  std::size_t length = slice.end - slice.begin;
  std::size_t capacity = deflateBound(&stream, length) + 16;
  stream.next_in = &filtered[slice.begin];
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = slice.out->reserve(capacity);
  stream.avail_out = static_cast<uInt>(capacity);
  int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  slice.ok = last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0);
  slice.deflatedSize = stream.total_out;
  deflateEnd(&stream);
  slice.adler = adler32(adler32(0, nullptr, 0), &filtered[slice.begin], static_cast<uInt>(length));
}

void putBigEndian(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

// A chunk's CRC covers its type and data: everything from `start` (the type) to the end of `out`.
void endChunk(std::string& out, std::size_t start) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                    static_cast<uInt>(out.size() - start));
  putBigEndian(out, static_cast<std::uint32_t>(crc));
}

void putChunk(std::string& out, const char* type, const std::string& data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  endChunk(out, start);
}

}  // namespace

std::string encodePNG(const unsigned char* argb32, int width, int height, int stride) {
  if (width <= 0 || height <= 0) return {};
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4 + 1;
  const std::size_t total = rowBytes * static_cast<std::size_t>(height);

  unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  unsigned count = static_cast<unsigned>(
      std::clamp<std::size_t>(total / kMinSliceBytes, 1, std::min(hardware, kMaxSlices)));
  count = std::min<unsigned>(count, static_cast<unsigned>(height));

  thread_local Buffer filteredBuffer;
  thread_local std::array<Buffer, kMaxSlices> outputs;
  // Every byte is written by a slice; zero-filling first would only cost time.
  std::uint8_t* filtered = filteredBuffer.reserve(total);

  std::vector<Slice> slices(count);
  std::vector<std::pair<int, int>> rows(count);
  for (unsigned i = 0; i < count; ++i) {
    int first = static_cast<int>(static_cast<long long>(height) * i / count);
    int last = static_cast<int>(static_cast<long long>(height) * (i + 1) / count);
    rows[i] = {first, last};
    slices[i].begin = static_cast<std::size_t>(first) * rowBytes;
    slices[i].end = static_cast<std::size_t>(last) * rowBytes;
    slices[i].out = &outputs[i];
  }
  {
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < count; ++i) {
      try {
        workers.emplace_back(encodeSlice, argb32, width, stride, rows[i].first, rows[i].second,
                             i + 1 == count, filtered, std::ref(slices[i]));
      } catch (const std::system_error&) {
        // No thread to be had: this slice is encoded here instead.
        encodeSlice(argb32, width, stride, rows[i].first, rows[i].second, i + 1 == count, filtered,
                    slices[i]);
      }
    }
    encodeSlice(argb32, width, stride, rows[0].first, rows[0].second, count == 1, filtered,
                slices[0]);
  }  // joins the workers

  std::size_t deflated = 0;
  uLong adler = adler32(0, nullptr, 0);
  for (const Slice& slice : slices) {
    if (!slice.ok) return {};
    deflated += slice.deflatedSize;
    adler = adler32_combine(adler, slice.adler, static_cast<z_off_t>(slice.end - slice.begin));
  }
  const std::size_t zlibSize = 2 + deflated + 4;

  std::string png("\x89PNG\r\n\x1a\n", 8);
  png.reserve(8 + 25 + 12 + zlibSize + 12);
  std::string header;
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header, static_cast<std::uint32_t>(height));
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive, no interlace
  putChunk(png, "IHDR", header);

  // The slices are written straight into the IDAT chunk rather than gathered first.
  putBigEndian(png, static_cast<std::uint32_t>(zlibSize));
  const std::size_t start = png.size();
  png.append("IDAT", 4);
  png += static_cast<char>(0x78);
  png += static_cast<char>(0x5e);  // deflate, 32 KiB window, fast compression
  for (const Slice& slice : slices) {
    png.append(reinterpret_cast<const char*>(slice.out->data.get()), slice.deflatedSize);
  }
  putBigEndian(png, static_cast<std::uint32_t>(adler));
  endChunk(png, start);
  putChunk(png, "IEND", {});
  return png;
}

}  // namespace platform::detail
