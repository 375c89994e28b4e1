#pragma once
// The passive sets of units (their own rows, the items they hold, a few
// fixed rows), cached until the game data changes; the collections and
// visits over a set, a condition list and extra rows; and the timed
// conditions of a unit.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "data/dungeon_records.h"
#include "data/item_passives.h"
#include "data/levels.h"

namespace varune::data {

constexpr std::int32_t every_unit_passive = 0x2C000001;
constexpr std::int32_t unit_flag_passive = 0x24010003;

using passive_set_ptr = std::shared_ptr<passive_set_t>;
// Extra rows of a caller (null values are skipped).
using extra_passives_t = std::map<std::int32_t, const info::passiveinf_t*>;
using passive_visitor_t = std::function<bool(const info::passiveinf_t&)>;

// The conditions appended to every non-static battle unit: passive kind ->
// rows (the rows of condition 0x2400002F while the floor switches it on).
struct append_conditions_t {
  std::multimap<std::int32_t, const info::passiveinf_t*> rows;
};

void build_passive_set(passive_set_t& set, std::int32_t unit_id);
passive_set_ptr passive_set_of(std::int32_t unit_id);
// The set of the unit named by script integer variable 0.
passive_set_ptr player_passive_set();
// The unit's own rows whose requirement is met by the present skills.
void add_unit_passive_rows(passive_set_t& set, std::int32_t unit_id, const std::vector<info::skill_entry_ref_t>& present);
// The set held by `holder`, built on first use.
passive_set_ptr unit_passive_set(passive_set_ptr& holder, const info::unitinf_t& unit_row,
                                 const std::vector<info::skill_entry_ref_t>& present, bool flag);
// Whether `set` is the player's set (the rule cache), without building it.
bool is_player_passive_set(const passive_set_t* set);
// Drops the cached sets (touch_game_data calls it).
void drop_passive_caches();

passive_counts_t passive_counts_of_kind(std::int32_t kind, const passive_set_t& set);
passive_counts_t passive_counts_with_conditions(std::int32_t kind, const passive_set_t& set,
                                                const passive_values_t& conditions);
passive_counts_t collect_passives(std::int32_t kind, const passive_set_t& set, const passive_values_t* conditions,
                                  const extra_passives_t* extra);
bool visit_set_kind(std::int32_t kind, const passive_set_t& set, const passive_visitor_t& visitor);
// An empty visitor throws std::bad_function_call.
bool visit_passives(std::int32_t kind, const passive_set_t& set, const passive_values_t* conditions,
                    const extra_passives_t* extra, const passive_visitor_t& visitor);

// The values the items worn by `owner` add, with their set-bonus passives.
void equipped_item_values(double out[4], const double scale[4], item_store_t& store, std::int32_t owner,
                          const item_t* other, bool flag);

// ---- conditions ----

struct unit_condition_t {
  std::int32_t id = 0;
  std::int32_t level = 0;  // 0: ended
  const info::conditioninf_t* row = nullptr;
  double remaining = 0.0;
};
// A unit's conditions in order.
using unit_conditions_t = std::multimap<std::int32_t, unit_condition_t>;

struct condition_step_t {
  bool first = false;
  const passive_counts_t* counts = nullptr;
  bool second = false;
  std::vector<std::int32_t>* reported = nullptr;
};

struct advance_conditions_result_t {
  bool changed = false;
  std::vector<std::int32_t> before;  // sorted ids before the first removal
};
struct advance_conditions_result_ex : advance_conditions_result_t {
  std::vector<std::int32_t> before_second;
};

advance_conditions_result_t advance_conditions(unit_conditions_t& conditions, const condition_step_t& context);
// The same over a unit's condition map (kind -> entry; value = remaining,
// level 0 = ended).
advance_conditions_result_t advance_conditions(passive_values_t& conditions, const condition_step_t& context);
advance_conditions_result_t remove_conditions_of(unit_conditions_t& conditions, std::int32_t id);
advance_conditions_result_ex remove_marked_conditions(unit_conditions_t& conditions, bool spare);

// Moves every entry of `source` whose condition row has byte-50 bit 0x40
// (and, with keep_04, lacks bit 0x04) into `destination`. The sorted ids
// each map held are recorded once, before the first move.
struct moved_conditions_t {
  std::vector<std::int32_t> source_before;
  bool changed = false;
  std::vector<std::int32_t> destination_before;
};
moved_conditions_t move_oustable_conditions(passive_values_t& destination, passive_values_t& source, bool keep_04);

}  // namespace varune::data
