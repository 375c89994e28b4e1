/*
 * Brings new units into a running battle through four actions, with the tests that tell beforehand
 * whether three of them may be used (0 for yes, 2 for no). Each action checks its target, settles
 * how many units, which rows and which cells, creates the units through the system and ends in
 * announce_new_units, which writes them into the order and the list of relocated units. Random
 * choices come from the shared placement state, from the floor monster pick or from a copy of the
 * caller's third seed, while the usage tests draw on its fourth. A unit that finds no place is
 * skipped and does not fail the call.
 */
#include "battle/logic/actions/calls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "data/game_ports.h"
#include "battle/records/btText.h"
#include "battle/setup/creation.h"
#include "battle/floor/floor_monsters.h"
#include "battle/floor/floor_select.h"
#include "battle/logic/actions/condition.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/step/steps.h"
#include "battle/ports/turn_step.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "data/param_store.h"
#include "platform/log.h"
#include "stratum/floor.h"
#include "vlib/fmath.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_calls {

using stratum::int_point_t;
using unit_ptr = std::shared_ptr<unit::unit_t>;

constexpr std::int32_t kCallText = 89;
constexpr std::int32_t kNoLimit = 0x7fffffff;
// A z-summon never makes more room than this.
constexpr std::int64_t kRoomCap = 65536;
// Steps to the eight neighbours in turning order, so index (d + 4) % 8 is the opposite way: 1 is
// (1, -1) and 5 is (-1, 1).
constexpr int_point_t kWays[8] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

namespace call = info::fields::call_params;
namespace es = info::fields::e_summon_params;
namespace ys = info::fields::y_summon_params;
namespace zs = info::fields::z_summon_params;

// A life between 0 and 1 already counts as dead.
bool is_live(const unit::unit_t& u) { return u.life() >= 1.0; }
// The second byte of the type word. Some callers accept any bit of it, others test single bits, so
// the counts made from it differ.
std::uint32_t foe_flags(const unit::unit_t& u) { return (u.type >> 8) & 0xFFu; }
std::uint32_t friend_flags(const unit::unit_t& u) { return u.type & 0xFFu; }

// The common opening: a hit, living, not static target.
bool target_takes_call(const act::unit_t& act_unit, const combatant_t& target) {
  return act_unit.outcome >= 2 && target.unit && is_live(*target.unit) && !target.unit->is_static();
}

// The shared ending of the e-, y- and z-summon. The text is logged only when the list of units was
// not empty.
void announce_with_text(action_t& action, const std::vector<unit_ptr>& units, bool keep_plan, std::int32_t mode) {
  const basic_string_t<char> text = call_text();
  if (announce_new_units(action, units, keep_plan, mode, 1, nullptr) && action.order && text.c_str() &&
      *text.c_str())
    step::push_show_log4(*action.order, text);
}

// Without a floor this is 0, which makes capped_count turn every positive count into 0.
std::int32_t cell_count_of(const system_t& system) {
  const stratum::implement_t* floor = system.stratum && *system.stratum ? system.stratum->get() : nullptr;
  return floor ? static_cast<std::int32_t>(floor->cell_count) : 0;
}

// The unit row of an id as stored in a float column (truncated); null for
// a value outside the integers.
const info::unitinf_t* row_of_float(float v) {
  // The bounds are checked before the cast, since converting a float outside the integer range is
  // undefined. 2147483648.0f is the first float past the largest int32, hence >= on that side.
  if (!std::isfinite(v) || v < -2147483648.0f || v >= 2147483648.0f) return nullptr;
  return info::unit_table().find(static_cast<std::int32_t>(v));
}

std::vector<weighted_entry_t> entries_of(const data::weighted_list_t& list) {
  std::vector<weighted_entry_t> out;
  out.reserve(list.candidates.size());
  // Going through uint32 keeps a negative id from being sign-extended; pick_row narrows it back
  // the same way, so -1 travels as 0xFFFFFFFF and returns as -1.
  for (const data::weighted_candidate_t& c : list.candidates)
    out.push_back({c.weight, static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.id))});
  return out;
}

// One weighted pick of a "deliverable" list; the row of the id, or null.
const info::unitinf_t* pick_row(xorshift64_t& engine, const data::weighted_list_t& list) {
  const std::vector<weighted_entry_t> entries = entries_of(list);
  const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(pick_weighted_entry(engine, entries, list.total)));
  return info::unit_table().find(id);
}

