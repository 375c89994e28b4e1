// Defeat rewards.
#include "battle/logic/defeat_rewards.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <utility>

#include "battle/act/orders.h"
#include "battle/setup/amounts.h"
#include "battle/setup/creation.h"
#include "battle/setup/drops.h"
#include "battle/setup/initial_items.h"
#include "battle/logic/actions/condition.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/predicates.h"
#include "battle/step/steps.h"
#include "battle/setup/populate.h"
#include "battle/ports/not_built.h"
#include "battle/step/geometry.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/lower.h"
#include "battle/unit/player.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/config_rules.h"
#include "data/drop_tables.h"
#include "data/dungeon_modes.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/valets.h"
#include "stratum/grid.h"

namespace varune::battle::logic {

namespace detail_defeat {

std::uint32_t friend_of(const unit::unit_t& u) { return u.type_word().friend_flags(); }
std::uint32_t foe_of(const unit::unit_t& u) { return u.type_word().foe_flags(); }
bool is_boss(const unit::unit_t& u) { return (foe_of(u) & 0x02) != 0; }
// Foe bit 0x04 or friend bits 0x0C: the grade of the greater rewards.
bool is_grand(const unit::unit_t& u) { return (foe_of(u) & 0x04) != 0 || (friend_of(u) & 0x0C) != 0; }
bool row_static(const info::unitinf_t* row) { return row && row->has(info::fields::creature::standing); }
bool row_breakable(const info::unitinf_t* row) { return row && row->has(info::fields::placed::breakable); }
// Takes the initial row, while the static and breakable tests are given the current row, so the
// race stays the same if the current row is changed. A unit without an initial row counts as race
// 0.
std::int32_t race_of(const unit::unit_t& u) { return u.initial_row ? u.initial_row->id() : 0; }

// The special-stage column of the floor: 1, 2, 3, else 0.
std::int32_t special_column(const system_t& system) { return difficulty_column(system.floor_entry); }

// The share rates 21..24, read once.
struct share_rates_t {
  double own = 0.5, other = 0.5, follower = 0.5, reserve = 0.5;
};
// The static is filled on the first call, so a later change of these config values has no effect
// on the shares.
const share_rates_t& share_rates() {
  static const share_rates_t rates{data::config_real(21, 0.5), data::config_real(22, 0.5), data::config_real(23, 0.5),
                                   data::config_real(24, 0.5)};
  return rates;
}

// Cuts to whole points but never turns a positive product into nothing: 7.9 gives 7 and 0.3 gives
// 1. The negated comparison also sends NaN to 0, and the cap comes before the cast because a
// double above INT_MAX cannot be converted.
std::int32_t share_of(double product) {
  if (!(product > 0.0)) return 0;
  return static_cast<std::int32_t>(std::max(1.0, std::trunc(std::min(product, static_cast<double>(INT_MAX)))));
}

// Held in a function-local static, so it exists by the time of the first use whatever the start-up
// order of other files. It is empty until the makers are installed.
in_action_reports_maker_t& in_action_maker() {
  static in_action_reports_maker_t maker;
  return maker;
}
standalone_reports_maker_t& standalone_maker() {
  static standalone_reports_maker_t maker;
  return maker;
}

}  // namespace detail_defeat

namespace dd = detail_defeat;

// --- experience ---

double exp_value(system_t& system, const unit::unit_t& d) {
  // Works out the value of one defeat before any rate or split. The enemy's level is compared with
  // a level that the floor's band table gives for its stage rank; a lead of more than 1 raises the
  // value, anything else gives the base plus 1. With base 100, lead 7 and a table bonus of 10 the
  // result is ceil(28 + 100 + 10) = 138; with lead 1 it is 101.
  const info::difficultyinf_t* floor = system.difficulty;
  if (floor && (floor->get(info::fields::difficulty::flags) & info::fields::kNoExperience) != 0) return 0.0;
  const info::unitinf_t* row = d.initial_row;
  if (!row) return 0.0;
  const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&d);
  // An enemy is measured by its origin_level and not its present level, so a level change during
  // the battle does not alter its worth.
  const std::int32_t level = enemy ? enemy->state().origin_level : d.level();
  std::int32_t c = 0;
  if (floor) {
    const auto* pairs = reinterpret_cast<const std::int16_t*>(floor->block(dd::is_boss(d) ? info::fields::difficulty::boss_exp_bands : info::fields::difficulty::exp_bands));
    static const std::int16_t none = 0;
    // Bosses have their own band table. The comparison level is 0 when the floor has no difficulty
    // row or no band matches.
    c = *data::band_lookup(system.stage_rank_of_floor(), pairs, &none);
  }
  const double b = row->get(info::fields::creature::exp_value);
  const std::int32_t h = row->get(info::fields::creature::exp_halving);
  // NaN marks a row without a value. It has to leave here, before the arithmetic below.
  if (std::isnan(b)) return 0.0;
  const std::int64_t diff = static_cast<std::int64_t>(level) - c;
  double e;
  if (diff > 1) {
    // An empty level table gives no bonus.
    const auto& rows = info::level_table().rows();
    double t = 0.0;
    if (!rows.empty()) {
      const auto n = static_cast<std::int64_t>(rows.size());
      // A lead beyond the table takes the last row: with 50 rows, a lead of 70 reads index 49.
      t = rows[static_cast<std::size_t>(std::min(n - 1, diff))].defeat_bonus();
    }
    e = std::ceil(static_cast<double>(diff) * b * 0.04 + b + t);
  } else {
    e = std::fabs(b) + 1.0;
  }
  // Each step halves the value, so 3 divides it by 8.
  if (h > 0) e = e / std::ldexp(1.0, h);
  if (b < 0.0) e = -e;
  // Keeps the value at 1 or more after the halving and the sign change, so a defeat that gets this
  // far is never worth nothing before the floor's rates.
  e = std::max(e, 1.0);
  double value = std::floor(e);
  if (value > 0.0) {
    // The floor's rates come after the rounding, so the result can carry a fraction. It is cut
    // only later, in share_of.
    const std::int32_t column = dd::special_column(system);
    if (column == 1 || column == 2) value *= data::config_real(158, 1.0);
    else if (column == 3) value *= data::config_real(159, 1.0);
  }
  return value;
}

