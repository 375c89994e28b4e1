#pragma once
// Builds PAK archives in memory: the writer behind the pakpack tool, kept in
// one header so that tests, fuzz targets and benchmarks make their archives
// the same way without linking the tools.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace pakbuild {

constexpr std::uint32_t kFileAttribute = 0x20;    // FILE_ATTRIBUTE_ARCHIVE
constexpr std::uint32_t kFolderAttribute = 0x10;  // FILE_ATTRIBUTE_DIRECTORY

struct Entry {
  std::string name;  // one path component, in the archive's encoding
  bool directory = false;
  std::string data;
  std::uint64_t write_time = 0;     // FILETIME
  std::uint64_t creation_time = 0;  // 0: the write time
  std::uint64_t access_time = 0;    // 0: the write time
  std::vector<Entry> children;

  static Entry File(std::string name, std::string data, std::uint64_t write_time = 0) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.write_time = write_time;
    return e;
  }
  static Entry Folder(std::string name, std::vector<Entry> children, std::uint64_t write_time = 0) {
    Entry e;
    e.name = std::move(name);
    e.directory = true;
    e.children = std::move(children);
    e.write_time = write_time;
    return e;
  }
};

// Damage a built archive on purpose, for tests of the reader.
enum class Fault {
  None,
  BadMagic,        // the magic is not "PAK\0"
  Offset10,        // the field at offset 10 is 1
  TruncatedIndex,  // the stored index is cut in half
  IndexSize,       // the stated inflated index size is one more than the real one
  WalkPastIndex,   // the top-level count is one more than there are entries
  CorruptData,     // the first non-empty file's data has an invalid block type
  DataPastEnd,     // the archive's last byte is cut off
};

struct Options {
  bool utf8 = false;
  int level = Z_DEFAULT_COMPRESSION;
  std::uint16_t header_size = 16;
  std::uint32_t index_offset = 24;  // from the start of the index block
  Fault fault = Fault::None;
};

inline void Put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put64(std::string& s, std::size_t at, std::uint64_t v) {
  Put32(s, at, static_cast<std::uint32_t>(v));
  Put32(s, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Raw deflate (no zlib header, no checksum).
inline std::string Deflate(std::string_view in, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  out.resize(r == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

// One 52-byte record, then the name and its 0 byte.
inline std::string EncodeRecord(std::uint64_t data_offset, std::uint64_t size, std::uint64_t stored,
                                std::uint32_t attributes, std::uint64_t creation, std::uint64_t access,
                                std::uint64_t write, std::string_view name) {
  std::string r(52, '\0');
  Put64(r, 0, data_offset);
  Put64(r, 8, size);
  Put64(r, 16, stored);
  Put32(r, 24, attributes);
  Put64(r, 28, creation);
  Put64(r, 36, access);
  Put64(r, 44, write);
  r.append(name);
  r.push_back('\0');
  return r;
}

// Appends the entries (depth first) to the inflated index and their data to
// the data area. Returns the offset in the data area of the first
// non-empty file, or -1.
inline long long EncodeEntries(const std::vector<Entry>& entries, std::string& index, std::string& data,
                               int level) {
  long long first = -1;
  for (const Entry& e : entries) {
    std::uint64_t creation = e.creation_time ? e.creation_time : e.write_time;
    std::uint64_t access = e.access_time ? e.access_time : e.write_time;
    if (e.directory) {
      index += EncodeRecord(0, e.children.size(), 0, kFolderAttribute, creation, access, e.write_time, e.name);
      long long f = EncodeEntries(e.children, index, data, level);
      if (first < 0) first = f;
    } else {
      std::string packed = Deflate(e.data, level);
      if (first < 0 && !e.data.empty()) first = static_cast<long long>(data.size());
      index += EncodeRecord(data.size(), e.data.size(), packed.size(), kFileAttribute, creation, access,
                            e.write_time, e.name);
      data += packed;
    }
  }
  return first;
}

// An archive around an inflated index and its data area.
inline std::string Assemble(std::string_view index, std::uint32_t top_count, std::string_view data,
                            const Options& options = {}) {
  std::string packed = Deflate(index, options.level);
  std::uint32_t inflated_size = static_cast<std::uint32_t>(index.size());
  if (options.fault == Fault::TruncatedIndex) packed.resize(packed.size() / 2);
  if (options.fault == Fault::IndexSize) ++inflated_size;
  if (options.fault == Fault::WalkPastIndex) ++top_count;
  std::string out(options.header_size, '\0');
  out.replace(0, 4, options.fault == Fault::BadMagic ? std::string_view("PAX\0", 4) : std::string_view("PAK\0", 4));
  Put16(out, 4, options.header_size);
  Put16(out, 8, options.utf8 ? 1 : 0);
  Put16(out, 10, options.fault == Fault::Offset10 ? 1 : 0);
  std::string block(24, '\0');
  Put32(block, 0, options.index_offset);
  Put32(block, 8, top_count);
  Put32(block, 12, inflated_size);
  Put32(block, 16, static_cast<std::uint32_t>(packed.size()));
  out += block;
  out.resize(options.header_size + options.index_offset, '\0');
  out += packed;
  out += data;
  if (options.fault == Fault::DataPastEnd && !out.empty()) out.pop_back();
  return out;
}

// A whole archive of a tree.
inline std::string Build(const std::vector<Entry>& top, const Options& options = {}) {
  std::string index, data;
  long long first = EncodeEntries(top, index, data, options.level);
  if (options.fault == Fault::CorruptData && first >= 0) data[static_cast<std::size_t>(first)] |= 0x06;
  return Assemble(index, static_cast<std::uint32_t>(top.size()), data, options);
}

}  // namespace pakbuild
