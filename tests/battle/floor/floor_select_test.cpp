/*
 * Checks how the floor choice walks a dungeon's rows, using the small table the fixture packs: a
 * test enters a row, calls do_BTL_NextFloor with its three options and reads back the serial,
 * floor word and level left in numbered variables. The choice also depends on the dungeon store
 * and the loaded configuration, so inputs such as a jump serial are set before the call. Other
 * tests cover starting a floor by serial, questions about rows, floor names, debug fields and the
 * reminiscence variables.
 */
#include "battle/floor/floor_select.h"

#include <gtest/gtest.h>

#include <sstream>

#include "data/dungeon_records.h"
#include "data/save_ports.h"
#include "tests/battle/floor_fixture.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
using floortest::FloorTest;

class FloorSelect : public FloorTest {
 protected:
  // The floor variables as (serial, floor word, level).
  std::tuple<std::int32_t, std::int32_t, std::int32_t> floor() const {
    return {var(7), var(6), var(18)};
  }
  // A missing row ends only this helper, because ASSERT returns from the function it stands in;
  // the calling test still runs on after the recorded failure.
  void at_row(std::int32_t serial) {
    const varune::info::floorinf_t* row = varune::info::floor_table().find(serial);
    ASSERT_NE(row, nullptr);
    vb::enter_floor_row(*row);
  }
};

// Row 1203 gives two floors. Entering it yields the rest type with the pre-boss flag, the first
// call turns the same serial into the boss type without flags, and the second moves on. There is
// no row 1204, so the next serial is 1205, floor 4, level 8.
TEST_F(FloorSelect, ABossRowIsItsRestFloorFirstThenItsBossFloorThenTheNextRow) {
  at_row(1203);
  EXPECT_EQ(floor(), std::make_tuple(1203, word(3, vb::floor_rest, vb::kFloorPreBoss), 7));
  EXPECT_TRUE(vb::do_BTL_NextFloor(false, false, false));
  EXPECT_EQ(floor(), std::make_tuple(1203, word(3, vb::floor_boss, 0), 7)) << "the same row as its boss floor";
  EXPECT_TRUE(vb::do_BTL_NextFloor(false, false, false));
  EXPECT_EQ(floor(), std::make_tuple(1205, word(4, vb::floor_event, 0), 8));

  // With skip_boss the rest floor is left for the next row.
  at_row(1203);
  EXPECT_TRUE(vb::do_BTL_NextFloor(true, false, false));
  EXPECT_EQ(std::get<0>(floor()), 1205);
}

TEST_F(FloorSelect, AGameModeVariantEntersABossRowAsItsBossFloor) {
  varune::data::set_game_mode(1, 2, 0, 0);
  at_row(1203);
  EXPECT_EQ(var(6), word(3, vb::floor_boss, 0));
}

TEST_F(FloorSelect, TheMonsterOptionByChanceAndByFlag) {
  struct case_t {
    double chance;
    std::int32_t flag;
    std::int32_t serial, type;
  };
  // Cell 78 holds the chance. At 1.0 row 1201 is kept and becomes a monster floor; at 0.0 the call
  // goes on to 1202; at 0.0 with variable 22 set the monster floor comes anyway.
  for (const case_t c : {case_t{1.0, 0, 1201, vb::floor_monster}, case_t{0.0, 0, 1202, vb::floor_normal},
                         case_t{0.0, 1, 1201, vb::floor_monster}}) {
    floortest::load_config({{78, c.chance}});
    at_row(1201);
    varune::data::set_ivalue(22, c.flag);
    EXPECT_TRUE(vb::do_BTL_NextFloor(false, true, false));
    EXPECT_EQ(var(7), c.serial) << c.chance << " " << c.flag;
    EXPECT_EQ(vb::floor_type_of(var(6)), static_cast<std::uint32_t>(c.type)) << c.chance << " " << c.flag;
    if (c.type == vb::floor_monster) {
      EXPECT_EQ(vb::dungeon_floor_values().monster_floor_serial, 1201);
      // The monster floor is left for the next row by the next call.
      EXPECT_TRUE(vb::do_BTL_NextFloor(false, true, false));
      EXPECT_EQ(var(7), 1202);
    }
  }
}

TEST_F(FloorSelect, TheMonsterOptionOnABossFloorClearsOnlyTheMonsterFlag) {
  at_row(1203);
  vb::do_BTL_NextFloor(false, false, false);  // now the boss floor
  varune::data::set_ivalue(22, 1);
  varune::data::set_ivalue(33, 0);
  const auto before = floor();
  // The call returns true though the floor stays as it was, so a true result does not prove an
  // advance. The flag is used up and cannot carry over.
  EXPECT_TRUE(vb::do_BTL_NextFloor(false, true, false));
  EXPECT_EQ(floor(), before);
  EXPECT_EQ(var(22), 0);
}