exp_shares_t exp_shares(double x, const unit::unit_t* killer, const unit::unit_t& d) {
  exp_shares_t s;
  // With foe bits 0x02 and 0x04 both clear the rates apply; with either set the player, follower
  // and reserve each get the full value, not a part of it. For 100 points, rates own 1.0, other
  // 0.5, follower 0.5 and reserve 0.25, and a killer with only friend bit 0x01, the shares are
  // 100, 50 and 25. A null killer counts as nobody's own defeat.
  if ((dd::foe_of(d) & 0x06) == 0) {
    const dd::share_rates_t& r = dd::share_rates();
    const std::uint32_t k = killer ? dd::friend_of(*killer) : 0;
    s.player = dd::share_of(x * ((k & 0x01) != 0 ? r.own : r.other));
    s.follower = dd::share_of(x * ((k & 0x02) != 0 ? r.own : r.follower));
    s.reserve = dd::share_of(x * r.reserve);
  } else {
    s.player = s.follower = s.reserve = dd::share_of(x);
  }
  return s;
}

void gain_unit_exp(unit::unit_t& u, unit::unit_t& d, std::int32_t a, const defeat_reports_t& reports) {
  if (a <= 0) return;
  // The gain is reported before the cap is checked, so a unit at its level cap still shows the
  // points although none are added.
  if (reports.exp) reports.exp(u, d, a);
  const std::int32_t cap = u.level_cap();
  const std::int32_t old_level = u.level();
  if (old_level >= cap) return;
  const info::level_result_t result = u.add_exp(a);
  if (result.kind == 2) data::touch_game_data();
  // Kind 0 ends without a level report. Kind 2 has already marked the game data as touched.
  if (result.kind == 0) return;
  // A gain that reaches the cap keeps the experience within the cap's band.
  if (u.level() >= cap) u.settle_exp(0);
  if (reports.level) reports.level(u, d, result, old_level, false);
}

// Adds to a valet's stored record without a unit on the floor, so nothing is reported.
void gain_reserve_exp(std::int32_t valet_id, std::int32_t share, std::int32_t reserve_share) {
  data::valet_record_t* record = data::dvalet_find(valet_id);
  if (!record) return;
  const std::int64_t current = record->experience;
  const std::int64_t limit = info::levelinf_threshold(data::max_level());
  // Lets the record pass the top threshold by at most the reserve share. With a limit of 1000, 990
  // points, a share of 50 and a reserve share of 25, the target is min(1040, 1025) = 1025 and 35
  // points are added. The sums are 64-bit so that they cannot overflow.
  const std::int64_t grown = std::min<std::int64_t>(share + current, limit + reserve_share);
  // A record already beyond its limit would give a negative difference; it gets 1 point instead,
  // and the clamp below settles it at the top level.
  const std::int64_t delta = std::max<std::int64_t>(grown - current, 1);
  data::valet_rules_t::add_exp(*record, static_cast<std::int32_t>(std::min<std::int64_t>(delta, INT_MAX)));
  if (record->level >= data::max_level()) data::valet_rules_t::clamp_exp(*record, 0);
}

