#pragma once
// The order of one performed action: the user, the targets, the action's
// motion, its presentation record with the flag word, the sub-orders shown
// at chosen moments, and optional extras (a knock-back crash, a scatter,
// item pops, a warp).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/act/warp_route.h"

namespace varune::battle {
class system_t;
}

namespace varune::battle::act {

// The performed action's presentation record, ending in its flag word.
struct act_record_t {
  std::array<std::uint8_t, 80> bytes = {};
  std::uint64_t act_flags = 0;
};

// One unit whose result the action shows.
struct outcome_entry_t {
  const unit_t* record = nullptr;
  UNIT_ID object_id = 0;
  std::int32_t info_key = 0;
  const info::unitinf_t* info = nullptr;
  rect_t to;
  std::uint32_t unit_id = 0;
  std::int32_t defeat_state = 0;
  std::int32_t value_b = 0;
  std::int32_t value_c = 0;
  bool deferred = false;
  std::shared_ptr<void> reaction;
};

// A unit thrown by a knock-back.
struct crash_record_t {
  UNIT_ID object_id = 0;
  float distance = 0.0f;  // cells
  point_t start_point;
  point_t landing_point;
  point_t final_cell;
  std::shared_ptr<void> held;  // released when the crash has run
  float height = 0.0f;
  float time_factor = 0.0f;    // seconds
  double landing = 0.0;
  std::int32_t kind = 0;       // 0, 3 or another value
  bool blur = false;
  basic_string_t<char> log_text;
};

struct scatter_entry_t {
  UNIT_ID object_id = 0;
  std::weak_ptr<void> watched;
  std::shared_ptr<void> held;
  point_t landing;  // kUnset: that coordinate is NaN
  std::int32_t kind = 0;  // 0..3
  basic_string_t<char> log_text;
};

// Units or objects flying out from a point.
struct scatter_record_t {
  std::vector<scatter_entry_t> entries;
  Interface::float_point_t origin;
};

class action_t : public busiable_t {
 public:
  // log_serial takes the decision serial now; focus_rect_ptr points at
  // focus_rect.
  action_t();
  void accept(order_visitor& visitor) override;

  battle::system_t* system = nullptr;       // the battle that made the action
  UNIT_ID focus_unit = 0;
  rect_t focus_rect;                        // kUnset without a camera position
  const rect_t* focus_rect_ptr = nullptr;   // the focus the camera reads; &focus_rect unless redirected
  std::uint64_t log_serial = 0;             // the decision serial at construction
  act_record_t act_record;
  const act_record_t* act_record_ptr = nullptr;  // the record the targets read; &act_record unless redirected
  std::uint8_t play_options = 0;
  user_t user;                              // the actor's snapshot
  const battle::system_t* user_system = nullptr;  // the actor's battle (system at construction)
  std::int32_t user_direction = 8;          // above 7 = keep
  std::int32_t chain_key = 0;
  bool turn_wait = false;
  std::set<std::uint64_t> user_set;         // user.entries
  bool conditions_dirty = false;
  std::vector<std::int32_t> conditions_a;
  std::vector<std::int32_t> conditions_b;
  std::shared_ptr<void> user_reaction;
  std::vector<subject_t> targets;           // "unit parts", in the order added
  std::map<UNIT_ID, point_t> companions;
  std::vector<subject_t*> multi_targets;    // filled when played
  std::vector<subject_t*> special_targets;  // filled when played
  std::vector<outcome_entry_t> outcomes;    // filled when played
  std::vector<UNIT_ID> flash_valets;
  std::map<std::int32_t, unit_t> extra_units;
  std::shared_ptr<Interface::warp_t> warp;  // the user's warp, made by the player
  // The logic's warp of the use (return and destination); the player
  // makes `warp` from it for the user.
  std::shared_ptr<const warp_route_t> warp_route;
  std::int32_t motion_id = 0;               // the shown skill
  rect_t origin_rect;                       // user.from
  std::unique_ptr<crash_record_t> crash;
  std::unique_ptr<scatter_record_t> scatter;
  std::int32_t multi_count = 0;
  bool side = false;
  std::vector<std::unique_ptr<suborder_t>> suborders;  // "sub_orders"
  double hold_time = 0.0;
  std::map<std::int32_t, rect_t> area_units;
  std::uint8_t reserved_byte = 0;
  bool camera_allowed = true;
  std::unique_ptr<std::vector<std::int32_t>> item_pops;
  std::int32_t motion_serial = 0;
  // Kept for the resolution.
  rect_t aim_area;
  std::vector<std::int32_t> aim_cells;
  std::int32_t effect_state = 0;  // 0..3
  bool targets_given = false;
  std::int32_t subject_part = 0;
  std::vector<basic_string_t<char>> use_log;
  bool warded = false;
  std::shared_ptr<void> throw_record;
  std::vector<std::int32_t> consumed_ids;
  bool free_use = false;       // the use ran on a battle object's behalf
  std::int32_t order_tag = 0;  // the use's tag, handed on unchanged
  // The (unit id, cell) pairs whose reflection was logged.
  std::set<std::pair<UNIT_ID, std::int32_t>> reflection_notes;
  // The units whose markers are refreshed after the action.
  std::set<UNIT_ID> marker_units;
  // Indices into `targets` of the units that struck the user down.
  std::vector<std::size_t> striking_parts;
};

}  // namespace varune::battle::act
