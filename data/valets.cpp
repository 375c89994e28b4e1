/*
 * Finds, creates and changes companion records, and keeps the sections keyed by the same unit id
 * in step with them. Level work copies a record's numbers into a level_state_t, lets that apply
 * the level table, and writes the outcome back. A companion has two experience amounts: the one in
 * its record and the build-up amount in "bexp", which exp_preview_t swaps into the record for the
 * length of a scope and dvalet_advance raises for money. Code that changes a keyed section clears
 * its saved_valid in the same step. The level cap is read from the configuration once and kept
 * until reset_valet_caches.
 */
#include "data/valets.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>

#include "data/config_rules.h"
#include "data/game_ports.h"

namespace varune::data {

namespace detail_valets {

constexpr std::int32_t race_kind = 0x10008;
constexpr std::int32_t youkon_limit_config = 180;

std::optional<std::int32_t>& kept_max_level() {
  static std::optional<std::int32_t> v;
  return v;
}

info::level_state_t state_of(const valet_record_t& r) { return {r.level, r.highest_level, r.experience}; }
void store_state(valet_record_t& r, const info::level_state_t& s) {
  r.level = s.level;
  r.highest_level = s.highest;
  r.experience = s.experience;
}

// Zero is stored as no entry, which matches bexp_value reading a missing id as 0. saved_valid is
// cleared even when the value stays the same.
void set_keyed(lazy_section_t<id_map_t>& section, std::int32_t id, std::int32_t value) {
  id_map_t& map = keyed_section_t::entries(section);
  section.saved_valid = 0;
  if (value == 0) {
    map.erase(id);
  } else {
    map[id] = value;
  }
}

}  // namespace detail_valets

// The section is opened for change before the lookup, so a miss marks it too; code that only reads
// should use dvalet_find_const.
valet_record_t* dvalet_find(std::int32_t id) {
  if (id == 0) return nullptr;
  auto& map = dvalet_section_for_change();
  const auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

const valet_record_t* dvalet_find_const(std::int32_t id) {
  if (id == 0) return nullptr;
  const auto& map = dvalet_section();
  const auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

bool dvalet_exists(std::int32_t id) { return dvalet_find_const(id) != nullptr; }

std::int32_t valet_level(std::int32_t id) {
  const valet_record_t* r = dvalet_find_const(id);
  return r ? r->level : 0;
}

std::int32_t dvalet_field(std::int32_t id, std::int32_t index) {
  const valet_record_t* r = dvalet_find_const(id);
  if (!r) return 0;
  if (index == 4) return r->youkon[1] + r->youkon[2] + r->youkon[3];
  return index >= 0 && index < 4 ? r->youkon[index] : 0;
}

const std::int32_t* dvalet_info(std::int32_t id) {
  static const std::int32_t zeros[4] = {0, 0, 0, 0};
  const valet_record_t* r = dvalet_find_const(id);
  return r ? r->youkon : zeros;
}

double valet_stat(std::int32_t id) {
  const info::unitinf_t* row = info::unit_table().find(id);
  if (!row) return 1.0;
  const valet_record_t* r = dvalet_find_const(id);
  double values[4];
  unit_growth_value(values, r ? r->level : row->min_level(), false, false, false, *row);
  return std::max(values[0], 1.0);
}

std::int32_t do_BTL_GetRemainExp(std::int32_t id) {
  const valet_record_t* r = dvalet_find_const(id);
  if (!r || r->level >= max_level()) return 0;
  // INT_MAX stands for no further level. The difference is taken in 64 bits and floored: with a
  // next threshold of 1200, experience 950 leaves 250 and 1300 leaves 0.
  const std::int32_t next = info::levelinf_threshold(r->level + 1);
  if (next == INT_MAX) return 0;
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(next) - r->experience));
}

// Only a real insertion clears saved_valid; finding an existing id leaves the section as it was.
// The pointer leads to the element inside the set.
const std::int32_t* active_valet_entry(std::int32_t id, bool create) {
  auto& section = game_record().avalet;
  id_set_t& set = keyed_section_t::entries_b(section);
  auto it = set.find(id);
  if (it == set.end()) {
    if (!create) return nullptr;
    section.saved_valid = 0;
    it = set.insert(id).first;
  }
  return &*it;
}

// An id without a status entry gets one here, which ends its reading as the largest double in
// valet_life.
void set_valet_life(std::int32_t id, double value) {
  status_t& status = status_store_t::body_for_change(status_store());
  status_entry_t& entry = status_entry_t::body(status.entries[id]);
  entry.hit_points = value;
  entry.saved_valid = 0;
}

double valet_life(std::int32_t id) {
  status_t& status = status_store_t::body(status_store());
  const auto it = status.entries.find(id);
  if (it == status.entries.end()) return std::numeric_limits<double>::max();
  return status_entry_t::body(it->second).hit_points;
}

// A companion without a status entry counts as alive, since its life reads as the largest double.
// A fraction below 1, such as 0.5, counts as dead.
bool valet_alive(std::int32_t id) { return valet_life(id) >= 1.0; }

std::int32_t bexp_value(std::int32_t id) {
  const id_map_t& map = keyed_section_t::entries(game_record().bexp);
  const auto it = map.find(id);
  return it == map.end() ? 0 : it->second;
}

// The stored amount can only rise here: with 500 stored, a record holding 300 leaves 500, and one
// holding 800 makes it 800. Zero experience adds no entry.
void raise_bexp(const valet_record_t& record) {
  if (record.experience == 0) return;
  auto& section = game_record().bexp;
  id_map_t& map = keyed_section_t::entries(section);
  section.saved_valid = 0;
  auto [it, added] = map.emplace(record.id, record.experience);
  if (!added) it->second = std::max(it->second, record.experience);
}

void raise_bexp_of(std::int32_t id) {
  if (const valet_record_t* r = dvalet_find_const(id)) raise_bexp(*r);
}

// Later configuration changes have no effect on the cap until reset_valet_caches empties the kept
// value.
std::int32_t max_level() {
  auto& kept = detail_valets::kept_max_level();
  if (!kept) kept = config_int(7, config_int(8, 99));
  return *kept;
}

void reset_valet_caches() { detail_valets::kept_max_level().reset(); }

info::level_result_t valet_rules_t::set_level(valet_record_t& record, std::int32_t level, std::int32_t mode) {
  info::level_state_t s = detail_valets::state_of(record);
  info::level_result_t out;
  s.set_level(out, max_level(), level, mode);
  detail_valets::store_state(record, s);
  return out;
}

// Stores the three numbers as given, without the cap or the level table. A raised highest level is
// tested first, so going from level 10, highest 10 to 12 and 12 reports new_highest, not rose. A
// change of experience alone gives the default result.
info::level_result_t valet_rules_t::assign(valet_record_t& record, std::int32_t level, std::int32_t highest,
                                           std::int32_t experience) {
  const std::int32_t old_level = record.level;
  const std::int32_t old_highest = record.highest_level;
  record.level = level;
  record.highest_level = highest;
  record.experience = experience;
  if (highest > old_highest) return {static_cast<std::int32_t>(info::level_result::new_highest), old_highest, highest};
  if (level > old_level) return {static_cast<std::int32_t>(info::level_result::rose), old_highest, highest};
  if (level < old_level) return {static_cast<std::int32_t>(info::level_result::fell), old_highest, highest};
  return {};
}

info::level_result_t valet_rules_t::add_exp(valet_record_t& record, std::int32_t delta) {
  info::level_state_t s = detail_valets::state_of(record);
  info::level_result_t out;
  // Summed in 64 bits so that a large delta cannot overflow, then held in 0 ... INT32_MAX:
  // experience 100 with delta -150 becomes 0.
  const std::int64_t sum = static_cast<std::int64_t>(record.experience) + delta;
  s.set_exp(out, static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, INT32_MAX)), max_level());
  detail_valets::store_state(record, s);
  return out;
}