void share_exp(system_t& system, unit::unit_t* killer, unit::unit_t& d, const defeat_reports_t& reports,
               double amount) {
  const double rate = system.difficulty ? static_cast<double>(system.difficulty->get(info::fields::difficulty::exp_rate)) : 1.0;
  const double x = amount * rate;
  // A rate of 0 or a NaN amount stops the whole split here. Past this line the player's gain still
  // needs a living player.
  if (!(x > 0.0)) return;
  const exp_shares_t s = exp_shares(x, killer, d);
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  if (player && player->life() >= 1.0) gain_unit_exp(*player, d, s.player, reports);
  // The companion records not marked away, in id order.
  std::vector<std::int32_t> ids;
  for (const auto& [id, record] : data::dvalet_section())
    if (record.kind == 0) ids.push_back(id);
  for (std::int32_t id : ids) {
    // Stays null when the valet is not in battle, has no placed entry, or its weak pointer has
    // expired. All three cases fall through to the stored record, so the share is not lost.
    std::shared_ptr<unit::unit_t> valet;
    if (valet_in_battle(system, id, true)) {
      const auto it = system.placed_valets.find(id);
      if (it != system.placed_valets.end()) valet = it->second.lock();
    }
    if (valet) gain_unit_exp(*valet, d, s.follower, reports);
    else gain_reserve_exp(id, s.follower, s.reserve);
  }
}

void exp_passive_factor(const unit::unit_t& player, double& sum) {
  player.has_passive_if(15, [&](const info::passiveinf_t& row) {
    // The rows add up instead of multiplying: from the caller's 1.0, rows of 0.5 and 0.25 give
    // 1.75.
    sum += static_cast<double>(row.x());
    return false;
  });
}

// --- DP, force, money ---

std::int32_t defeat_dp_award(system_t& system, std::int32_t id) { return scaled_config_amount(system, id); }

// Tells whether this boss completes its group, and notes the group in the given map, so it answers
// true once per group. Force and DP pass separate maps; with a shared one the first to ask would
// use up the other's answer. A boss without the group flag completes a group by itself and leaves
// no note.
bool last_of_boss_group(system_t& system, std::map<std::int32_t, std::int32_t>& groups, const unit::unit_t& d) {
  if (!dd::is_boss(d)) return false;
  const info::unitinf_t* row = d.current_row;
  if (!row || !row->has(info::fields::creature::youriki_group)) return true;
  // Rows whose ids differ only in the last digit form one group: 1231 and 1238 both give 1230.
  const std::int32_t group = row->id() / 10 * 10;
  if (groups.count(group)) return false;
  for (const auto& [id, object] : system.units) {
    const auto* other = dynamic_cast<const unit::unit_t*>(object.get());
    // Friends, the defeated unit itself and objects without a row do not hold the group open. A
    // member below 1 life does not either, even while it is still in the map.
    if (!other || other == &d || !other->current_row || dd::friend_of(*other) != 0) continue;
    if (other->current_row->id() / 10 * 10 != group) continue;
    if (other->life() >= 1.0) return false;
  }
  groups[group] = 1;
  return true;
}

// Returns 0 for no gain, 1 for the normal grade and 2 for the greater one; gain_force uses the
// grade to pick the amount. Races that are unknown, that inherit, or that are already at the limit
// are refused before the boss group is asked, so they do not mark it.
std::int32_t force_gain_test(system_t& system, std::int32_t race, const unit::unit_t& d, bool second_rate) {
  const info::unitinf_t* row = race != 0 ? info::unit_table().find(race) : nullptr;
  if (!row || row->has(info::fields::creature::inherits)) return 0;
  if (data::valet_youriki(race) >= data::youriki_limit()) return 0;
  const std::int32_t k = dd::is_grand(d) || last_of_boss_group(system, system.boss_groups_force, d) ? 2 : 1;
  if (!(k == 2 ? system.boss_grab_enabled_c : system.zako_youriki_enabled)) return 0;
  const info::floorinf_t* extra = extra_table_row(system);
  // The greater grade is certain. The normal one is a percentage from the floor's extra row, so 25
  // becomes 0.25, and without that row the chance is 0.
  const double p = k == 2 ? 1.0 : extra ? static_cast<double>(extra->get(second_rate ? info::fields::floor_row::youkon_rate_b : info::fields::floor_row::youkon_rate)) * 0.01 : 0.0;
  return dungeon_chance(p) ? k : 0;
}

