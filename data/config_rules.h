#pragma once
// Small game rules that take their numbers from the battle configuration
// and the game record: youriki values and ranks of companions, the level
// value table and item prices, storage expansions, growth of base values,
// the configured weighted pick and Bernoulli draws.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "data/item_slot.h"
#include "data/levels.h"
#include "vlib/rng.h"

namespace varune::data {

// ---- youriki ----

struct youriki_rank_check_t {
  std::int32_t direction = 0;  // 0 no change, 1 as asked, -1 cut to the limit
  std::int32_t cost = 0;
  std::int32_t requirement = 0;
  std::int32_t target = 0;
};

std::int32_t valet_youriki(std::int32_t id);
std::int32_t youriki_limit();
std::int32_t set_valet_youriki(std::int32_t id, std::int32_t old_value, std::int32_t new_value);
std::int32_t valet_youriki_rank(std::int32_t id);
std::int32_t youriki_rank_limit(std::int32_t id);
std::int32_t store_valet_youriki_rank(std::int32_t id, std::int32_t old_rank, std::int32_t new_rank);
std::int32_t set_valet_youriki_rank(std::int32_t id, std::int32_t rank);
std::int32_t youriki_rank_requirement(std::int32_t rank);
youriki_rank_check_t check_youriki_rank_change(std::int32_t id, std::int32_t from, std::int32_t requested);
youriki_rank_check_t do_BTL_TrySetValetYourikiRank(std::int32_t id, std::int32_t rank);
youriki_rank_check_t check_youriki_rank_add(std::int32_t id, std::int32_t steps);
// Raises the rank when allowed and pays for it: (1, true), else (0, false).
std::pair<std::int32_t, bool> try_add_youriki_rank(std::int32_t id, std::int32_t steps);

// ---- level values and prices ----

std::int32_t level_value(std::int32_t level);
// Entry i is level_value(i); built on first use, kept until the game-state
// reset.
const std::vector<std::int32_t>& level_value_table();
// The game-state reset's step: forgets the level value table, the storage
// settings and the remembered difficulty row.
void reset_rule_caches();

std::int32_t item_price(const info::unitinf_t& row, const item_t* slot);
std::int32_t item_sale_price(const info::unitinf_t& row, const item_t& slot);

// The storage settings of the scripts (base capacity, maximum capacity,
// capacity per expansion), when known. The script side sets them; the
// game-state reset forgets them.
std::optional<std::array<std::int32_t, 3>>& storage_settings();
std::int32_t storage_expansion_index();
std::pair<std::uint32_t, bool> apply_storage_expansions(std::uint32_t mask);
// A good's bit in script integer 17 (categories 6, 10, 11 with a special
// kind), else INT_MIN; the shop sets the bit of its own expansion offer.
std::int32_t item_unlock_bit(const item_t& item);
void set_item_unlock_bit(info::unitinf_t& row, std::int32_t bit);

// ---- growth ----

void growth_value(double out[4], std::int32_t level, bool a, bool b, bool c, const double base[4],
                  const info::growinf_t* row);
void unit_growth_value(double out[4], std::int32_t level, bool a, bool b, bool c, const info::unitinf_t& unit);

// ---- draws ----

// A weighted pick of the configured (value, weight) pairs; 0, without a
// draw, when no pair has a value.
std::int32_t config_rate(xorshift64_t& engine, bool flag);
bool chance_of(xorshift32_t& engine, double p);
bool chance_of_either(xorshift32_t (&engines)[2], std::int32_t second, double p);

// The integer of the script variable of that name (the store SetVar writes;
// 0 when absent or without a script host).
std::int32_t script_variable_int(const char* name);
// The difficulty row of the script variable "Difficulty", looked up again
// when the variable changes.
const info::difficultyinf_t* current_difficulty_info();

// ---- small functions ----

std::int32_t drop_row_id(std::int32_t n, bool flag);
info::level_state_t other_unit_level_state(std::int32_t unit_level);
bool item_adds_to_value1(const info::unitinf_t& row);
bool signs_match3(const std::int32_t values[3], const std::int32_t filter[3]);
bool id_in_either_set(std::int32_t id, const std::set<std::int32_t>& set_a, const std::set<std::int32_t>& set_b);

struct last_value_t {
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::uint8_t flag = 0;
  std::int32_t counter = 0;
  void set(std::int32_t a_value, std::int32_t b_value) {
    a = a_value;
    b = b_value;
    flag = 1;
    ++counter;
  }
};

struct id_pair_map_t {
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> entries;
  void set(std::int32_t id, std::int32_t a, std::int32_t b) { entries[id] = {a, b}; }
  std::optional<std::pair<std::int32_t, std::int32_t>> find(std::int32_t id) const {
    const auto it = entries.find(id);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace varune::data
