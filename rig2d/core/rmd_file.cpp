// The Core's log, the version query, byte-order conversion and revival.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "rig2d/core/core_internal.h"
#include "rig2d/core/rig_core.h"
#include "sys/debug_output.h"

namespace rig2d::core {

namespace detail_rmd_file {
// Null until rigSetLogHandler stores a handler; while it is null, Log formats its text and then
// drops it.
rigLogFunction g_log_handler = nullptr;
}  // namespace detail_rmd_file

// The message is cut at 255 characters plus the terminator. The handler receives a pointer to this
// stack buffer, so it must copy text it wants to keep. The level is ignored and no newline is
// added, so callers put "\n" in their own format.
void Log(int /*level*/, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (detail_rmd_file::g_log_handler) detail_rmd_file::g_log_handler(text);
}

void LogCallError(const char* function, const char* text) { Log(kLogError, "[RIG] [E]%s: %s\n", function, text); }

// Needs the section table in host order already, because the offsets are read unswapped; only the
// counts may still be in file order. The view points into the buffer, so it holds only while the
// buffer stays where it is.
void ViewOf(std::uint8_t* base, bool swapped_counts, RmdView* view) {
  *view = RmdView{};
  view->base = base;
  view->version = base[rmd3::kVersionByte];
  const int entries = rmd3::EntriesOfVersion(view->version);
  for (int e = 0; e < entries; ++e)
    view->section[e] = base + Load32(base + rmd3::kTableOffset + 4 * e);
  // Files below version 4 have a shorter count table that ends before kMultiplyColors; the later
  // counts keep what RmdView{} gave them.
  const int counts = view->version >= 4 ? rmd3::kCountNumber : rmd3::kMultiplyColors;
  for (int c = 0; c < counts; ++c) {
    std::uint32_t v = Load32(view->section[rmd3::kCountTable] + 4 * c);
    // The swap affects the view's copy alone; the table in the buffer is converted later by
    // SwapSections. A big-endian 3 read on a little-endian host is 0x03000000, and Swap32 makes it
    // 3 again.
    view->count[c] = static_cast<std::int32_t>(swapped_counts ? Swap32(v) : v);
  }
}

// Must run before ViewOf, which follows these offsets. A second run would put the table back into
// file order.
void SwapTable(std::uint8_t* base) {
  for (int e = 0; e < rmd3::kTableEntries; ++e) {
    std::uint8_t* p = base + rmd3::kTableOffset + 4 * e;
    Store32(p, Swap32(Load32(p)));
  }
}

// Lengths come from view.count, which ViewOf has already put in host order, so converting the
// count table inside this loop does not disturb the sections after it.
void SwapSections(const RmdView& view) {
  const int entries = rmd3::EntriesOfVersion(view.version);
  for (int e = 0; e < entries; ++e) {
    const rmd3::Section& s = rmd3::kSections[e];
    std::uint8_t* p = view.section[e];
    // Kept in 64 bits so that 4 * i cannot overflow: 600,000,000 elements already mean a byte
    // offset of 2,400,000,000.
    std::int64_t words = 0;
    switch (s.element) {
      case rmd3::Element::kCountTable: words = rmd3::kCountNumber; break;
      case rmd3::Element::kCanvas: words = 5; break;  // five floats, then the flag byte
      case rmd3::Element::kInt32:
      case rmd3::Element::kFloat32: words = view.count[s.count]; break;
      // Swapped here two bytes at a time; words stays 0, so the 32-bit loop below does nothing for
      // this section.
      case rmd3::Element::kUint16:
        for (std::int64_t i = 0; i < view.count[s.count]; ++i) {
          std::uint16_t v;
          std::memcpy(&v, p + 2 * i, 2);
          v = Swap16(v);
          std::memcpy(p + 2 * i, &v, 2);
        }
        break;
      default: break;  // ids, slots and bytes keep their order
    }
    for (std::int64_t i = 0; i < words; ++i) Store32(p + 4 * i, Swap32(Load32(p + 4 * i)));
  }
}

namespace detail_rmd_file {

// Removes the empty (-1) entries of every art mesh's mask run.
void CompactMasks(const RmdView& v) {
  // Works inside the buffer and keeps the order of the remaining entries. A run {4, -1, 7} with
  // count 3 becomes {4, 7, 7} with count 2; the begin offsets stay, so the leftover tail is simply
  // outside the count.
  std::int32_t* counts = reinterpret_cast<std::int32_t*>(v.section[rmd3::kMeshMaskCount]);
  const std::int32_t* begins = v.I(rmd3::kMeshMaskBegin);
  std::int32_t* entries = reinterpret_cast<std::int32_t*>(v.section[rmd3::kMaskEntryMesh]);
  for (std::int32_t m = 0; m < v.N(rmd3::kMeshes); ++m) {
    if (counts[m] <= 0) continue;
    std::int32_t* run = entries + begins[m];
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < counts[m]; ++i)
      if (run[i] >= 0) run[kept++] = run[i];
    counts[m] = kept;
  }
}

// Turns the triangles and the V axis over for a canvas whose Y points up.
void FlipMeshes(const RmdView& v) {
  // Each step is its own inverse, so flipping the same buffer twice restores the first state.
  std::uint16_t* indices = reinterpret_cast<std::uint16_t*>(v.section[rmd3::kIndices]);
  float* uvs = reinterpret_cast<float*>(v.section[rmd3::kUvs]);
  for (std::int32_t m = 0; m < v.N(rmd3::kMeshes); ++m) {
    std::uint16_t* run = indices + v.I(rmd3::kMeshIndexBegin)[m];
    const std::int32_t triangles = v.I(rmd3::kMeshIndexCount)[m] / 3;
    // Exchanging the outer corners turns (a, b, c) into (c, b, a), which reverses the winding and
    // leaves the middle corner alone. Indices beyond the last full triple are not touched.
    for (std::int32_t t = 0; t < triangles; ++t) std::swap(run[3 * t], run[3 * t + 2]);
    float* uv = uvs + v.I(rmd3::kMeshUvBegin)[m];
    for (std::int32_t i = 0; i < v.I(rmd3::kMeshVertexCount)[m]; ++i) uv[2 * i + 1] = 1.0f - uv[2 * i + 1];
  }
}

// The three numbers are written out by hand and have to agree with the packed value in
// rigGetCoreVersion.
void WriteBanner() {
  char text[256];
  std::snprintf(text, sizeof text, "Rig2D Rig SDK Core Version %d.%d.%d", 4, 2, 4);
  std::wstring wide(text, text + std::strlen(text));  // ASCII
  wide += L'\n';
  sys::OutputDebugStringW(wide.c_str());
}

}  // namespace detail_rmd_file

