#pragma once
// Item identification marks and small unit operations of the turn step.
#include <cstdint>
#include <functional>

namespace varune::data {
struct item_t;
}
namespace varune::battle {
class system_t;
}
namespace varune::battle::act {
class action_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// The known mark: 0x08 and 0x10 cleared, then 0x10 set.
void mark_item_known(data::item_t& slot);
// Every slot of the party's inventory with the id (not 0) gets the known
// mark; the inventory is marked changed first.
void mark_items_of_id(std::int32_t id);
// false for id 0 (nothing changes); else the inventory's slots of the id
// are marked and the id is recorded as seen in the dungeon record: true the
// first time.
bool identify_item_id(std::int32_t id);
// Every floor item of the battle that is not identified yet and whose item
// the predicate accepts gets the known mark and a footer_so with its new
// name on the order; then the units' held items as mark_held_items.
void refresh_floor_items(system_t& system, act::action_t& order, const std::function<bool(const data::item_t&)>& accepts);
// Every item a unit of the battle carries that is not identified yet and
// that the predicate accepts gets the known mark.
void mark_held_items(system_t& system, const std::function<bool(const data::item_t&)>& accepts);

// The controller's alternation word; when it is not 0 and the unit no
// longer holds passive 28, it becomes 0 first.
std::int32_t alternation_value(unit::unit_t& unit);
// The player controller's alternation flag; when it is set and the unit
// no longer holds passive 27, it is cleared first.
bool auto_flag_held(unit::unit_t& unit);

}  // namespace varune::battle::step
