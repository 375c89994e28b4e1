#pragma once
// Unit doubles for the battle tests until the unit kinds are built: every
// pure operation of unit::unit_t answers from settable fields (level, life,
// condition map, passive source), and a world that makes units with the
// battle's id rule (0x20000000 | serial) and the rows of a tiny unit table
// (tests/data/info/battle_units.dat, made by fldpack from its .fld).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/unit/unit.h"
#include "data/info_tables.h"

namespace testsupport {

namespace vb = varune::battle;

// The rows of tests/data/info/battle_units.dat: id 0x100 size 1; 0x101 size
// 2; 0x102 static (flag byte 70 bit 0x02); 0x103 static and breakable.
class battle_rows_t {
 public:
  battle_rows_t();
  // The row of an id, or null.
  const varune::info::unitinf_t* find(std::int32_t id) const;
  std::size_t size() const { return count_; }

 private:
  std::vector<std::uint8_t> bytes_;
  const varune::info::unitinf_t* first_ = nullptr;
  std::size_t count_ = 0;
};

class unit_double_t : public vb::unit::unit_t {
 public:
  explicit unit_double_t(const vb::unit::object_init_t& init) : unit_t(init) {}

  std::int32_t level() const override { return level_value; }
  std::int32_t shown_level() const override { return level_value; }
  std::int32_t best_level() const override { return best_level_value; }
  std::int32_t level_cap() const override { return level_cap_value; }
  varune::info::level_result_t set_level(std::int32_t n) override;
  varune::info::level_result_t add_exp(std::int32_t) override { return {}; }
  void settle_exp(std::int32_t) override {}
  double life() const override { return life_value; }
  double max_life() const override { return max_life_value; }
  bool set_life_capped(double x, bool cap_flag, double cap) override;
  bool set_life(double x, bool cap_flag) override;
  vb::unit::count_limit_t count_limit() const override { return count_limit_value; }
  void equipment_bonus_for(vb::unit::stats_t& out, const vb::unit::stats_t&) const override {
    out = {0.0, 0.0, 0.0, 0.0};
  }
  void add_equipment_bonus(vb::unit::stats_t&, const vb::unit::stats_t&) const override {}
  const vb::unit::passive_source_t* passive_source() const override {
    return source_override ? source_override : &passives;
  }
  vb::unit::condition_map_t* conditions_for_write() override { return no_condition_map ? nullptr : &condition_map; }
  const vb::unit::condition_map_t* conditions() const override { return no_condition_map ? nullptr : &condition_map; }

  // Moves the unit: the area keeps its size.
  void place(std::int32_t x, std::int32_t y);
  bool is_away() const override { return away_value; }
  // The unit_t rule, then on_form when the form changed.
  bool set_form(const varune::info::unitinf_t* row, bool flag_a, std::uint8_t flag_b) override;

  std::int32_t level_value = 1;
  std::int32_t best_level_value = 1;
  double life_value = 10.0;
  double max_life_value = 10.0;
  vb::unit::condition_map_t condition_map;
  vb::unit::passive_source_t passives;
  // Another source (the player's rule cache, say) and a missing map.
  const vb::unit::passive_source_t* source_override = nullptr;
  bool no_condition_map = false;
  // Calls of set_life_capped and set_life.
  std::int32_t life_writes = 0;
  bool away_value = false;
  std::int32_t level_cap_value = 0x7FFF;
  // The maximum life a level change sets (levels not listed keep it).
  std::map<std::int32_t, double> max_life_at_level;
  // The count limit, also the unit's sight {range, blind}.
  vb::unit::count_limit_t count_limit_value{0, true};
  // Called after a form change (a transformation's new maximum, say).
  std::function<void(unit_double_t&)> on_form;
};

// A table file from fldpack row descriptions ("i32:0x100 at:16 i32:2"), in
// the format of tests/data/info/*.fld; throws on a bad description.
std::string fld_table(std::size_t row_size, const std::vector<std::string>& rows);
// One row description of the passive table (48 B):
// owner, kind, values A-D, X, Y, Z, flag byte.
std::string passive_row(std::int32_t owner, std::int32_t kind, std::int32_t a = 0, std::int32_t b = 0, float x = 0.0f,
                        float y = 0.0f, std::uint8_t flags = 0);

// A floor of units, made in order; ids follow the battle's rule.
class battle_world_t {
 public:
  battle_world_t() = default;

  // A unit of row `row_id` (a row of battle_units.dat) at (x, y) with the
  // type word; seeds derived from the id.
  std::shared_ptr<unit_double_t> add(std::int32_t row_id, std::uint32_t type, std::int32_t x, std::int32_t y,
                                     std::int32_t dir = 4);
  // The same with any row (a table of the program folder, say).
  std::shared_ptr<unit_double_t> add_row(const varune::info::unitinf_t* row, std::uint32_t type, std::int32_t x,
                                         std::int32_t y);
  std::shared_ptr<unit_double_t> find(varune::gameid::UNIT_ID id) const;
  // Units by letter on a text floor (row y, column x), in reading order:
  // 'P' the player, 'V' a valet, 'E' an enemy, all of row 0x100; any other
  // character places nothing.
  std::vector<std::shared_ptr<unit_double_t>> add_letters(const std::vector<std::string>& rows);
  // The first unit with friend_player, or null.
  std::shared_ptr<unit_double_t> player() const;
  // The unit state, one unit per line in id order: id, rows, area, dir,
  // seeds, type, life, general, conditions (kind:id:duration), the
  // controller (kind, trail; ai: goal, entrances, streams) and the hug link.
  std::string dump() const;

  battle_rows_t rows;
  vb::system_t* system = nullptr;  // handed to every unit
  std::int32_t serial = 0;  // the running object counter
  std::map<varune::gameid::UNIT_ID, std::shared_ptr<unit_double_t>> units;
};

// The state of a battle's units and floor objects, one a line, in id
// order, every id written as its rank ("u0", "l2") so that two battles made
// under different ids compare: kind, rows, area, dir, seeds, type, levels,
// life, general, conditions, carried items, stock and form (enemies), the
// controllers' saved fields, the hug link; a trap's no, ext and rem; an
// item's id, flags and count.
std::string unit_state_dump(const vb::system_t& system);

// A real enemy (the unit factory's) of the row at (x, y) with the type
// word, id and seeds from the battle, its life set; put into the battle's
// unit map. Null when no enemy can be made of the row.
std::shared_ptr<vb::unit::unit_t> add_real_enemy(vb::system_t& system, const varune::info::unitinf_t* row,
                                                 std::uint32_t type, std::int32_t x, std::int32_t y, double life);

// Loads game texts: group (0, 1, 2, 6, ...) -> id -> text.
void load_battle_texts(const std::map<std::int32_t, std::map<std::int32_t, std::string>>& groups);

// Records the scene driver's direct sounds ("name volume", "voices n") for
// its life and puts the previous players back afterwards.
class driver_sound_recorder_t {
 public:
  driver_sound_recorder_t();
  ~driver_sound_recorder_t();
  driver_sound_recorder_t(const driver_sound_recorder_t&) = delete;
  driver_sound_recorder_t& operator=(const driver_sound_recorder_t&) = delete;

  std::vector<std::string> played;

 private:
  struct saved_t;
  std::unique_ptr<saved_t> saved_;
};

}  // namespace testsupport