std::int32_t valet_rules_t::clamp_exp(valet_record_t& record, std::int32_t mode) {
  const std::int32_t before = record.experience;
  info::level_state_t s = detail_valets::state_of(record);
  s.clamp_exp(mode);
  detail_valets::store_state(record, s);
  return before;
}

bool valet_race_key(std::int32_t id, std::int32_t& key) {
  // The table key holds the unit id in the upper 32 bits and the kind in the lower: id 5 gives
  // 0x500010008. On a miss, key is left untouched.
  const std::uint64_t k = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) << 32) |
                          static_cast<std::uint32_t>(detail_valets::race_kind);
  const info::racenoinf_t* row = info::raceno_table().find(k);
  if (!row) return false;
  key = row->race();
  return true;
}

std::int32_t youkon_limit_of(const valet_record_t& record, std::int32_t index) {
  const std::int32_t limit = config_int(detail_valets::youkon_limit_config, 50);
  if (index == 4) return limit;
  if (index < 0 || index > 3) return 0;
  // Counters 1-3 share one limit, so a counter may take what the other two leave. With limit 50
  // and counters 10, 20 and 5, counter 1 may reach 50 + 10 - 35 = 25.
  return limit + record.youkon[index] - (record.youkon[1] + record.youkon[2] + record.youkon[3]);
}

