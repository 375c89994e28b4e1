#pragma once
// What the player's unit sees: which units and floor objects are hidden
// or shown again and which carry a marker, gathered per refresh in a
// scoped_t. A hidden object holds a token; the hide entry keeps a weak
// pointer to it, so the object stays hidden on screen while the token
// lives. Showing it again hands the token to a discard.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "battle/act/suborders.h"
#include "battle/records/gameid.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class object_t;
class unit_t;
}  // namespace varune::battle::unit
namespace varune::battle::act {
class action_t;
}

namespace varune::battle::logic {

class pc_t;

// One refresh's result. The marker state (blind mode 0 none, 1 blind, 2
// seeing, and the ids marked last time) belongs to the player's controller.
struct scoped_t {
  scoped_t(std::int32_t& blind_mode_ref, std::set<gameid::UNIT_ID>& previous_ref)
      : blind_mode(&blind_mode_ref), previous(&previous_ref) {}
  explicit scoped_t(pc_t& pc);

  std::vector<std::shared_ptr<void>> discard;  // tokens to release (shown again)
  std::set<gameid::UNIT_ID> marked;
  bool dirty = false;  // set by every examined object
  std::int32_t* blind_mode;
  std::set<gameid::UNIT_ID>* previous;
  std::uint8_t flag = 0;  // copied into the marker part
  std::vector<act::hide_element_t> hides;  // in examination order
};

}  // namespace varune::battle::logic

namespace varune::battle::step {

using logic::scoped_t;

// The map flags byte of the dungeon record: bit 0 goes with a marker
// update, bit 1 reveals enemies.
std::uint8_t dungeon_map_flags();

// The room index of a cell of the battle's floor (-1 outside rooms, off
// the floor or without a floor).
std::int32_t room_of(const system_t& system, std::int32_t cell);

// Markable: floor objects and the player; an NPC while not hidden; an
// enemy off the floor (x < 0) only with type bit 0x100.
bool is_markable(const unit::object_t& object);
// The sight tests of the viewer: a unit (the partner of a held unit
// counts) or any object within `range` cells of the viewer's area.
bool in_sight_of_unit(const unit::unit_t& viewer, const unit::unit_t& unit, std::int32_t range);
bool in_sight(const unit::unit_t& viewer, const unit::object_t& object, std::int32_t range);

void update_visibility(scoped_t& s, system_t& system, unit::object_t& object, bool seen, bool marked);
// Mode 1 never; mode 0 only units of info kind 1 while the map flags
// reveal enemies; then (and in mode 2) an enemy without passive 85.
bool revealed_on_floor(const unit::object_t& object, std::int32_t mode);
// Every unit but the viewer and every floor object, while the viewer
// stands in a lit room (room -1: everything hidden, nothing marked). The
// known ids are marked and then released.
void view_room_mode(scoped_t& s, system_t& system, const unit::unit_t& viewer, std::int32_t range,
                    std::unique_ptr<std::set<gameid::UNIT_ID>>& known, std::int32_t room);
// The same by sight (blind, or outside every room).
void view_sight_mode(scoped_t& s, system_t& system, const unit::unit_t& viewer, std::int32_t range);
void view_object(scoped_t& s, system_t& system, const unit::unit_t& viewer, std::int32_t range,
                 unit::object_t& object, std::int32_t mode);
// The result as parts of the action order being built.
void push_view_parts(act::action_t& order, scoped_t& s, std::uint8_t mode, std::int32_t blind_mode, bool force);
// Steps 3 to 5 of both builders: true when a marker is to be appended
// (the dirty flag is then cleared).
bool settle_markers(scoped_t& s, std::int32_t blind_mode, bool force, bool& blind_changed);
// The player's view of a unit new on the floor: a unit out of sight is
// hidden by a hides_so<5> part of the order (nothing when in sight); the
// answer is its hide token (empty when it is shown).
std::weak_ptr<void> push_new_unit_view(act::action_t& order, system_t& system, const unit::unit_t& player,
                                       unit::unit_t& unit);

}  // namespace varune::battle::step
