#pragma once
// What the presentation is told about a unit or floor object that comes
// onto the floor: the actor record (picture, kind code, scales, position)
// and the commands that dress the new actor.
#include <cstdint>

#include <memory>

#include "battle/records/gameid.h"
#include "battle/ports/actor_init.h"
#include "battle/ports/facade.h"
#include "stratum/grid.h"

namespace varune::info {
struct unitinf_t;
}

namespace varune::battle {

class system_t;
namespace unit {
class unit_t;
class lower_t;
}

// The NPC kind byte of a unit: 0x01 an enemy, 0x02 a valet, 0x04 another
// NPC, 0 the player and other units.
std::uint8_t npc_kind_byte(const unit::unit_t& unit);
// A row's picture id, or the row id when the picture id is 0x21FFFFFF.
std::int32_t picture_id_of(const info::unitinf_t& row);

struct display_values_t {
  float scale_a = 1.0f;
  float scale_b = 1.0f;
  std::int32_t picture = 0;
};
// shrink: scale a 0.5 (the shrinking condition's factors come with the
// condition effects); scale b: 1.0 when plain or the unit is neither a
// further NPC kind nor has party bits 0x0C, else configuration 110 (party)
// or 111.
display_values_t actor_display_values(const unit::unit_t& unit, bool shrink, bool plain);

// Player 13, other party units 12, valets 9..11 by valet kind (1, 2, 3+),
// other NPCs 8, enemies 7 (6 with row flag byte 70 bit 0x02), 0 else.
std::int32_t actor_kind_code(const unit::unit_t& unit);
// Items (kinds 6..11) 2, row flag byte 70 bit 0x01 5, traps 3/4/5 → 1/4/3.
std::int32_t lower_actor_kind_code(const info::unitinf_t& row);

// The actor record, in field order.
struct unit_actor_init_t {
  gameid::UNIT_ID id = 0;
  std::uint8_t player = 0;
  std::int32_t picture = 0;
  std::int32_t kind = 0;
  std::int32_t size = 1;
  double tone = 0.0;
  float scale_b = 1.0f;
  float scale_a = 1.0f;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
  std::int32_t effect_kind = 0;
  float effect_a = 1.0f;
  float effect_b = 1.0f;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t direction = 4;
  std::uint8_t row_flag = 0;
  std::uint8_t npc = 0;
};
unit_actor_init_t unit_actor_info(system_t& system, const unit::unit_t& unit);
// The presentation's record of the same values: id, player flag (unit
// byte), picture (the "btActor" row), kind code (marker kind), size, tone
// (shadow time), scale b (scale), scale a (alpha), flag a (hideable), the
// effect triple (initial aura), position, direction, row flag (puppet
// option), NPC flag (world). Flag b has no field there.
std::shared_ptr<Interface::unit_actor_init_t> presentation_record(const unit_actor_init_t& info);
// A floor object's record: its handle, its row's picture and kind code,
// size 1, flag a from the row's flag byte 71 bit 0x01, direction 4, NPC 1.
unit_actor_init_t lower_actor_info(system_t& system, gameid::UNIT_ID handle, const info::unitinf_t& row,
                                   stratum::int_point_t point);
// The same from the object (its id, current row and cell); a record of id 0
// when the object has no row.
unit_actor_init_t lower_actor_info(system_t& system, const unit::lower_t& object);

// The dressing of a new unit's actor after `chain`: the valet cockpit
// (not in mode 2), condition marks, the name and HP gauge, and for NPCs
// the view refresh (mode 2 only).
void setup_unit_actor(system_t& system, const Interface::node_ptr& chain, unit::unit_t& unit, std::int32_t mode);
// The dressing of a new floor object's actor after `chain`: a trap that
// may hide is shown or hidden at once (unless the difficulty's flag byte
// has bit 0x01), then the object's name, then the view refresh (mode 2).
void setup_lower_actor(system_t& system, const Interface::node_ptr& chain, unit::lower_t& object, std::int32_t mode);
// The refresh of what the player sees, played after `chain`: mode 2 with
// an active player only. True when it ran.
bool refresh_view_after_appearance(system_t& system, const Interface::node_ptr& chain, std::int32_t mode);

}  // namespace varune::battle