std::int32_t do_BTL_GetValetYoukonLimit(std::int32_t id, std::int32_t index) {
  const valet_record_t* r = dvalet_find_const(id);
  return r ? youkon_limit_of(*r, index) : 0;
}

namespace detail_valets {

// Answers the change really made, which can be smaller than delta: from 10 with limit 25, delta 20
// stores 25 and answers 15, while delta -15 stores 0 and answers -10.
std::int32_t add_youkon(valet_record_t& r, std::int32_t index, std::int32_t delta) {
  if (index < 0 || index > 3) return 0;
  const std::int32_t old = r.youkon[index];
  const std::int64_t target = static_cast<std::int64_t>(old) + delta;
  const std::int32_t limit = youkon_limit_of(r, index);
  r.youkon[index] = target > limit ? limit : static_cast<std::int32_t>(std::max<std::int64_t>(target, 0));
  return r.youkon[index] - old;
}

// Hands the build stored for the unit's race over to the record and removes it, so one stored
// build serves one hiring. r.id must be set beforehand, as the race lookup and the keyed sections
// use it. Without a race row or a stored build nothing changes.
void restore_build(valet_record_t& r) {
  std::int32_t race = 0;
  if (!valet_race_key(r.id, race)) return;
  auto& builds = build_section();
  const auto it = builds.find(race);
  if (it == builds.end()) return;
  // Copied because the erase destroys the stored element, and its values are needed below.
  const stored_build_t b = it->second;
  builds.erase(it);
  game_record().build.saved_valid = 0;
  // Stored counters 0-2 go to record counters 1-3 in turn, each limited by those already set. With
  // limit 50 and all three starting at 0, a stored 30, 15, 10 comes back as 30, 15, 5.
  for (int i = 0; i < 3; ++i) add_youkon(r, i + 1, b.youkon[i] - r.youkon[i + 1]);
  set_keyed(game_record().vyriki, r.id, b.vyriki);
  set_keyed(game_record().ryriki, r.id, b.ryriki);
  set_keyed(game_record().bexp, r.id, b.experience);
}

}  // namespace detail_valets

std::int32_t add_valet_youkon(std::int32_t id, std::int32_t index, std::int32_t delta) {
  valet_record_t* r = dvalet_find(id);
  return r ? detail_valets::add_youkon(*r, index, delta) : 0;
}

std::pair<valet_record_t*, bool> dvalet_build(std::int32_t id, std::int32_t level) {
  if (id == 0) return {nullptr, false};
  if (valet_record_t* existing = dvalet_find(id)) return {existing, false};
  const info::unitinf_t* row = info::unit_table().find(id);
  if (!row) return {nullptr, false};
  valet_record_t fresh;
  fresh.id = id;
  fresh.kind = row->has(info::fields::creature::inherits) ? 1 : 0;
  // Done only once an existing record and a missing row are ruled out, because it uses up the
  // stored build.
  detail_valets::restore_build(fresh);
  valet_record_t& r = dvalet_section_for_change().emplace(id, fresh).first->second;
  const std::int32_t minimum = row->min_level();
  // The record is first brought to the row's minimum level, so that the experience belonging to
  // that level is known before a lower request takes it down.
  valet_rules_t::set_level(r, minimum, 0);
  const std::int32_t requested = std::max(level, 1);
  if (requested < minimum) {
    // With minimum 20 and level 5 the record drops to 5, while the experience it had at 20 goes
    // into "bexp". The copy named carrier takes that amount to raise_bexp without putting it back
    // into the record.
    const std::int32_t kept = r.experience;
    valet_rules_t::set_level(r, requested, 1);
    valet_record_t carrier = r;
    carrier.experience = kept;
    raise_bexp(carrier);
  }
  return {&r, true};
}

