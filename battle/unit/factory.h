#pragma once
// The factories of the unit kinds and floor objects, the real unit-factory
// port that the battle's creation code calls, the rebuilding of a saved
// unit, the walks over the valet list and the removal of earlier players.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "battle/ports/factory.h"
#include "battle/unit/enemy.h"
#include "battle/unit/lower.h"
#include "battle/unit/player.h"
#include "battle/unit/valet.h"

namespace varune {
class packed_value_t;
}
namespace varune::driver {
class node_t;
}
namespace varune::Interface {
class interface_t;
using node_ptr = std::shared_ptr<driver::node_t>;
}

namespace varune::battle::unit {

// One allocation for the object and its counts; the weak self is the new
// pointer. A constructor that throws frees the block.
std::shared_ptr<player_unit_t> make_player_unit(const object_init_t& init);
std::shared_ptr<enemy_unit_t> make_enemy_unit(const object_init_t& init);
std::shared_ptr<valet_unit_t> make_valet_unit(const object_init_t& init);
std::shared_ptr<ltrap_t> make_ltrap(const object_init_t& init);
std::shared_ptr<lower_t> make_lower(const object_init_t& init);
std::shared_ptr<litem_t> make_litem(const object_init_t& init);

// The real factories behind battle::unit_factory().
class unit_factory_t : public unit_factory_port {
 public:
  std::shared_ptr<unit_t> make_player(const object_init_t& init, const unit_t* previous) override;
  std::shared_ptr<unit_t> make_valet(const object_init_t& init, const valet_extra_t& extra) override;
  std::shared_ptr<unit_t> make_enemy(const object_init_t& init, std::int32_t level, std::int32_t extra) override;
  std::shared_ptr<lower_t> make_lower(const lower_request_t& request) override;
  void set_trap_hidden(lower_t& lower, bool hidden) override;
  std::shared_ptr<litem_t> make_item(const item_request_t& request) override;
};
// Installs the real factories (start-up).
void install_unit_factories();

// Rebuilds one saved unit: "type" bit 0x01 a player, another nonzero low
// byte a valet (reading "valet", defaults -2, 0, 0), else an enemy (reading
// "npc").
std::shared_ptr<unit_t> load_unit(system_t& system, const packed_value_t& map, const info::unitinf_t* row);
// The "valet" array into the NPC tail: chain order, recalled, summon skill
// (-2, 0, 0 for what is missing or of the wrong kind).
void read_valet_array(const packed_value_t& map, std::int32_t (&tail)[4]);

// Walks of the valet list (outermost walks erase expired entries).
bool any_valet_alive(system_t& system);
bool any_valet(system_t& system);
// Valets without passive 131 (and, with alive_only, with life >= 1.0).
void collect_valets(system_t& system, bool alive_only, std::vector<std::shared_ptr<unit_t>>& out);
// Every unit with type bit 0x01 other than `keep` leaves the map (entries
// without a unit too); its actor is removed through `view`.
void drop_other_players(std::map<gameid::UNIT_ID, std::shared_ptr<object_t>>& map, const unit_t* keep,
                        Interface::interface_t* view);
// The presentation requests that show a new object: its actor-creation
// command (a wait of 0.0 s when no actor could be made) with mode 2, or 0
// while the battle presents immediately; pushed through the direct pusher
// when presenting immediately, else through the second pusher for the enemy
// and floor-object forms asked to, else onto the main node. Null without a
// presentation.
Interface::node_ptr present_unit(system_t& system, unit_t& unit);
// The same with the set-up mode given (the entry of the player and valets).
Interface::node_ptr present_unit(system_t& system, unit_t& unit, std::int32_t mode);
Interface::node_ptr present_enemy(system_t& system, unit_t& unit, bool second_pusher);
Interface::node_ptr enemy_actor_command(system_t& system, unit_t& unit, std::int32_t mode);
Interface::node_ptr present_lower(system_t& system, lower_t& lower, bool second_pusher);
Interface::node_ptr present_item(system_t& system, litem_t& item);

// Stable: not recalled before recalled, then by chain order.
void sort_valets(std::vector<std::pair<valet_unit_t*, std::shared_ptr<unit_t>>>& valets);

}  // namespace varune::battle::unit