// A copy of the NPC's third seed; the stored seed advanced one step.
xorshift64_t take_third_seed(unit::unit_t& unit) {
  // The caller can draw as often as it likes from the copy; the NPC's own seed still moves by
  // exactly one step per call.
  ai_t& ai = npc_controller(unit);
  xorshift64_t copy = ai.seeds[2];
  ai.seeds[2].step();
  return copy;
}

data::param_table_t skill_info(const action_t& action) {
  // Ids that differ only in bit 0x00800000 share one parameter table.
  const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(action.effect->id()) & ~0x00800000u);
  return data::param_table_for(id);
}

// The e-summon's unit rows.
std::vector<const info::unitinf_t*> e_summon_rows(action_t& action, unit::unit_t& caller, std::int64_t wanted) {
  // The unit parameter picks the source: a positive id repeats that row, -1 draws from the list
  // chosen by the summon counter, -2 walks through the lists, and other values take floor
  // monsters. The result can be shorter than `wanted`, or empty.
  std::vector<const info::unitinf_t*> rows;
  const std::int32_t p1 = action.effect->get(es::unit);
  // Picks whose id has no row use up an attempt, so the loops end even when nothing fits; 3 wanted
  // units allow 16 attempts.
  const std::int64_t attempts = wanted * 2 + 10;
  const auto full = [&] { return static_cast<std::int64_t>(rows.size()) >= wanted; };
  if (p1 > 0) {
    // The count is raised to 0 first because a negative parameter passes through capped_count
    // unchanged and would turn into a huge size.
    if (const info::unitinf_t* row = info::unit_table().find(p1))
      rows.assign(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)), row);
  } else if (p1 == -1) {
    const data::param_table_t info = skill_info(action);
    const data::weighted_list_t list = data::deliverable_candidates(info, npc_controller(caller).summon_counter, true);
    if (!list.candidates.empty()) {
      xorshift64_t copy = take_third_seed(caller);
      for (std::int64_t a = 0; a < attempts && !full(); ++a)
        if (const info::unitinf_t* row = pick_row(copy, list)) rows.push_back(row);
    }
  } else if (p1 == -2) {
    const data::param_table_t info = skill_info(action);
    const std::size_t n = data::deliverable_count(info);
    if (n > 0) {
      xorshift64_t copy = take_third_seed(caller);
      data::weighted_list_t list;
      for (std::int64_t a = 0; a < attempts && !full(); ++a) {
        // Attempt a loads list a until the lists run out, then the last one stays: with two lists,
        // attempts 0 and 1 use lists 0 and 1 and later ones list 1 again. An empty list costs an
        // attempt.
        if (static_cast<std::uint64_t>(a) < n) list = data::deliverable_candidates(info, static_cast<std::uint32_t>(a), true);
        if (list.candidates.empty()) continue;
        if (const info::unitinf_t* row = pick_row(copy, list)) rows.push_back(row);
      }
    }
  } else {
    for (std::int64_t a = 0; a < attempts && !full(); ++a)
      if (const info::unitinf_t* row = info::unit_table().find(pick_floor_monster(*action.system))) rows.push_back(row);
  }
  return rows;
}

// The facing belongs to the identity, so one cell reached from two sides stays in the list twice.
struct candidate_t {
  int_point_t cell;
  std::int32_t facing = 0;
  friend bool operator==(const candidate_t&, const candidate_t&) = default;
};

