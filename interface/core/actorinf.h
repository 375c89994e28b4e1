#pragma once
// The actor information table "btActor": one 96-byte row per actor kind
// (how the kind is drawn, sized and placed), sorted by id on first use.
#include <cstddef>
#include <cstdint>

#include "vlib/vxlFLD.h"

namespace varune::Interface {

#pragma pack(push, 1)
struct actorinf_t {
  std::int32_t id;      // the key
  std::int32_t kind;    // 'E' effect body, 'M' model, 'S' sprite, else a unit sprite set
  std::int32_t number;  // character number ("unit\ch%03d"); -1 with 'S': the item picture
  char model[24];       // 'M': the model name
  char motion[12];      // played while the actor lives (empty: none)
  float effect_a;       // 'E' argument; 'M': >= 0 selects "ENEMY"
  float effect_b;       // 'E' argument
  float scale;
  float shadow;
  float height_offset;  // times the actor's scale
  float depth_offset;
  float ground;
  float width;   // cells; NaN: not given
  float height;  // NaN: not given
  float sprite_x;
  float sprite_y;
  std::uint8_t flags;
  std::uint8_t padding[3];

  // Bits of `flags`.
  static constexpr std::uint8_t kAura1 = 0x01;
  static constexpr std::uint8_t kRunCrossfade = 0x02;
  static constexpr std::uint8_t kFloats = 0x04;
  static constexpr std::uint8_t kRandomFacing = 0x08;
  static constexpr std::uint8_t kMarkerAndFooterText = 0x10;
  static constexpr std::uint8_t kAura3 = 0x20;
  static constexpr std::uint8_t kAura4 = 0x40;

  struct fld_less {
    bool operator()(const actorinf_t& a, const actorinf_t& b) const { return a.id < b.id; }
    bool operator()(const actorinf_t& a, std::int32_t k) const { return a.id < k; }
    bool operator()(std::int32_t k, const actorinf_t& b) const { return k < b.id; }
  };
};
#pragma pack(pop)

static_assert(sizeof(actorinf_t) == 96 && alignof(actorinf_t) == 1);
static_assert(offsetof(actorinf_t, id) == 0 && offsetof(actorinf_t, kind) == 4 && offsetof(actorinf_t, number) == 8);
static_assert(offsetof(actorinf_t, model) == 12 && offsetof(actorinf_t, motion) == 36);
static_assert(offsetof(actorinf_t, effect_a) == 48 && offsetof(actorinf_t, effect_b) == 52 &&
              offsetof(actorinf_t, scale) == 56 && offsetof(actorinf_t, shadow) == 60);
static_assert(offsetof(actorinf_t, height_offset) == 64 && offsetof(actorinf_t, depth_offset) == 68 &&
              offsetof(actorinf_t, ground) == 72 && offsetof(actorinf_t, width) == 76);
static_assert(offsetof(actorinf_t, height) == 80 && offsetof(actorinf_t, sprite_x) == 84 &&
              offsetof(actorinf_t, sprite_y) == 88 && offsetof(actorinf_t, flags) == 92);

using actorinf_table_t = fld_t<actorinf_t, actorinf_t::fld_less, fld_detail::no_operate>;
actorinf_table_t& actorinf_table();

// The row of an actor kind (the first of equal ids in file order), or null.
const actorinf_t* find_actorinf(std::int32_t id);

}  // namespace varune::Interface