// Stops at the first failed test and logs it under the caller's name. The size has to be a nonzero
// multiple of 64: 128 passes, 100 does not.
bool CheckBufferArguments(const char* function, const void* address, unsigned int size) {
  if (!address) {
    LogCallError(function, "\"address\" is null.");
    return false;
  }
  if (reinterpret_cast<std::uintptr_t>(address) % 64 != 0) {
    LogCallError(function, "\"address\" alignment is invalid.");
    return false;
  }
  if (size == 0 || size % 64 != 0) {
    LogCallError(function, "\"size\" is invalid.");
    return false;
  }
  return true;
}

}  // namespace rig2d::core

namespace core = rig2d::core;
namespace rmd3 = rig2d::rmd3;

extern "C" {

void rigSetLogHandler(rigLogFunction handler) { core::detail_rmd_file::g_log_handler = handler; }
rigLogFunction rigGetLogHandler(void) { return core::detail_rmd_file::g_log_handler; }
// Major in the top 8 bits, minor in the next 8, patch in the low 16: 4.2.4 gives 0x04020004.
unsigned int rigGetCoreVersion(void) { return (4u << 24) | (2u << 16) | 4u; }

// Works on a buffer that has not been revived, since the version is a single byte and has no byte
// order. A result of 0 means failure; a version newer than kLatestVersion is still reported.
unsigned int rigGetRmdVersion(const void* address, unsigned int /*size*/) {
  if (!address) {
    core::LogCallError("rigGetRmdVersion", "\"address\" is null.");
    return 0;
  }
  if (!core::HasMagic(address)) {
    core::Log(core::kLogError, "[RIG] [E]rigGetRmdVersion is failed. Corrupted rmd3 file.\n");
    return 0;
  }
  return static_cast<const std::uint8_t*>(address)[rmd3::kVersionByte];
}

// Converts the caller's buffer where it lies and returns the same address, so the buffer must
// outlive the result. The refusals all come before the first write. Revive a buffer once: the
// canvas flag is left as it was, so another call would flip the meshes back.
rigRmd* rigReviveRmdInPlace(void* address, unsigned int size) {
  if (!core::CheckBufferArguments("rigReviveRmdInPlace", address, size)) return nullptr;
  core::detail_rmd_file::WriteBanner();
  auto* base = static_cast<std::uint8_t*>(address);
  // A buffer too short for the header and table is refused before it is read.
  if (size < static_cast<unsigned int>(rmd3::kHeaderSize) || !core::HasMagic(base)) {
    core::Log(core::kLogError, "[RIG] [E]rigReviveRmdInPlace is failed. Corrupted  rmd3 file.\n");
    return nullptr;
  }
  const int version = base[rmd3::kVersionByte];
  if (version > rmd3::kLatestVersion) {
    core::Log(core::kLogError,
              "[RIG] [E]rigReviveRmdInPlace is failed. The Core unsupport later than rmd3 ver:[%d]. "
              "This rmd3 ver is [%d].\n",
              rmd3::kLatestVersion, version);
    return nullptr;
  }
  // Held in a local because the endian byte is cleared before ViewOf and SwapSections still need
  // the answer.
  const bool big = core::IsBigEndianFile(base);
  if (big) {
    core::SwapTable(base);
    base[rmd3::kEndianByte] = 0;
  }
  // Section addresses are computed from the table when needed; the reserved
  // area and the runtime slots of the file keep their bytes.
  core::RmdView view;
  core::ViewOf(base, big, &view);
  if (big) core::SwapSections(view);
  // Reads counts and offsets as host integers, so it and FlipMeshes can only follow the byte swap.
  core::detail_rmd_file::CompactMasks(view);
  const float* canvas = view.F(rmd3::kCanvas);
  // The flag byte follows five 4-byte floats, hence offset 20. With bit 0 clear the meshes are
  // flipped.
  const std::uint8_t canvas_flags = reinterpret_cast<const std::uint8_t*>(canvas)[20];
  if ((canvas_flags & 1) == 0) core::detail_rmd_file::FlipMeshes(view);
  return reinterpret_cast<rigRmd*>(address);
}

}  // extern "C"