TEST_F(FloorSelect, EventWinsAndRevertsToNormalOnTheSameRow) {
  at_row(1201);
  floortest::load_config({{78, 1.0}});
  EXPECT_TRUE(vb::do_BTL_NextFloor(true, true, true));
  EXPECT_EQ(floor(), std::make_tuple(1201, word(1, vb::floor_event, 0), 5));
  EXPECT_TRUE(vb::do_BTL_NextFloor(false, false, false));
  EXPECT_EQ(floor(), std::make_tuple(1201, word(1, vb::floor_normal, 0), 5)) << "no advance";
}

TEST_F(FloorSelect, AJumpSerialSelectsThatRowOrTheNextLargerOneAndIsCleared) {
  for (const auto& [jump, expected] : {std::pair{1205, 1205}, std::pair{1204, 1205}, std::pair{1202, 1202}}) {
    at_row(1201);
    varune::data::set_ivalue(33, jump);
    EXPECT_TRUE(vb::do_BTL_NextFloor(false, false, false));
    EXPECT_EQ(var(7), expected) << jump;
    EXPECT_EQ(var(33), 0);
  }
}

TEST_F(FloorSelect, NoFloorOrNoFurtherRowGivesFalseButTheJumpAndSummonValuesAreCleared) {
  {
    // Plants a summon flag and a count of 4, so the false and 0 read afterwards come from the
    // call. Variables 6 and 7 are still zero from the fixture, which means no floor is current.
    varune::data::dungeon_t& d = varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store());
    d.flags[1] = true;
    d.ints[5] = 4;
  }
  varune::data::set_ivalue(33, 1205);
  EXPECT_FALSE(vb::do_BTL_NextFloor(false, false, false));
  EXPECT_EQ(var(33), 0);
  EXPECT_FALSE(vb::dungeon_floor_values().floor_summon_flag);
  EXPECT_EQ(vb::dungeon_floor_values().floor_summon_count, 0);
  EXPECT_EQ(var(6), 0);

  at_row(3001);
  const auto before = floor();
  EXPECT_FALSE(vb::do_BTL_NextFloor(false, false, false)) << "past the last row";
  EXPECT_EQ(floor(), before);
}

TEST_F(FloorSelect, InitFloorSetsTheModeAndCopiesTheRow) {
  testsupport::LogCapture log;
  // 0x4D2 is 1234, which lies between rows 1206 and 3001. A jump would go up to the next row, but
  // here the serial must match exactly; a miss returns 0 and logs it in hex.
  EXPECT_EQ(vb::do_BTL_InitFloor(0x4D2, true, 3, false), 0);
  EXPECT_TRUE(log.contains("battle\\btSystem(-1): error: floor not found. 4d2")) << log.utf8();
  EXPECT_EQ(var(7), 0) << "the variables stay";

  EXPECT_EQ(vb::do_BTL_InitFloor(3001, false, 3, false), 0x2510000A);
  EXPECT_EQ(varune::data::game_mode_state().mode, 0) << "without with_mode";
  EXPECT_EQ(vb::do_BTL_InitFloor(3001, true, 3, true), 0x2510000A);
  const varune::data::game_mode_state_t& mode = varune::data::game_mode_state();
  EXPECT_EQ(mode.mode, 3);
  EXPECT_EQ(mode.maze_rank, 3);
  EXPECT_EQ(mode.maze_value, 3);
  EXPECT_EQ(mode.maze_flag, 1);
  EXPECT_EQ(mode.plain, 0);
  EXPECT_EQ(floor(), std::make_tuple(3001, word(1, vb::floor_normal, 0), 1));
}

TEST_F(FloorSelect, FloorQuestions) {
  EXPECT_EQ(vb::floor_number_of(12345), 12345) << "a missing serial gives itself";
  EXPECT_EQ(vb::floor_number_of(1203), 3);
  EXPECT_EQ(vb::floor_level_of(1206), 9);
  EXPECT_EQ(vb::floor_level_of(1), 0);
  EXPECT_EQ(vb::floor_stage_id(1205), floortest::kDungeon);
  EXPECT_EQ(vb::do_BTL_FindEntryFloorSerial(1205), 1201);
  EXPECT_EQ(vb::do_BTL_FindEntryFloorSerial(floortest::kDungeon), 1201);
  EXPECT_EQ(vb::do_BTL_FindEntryFloorSerial(77), 0);
  // A dungeon id searches from the dungeon's start and finds 1203. A serial searches from that row
  // onward, and neither 1205 nor 1206 is a boss row.
  EXPECT_EQ(vb::find_boss_floor_serial(floortest::kDungeon), 1203);
  EXPECT_EQ(vb::find_boss_floor_serial(1205), 0) << "no boss row from there on";
  // Name references count from 1: the first name takes 8 characters and a NUL, so the second
  // starts at 10, the reference row 1203 holds.
  EXPECT_EQ(vb::floor_row_stage_name(*varune::info::floor_table().find(1203)), "map\\hall");
  ASSERT_NE(vb::next_floor_row(1201), nullptr);
  EXPECT_EQ(vb::next_floor_row(1201)->id(), 1202);
  EXPECT_EQ(vb::next_floor_row(3001), nullptr) << "the last id gives the end";
}