namespace detail_valets {

// Level cap given to set_exp during a preview in place of max_level(), so build-up experience is
// not held at the companion cap.
constexpr std::int32_t preview_cap = 32767;

// The level an experience reaches by the level table, at least 1.
std::int32_t level_for_experience(std::int32_t experience) {
  info::level_state_t s{1, 1, 0};
  info::level_result_t out;
  s.set_exp(out, experience, INT32_MAX);
  return s.level;
}

info::level_result_t set_exp(valet_record_t& r, std::int32_t experience, std::int32_t cap) {
  info::level_state_t s = state_of(r);
  info::level_result_t out;
  s.set_exp(out, experience, cap);
  store_state(r, s);
  return out;
}

}  // namespace detail_valets

std::int32_t build_level_for_experience(std::int32_t experience) {
  return std::min(detail_valets::level_for_experience(experience), config_int(6, 100));
}

std::int32_t valet_build_level(const valet_record_t& record) {
  return std::max(build_level_for_experience(bexp_value(record.id)), record.level);
}

std::int32_t valet_build_level_of(std::int32_t id) {
  const valet_record_t* r = dvalet_find_const(id);
  return r ? valet_build_level(*r) : 0;
}

// prices[n] is the price of arriving at level n, so prices[from] is not charged. Prices {0, 10,
// 20, 30} from 1 to 3 give {0, 20, 50}; limited with money 40 they give {0, 20}. The result is
// empty when there is no level to rise.
std::vector<std::int32_t> build_costs(const std::vector<std::int32_t>& prices, std::int32_t from, std::int32_t to,
                                      bool limited, std::int32_t money) {
  std::vector<std::int32_t> out;
  if (prices.empty()) return out;
  from = std::max(from, 0);
  to = static_cast<std::int32_t>(std::min<std::int64_t>(to, static_cast<std::int64_t>(prices.size()) - 1));
  if (from >= to) return out;
  out.push_back(0);
  std::int64_t sum = 0;
  for (std::int32_t n = from + 1; n <= to; ++n) {
    sum += prices[static_cast<std::size_t>(n)];
    if (limited && sum > money) break;
    out.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX)));
  }
  return out;
}

std::vector<std::int32_t> build_costs(std::int32_t from, std::int32_t to, bool limited) {
  return build_costs(level_value_table(), from, to, limited, money());
}

// Counts from the build-up level, not the record's own, up to the companion cap; index n of the
// result is the price of n steps.
std::vector<std::int32_t> valet_build_costs(std::int32_t id, bool limited) {
  const valet_record_t* r = dvalet_find_const(id);
  if (!r) return {};
  return build_costs(valet_build_level(*r), max_level(), limited);
}

// Only the experience is saved; the level follows from it through set_exp. The record must not be
// taken for the battle state while this object lives.
exp_preview_t::exp_preview_t(std::int32_t id, bool keep) : id_(id), keep_(keep) {
  if (valet_record_t* r = dvalet_find(id_)) {
    saved_experience_ = r->experience;
    detail_valets::set_exp(*r, bexp_value(id_), detail_valets::preview_cap);
  }
}

exp_preview_t::~exp_preview_t() {
  if (valet_record_t* r = dvalet_find(id_)) {
    // Must come before the saved experience is put back, since raise_bexp reads the amount reached
    // from the record.
    if (keep_) raise_bexp(*r);
    detail_valets::set_exp(*r, saved_experience_, detail_valets::preview_cap);
  }
}

