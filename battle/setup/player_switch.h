#pragma once
// Switching the active party member, placing any unit at a script's cell,
// and the row id of the active player. Without a battle the switch only
// names the member in script variable 0.
#include <cstdint>
#include <memory>

namespace varune::battle {

namespace unit {
class unit_t;
}

struct switch_result_t {
  std::shared_ptr<unit::unit_t> unit;
  bool ok = false;
};
struct enter_request_t {
  std::int32_t mode = 1;
  bool forced = false;
};

// Member 0 fails; on success the camp is told.
switch_result_t switch_active_player(std::int32_t member_id);
// Allowed when forced, when the battle main can take a command, or in the
// camp. Without a player on the floor the member enters at a room centre.
switch_result_t enter_active_player(const enter_request_t& request, std::int32_t member_id);
struct next_player_t {
  bool ok = false;
  std::shared_ptr<unit::unit_t> unit;
  std::int32_t member_id = 0;
};
// The member after script variable 0 in "exist" (the smallest after the
// largest, or when variable 0 is no member); fails when it is the same.
next_player_t do_BTL_NextActivePlayer();
// A unit (kind 1) or floor object (other kinds but 0 and 2) of the row at
// the script cell (x + 2, z + 2), or a random room cell for an unset one:
// the unit id or the object's handle, 0 on failure.
std::int32_t do_BTL_AddAnyUnit(std::int32_t row_id, std::int32_t x, std::int32_t z, std::int32_t dir,
                               std::int32_t level, std::int32_t flags);
// _BTL_SetPlayer: the member of script variable 0 (the smallest member of
// "exist" when it is none, stored back; false without members) enters at
// the script cell (x + 2, z + 2) with its valets.
bool do_BTL_SetPlayer(std::int32_t x, std::int32_t z, std::int32_t dir);
// The row id of the active player's unit; 0 without a battle or a player.
std::int32_t active_player_info_id();

// Script coordinates: cells minus 2; the unset coordinate passes unchanged.
constexpr std::int32_t script_to_cell(std::int32_t v) {
  return v == static_cast<std::int32_t>(0x80000000u) ? v : static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 2u);
}
constexpr std::int32_t cell_to_script(std::int32_t v) {
  return v == static_cast<std::int32_t>(0x80000000u) ? v : static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - 2u);
}

}  // namespace varune::battle
