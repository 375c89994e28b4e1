#pragma once
// The resolution of one use of a skill or an item (perform_action): the
// roll, the order, the use message, the aim, one effect action per effect
// row, the per-target outcomes, the defeats, and the order appended to the
// caller's list. Its parts are exposed for the tests and the simulator.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "battle/act/order.h"
#include "battle/logic/action.h"
#include "battle/logic/leader_defeat.h"
#include "battle/logic/targets.h"

namespace varune::Interface {
struct warp_t;
}

namespace varune::battle::logic {

using unit_ptr_list_t = std::vector<std::shared_ptr<unit::unit_t>>;
class warping_t;

struct perform_options_t {
  std::uint8_t turned = 0;
  // The two bytes of roll_action_flags; null: rolled here.
  const std::array<std::uint8_t, 2>* roll = nullptr;
  std::int32_t forced = 0;
  std::int32_t user_flag = 0;
  std::int32_t* item_trigger = nullptr;
  // Bit 0x01 builds the use message; 0x02 is read by the presentation.
  std::uint8_t flags = 0;
  const void* ai_context = nullptr;  // handed by the AI, not read
  std::unique_ptr<walk_request_t>* out_extra = nullptr;
  const unit_ptr_list_t* given_targets = nullptr;
  const std::shared_ptr<Interface::warp_t>* warping = nullptr;
  // The AI's warp search of the decision (a non-empty one forces the use
  // like `warping`); the caller holds it until the action is performed.
  const std::shared_ptr<warping_t>* warp_search = nullptr;
  // 0 read the actor's passives, 1 present, any other value absent.
  std::int32_t passive116 = 0;
  std::int32_t passive130 = 0;
};

// 0 nothing happened (no target and not forced: the order is not appended,
// out_order still holds it), 1 resolved, 2 resolved and the actor gets a
// further step.
std::int32_t perform_action(act::order_list_t& orders, std::shared_ptr<act::action_t>& out_order,
                            unit::unit_t& actor, skill_use_t& use, const perform_options_t& options);

// --- parts ---

// The confused actor's new direction: a draw r in [0, 6] from the dungeon
// record's confusion generator; r equal to the current direction gives 7.
std::int32_t confused_direction(std::int32_t current);

// The use message: the text id (0 none) and whether the use is silent.
struct use_message_t {
  std::int32_t id = 0;
  bool silent = false;
};
use_message_t choose_use_message(const skill_use_t& use, const info::skillinf_t& label, const unit::unit_t& actor);

// The aim of a use over the candidates in their order.
struct aim_t {
  cell_rect_t area{};
  point_list_t cells;
  unit_ptr_list_t targets;
};
aim_t aim_choice(const std::vector<target_candidate_t>& candidates, const unit::unit_t& actor,
                 const unit::unit_t* preferred);

// A unit that stands: present, its current row without the both-sides
// flag (the list helpers' live target).
bool is_standing_unit(const unit::unit_t* unit);

// Whether the row's target-kind flags (byte 72) accept the unit.
bool row_targets_unit(const info::skillinf_t& row, const unit::unit_t& unit);
// Whether the row turns its target when it acts (kinds 2, 9, 11, 18, 34;
// kind 4 by its condition; kind 8 by a negative parameter).
bool row_turns_target(const info::skillinf_t& row);
// The direction from the target toward the user; -1 for the user itself.
std::int32_t face_toward_user(unit::unit_t& user, unit::unit_t& target);

// --- defeats ---

// The dead reasons.
inline constexpr std::int32_t kDeadPlain = 0;
inline constexpr std::int32_t kDeadByKiller = 2;
inline constexpr std::int32_t kDeadFree = 5;
inline constexpr std::int32_t kDeadRemoved = 6;
inline constexpr std::int32_t kDoaRemoved = INT32_MIN;
// The skill whose use counts as free for the dead reason.
inline constexpr std::int32_t kFreeDeathSkill = 0x1000002B;

// The per-kind handling of defeats and removals. A test or a tool may
// install its own (install_defeat_hooks).
class defeat_hooks_t {
 public:
  virtual ~defeat_hooks_t() = default;
  // Marks the victim's part (a target's, else the user's) defeated, so the
  // action shows its fall; a part removed without a body stays unshown.
  virtual void mark_dead(act::action_t& order, unit::unit_t& victim);
  // The result section's defeat record (record_player_defeat).
  virtual void player_defeated(act::action_t& order, unit::unit_t* killer, unit::unit_t& victim, std::int32_t reason);
  // The fallen follower's record, and the companion leaves the party taken
  // into the dungeon.
  virtual void valet_defeated(act::action_t& order, unit::unit_t* killer, unit::unit_t& victim, std::int32_t reason);
  virtual void push_show_dark(act::action_t& order);
  // The rewards and reports of the defeat (unit_defeated_in_action).
  virtual void enemy_defeated(act::action_t& order, unit::unit_t* killer, unit::unit_t& victim,
                              const info::skillinf_t* label, std::int32_t reason,
                              const std::shared_ptr<Interface::warp_t>& warping);
  // A unit that leaves without a defeat (captured, a companion sent back):
  // its part (a target's, else the user's) takes the count as the kind of
  // leaving that the action shows.
  virtual void unit_removed(act::action_t& order, unit::unit_t* actor, unit::unit_t& unit, std::int32_t count);
  // The deaths of leaders settled: settle_deaths_in_action over every unit
  // that fell in the action (`fallen`, the bosses among them), `removal`
  // checking each enemy sent off.
  virtual void bosses_defeated(act::action_t& order, unit::unit_t* actor, const std::set<gameid::UNIT_ID>& bosses,
                               const std::set<gameid::UNIT_ID>& fallen, const removal_check_t& removal);
};
defeat_hooks_t& defeat_hooks();
// Installs the real handling or a fake; null puts the stand-in back.
void install_defeat_hooks(std::shared_ptr<defeat_hooks_t> hooks);

// One use's defeat bookkeeping.
struct defeat_context_t {
  battle::system_t* system = nullptr;
  const info::skillinf_t* label = nullptr;
  unit_ptr_list_t defeated;                 // in order of defeat; repeats kept
  std::set<gameid::UNIT_ID> bosses;
  bool valet_fell = false;
  std::map<const act::action_t*, std::set<gameid::UNIT_ID>> handled;
};
// Appends the victim, marks it dead, removes it from the unit map and runs
// the kind's handling once per order.
void handle_defeat(defeat_context_t& context, act::action_t& order, unit::unit_t* killer,
                   const std::shared_ptr<unit::unit_t>& victim, std::int32_t reason,
                   const std::shared_ptr<Interface::warp_t>& warping);
// The part's doa: its own value, else 1 when an action left the unit below
// 1 life (the attack's defeated flag, the life record's defeat state).
std::int32_t doa_of(const act::unit_t& part);
// The dead reason of a defeated part; -1 when the part is alive.
std::int32_t dead_reason_of(std::int32_t doa_value, bool free_use, const unit::unit_t* killer,
                            const info::skillinf_t* first_row, bool has_target_killer);

}  // namespace varune::battle::logic
