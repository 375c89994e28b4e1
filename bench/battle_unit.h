#pragma once
// A unit for the battle benchmarks: fixed level and life, its passive
// source and condition map as plain members.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "platform/log.h"
#include "stratum/floor.h"
#include "tests/support/ascii_floor.h"
#include "vlib/pre_shared.h"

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

// A 48 x 48 floor open inside its ring of walls, and units of one row
// (id 0x100, size 1) placed on it. The units point at unit_row: keep the
// floor where it was made.
struct open_floor_t {
  open_floor_t() {
    LogEnabled = 0;
    std::vector<std::string> rows(48, std::string(48, '#'));
    for (int y = 1; y < 47; ++y)
      for (int x = 1; x < 47; ++x) rows[y][x] = '1';
    system = varune::pre_shared::make_pre_shared<varune::battle::system_t>(true, false);
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, testsupport::ascii_floor(rows));
    unit_row.bytes[16] = 1;
    const std::int32_t row_id = 0x100;
    std::memcpy(unit_row.bytes, &row_id, 4);
  }
  open_floor_t(const open_floor_t&) = delete;
  open_floor_t& operator=(const open_floor_t&) = delete;

  std::shared_ptr<bench_unit_t> add(std::int32_t x, std::int32_t y, std::uint32_t type, std::int32_t dir) {
    vu::object_init_t init;
    init.system = system.get();
    init.id = vu::next_object_id(serial);
    init.row = &unit_row;
    init.x = x;
    init.z = y;
    init.dir = dir;
    init.type = type;
    auto u = std::make_shared<bench_unit_t>(init);
    system->units[u->id] = u;
    return u;
  }
  // Enemies scattered along the top rows until the floor holds count units.
  void fill_to(std::size_t count) {
    for (int i = 0; system->units.size() < count; ++i) add(3 + (i * 7) % 42, 3 + (i * 11) % 4, 0x100u, 0);
  }

  varune::info::unitinf_t unit_row{};
  std::shared_ptr<varune::battle::system_t> system;
  std::int32_t serial = 1;
};

}  // namespace benchsupport
