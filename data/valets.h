#pragma once
// Hired companions: their records in "dvalet" and the sections keyed by
// the same unit id, hiring (with the restoration of a stored build), levels
// and experience, life values and the youkon counters with their limit.
#include <cstdint>
#include <utility>
#include <vector>

#include "data/game_record.h"
#include "data/levels.h"

namespace varune::data {

valet_record_t* dvalet_find(std::int32_t id);  // marks the section changed
const valet_record_t* dvalet_find_const(std::int32_t id);
bool dvalet_exists(std::int32_t id);
std::int32_t valet_level(std::int32_t id);
// Youkon counter 0-3, or with index 4 the sum of counters 1-3; 0 when absent.
std::int32_t dvalet_field(std::int32_t id, std::int32_t index);
// The record's four youkon counters, or zeros when absent.
const std::int32_t* dvalet_info(std::int32_t id);
// The first growth value at the companion's level (its row's minimum level
// without a record), at least 1; 1 without an information row.
double valet_stat(std::int32_t id);
// Experience still needed for the next level (0 at the cap or past the table).
std::int32_t do_BTL_GetRemainExp(std::int32_t id);
// The entry of "avalet", inserted with `create`; null when absent.
const std::int32_t* active_valet_entry(std::int32_t id, bool create);

// The first value of the id's status entry; the largest double when none.
void set_valet_life(std::int32_t id, double value);
double valet_life(std::int32_t id);
bool valet_alive(std::int32_t id);

std::int32_t bexp_value(std::int32_t id);
void raise_bexp(const valet_record_t& record);
void raise_bexp_of(std::int32_t id);

// The companion level cap (configuration 7, by default configuration 8 or 99).
std::int32_t max_level();
// Forgets the kept cap (the game-state reset and tests).
void reset_valet_caches();

struct valet_rules_t {
  static info::level_result_t set_level(valet_record_t& record, std::int32_t level, std::int32_t mode);
  static info::level_result_t assign(valet_record_t& record, std::int32_t level, std::int32_t highest,
                                     std::int32_t experience);
  static info::level_result_t add_exp(valet_record_t& record, std::int32_t delta);
  // Answers the experience before.
  static std::int32_t clamp_exp(valet_record_t& record, std::int32_t mode);
};

// The race key of a unit (its race-number row under kind 0x10008).
bool valet_race_key(std::int32_t id, std::int32_t& key);

// The most counter `index` may hold beside the others (index 4: the limit).
std::int32_t do_BTL_GetValetYoukonLimit(std::int32_t id, std::int32_t index);
std::int32_t youkon_limit_of(const valet_record_t& record, std::int32_t index);
// Raises or lowers a counter within 0 and its limit; answers the change.
std::int32_t add_valet_youkon(std::int32_t id, std::int32_t index, std::int32_t delta);

// Hiring: the existing record (created false) or a new one; null for id 0
// or a unit without an information row.
std::pair<valet_record_t*, bool> dvalet_build(std::int32_t id, std::int32_t level);
std::pair<valet_record_t*, bool> hire_valet(std::int32_t id, std::int32_t level);

// ---- build-up ----

// The level an amount of build-up experience reaches (capped by
// configuration 6).
std::int32_t build_level_for_experience(std::int32_t experience);
// The level the build-up experience gives (capped by configuration 6), or
// the record's level when higher.
std::int32_t valet_build_level(const valet_record_t& record);
std::int32_t valet_build_level_of(std::int32_t id);
// Cumulative prices of rising 0, 1, 2 ... levels from `from` toward `to`
// over a per-level price table; `limited` stops before a sum above money.
std::vector<std::int32_t> build_costs(const std::vector<std::int32_t>& prices, std::int32_t from, std::int32_t to,
                                      bool limited, std::int32_t money);
// The same over the configured price table and the money of variable 3.
std::vector<std::int32_t> build_costs(std::int32_t from, std::int32_t to, bool limited);
std::vector<std::int32_t> valet_build_costs(std::int32_t id, bool limited);

// Shows a companion's build-up state while it lives; on leaving, `keep`
// raises "bexp" to the experience reached, and the battle state returns.
class exp_preview_t {
 public:
  exp_preview_t(std::int32_t id, bool keep);
  ~exp_preview_t();
  exp_preview_t(const exp_preview_t&) = delete;
  exp_preview_t& operator=(const exp_preview_t&) = delete;

 private:
  std::int32_t id_;
  std::int32_t saved_experience_ = 0;
  bool keep_;
};

// Builds a companion up by `steps` levels for the cumulative price.
std::pair<info::level_result_t, bool> dvalet_advance(std::int32_t id, std::int32_t steps);

// ---- youkon ----

std::int32_t money();
std::int32_t youkon_stock();
// The stock clamped to 0 ... configuration 179; answers the change.
std::int32_t set_youkon_stock(std::int32_t value);
std::int32_t youkon_add_cost(const valet_record_t& record, std::int32_t index, std::int32_t target);
std::int32_t do_BTL_ComputeAddYoukonCost(std::int32_t id, std::int32_t index, std::int32_t delta);

}  // namespace varune::data