void gain_force(system_t& system, unit::unit_t& d, bool second_rate, const defeat_reports_t& reports) {
  const bool boss = dd::is_boss(d);
  const data::id_set_t& taken = data::keyed_section_t::entries_b(data::game_record().avalet);
  // A normal enemy gives nothing while the avalet set is empty. A boss passes, as its races come
  // from the stored records and not from the floor.
  if (!boss && taken.empty()) return;
  static const std::int32_t passes = data::config_int(189, 1);
  std::vector<std::int32_t> races;
  // A normal enemy feeds only the living valets on the floor. A boss feeds each recorded race
  // except those whose row inherits, whether or not the valet is present.
  if (!boss) {
    step::for_each_valet(system, [&](const step::valet_ptr_t& v) {
      if (v && v->life() >= 1.0) races.push_back(dd::race_of(*v));
    });
  } else {
    for (const auto& [id, record] : data::dvalet_section()) {
      const info::unitinf_t* row = info::unit_table().find(id);
      if (!row || !row->has(info::fields::creature::inherits)) races.push_back(id);
    }
  }
  const info::floorinf_t* reward = reward_table_row(system);
  for (std::int32_t race : races) {
    std::int64_t sum = 0;
    // Each pass is a separate test for the same race, and the gains are summed first, so a race
    // gets one report and one write however many passes succeed.
    for (std::int32_t i = 0; i < passes; ++i) {
      const std::int32_t k = force_gain_test(system, race, d, second_rate);
      if (k == 0) continue;
      const std::int32_t gain = reward ? reward->get(k == 2 ? info::fields::floor_row::youkon_count_b : info::fields::floor_row::youkon_count) : 1;
      if (gain >= 1) sum += gain;
    }
    if (sum <= 0) continue;
    const auto amount = static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT_MAX));
    // The report carries the summed gain before it is stored.
    if (reports.force) reports.force(race, d, amount);
    const std::int32_t old = data::valet_youriki(race);
    // Added in 64 bits and then capped, since the old value plus the sum could exceed an int.
    data::set_valet_youriki(race, old, static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{old} + sum, INT_MAX)));
  }
}

void gain_money(unit::unit_t& d, const defeat_reports_t& reports) {
  auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&d);
  if (!enemy) return;
  const unit::enemy_state_t& state = enemy->state();
  // The state is only read up to here. The changing access is asked for once there is a positive
  // stock to take.
  if (!state.stock_set || state.stock <= 0) return;
  const std::int64_t stock = enemy->state_for_change().stock;
  // Emptied before the payout, so a second call for the same enemy pays nothing. This also happens
  // when the player's money is at its cap and none of the stock can be added.
  enemy->state_for_change().stock = 0;
  enemy->bytes_current = 0;
  const std::int64_t old = std::max(data::get_ivalue(3), 0);
  // 64-bit sum: a large stock cannot overflow before the cap.
  const std::int64_t now = std::min<std::int64_t>(old + stock, data::config_int(9, 99999999));
  if (now <= old) return;
  data::set_ivalue(3, static_cast<std::int32_t>(now));
  // Reports what was really added: with 99999990 held, a stock of 50 and the cap at 99999999, the
  // line shows 9.
  if (reports.money) reports.money(d, static_cast<std::int32_t>(now - old));
}

namespace detail_defeat {

const info::skill_set_t& dp_table() {
  static const info::skill_set_t table = info::skill_set_t::build_for_level(99);
  return table;
}

}  // namespace detail_defeat

// Adds the award times one rate, found from the DP held at the start; the rate is not split when
// the gain crosses into another step. With 1.5 DP, an award of 2 and a step at key 2 with rate
// 0.25, the result is 1.5 + 2 * 0.25 = 2.0. Without steps the rate is 0.
dp_gain_t dp_gain(unit::unit_t& player, double a) {
  const info::skill_set_t& table = dd::dp_table();
  const float dp = unit::player_dp();
  dp_gain_t out;
  out.dp = dp;
  double rate = 0.0;
  if (!table.steps.empty()) {
    const double whole = std::trunc(static_cast<double>(dp));
    auto it = std::find_if(table.steps.begin(), table.steps.end(),
                           [&](const auto& entry) { return static_cast<double>(entry.first) > whole; });
    // At or past the highest step there is no greater key, so the last step's rate is used.
    if (it == table.steps.end()) it = std::prev(table.steps.end());
    rate = it->second;
  }
  double now = std::max(static_cast<double>(dp), 0.0) + a * rate;
  now = std::min(now, static_cast<double>(table.highest_key));
  const auto value = static_cast<float>(now);
  // Compared after the cast to float, so a gain too small to change the stored value counts as no
  // change.
  if (value == dp) return out;
  std::vector<const info::skillinf_t*> noted;
  // The skills that cannot be used yet must be noted before the DP is written. The same test
  // afterwards then finds exactly those which the new DP opened up.
  for (const info::skill_entry_ref_t& ref : table.skills) {
    const info::skillinf_t* row = ref.entry ? info::skill_table().find(ref.entry->skill_id()) : nullptr;
    if (row && !can_use_skill_here(player, *row, false)) noted.push_back(row);
  }
  unit::player_set_dp(value);
  for (const info::skillinf_t* row : noted)
    if (can_use_skill_here(player, *row, false)) out.skills.push_back(row->id());
  out.dp = value;
  out.changed = true;
  return out;
}

