#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/ports/factory.h"
#include "battle/ports/turn_step.h"
#include "battle/records/btText.h"
#include "battle/setup/creation.h"
#include "battle/setup/drops.h"
#include "battle/floor/floor_select.h"
#include "battle/setup/initial_items.h"
#include "battle/setup/populate.h"
#include "battle/setup/rewards.h"
#include "battle/turn/spawning.h"
#include "battle/turn/summon.h"
#include "battle/unit/carried.h"
#include "battle/unit/factory.h"
#include "battle/unit/enemy.h"
#include "battle/unit/controllers.h"
#include "data/drop_tables.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/record_cells.h"
#include "data/item_calls.h"
#include "data/item_slot.h"
#include "data/save_ports.h"
#include "script/story_state.h"
#include "tests/battle/entry_battle_fixture.h"
#include "tests/support/battle_sim.h"
#include "tests/support/rng_oracle.h"
#include "tests/support/temp_dir.h"
#include "stratum/stage.h"
#include "tools/common/fldpack.h"
#include "vlib/packed_value.h"
#include "vlib/rng.h"

namespace VARUNE_TEST_NS {

using namespace entrytest;
namespace vu = varune::battle::unit;
namespace va = varune::battle::act;

// Unit rows: enemies 0x100 (capturable) and 0x101, a rare enemy 0x102;
// stops 1011..1015 (standing), 1020 (a floor object); traps: plain,
// restricted sub-kind 3, two unique ones, a trap-only one; the marker.
inline std::string populate_unit_rows() {
  return testsupport::fld_table(
      76, {
              "i32:0x100 at:12 i32:1 at:16 i32:1",
              "i32:0x101 at:12 i32:1 at:16 i32:1",
              "i32:0x102 at:12 i32:1 at:16 i32:1 at:72 u8:0x80",
              "i32:0x103 at:16 i32:1",  // kind word 0
              "i32:0x26000001 at:12 i32:6 at:32 i32:1",  // an id summons never take
              "i32:1011 at:12 i32:1 at:16 i32:1",
              "i32:1012 at:12 i32:1 at:16 i32:1",
              "i32:1013 at:12 i32:1 at:16 i32:1",
              "i32:1014 at:12 i32:1 at:16 i32:1",
              "i32:1015 at:12 i32:1 at:16 i32:1",
              "i32:1020 at:12 i32:3 at:16 i32:1",
              "i32:0x1000001 at:12 i32:4 at:16 i32:1 i32:1",
              "i32:0x1000002 at:12 i32:4 at:16 i32:1 i32:3",
              "i32:0x1000003 at:12 i32:4 at:16 i32:1 i32:1 at:71 u8:0x40",
              "i32:0x1000004 at:12 i32:4 at:16 i32:1 i32:1 at:71 u8:0x40",
              "i32:0x1000005 at:12 i32:4 at:16 i32:1 i32:1 at:71 u8:0x04",
              "i32:0x100010A at:12 i32:3 at:16 i32:1",
              "i32:0x110 at:12 i32:1 at:16 i32:1 at:71 u8:0x20",  // a youriki group (270)
              "i32:0x111 at:12 i32:1 at:16 i32:1 at:71 u8:0x20",
              "i32:0x112 at:12 i32:1 at:16 i32:1 at:73 u8:0x04",  // never gives youriki
              // Reward classes 10, 20, 30 and reward items of each slot.
              "i32:10 at:12 i32:1 at:32 i32:1",
              "i32:20 at:12 i32:1 at:32 i32:2",
              "i32:30 at:12 i32:1 at:32 i32:3",
              "i32:0x2000001 at:12 i32:7 at:32 i32:1",
              "i32:0x2000002 at:12 i32:7 at:32 i32:1 at:68 u8:0x02",
              "i32:0x2000003 at:12 i32:7 at:32 i32:2",
              "i32:0x3000001 at:12 i32:8 i32:1",
              "i32:0x4000001 at:12 i32:9",
              "i32:0x6000001 at:8 u32:0x21000060 i32:10",
              "i32:0x6000002 at:8 u32:0x21000061 i32:10",
              "i32:0x6000003 at:8 u32:0x21000062 i32:10",
              "i32:0x6000004 at:8 u32:0x21000063 i32:10",
              // Floor items of categories 1 and 6; the rare drops.
              "i32:0x21000001 at:8 u32:0x21000020 i32:10 i32:1",
              "i32:0x21000002 at:12 i32:6 i32:1 at:28 i32:5",
              "i32:0x6300001 at:12 i32:10", "i32:0x6300002 at:12 i32:10", "i32:0x6300003 at:12 i32:10",
              "i32:0x6300004 at:12 i32:10", "i32:0x6300005 at:12 i32:10", "i32:0x6300006 at:12 i32:10",
              "i32:0x6300007 at:12 i32:10", "i32:0x6300008 at:12 i32:10",
          });
}

// A floor row: serial, level, stage, floor number and type, then the count
// pairs (items total at 46, traps 78, room stops 80, passage stops 82,
// enemies 94) and race weights of columns 1 and 2.
struct floor_row_spec_t {
  std::int32_t serial = 0;
  std::int32_t level = 5;
  std::uint32_t stage = 0x25000001;
  std::uint16_t number = 1;
  std::uint8_t type = 0;
  std::int8_t traps[2] = {0, 0};
  std::int8_t room_stops[2] = {0, 0};
  std::int8_t passage_stops[2] = {0, 0};
  std::int8_t enemies[2] = {1, 1};
  float weight1 = 1.0f;
  float weight2 = 0.0f;
  float chances[2] = {0.0f, 0.0f};  // youkon or youriki, percent
  std::uint8_t amounts[2] = {0, 0};  // ordinary and boss youkon
  std::vector<int> items = {};        // item count pairs from byte 44
};
inline std::string floor_row_text(const floor_row_spec_t& r) {
  auto i8 = [](int v) { return " i8:" + std::to_string(v); };
  char head[96];
  std::snprintf(head, sizeof head, "i32:%d i32:%d u32:%u u16:%u u8:%u at:20 u32:1", r.serial, r.level, r.stage,
                r.number, r.type);
  std::string items = " at:44";
  for (int v : r.items) items += i8(v);
  return std::string(head) + items + " at:78" + i8(r.traps[0]) + i8(r.traps[1]) + i8(r.room_stops[0]) + i8(r.room_stops[1]) +
         i8(r.passage_stops[0]) + i8(r.passage_stops[1]) + " at:84 f32:" + std::to_string(r.chances[0]) +
         " f32:" + std::to_string(r.chances[1]) + " u8:" + std::to_string(r.amounts[0]) + " u8:" +
         std::to_string(r.amounts[1]) + " at:94" + i8(r.enemies[0]) + i8(r.enemies[1]) +
         " at:100 f32:" + std::to_string(r.weight1) + " f32:" + std::to_string(r.weight2);
}

// A drop row: id, levels 1..99, a fixed step (0: never fixed), a band of
// the given weight in percent over levels 1..99, in every normal mode.
inline std::string drop_row(std::uint32_t id, std::int32_t step, std::int32_t percent) {
  char b[128];
  std::snprintf(b, sizeof b, "u32:0x%08x i16:1 i16:99 i32:%d at:16 i16:1 i16:99 i16:%d i16:%d at:32 u8:1", id, step,
                percent, percent);
  return b;
}

// Script variables by name for the reminiscence flags.
// Two rooms joined by two passages of 12 cells each.
inline const std::vector<std::string> kRoomsAndPassages = {
    "##################",  //
    "#111............2#",  //
    "#111############2#",  //
    "#111............2#",  //
    "##################",
};

class named_variables_t : public varune::data::story_save_port_t {
 public:
  std::uint64_t script_variable(const std::string& name) override {
    const auto it = values.find(name);
    return it == values.end() ? 0 : it->second;
  }
  std::map<std::string, std::uint64_t> values;
};

class PopulateTest : public EntryBattleTest {
 protected:
  void SetUp() override {
    EntryBattleTest::SetUp();
    root.write("program/data/btUnit.dat", populate_unit_rows());
    varune::info::unit_table().unload();
    previous_port_ = varune::data::set_story_save_port(&variables);
    varune::data::dungeon_store().seeds[0] = 0x2545F491u;
    floors({});
    drops({});
  }
  void TearDown() override {
    varune::data::set_story_save_port(previous_port_);
    for (auto* t : {&varune::info::floor_table()}) t->unload();
    varune::info::dropped_table().unload();
    varune::info::capture_table().unload();
    varune::info::reminiscence_table().unload();
    varune::stratum::field_table().unload();
    EntryBattleTest::TearDown();
  }
  // The header row (columns 1 and 2: enemies 0x100 and 0x102), then the
  // floors of dungeon 1 (1001..1003) and 2001, with `extra` replacing rows
  // of the same serial.
  void floors(const std::vector<floor_row_spec_t>& extra) {
    std::map<std::int32_t, floor_row_spec_t> rows;
    for (std::int32_t serial : {1001, 1002, 1003, 2001}) {
      floor_row_spec_t r;
      r.serial = serial;
      r.number = static_cast<std::uint16_t>(serial % 1000);
      rows[serial] = r;
    }
    for (const auto& r : extra) rows[r.serial] = r;
    // Every floor's stage is "cave" (the name after the rows).
    std::string text = "format FLD1\nrow_size 168\nrow u32:0x80000000 at:100 f32:256 f32:258\n";
    for (const auto& [serial, r] : rows) text += "row " + floor_row_text(r) + "\n";
    text += "tail 6361766500\n";
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    root.write("program/data/btFloor.dat", std::string(bytes.begin(), bytes.end()));
    varune::info::floor_table().unload();
  }
  void drops(const std::vector<std::string>& rows) {
    std::vector<std::string> all = rows;
    if (all.empty()) all.push_back(drop_row(0x7FFFFFFF, 0, 0));
    root.write("program/data/btDropped.dat", testsupport::fld_table(36, all));
    varune::info::dropped_table().unload();
  }
  void captures(const std::vector<std::string>& rows) {
    root.write("program/data/btCapture.dat", testsupport::fld_table(32, rows));
    varune::info::capture_table().unload();
  }
  // Reminiscence rows {id, mask of the order numbers it allows}.
  void reminiscence(const std::vector<std::pair<std::int32_t, std::uint32_t>>& rows) {
    std::vector<std::string> text;
    for (const auto& [id, mask] : rows) text.push_back("i32:" + std::to_string(id) + " u32:" + std::to_string(mask));
    root.write("program/data/btReminiscence.dat", testsupport::fld_table(16, text));
    varune::info::reminiscence_table().unload();
  }
  // A battle on `floor` standing on floor `serial` (number and type from
  // its row's spec).
  vb::system_t& on_floor(const std::vector<std::string>& floor, std::int32_t serial, std::uint32_t type = 0) {
    return stand_on(make(floor), serial, type);
  }
  vb::system_t& stand_on(vb::system_t& s, std::int32_t serial, std::uint32_t type = 0) {
    const varune::info::floorinf_t* row = varune::info::floor_table().find(serial);
    s.floor_entry.floor_row = row;
    s.floor_entry.floor_serial = serial;
    s.floor_entry.floor_level = row ? row->level() : 0;
    s.floor_entry.floor_word = static_cast<std::int32_t>((row ? row->floor_number() : 1u) | (type << 16));
    s.difficulty = &difficulty;
    return s;
  }
  std::vector<std::uint32_t> enemy_types() const {
    std::vector<std::uint32_t> out;
    for (const auto& r : ports.factory->records) out.push_back(r.type);
    return out;
  }
  std::vector<std::int32_t> made_rows() const {
    std::vector<std::int32_t> out;
    for (const auto& r : ports.factory->records) out.push_back(r.row ? r.row->id() : 0);
    return out;
  }
  std::vector<std::int32_t> lower_rows() const {
    std::vector<std::int32_t> out;
    for (const auto& r : ports.factory->lower_requests) out.push_back(r.row ? r.row->id() : 0);
    return out;
  }
  void config(const std::vector<std::pair<std::int32_t, double>>& reals) {
    std::vector<std::int64_t> cells(256, 0);
    for (std::int32_t id : varune::kConfigGuardIds) cells[static_cast<std::size_t>(id)] = varune::kConfigGuardValue;
    varune::value_writer_t w = varune::value_writer_t::array();
    for (std::size_t id = 0; id < cells.size(); ++id) {
      const auto it = std::find_if(reals.begin(), reals.end(), [&](const auto& p) { return p.first == std::int32_t(id); });
      if (it != reals.end()) w.write(it->second);
      else if (cells[id] != 0) w.write(cells[id]);
      else w.write_null();
    }
    const std::vector<std::uint8_t> bytes = w.finish();
    varune::config_store().load_from(bytes.data(), bytes.size());
  }

