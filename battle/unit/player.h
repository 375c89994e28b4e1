#pragma once
// The player's unit: a view of the save data (the player record and the
// status record) on the floor, so its level, life, gauges and conditions
// survive between battles; plus the per-action id set, the equipment-bonus
// cache and the lead of the unit chain.
#include <cstdint>
#include <memory>
#include <set>

#include "battle/unit/valet.h"

namespace varune::battle::unit {

struct equipment_cache_t {
  std::uint64_t counter = 0;
  stats_t base = {0.0, 0.0, 0.0, 0.0};
  stats_t bonus = {0.0, 0.0, 0.0, 0.0};
};

class player_unit_t : public unit_t, public has_unit_chain_t {
 public:
  explicit player_unit_t(const object_init_t& init);
  ~player_unit_t() override;

  void attach_actor() override;
  std::int32_t level() const override;
  std::int32_t shown_level() const override;
  std::int32_t best_level() const override;
  std::int32_t level_cap() const override;
  info::level_result_t set_level(std::int32_t) override { return {}; }
  info::level_result_t add_exp(std::int32_t n) override;
  void settle_exp(std::int32_t mode) override;
  // The second word of the weapon (kind 7) worn for the current row; the
  // base weapon without one.
  std::int32_t weapon_id() const override;
  double life() const override;
  bool set_life_capped(double x, bool cap_flag, double cap) override;
  bool set_life(double x, bool cap_flag) override;
  void basic_action_into(basic_action_record_t& out, std::int32_t& value) const override;
  bool action_overridden() const override;
  count_limit_t count_limit() const override;
  // The timers, and the floor's turn counts, traps and detection sources.
  std::shared_ptr<logic::advance_conditions_result_t> advance_conditions() override;
  // The kind-1 passives, then the dungeon record's life bonus on the
  // first stat.
  void passive_stat_bonus(stats_t& out, const stats_t& base) const override;
  void equipment_bonus_for(stats_t& out, const stats_t& base) const override;
  void add_equipment_bonus(stats_t& stats, const stats_t& base) const override;
  bool set_form(const info::unitinf_t* row, bool flag_a, std::uint8_t flag_b) override;
  // The stats, and the form and shrink the conditions give (as when the
  // unit was made); true when something shown changed.
  bool recompute_status() override;
  const passive_source_t* passive_source() const override;
  condition_map_t* conditions_for_write() override;
  const condition_map_t* conditions() const override;
  void extra_conditions(std::vector<condition_id>& list) const override;
  void release_records() override;

  void unit_ahead(std::shared_ptr<unit_t>& out, bool, bool) override { out.reset(); }
  void unit_behind(std::shared_ptr<unit_t>& out, bool alive_only) override;
  void chain(chain_view_t& out) override;

  // Sets the level with the level cap; a rise drops the derived records.
  void force_level(std::int32_t n);

  std::set<std::int32_t> action_ids;
  mutable std::unique_ptr<equipment_cache_t> equipment_cache;
  mutable std::uint32_t equipment_rebuilds = 0;  // times the cache was built
  // The passive source kept alive while the unit reads it.
  mutable data::passive_set_ptr source_hold;

 private:
  void drop_derived();
};

// The player's values in the save data (writes mark the status record
// changed).
void player_store_life(const unit_t& unit, double x);
std::int32_t player_mp();
std::int32_t player_tp();
float player_dp();
void player_set_mp(std::int32_t v);
void player_set_tp(std::int32_t v);
void player_set_dp(float v);
std::int32_t player_max_mp();
std::int32_t player_max_tp();
float player_max_dp();
std::int32_t player_mp_clamped();
std::int32_t player_tp_clamped();
float player_dp_clamped();
std::int32_t player_mp_available(std::int32_t a);
std::int32_t player_tp_available(std::int32_t a);
float player_dp_available(float a);
struct player_maxima_t {
  double life = 0.0;
  std::int32_t mp = 0;
  std::int32_t tp = 0;
  float dp = 0.0f;
};
player_maxima_t player_maxima(const unit_t& unit);
player_maxima_t player_current_within(const unit_t& unit, const player_maxima_t& maxima);
std::int32_t player_passive_16_flags(const unit_t& unit);

}  // namespace varune::battle::unit