// Takes one cost from the player's DP for the step, however many living valets drain it. With none
// draining it returns early, with drained not set and the DP untouched.
dp_step_t dp_step_cost(system_t& system) {
  dp_step_t out;
  std::vector<std::shared_ptr<unit::unit_t>> draining;
  step::for_each_valet(system, [&](const step::valet_ptr_t& v) {
    if (!v || v->life() < 1.0) return;
    const auto* valet = dynamic_cast<const unit::valet_unit_t*>(v.get());
    if ((valet && valet->swap_flag) || v->has_passive(134)) draining.push_back(v);
  });
  if (draining.empty()) return out;
  // Read once, on the first step on which a valet drains.
  static const float cost = static_cast<float>(data::config_real(70, 1.0));
  const float limit = unit::player_max_dp();
  const float now = std::min(std::max(unit::player_dp() - cost, 0.0f), limit);
  if (now != unit::player_dp()) unit::player_set_dp(now);
  out.dp = std::min(std::max(unit::player_dp(), 0.0f), limit);
  out.drained = true;
  // The draining valets are handed back only when less than 1 DP is left, so an empty list with
  // drained set means there is still enough.
  if (out.dp < 1.0f) out.followers = std::move(draining);
  return out;
}

// --- drops ---

std::int32_t reward_drop_cell(system_t& system, const unit::unit_t& d) {
  const std::shared_ptr<unit::unit_t> player = system.active_player();
  // Reward drops are placed at the centre of the active player's area. The defeated unit's own
  // place is used only without a player.
  const unit::unit_t& at = player ? *player : d;
  const stratum::cell_rect_t r{at.has_area_t::area.x0, at.has_area_t::area.y0, at.has_area_t::area.x1, at.has_area_t::area.y1};
  return stratum::to_grid_no(stratum::to_int_point(stratum::rect_center(r)));
}

void drop_item_near(system_t& system, std::int32_t kind, unit::unit_t& d, data::item_t item,
                    const defeat_reports_t& reports) {
  // An id without a row drops nothing and gives no report.
  const info::unitinf_t* row = info::unit_table().find(item.id);
  if (!row) return;
  if (!item.info) item.info = row;
  const step::cell_search_t search = row_cell_search(system, *row, 4);
  const stratum::int_point_t own{d.has_area_t::area.x0, d.has_area_t::area.y0};
  // The search starts from the first corner of the defeated unit's area and its direction. If it
  // finds no free cell the item is placed at that corner anyway, so a full floor does not swallow
  // it.
  const step::cell_found_t found = step::nearest_free_cell(own, d.dir, search, 0, std::nullopt);
  const made_item_t made = add_select_item(system, *row, found.found ? found.cell : own, kind, item, nullptr);
  if (made.object && reports.item) reports.item(d, made.object, made.command, nullptr);
}

void drop_fresh_item_near(system_t& system, std::int32_t kind, unit::unit_t& d, std::int32_t item_id,
                          const defeat_reports_t& reports) {
  if (const info::unitinf_t* row = info::unit_table().find(item_id))
    drop_item_near(system, kind, d, floor_item_record(*row, false), reports);
}

