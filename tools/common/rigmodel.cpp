/*
 * Turns the bytes of a rmd3 file into a readable report, and offers that on a command line beside
 * a command that writes the demo character. Run sorts out the arguments, loads the file and hands
 * its bytes to Dump, which reads numbers through a Reader set to the file's byte order. Dump takes
 * the counts before the sections, since a section's size is worked out from its count. Offsets
 * that make no sense are noted in the text and don't stop the report.
 */
#include "tools/common/rigmodel.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rig2d/core/rmd3_layout.h"
#include "tools/common/rig_demo_character.h"
#include "tools/common/tool_files.h"

namespace rigmodel {

namespace detail_rigmodel {

namespace r = rig2d::rmd3;

const char* kUsage =
    "usage: rigmodel dump <file.rmd3>\n"
    "       rigmodel demo <folder>   writes the demo character\n";

const char* ElementName(r::Element e) {
  switch (e) {
    case r::Element::kCountTable: return "count table";
    case r::Element::kCanvas: return "canvas";
    case r::Element::kSlot: return "slot";
    case r::Element::kId: return "id";
    case r::Element::kInt32: return "int32";
    case r::Element::kFloat32: return "float32";
    case r::Element::kUint16: return "uint16";
    case r::Element::kByte: return "byte";
  }
  return "?";
}

// Decodes numbers in the file's byte order, whatever the host's. It holds a reference, so the
// string must outlive it. U32 and F32 don't check their range: ask Has first, or know that the
// bytes are there.
class Reader {
 public:
  Reader(const std::string& bytes, bool big) : b_(bytes), big_(big) {}
  bool Has(std::int64_t at, std::int64_t n) const {
    // 64-bit sums keep a large 32-bit offset plus a size from wrapping. A negative size, as a
    // negative count gives, is refused too.
    return at >= 0 && n >= 0 && at + n <= static_cast<std::int64_t>(b_.size());
  }
  std::uint32_t U32(std::int64_t at) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t byte = static_cast<std::uint8_t>(b_[static_cast<std::size_t>(at + i)]);
      // The bytes 00 00 01 02 give 258 when big-endian and 0x02010000 when little-endian.
      v |= big_ ? byte << (24 - 8 * i) : byte << (8 * i);
    }
    return v;
  }
  float F32(std::int64_t at) const {
    std::uint32_t v = U32(at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }

 private:
  const std::string& b_;
  bool big_;
};

void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *out += line;
}

}  // namespace detail_rigmodel

bool Dump(const std::string& bytes, std::string* out) {
  namespace r = rig2d::rmd3;
  using detail_rigmodel::Append;
  const std::int64_t length = static_cast<std::int64_t>(bytes.size());
  if (length < r::kHeaderSize) {
    Append(out, "rigmodel: %" PRId64 " bytes, too short for a rmd3 header (%d)\n", length, r::kHeaderSize);
    return false;
  }
  // Both are single bytes, so they can be read before the byte order is known.
  const int version = static_cast<std::uint8_t>(bytes[r::kVersionByte]);
  const int flag = static_cast<std::uint8_t>(bytes[r::kEndianByte]);
  const detail_rigmodel::Reader in(bytes, flag != 0);
  std::string magic;
  for (int i = 0; i < r::kMagicSize; ++i) {
    const char c = bytes[static_cast<std::size_t>(i)];
    magic += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  Append(out, "length      %" PRId64 " bytes%s\n", length, length % 64 ? " (not a multiple of 64)" : "");
  Append(out, "magic       %s%s\n", magic.c_str(), magic == "RMD3" ? "" : " (not RMD3)");
  Append(out, "version     %d\n", version);
  Append(out, "byte order  %s (flag %d)\n", flag ? "big-endian" : "little-endian", flag);

  const int entries = r::EntriesOfVersion(version);
  const std::int64_t count_table = in.U32(r::kTableOffset);
  std::int64_t counts[r::kCountNumber] = {};
  // Below version 4 the counts from kMultiplyColors on are neither read nor printed and stay 0.
  const int used_counts = version >= 4 ? r::kCountNumber : r::kMultiplyColors;
  if (in.Has(count_table, r::kCountTableSize)) {
    Append(out, "counts\n");
    for (int c = 0; c < used_counts; ++c) {
      // Read as signed, so FF FF FF FF shows as -1 and not as 4294967295.
      counts[c] = static_cast<std::int32_t>(in.U32(count_table + 4 * c));
      Append(out, "  %2d %-34s %" PRId64 "\n", c, r::kCountNames[c], counts[c]);
    }
  } else {
    Append(out, "counts      the count table lies outside the file\n");
  }
  const std::int64_t canvas = in.U32(r::kTableOffset + 4);
  if (in.Has(canvas, r::kCanvasSize)) {
    Append(out, "canvas      %g x %g px, origin (%g, %g) px, %g px per unit, flags %d\n", in.F32(canvas + 12),
           in.F32(canvas + 16), in.F32(canvas + 4), in.F32(canvas + 8), in.F32(canvas),
           static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(canvas + 20)]));
  }
  Append(out, "sections    entry   offset  element       count      bytes\n");
  std::int64_t previous_end = r::kHeaderSize;
  for (int e = 0; e < entries; ++e) {
    const r::Section& s = r::kSections[e];
    const std::int64_t offset = in.U32(r::kTableOffset + 4 * e);
    // A section with a negative count index has no count of its own and holds one element.
    const std::int64_t count = s.count < 0 ? 1 : counts[s.count];
    const std::int64_t size = count * r::ElementSize(s.element);
    const char* note = "";
    if (offset < previous_end) note = "  overlaps the one before";
    // This note replaces the overlap note when both apply. An empty section that begins exactly at
    // the end passes Has, so the offset is tested on its own.
    if (!in.Has(offset, size) || offset >= length) note = "  past the end";
    Append(out, "            %5d %8" PRId64 "  %-11s %6" PRId64 " %10" PRId64 "%s\n", e, offset,
           detail_rigmodel::ElementName(s.element), count, size, note);
    // The next section is measured against this one: if this ends at 1000 and the next begins at
    // 996, the next is marked as overlapping.
    previous_end = offset + size;
  }
  return true;
}

int Run(const std::vector<std::string>& args, std::string* out) {
  if (args.size() == 2 && args[0] == "demo") {
    if (!rigdemo::WriteDemoCharacter(args[1])) {
      *out = "rigmodel: cannot write the demo character into " + args[1] + "\n";
      return 1;
    }
    *out = "";
    return 0;
  }
  if (args.size() != 2 || args[0] != "dump") {
    *out = detail_rigmodel::kUsage;
    return 2;
  }
  std::string bytes;
  if (!toolfiles::ReadAll(args[1], &bytes)) {
    *out = "rigmodel: cannot read " + args[1] + "\n";
    return 1;
  }
  *out = args[1] + "\n";
  // The file name is already in the text and Dump appends to it. Status 1 means a failed read,
  // write or dump, 2 a wrong command line.
  return Dump(bytes, out) ? 0 : 1;
}

}  // namespace rigmodel