  varune::info::difficultyinf_t difficulty{};
  named_variables_t variables;
  varune::data::story_save_port_t* previous_port_ = nullptr;
};

// ---- floor tables ----

TEST_F(PopulateTest, FloorRowAtOffsetStaysInItsDungeon) {
  const struct {
    std::int32_t serial, offset, expected;
  } cases[] = {
      {1001, 0, 1001},   // the current floor
      {1001, 2, 1003},   // two floors before the end: the dungeon's last row
      {1003, 2, 1003},   // the last floor: the current row
      {1002, 5, 1003},   // steps back to the deepest existing floor
      {1003, -1, 1002},  //
      {1001, -3, 1001},  // 998..1000 lie in another block or do not exist
      {2001, -1, 2001},  // 2000 is not a floor
  };
  for (const auto& c : cases) {
    vb::system_t& s = on_floor(kThreeRooms, c.serial);
    const varune::info::floorinf_t* row = s.floor_row_at_offset(c.offset);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id(), c.expected) << c.serial << " " << c.offset;
  }
}

TEST_F(PopulateTest, DepthTableTakesTheFirstThresholdAtLeastTheFloorNumber) {
  // Entries {threshold, four offsets}: {2: +0,+1,+0,+0}, {5: +2,...}; the
  // table ends at a zero threshold.
  auto set_entry = [&](std::size_t i, std::uint16_t threshold, std::int8_t column0, std::int8_t column1) {
    const std::size_t at = 76 + 6 * i;
    difficulty.bytes[at] = static_cast<std::uint8_t>(threshold);
    difficulty.bytes[at + 1] = static_cast<std::uint8_t>(threshold >> 8);
    difficulty.bytes[at + 2] = static_cast<std::uint8_t>(column0);
    difficulty.bytes[at + 3] = static_cast<std::uint8_t>(column1);
  };
  set_entry(0, 2, 0, 1);
  set_entry(1, 5, 2, 2);
  // Floor number 1: entry 0 (2 >= 1), offset 0.
  EXPECT_EQ(vb::enemy_table_row(on_floor(kThreeRooms, 1001))->id(), 1001);
  // Floor number 2 equals the first threshold: still entry 0.
  floors({{.serial = 1002, .number = 2}});
  EXPECT_EQ(vb::enemy_table_row(on_floor(kThreeRooms, 1002))->id(), 1002);
  // Floor number 3: entry 1, +2 from 1001 gives 1003.
  floors({{.serial = 1001, .number = 3}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  EXPECT_EQ(vb::enemy_table_row(s)->id(), 1003);
  // Cached until the next floor load.
  set_entry(1, 5, 0, 0);
  EXPECT_EQ(vb::enemy_table_row(s)->id(), 1003);
  s.enemy_table_row.reset();
  EXPECT_EQ(vb::enemy_table_row(s)->id(), 1001);
  // All thresholds below the depth: offset 0.
  floors({{.serial = 1001, .number = 9}});
  set_entry(1, 5, 2, 2);
  EXPECT_EQ(vb::enemy_table_row(on_floor(kThreeRooms, 1001))->id(), 1001);
  // A floor of kind 0x25100008 reads the second column; the object row its
  // byte 113.
  floors({{.serial = 1001, .stage = 0x25100008, .number = 1}});
  difficulty.bytes[113] = 1;
  difficulty.bytes[121] = 2;
  vb::system_t& special = on_floor(kThreeRooms, 1001);
  EXPECT_EQ(vb::difficulty_column(special.floor_entry), 1);
  EXPECT_EQ(vb::enemy_table_row(special)->id(), 1002);
  EXPECT_EQ(vb::object_table_row(special)->id(), 1002);
  EXPECT_EQ(vb::extra_table_row(special)->id(), 1003);
  EXPECT_EQ(vb::reward_table_row(special)->id(), 1001);
}

// ---- initial enemies ----

TEST_F(PopulateTest, ExplicitCountsBelowOneTouchNothing) {
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  const auto rtrap = s.rtrap.x, rlocate = s.rlocate.x, reloc = s.reloc.x;
  const auto dungeon = varune::data::dungeon_store().seeds[0];
  for (std::int32_t count : {0, -1, INT32_MIN + 1})
    for (std::int32_t kind : {0, 1, 2}) EXPECT_FALSE(vb::do_BTL_AddInitialEnemy(s, kind, count));
  EXPECT_EQ(s.rtrap.x, rtrap);
  EXPECT_EQ(s.rlocate.x, rlocate);
  EXPECT_EQ(s.reloc.x, reloc);
  EXPECT_EQ(varune::data::dungeon_store().seeds[0], dungeon);
  EXPECT_TRUE(ports.factory->records.empty());
}

TEST_F(PopulateTest, DefaultCountsComeFromTheRowOrTheRooms) {
  // Without a floor row: rooms - 1, at least 1.
  for (const auto& [floor, expected] : {std::pair{kSmallRoom, 1u}, std::pair{kFourRooms, 3u}}) {
    vb::system_t& s = on_floor(floor, 1001);
    vb::enemy_races(s);  // the races of the floor, then no row
    s.floor_entry.floor_row = nullptr;
    ports.factory->records.clear();
    EXPECT_TRUE(vb::do_BTL_AddInitialEnemy(s, 0, INT32_MIN));
    EXPECT_EQ(ports.factory->records.size(), expected);
  }
  // With a row (2..4): a uniform draw from rtrap.
  floors({{.serial = 1001, .enemies = {2, 4}}});
  vb::system_t& s = on_floor(kFourRooms, 1001);
  varune::xorshift64_t expected = s.rtrap;
  const std::int32_t count = varune::uniform_int(expected, 2, 4);
  ports.factory->records.clear();
  EXPECT_TRUE(vb::do_BTL_AddInitialEnemy(s, 0, INT32_MIN));
  EXPECT_EQ(s.rtrap.x, expected.x);
  EXPECT_EQ(ports.factory->records.size(), static_cast<std::size_t>(count));
  // Two enemies never share a cell: the first one's cell leaves the list.
  std::set<std::pair<std::int32_t, std::int32_t>> cells;
  for (const auto& r : ports.factory->records) cells.insert({r.x, r.z});
  EXPECT_EQ(cells.size(), ports.factory->records.size());
}

TEST_F(PopulateTest, AttemptLimitsGrowWithTheCount) {
  ports.factory->refuse = true;
  for (const auto& [count, attempts] : {std::pair{1, 6u}, std::pair{2, 8u}, std::pair{3, 9u}, std::pair{10, 20u}}) {
    vb::system_t& s = on_floor(kFourRooms, 1001);
    ports.factory->records.clear();
    EXPECT_FALSE(vb::do_BTL_AddInitialEnemy(s, 0, count));
    EXPECT_EQ(ports.factory->records.size(), attempts) << count;
  }
}

TEST_F(PopulateTest, MutantKindsAndTheReservation) {
  constexpr std::uint32_t plain = 0x100, mutant = 0xC00;
  // Kind 1: only the first enemy.
  vb::do_BTL_AddInitialEnemy(on_floor(kFourRooms, 1001), 1, 3);
  EXPECT_EQ(enemy_types(), (std::vector<std::uint32_t>{mutant, plain, plain}));
  // Kind 2: all or none, by configuration 79.
  for (const auto& [chance, type] : {std::pair{1.0, mutant}, std::pair{0.0, plain}}) {
    config({{79, chance}});
    ports.factory->records.clear();
    vb::do_BTL_AddInitialEnemy(on_floor(kFourRooms, 1001), 2, 3);
    EXPECT_EQ(enemy_types(), (std::vector<std::uint32_t>(3, type))) << chance;
  }
  // A reserved mutant that succeeds (divisor 1: p = 1) adds an enemy.
  config({{117, 1.0}, {118, 1.0}});
  captures({"i32:0x100"});
  varune::data::add_kill(0x100);
  ports.factory->records.clear();
  vb::system_t& s = on_floor(kFourRooms, 1001);
  s.mutant_reserved = 1;
  const std::uint32_t before = varune::data::dungeon_store().uints[varune::data::kDungeonMutantCountWord];
  EXPECT_TRUE(vb::do_BTL_AddInitialEnemy(s, 0, 2));
  EXPECT_EQ(enemy_types(), (std::vector<std::uint32_t>{mutant, plain, plain}));
  EXPECT_EQ(varune::data::dungeon_store().uints[varune::data::kDungeonMutantCountWord], before + 1);
  EXPECT_EQ(s.mutant_reserved, 1) << "never cleared here";
  // Kind 1 ignores the reservation.
  ports.factory->records.clear();
  vb::do_BTL_AddInitialEnemy(on_floor(kFourRooms, 1001), 1, 2);
  EXPECT_EQ(enemy_types().size(), 2u);
  // A failing trial still spends the reservation: one draw for the call.
  config({{117, 1e9}, {118, 1e9}});
  ports.factory->records.clear();
  vb::system_t& t = on_floor(kFourRooms, 1001);
  t.mutant_reserved = 1;
  varune::xorshift32_t once{varune::data::dungeon_store().seeds[0]};
  once.draw_unit();
  EXPECT_TRUE(vb::do_BTL_AddInitialEnemy(t, 0, 3));
  EXPECT_EQ(enemy_types(), (std::vector<std::uint32_t>(3, plain)));
  EXPECT_EQ(varune::data::dungeon_store().seeds[0], once.x);
  // Without a capture row no mutant comes, and the count stays.
  config({{117, 1.0}, {118, 1.0}});
  captures({"i32:0x555"});
  ports.factory->records.clear();
  vb::system_t& u = on_floor(kFourRooms, 1001);
  u.mutant_reserved = 1;
  vb::do_BTL_AddInitialEnemy(u, 0, 2);
  EXPECT_EQ(enemy_types(), (std::vector<std::uint32_t>(2, plain)));
}

TEST_F(PopulateTest, MutantDivisorFollowsTheFloorLevel) {
  // Divisor 12 at level 1, 6 at level 55; level 28 lies half-way: 9. With
  // mutant_count 1 the chance is 1/81; count the draws that succeed.
  config({{115, 1.0}, {116, 55.0}, {117, 12.0}, {118, 6.0}});
  captures({"i32:0x100"});
  varune::data::add_kill(0x100);
  floors({{.serial = 1001, .level = 28}});
  vb::system_t& s = on_floor(kFourRooms, 1001);
  int hits = 0;
  const int trials = 4000;
  for (int i = 0; i < trials; ++i) {
    varune::data::dungeon_store().uints[varune::data::kDungeonMutantCountWord] = 1;
    std::int32_t target = 1;
    vb::mutant_context_t context{0, true, &s, &target};
    if (vb::roll_mutant(context, 0x100)) ++hits;
    EXPECT_FALSE(context.reserved);
  }
  EXPECT_NEAR(static_cast<double>(hits) / trials, 1.0 / 81.0, 0.008);
}

// The mutant count is the dungeon record's first saved element: a save and
// load keep it, and the roll after the load divides by it.
TEST_F(PopulateTest, MutantCountIsSavedAndUsedAfterALoad) {
  namespace vd = varune::data;
  captures({"i32:0x100"});
  vd::add_kill(0x100);
  vb::system_t& s = on_floor(kFourRooms, 1001);
  auto count = [] { return vd::dungeon_store_t::body(vd::dungeon_store()).uints[vd::kDungeonMutantCountWord]; };
  auto saved_first_element = [](const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* c = bytes.data();
    const varune::packed_value_t map = varune::packed_parse(c, bytes.data() + bytes.size());
    const varune::packed_value_t* section = map.find("dungeon");
    if (!section || !section->binary().ok) return ~0u;
    const std::uint8_t* d = section->binary().begin;
    const varune::packed_value_t list = varune::packed_parse(d, section->binary().end);
    std::uint32_t v = ~0u;
    vd::cells::read_u32(list.at(0), v);
    return v;
  };
  vd::dungeon_store_t::body_for_change(vd::dungeon_store()).uints[vd::kDungeonMutantCountWord] = 3;
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(vd::write_game_record(bytes));
  EXPECT_EQ(saved_first_element(bytes), 3u);
  vd::dungeon_store_t::body_for_change(vd::dungeon_store()).uints[vd::kDungeonMutantCountWord] = 0;
  const std::uint8_t* cursor = bytes.data();
  ASSERT_TRUE(vd::read_game_record(cursor, bytes.data() + bytes.size()));
  EXPECT_EQ(count(), 3u);

  // Divisor sqrt(1/u) for the coming draw u: with count 3 the chance is u^2
  // (fails), with a count of 0 it would be sqrt(u) (succeeds).
  const double u = varune::xorshift32_t{vd::dungeon_store_t::body(vd::dungeon_store()).seeds[0]}.draw_unit();
  ASSERT_GT(u, 0.0);
  const double v = std::sqrt(1.0 / u);
  config({{117, v}, {118, v}});
  std::int32_t target = 1;
  vb::mutant_context_t context{0, true, &s, &target};
  EXPECT_FALSE(vb::roll_mutant(context, 0x100));
  EXPECT_EQ(count(), 3u);
  // A certain roll counts on from the loaded value, and the next save has it.
  config({{117, 1.0}, {118, 1.0}});
  vb::mutant_context_t sure{0, true, &s, &target};
  EXPECT_TRUE(vb::roll_mutant(sure, 0x100));
  EXPECT_EQ(count(), 4u);
  bytes.clear();
  ASSERT_TRUE(vd::write_game_record(bytes));
  EXPECT_EQ(saved_first_element(bytes), 4u);
}

// ---- stops ----

TEST_F(PopulateTest, StopRangesAndTheFixedList) {
  // Fixed: 1012 (always allowed) and 1011 (flag bit 0); weighted: 1013.
  drops({drop_row(0x260003F4, 1, 0), drop_row(0x260003F3, 1, 0), drop_row(0x260003F5, 0, 100)});
  floors({{.serial = 1001, .room_stops = {0, 0}, .passage_stops = {0, 0}}});
  vb::system_t& s = on_floor(kRoomsAndPassages, 1001);
  const auto rtrap = s.rtrap.x;
  // Room range (0, 0): nothing, no draw; passage range (0, 0): the fixed
  // list still comes (no field record: every stop flag counts as set).
  EXPECT_TRUE(vb::add_initial_stops(s));
  EXPECT_EQ(s.rtrap.x, rtrap);
  EXPECT_EQ(made_rows(), (std::vector<std::int32_t>{1011, 1012})) << "in table order";
  // Without an object-table row: false.
  s.object_table_row = nullptr;
  EXPECT_FALSE(vb::add_initial_stops(s));
  // The field record of the floor's stage "cave" clears stop flag bit 0:
  // 1011 is left out.
  root.write("program/data/btField.dat", testsupport::fld_table(40, {"u32:0x2D000001 hex:43415645 at:38 u8:0x0E"}));
  varune::stratum::field_table().unload();
  ports.factory->records.clear();
  vb::system_t& field = on_floor(kRoomsAndPassages, 1001);
  EXPECT_TRUE(vb::add_initial_stops(field));
  EXPECT_EQ(made_rows(), (std::vector<std::int32_t>{1012}));
  varune::stratum::field_table().unload();
}

TEST_F(PopulateTest, SpecialStop1014IsBoostedByRareColumnsUnlessTheWeatherForbidsIt) {
  // 1014 carries 20 % of the weight; column 2 (enemy 0x102) is rare and the
  // floor gives it weight.
  drops({drop_row(0x260003F4, 0, 80), drop_row(0x260003F6, 0, 20)});
  floors({{.serial = 1001, .room_stops = {3, 3}, .weight2 = 1.0f}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  vb::stop_context_t context{&s, 0, false};
  vb::do_BTL_AddInitialStop(context, 3, 3, false, true, false);
  EXPECT_TRUE(context.result);
  EXPECT_DOUBLE_EQ(s.special_stop_factor, 2.0) << "sqrt(2 + 2)";
  EXPECT_EQ(made_rows().size(), 4u) << "ceil(sqrt(1.2) x 3)";
  // Condition word bit 0x200: no 1014, no boost, the count stays.
  vb::system_t& wet = on_floor(kThreeRooms, 1001);
  wet.condition_word = 0x200;
  ports.factory->records.clear();
  vb::stop_context_t wet_context{&wet, 0, false};
  vb::do_BTL_AddInitialStop(wet_context, 12, 12, false, true, false);
  EXPECT_EQ(made_rows(), (std::vector<std::int32_t>(12, 1012)));
  EXPECT_TRUE(std::isnan(wet.special_stop_factor));
  // Without a rare column the factor is 1.0 and the count stays.
  floors({{.serial = 1001, .room_stops = {3, 3}}});
  vb::system_t& plain = on_floor(kThreeRooms, 1001);
  ports.factory->records.clear();
  vb::stop_context_t plain_context{&plain, 0, false};
  vb::do_BTL_AddInitialStop(plain_context, 3, 3, false, true, false);
  EXPECT_EQ(plain.special_stop_factor, 1.0);
  EXPECT_EQ(made_rows().size(), 3u);
  // A passage call never allows 1013 to 1015.
  EXPECT_FALSE(vb::stop_id_allowed(0x02, 1014));
  EXPECT_TRUE(vb::stop_id_allowed(0x02, 0x26000000 | 1012));
  EXPECT_TRUE(vb::stop_id_allowed(0, 1016));
}

// ---- traps ----

TEST_F(PopulateTest, TrapsKeepTheirRules) {
  // Fixed: the plain trap; weighted: restricted, two unique, the plain.
  drops({drop_row(0x01000001, 1, 0), drop_row(0x01000002, 0, 100), drop_row(0x01000003, 0, 100),
         drop_row(0x01000004, 0, 100), drop_row(0x01000005, 0, 100)});
  // Count 0: the fixed list and the marker still come.
  reminiscence({{7, 0x1}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  EXPECT_EQ(vb::add_initial_trap(s, nullptr, 0, false, 7, true, false), 2);
  EXPECT_EQ(lower_rows(), (std::vector<std::int32_t>{0x1000001, 0x100010A}));
  EXPECT_EQ(varune::data::get_ivalue(39), 1);
  // The order was drawn once and saved in "rem".
  EXPECT_EQ(varune::data::rem_section().at(7), 1);
  // A floor that is not ordinary never gets sub-kinds 3 and 4; after the
  // first unique trap no other unique trap comes.
  for (std::uint64_t seed = 1; seed < 12; ++seed) {
    vb::system_t& t = on_floor(kFourRooms, 1001, 3);
    t.rtrap.x = seed * 0x9E3779B97F4A7C15ull;
    ports.factory->lower_requests.clear();
    vb::add_initial_trap(t, nullptr, 10, false, static_cast<std::int32_t>(0x80000000u), false, false);
    const std::vector<std::int32_t> rows = lower_rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 0x1000002), 0);
    EXPECT_LE(std::count(rows.begin(), rows.end(), 0x1000003) + std::count(rows.begin(), rows.end(), 0x1000004), 1);
    EXPECT_EQ(varune::data::get_ivalue(39), 0) << "no reminiscence given";
  }
}

TEST_F(PopulateTest, ReminiscenceMarkerNeedsAnUncollectedOrder) {
  reminiscence({{7, 0x3}, {8, 0x3}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  vb::draw_reminiscence_order(s);
  const auto order = varune::data::rem_section();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_NE(order.at(7), order.at(8));
  // A second draw from another state changes nothing.
  s.rtrap.x = 12345;
  vb::draw_reminiscence_order(s);
  EXPECT_EQ(varune::data::rem_section(), order);
  // Collected ("Tuisou%02u" set): no marker, variable 39 = 0.
  char name[16];
  std::snprintf(name, sizeof name, "Tuisou%02d", order.at(7));
  variables.values[name] = 1;
  varune::data::set_ivalue(39, 5);
  EXPECT_EQ(vb::add_initial_trap(s, nullptr, 0, false, 7, false, false), 0);
  EXPECT_EQ(varune::data::get_ivalue(39), 0);
  // A reminiscence never drawn places no marker.
  EXPECT_EQ(vb::add_initial_trap(s, nullptr, 0, false, 99, false, false), 0);
}

// ---- drops ----

TEST_F(PopulateTest, KotodamaNeedsTheScriptsAnswerAndAName) {
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  ASSERT_EQ(run("function BTL_GetOpenedKotodama(g) last_group = g; return answer end answer = 1"), "");
  auto& texts = varune::bt_text_table();
  texts.needs_loading = false;
  texts.groups.clear();
  // No name in text group 1: nothing.
  EXPECT_EQ(vb::roll_kotodama(s, 12345, true), 0u);
  EXPECT_EQ(run("return last_group"), "12340");
  texts.groups[1].singles[0x08203034] = varune::text_handle_t("word");
  EXPECT_EQ(vb::roll_kotodama(s, 12345, true), 0x08203034u);
  // Answers other than 0 and 1, or none, give nothing.
  for (const char* answer : {"2", "nil", "'1'"}) {
    run(std::string("answer = ") + answer);
    EXPECT_EQ(vb::roll_kotodama(s, 12345, true), 0u) << answer;
  }
  run("answer = 1");
  // Ordinary: configuration 43 decides, the cancelled switch forbids.
  config({{43, 1.0}});
  EXPECT_EQ(vb::roll_kotodama(s, 12345, false), 0x08203034u);
  config({{43, 0.0}});
  EXPECT_EQ(vb::roll_kotodama(s, 12345, false), 0u);
  config({{43, 1.0}});
  s.zako_kotodama_enabled = false;
  EXPECT_EQ(vb::roll_kotodama(s, 12345, false), 0u);
  s.boss_grab_enabled_a = false;
  EXPECT_EQ(vb::roll_kotodama(s, 12345, true), 0u);
  texts.groups.clear();
  texts.needs_loading = true;
}

// The reward row's youkon counts are signed: a negative count grants none.
TEST_F(PopulateTest, YoukonCountsAreSigned) {
  floors({{.serial = 1001, .chances = {100.0f, 0.0f}, .amounts = {0xFE, 5}}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  EXPECT_EQ(vb::youkon_amount(s, 1), 0);
  EXPECT_EQ(vb::youkon_amount(s, 2), 5);
}

TEST_F(PopulateTest, YoukonFollowsThePoolTheSwitchesAndTheRewardRow) {
  floors({{.serial = 1001, .chances = {100.0f, 0.0f}, .amounts = {3, 9}}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  EXPECT_EQ(vb::roll_youkon(s, true, false), 2);
  EXPECT_EQ(vb::roll_youkon(s, false, false), 1);
  EXPECT_EQ(vb::roll_youkon(s, false, true), 0) << "the second rate is 0 %";
  EXPECT_EQ(vb::youkon_amount(s, 0), 0);
  EXPECT_EQ(vb::youkon_amount(s, 1), 3);
  EXPECT_EQ(vb::youkon_amount(s, 2), 9);
  // The pool at its limit (configuration 179).
  config({{179, 20.0}});
  varune::data::set_ivalue(4, 20);
  EXPECT_EQ(vb::roll_youkon(s, true, false), 0);
  varune::data::set_ivalue(4, 19);
  EXPECT_EQ(vb::roll_youkon(s, true, false), 2);
  // Cancelled boss youkon.
  s.boss_grab_enabled_b = false;
  EXPECT_EQ(vb::roll_youkon(s, true, false), 0);
  // Without a reward row: nothing, and an amount of 1.
  s.reward_table_row = nullptr;
  EXPECT_EQ(vb::roll_youkon(s, false, false), 0);
  EXPECT_EQ(vb::youkon_amount(s, 1), 1);
}

TEST_F(PopulateTest, GroupYourikiComesWithTheLastLivingMemberOncePerFloor) {
  // Youriki limit 5 (configuration 190 = 1, 191 = 5); ordinary chance 0 %,
  // so only the boss rules give youriki.
  config({{190, 1.0}, {191, 5.0}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  auto first = put(0x100, 1, 1, 0x110);
  auto second = put(0x100, 2, 1, 0x111);
  first->general = 1;
  EXPECT_EQ(vb::roll_youriki(s, 0x110, *first, false), 0) << "another member lives";
  second->life_value = 0.0;
  EXPECT_EQ(vb::roll_youriki(s, 0x110, *first, false), 2);
  EXPECT_EQ(s.lyriki, (std::set<std::int32_t>{270}));
  EXPECT_EQ(vb::roll_youriki(s, 0x110, *first, false), 0) << "once per floor";
  // Without the event flag the group rule never wins; a mutant or ranked
  // unit takes the boss rules.
  auto third = put(0x100, 3, 1, 0x100);
  EXPECT_FALSE(vb::wins_group_youriki(s, *third));
  EXPECT_EQ(vb::roll_youriki(s, 0x100, *third, false), 0);
  third->type = 0xC00;
  EXPECT_EQ(vb::roll_youriki(s, 0x100, *third, false), 2);
  s.boss_grab_enabled_c = false;
  EXPECT_EQ(vb::roll_youriki(s, 0x100, *third, false), 0);
  s.boss_grab_enabled_c = true;
  // The limit reached, a row that never gives youriki, id 0.
  varune::data::keyed_section_t::entries(varune::data::game_record().cvalet)[0x100] = 5;
  EXPECT_EQ(vb::roll_youriki(s, 0x100, *third, false), 0);
  EXPECT_EQ(vb::roll_youriki(s, 0x112, *third, false), 0);
  EXPECT_EQ(vb::roll_youriki(s, 0, *third, false), 0);
}

// ---- initial items ----

TEST_F(PopulateTest, ItemCountsAreTrimmedToTheTotal) {
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  // Counts that fit: rtrap is not touched.
  s.rtrap.x = 77;
  vb::item_counts_t fits{5, 2, 0, 0, 0, 0, 3};
  vb::trim_item_counts(s, fits);
  EXPECT_EQ(fits, (vb::item_counts_t{5, 2, 0, 0, 0, 0, 3}));
  EXPECT_EQ(s.rtrap.x, 77u);
  // Total 2 of categories 1 and 6 (three each): on floor 1 category 1
  // loses less often; on floor 5 (or on a floor that is not ordinary) both
  // alike.
  const auto kept_by = [&](std::uint32_t word) {
    s.floor_entry.floor_word = static_cast<std::int32_t>(word);
    long first = 0, sixth = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
      s.rtrap.x = seed * 0x9E3779B97F4A7C15ull;
      vb::item_counts_t counts{2, 3, 0, 0, 0, 0, 3};
      vb::trim_item_counts(s, counts);
      EXPECT_EQ(counts[1] + counts[6], 2);
      first += counts[1];
      sixth += counts[6];
    }
    return std::pair{first, sixth};
  };
  const auto [early_first, early_sixth] = kept_by(1);
  EXPECT_GT(early_first, 2 * early_sixth);
  const auto [late_first, late_sixth] = kept_by(5);
  EXPECT_NEAR(static_cast<double>(late_first) / (late_first + late_sixth), 0.5, 0.1);
  const auto [event_first, event_sixth] = kept_by(1 | (4u << 16));
  EXPECT_NEAR(static_cast<double>(event_first) / (event_first + event_sixth), 0.5, 0.1);
}

TEST_F(PopulateTest, InitialItemsComeFromTheRareDropsTheFixedAndTheDrawnLists) {
  // Fixed: the category-6 item; drawn: both items.
  drops({drop_row(0x21000002, 1, 0), drop_row(0x21000001, 0, 100), drop_row(0x21000002, 0, 100)});
  const auto rows = [](const std::vector<vb::initial_item_t>& plan) {
    std::vector<std::int32_t> out;
    for (const auto& item : plan) out.push_back(item.row->id());
    return out;
  };
  // Total 3, category 1 two items, category 6 none: the fixed item, then
  // two drawn of category 1.
  floors({{.serial = 1001, .items = {3, 3, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0}}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  const auto before = varune::data::rdrp_section().first.engine.x;
  EXPECT_EQ(rows(vb::plan_initial_items(s, false)), (std::vector<std::int32_t>{0x21000002, 0x21000001, 0x21000001}));
  EXPECT_EQ(varune::data::rdrp_section().first.engine.x, before) << "rare chance 0: rdrp untouched";
  // List mode: each drawn entry whose category has a positive maximum, once.
  floors({{.serial = 1001, .items = {0, 3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}});
  vb::system_t& listed = on_floor(kThreeRooms, 1001);
  EXPECT_EQ(rows(vb::plan_initial_items(listed, true)),
            (std::vector<std::int32_t>{0x21000002, 0x21000001, 0x21000002}))
      << "the fixed item, then each drawn entry once";
  // A total below 1: nothing, not even a certain rare drop or the fixed item.
  const float certain = 1.0f;
  std::memcpy(difficulty.bytes + 140, &certain, sizeof certain);
  floors({{.serial = 1001, .items = {0, 0, 2, 2}}});
  vb::system_t& none = on_floor(kThreeRooms, 1001);
  EXPECT_TRUE(vb::plan_initial_items(none, false).empty());
  // With a total the rare drop comes first.
  floors({{.serial = 1001, .items = {1, 1}}});
  const std::vector<std::int32_t> rare = rows(vb::plan_initial_items(on_floor(kThreeRooms, 1001), false));
  ASSERT_FALSE(rare.empty());
  EXPECT_GE(rare.front(), 0x6300001);
  EXPECT_LE(rare.front(), 0x6300008);
  // Without an item-table row: nothing; the script function reports that
  // nothing lay down.
  vb::system_t& bare = on_floor(kThreeRooms, 1001);
  bare.enemy_table_row = nullptr;
  EXPECT_TRUE(vb::plan_initial_items(bare, false).empty());
  EXPECT_FALSE(vb::add_initial_item(bare, false));
}

// ---- rewards ----

// The first room spans (4, 6) to (9, 10), half-open.
inline const std::vector<std::string> kOffsetRoom = {
    "###########",  //
    "###########",  //
    "###########",  //
    "###########",  //
    "###########",  //
    "###########",  //
    "####11111##",  //
    "####11111##",  //
    "####11111##",  //
    "####11111##",  //
    "###########",
};

TEST_F(PopulateTest, RewardSlotsFollowTheGradesOrder) {
  drops({drop_row(0x02000001, 0, 100), drop_row(0x02000002, 0, 100), drop_row(0x02000003, 0, 100),
         drop_row(0x03000001, 0, 100), drop_row(0x04000001, 0, 100), drop_row(0x06000001, 0, 100),
         drop_row(0x06000002, 0, 100), drop_row(0x06000003, 0, 100), drop_row(0x06000004, 0, 100),
         drop_row(0x05000001, 0, 100)});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  const auto ids = [](const vb::reward_plan_t& plan) {
    std::vector<std::int32_t> out;
    for (const auto& c : plan.items) out.push_back(c.id);
    return out;
  };
  // Grade 1 (variable 13 unset): nine items in slot order 4, 5, 6, 0, 0, 0,
  // 7, 3, 3; the flagged weapon is excluded when asked.
  const vb::reward_plan_t plan = vb::plan_reward_items(s, {3, 2}, 9, 0, true, 0.0f);
  EXPECT_EQ(ids(plan), (std::vector<std::int32_t>{0x4000001, 0x6000001, 0x6000002, 0x2000001, 0x2000001, 0x2000001,
                                                  0x6000003, 0x3000001, 0x3000001}));
  EXPECT_EQ(plan.direction, 4) << "a direction outside 0..7";
  EXPECT_EQ(plan.position, (int_point_t{3, 2}));
  // Without the exclusion the flagged weapon takes part.
  const std::vector<std::int32_t> all = ids(vb::plan_reward_items(s, {3, 2}, 1, 0, false, 0.0f));
  EXPECT_EQ(std::count(all.begin(), all.end(), 0x2000002), 1);
  // Grade 3: slots 0 and 1 take two weapons each, no charms.
  varune::data::set_ivalue(13, 7);
  EXPECT_EQ(ids(vb::plan_reward_items(s, {3, 2}, 1, 0, true, 0.0f)),
            (std::vector<std::int32_t>{0x4000001, 0x2000003, 0x2000003, 0x2000001, 0x2000001, 0x3000001, 0x3000001}));
  varune::data::set_ivalue(13, 0);
}

TEST_F(PopulateTest, RewardsLeaveTheItemEnginesAsTheyWere) {
  drops({drop_row(0x02000001, 0, 40), drop_row(0x03000001, 0, 40), drop_row(0x04000001, 0, 40)});
  vb::system_t& s = on_floor(kOffsetRoom, 1001);
  s.ritem.x = 0x1234567;
  s.racqs[0].x = 99;
  const vb::reward_plan_t first = vb::plan_reward_items(s, {2, 2}, 3, 0, false, 1.0f);
  EXPECT_EQ(s.ritem.x, 0x1234567u);
  EXPECT_EQ(s.racqs[0].x, 99u);
  const vb::reward_plan_t second = vb::plan_reward_items(s, {2, 2}, 3, 0, false, 1.0f);
  ASSERT_EQ(first.items.size(), second.items.size());
  for (std::size_t i = 0; i < first.items.size(); ++i) EXPECT_EQ(first.items[i].id, second.items[i].id);
  // An unset position looks around half the first room's extent.
  const vb::reward_plan_t unset =
      vb::plan_reward_items(s, {INT32_MIN, INT32_MIN}, 3, 0, false, 0.0f);
  EXPECT_EQ(unset.position, (int_point_t{2, 1}));
  EXPECT_EQ(vb::plan_reward_items(on_floor(kNoRooms, 1001), {INT32_MIN, 5}, 3, 0, false, 0.0f).position,
            (int_point_t{0, 5}));
}

TEST_F(PopulateTest, BonusRareItemsFollowTheExpectation) {
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  const auto set_expectation = [&](float p) { std::memcpy(difficulty.bytes + 124, &p, sizeof p); };
  set_expectation(2.4f);
  int thirds = 0;
  const int trials = 2000;
  for (int i = 0; i < trials; ++i) {
    s.ritem.x = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1);
    const vb::reward_plan_t plan = vb::plan_reward_items(s, {1, 1}, 4, 0, false, 1.0f);
    ASSERT_GE(plan.bonus_ids.size(), 2u);
    ASSERT_LE(plan.bonus_ids.size(), 3u);
    for (std::int32_t id : plan.bonus_ids) EXPECT_TRUE(id >= 0x6300001 && id <= 0x6300008) << id;
    thirds += plan.bonus_ids.size() == 3 ? 1 : 0;
  }
  EXPECT_NEAR(static_cast<double>(thirds) / trials, 0.4, 0.05);
  // The gate below the float epsilon, or no floor row: none.
  EXPECT_TRUE(vb::plan_reward_items(s, {1, 1}, 4, 0, false, 1e-8f).bonus_ids.empty());
  s.floor_entry.floor_row = nullptr;
  EXPECT_TRUE(vb::plan_reward_items(s, {1, 1}, 4, 0, false, 1.0f).bonus_ids.empty());
}

TEST_F(PopulateTest, RewardGrantsAKotodamaOrAYoukon) {
  floors({{.serial = 1001, .chances = {100.0f, 100.0f}, .amounts = {3, 9}}});
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  // Group 0: neither.
  EXPECT_EQ(vb::do_BTL_AddRewardItem(s, {1, 1}, 4, 0, false, 0.0f), 0);
  // No kotodama answer: the boss youkon (byte 93).
  EXPECT_EQ(vb::do_BTL_AddRewardItem(s, {1, 1}, 4, 12345, false, 0.0f), -9);
  // With the boss youkon cancelled only a kotodama can come.
  s.boss_grab_enabled_b = false;
  EXPECT_EQ(vb::do_BTL_AddRewardItem(s, {1, 1}, 4, 12345, false, 0.0f), 0);
  auto& texts = varune::bt_text_table();
  texts.needs_loading = false;
  texts.groups.clear();
  texts.groups[1].singles[0x08203034] = varune::text_handle_t("word");
  ASSERT_EQ(run("function BTL_GetOpenedKotodama(g) return 1 end"), "");
  EXPECT_EQ(vb::do_BTL_AddRewardItem(s, {1, 1}, 4, 12345, false, 0.0f), 2);
  texts.groups.clear();
  texts.needs_loading = true;
}

// ---- script functions ----

TEST_F(PopulateTest, ScriptFunctionsPopulateTheBattlesFloor) {
  // Without a battle.
  EXPECT_EQ(run("return _BTL_AddInitialEnemy(0, 2), _BTL_AddInitialRescueEnemy(7), BTL_AddInitialStop(),"
                " _BTL_AddInitialTrap(false, 1), BTL_ReserveMutant(), BTL_ReserveZako(), _BTL_BossGrabCanceller()"),
            "false,false,false,false,false,false,false");
  EXPECT_EQ(run("return _BTL_AddRescuedItem(1, 2, 3)"), "false");
  EXPECT_NE(run("return _BTL_AddRescuedItem(1, 2)").find("#3 is '[no object]'; 'number' expected."),
            std::string::npos);
  // The rescue enemy places what _BTL_AddInitialEnemy(0, 1) places.
  std::vector<std::string> placed[2];
  for (int i = 0; i < 2; ++i) {
    stand_on(battle(kThreeRooms), 1001);
    ports.factory->records.clear();
    EXPECT_EQ(run(i == 0 ? "return _BTL_AddInitialRescueEnemy(7)" : "return _BTL_AddInitialEnemy(0, 1)"), "true");
    for (const auto& call : calls("unit_factory_port::make_enemy")) placed[i].push_back(call);
    vb::do_BTL_Release();
    ports.log.clear();
  }
  EXPECT_EQ(placed[0], placed[1]);
  EXPECT_EQ(placed[0].size(), 1u);
  // Stops: true when either call placed something (here the passage
  // call's fixed list).
  drops({drop_row(0x260003F4, 1, 0)});
  vb::system_t& s = stand_on(battle(kRoomsAndPassages), 1001);
  EXPECT_EQ(run("return BTL_AddInitialStop()"), "true");
  drops({});
  EXPECT_EQ(run("return BTL_AddInitialStop()"), "false");
  // The switches.
  EXPECT_EQ(run("return BTL_ReserveMutant(), BTL_ReserveZako(), _BTL_ZakoKotodamaCanceller(),"
                " _BTL_ZakoYoukonCanceller(), _BTL_ZakoYourikiCanceller()"),
            "true,true,true,true,true");
  EXPECT_EQ(s.mutant_reserved, 1);
  EXPECT_TRUE(s.zako_reserved);
  EXPECT_FALSE(s.zako_kotodama_enabled || s.zako_youkon_enabled || s.zako_youriki_enabled);
  EXPECT_TRUE(s.boss_grab_enabled_a && s.boss_grab_enabled_b && s.boss_grab_enabled_c);
  EXPECT_EQ(run("return _BTL_BossGrabCanceller()"), "true");
  EXPECT_FALSE(s.boss_grab_enabled_a || s.boss_grab_enabled_b || s.boss_grab_enabled_c);
  // Traps: the boolean may be nil, the number is needed.
  EXPECT_EQ(run("return _BTL_AddInitialTrap(nil, -2147483648)"), "false");
  EXPECT_NE(run("return _BTL_AddInitialTrap(true)").find("#2 is '[no object]'; 'number' expected."),
            std::string::npos);
}

// ---- items lying on the floor ----

void know_item(std::int32_t id, std::uint8_t state, std::uint8_t seen) {
  auto& d = varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store());
  varune::data::known_items_t::items(d.known)[id] = varune::data::known_item_t{state, seen};
}

TEST_F(PopulateTest, SelectItemMarksKindsTheDungeonKnowsRevealed) {
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  const varune::info::unitinf_t& r = row(0x21000001);
  know_item(0x21000001, 2, 1);
  know_item(0x21000002, 2, 0);
  struct case_t {
    std::int32_t mode;
    std::int32_t id;
    std::uint32_t flags;
    std::uint32_t expected;
  };
  const case_t cases[] = {
      {2, 0x21000001, 0x00, 0x10},  // revealed and seen: revealed
      {0, 0x21000001, 0x08, 0x10},  // concealed becomes revealed
      {3, 0x21000001, 0x10, 0x10},
      {4, 0x21000001, 0x18, 0x18},  // both bits: left alone
      {1, 0x21000001, 0x00, 0x00},  // mode 1 skips the mark
      {6, 0x21000001, 0x08, 0x08},  // and so do modes above 5
      {5, 0x21000001, 0x00, 0x10},  // mode 5 without reveal bits
      {5, 0x21000001, 0x08, 0x08},  // mode 5 with them: skipped
      {2, 0x21000002, 0x00, 0x00},  // revealed but never seen
      {2, 0x21000003, 0x00, 0x00},  // unknown kind
      {2, 0, 0x00, 0x00},           // no item
  };
  std::int32_t previous = 0;
  for (const case_t& c : cases) {
    varune::data::item_t item;
    item.id = c.id;
    item.flags = c.flags;
    item.count = 1;
    const std::int32_t version = s.lowers.version;
    const vb::made_item_t made = vb::add_select_item(s, r, {2, 2}, c.mode, item, nullptr);
    ASSERT_NE(made.object, nullptr);
    EXPECT_EQ(made.object->item.flags, c.expected) << "mode " << c.mode << " flags " << c.flags;
    EXPECT_EQ(made.object->item.id, c.id);
    EXPECT_EQ(*made.object->x, 2);
    EXPECT_NE(s.lowers.version, version) << "the floor-object index moved";
    EXPECT_EQ(made.object->id & 0xFF000000u, 0x20000000u);
    if (previous != 0) {
      EXPECT_EQ(made.object->id, previous + 1) << "one handle sequence";
    }
    previous = static_cast<std::int32_t>(made.object->id);
  }
  EXPECT_EQ(s.lowers.size(), std::size(cases));
  // A factory that makes nothing: an empty pair, nothing indexed.
  ports.factory->refuse = true;
  const vb::made_item_t none = vb::add_select_item(s, r, {2, 2}, 2, varune::data::item_t{}, nullptr);
  EXPECT_EQ(none.object, nullptr);
  EXPECT_EQ(none.command, nullptr);
  EXPECT_EQ(s.lowers.size(), std::size(cases));
}

TEST_F(PopulateTest, InitialItemsLieOnTheCellsThePlanChose) {
  // The fixed kind-6 item, two of category 1 and an armour (kind 8,
  // category 7).
  drops({drop_row(0x21000002, 1, 0), drop_row(0x21000001, 0, 100), drop_row(0x03000001, 0, 100)});
  floors({{.serial = 1001, .items = {4, 4, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}}});
  const auto planned = vb::plan_initial_items(on_floor(kThreeRooms, 1001), false);
  ASSERT_EQ(planned.size(), 4u);
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  const auto racqs = s.racqs;
  EXPECT_TRUE(vb::add_initial_item(s, false));
  const auto& made = ports.factory->item_requests;
  ASSERT_EQ(made.size(), planned.size()) << "every planned item lies down";
  std::set<std::pair<int, int>> cells;
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i].row->id(), planned[i].row->id());
    EXPECT_EQ(made[i].item.id, made[i].row->id());
    EXPECT_EQ(made[i].item.info, made[i].row);
    cells.insert({made[i].x, made[i].z});
    switch (made[i].row->type()) {
      case 6: EXPECT_EQ(made[i].item.count, 5) << "the row's default stack"; break;
      case 8: EXPECT_TRUE(made[i].item.is_equipment()); EXPECT_EQ(made[i].item.owner(), 0); break;
      default: EXPECT_EQ(made[i].item.count, 1);
    }
    // The reveal state is settled (the dungeon record now knows the kind).
    EXPECT_NE(varune::data::keyed_c_count(varune::data::dungeon_store(), made[i].item.id) & 0xFF, 0);
  }
  EXPECT_EQ(cells.size(), made.size()) << "no two items share a cell";
  EXPECT_EQ(s.lowers.size(), made.size());
  EXPECT_NE(s.racqs[0].x, racqs[0].x) << "the attributes roll on racqs";
  // The same seeds lay the same floor.
  std::vector<std::string> first;
  for (const auto& call : calls("unit_factory_port::make_item")) first.push_back(call.substr(call.find(" row=")));
  ports.log.clear();
  ports.factory->item_requests.clear();
  EXPECT_TRUE(vb::add_initial_item(on_floor(kThreeRooms, 1001), false));
  std::vector<std::string> second;
  for (const auto& call : calls("unit_factory_port::make_item")) second.push_back(call.substr(call.find(" row=")));
  EXPECT_EQ(first, second);
  // A factory that makes nothing: false.
  ports.factory->refuse = true;
  EXPECT_FALSE(vb::add_initial_item(on_floor(kThreeRooms, 1001), false));
}

TEST_F(PopulateTest, RewardItemsFallAroundThePointAndKeepTheEngines) {
  drops({drop_row(0x02000001, 0, 100), drop_row(0x03000001, 0, 100), drop_row(0x04000001, 0, 100),
         drop_row(0x06000001, 0, 100), drop_row(0x06000002, 0, 100), drop_row(0x06000003, 0, 100)});
  vb::system_t& s = on_floor(kOffsetRoom, 1001);
  const auto ritem = s.ritem;
  const auto racqs = s.racqs;
  rec->calls.clear();
  EXPECT_EQ(vb::do_BTL_AddRewardItem(s, {6, 8}, 2, 0, false, 0.0f), 0);
  EXPECT_EQ(s.ritem.x, ritem.x);
  EXPECT_EQ(s.racqs[0].x, racqs[0].x);
  const auto& made = ports.factory->item_requests;
  std::vector<std::int32_t> ids;
  std::set<std::pair<int, int>> cells;
  for (const auto& r : made) {
    ids.push_back(r.item.id);
    cells.insert({r.x, r.z});
    EXPECT_LE(std::abs(r.x - 6) + std::abs(r.z - 8), 4) << "around the point";
  }
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0x4000001, 0x6000001, 0x6000002, 0x2000001, 0x2000001, 0x2000001,
                                            0x6000003, 0x3000001, 0x3000001}));
  EXPECT_EQ(cells.size(), made.size());
  ASSERT_EQ(s.lowers.size(), made.size());
  // Seen and identified; each falls and then shows its name.
  for (std::int32_t id : {0x4000001, 0x2000001}) {
    EXPECT_EQ(varune::data::keyed_c_count(varune::data::dungeon_store(), id), 0x0102) << id;
  }
  for (const auto& entry : s.lowers.entries) {
    const auto* item = dynamic_cast<const vu::litem_t*>(entry.object.get());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE((item->item.flags & varune::data::item_t::identified) != 0);
  }
  // Each item's actor is named as it is made, and again once it fell.
  std::size_t falls = 0, names = 0, actor_names = 0, watches = 0;
  for (const auto& call : rec->calls) {
    falls += call.label == "set_height" ? 1 : 0;
    const bool name = call.label == "set_footer_text";
    actor_names += name && call.parent == "add_actor" ? 1 : 0;
    names += name && call.parent != "add_actor" ? 1 : 0;
    watches += call.label == "watch_chain" ? 1 : 0;
  }
  EXPECT_EQ(falls, made.size());
  EXPECT_EQ(actor_names, made.size());
  EXPECT_EQ(names, made.size());
  EXPECT_EQ(watches, made.size());
}

TEST_F(PopulateTest, ScriptsLayTheSelectedItemAndCarryAnEnemy) {
  namespace vd = varune::data;
  EXPECT_EQ(run("return _BTL_AddSelectItem(1, 1), _BTL_CarryEnemy(5)"), "false,false") << "without a battle";
  vb::system_t& s = stand_on(battle(kThreeRooms), 1001);
  EXPECT_EQ(run("return _BTL_AddSelectItem(1, 1)"), "false") << "nothing selected";
  // The selected slot of the item store lies down where asked (+2), its
  // flags and count kept, placement mode 2 (a known kind shows revealed).
  vd::item_store_t& items = vd::game_record().items;
  vd::item_t slot;
  slot.id = 0x21000001;
  slot.flags = 0x08;
  slot.count = 3;
  vd::item_store_t::slots_for_change(items).push_back(slot);
  know_item(0x21000001, 2, 1);
  vd::select_item(&items, 0);
  EXPECT_EQ(run("return _BTL_AddSelectItem(0, 0)"), "true");
  ASSERT_EQ(ports.factory->item_requests.size(), 1u);
  const vb::item_request_t first = ports.factory->item_requests[0];
  EXPECT_EQ(first.x, 2);
  EXPECT_EQ(first.z, 2);
  EXPECT_EQ(first.item.count, 3);
  EXPECT_EQ(first.item.flags, 0x10u);
  EXPECT_EQ(first.item.info, &row(0x21000001));
  // An unset point takes a room cell.
  EXPECT_EQ(run("return _BTL_AddSelectItem(-2147483648, -2147483648)"), "true");
  ASSERT_EQ(ports.factory->item_requests.size(), 2u);
  const vb::item_request_t& second = ports.factory->item_requests[1];
  EXPECT_GE(room_of({second.x, second.z}), 0);
  EXPECT_EQ(s.lowers.size(), 2u);
  // A kind without a unit row: false.
  vd::item_store_t::slots_for_change(items)[0].id = 0x7777;
  vd::select_item(&items, 0);
  EXPECT_EQ(run("return _BTL_AddSelectItem(0, 0)"), "false");

  // The carried enemy: a plain enemy of a kind-1 row may not be carried; a
  // ranked one (foe bit 0x02) may, and the slot keeps its saved form.
  const auto plain = put(0x100, 1, 1, 0x100);
  const auto ranked = put(0x200, 5, 1, 0x101);
  vu::carried_enemy_t& carried = *vu::carried_enemy_store();
  carried = {};
  EXPECT_EQ(run("return _BTL_CarryEnemy(" + std::to_string(plain->id) + ")"), "false");
  EXPECT_FALSE(carried.held);
  EXPECT_EQ(run("return _BTL_CarryEnemy(12345)"), "false") << "no such unit";
  vd::select_item(&items, 0);
  EXPECT_EQ(run("return _BTL_CarryEnemy(" + std::to_string(ranked->id) + ")"), "true");
  EXPECT_TRUE(carried.held);
  EXPECT_EQ(carried.row_id, 0x101);
  EXPECT_FALSE(carried.saved.empty());
  EXPECT_EQ(vd::selected_item(vd::selected_item_ref()), nullptr) << "the selection is cleared";
  // A row whose kind word is 0 may be carried too.
  const auto kindless = put(0x100, 9, 1, 0x103);
  EXPECT_EQ(run("return _BTL_CarryEnemy(" + std::to_string(kindless->id) + ")"), "true");
  carried = {};
}

TEST_F(PopulateTest, SummonCandidatesAreItemKindsOfTheCallersGroup) {
  drops({drop_row(0x02000001, 0, 100), drop_row(0x02000003, 0, 50), drop_row(0x03000001, 0, 0),
         drop_row(0x26000001, 0, 100), drop_row(0x100, 0, 100), drop_row(0x02000002, 0, 100)});
  const auto collect = [](std::int32_t group) {
    vb::step::summon_candidates_t c;
    c.level = 5;
    c.group = group;
    vb::step::collect_summon_candidates(0, c);
    std::vector<std::int32_t> ids;
    double sum = 0.0;
    for (const auto& [weight, r] : c.entries) {
      ids.push_back(r->id());
      EXPECT_GT(weight, 0.0);
      sum += weight;
    }
    EXPECT_DOUBLE_EQ(c.total, sum);
    return ids;
  };
  // Group 1: both class-7 rows of that group; the top byte 38 never.
  EXPECT_EQ(collect(1), (std::vector<std::int32_t>{0x2000001, 0x2000002}));
  EXPECT_EQ(collect(2), (std::vector<std::int32_t>{0x2000003}));
  // Group 0: the kind-8 row has weight 0 and 0x100 is no item kind.
  EXPECT_TRUE(collect(0).empty());
  drops({drop_row(0x7FFFFFFF, 0, 0)});
  EXPECT_TRUE(collect(1).empty()) << "no candidate rows";
}

// ---- a whole floor, headless ----

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PopulateSim, TheSameSeedsPopulateTheSameFloor) {
  std::ifstream in(testsupport::source_path("fixtures/battle/sim_populate.scb"), std::ios::binary);
  std::stringstream script;
  script << in.rdbuf();
  testsupport::battle_sim_options_t options;
  options.script = script.str();
  options.script_name = "sim_populate.scb";
  options.frames = 3;
  const testsupport::battle_sim_result_t first = testsupport::run_battle_sim(options);
  ASSERT_TRUE(first.ok) << first.error << "\n" << first.transcript;
  const testsupport::battle_sim_result_t second = testsupport::run_battle_sim(options);
  EXPECT_EQ(first.transcript, second.transcript) << "cells, rows and handles repeat";
  const std::string& t = first.transcript;
  EXPECT_EQ(occurrences(t, "made make_enemy(id="), 4u) << t;
  EXPECT_EQ(occurrences(t, " row=256 "), 3u) << "three enemies";
  EXPECT_EQ(occurrences(t, " row=1012 "), 1u) << "one room stop";
  EXPECT_EQ(occurrences(t, "made make_lower(handle="), 2u) << "two traps";
  EXPECT_EQ(occurrences(t, "made make_item(handle="), 2u) << "two items";
  // Difficulty 1 takes the object tables of the next floor: four traps.
  options.script = "SetVar(\"Difficulty\", 1)\n" + options.script;
  const testsupport::battle_sim_result_t harder = testsupport::run_battle_sim(options);
  varune::story::variables().script.erase("Difficulty");
  ASSERT_TRUE(harder.ok) << harder.error;
  EXPECT_EQ(occurrences(harder.transcript, "made make_lower(handle="), 4u) << harder.transcript;
  EXPECT_EQ(occurrences(harder.transcript, " row=256 "), 3u) << "the enemy tables stay";
}

TEST_F(PopulateTest, InitialEnemiesWithPassive84TakeTheirDisguise) {
  // 0x100 may disguise as 0x101..0x102 (chance 1.0 beside a lower one);
  // 0x101 holds a chance of 0; the hiding condition has a row of its own.
  const std::vector<std::string> passive_rows = {
      testsupport::passive_row(0x100, 84, 0x101, 0x102, 0.25f), testsupport::passive_row(0x100, 84, 0x101, 0x102, 1.0f),
      testsupport::passive_row(0x101, 84, 0x100, 0x100, 0.0f), testsupport::passive_row(0x24000019, 7)};
  root.write("program/data/btPassive.dat", testsupport::fld_table(48, passive_rows));
  varune::info::passive_table().unload();
  vb::system_t& s = on_floor(kFourRooms, 1001);
  vu::unit_factory_t real;
  const auto enemy = [&](std::int32_t id, std::uint32_t type, std::int32_t general = 0) {
    vu::object_init_t init = vu::unit_init_from_parameters(s, varune::info::unit_table().find(id), 2, 2, 4, type, nullptr);
    init.general = general;
    return std::dynamic_pointer_cast<vu::enemy_unit_t>(real.make_enemy(init, 1, 0));
  };
  const auto appearance = [&] { return s.interface->make_wait_time(0.0); };
  const auto hidden = [](const vu::unit_t& u) {
    const auto ids = u.condition_ids();
    return std::find(ids.begin(), ids.end(), 0x24000019) != ids.end();
  };

  // Without the hiding condition's row nothing happens.
  root.write("program/data/btCondition.dat", testsupport::fld_table(54, {"i32:0x24000001"}));
  varune::info::condition_table().unload();
  auto plain = enemy(0x100, 0x100);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(vb::disguise_initial_enemy(s, {plain, appearance()}));
  root.write("program/data/btCondition.dat", testsupport::fld_table(54, {"i32:0x24000019"}));
  varune::info::condition_table().unload();

  // Not disguised: a mutant, a boss, the event flag, no appearance command,
  // a chance of 0, no passive 84.
  EXPECT_FALSE(vb::disguise_initial_enemy(s, {enemy(0x100, 0xC00), appearance()}));
  // A mutant as the battle makes one: the type word marks it.
  vb::install_unit_factory(std::make_shared<vu::unit_factory_t>());
  const vb::system_t::entered_unit_t made_mutant =
      s.make_npc_unit(row(0x100), {2, 2}, 4, 1, 1, false, true, true, nullptr, 0, 0);
  vb::install_unit_factory(ports.factory);
  ASSERT_NE(made_mutant.unit, nullptr);
  EXPECT_FALSE(vb::disguise_initial_enemy(s, {made_mutant.unit, appearance()}));
  EXPECT_FALSE(vb::disguise_initial_enemy(s, {enemy(0x100, 0x200), appearance()}));
  EXPECT_FALSE(vb::disguise_initial_enemy(s, {enemy(0x100, 0x100, 1), appearance()}));
  EXPECT_FALSE(vb::disguise_initial_enemy(s, {enemy(0x100, 0x100), nullptr}));
  auto never = enemy(0x101, 0x100);
  EXPECT_FALSE(vb::disguise_initial_enemy(s, {never, appearance()}));
  EXPECT_TRUE(vb::logic::npc_controller(*never).disguise.has_value()) << "the record is made for the trial";
  EXPECT_FALSE(vb::disguise_initial_enemy(s, {enemy(0x102, 0x100), appearance()}));
  EXPECT_FALSE(hidden(*plain));

  // Disguised: the largest chance (1.0) succeeds; the condition for good,
  // the identity of the record's unit id, and the look and the shown name
  // chained after the appearance.
  rec->calls.clear();
  ASSERT_TRUE(vb::disguise_initial_enemy(s, {plain, appearance()}));
  const std::int32_t as = vb::logic::npc_controller(*plain).disguise->unit;
  EXPECT_TRUE(as == 0x101 || as == 0x102) << as;
  EXPECT_EQ(vb::logic::disguise_of(*plain).unit, as) << "the one record";
  EXPECT_TRUE(hidden(*plain));
  EXPECT_EQ(plain->shown_identity.kind, 3);
  EXPECT_EQ(plain->shown_identity.row, varune::info::unit_table().find(as));
  EXPECT_FALSE(plain->mutant());
  const std::string dump = rec->dump();
  EXPECT_NE(dump.find("change_look(unit=" + std::to_string(plain->id) + " picture=0 scale=1 second_scale=1"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("kind=3 row=" + std::to_string(as) + " big=0) <- make_wait_time"), std::string::npos) << dump;
  EXPECT_NE(dump.find("change_shown_name(unit=" + std::to_string(plain->id)), std::string::npos) << dump;
  EXPECT_NE(dump.find(") <- change_look"), std::string::npos) << dump;

  // The initial enemies go through the rule (the factory's doubles are no
  // enemies of this kind, so they keep their look).
  rec->calls.clear();
  EXPECT_TRUE(vb::do_BTL_AddInitialEnemy(on_floor(kFourRooms, 1001), 0, 2));
  EXPECT_EQ(rec->dump().find("change_look"), std::string::npos);
  varune::info::passive_table().unload();
  varune::info::condition_table().unload();
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST_F(PopulateTest, DifficultyIdsPickTheColumnOfTheOffsetRows) {
  // Reward offsets by column on floor 1002: 0, +1, -1, +5.
  difficulty.bytes[116] = 0;
  difficulty.bytes[117] = 1;
  difficulty.bytes[118] = static_cast<std::uint8_t>(-1);
  difficulty.bytes[119] = 5;
  const struct {
    std::uint32_t stage;
    std::int32_t column, expected;
  } cases[] = {
      {0x25000001, 0, 1002},
      {0x25100008, 1, 1003},
      {0x25100009, 2, 1001},  // a negative offset walks upward
      {0x2510000A, 3, 1003},  // 1007..1004 do not exist
      {0x2510000B, 0, 1002},
  };
  for (const auto& c : cases) {
    floors({{.serial = 1002, .stage = c.stage, .number = 2}});
    vb::system_t& s = on_floor(kThreeRooms, 1002);
    EXPECT_EQ(vb::difficulty_column(s.floor_entry), c.column) << std::hex << c.stage;
    ASSERT_NE(vb::reward_table_row(s), nullptr);
    EXPECT_EQ(vb::reward_table_row(s)->id(), c.expected) << std::hex << c.stage;
  }
}

TEST_F(PopulateTest, InitialEnemiesTakeTheNearestFreeCellOrTheCandidateList) {
  // A room of 14 x 3 cells and rock: a wanted cell in the rock is more than
  // seven cells from any free cell.
  const std::vector<std::string> floor = {
      "############################",  //
      "#11111111111111#############",  //
      "#11111111111111#############",  //
      "#11111111111111#############",  //
      "############################",
  };
  constexpr std::int32_t kUnset = static_cast<std::int32_t>(0x80000000u);
  {
    // The wanted cell is taken: the first free spiral cell (facing down
    // first) is taken, and the enemy faces the wanted cell.
    vb::system_t& s = on_floor(floor, 1001);
    put(vu::friend_player, 1, 2);
    put(0x100, 5, 2);
    ports.factory->records.clear();
    vb::spawn_request_t request;
    request.cell = {5, 2};
    ASSERT_TRUE(vb::spawn_enemy(s, request).unit);
    ASSERT_EQ(ports.factory->records.size(), 1u);
    EXPECT_EQ(ports.factory->records[0].x, 5);
    EXPECT_EQ(ports.factory->records[0].z, 3);
    EXPECT_EQ(ports.factory->records[0].dir, 0) << "up, towards the wanted cell";
  }
  // Without a wanted cell the list keeps six cells from the player (x 8 and
  // beyond: 21 cells); after a failed search it holds every room cell (42,
  // the player's too: the placement test refuses it). The enemy's cell
  // leaves the list.
  for (const bool wanted : {false, true}) {
    SCOPED_TRACE(wanted);
    vb::system_t& s = on_floor(floor, 1001);
    put(vu::friend_player, 1, 2);
    ports.factory->records.clear();
    std::optional<std::vector<std::int32_t>> cells;
    vb::spawn_request_t request;
    request.cell = wanted ? int_point_t{26, 2} : int_point_t{kUnset, kUnset};
    request.cells = &cells;
    ASSERT_TRUE(vb::spawn_enemy(s, request).unit);
    ASSERT_TRUE(cells.has_value());
    EXPECT_EQ(cells->size(), wanted ? 41u : 20u);
    const auto* f = s.stratum->get();
    const bool near_player = std::any_of(cells->begin(), cells->end(), [&](std::int32_t c) { return f->point_of(c).x < 8; });
    EXPECT_EQ(near_player, wanted);
    const std::int32_t taken = f->cell_of({ports.factory->records[0].x, ports.factory->records[0].z});
    EXPECT_EQ(std::count(cells->begin(), cells->end(), taken), 0);
  }
}

// The item calls' re-roll with the engines start-up registers: while a
// battle exists it draws from the battle's acquisition engines and settles
// the item against the known items (a kind first met, configuration 38 at
// 0: recorded hidden, the item unidentified); with no battle (the camp)
// the program's engines draw and the item is identified at once, the known
// items left alone.
TEST_F(PopulateTest, EquipmentReRollsDrawFromTheRunningBattleOrTheProgram) {
  namespace vd = varune::data;
  constexpr std::int32_t kSword = 0x2000001;
  vb::install_battle_item_engines();
  vd::game_record_t& record = vd::game_record();
  record.items.limit = 10;
  auto known = [] { return vd::known_items_t::items(vd::dungeon_store_t::body(vd::dungeon_store()).known); };
  auto reroll = [&] {
    vd::item_t sword;
    vd::item_slot_view_t::init(sword, row(kSword), 0);
    record.items.value = {sword};
    vd::select_item(&record.items, 0);
    EXPECT_TRUE(vd::item_calls_t::reroll_selected_equipment(1001));
    return record.items.value.at(0).flags & (vd::item_t::identified | vd::item_t::unidentified);
  };

  vb::system_t& s = stand_on(battle(kThreeRooms), 1001);
  const auto engines = s.racqs;
  const std::uint64_t program = vd::item_calls_t::program_context().append.x;
  EXPECT_EQ(reroll(), vd::item_t::unidentified);
  EXPECT_NE(s.racqs[0].x, engines[0].x) << "the battle's append engine stepped";
  EXPECT_EQ(vd::item_calls_t::program_context().append.x, program);
  ASSERT_EQ(known().count(kSword), 1u);
  EXPECT_EQ(known().at(kSword).state, 1);

  system.reset();
  vb::do_BTL_Release();
  ASSERT_EQ(vb::current_system(), nullptr);
  vd::known_items_t::items(vd::dungeon_store_t::body_for_change(vd::dungeon_store()).known).clear();
  EXPECT_EQ(reroll(), vd::item_t::identified);
  EXPECT_NE(vd::item_calls_t::program_context().append.x, program) << "the program's engine stepped";
  EXPECT_TRUE(known().empty());
  vd::item_calls_t::set_battle_items_port(nullptr);
}

// The step's spawn through the turn-step port the game runs: at the
// interval, one enemy of the floor's races joins the battle on a free room
// cell six or more cells from the player, with its add_unit_actor_t order.
TEST_F(PopulateTest, TheSpawnStepAddsOneEnemyThroughTheGamesPort) {
  const std::vector<std::string> floor = {
      "################",  //
      "#11111111111111#",  //
      "#11111111111111#",  //
      "#11111111111111#",  //
      "################",
  };
  vb::system_t& s = on_floor(floor, 1001);
  vb::install_turn_step(nullptr);
  world.serial = 100;  // the doubles' ids lie beyond the ones the battle gives
  const auto player = put(vu::friend_player, 1, 2);
  put(0x100, 10, 2);
  s.spawning = true;
  s.spawn_record = {10, 1, 1, 0};  // every 10 turns while at most one enemy stands
  ports.factory->records.clear();
  namespace vs = varune::battle::step;
  va::order_list_t orders;
  std::int32_t refresh = 0;
  s.turn_second = 31;
  vs::spawn_step(s, orders, player, refresh);
  EXPECT_TRUE(orders.empty()) << "not at the interval";

  s.turn_second = 30;
  vs::spawn_step(s, orders, player, refresh);
  ASSERT_EQ(orders.size(), 1u);
  const auto* add = dynamic_cast<const va::add_unit_actor_t*>(orders[0].get());
  ASSERT_NE(add, nullptr);
  const std::shared_ptr<vu::unit_t> fresh = add->battle_unit.lock();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(s.units.count(fresh->id), 1u) << "the battle holds the new unit";
  EXPECT_EQ(s.units.size(), 3u);
  ASSERT_EQ(made_rows(), (std::vector<std::int32_t>{0x100})) << "the floor's race";
  EXPECT_NE(fresh->type_word().foe_flags(), 0u);
  EXPECT_EQ(add->unit, player->id);
  EXPECT_EQ(add->appearance, 1);
  EXPECT_EQ(refresh, -1);
  const vu::area_t& at = fresh->has_area_t::area;
  EXPECT_EQ(add->x, at.x0);
  EXPECT_EQ(add->y, at.y0);
  EXPECT_GE(at.x0, 8) << "six cells from the player";
  EXPECT_FALSE(at.x0 == 10 && at.y0 == 2) << "not on the standing enemy";
  EXPECT_GE(room_of({at.x0, at.y0}), 0);

  // Two enemies now stand: above the cap, the next interval adds none.
  orders.clear();
  s.turn_second = 40;
  vs::spawn_step(s, orders, player, refresh);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(s.units.size(), 3u);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// The random rules of placement and reward candidates, against the
// reference generator: a direction is one output mod 8 (eight divides
// 2^32, so no output is refused); a chance is u = (g1 + g2 * 2^32) / 2^64
// from two outputs, true when u < p.
TEST_F(PopulateTest, PlacementAndRewardDrawsFollowTheBattlesGenerators) {
  namespace o = testsupport::oracle;
  const auto output = [](std::uint64_t& x) {
    x = o::xorshift64(x);
    return static_cast<double>(static_cast<std::uint32_t>(x));
  };
  for (const std::uint64_t seed : {1ull, 0x2545F4914F6CDD1Dull, 0xDEADBEEFCAFEBABEull}) {
    SCOPED_TRACE(seed);
    vb::system_t& s = on_floor(kSmallRoom, 1001);
    s.rlocate.x = seed;
    int_point_t point{2, 2};  // a given cell is kept
    std::uint32_t dir = 8;
    EXPECT_TRUE(s.choose_placement_cell(row(0x100), point, dir, {}, 0.0));
    const std::uint64_t next = o::xorshift64(seed);
    EXPECT_EQ(dir, static_cast<std::uint32_t>(next) % 8u);
    EXPECT_EQ(s.rlocate.x, next);
  }
  // One weapon row at 50 %: offered when its chance succeeds on ritem.
  drops({drop_row(0x02000001, 0, 50)});
  std::int32_t offered = 0;
  // u by hand (a short script over the same formula): 0.0469, 0.4802,
  // 0.7557, 0.0095, 0.5782, 0.8869.
  for (const std::uint64_t seed : {1ull, 0xDEADBEEFCAFEBABEull, 0x1234567ull, 0x9E3779B97F4A7C15ull, 99ull,
                                   0x600DF00Dull}) {
    SCOPED_TRACE(seed);
    vb::system_t& s = on_floor(kThreeRooms, 1001);
    const varune::info::dropped_row_t& drop = varune::info::dropped_table().rows()[0];
    const double p = varune::data::level_band_t::value_at(drop, s.floor_entry.floor_level);
    ASSERT_GT(p, 0.0);
    ASSERT_LT(p, 1.0);
    s.ritem.x = seed;
    std::uint64_t x = seed;
    const double g1 = output(x), g2 = output(x);
    const bool expected = (g1 + g2 * 4294967296.0) / 18446744073709551616.0 < p;
    vb::reward_slots_t slots = vb::reward_slots_for(1);
    vb::collect_reward_candidates(s, false, 1, slots);
    EXPECT_EQ(slots[0].items.size(), expected ? 1u : 0u);
    EXPECT_EQ(s.ritem.x, x) << "two outputs";
    offered += expected ? 1 : 0;
  }
  EXPECT_EQ(offered, 3) << "p 0.5: the seeds below it";
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST_F(PopulateTest, AScriptErrorInTheKotodamaQueryStaysInItsCall) {
  vb::system_t& s = on_floor(kThreeRooms, 1001);
  ASSERT_EQ(run("calls = 0 function BTL_GetOpenedKotodama(g) calls = calls + 1; error('broken') end"), "");
  const int top = lua_gettop(state());
  EXPECT_FALSE(vb::get_opened_kotodama(120).has_value());
  EXPECT_EQ(vb::roll_kotodama(s, 125, true), 0u);
  EXPECT_EQ(lua_gettop(state()), top) << "the stack is as it was";
  EXPECT_EQ(run("return calls"), "2");
  // The battle goes on: the next answer is taken.
  ASSERT_EQ(run("function BTL_GetOpenedKotodama(g) return g / 10 end"), "");
  EXPECT_EQ(vb::get_opened_kotodama(120), std::optional<double>(12.0));
  EXPECT_EQ(lua_gettop(state()), top);
}

}  // namespace VARUNE_TEST_NS