// Chooses among the candidates whose row allows a static drop, weighted, and returns 0 when there
// are none. The engine is taken by reference because the caller stores its state afterwards.
std::int32_t pick_static_drop(std::vector<drop_candidate_t> candidates, xorshift32_t& engine) {
  std::vector<drop_candidate_t> taking;
  for (const drop_candidate_t& c : candidates) {
    const info::unitinf_t* row = info::unit_table().find(c.id);
    if (!row || !row->has(info::fields::item::static_drop)) continue;
    drop_candidate_t t = c;
    if (row->type() == 6) t.weight *= data::config_int(156, 1);
    taking.push_back(t);
  }
  // None takes part: no drop.
  if (taking.empty()) return 0;
  // The shuffle advances the same engine as the draw below, so swapping the two steps would change
  // the result for a given state.
  shuffle_xs32(engine.x, taking.begin(), taking.end());
  double total = 0.0;
  for (const drop_candidate_t& t : taking) total += std::max(t.weight, 0.0);
  // The first entry whose weight reaches the draw, the draw lowered by each
  // weight passed; the last when none does.
  double c = engine.draw_unit() * total;
  for (const drop_candidate_t& t : taking) {
    // A negative weight counts as 0 here exactly as it does in the total; the two must agree or
    // the draw would not fit the sum.
    const double w = std::max(t.weight, 0.0);
    if (w >= c) return t.id;
    c -= w;
  }
  return taking.back().id;
}

void static_drop(system_t& system, unit::unit_t& d, const defeat_reports_t& reports) {
  // The chance is tested first, so a miss gathers no candidates.
  if (!dungeon_random_chance(dungeon_random_t::static_drop, data::config_real(155, 0.1))) return;
  std::vector<drop_candidate_t> candidates;
  for (const data::weighted_candidate_t& c :
       data::weighted_items_at(system.floor_entry.floor_level, data::script_variable_int("Difficulty")).candidates)
    candidates.push_back({c.weight, c.id});
  // Works on a copy of the stored state, which is written back after the pick. Without that write
  // the next drop would start from the same state again.
  xorshift32_t engine{dungeon_random_state(dungeon_random_t::static_drop)};
  const std::int32_t id = pick_static_drop(std::move(candidates), engine);
  dungeon_random_state(dungeon_random_t::static_drop) = engine.x;
  if (id != 0) drop_fresh_item_near(system, 4, d, id, reports);
}

// --- the defeat ---

void defeat_rewards(system_t& system, unit::unit_t* killer, unit::unit_t& d, std::int32_t mode,
                    const defeat_reports_t& reports) {
  // A static unit gives nothing by this path and does not set the enemy_defeated mark.
  if (dd::row_static(d.current_row)) return;
  system.enemy_defeated = true;
  // Experience and DP need a mode above 1. The force, money and carried items further down do not
  // depend on it.
  if (mode > 1) {
    const double e = exp_value(system, d);
    if (e > 0.0) share_exp(system, killer, d, reports, e * data::config_real(25, 1.0));
    if (dd::foe_of(d) != 0 && !data::keyed_section_t::entries_b(data::game_record().avalet).empty()) {
      const std::int32_t a = defeat_dp_award(system, 51);
      if (a > 0 && reports.dp) reports.dp(a);
    }
  }
  if (killer && dd::friend_of(*killer) != 0) {
    const bool g = dd::is_grand(d);
    const std::int32_t r = roll_youkon(system, g, true);
    const std::int32_t n = youkon_amount(system, r);
    if (r != 0 && n >= 1) {
      const auto cell = static_cast<std::uint32_t>(reward_drop_cell(system, d));
      data::dung2_t& store = data::dung2_store();
      // Queues the cell once for each unit of the amount, so an amount of 3 adds three equal
      // entries.
      store.queue.insert(store.queue.end(), static_cast<std::size_t>(n), cell);
    }
    gain_force(system, d, true, reports);
    gain_money(d, reports);
  }
  // take_items is asked once, and the loop walks the returned list, so dropping an item does not
  // disturb the enemy's own storage.
  if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&d))
    for (const data::item_t& item : enemy->take_items()) drop_item_near(system, 5, d, item, reports);
}

