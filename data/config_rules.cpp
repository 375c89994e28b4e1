/*
 * Works out youriki ranks and their cost, item prices, storage capacity, grown values and weighted
 * picks from numbered configuration values and the game record. Youriki and rank writes go through
 * store_keyed, which clamps them and returns the change. The rank checks only compute;
 * try_add_youriki_rank runs the check, then writes the rank and takes the money. The level value
 * table sits in a function-local static, so changed configuration reaches it only after
 * reset_rule_caches.
 */
#include "data/config_rules.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "data/dungeon_modes.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_calls.h"
#include "data/item_lists.h"
#include "vlib/script_host_port.h"

namespace varune::data {

namespace detail_config_rules {

std::int32_t clamp_i32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// Stores a keyed value (0 removes the entry) after clamping; the change.
std::int32_t store_keyed(lazy_section_t<id_map_t>& section, std::int32_t id, std::int32_t old_value,
                         std::int32_t new_value, std::int32_t limit) {
  // A negative limit counts as 0, which keeps the bounds of std::clamp in order. With limit 50,
  // old value 30 and new value 80, 50 is stored and 20 returned.
  const std::int32_t v = std::clamp(new_value, 0, std::max(limit, 0));
  // old_value comes from the caller and is not read back here, so it must be the stored value: a
  // stale one skips a needed write or skews the returned change.
  if (v == old_value) return 0;
  id_map_t& entries = keyed_section_t::entries(section);
  section.saved_valid = 0;
  if (v == 0)
    entries.erase(id);
  else
    entries[id] = v;
  return clamp_i32(static_cast<std::int64_t>(v) - old_value);
}

std::int32_t keyed(lazy_section_t<id_map_t>& section, std::int32_t id) {
  // Id 0 and an absent entry both read as 0, so store_keyed can erase zeros without losing
  // anything.
  if (id == 0) return 0;
  const id_map_t& entries = keyed_section_t::entries(section);
  const auto it = entries.find(id);
  return it == entries.end() ? 0 : it->second;
}

std::int32_t money() { return get_ivalue(3); }

// Configuration ids of rank tables stay inside the int32 range.
constexpr std::int32_t max_rank = (INT32_MAX - 190) / 2;

// Cuts the result down to a multiple of ten: 1234 with ratio 1 and addend 100 gives 1334, then
// 1330.
double level_step(double x, double ratio, double addend) { return std::trunc((x * ratio + addend) / 10) * 10; }

struct level_params_t {
  std::int32_t n;
  std::int32_t top;
  double ratio;
  double addend;
};
level_params_t level_params() {
  return {config_int(10, 99), config_int(11, 999999), config_real(12, 1.0), config_real(13, 100)};
}

// NaN becomes 0 and other values are clamped first, because casting a double outside the int32
// range is undefined.
std::int32_t to_i32(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// `known` tells "not looked up yet" apart from a remembered value of 0.
struct remembered_difficulty_t {
  bool known = false;
  std::int32_t value = 0;
  const info::difficultyinf_t* row = nullptr;
};
remembered_difficulty_t& difficulty() {
  static remembered_difficulty_t d;
  return d;
}

std::vector<std::int32_t>& level_values() {
  static std::vector<std::int32_t> table;
  return table;
}

// Sign-extends the low 21 bits and ignores the upper 11: 0x1FFFFF gives -1, 0x0FFFFF gives
// 1048575.
std::int32_t signed21(std::uint32_t word) {
  const std::uint32_t low = word & 0x1FFFFF;
  return (low & 0x100000) ? static_cast<std::int32_t>(low) - 0x200000 : static_cast<std::int32_t>(low);
}

// grow(base, L, row) component i.
double grow(double base, std::int32_t level, double a, double b) {
  if (level <= 1) return base;
  // Base 100, a 0.1, b 2 at level 3: two steps add 20, the sum 2 + 3 adds 10, so the result is
  // 130.
  const double steps = level - 1;
  const double sum = (static_cast<double>(level) * (level + 1)) / 2 - 1;  // 2 + 3 + ... + L
  return base + steps * base * a + b * sum;
}

}  // namespace detail_config_rules

std::int32_t valet_youriki(std::int32_t id) { return detail_config_rules::keyed(game_record().vyriki, id); }

// The highest requirement over all ranks, found at the odd ids 191, 193 and so on. Rank 1 seeds
// the maximum, so requirements need not rise with the rank.
std::int32_t youriki_limit() {
  const std::int32_t ranks = std::min(config_int(190, 0), detail_config_rules::max_rank);
  std::int32_t best = 0;
  for (std::int32_t r = 1; r <= ranks; ++r)
    best = r == 1 ? config_int(189 + 2 * r, 0) : std::max(best, config_int(189 + 2 * r, 0));
  return ranks < 1 ? 0 : best;
}

std::int32_t set_valet_youriki(std::int32_t id, std::int32_t old_value, std::int32_t new_value) {
  return detail_config_rules::store_keyed(game_record().vyriki, id, old_value, new_value, youriki_limit());
}

std::int32_t valet_youriki_rank(std::int32_t id) { return detail_config_rules::keyed(game_record().ryriki, id); }

std::int32_t youriki_rank_limit(std::int32_t id) {
  const info::masterinf_t* row = info::master_table().find(id);
  if (!row) return 0;
  std::int32_t limit = 0;
  bool any = false;
  for (int i = 0; i < 10; ++i) {
    const info::skill_entry_t& e = row->entry(i);
    if (e.skill_id() == 0) continue;
    // An entry whose `from` is 32767 is capped by its `to`; one with another `from` counts as
    // 32767, which in practice leaves configuration id 190 as the limit. Entries ending at 5 and 8
    // give 8.
    const std::int32_t v = e.from() == 32767 ? e.to() : 32767;
    limit = any ? std::max(limit, v) : v;
    any = true;
  }
  if (!any) return 0;
  return std::min(limit, config_int(190, 0));
}

std::int32_t store_valet_youriki_rank(std::int32_t id, std::int32_t old_rank, std::int32_t new_rank) {
  return detail_config_rules::store_keyed(game_record().ryriki, id, old_rank, new_rank, youriki_rank_limit(id));
}

std::int32_t set_valet_youriki_rank(std::int32_t id, std::int32_t rank) {
  // store_keyed has no check for id 0 and would write an entry that keyed never reads.
  if (id == 0) return 0;
  return store_valet_youriki_rank(id, valet_youriki_rank(id), rank);
}

std::int32_t youriki_rank_requirement(std::int32_t rank) {
  // The max_rank test keeps 189 + 2 * rank inside int32; rank 3 reads id 195.
  if (rank <= 0 || rank > config_int(190, 0) || rank > detail_config_rules::max_rank) return 0;
  return config_int(189 + 2 * rank, 0);
}

// Computes the outcome of a rank change without writing. Target, cost and requirement stay filled
// in even when the change is refused, so a caller can still show them.
youriki_rank_check_t check_youriki_rank_change(std::int32_t id, std::int32_t from, std::int32_t requested) {
  youriki_rank_check_t out;
  const std::int32_t limit = youriki_rank_limit(id);
  out.target = requested <= limit ? std::max(requested, 0) : limit;
  out.requirement = config_int(189 + 2 * out.target, 0);
  // A request beyond the limit or below 0 ends at another target than asked and gives -1, unless
  // the rank is already there.
  out.direction = from == out.target ? 0 : requested == out.target ? 1 : -1;
  std::int64_t cost = 0;
  // Sums the even ids of the ranks gained: from 2 to 4 adds ids 196 and 198. Lowering a rank
  // leaves the loop empty and costs nothing. The sum is 64-bit so that it can be clamped
  // afterwards.
  for (std::int32_t r = from + 1; r <= out.target; ++r) cost += config_int(190 + 2 * r, 0);
  out.cost = detail_config_rules::clamp_i32(cost);
  // Too little money or youriki turns either direction into 0.
  if (out.direction != 0 && (detail_config_rules::money() < out.cost || valet_youriki(id) < out.requirement))
    out.direction = 0;
  return out;
}

youriki_rank_check_t do_BTL_TrySetValetYourikiRank(std::int32_t id, std::int32_t rank) {
  return check_youriki_rank_change(id, valet_youriki_rank(id), rank);
}

youriki_rank_check_t check_youriki_rank_add(std::int32_t id, std::int32_t steps) {
  const std::int32_t rank = valet_youriki_rank(id);
  return check_youriki_rank_change(id, rank, rank + steps);
}

std::pair<std::int32_t, bool> try_add_youriki_rank(std::int32_t id, std::int32_t steps) {
  if (id == 0 || steps <= 0) return {0, false};
  const std::int32_t rank = valet_youriki_rank(id);
  const std::int32_t y = valet_youriki(id);
  const std::int32_t money = detail_config_rules::money();
  const youriki_rank_check_t check = check_youriki_rank_add(id, steps);
  // Tests the target itself and not the direction, so a request cut to the limit still goes
  // through as long as the rank rises, and only the ranks gained are paid for.
  if (!(rank < check.target && check.requirement <= y && check.cost <= money)) return {0, false};
  set_valet_youriki_rank(id, check.target);
  set_ivalue(3, detail_config_rules::clamp_i32(static_cast<std::int64_t>(money) - check.cost));
  return {1, true};
}

std::int32_t level_value(std::int32_t level) {
  if (level < 1) return 0;
  const auto p = detail_config_rules::level_params();
  if (level >= p.n) return p.top;
  double v = p.top;
  // Walks down from the top level, one step per level. With the default settings, level 98 is one
  // step from 999999: 1000099 cut to 1000090.
  for (std::int32_t i = 0; i < p.n - level; ++i) v = detail_config_rules::level_step(v, p.ratio, p.addend);
  return detail_config_rules::to_i32(v);
}

// Returns a reference to the shared table, which reset_rule_caches empties; callers should not
// hold iterators or element pointers across that reset.
const std::vector<std::int32_t>& level_value_table() {
  std::vector<std::int32_t>& table = detail_config_rules::level_values();
  if (!table.empty()) return table;
  const auto p = detail_config_rules::level_params();
  table.reserve(static_cast<std::size_t>(std::max(p.n, 0)) + 1);
  double v = p.top;
  // Filled from the top level down and closed with 0, then reversed, so that index and level
  // agree: for n = 3 the pushes are levels 3, 2, 1 and 0.
  table.push_back(p.top);
  for (std::int32_t i = 0; i < p.n - 1; ++i) {
    v = detail_config_rules::level_step(v, p.ratio, p.addend);
    table.push_back(detail_config_rules::to_i32(v));
  }
  table.push_back(0);
  std::reverse(table.begin(), table.end());
  return table;
}

void reset_rule_caches() {
  detail_config_rules::level_values().clear();
  storage_settings().reset();
  item_calls_t::rearm_storage_settings();
  // Clears `known`, so the next current_difficulty_info looks the row up again even if the
  // variable has not changed.
  detail_config_rules::difficulty() = {};
}

// Prices types 6 to 11 and gives 0 for others. A null slot yields the plain row price, without
// level or append effects.
std::int32_t item_price(const info::unitinf_t& row, const item_t* slot) {
  const std::int32_t t = row.type();
  if (t < 6 || t > 11) return 0;
  if (t >= 7 && t <= 9) {
    double price = 10.0 * detail_config_rules::signed21(row.u32(20));
    // The level value is added and cut to tens before the append factor multiplies it. Price 500
    // with level value 123 becomes 620; two appends at factor 1.5 make it 1395.
    if ((t == 7 || t == 8) && slot && price > 0) {
      if (slot->is_equipment() && slot->level() != 0) price = std::trunc((price + level_value(slot->level())) / 10) * 10;
      const int n = item_t::append_count_with_special(*slot);
      if (n > 0) price = std::trunc(price * std::pow(config_real(16, 1.0), n));
    }
    return detail_config_rules::to_i32(price);
  }
  if (row.i32(32) == 7) {
    // This good costs whatever the next expansion row says, so its price moves with script integer
    // 17, and is 0 once the rows run out.
    const std::int32_t index = storage_expansion_index();
    if (index == -1) return 0;
    const auto rows = info::expansion_table().rows();
    return static_cast<std::size_t>(index) < rows.size() ? rows[static_cast<std::size_t>(index)].value() : 0;
  }
  return 10 * detail_config_rules::signed21(row.u32(20));
}

std::int32_t item_sale_price(const info::unitinf_t& row, const item_t& slot) {
  const std::int32_t p = item_price(row, &slot);
  if (p <= 0) return 0;
  const std::int32_t t = row.type();
  const double ratio = (t == 7 || t == 8) ? config_real(14, 1.0) : config_real(15, 1.0);
  // Anything with a positive price sells for at least 1, even when the ratio truncates it to 0.
  return std::max(1, detail_config_rules::to_i32(std::trunc(ratio * p)));
}

std::optional<std::array<std::int32_t, 3>>& storage_settings() {
  static std::optional<std::array<std::int32_t, 3>> settings;
  return settings;
}

std::int32_t storage_expansion_index() {
  const std::uint32_t bits = static_cast<std::uint32_t>(get_ivalue(17));
  std::int32_t n = 0;
  // Counts the unbroken run of set bits from bit 12: bits 12 and 13 give 2, bits 12 and 14 give
  // only 1.
  for (int b = 12; b <= 30 && (bits & (1u << b)); ++b) ++n;
  if (static_cast<std::size_t>(n) >= info::expansion_table().size()) return -1;
  return n;
}

std::pair<std::uint32_t, bool> apply_storage_expansions(std::uint32_t mask) {
  const auto& settings = item_calls_t::storage_settings();
  if (!settings) return {0, false};
  const auto [base, maximum, per] = *settings;
  std::int64_t capacity = base;
  std::uint32_t out = 0;
  // Unlike storage_expansion_index, this counts set bits across gaps.
  for (int b = 12; b <= 30; ++b)
    if (mask & (1u << b)) {
      capacity += per;
      out |= 1u << b;
    }
  item_store_t& store = game_record().strage;
  const std::int64_t now = item_store_t::slot_limit(store);
  // The maximum caps the computed capacity, but a limit already higher is kept. Base 100, 30 per
  // expansion, maximum 180 and three bits give 180; a current limit of 200 stays 200.
  store.limit = static_cast<std::int32_t>(std::max<std::int64_t>({now, std::min<std::int64_t>(capacity, maximum), 0}));
  store.saved_valid = 0;
  return {out, true};
}

// A special good's bit in script integer 17: the int32 at byte 36 of its
// row (beside the special kind at 32).
constexpr std::size_t kUnlockBitAt = 36;

std::int32_t item_unlock_bit(const item_t& item) {
  const info::unitinf_t* row = item.info;
  if (!row) return INT_MIN;
  const std::int32_t t = row->type();
  // INT_MIN marks "no bit", since 0 could be a bit number.
  if ((t != 6 && t != 10 && t != 11) || row->get(info::fields::item::sub_kind) == 0) return INT_MIN;
  return row->i32(kUnlockBitAt);
}

void set_item_unlock_bit(info::unitinf_t& row, std::int32_t bit) {
  fld_detail::store_i32(row.bytes + kUnlockBitAt, bit);
}

void growth_value(double out[4], std::int32_t level, bool a, bool b, bool c, const double base[4],
                  const info::growinf_t* row) {
  const auto apply = [&](std::int32_t lv) {
    for (int i = 0; i < 4; ++i)
      out[i] = row ? detail_config_rules::grow(base[i], lv, std::bit_cast<double>(row->u64(8 + 8 * static_cast<std::size_t>(i))),
                                               std::bit_cast<double>(row->u64(40 + 8 * static_cast<std::size_t>(i))))
                   : base[i];
  };
  // `out` is zeroed before `base` is read, so the two arrays must not overlap.
  for (int i = 0; i < 4; ++i) out[i] = 0;
  if (!a && !b) {
    apply(level);
    return;
  }
  const std::int32_t offset = config_int(112, 0);
  // With offset 10 and level 30, a or b alone grows at level 40, while b with c but without a
  // grows at 30.
  apply((a || (b && !c)) ? level + offset : level);
  // Must follow the growth above: it lowers only the level used for the bonus on out[0]. In the
  // same example b with c gets 20 levels of bonus, otherwise 30. The bonus applies even without a
  // row.
  if (b && c) level -= offset;
  out[0] = out[0] * (1 + config_real(114, 1.0) * level / 100);
}

void unit_growth_value(double out[4], std::int32_t level, bool a, bool b, bool c, const info::unitinf_t& unit) {
  double base[4];
  for (int i = 0; i < 4; ++i) base[i] = unit.grow_value(i);
  growth_value(out, level, a, b, c, base, info::grow_table().find(unit.grow_id()));
}

std::int32_t config_rate(xorshift64_t& engine, bool flag) {
  const std::int32_t first = flag ? 139 : 121;
  const int pairs = flag ? 4 : 8;
  std::vector<weighted_entry_t> entries;
  double total = 0;
  for (int k = 0; k < pairs; ++k) {
    // The weight at the odd id, the value at the even one.
    const std::int32_t value = config_int(first + 1 + 2 * k, 0);
    // A pair without a value adds nothing to the total either, so the remaining weights share the
    // whole draw.
    if (value == 0) continue;
    const double weight = config_real(first + 2 * k, 0.0);
    entries.push_back({weight, static_cast<std::uint64_t>(static_cast<std::uint32_t>(value))});
    total += weight;
  }
  if (entries.empty()) return 0;
  // Going through uint32 brings a negative value back unchanged from the 64-bit entry.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(engine.pick_weighted(entries, total)));
}

std::int32_t script_variable_int(const char* name) { return script_host::int_variable(name); }

const info::difficultyinf_t* current_difficulty_info() {
  auto& d = detail_config_rules::difficulty();
  const std::int32_t value = script_variable_int("Difficulty");
  // A null row is remembered as well, so an unknown difficulty is not searched for on every call.
  if (!d.known || d.value != value) {
    d.known = true;
    d.value = value;
    d.row = find_difficultyinf(value);
  }
  return d.row;
}

bool chance_of(xorshift32_t& engine, double p) { return engine.chance(p); }

bool chance_of_either(xorshift32_t (&engines)[2], std::int32_t second, double p) {
  return engines[second != 0 ? 1 : 0].chance(p);
}

// Without the flag, ids move up by 20: 5 becomes 25 and 19 becomes 39. Values 10 to 18 have no row
// and give 0.
std::int32_t drop_row_id(std::int32_t n, bool flag) {
  if (n >= 1 && n <= 9) return flag ? n : n + 20;
  if (n == 19) return flag ? 19 : 39;
  return 0;
}

info::level_state_t other_unit_level_state(std::int32_t unit_level) {
  info::level_state_t state{1, 1, 0};
  info::level_result_t result;
  state.set_level(result, info::level_cap(2), unit_level, 0);
  return state;
}

bool item_adds_to_value1(const info::unitinf_t& row) {
  return row.type() == 6 || (row.type() == 7 && !(row.i32(24) & 0x10));
}

// A positive filter demands that value, a negative one forbids it and 0 accepts anything: {3, -5,
// 0} accepts {3, 4, 9} but not {3, 5, 9}.
bool signs_match3(const std::int32_t values[3], const std::int32_t filter[3]) {
  for (int i = 0; i < 3; ++i) {
    // Widened so that negating INT32_MIN cannot overflow.
    const std::int64_t f = filter[i];
    if (f > 0 && values[i] != f) return false;
    if (f < 0 && values[i] == -f) return false;
  }
  return true;
}

bool id_in_either_set(std::int32_t id, const std::set<std::int32_t>& set_a, const std::set<std::int32_t>& set_b) {
  return set_a.count(id) != 0 || set_b.count(id) != 0;
}

}  // namespace varune::data