std::pair<info::level_result_t, bool> dvalet_advance(std::int32_t id, std::int32_t steps) {
  if (id == 0 || steps < 1 || !dvalet_exists(id)) return {{}, false};
  // Priced before the preview opens. With costs {0, 20, 50}, two steps cost 50 and three are
  // refused as past the cap. The list is not limited by money, so the price is compared with it
  // separately.
  const std::vector<std::int32_t> costs = valet_build_costs(id, false);
  if (static_cast<std::size_t>(steps) >= costs.size()) return {{}, false};
  const std::int32_t price = costs[static_cast<std::size_t>(steps)];
  if (price > money()) return {{}, false};
  info::level_result_t result;
  {
    // The inner scope ends the preview before the return: its destructor raises "bexp" to the
    // experience reached and restores the record. The result must therefore be worked out inside
    // it.
    exp_preview_t preview(id, true);
    valet_record_t& r = *dvalet_find(id);
    const std::int32_t l0 = r.level, h0 = r.highest_level, e0 = r.experience, m = max_level();
    // Experience beyond the starting level's threshold is carried over: 1030 at a threshold of
    // 1000 leaves 30 to add at the target level. Should that reach a further level, the record is
    // set back to the target, so no unpaid level is gained.
    const std::int64_t over = std::max<std::int64_t>(0, static_cast<std::int64_t>(e0) - info::levelinf_threshold(l0));
    const std::int32_t target = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(l0) + steps, INT32_MAX));
    valet_rules_t::set_level(r, target, 0);
    if (over > 0) {
      valet_rules_t::add_exp(r, static_cast<std::int32_t>(std::min<std::int64_t>(over, INT32_MAX)));
      if (r.level > target) valet_rules_t::set_level(r, target, 0);
    }
    // Applies only when this advance reaches the cap from below it.
    if (l0 < m && r.level >= m) valet_rules_t::clamp_exp(r, 1);
    set_ivalue(3, money() - price);
    // Compares start and end, not the separate calls above. From level 10 with highest 12,
    // reaching 11 is rose and reaching 13 is new_highest.
    if (l0 < r.level) {
      result.kind = static_cast<std::int32_t>(h0 < r.level ? info::level_result::new_highest : info::level_result::rose);
    } else if (r.level < l0) {
      result.kind = static_cast<std::int32_t>(info::level_result::fell);
    }
    if (result.kind != 0) {
      result.highest_before = h0;
      result.highest_after = r.highest_level;
    }
  }
  return {result, true};
}

std::int32_t money() { return get_ivalue(3); }
std::int32_t youkon_stock() { return get_ivalue(4); }

std::int32_t set_youkon_stock(std::int32_t value) {
  // A negative setting counts as 0, which also keeps the bounds of std::clamp in order. With cap
  // 999 and stock 990, a value of 1200 stores 999 and answers 9.
  const std::int32_t cap = std::max(0, config_int(179, 999));
  const std::int32_t old = youkon_stock();
  const std::int32_t now = std::clamp(value, 0, cap);
  set_ivalue(4, now);
  return now - old;
}

std::int32_t youkon_add_cost(const valet_record_t& record, std::int32_t index, std::int32_t target) {
  if (index < 0 || index > 3) return 0;
  const std::int32_t old = record.youkon[index];
  const std::int32_t limit = youkon_limit_of(record, index);
  // Bounds the target as add_youkon does, so only points really gained are charged. From 10 with
  // limit 25, target 40 and a price of 3 each, the cost is 15 * 3 = 45; lowering a counter costs
  // nothing.
  const std::int32_t now = target > limit ? limit : std::max(target, 0);
  if (now <= old) return 0;
  const std::int64_t cost = static_cast<std::int64_t>(config_int(181, 0)) * (now - old);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(cost, 0, INT32_MAX));
}

std::int32_t do_BTL_ComputeAddYoukonCost(std::int32_t id, std::int32_t index, std::int32_t delta) {
  const valet_record_t* r = dvalet_find_const(id);
  if (delta == 0 || !r || index < 0 || index > 3) return 0;
  const std::int64_t target = static_cast<std::int64_t>(r->youkon[index]) + delta;
  return youkon_add_cost(*r, index, static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX)));
}

// The id leaves "cvalet" also when the companion already had a record; a failed build leaves that
// section alone.
std::pair<valet_record_t*, bool> hire_valet(std::int32_t id, std::int32_t level) {
  auto result = dvalet_build(id, level);
  if (result.first) {
    keyed_section_t::entries(game_record().cvalet).erase(id);
    game_record().cvalet.saved_valid = 0;
  }
  return result;
}

}  // namespace varune::data