// The reason selects how much of the list runs. Reasons below 3 run all of it; 6 skips the kill
// record, the rewards and the drops; any other skips only experience, force and money. A static
// unit leaves early, before the conditions at the end. Callers may pass a null killer or row, and
// each report is tested before it is called.
void on_unit_defeated(system_t& system, unit::unit_t* killer, unit::unit_t& d, const info::skillinf_t* row,
                      std::int32_t reason, const defeat_reports_t& reports) {
  // 1. the attachment, the darkness
  d.attach_to_actor();
  if (d.has_passive(131) && reports.show_dark) reports.show_dark();
  // 2. a static unit
  if (dd::row_static(d.current_row)) {
    system.blocking_unit_cells.reset();
    // A static unit gets at most its own drop, and a breakable one or one removed with reason 6
    // gets none.
    if (reason != 6 && !dd::row_breakable(d.current_row)) static_drop(system, d, reports);
    return;
  }
  // 3. the boss's cell for the scripts
  const std::int32_t stage_kind = system.floor_entry.floor_row ? system.floor_entry.floor_row->floor_kind() : 0;
  // Written for a boss on any floor, and for every non-static unit on a floor of kind 5, where the
  // last one defeated leaves its cell. Both coordinates are the centre less 2, so a centre of (10,
  // 7) is stored as (8, 5).
  if (dd::is_boss(d) || stage_kind == 5) {
    const stratum::int_point_t p =
        stratum::to_int_point(stratum::rect_center({d.has_area_t::area.x0, d.has_area_t::area.y0, d.has_area_t::area.x1, d.has_area_t::area.y1}));
    data::set_ivalue(19, p.x - 2);
    data::set_ivalue(20, p.y - 2);
    data::set_ivalue(21, d.dir);
  }
  if (reason != 6) {
    // 5. the record of defeated races
    if (!dd::is_boss(d)) {
      system.enemy_defeated = true;
      data::keyed_section_t::entries_b(data::game_record().kill).insert(dd::race_of(d));
      // Cleared together with the change to the set, as forget_defeated_valet does for its own
      // set.
      data::game_record().kill.saved_valid = 0;
    }
    // 6. experience, force, money
    if (reason < 3) {
      double e = exp_value(system, d);
      if (e > 0.0) {
        double factor = 1.0;
        if (const std::shared_ptr<unit::unit_t> player = system.active_player()) exp_passive_factor(*player, factor);
        e *= factor;
        share_exp(system, killer, d, reports, e);
      }
      // Force needs a killer with a friend bit, while the money below is paid whoever the killer
      // was.
      if (killer && dd::friend_of(*killer) != 0) gain_force(system, d, false, reports);
      gain_money(d, reports);
    }
    // 7. the DP award
    if ((!row || !row->has(info::fields::skill::no_dp_award)) && dd::foe_of(d) != 0 && (!killer || dd::friend_of(*killer) != 0) &&
        !dd::row_breakable(d.current_row)) {
      const std::int32_t j =
          dd::is_grand(d) ? 1 : last_of_boss_group(system, system.boss_groups_dp, d) ? 2 : 0;
      const std::int32_t a = defeat_dp_award(system, 48 + j);
      if (a != 0 && reports.dp) reports.dp(a);
    }
    // 8. carried items
    if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&d))
      for (const data::item_t& item : enemy->take_items()) drop_item_near(system, 5, d, item, reports);
    // 9. - 12. reward drops
    const bool held_back = d.ai_controller && d.ai_controller->step_flags[7];
    if (!held_back) {
      if ((dd::foe_of(d) & 0x05) != 0 || (dd::friend_of(d) & 0x0C) != 0) {
        const bool g = dd::is_grand(d);
        const std::uint32_t id = roll_kotodama(system, dd::race_of(d), g);
        data::dung2_t& store = data::dung2_store();
        const auto cell = static_cast<std::uint32_t>(reward_drop_cell(system, d));
        // The second roll is made only when the first gave no id, so one defeat leaves one kind of
        // reward at most: a pair of id and cell, or the cell repeated in the queue.
        if (id != 0) {
          store.pairs.emplace_back(static_cast<std::int32_t>(id), cell);
        } else {
          const std::int32_t r = roll_youkon(system, g, false);
          const std::int32_t n = youkon_amount(system, r);
          if (r != 0 && n >= 1) store.queue.insert(store.queue.end(), static_cast<std::size_t>(n), cell);
        }
      }
      const bool no_rare = d.current_row && d.current_row->has(info::fields::creature::no_rare_drop);
      if (!no_rare && (dd::foe_of(d) & 0x04) != 0 && system.difficulty) {
        // The chance is one of several floats in the difficulty row, indexed by the special column
        // from 0 to 3.
        const double p = system.difficulty->element<float>(info::fields::difficulty::bonus_rare,
                                                          static_cast<std::size_t>(dd::special_column(system)));
        if (system.ritem.chance(p)) {
          const std::int32_t item = unit::pick_drop_item_id(true, system.ritem);
          drop_fresh_item_near(system, 4, d, item, reports);
        }
      }
    }
  }
  // 13.
  defeat_conditions(system, d, reports);
}

