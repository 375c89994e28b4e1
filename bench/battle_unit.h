#pragma once
// A unit for the battle benchmarks: fixed level and life, its passive
// source and condition map as plain members.
#include <cstdint>

#include "battle/unit/unit.h"

namespace benchsupport {

namespace vu = varune::battle::unit;

class bench_unit_t : public vu::unit_t {
 public:
  explicit bench_unit_t(const vu::object_init_t& init) : unit_t(init) {}
  std::int32_t level() const override { return 1; }
  std::int32_t shown_level() const override { return 1; }
  std::int32_t best_level() const override { return 1; }
  std::int32_t level_cap() const override { return 99; }
  varune::info::level_result_t set_level(std::int32_t) override { return {}; }
  varune::info::level_result_t add_exp(std::int32_t) override { return {}; }
  void settle_exp(std::int32_t) override {}
  double life() const override { return 10.0; }
  bool set_life_capped(double, bool, double) override { return false; }
  bool set_life(double, bool) override { return false; }
  vu::count_limit_t count_limit() const override { return {0, true}; }
  void equipment_bonus_for(vu::stats_t& out, const vu::stats_t&) const override { out = {}; }
  void add_equipment_bonus(vu::stats_t&, const vu::stats_t&) const override {}
  const vu::passive_source_t* passive_source() const override { return &source; }
  vu::condition_map_t* conditions_for_write() override { return &map; }
  const vu::condition_map_t* conditions() const override { return &map; }

  vu::passive_source_t source;
  vu::condition_map_t map;
};

}  // namespace benchsupport
