/*
 * Runs the player's unit on top of the save data: level, life and conditions are read from and
 * written to the player and status records, not kept in the unit. Results that take a scan are
 * cached in two places. The status record's `unsaved` words hold the basic action, the count limit
 * and the kind-16 flags, and the unit itself holds the equipment bonus, tied to the game data
 * change count. A form change or a level gain drops the derived records. The free functions near
 * the end serve the gauges, raw or held within their limits.
 */
#include "battle/unit/player.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "battle/scene/lifecycle.h"
#include "battle/unit/controllers.h"
#include "battle/unit/condition_timers.h"
#include "battle/scene/system.h"
#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/passive_sets.h"
#include "data/store_list.h"

namespace varune::battle::unit {

namespace detail_player {

constexpr condition_id kFormCondition = 0x24000012;
constexpr condition_id kShrinkCondition = 0x24000035;
constexpr std::int32_t kNoAction = 0x22FFFFFF;

// Reads go through status() and writes through status_for_change(), which marks the record
// changed; keep the two apart when adding an accessor.
data::status_t& status() { return data::status_store_t::body(data::status_store()); }
data::status_t& status_for_change() { return data::status_store_t::body_for_change(data::status_store()); }

// The result is a copy, so a change to it reaches the player record only through store_levels().
info::level_state_t levels_of(const data::pc_record_t& pc) { return {pc.level, pc.master_level, pc.experience}; }
void store_levels(data::pc_record_t& pc, const info::level_state_t& levels) {
  pc.level = levels.level;
  pc.master_level = levels.highest;
  pc.experience = levels.experience;
}

// Requirement i is met by 0, by the equipped id when positive, by any other
// id when negative.
bool requirement_met(std::int32_t want, std::int32_t equipped) {
  if (want == 0) return true;
  if (want > 0) return equipped == want;
  // Widened before negating, since the lowest 32-bit value has no positive counterpart. An empty
  // slot (0) meets a negative requirement: -35 asks only that item 35 is not worn.
  return equipped != -static_cast<std::int64_t>(want);
}

}  // namespace detail_player

// The form bit is set or cleared before set_form() runs, so the comparison there finds no
// difference and does not call drop_derived() for a unit that is still being made. Without either
// condition set_form() is not called at all.
player_unit_t::player_unit_t(const object_init_t& init) : unit_t(init) {
  unit_class = unit_class_t::player;
  if (find_int_record(detail_player::kFormCondition)) {
    type |= friend_player_form;
    set_form(initial_row, true, find_int_record(detail_player::kShrinkCondition) ? 1 : 0);
  } else {
    type &= ~friend_player_form;
    if (find_int_record(detail_player::kShrinkCondition)) set_form(initial_row, false, 1);
  }
  controller();
}

player_unit_t::~player_unit_t() {
  equipment_cache.reset();
  action_ids.clear();
}

void player_unit_t::attach_actor() {
  // The pc controller's held object (the marker link) goes first.
  if (pc_controller) attach_to_actor(pc_controller->marker_link);
  attach_to_actor();
}

std::int32_t player_unit_t::level() const { return data::pc_section().level; }
std::int32_t player_unit_t::shown_level() const { return data::pc_section().level; }
std::int32_t player_unit_t::best_level() const { return data::pc_section().master_level; }
std::int32_t player_unit_t::level_cap() const { return info::level_cap(0); }

// The base release is called by its qualified name because this class's release_records() would
// reset the cache and touch the game data a second time.
void player_unit_t::drop_derived() {
  equipment_cache.reset();
  data::touch_game_data();
  unit_t::release_records();
}

// Works on a copy of the levels and stores it back before the derived records are dropped. A gain
// of 100 on 2147483600 experience stops at 2147483647, and a loss of 80 from 50 stops at 0. Only a
// positive result kind drops the records.
info::level_result_t player_unit_t::add_exp(std::int32_t n) {
  if (n == 0) return {};
  data::pc_record_t& pc = data::pc_section_for_change();
  // 64-bit sum clamped to the int range: a large gain cannot overflow.
  const std::int64_t exp = std::clamp<std::int64_t>(static_cast<std::int64_t>(pc.experience) + n, 0, INT_MAX);
  info::level_state_t levels = detail_player::levels_of(pc);
  info::level_result_t result;
  // set_exp finds the level of the experience (at least 1) and sets it.
  result = levels.set_exp(result, static_cast<std::int32_t>(exp), level_cap());
  detail_player::store_levels(pc, levels);
  if (result.kind > 0) drop_derived();
  return result;
}

void player_unit_t::settle_exp(std::int32_t mode) {
  data::pc_record_t& pc = data::pc_section_for_change();
  info::level_state_t levels = detail_player::levels_of(pc);
  levels.clamp_exp(mode);
  detail_player::store_levels(pc, levels);
}

void player_unit_t::force_level(std::int32_t n) {
  data::pc_record_t& pc = data::pc_section_for_change();
  info::level_state_t levels = detail_player::levels_of(pc);
  const std::int32_t old = levels.level;
  info::level_result_t result;
  levels.set_level(result, level_cap(), n, 0);
  detail_player::store_levels(pc, levels);
  // Compared after set_level() has applied the cap, so a request that leaves the level where it
  // was, or lowers it, keeps the derived records.
  if (levels.level > old) release_records();
}

std::int32_t player_unit_t::weapon_id() const {
  const std::int32_t owner = current_row ? current_row->id() : 0;
  const info::unitinf_t* weapon = data::with_store_list(data::game_record().items, false, [&](data::item_list_t& list) {
    const std::size_t slot = list.find_equipped(owner);
    // An index past the end means nothing is worn; that case and a slot without an info row both
    // fall back to the base weapon.
    return slot < list.slots.size() ? list.slots[slot].info : nullptr;
  });
  return weapon ? weapon->second_id() : base_weapon_id();
}

double player_unit_t::life() const { return detail_player::status().hit_points; }

bool player_unit_t::set_life_capped(double x, bool cap_flag, double cap) {
  // The write goes through player_store_life(), so the no-death floor holds after the cap as well.
  player_store_life(*this, capped_life(life(), x, cap_flag, cap));
  return false;
}

bool player_unit_t::set_life(double x, bool cap_flag) {
  return set_life_capped(x, cap_flag, cap_flag ? max_life() : 0.0);
}

// Answers from the cached action id in `unsaved[2]`, where 0 means not worked out yet and
// kNoAction means worked out with no replacement. On 0 it gathers the worn items, takes the action
// of the first passive 58 row whose three requirements hold, and stores the outcome. A replacement
// is returned with the kind-86 passives; otherwise the unit's ordinary basic action is used.
void player_unit_t::basic_action_into(basic_action_record_t& out, std::int32_t& value) const {
  std::int32_t c = detail_player::status().unsaved[2];
  if (c == 0) {
    c = detail_player::kNoAction;
    if (has_passive(58)) {
      std::int32_t equipped[3] = {0, 0, 0};
      const std::int32_t owner = initial_row ? initial_row->id() : 0;
      for (const data::item_t& slot : data::game_record().items.value) {
        if ((slot.flags & 0x01u) == 0 || slot.owner() != owner || !slot.info) continue;
        const std::int32_t kind = slot.info->type();
        // Item kinds 7, 8 and 9 fill places 0, 1 and 2; a place with no item worn stays 0.
        if (kind >= 7 && kind <= 9) equipped[kind - 7] = slot.id;
      }
      passive_set_t rows;
      passives_of_kind(rows, 58);
      for (const info::passiveinf_t* row : rows) {
        // Values 0, 120 and -35 match when the kind 8 item is 120 and the kind 9 item is not 35,
        // whatever the kind 7 item is. Rows are tried in set order and the first match ends the
        // search.
        if (detail_player::requirement_met(row->value_a(), equipped[0]) &&
            detail_player::requirement_met(row->value_b(), equipped[1]) &&
            detail_player::requirement_met(row->value_c(), equipped[2])) {
          c = row->value_d();
          break;
        }
      }
    }
    // kNoAction is stored too, so a unit without a matching row does not repeat the scan on each
    // call.
    detail_player::status_for_change().unsaved[2] = c;
  }
  if (c != detail_player::kNoAction) {
    value = 0x220000F0;
    passive_set_t set;
    passives_of_kind(set, 86);
    out = basic_action_record_t{0, c, std::move(set), 0, 0};
    return;
  }
  unit_t::basic_action_into(out, value);
}

bool player_unit_t::action_overridden() const {
  const std::int32_t c = detail_player::status().unsaved[2];
  // A cached id settles the question at once; before one exists, the basic action is built and
  // judged by its second flag.
  if (c != 0) return c != detail_player::kNoAction;
  return basic_action().second_flag == 0;
}

std::shared_ptr<logic::advance_conditions_result_t> player_unit_t::advance_conditions() {
  return step::advance_player_conditions(*this);
}

// Passive 29 is asked before the cache, so the unlimited answer is never stored and a stored limit
// cannot hide it.
count_limit_t player_unit_t::count_limit() const {
  if (has_passive(29)) return {0, true};
  const std::int32_t cached = detail_player::status().unsaved[0];
  if (cached != 0) return {cached, false};
  std::int32_t v = system ? system->count_base : 0;
  // A base below 3 counts as 2, and passive 65 rows can only raise it: base 1 with rows of 2 and 4
  // gives 4. The result is thus at least 2, which leaves 0 free to mean not cached.
  if (v < 3) v = 2;
  passive_set_t rows;
  passives_of_kind(rows, 65);
  for (const info::passiveinf_t* row : rows) v = std::max(v, row->value_a());
  detail_player::status_for_change().unsaved[0] = v;
  return {v, false};
}

void player_unit_t::passive_stat_bonus(stats_t& out, const stats_t& base) const {
  unit_t::passive_stat_bonus(out, base);
  out[0] += data::dungeon_store_t::body(data::dungeon_store()).real;
}

void player_unit_t::equipment_bonus_for(stats_t& out, const stats_t& base) const {
  const std::uint64_t counter = data::game_data_change_count();
  // The base stats are part of the key because the item values are scaled by them; the same
  // equipment with another base needs a new bonus.
  if (!equipment_cache || equipment_cache->counter != counter || equipment_cache->base != base) {
    auto cache = std::make_unique<equipment_cache_t>();
    cache->counter = counter;
    cache->base = base;
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    const double scale[4] = {base[0], base[1], base[2], base[3]};
    const std::int32_t owner = current_row ? current_row->id() : 0;
    data::equipped_item_values(sum, scale, data::game_record().items, owner, nullptr, true);
    cache->bonus = {sum[0], sum[1], sum[2], sum[3]};
    equipment_cache = std::move(cache);
    ++equipment_rebuilds;
  }
  out = equipment_cache->bonus;
}

void player_unit_t::add_equipment_bonus(stats_t& stats, const stats_t& base) const {
  stats_t bonus;
  // The bonus is complete before `stats` changes, so `stats` and `base` may be the same object.
  equipment_bonus_for(bonus, base);
  for (std::size_t i = 0; i < stats.size(); ++i) stats[i] += bonus[i];
}

bool player_unit_t::recompute_status() {
  // The form is settled before the stats are recomputed, since a form change drops the records
  // derived from the old one.
  const bool reformed = set_form(initial_row, find_int_record(detail_player::kFormCondition),
                                 find_int_record(detail_player::kShrinkCondition) ? 1 : 0);
  // The base call stands on the left of the || so that it runs even when the form has already
  // changed.
  return unit_t::recompute_status() || reformed;
}

bool player_unit_t::set_form(const info::unitinf_t* row, bool flag_a, std::uint8_t flag_b) {
  bool changed = false;
  // Derived records are dropped only when the form bit really flips; repeating the current form
  // costs nothing here. The base set_form() runs in both cases, for the row and the shrink flag.
  if (((type & friend_player_form) != 0) != flag_a) {
    type = flag_a ? (type | friend_player_form) : (type & ~friend_player_form);
    drop_derived();
    changed = true;
  }
  return unit_t::set_form(row, flag_a, flag_b) || changed;
}

const passive_source_t* player_unit_t::passive_source() const {
  // The member keeps the set alive for the raw pointer returned. The next call replaces it, so
  // callers should not keep an older pointer.
  source_hold = data::player_passive_set();
  return source_hold.get();
}

condition_map_t* player_unit_t::conditions_for_write() { return &detail_player::status_for_change().passives; }
const condition_map_t* player_unit_t::conditions() const { return &detail_player::status().passives; }

void player_unit_t::extra_conditions(std::vector<condition_id>& list) const {
  unit_t::extra_conditions(list);
  if (system && (system->floor_flags & 0x0400u) != 0) list.push_back(0x2400001E);
}

void player_unit_t::release_records() {
  equipment_cache.reset();
  data::touch_game_data();
  unit_t::release_records();
}

void player_unit_t::unit_behind(std::shared_ptr<unit_t>& out, bool alive_only) {
  // The player leads the chain, so the unit behind is the first one the system lists; without a
  // system there is none.
  out = system ? system->chain_first(alive_only) : nullptr;
}

void player_unit_t::chain(chain_view_t& out) { out = build_unit_chain(*this); }

// ---- the save-data values ----

void player_store_life(const unit_t& unit, double x) {
  // With bit 0x04 set, a value under 1.0, such as 0.4 or -20, is stored as 1.0.
  const bool no_death = unit.system && (unit.system->no_death_flags & 0x04) != 0;
  detail_player::status_for_change().hit_points = no_death && x < 1.0 ? 1.0 : x;
}

std::int32_t player_mp() { return detail_player::status().second; }
std::int32_t player_tp() { return detail_player::status().skill_gauge; }
float player_dp() { return detail_player::status().fourth; }
void player_set_mp(std::int32_t v) { detail_player::status_for_change().second = v; }
void player_set_tp(std::int32_t v) { detail_player::status_for_change().skill_gauge = v; }
void player_set_dp(float v) { detail_player::status_for_change().fourth = v; }

std::int32_t player_max_mp() { return mp_maximum(); }

std::int32_t player_max_tp() {
  const std::int32_t a = data::config_int(4, 1);
  // The dungeon's TP bonus is kept within +-99999, so the sum stays in range.
  const std::int32_t b = data::config_int(3, 1) + data::dungeon_store_t::body(data::dungeon_store()).ints[8];
  // The smaller of the two wins, and a negative `b` becomes 0: 200 against 100 + 50 gives 150, 200
  // against 100 - 130 gives 0. A negative `a` below `b` is returned as it is, which clamped() has
  // to allow for.
  if (a < b) return a;
  return std::max(b, 0);
}

float player_max_dp() {
  // Built on the first call and kept for the rest of the program, as the level 99 set does not
  // depend on the player.
  static const float limit = [] {
    const info::skill_set_t set = info::skill_set_t::build_for_level(99);
    return static_cast<float>(set.highest_key);
  }();
  return limit;
}

namespace detail_player {
template <class T>
T clamped(T v, T limit) {
  // std::clamp needs a lower bound no greater than the upper one, so a negative limit is returned
  // directly.
  if (limit < 0) return limit;
  return std::clamp(v, T{0}, limit);
}
template <class T>
T available(T a, T current) {
  // The smaller of the request and the gauge, with a negative gauge read as 0: 30 asked of 20
  // gives 20, 10 of 20 gives 10, 5 of -3 gives 0.
  return a < current ? a : std::max(current, T{0});
}
}  // namespace detail_player

std::int32_t player_mp_clamped() { return detail_player::clamped(player_mp(), player_max_mp()); }
std::int32_t player_tp_clamped() { return detail_player::clamped(player_tp(), player_max_tp()); }
float player_dp_clamped() { return detail_player::clamped(player_dp(), player_max_dp()); }
std::int32_t player_mp_available(std::int32_t a) { return detail_player::available(a, player_mp()); }
std::int32_t player_tp_available(std::int32_t a) { return detail_player::available(a, player_tp()); }
float player_dp_available(float a) { return detail_player::available(a, player_dp()); }

player_maxima_t player_maxima(const unit_t& unit) {
  stats_t s;
  unit.stats(s);
  return {s[0], player_max_mp(), player_max_tp(), player_max_dp()};
}

player_maxima_t player_current_within(const unit_t& unit, const player_maxima_t& maxima) {
  const double life = unit.life();
  player_maxima_t out;
  // Life under 1.0 counts as none, so 0.6 is reported as 0.
  out.life = life < 1.0 ? 0.0 : std::min(life, maxima.life);
  // The floor of 0 is applied last, so a negative maximum gives 0 here, where clamped() would
  // return the maximum itself.
  out.mp = std::max(0, std::min(player_mp(), maxima.mp));
  out.tp = std::max(0, std::min(player_tp(), maxima.tp));
  out.dp = std::max(0.0f, std::min(player_dp(), maxima.dp));
  return out;
}

std::int32_t player_passive_16_flags(const unit_t& unit) {
  std::int32_t& cached = detail_player::status().unsaved[1];
  // Unlike the other two cached words, -1 marks this one as not worked out, because 0 is a valid
  // result for a unit without kind-16 rows. Rows of 1 and 4 combine to 5.
  if (cached != -1) return cached;
  std::int32_t flags = 0;
  passive_set_t rows;
  unit.passives_of_kind(rows, 16);
  for (const info::passiveinf_t* row : rows) flags |= row->value_a();
  detail_player::status_for_change().unsaved[1] = flags;
  return flags;
}

}  // namespace varune::battle::unit
