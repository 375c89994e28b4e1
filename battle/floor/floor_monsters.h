#pragma once
// Enemies that join the floor during play: the floor's random monster, its
// race for a level, one enemy placed near a point, and a group of random
// floor monsters called around a centre.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/step/geometry.h"
#include "battle/scene/system.h"

namespace varune::battle {

// The free-cell search for a unit row: its id, size and placement kind by
// the battle's placement test.
step::cell_search_t row_cell_search(system_t& system, const info::unitinf_t& row);

// A random monster id from the floor's weighted monster table (ids of the
// floor table's 0x80000000 row, weights of the current floor's row); 0
// when the floor has none.
std::int32_t pick_floor_monster(system_t& system);

// The race of an enemy placed for a level: the floor's weighted monster
// table (the level 0x80000000 stands for the floor's own) and the flag
// byte of the enemy made (0 at the floor's start and during play).
struct race_pick_t {
  std::int32_t race = 0;
  std::uint8_t flags = 0;
};
race_pick_t race_for_level(system_t& system, std::int32_t level, bool during_play);

// One enemy near a cell: the race for the level, the nearest free cell for
// its row (the spiral turned by `facing`), facing the wanted cell; when no
// cell fits, a cell of the floor's candidate list (built once per request).
struct near_request_t {
  stratum::int_point_t cell{};
  std::int32_t facing = 4;
  std::int32_t level = static_cast<std::int32_t>(0x80000000u);  // the floor's
  std::int32_t race = 0;  // 0: race_for_level
  double balance = 0.0;
  std::vector<std::int32_t>* cells = nullptr;  // the candidate list, built when empty
  bool built = false;
};
std::shared_ptr<unit::unit_t> place_enemy_near(system_t& system, near_request_t& request);

// Up to `count` random floor monsters around the centre area; unless
// `bypass`, the floor's enemy limit (configuration 88 per room) is asked
// once and holds for the whole call. `balance` is the room balance of the
// candidate cells. The units placed.
std::vector<std::shared_ptr<unit::unit_t>> spawn_floor_monsters(system_t& system, const unit::area_t& centre,
                                                                std::int32_t facing, std::int64_t count, bool bypass,
                                                                double balance);

// A summoned companion of the unit id: on its preferred cell when that
// fits, else on the nearest free cell for its row around the preferred
// cell or the centre area's origin, facing as the player does. It keeps the
// summoning skill, is marked recalled for extra id 1, stores its starting
// life and is enlisted as a possible hider. Null when the row is unknown,
// the companion is alive on the floor already or no cell fits.
std::shared_ptr<unit::unit_t> place_npc(system_t& system, std::int32_t unit_id, std::int32_t skill_id,
                                        const unit::area_t& centre, const stratum::int_point_t* preferred,
                                        std::int32_t extra_id);

}  // namespace varune::battle