TEST_F(FloorSelect, FloorNames) {
  floortest::load_texts({{1, floortest::kDungeon, "Cave"},
                         {0, 118, "%s %dF"},
                         {0, 121, "%s boss %d"},
                         {0, 122, "%s (last)"}});
  EXPECT_EQ(vb::get_floor_name(1201), "Cave");
  EXPECT_EQ(vb::get_floor_name(1206), "Cave (last)") << "last floor without bit 6";
  EXPECT_EQ(vb::get_floor_name(9), "");
  EXPECT_EQ(vb::get_floor_name(3001), "") << "a stage without a name";

  // The caption follows variable 6, not the row asked for.
  varune::data::set_ivalue(6, word(7, vb::floor_boss, 0));
  EXPECT_EQ(vb::get_floor_name_ex(1201), "Cave boss 7");
  varune::data::set_ivalue(6, word(2, vb::floor_normal, 0));
  // Row 1206 is the last floor, yet the normal type and number 2 in variable 6 give "2F" instead
  // of the last-floor text; the row supplies just the name.
  EXPECT_EQ(vb::get_floor_name_ex(1206), "Cave 2F");
  varune::data::set_ivalue(6, word(2, vb::floor_rest, 0));
  EXPECT_EQ(vb::get_floor_name_ex(1201), "Cave") << "no format text";
}

TEST_F(FloorSelect, FloorFormatsExpandOnlyTheirTwoArguments) {
  struct case_t {
    const char* format;
    const char* expected;
  };
  // Arguments are consumed in order, text first and then number. In "%d %s" the %d comes before
  // the text is used and stays literal; a second %s, %n and %x stay too, while %% becomes one
  // percent sign and a lone final % is kept.
  for (const case_t c : {case_t{"%s %dF", "Cave 3F"}, case_t{"%d %s", "%d Cave"}, case_t{"%s%s%n%x", "Cave%s%n%x"},
                         case_t{"100%% %s", "100% Cave"}, case_t{"%", "%"}}) {
    EXPECT_EQ(vb::apply_floor_format(c.format, "Cave", 3), c.expected) << c.format;
  }
}

TEST_F(FloorSelect, FloorFieldsOfTheDebugLine) {
  struct case_t {
    const char* tag;
    std::uint32_t type_word;
    const char* expected;
  };
  // The low byte is the type and the next byte the flags: 0x0203 is type 3, boss, with flag 2,
  // pre_boss. An unknown type prints as its number in brackets, and a null tag drops the tab too.
  for (const case_t c : {case_t{nullptr, 0x0203, "serial:1205 floor:3 level:7 type:boss:pre_boss"},
                         case_t{"@LOG", 0x1F02, "@LOG\tserial:1205 floor:3 level:7 type:rest:no_rest:pre_rest:pre_boss:last:all_last"},
                         case_t{nullptr, 0x0009, "serial:1205 floor:3 level:7 type:(9)"}}) {
    std::ostringstream out;
    vb::write_floor_fields(out, c.tag, 1205, 7, 3, c.type_word);
    EXPECT_EQ(out.str(), c.expected);
  }
}

// The script variables as a story port keeps them.
class variables_port_t : public varune::data::story_save_port_t {
 public:
  // Indexing the map inserts a zero entry for an unknown name, so even a read leaves a trace; an
  // empty map therefore proves that no variable was asked for.
  std::uint64_t script_variable(const std::string& name) override { return vars[name]; }
  void set_script_variable(const std::string& name, std::uint64_t value) override { vars[name] = value; }
  std::vector<std::string> memory_variable_names() override { return memory; }
  std::map<std::string, std::uint64_t> vars;
  std::vector<std::string> memory;
};

TEST_F(FloorSelect, Reminiscences) {
  variables_port_t port;
  // The port is a local object, so the earlier one is kept and put back at the end; otherwise the
  // registered pointer would outlive it.
  auto* previous = varune::data::set_story_save_port(&port);
  EXPECT_FALSE(vb::get_reminiscence(0));
  EXPECT_FALSE(vb::get_reminiscence(33));
  EXPECT_TRUE(port.vars.empty()) << "out of range touches nothing";
  EXPECT_TRUE(vb::carry_reminiscence(5, false));
  EXPECT_FALSE(vb::carry_reminiscence(5, false));
  EXPECT_TRUE(vb::get_reminiscence(5));
  EXPECT_FALSE(vb::drop_reminiscence(5, false)) << "not a declared memory variable";
  port.memory = {"Tuisou05", "Tuisou07"};
  EXPECT_TRUE(vb::drop_reminiscence(5, false));
  EXPECT_EQ(port.vars["Tuisou05"], 0u);
  EXPECT_FALSE(vb::clear_reminiscences(false)) << "nothing to clear";
  port.vars["Tuisou07"] = 1;
  port.vars["Tuisou08"] = 1;
  EXPECT_TRUE(vb::clear_reminiscences(false));
  EXPECT_EQ(port.vars["Tuisou07"], 0u);
  EXPECT_EQ(port.vars["Tuisou08"], 1u) << "not declared";
  varune::data::set_story_save_port(previous);
}

}  // namespace VARUNE_TEST_NS
