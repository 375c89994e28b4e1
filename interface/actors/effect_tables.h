#pragma once
// The two effect tables of the presentation: "btSingly" (one effect placed
// on each target's body) and "btEffect" (effects that go from a unit to one
// or more places). Both load on first use, sorted by id (stable), and are
// looked up by binary search; an unknown id finds nothing.
#include <cstddef>
#include <cstdint>

#include "vlib/vxlFLD.h"

namespace varune::Interface {

// The effect ids that stand for no ordinary effect.
inline constexpr std::int32_t kWhiteFlashEffect = 0x10000;  // the white flash
inline constexpr std::int32_t kNoEffect = 0x10001;          // nothing (in pairs: the item flight)

#pragma pack(push, 1)
struct singlyinf_t {
  std::int32_t id;        // the key
  std::int32_t effect;    // the effect id (kWhiteFlashEffect, kNoEffect)
  float height;           // fixed height added to the spot; NaN: not given
  float fixed_size;       // fixed effect scale; NaN: not given
  float height_ratio;     // factor on the target's height; NaN: not given
  float size_ratio;       // factor on the target's width; NaN: not given
  float pull;             // distance toward the camera (auras)
  std::int32_t flags;     // bit 0 silent and settled, bit 1 half volume and settled

  static constexpr std::int32_t kSilent = 0x01;
  static constexpr std::int32_t kHalfVolume = 0x02;

  struct fld_less {
    bool operator()(const singlyinf_t& a, const singlyinf_t& b) const { return a.id < b.id; }
    bool operator()(const singlyinf_t& a, std::int32_t k) const { return a.id < k; }
    bool operator()(std::int32_t k, const singlyinf_t& b) const { return k < b.id; }
  };
};

struct effectinf_t {
  std::int32_t id;      // the key
  std::int32_t effect;  // the effect id (kWhiteFlashEffect; kNoEffect = the item flight)
  std::uint8_t flags0;
  std::uint8_t flags1;
  std::uint8_t flags2;
  std::uint8_t reserved0;
  float scale;
  float depth_offset;   // added to the z of both points of every pair
  float source_angle;   // added to the pair direction for the source offset
  float source_radius;  // cells (0: none)
  float source_height;  // units of 5.0 world units
  float reserved1;
  float target_angle;   // added to the pair direction for the destination offset or ray
  float target_radius;  // cells, or the ray's length
  float target_height;  // units of 5.0 world units
  float reserved2;
  float param1;
  float param2;
  double time_travel;  // seconds per cell with kTravelScales, else a fixed time
  double time_a;
  double time_b;
  double time_c;

  // flags0
  static constexpr std::uint8_t kTravelScales = 0x01;
  static constexpr std::uint8_t kSwap = 0x02;
  static constexpr std::uint8_t kScaleByWidth = 0x04;
  static constexpr std::uint8_t kParam1Value = 0x08;
  static constexpr std::uint8_t kSelfPair = 0x10;
  static constexpr std::uint8_t kParam1Int = 0x40;
  static constexpr std::uint8_t kParam2Int = 0x80;
  // flags1
  static constexpr std::uint8_t kAddPi = 0x01;
  static constexpr std::uint8_t kParam1Player = 0x02;
  static constexpr std::uint8_t kParam1Zero = 0x04;
  static constexpr std::uint8_t kRay = 0x08;
  static constexpr std::uint8_t kFromCells = 0x10;
  static constexpr std::uint8_t kFromSecond = 0x20;
  static constexpr std::uint8_t kReverse = 0x40;
  static constexpr std::uint8_t kNegate1 = 0x80;
  // flags2
  static constexpr std::uint8_t kNegate2 = 0x01;
  static constexpr std::uint8_t kParam1Battle = 0x02;
  static constexpr std::uint8_t kParam2Partner = 0x04;
  static constexpr std::uint8_t kRoundPlayer = 0x08;

  struct fld_less {
    bool operator()(const effectinf_t& a, const effectinf_t& b) const { return a.id < b.id; }
    bool operator()(const effectinf_t& a, std::int32_t k) const { return a.id < k; }
    bool operator()(std::int32_t k, const effectinf_t& b) const { return k < b.id; }
  };
};
#pragma pack(pop)

static_assert(sizeof(singlyinf_t) == 32 && alignof(singlyinf_t) == 1);
static_assert(offsetof(singlyinf_t, effect) == 4 && offsetof(singlyinf_t, height) == 8 &&
              offsetof(singlyinf_t, fixed_size) == 12 && offsetof(singlyinf_t, height_ratio) == 16 &&
              offsetof(singlyinf_t, size_ratio) == 20 && offsetof(singlyinf_t, pull) == 24 &&
              offsetof(singlyinf_t, flags) == 28);
static_assert(sizeof(effectinf_t) == 92 && alignof(effectinf_t) == 1);
static_assert(offsetof(effectinf_t, flags0) == 8 && offsetof(effectinf_t, flags1) == 9 &&
              offsetof(effectinf_t, flags2) == 10 && offsetof(effectinf_t, scale) == 12 &&
              offsetof(effectinf_t, depth_offset) == 16 && offsetof(effectinf_t, source_angle) == 20 &&
              offsetof(effectinf_t, source_radius) == 24 && offsetof(effectinf_t, source_height) == 28);
static_assert(offsetof(effectinf_t, target_angle) == 36 && offsetof(effectinf_t, target_radius) == 40 &&
              offsetof(effectinf_t, target_height) == 44 && offsetof(effectinf_t, param1) == 52 &&
              offsetof(effectinf_t, param2) == 56);
static_assert(offsetof(effectinf_t, time_travel) == 60 && offsetof(effectinf_t, time_a) == 68 &&
              offsetof(effectinf_t, time_b) == 76 && offsetof(effectinf_t, time_c) == 84);

using singlyinf_table_t = fld_t<singlyinf_t, singlyinf_t::fld_less, fld_detail::no_operate>;
using effectinf_table_t = fld_t<effectinf_t, effectinf_t::fld_less, fld_detail::no_operate>;
singlyinf_table_t& singlyinf_table();
effectinf_table_t& effectinf_table();

// The row of an id (the first of equal ids in file order), or null.
const singlyinf_t* find_singlyinf(std::int32_t id);
const effectinf_t* find_effectinf(std::int32_t id);

}  // namespace varune::Interface
