#pragma once
// The records of one use of a skill or an item: skill_use_t, the caller's
// description of the use, and combatant_t, the logic's snapshot of one unit
// taking part (the user or a target) that the effect actions read and mark.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/unit/unit.h"
#include "data/item_slot.h"
#include "vlib/noncopyable.h"

namespace varune::info {
struct skillinf_t;
struct unitinf_t;
struct passiveinf_t;
}  // namespace varune::info

namespace varune::battle::act {
class suborder_t;
}
namespace varune::battle {
struct relocation_t;
}

namespace varune::battle::logic {

inline constexpr std::int32_t kNoBagSlot = std::numeric_limits<std::int32_t>::min();

// The order hook: receives the action order's sub-order list.
using suborder_list_t = std::vector<std::unique_ptr<act::suborder_t>>;
using order_hook_t = std::function<void(suborder_list_t&)>;

class skill_use_t : public noncopyable {
 public:
  // From a skill row; `unread` is not read; the preferred target is kept
  // weakly.
  skill_use_t(const info::skillinf_t* row, std::int32_t tag, std::int32_t unread,
              const std::shared_ptr<unit::unit_t>& preferred, std::uint8_t message);
  // From an item row: the only form that keeps a bag slot.
  skill_use_t(std::int32_t slot, const info::skillinf_t* row, std::int32_t tag);
  // From an item object (kept weakly).
  skill_use_t(const std::shared_ptr<data::item_t>& item, const info::skillinf_t* row, std::int32_t tag);
  // From an item object with its own label row: the use carries a copy of
  // the item (reaction_block) and the extra pointer.
  skill_use_t(const std::shared_ptr<data::item_t>& item, const info::skillinf_t* row,
              const info::skillinf_t* label, std::shared_ptr<void>&& extra);

  const info::skillinf_t* first_row = nullptr;
  const info::skillinf_t* label_row = nullptr;
  const info::skillinf_t* motion_row = nullptr;
  std::vector<const info::skillinf_t*> rows;
  std::int32_t item_id = 0;
  // An item lying on the floor is held through its floor object (a pointer
  // sharing the litem_t that owns the item; used_floor_item finds it).
  std::weak_ptr<data::item_t> used_item;
  std::int32_t bag_slot = kNoBagSlot;  // kNoBagSlot: not from the item store
  // The use's own copy of its item: when set, the use raises no reaction
  // and no item trigger.
  std::shared_ptr<data::item_t> reaction_block;
  std::int32_t spare_word = 0;
  // Set when a battle object's skill runs on a unit's behalf: that object's
  // current row, whose growth gives the use's strength.
  const info::unitinf_t* free_use = nullptr;
  std::uint8_t message_116 = 0;
  std::int32_t user_name_id = 0;
  std::uint8_t outcome_in_free_use = 1;
  std::uint8_t live_use = 0;
  std::int32_t order_tag = 0;
  std::weak_ptr<unit::unit_t> preferred_target;
  std::shared_ptr<void> shared_a;
  std::shared_ptr<void> extra;  // the labelled item form's extra
  std::int32_t words[3] = {0, 0, 0};  // words[0]: the constructors' tag
  order_hook_t order_hook;
  std::int32_t use_message = 0;
  // Members are destroyed in reverse order: the hook first, then the
  // shared pointers, the preferred target, the item copy, the used item and
  // the row list.
};

// The request of a walking action: the scene driver's relocation record
// (battle/scene/system.h), filled by the walk.
using walk_request_t = battle::relocation_t;

// A unit to make from a target: its unit-table id, the two placement
// parameters of its cell search (the placement kind and the keep-doorways
// flag of can_place) and its size in cells.
struct creation_record_t {
  std::int32_t kind = 0;
  std::int32_t place_kind = 0;
  std::int32_t keep_doorways = 0;
  std::int32_t size = 1;
};
// The units a target shrinks into, their life factor and the number of the
// sound (none: silent).
struct shrink_record_t {
  std::vector<creation_record_t> records;
  double life_factor = 1.0;
  std::optional<std::int32_t> sound;
};

class combatant_t : public noncopyable {
 public:
  explicit combatant_t(const std::shared_ptr<unit::unit_t>& unit);
  // The second entry point of the construction: the same.
  static std::unique_ptr<combatant_t> make(const std::shared_ptr<unit::unit_t>& unit);
  ~combatant_t();

  bool evaded() const { return warded || dodged; }
  // Sets the unit's life capped by max_life; a unit that reports a change
  // gives max_life again.
  void set_life(double x);
  double life_capped() const;
  bool is_dead() const;

  std::shared_ptr<unit::unit_t> unit;
  double max_life = 0.0;
  std::uint8_t flags[10] = {};
  std::unique_ptr<walk_request_t> walk_request;
  unit::unit_t* raw_unit = nullptr;
  std::int32_t foe = 0;         // 1 when the unit has foe flags
  std::int32_t type_class = 0;  // 2 boss, 1 other foe, 0 none
  unit::stats_t base_stats = {};
  unit::stats_t passive_part = {};
  unit::stats_t equipment_part = {};
  double damage_taken = 0.0;
  std::unique_ptr<std::vector<gameid::UNIT_ID>> low_life_request;
  std::unique_ptr<std::vector<gameid::UNIT_ID>> call_request;
  std::int32_t transformation_request = 0;
  bool separated = false;
  bool refresh_conditions = false;
  bool ward_checked = false;
  bool warded = false;
  bool dodged = false;
  bool item_taken = false;
  bool money_taken = false;
  bool held_in_place = false;  // set by the hit test; a swap leaves the unit be
  bool step_again = false;
  std::shared_ptr<unit::unit_t> killer;
  std::vector<std::wstring> messages;
  std::uint8_t* shown_link = nullptr;
  std::int32_t spare_word = 0;
  bool touched = false;  // the unit reacted
  bool pinch = false;
  bool away = false;     // changed form or away
  bool began_hug = false;
  bool condition_mark = false;
  std::int32_t bad_condition_id = 0;
  std::int32_t bad_condition_count = 0;
  // The kind-5 trap answer and the origin it was computed for.
  bool kind5_known = false;
  bool kind5_on = false;
  std::int32_t kind5_x = 0;
  std::int32_t kind5_y = 0;
  // The requests an attack leaves for the resolution: the low-life
  // request's real (ratio / X) and passive row; the call request's real and
  // int (low_life_request and call_request hold the unit rows' ids).
  double low_life_ratio = 0.0;
  const info::passiveinf_t* low_life_row = nullptr;
  double call_real = 1.0;
  std::int32_t call_int = 0;
  // Units made from the target, left by the rule part for the resolution:
  // one new unit, the parts of a split, or the units of a shrink.
  std::optional<creation_record_t> creation;
  std::vector<creation_record_t> split;
  std::optional<shrink_record_t> shrink;
};

// The sum of X over the unit's passive rows of the kind, skipping a row
// whose B names a condition the unit holds and one whose A names a
// condition it does not hold.
double passive_rate_sum(const unit::unit_t& unit, std::int32_t kind);

}  // namespace varune::battle::logic
