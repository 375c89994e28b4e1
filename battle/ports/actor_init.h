#pragma once
// The record the battle fills to ask the presentation for a unit's actor
// (interface_t::add_actor) and the aura values it carries. The battle
// makes it; the presentation's actor registry reads it.
#include <bit>
#include <cstdint>

#include "battle/records/gameid.h"

namespace varune::Interface {

using gameid::UNIT_ID;

// {spread, size}: factors on the ring's radius (or the effect's scale) and
// on the particle size. Neutral {1, 1}.
struct aura_scale_t {
  float spread = 1.0f;
  float size = 1.0f;
  friend bool operator==(const aura_scale_t&, const aura_scale_t&) = default;
};
// The pair as the aura change orders carry it: the bits of spread, then of
// size, in one 64-bit value.
inline double pack_aura_scale(const aura_scale_t& scale) { return std::bit_cast<double>(scale); }
inline aura_scale_t unpack_aura_scale(double value) { return std::bit_cast<aura_scale_t>(value); }
// What the battle sends per aura: kind 1..21 (0 none) and its scale.
struct aura_value_t {
  std::int32_t kind = 0;
  aura_scale_t scale;
};

// What an actor is made from.
struct actor_init_t {
  virtual ~actor_init_t() = default;
  UNIT_ID unit = 0;  // 0: refused
  std::uint8_t unit_byte = 0;
  std::int32_t actor_kind = 0;  // the "btActor" row
  std::int32_t marker_kind = 0;
  std::int32_t size = 1;  // cells per edge
  double shadow_time = 1.0;  // the shadow's opacity
  float scale = 1.0f;
  float alpha = 1.0f;
  bool hideable = false;
  aura_value_t initial_aura;
};
// The placement of a unit.
struct unit_actor_init_t : actor_init_t {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t direction = 8;  // 0..7; 8 and above keep the default
  std::uint8_t puppet_option = 0;
  std::uint8_t world = 0;
};

}  // namespace varune::Interface