bool fits_int32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Offers the cells at `distance` and one step beyond it in the eight directions, counted from the
// area's first corner and facing back. For an anchor at (10, 10), distance 2 and direction 2 these
// are (12, 10) and (13, 10) with facing 6.
std::vector<candidate_t> anchor_candidates(const std::vector<unit_ptr>& anchors, std::int32_t distance) {
  std::vector<candidate_t> out;
  for (const unit_ptr& anchor : anchors) {
    const unit::area_t& a = anchor->has_area_t::area;
    for (std::int32_t d = 0; d < 8; ++d) {
      const std::int32_t f = (d + 4) % 8;
      for (const std::int64_t k : {static_cast<std::int64_t>(distance), static_cast<std::int64_t>(distance) + 1}) {
        const std::int64_t x = a.x0 + kWays[d].x * k;
        const std::int64_t y = a.y0 + kWays[d].y * k;
        // Far off any floor: no cell there.
        if (!fits_int32(x) || !fits_int32(y)) continue;
        out.push_back({{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, f});
      }
    }
  }
  // The sort uses the same fields as the comparison, as unique needs, and makes the order before
  // the shuffle independent of the order of the anchors.
  std::sort(out.begin(), out.end(), [](const candidate_t& l, const candidate_t& r) {
    return std::tie(l.cell.x, l.cell.y, l.facing) < std::tie(r.cell.x, r.cell.y, r.facing);
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void shuffle_candidates(std::vector<candidate_t>& list) {
  shuffle_xs32(dungeon_random_state(dungeon_random_t::placement), list.begin(), list.end());
}

// Gives the placed unit a part with outcome 2.
void mark_placed(action_t& action, const unit::unit_t& unit) {
  // A unit for which the action yields no part is left unmarked.
  if (act::unit_t* part = unit_part_for(action, unit)) part->outcome = 2;
}

// The list must not be empty.
int_point_t pop_back(std::vector<int_point_t>& cells) {
  const int_point_t p = cells.back();
  cells.pop_back();
  return p;
}

bool by_row_then_x(const int_point_t& a, const int_point_t& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

}  // namespace detail_calls

namespace dcl = detail_calls;

// --- supporting routines ---

std::int32_t count_live_foes(const system_t& system) {
  std::int32_t n = 0;
  for (const auto& [id, object] : system.units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    // Asks for bit 0x01 of the foe byte, so a foe that carries only other bits is not counted;
    // e_summon_usable accepts any of them.
    if (u && (dcl::foe_flags(*u) & 0x01u) != 0 && !u->is_static() && dcl::is_live(*u)) ++n;
  }
  return n;
}

// A one-cell unit adds 7 x 7 = 49 cells, its own included. Cells are appended unsorted and can
// repeat between units, so the caller has to sort the list and drop repeats.
void grown_area_cells(std::vector<stratum::int_point_t>& list, const unit::unit_t& unit) {
  const unit::area_t& a = unit.has_area_t::area;
  for (std::int32_t y = a.y0 - 3; y < a.y1 + 3; ++y)
    for (std::int32_t x = a.x0 - 3; x < a.x1 + 3; ++x) list.push_back({x, y});
}

// Measured from centre to centre. Callers take a negative result as no direction and fall back on
// a facing of their own.
std::int32_t direction_between(const unit::area_t& from, const unit::area_t& to) {
  const stratum::float_point_t a = stratum::rect_center(step::to_rect(from));
  const stratum::float_point_t b = stratum::rect_center(step::to_rect(to));
  return step::direction_index_of(b.x - a.x, b.y - a.y);
}

// A positive p2 is the level itself, otherwise it is an offset to the floor level: p2 = -2 on
// level 12 with factor 1.5 gives 10 * 1.5 = 15. The result stays within 1 to 99.
std::int32_t e_summon_level(std::int32_t p2, std::int32_t floor_level, float factor) {
  std::int64_t level = p2;
  if (p2 <= 0) level += floor_level;
  const float scaled = round_half_even(static_cast<float>(level) * factor);
  if (!(scaled >= 1.0f)) return 1;  // NaN included
  // The upper bound is tested on the float, before the cast, so a huge product never reaches the
  // conversion.
  return scaled > 99.0f ? 99 : static_cast<std::int32_t>(scaled);
}

// Only the upper end is limited; zero and negative counts come back as they are and callers must
// cope with them.
std::int64_t capped_count(const system_t& system, std::int64_t count, const char* what) {
  const std::int64_t cells = dcl::cell_count_of(system);
  if (count <= cells) return count;
  LogPrintf("battle: %s of %lld is more than the floor's %lld cells; %lld used", what, static_cast<long long>(count),
            static_cast<long long>(cells), static_cast<long long>(cells));
  return cells;
}

// Lists the cells bordering the area, those closest to the facing first, by comparing the angle of
// each cell with the angle of the facing.
std::vector<ring_cell_t> facing_ring(const unit::area_t& area, std::int32_t facing) {
  constexpr float kPi = std::numbers::pi_v<float>;
  const stratum::float_point_t c = stratum::rect_center(step::to_rect(area));
  const float b = static_cast<float>(facing) * 2.0f * kPi / 8.0f;
  struct keyed_t {
    ring_cell_t cell;
    float key;
  };
  std::vector<keyed_t> ring;
  for (std::int32_t y = area.y0 - 1; y <= area.y1; ++y) {
    for (std::int32_t x = area.x0 - 1; x <= area.x1; ++x) {
      if (x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1) continue;
      // The added quarter turn makes the upward direction angle 0, matching facing 0; each further
      // facing adds an eighth of a turn.
      const float a = std::atan2(static_cast<float>(y) - c.y, static_cast<float>(x) - c.x) + kPi / 2.0f;
      float d = a - b;
      while (d >= kPi) d -= 2.0f * kPi;
      while (d < -kPi) d += 2.0f * kPi;
      const float m = std::fabs(d);
      // Equal turns to both sides would tie, so the key is moved by the smallest float step: of
      // -45 and +45 degrees the negative one comes first.
      const float key = d < 0.0f ? std::nextafter(m, -std::numeric_limits<float>::infinity())
                                 : std::nextafter(m, std::numeric_limits<float>::infinity());
      const auto eighths = static_cast<std::int32_t>(round_half_even(m / (2.0f * kPi / 8.0f)));
      ring.push_back({{{x, y}, ((eighths % 8) + 8) % 8}, key});
    }
  }
  // Being stable, the sort leaves cells with equal keys in row order, so the ring is the same each
  // time.
  std::stable_sort(ring.begin(), ring.end(), [](const keyed_t& l, const keyed_t& r) { return l.key < r.key; });
  std::vector<ring_cell_t> out;
  out.reserve(ring.size());
  for (const keyed_t& k : ring) out.push_back(k.cell);
  return out;
}

basic_string_t<char> call_text() {
  text_builder_t t;
  expand_text_tags(t, dcl::kCallText, 0);
  return to_narrow_text(t.text);
}

bool announce_new_units(action_t& action, const std::vector<std::shared_ptr<unit::unit_t>>& units, bool keep_plan,
                        std::int32_t mode, std::uint8_t flag, const std::shared_ptr<void>& keep) {
  return announce_new_units(action.order, action.system, units, keep_plan, mode, flag, keep);
}

// Works in two passes, so the markers of all units enter the order before the first added-actor
// entry. Without an order the units still get their flags and join the relocated list. Null units
// are skipped, but a list holding nothing else still returns true.
bool announce_new_units(act::action_t* order, system_t* system, const std::vector<std::shared_ptr<unit::unit_t>>& units,
                        bool keep_plan, std::int32_t mode, std::uint8_t flag, const std::shared_ptr<void>& keep) {
  if (units.empty()) return false;
  std::vector<std::weak_ptr<void>> handles(units.size());
  if (order && system) {
    const dcl::unit_ptr player = system->active_player();
    // Without a player whose controller has a marker link, all handles stay empty and the units
    // are entered with the caller's mode.
    const bool markers = player && player->pc_controller && unit_controller(*player).marker_link;
    for (std::size_t i = 0; markers && i < units.size(); ++i)
      if (units[i]) handles[i] = turn_step().push_new_unit_markers(*order, *units[i]);
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const dcl::unit_ptr& unit = units[i];
    if (!unit) continue;
    if (unit::is_npc_class(unit->unit_class)) {
      ai_t& ai = npc_controller(*unit);
      ai.step_flags[7] = true;
      // Flag 7 is set for every new NPC, the first four only when the caller does not ask to keep
      // the plan.
      if (!keep_plan) std::fill(ai.step_flags.begin(), ai.step_flags.begin() + 4, true);
    }
    if (order) {
      auto add = std::make_unique<act::add_actor_t>(unit);
      add->object_id = unit->id;
      add->gauge_after = unit->max_life();
      add->gauge_maximum = unit->max_life();
      for (const condition_id c : unit->extra_condition_ids()) add->conditions.push_back(static_cast<std::int32_t>(c));
      // The passive condition marks, as every other condition display shows them.
      for (const auto& rate : unit->passive_rate_list()) add->extra.push_back(rate.id);
      // A default handle counts as expired, so a unit without a marker takes `mode` and one with a
      // live marker takes kind 4.
      const bool marked = !handles[i].expired();
      add->entry_kind = marked ? 4 : mode;
      add->maker_flag = flag;
      add->maker_unit = unit;
      // The entry shares ownership, so the object lives at least as long as the entry; the bomb
      // throw passes its counter here.
      if (keep) add->held.push_back(keep);
      add->hide_key = handles[i];
      order->suborders.push_back(std::move(add));
    }
    step::relocated_units().push_back(unit);
  }
  return true;
}

// --- usage tests ---

std::int32_t e_summon_usable(unit::unit_t& user, const info::skillinf_t& row) {
  const std::int32_t p4 = row.get(dcl::es::most_foes);
  // No limit, or no system to count in, allows the call without looking at the units.
  if (p4 == dcl::kNoLimit || !user.system) return 0;
  std::int64_t n = 0;
  for (const auto& [id, object] : user.system->units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (u && dcl::foe_flags(*u) != 0 && !u->is_static() && dcl::is_live(*u)) ++n;
  }
  // With a limit of 3, three foes still allow the call and four forbid it.
  return n > p4 ? 2 : 0;
}

// The order of the tests matters: a block or an earlier summon on the floor forbids the call even
// when the floor flag is set, and the flag in turn skips the life and chance tests.
std::int32_t y_summon_usable(unit::unit_t& user, const info::skillinf_t& row) {
  if (user.system && user.system->summon_block) return 2;
  const dungeon_floor_values_t values = dungeon_floor_values();
  if (values.floor_summon_count >= 1) return 2;
  if (values.floor_summon_flag) return 0;
  // Raised to 1 so the share below never divides by zero.
  const double m = std::max(1.0, user.max_life());
  const double r = user.life_capped(m) / m;
  if (r >= 0.6666666666) return 2;
  // From two thirds of life upward the call is already refused. 50 of 100 life uses chance_high,
  // 20 of 100 uses chance_low.
  const double chance = r >= 0.3333333333 ? row.get(dcl::ys::chance_high) : row.get(dcl::ys::chance_low);
  // The certain cases return before the draw and leave the fourth seed untouched.
  if (chance <= 0.0) return 2;
  if (chance >= 1.0) return 0;
  return npc_controller(user).seeds[3].draw_unit() < chance ? 0 : 2;
}

// Runs in a straight line from p6 at n = p3 to p7 at n = 0. With n = 1, p3 = 4, p6 = 0.2 and p7 =
// 1, t is 0.75 and the chance 0.8. A p3 of 0 would divide by zero, so t is set to 1.
float z_summon_chance(std::int32_t n, std::int32_t p3, float p6, float p7) {
  const double t = p3 == 0 ? 1.0 : static_cast<double>(static_cast<std::int64_t>(n) - p3) / (0.0 - p3);
  if (p6 == p7) return p6;
  return static_cast<float>((static_cast<double>(p7) - p6) * t + p6);
}

std::int32_t z_summon_usable(unit::unit_t& user, const info::skillinf_t& row) {
  if (!user.system) return 2;
  const std::int32_t n = count_live_foes(*user.system);
  const std::int32_t p3 = row.get(dcl::zs::most_foes);
  // With no live foe the call is allowed without a draw. After both tests n lies between 1 and p3,
  // so p3 is not 0 in the chance formula.
  if (n < 1) return 0;
  if (n > p3) return 2;
  const float chance = z_summon_chance(n, p3, row.get(dcl::zs::chance_at_most), row.get(dcl::zs::chance_at_none));
  if (chance >= 1.0f) return 0;
  if (chance <= 0.0f) return 2;
  return npc_controller(user).seeds[3].draw_unit() < chance ? 0 : 2;
}

// --- the calls ---

bool call_t::apply(act::unit_t& act_unit, combatant_t& target) {
  // The monsters are spawned from the target's area and direction, not from the user's. Past this
  // test the result is true even when none could be spawned.
  if (!dcl::target_takes_call(act_unit, target) || !system) return false;
  const bool keep_plan = effect->get(dcl::call::keeps_plan) != 0;
  const basic_string_t<char> text = call_text();
  const std::int64_t count = capped_count(*system, effect->get(dcl::call::count), "call count");
  const std::vector<dcl::unit_ptr> units = spawn_floor_monsters(*system, target.unit->has_area_t::area,
                                                               target.unit->dir, count, true, effect->get(dcl::call::balance));
  if (announce_new_units(*this, units, keep_plan, 1, 1, nullptr) && order && text.c_str() && *text.c_str())
    step::push_show_log4(*order, text);
  if (use && use->free_use) act_unit.voice_ids.push_back(13);
  return true;
}

// Places one unit per picked row around the player and the valets, facing them. It fails when no
// row or no anchor is found, but not when no unit could be placed.
bool e_summon_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (!dcl::target_takes_call(act_unit, target) || !system || !user || !user->unit) return false;
  unit::unit_t& caller = *user->unit;
  const std::int64_t wanted = capped_count(*system, effect->get(dcl::es::count), "e-summon count");
  const std::vector<const info::unitinf_t*> rows = dcl::e_summon_rows(*this, caller, wanted);
  // Raised only after the rows are picked, because source -1 chooses its list by the old value. A
  // call that found no rows counts as well.
  ++npc_controller(caller).summon_counter;
  if (rows.empty()) return false;

  std::vector<dcl::unit_ptr> anchors;
  if (dcl::unit_ptr player = system->active_player()) anchors.push_back(std::move(player));
  std::vector<step::valet_ptr_t> valets;
  step::collect_valets(*system, valets);
  for (step::valet_ptr_t& v : valets)
    if (v) anchors.push_back(std::move(v));
  if (anchors.empty()) return false;

  // Cells are filtered by the size and type of the first row alone; every row is later searched a
  // cell with its own values.
  const info::unitinf_t& first = *rows.front();
  std::vector<dcl::candidate_t> candidates = dcl::anchor_candidates(anchors, effect->get(dcl::es::distance));
  std::erase_if(candidates, [&](const dcl::candidate_t& c) {
    return !can_place(*system, c.cell, first.id(), first.get(info::fields::placed::size), first.type(), false);
  });
  // With no free cell near an anchor the search starts from the caller's own cells, facing the
  // first anchor that lies in a definite direction, or 4 when none does.
  if (candidates.empty()) {
    std::int32_t facing = 4;
    for (const dcl::unit_ptr& anchor : anchors) {
      const std::int32_t d = direction_between(caller.has_area_t::area, anchor->has_area_t::area);
      if (d >= 0) {
        facing = d;
        break;
      }
    }
    const unit::area_t& a = caller.has_area_t::area;
    for (std::int32_t y = a.y0; y < a.y1; ++y)
      for (std::int32_t x = a.x0; x < a.x1; ++x) candidates.push_back({{x, y}, facing});
    if (candidates.empty()) return false;
  }
  dcl::shuffle_candidates(candidates);
  // The list grows by whole reshuffled copies of its first `base` cells until each row has one: 3
  // cells for 7 rows become 9. `base` is at least 1 here, without which the loop would not end.
  // The separate copy is needed because a vector must not insert its own range.
  const std::size_t base = candidates.size();
  while (candidates.size() < rows.size()) {
    std::vector<dcl::candidate_t> copy(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(base));
    dcl::shuffle_candidates(copy);
    candidates.insert(candidates.end(), copy.begin(), copy.end());
  }

  const std::int32_t level = e_summon_level(effect->get(dcl::es::level), system->floor_entry.floor_level, effect->get(dcl::es::level_factor));
  std::vector<dcl::unit_ptr> placed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const dcl::candidate_t& c = candidates[i];
    const step::cell_found_t found = step::nearest_free_cell(c.cell, c.facing, row_cell_search(*system, *rows[i]), 0,
                                                             std::nullopt);
    if (!found.found) continue;
    if (dcl::unit_ptr u =
            system->make_npc_unit(*rows[i], found.cell, c.facing, 1, level, false, false, false, nullptr, 0, 0).unit)
      placed.push_back(std::move(u));
  }
  dcl::announce_with_text(*this, placed, false, 1);
  return true;
}

bool y_summon_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (!dcl::target_takes_call(act_unit, target) || !system || !user || !user->unit) return false;
  unit::unit_t& caller = *user->unit;
  {
    // Both values change before anything below can fail, so a summon that places nobody is still
    // counted and the flag is still cleared.
    std::int32_t& count = dungeon_y_summon_count_for_change();
    // The sum is made unsigned so the largest value wraps instead of overflowing.
    count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
    dungeon_recall_flag_for_change() = false;
  }
  const std::int64_t repeats = capped_count(*system, effect->get(dcl::ys::count), "y-summon count");
  const std::int32_t p2 = effect->get(dcl::ys::columns);
  std::vector<const info::unitinf_t*> rows;
  // In this one floor row the weight columns are read as unit ids; at most 16 columns are taken,
  // and values without a unit row are skipped.
  const info::floorinf_t* header = info::floor_table().find(static_cast<std::int32_t>(0x80000000u));
  if (header && p2 > 0)
    for (int column = 1; column <= std::min(p2, 16); ++column)
      if (const info::unitinf_t* row = dcl::row_of_float(header->weight(column))) rows.push_back(row);
  // Floor monsters are the fallback when the columns gave no row, with the same bound on attempts
  // as the e-summon.
  if (rows.empty()) {
    const std::int64_t attempts = repeats * 2 + 10;
    for (std::int64_t a = 0; a < attempts && static_cast<std::int64_t>(rows.size()) < repeats; ++a)
      if (const info::unitinf_t* row = info::unit_table().find(pick_floor_monster(*system))) rows.push_back(row);
  }
  // Puts the rows in a fixed order, so the shuffle depends on the seed and the set of rows, not on
  // how they were found.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const info::unitinf_t* a, const info::unitinf_t* b) { return a->id() < b->id(); });
  if (rows.empty()) return false;

  const std::vector<ring_cell_t> ring_copy = facing_ring(caller.has_area_t::area, caller.dir);
  if (ring_copy.empty()) return false;

  // Starts from the caller's level, takes off the floor's band and, for callers with bit 0x04 or
  // 0x08 in the foe byte, a configured amount, then keeps the result at 1 or more.
  std::int64_t level = caller.level();
  level -= floor_level_band(*system, system->floor_entry.floor_level, (dcl::foe_flags(caller) & 0x02u) != 0);
  if ((dcl::foe_flags(caller) & 0x0Cu) != 0) level -= data::config_int(112, 0);
  const auto l = static_cast<std::int32_t>(std::clamp<std::int64_t>(level, 1, std::numeric_limits<std::int32_t>::max()));

  std::vector<const info::conditioninf_t*> conditions;
  for (const std::int32_t id : {effect->get(dcl::ys::condition_a), effect->get(dcl::ys::condition_b)}) {
    // 0 and 0x80000000 stand for no condition.
    if (id == 0 || id == static_cast<std::int32_t>(0x80000000u)) continue;
    if (const info::conditioninf_t* row = info::condition_table().find(id)) conditions.push_back(row);
  }

  xorshift64_t copy = dcl::take_third_seed(caller);
  const std::vector<const info::unitinf_t*> sorted = rows;
  shuffle_values(copy, rows.begin(), rows.end());
  std::vector<ring_cell_t> ring = ring_copy;
  std::size_t next_ring = 0;
  const std::int32_t duration = effect->get(dcl::ys::duration);
  std::vector<dcl::unit_ptr> placed;
  for (std::int64_t k = 0; k < repeats; ++k) {
    // Every entry is used once before any comes again; then the kept sorted list is shuffled anew
    // with the same running copy of the seed.
    if (rows.empty()) {
      rows = sorted;
      shuffle_values(copy, rows.begin(), rows.end());
    }
    // More units than ring cells start the ring over; the free-cell search then moves them off
    // cells already taken.
    if (next_ring == ring.size()) next_ring = 0;
    const info::unitinf_t* row = rows.back();
    rows.pop_back();
    const ring_cell_t cell = ring[next_ring++];
    const std::int32_t hint = (cell.offset + caller.dir) % 8;
    const step::cell_found_t found =
        step::nearest_free_cell(cell.cell, hint, row_cell_search(*system, *row), 0, std::nullopt);
    // The row and the ring cell of this pass are spent; the pass is not repeated.
    if (!found.found) continue;
    // The unit looks away from the caller, along the line from the caller to its cell. Where there
    // is no direction it takes the caller's facing.
    const std::int32_t d = direction_between(caller.has_area_t::area,
                                             {found.cell.x, found.cell.y, found.cell.x + 1, found.cell.y + 1});
    dcl::unit_ptr u =
        system->make_npc_unit(*row, found.cell, d < 0 ? caller.dir : d, 1, l, false, false, false, nullptr, 0, 0).unit;
    if (!u) continue;
    if (act::unit_t* part = unit_part_for(*this, *u)) {
      combatant_t combatant(u);
      for (const info::conditioninf_t* c : conditions) give_condition(*this, *part, combatant, *c, duration, 0, false);
      // The part is looked up again because give_condition works on the same action in between, so
      // the earlier pointer is not relied on.
      if (act::unit_t* again = unit_part_for(*this, *u)) again->outcome = 2;
    }
    placed.push_back(std::move(u));
  }
  dcl::announce_with_text(*this, placed, true, 2);
  return true;
}

bool z_summon_t::apply(act::unit_t& act_unit, combatant_t& target) {
  if (!dcl::target_takes_call(act_unit, target) || !system || !user || !user->unit) return false;
  unit::unit_t& caller = *user->unit;
  // The parameter is the total wanted on the floor: 6 with 4 live foes leaves room for 2. With no
  // room left the call fails before the third seed is touched.
  std::int64_t room = static_cast<std::int64_t>(effect->get(dcl::zs::room)) - count_live_foes(*system);
  if (room < 1) return false;
  const info::unitinf_t* row = info::unit_table().find(effect->get(dcl::zs::unit));
  if (!row) return false;
  // Keeps an extreme parameter from inflating the direction list and the loop below.
  if (room > dcl::kRoomCap) {
    LogPrintf("battle: z-summon room of %lld is more than %lld; %lld used", static_cast<long long>(room),
              static_cast<long long>(dcl::kRoomCap), static_cast<long long>(dcl::kRoomCap));
    room = dcl::kRoomCap;
  }
  const std::int32_t level = caller.level();

  std::vector<stratum::int_point_t> near_friends, near_bosses;
  for (const auto& [id, object] : system->units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (!u || !dcl::is_live(*u) || u->is_static()) continue;
    // A unit with both kinds of flags adds its cells to both lists; the overlap is removed below.
    if (dcl::friend_flags(*u) != 0) grown_area_cells(near_friends, *u);
    if ((dcl::foe_flags(*u) & 0x02u) != 0) grown_area_cells(near_bosses, *u);
  }
  for (auto* list : {&near_friends, &near_bosses}) {
    std::sort(list->begin(), list->end(), dcl::by_row_then_x);
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  // Cells near a friend stay only in the friends' list, so no cell is tried twice. The binary
  // search relies on the sort just above.
  std::erase_if(near_bosses, [&](const stratum::int_point_t& p) {
    return std::binary_search(near_friends.begin(), near_friends.end(), p, dcl::by_row_then_x);
  });

  // All three shuffles draw from this one copy in turn, so changing their order changes the
  // outcome for the same seed.
  xorshift64_t copy = dcl::take_third_seed(caller);
  shuffle_values(copy, near_friends.begin(), near_friends.end());
  shuffle_values(copy, near_bosses.begin(), near_bosses.end());
  // Taken from the back: the cells near friends first.
  std::vector<stratum::int_point_t> candidates = near_bosses;
  candidates.insert(candidates.end(), near_friends.begin(), near_friends.end());

  std::vector<std::int32_t> directions;
  // Directions are added in whole sets of eight, so the size is rounded up: room for 10 reserves
  // 16. Whole sets also spread the facings evenly.
  directions.reserve(static_cast<std::size_t>((room + 7) / 8 * 8));
  while (static_cast<std::int64_t>(directions.size()) < room)
    for (std::int32_t d = 0; d < 8; ++d) directions.push_back(d);
  shuffle_values(copy, directions.begin(), directions.end());

  std::vector<dcl::unit_ptr> placed;
  for (std::int64_t k = 0; k < room && !candidates.empty(); ++k) {
    // Each pass takes cells until one unit stands or the cells run out. A cell is gone once
    // popped, also when it did not fit.
    while (!candidates.empty()) {
      const stratum::int_point_t cell = dcl::pop_back(candidates);
      if (!can_place(*system, cell, row->id(), row->get(info::fields::placed::size), 1, false)) continue;
      const std::int32_t facing = directions.empty() ? caller.dir : directions.back();
      dcl::unit_ptr u = system->make_npc_unit(*row, cell, facing, 1, level, false, false, false, nullptr, 0, 0).unit;
      if (!u) continue;
      dcl::mark_placed(*this, *u);
      placed.push_back(std::move(u));
      // A facing is used up only by a unit that was really made; after a failed cell the next try
      // takes the same one.
      if (!directions.empty()) directions.pop_back();
      break;
    }
  }
  dcl::announce_with_text(*this, placed, true, 5);
  return true;
}

namespace {
// One maker serves all four actions because their constructors take the same arguments.
template <class T>
std::unique_ptr<action_t> make_call(const action_args_t& a) {
  return std::make_unique<T>(a.order, a.user, a.pool, a.use, a.row, a.lead);
}
}  // namespace

std::unique_ptr<action_t> make_call_action(const action_args_t& args) { return make_call<call_t>(args); }
std::unique_ptr<action_t> make_e_summon_action(const action_args_t& args) { return make_call<e_summon_t>(args); }
std::unique_ptr<action_t> make_y_summon_action(const action_args_t& args) { return make_call<y_summon_t>(args); }
std::unique_ptr<action_t> make_z_summon_action(const action_args_t& args) { return make_call<z_summon_t>(args); }

}  // namespace varune::battle::logic
