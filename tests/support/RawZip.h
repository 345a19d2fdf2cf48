// Zip archives built byte by byte, for tests that need entries no well-behaved writer makes:
// names that climb out, link entries, wrong checksums, sizes that lie, encryption flags.
//
//   writeFile(path, rawZip({RawZipEntry::file("a.txt", "hello"),
//                           RawZipEntry::link("l", "../../etc")}));
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillory::testing {

// One archive entry, written field for field; the three factories set only name, data and mode,
// and a test changes the other fields to make the entry lie.
struct RawZipEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  std::uint16_t madeBy = (3 << 8) | 20;  // Unix, zip 2.0
  // The Unix mode sits in the upper 16 bits; 0100644 is a regular file that all can read and only
  // its owner can write.
  std::uint32_t externalAttributes = 0100644u << 16;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;                   // with `deflate` unset; 8 with it
  std::optional<std::uint32_t> crc;           // the recorded CRC-32 instead of the true one
  std::optional<std::uint64_t> declaredSize;  // the recorded size instead of the true one

  static RawZipEntry file(std::string name, std::string data, bool deflate = false) {
    RawZipEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.deflate = deflate;
    return e;
  }
  static RawZipEntry folder(std::string name) {
    RawZipEntry e;
    e.name = std::move(name);
    // 040755 is a directory mode; 0x10 in the low bits is the MS-DOS directory attribute.
    e.externalAttributes = (040755u << 16) | 0x10;
    return e;
  }
  static RawZipEntry link(std::string name, std::string target) {
    RawZipEntry e;
    e.name = std::move(name);
    e.data = std::move(target);
    // 0120777 marks a symbolic link; the entry's data is the link's target.
    e.externalAttributes = 0120777u << 16;
    return e;
  }
};

namespace detail {
// Little-endian, low byte first, as every zip field is stored; put32 and put64 are built on it.
inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
inline std::string rawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give raw deflate data with no zlib header or trailer, which is the form
  // zip method 8 stores.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // total_out is the compressed length; the bound plus 16 leaves room for all of it in the single
  // Z_FINISH call.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
}  // namespace detail

// The archive's bytes: local entries, central directory, end record. A declared size of
// 0xFFFFFFFF or more is recorded in a zip64 extra field.
inline std::string rawZip(const std::vector<RawZipEntry>& entries) {
  using detail::put16;
  using detail::put32;
  using detail::put64;
  std::string out;
  std::string directory;
  for (const RawZipEntry& e : entries) {
    const std::string stored = e.deflate ? detail::rawDeflate(e.data) : e.data;
    // Setting method while deflate is unset stores the data unchanged under the chosen method, so
    // a test can label plain bytes as compressed.
    const std::uint16_t method = e.deflate ? 8 : e.method;
    // The true CRC is computed over the uncompressed data.
    const std::uint32_t crc =
        e.crc ? *e.crc
              : static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                 static_cast<uInt>(e.data.size())));
    const std::uint64_t size = e.declaredSize ? *e.declaredSize : e.data.size();
    // 0xFFFFFFFF itself marks a size held in zip64, so a size of exactly that value must move
    // there too.
    const bool zip64 = size >= 0xFFFFFFFFu;
    std::string extra;
    if (zip64) {
      // Header ID 1 (zip64 extended information), 8 bytes of data, then the 64-bit uncompressed
      // size; the compressed size stays in its 32-bit field.
      put16(extra, 1);
      put16(extra, 8);
      put64(extra, size);
    }
    const std::uint32_t size32 = zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    // This is the local header's offset, which the central directory entry records.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // Every entry gets this same fixed time and date, so the same entries always give the same
    // bytes.
    const std::uint32_t dosTime = (5u << 11) | (20u << 5);  // 05:40:00
    const std::uint32_t dosDate = ((2024u - 1980u) << 9) | (3u << 5) | 7u;

    put32(out, 0x04034b50);
    // The version needed to extract is 45 when zip64 is used and 20 otherwise.
    put16(out, zip64 ? 45 : 20);
    put16(out, e.flags);
    put16(out, method);
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, crc);
    // The compressed size is always the true one; only the uncompressed size after it can be
    // declared.
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, size32);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(extra.size()));
    out += e.name;
    out += extra;
    out += stored;

    put32(directory, 0x02014b50);
    put16(directory, e.madeBy);
    put16(directory, zip64 ? 45 : 20);
    put16(directory, e.flags);
    put16(directory, method);
    put16(directory, dosTime);
    put16(directory, dosDate);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(stored.size()));
    put32(directory, size32);
    put16(directory, static_cast<std::uint32_t>(e.name.size()));
    put16(directory, static_cast<std::uint32_t>(extra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, e.externalAttributes);
    put32(directory, offset);
    directory += e.name;
    directory += extra;
  }
  // The end record holds two disk numbers of 0, the entry count on this disk and in all, the
  // directory's size and offset, and a comment length of 0. For file("a.txt", "hello") alone there
  // are 30 + 5 + 5 = 40 local bytes, then a 46 + 5 = 51 byte directory at offset 40, then 22 more,
  // 113 in all.
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

}  // namespace quillory::testing