void defeat_conditions(system_t& system, unit::unit_t& d, const defeat_reports_t& reports) {
  if (!d.has_passive(125)) return;
  struct given_t {
    std::shared_ptr<unit::unit_t> unit;
    std::vector<condition_id> before;
    std::vector<const info::conditioninf_t*> rows;
  };
  // Gathers the results per target over all of the unit's passives, so a target touched by several
  // gets one report with all its new conditions.
  std::map<gameid::UNIT_ID, given_t> given;
  d.has_passive_if(125, [&](const info::passiveinf_t& passive) {
    const info::conditioninf_t* c = info::condition_table().find(passive.value_b());
    if (!c) return false;
    // The matching units are collected first, so that add_condition does not run inside the walk
    // over the system's units.
    std::vector<std::shared_ptr<unit::unit_t>> targets;
    for (const auto& [id, object] : system.units) {
      auto u = std::dynamic_pointer_cast<unit::unit_t>(object);
      if (u && u->initial_row && u->initial_row->id() == passive.value_a()) targets.push_back(u);
    }
    const auto giver = std::dynamic_pointer_cast<unit::unit_t>(d.shared_from_this());
    for (const std::shared_ptr<unit::unit_t>& u : targets) {
      // Has to be read before the condition is added. Only the first successful addition keeps its
      // copy, so the report compares against the state before any condition of this defeat.
      std::vector<condition_id> before = u->condition_ids();
      // A condition that was not inserted leaves no trace, and a target for which all of them
      // failed is not reported.
      if (!add_condition(u, *c, 0, kDurationFromTable, 0, giver).inserted) continue;
      auto [it, fresh] = given.try_emplace(u->id);
      if (fresh) {
        it->second.unit = u;
        it->second.before = std::move(before);
      }
      it->second.rows.push_back(c);
    }
    return false;
  });
  for (auto& [id, entry] : given) {
    // unique removes only neighbours, so the rows are sorted first. They are sorted by address,
    // which means their order in the report carries no meaning.
    std::sort(entry.rows.begin(), entry.rows.end());
    entry.rows.erase(std::unique(entry.rows.begin(), entry.rows.end()), entry.rows.end());
    if (reports.conditions) reports.conditions(d, *entry.unit, entry.rows, entry.before, entry.unit->condition_ids());
  }
}

void forget_defeated_valet(std::int32_t valet_id) {
  data::id_set_t& taken = data::keyed_section_t::entries_b(data::game_record().avalet);
  // The mark is cleared only when an entry was really erased, so an unknown id leaves the record
  // as it was.
  if (taken.erase(valet_id)) data::game_record().avalet.saved_valid = 0;
}

void install_defeat_report_makers(in_action_reports_maker_t in_action, standalone_reports_maker_t standalone) {
  dd::in_action_maker() = std::move(in_action);
  dd::standalone_maker() = std::move(standalone);
}

void unit_defeated_in_action(unit::unit_t* killer, unit::unit_t& d, const info::skillinf_t* row, std::int32_t reason,
                             act::action_t& order) {
  if (!d.system) return;
  defeat_reports_t reports;
  // The maker is asked anew for each defeat, because the reports are bound to this one order.
  // Without a maker the callbacks stay empty, and on_unit_defeated tests each before using it.
  if (dd::in_action_maker()) reports = dd::in_action_maker()(*d.system, order);
  else not_built_yet("defeat_reports", "in_action");
  on_unit_defeated(*d.system, killer, d, row, reason, reports);
}

void unit_defeated_standalone(unit::unit_t* killer, unit::unit_t& d, std::int32_t reason, bool hide,
                              std::int32_t value, act::order_list_t& orders) {
  if (!d.system) return;
  defeat_reports_t reports;
  if (dd::standalone_maker()) reports = dd::standalone_maker()(*d.system, orders);
  else not_built_yet("defeat_reports", "standalone");
  // Must come before the hide order is appended, so that the reward orders stand ahead of it in
  // the list.
  on_unit_defeated(*d.system, killer, d, nullptr, reason, reports);
  auto order = std::make_shared<act::dead_to_hide_t>(static_cast<std::int32_t>(d.id));
  // Only when hiding is asked for or the reason is 6 does the order name the unit and wait for
  // idle. Otherwise the unit field is 0, and the id given to the constructor is what still points
  // to the defeated unit.
  const bool subject = hide || reason == 6;
  order->unit = subject ? d.id : 0;
  order->follow_chain = false;
  order->wait_idle = subject;
  // Row, area and flags are copied out of the unit now, so the order does not need the unit itself
  // later.
  order->info_key = d.current_row ? d.current_row->id() : 0;
  order->rect = {d.has_area_t::area.x0, d.has_area_t::area.y0, d.has_area_t::area.x1, d.has_area_t::area.y1};
  order->no_script = dd::friend_of(d) != 0;
  order->script_flag = (dd::foe_of(d) & 0x04) != 0;
  order->instant = false;
  order->kind = value;
  orders.push_back(std::move(order));
}

}  // namespace varune::battle::logic
