#pragma once
// What the Core's own sources share: the log, the view of a rmd's sections
// and byte-order helpers.
#include <cstdint>
#include <cstring>

#include "rig2d/core/rmd3_layout.h"

namespace rig2d::core {

constexpr int kLogWarning = 3;
constexpr int kLogError = 4;

// Formats into 256 bytes and hands the text to the log handler, if any.
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "[RIG] [E]<function>: <text>\n".
void LogCallError(const char* function, const char* text);

// Where the sections of a rmd lie, with its counts. Counts that the
// file's version does not have read as 0, and so do its missing sections.
struct RmdView {
  std::uint8_t* base = nullptr;
  int version = 0;
  std::int32_t count[rmd3::kCountNumber] = {};
  std::uint8_t* section[rmd3::kEntryNumber] = {};

  const std::int32_t* I(rmd3::Entry e) const { return reinterpret_cast<const std::int32_t*>(section[e]); }
  const float* F(rmd3::Entry e) const { return reinterpret_cast<const float*>(section[e]); }
  const char* Id(rmd3::Entry e, int i) const {
    return reinterpret_cast<const char*>(section[e]) + static_cast<std::size_t>(i) * rmd3::kIdSize;
  }
  std::int32_t N(rmd3::Count c) const { return count[c]; }
};

// The argument checks of the check and of revival: address, its alignment
// to 64, size a non-zero multiple of 64.
bool CheckBufferArguments(const char* function, const void* address, unsigned int size);

// The view of a buffer whose offset table is in host order. The counts are
// read byte-swapped when the count table is still in big-endian order.
void ViewOf(std::uint8_t* base, bool swapped_counts, RmdView* view);

inline std::uint32_t Swap32(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint16_t Swap16(std::uint16_t v) { return __builtin_bswap16(v); }

inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

inline bool IsBigEndianFile(const std::uint8_t* base) { return base[rmd3::kEndianByte] != 0; }
inline bool HasMagic(const void* address) { return std::memcmp(address, "RMD3", 4) == 0; }

// Byte-swaps the section offset table in place.
void SwapTable(std::uint8_t* base);
// Byte-swaps every element of every section of the version by its width
// (ids, slots and bytes stay); addresses and counts come from the view.
void SwapSections(const RmdView& view);

}  // namespace rig2d::core
