// The debug words of the battle scene typed with the Applications key held:
// floor jumps (and their refusals), results, the dump and the quit key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/debug_log.h"
#include "battle/main/main.h"
#include "battle/scene/system.h"
#include "battle/unit/player.h"
#include "battle/unit/lower.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_modes.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "tests/battle/floor_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/fake_input.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "platform/clock_seam.h"
#include "sys/clock.h"
#include "vlib/input_dispatch.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;

// Rows 2 and 999 of block 0, 1001 of block 1, 6000 of block 6, 12000 of
// block 12 (a maze-like 2).
std::string jump_rows() {
  // The first value of a row is its serial, the second its level and the u16 its floor number. A
  // serial counts from 0 inside its block, so serial 2 is floor 3 and serial 999 is floor 1000.
  return "format FLD1\nrow_size 168\n"
         "row i32:2 i32:5 i32:0x25000001 u16:3 u8:3 u8:0x05\n"
         "row i32:999 i32:6 i32:0x25000001 u16:1000 u8:0 u8:0\n"
         "row i32:1001 i32:7 i32:0x25000001 u16:2 u8:0 u8:0\n"
         "row i32:6000 i32:8 i32:0x25000001 u16:1 u8:0 u8:0\n"
         "row i32:12000 i32:9 i32:0x25000001 u16:1 u8:0 u8:0\n";
}

// Gives each test a scene that accepts debug words, with recorded presentation calls, a
// hand-driven clock, fake keys and a list of the sounds played. Much of what it sets is global
// (typed text, log switch, sounds, clock source, game mode), so TearDown has to put it back.
class DebugWords : public floortest::FloorTest {
 protected:
  void SetUp() override {
    FloorTest::SetUp();
    std::vector<std::uint8_t> table;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(jump_rows(), &table, &message)) << message;
    root.write("program/data/btFloor.dat", std::string(table.begin(), table.end()));
    // Unloading drops the rows already in memory, so that the next lookup reads the file just
    // written.
    varune::info::floor_table().unload();
    // Must come before the system is made, because the maker builds the recorder and stores it in
    // rec.
    varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
    vb::main_test_hooks() = {};
    clock.counter_value = 5000;
    sys::SetClockSource(&clock);
    // The seconds restart after the clock source is swapped, so that they count from the manual
    // clock's value.
    RestartSecondsForTest();
    system = varune::pre_shared::make_pre_shared<vb::system_t>(false, false);
    world.system = system.get();
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    // Without control the scene ignores every word; the gate test below turns this off on purpose.
    scene->in_control = true;
    frame = testsupport::fake_input_t::ready_frame();
    previous_enabled_ = LogEnabled;
    LogEnabled = 1;
    sounds_ = vb::driver_sounds();
    // The stored function keeps a pointer to this fixture, so TearDown must restore the old sounds
    // before the fixture is destroyed.
    vb::driver_sounds().play = [this](const char* name, float) { played.emplace_back(name); };
    TypedText[0] = 0;
    varune::data::reset_game_mode();
    floortest::load_texts({});  // no difficulty names
  }
  void TearDown() override {
    vb::driver_sounds() = sounds_;
    LogEnabled = previous_enabled_;
    TypedText[0] = 0;
    // The scene was built on the system, so it is ended and released first.
    if (scene) scene->suicide();
    scene.reset();
    system.reset();
    // The clock is a member of the fixture and must not stay installed once the fixture is gone.
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    varune::Interface::install_presentation_maker(nullptr);
    varune::data::reset_game_mode();
    FloorTest::TearDown();
  }
  // Types the word (as the window does) and runs the words once.
  bool type(const char* word, bool applications = true) {
    for (const char* c = word; *c; ++c) AppendTypedCharacter(*c);
    // 0xDD is the DirectInput code of the Applications key.
    input.key(0xDD, applications);
    input.step();
    // Cleared just before the run, so that played holds the sounds of this word alone.
    played.clear();
    return vb::run_debug_commands(*scene, frame);
  }
  // The kind of result the scene ended with, or -1 while there is none.
  static std::int32_t result_kind() { return varune::data::result_section().first; }

  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  testsupport::battle_world_t world;
  testsupport::rec_presentation_t* rec = nullptr;
  testsupport::manual_clock_t clock;
  testsupport::fake_input_t input;
  std::shared_ptr<vb::system_t> system;
  std::shared_ptr<vb::main_t> scene;
  varune::frame_input_t frame;
  std::vector<std::string> played;
  vb::driver_sounds_t sounds_;
  int previous_enabled_ = 1;
  varune::gameid::UNIT_ID next_trap_ = 0x20000001;
};

TEST_F(DebugWords, AJumpToTheThirdFloorLogsBothFloorsAndEndsTheScene) {
  testsupport::LogCapture log;
  system->floor_entry.floor_serial = 1;
  EXPECT_TRUE(type("3f"));
  EXPECT_EQ(result_kind(), 4);
  // A jump leaves the same result as the word "next", kind 4 with 0x80000001; the target floor
  // travels separately in value 33.
  EXPECT_EQ(static_cast<std::uint32_t>(varune::data::result_section().second), 0x80000001u);
  // Floor 3 is serial 2.
  EXPECT_EQ(varune::data::get_ivalue(33), 2);
  EXPECT_FALSE(frame.unconsumed);
  // The sounds tell the outcome: se001 for a word carried out or switched on, se002 for one
  // switched off and se003 for a refusal.
  EXPECT_EQ(played, std::vector<std::string>{"se001"});
  EXPECT_EQ(TypedText[0], 0);
  const std::string text = log.utf8();
  // rfind with position 0 can match only at the start, so comparing it with 0 asks whether the
  // text begins with this.
  EXPECT_EQ(text.rfind("@3F\r\nbefore\tserial:1 ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nafter \tserial:2 floor:3 level:5 type:boss:no_rest:last\r\n\r\n"), std::string::npos) << text;
}

TEST_F(DebugWords, JumpNumbersAndFloorsThatAreRefused) {
  struct Case {
    const char* typed;
    std::int32_t dungeon_mode;
    std::int32_t maze;
    std::uint32_t type_word;  // of the current floor
    bool jumps;
    std::int32_t serial;
  };
  // The serial is the start of the block plus the floor minus 1: "1000f" gives 999, and "1f" in
  // maze 2 gives 12000 + 0. The last two numbers do not fit in 32 and 64 bits, and must be refused
  // rather than wrap round to some floor.
  const Case cases[] = {
      {"3F", 0, 0, 0, true, 2},
      {"1000f", 0, 0, 0, true, 999},
      {"2f", 1, 2, 0, false, 0},      // row 12001 is missing
      {"1f", 1, 2, 0, true, 12000},
      {"1f", 3, 0, 0, true, 6000},
      {"1f", 2, 0, 0, false, 0},      // a dungeon kind without a block
      {"1f", 1, -11, 0, false, 0},    // a negative maze-like number
      {"3f", 0, 0, 0x0001, false, 0},  // not a normal floor
      {"3f", 0, 0, 0x8000, false, 0},  // bit 15 of the type word
      {"4f", 0, 0, 0, false, 0},      // no row 3
      {"1001f", 0, 0, 0, false, 0},   // past the block: would be row 1000
      {"99999999999f", 0, 0, 0, false, 0},
      {"184467440737095516170f", 0, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The accepted jumps leave a result, a target and consumed input behind, and the gate would
    // then hold back the next case.
    varune::data::reset_record_state();
    for (std::uint32_t i = 0; i < 40; ++i) varune::data::set_ivalue(i, 0);
    vb::main_test_hooks() = {};
    frame.unconsumed = true;
    system->floor_entry.dungeon_mode = c.dungeon_mode;
    // The floor word has the floor number in its low 16 bits and the type word in the high 16. The
    // shift is done unsigned because 0x8000 reaches the sign bit.
    system->floor_entry.floor_word = static_cast<std::int32_t>(1u | (c.type_word << 16));
    varune::data::game_mode_state().maze_rank = c.maze;
    const bool ended_now = type(c.typed);
    EXPECT_EQ(ended_now, c.jumps);
    EXPECT_EQ(TypedText[0], 0) << "the buffer is emptied either way";
    if (c.jumps) {
      EXPECT_EQ(varune::data::get_ivalue(33), c.serial);
      EXPECT_EQ(result_kind(), 4);
      // The scene ended: make a new one for the next case.
      scene = vb::make_main(*system, system->scene_turn_mark.data());
      system->main = scene;
      scene->in_control = true;
    } else {
      EXPECT_EQ(played, std::vector<std::string>{"se003"});
      EXPECT_EQ(result_kind(), -1);
      // A refused jump leaves the frame's input for others, while an accepted one consumes it.
      EXPECT_TRUE(frame.unconsumed);
    }
  }
  // An earlier skip result refuses the jump.
  varune::data::reset_record_state();
  // Only the second value is set. The kind stays unset, so the word still passes the gate and it
  // is the jump itself that refuses.
  varune::data::result_section_for_change().second = static_cast<std::int32_t>(0x80000002u);
  system->floor_entry.dungeon_mode = 0;
  system->floor_entry.floor_word = 1;
  EXPECT_FALSE(type("3f"));
  EXPECT_EQ(played, std::vector<std::string>{"se003"});
}

TEST_F(DebugWords, ZeroFallsThroughAndTheGateHoldsEverythingBack) {
  // "0f" is no jump: the text stays for the other words.
  EXPECT_FALSE(type("0f"));
  EXPECT_TRUE(played.empty());
  // Floor 0 counts as no match rather than as a refusal, so there is no sound and the buffer is
  // kept.
  EXPECT_STREQ(TypedText, "0f");
  TypedText[0] = 0;
  struct Case {
    bool control, unconsumed, result, applications;
  };
  // Each case breaks one condition of the gate: control, unconsumed input, no result yet, and the
  // Applications key held down.
  for (const Case c : {Case{false, true, false, true}, Case{true, false, false, true}, Case{true, true, true, true},
                       Case{true, true, false, false}}) {
    varune::data::reset_record_state();
    if (c.result) varune::data::result_section_for_change().first = 2;
    scene->in_control = c.control;
    frame.unconsumed = c.unconsumed;
    // Nothing consumes the text in these cases, so the word of the previous one would still be
    // there.
    TypedText[0] = 0;
    EXPECT_FALSE(type("esc", c.applications));
    EXPECT_TRUE(played.empty());
    EXPECT_STREQ(TypedText, "esc") << "nothing matched";
    // A result that was set beforehand must survive: "esc" would have changed the 2 to 1.
    EXPECT_EQ(result_kind(), c.result ? 2 : -1);
  }
}

TEST_F(DebugWords, ResultWordsEndTheScene) {
  struct Case {
    const char* word;
    std::int32_t kind;
    std::uint32_t value;
    const char* tag;
  };
  // The second value is 0 for the words that leave the dungeon and 0x80000001 for "next" and
  // "lose". "LoSe" shows that letter case does not matter.
  for (const Case c : {Case{"esc", 1, 0, "@ESC\t"}, Case{"out", 2, 0, "@OUT\t"},
                       Case{"next", 4, 0x80000001u, "@NEXT\t"}, Case{"LoSe", 3, 0x80000001u, "@LOSE\t"}}) {
    SCOPED_TRACE(c.word);
    varune::data::reset_record_state();
    // Each of these words ends its scene, so every case needs a new one.
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    scene->in_control = true;
    frame.unconsumed = true;
    testsupport::LogCapture log;
    EXPECT_TRUE(type(c.word));
    EXPECT_EQ(result_kind(), c.kind);
    EXPECT_EQ(static_cast<std::uint32_t>(varune::data::result_section().second), c.value);
    EXPECT_EQ(played, std::vector<std::string>{"se001"});
    EXPECT_FALSE(frame.unconsumed);
    EXPECT_EQ(log.utf8().rfind(c.tag, 0), 0u) << log.utf8();
  }
}

TEST_F(DebugWords, LoseFlagsOnlyALivingBoss) {
  struct Case {
    std::uint32_t type;
    double life;
    bool flag;
  };
  // A boss counts as living from a life of 1.0, so one at 0.5 sets no flag, and neither does a
  // unit without the boss type, however much life it has.
  for (const Case c : {Case{vb::unit::foe_boss, 1.0, true}, Case{vb::unit::foe_boss, 0.5, false},
                       Case{0, 50.0, false}}) {
    varune::data::reset_record_state();
    // The unit of the previous case must go, or a living boss would still set the flag.
    system->units.clear();
    auto u = world.add(0x100, c.type, 3, 3);
    u->life_value = c.life;
    system->units[u->id] = u;
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    scene->in_control = true;
    frame.unconsumed = true;
    EXPECT_TRUE(type("lose"));
    EXPECT_EQ(varune::data::result_section().flag, c.flag) << c.life;
  }
}

TEST_F(DebugWords, LogWritesTheDumpAndGoesOn) {
  testsupport::LogCapture log;
  // False means that the scene goes on: the word only writes, and no result is set.
  EXPECT_FALSE(type("log"));
  EXPECT_EQ(played, std::vector<std::string>{"se001"});
  EXPECT_EQ(log.utf8().rfind("@LOG\t", 0), 0u);
  EXPECT_NE(log.utf8().find("-------------------------\r\n"), std::string::npos);
  EXPECT_EQ(result_kind(), -1);
}

TEST_F(DebugWords, PlayerValueWords) {
  auto player = world.add(0x100, vb::unit::friend_player, 2, 2);
  player->life_value = 40.0;
  player->max_life_value = 50.0;
  system->units[player->id] = player;
  varune::data::set_ivalue(14, 10);
  vb::unit::player_set_mp(7);
  vb::unit::player_set_tp(30);
  vb::unit::player_set_dp(5.0f);
  struct Case {
    const char* word;
    std::int32_t mp, max_mp, tp;
    float dp;
    double life;
  };
  // The rows build on each other. The maximum starts at 10 and "spdn" takes 2 off it, down to a
  // floor of 2; the current value is cut only when it no longer fits, so 7 stays under 8 but
  // becomes 6 under 6. "spup" raises the maximum from 2 to 4 without refilling, and the last four
  // words each empty one value, life going down to 1 and not to 0.
  const Case cases[] = {
      {"spdn", 7, 8, 30, 5.0f, 40.0},  {"spdn", 6, 6, 30, 5.0f, 40.0}, {"spdn", 4, 4, 30, 5.0f, 40.0},
      {"spdn", 2, 2, 30, 5.0f, 40.0},  {"spdn", 2, 2, 30, 5.0f, 40.0}, {"spup", 2, 4, 30, 5.0f, 40.0},
      {"flabby", 0, 4, 30, 5.0f, 40.0}, {"hungry", 0, 4, 0, 5.0f, 40.0}, {"denied", 0, 4, 0, 0.0f, 40.0},
      {"DYING", 0, 4, 0, 0.0f, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The previous word may have taken the input, and a consumed frame would hold the next word
    // back.
    frame.unconsumed = true;
    testsupport::LogCapture log;
    EXPECT_FALSE(type(c.word));
    EXPECT_EQ(played, std::vector<std::string>{"se001"});
    EXPECT_EQ(vb::unit::player_mp(), c.mp);
    EXPECT_EQ(varune::data::get_ivalue(14), c.max_mp);
    EXPECT_EQ(vb::unit::player_tp(), c.tp);
    EXPECT_EQ(vb::unit::player_dp(), c.dp);
    EXPECT_EQ(player->life_value, c.life);
    EXPECT_EQ(log.utf8().rfind("@", 0), 0u) << log.utf8();
    EXPECT_EQ(result_kind(), -1);
  }
  EXPECT_FALSE(frame.unconsumed) << "dying takes the frame's input";
  frame.unconsumed = true;
  EXPECT_FALSE(type("route"));
  EXPECT_EQ(played, std::vector<std::string>{"se001"});
  system->units.clear();
  // The cached player is dropped along with the map, because this test still keeps the unit alive
  // and the cache could go on finding it.
  system->active_player_cache.reset();
  EXPECT_FALSE(type("route"));
  EXPECT_TRUE(played.empty()) << "no player: no word";
}

TEST_F(DebugWords, SaveFlipsTheSwitchUnlessTheBattleForbidsSaving) {
  // The switch is global; it starts from a known false here and gets its old value back at the
  // end.
  const bool before = vb::debug_save_switch();
  vb::debug_save_switch() = false;
  system->save_disabled = true;
  {
    testsupport::LogCapture log;
    EXPECT_FALSE(type("save"));
    EXPECT_EQ(played, std::vector<std::string>{"se003"});
    // A forbidden save is refused before anything is logged, and the switch keeps its value.
    EXPECT_EQ(log.utf8(), "") << "no log line";
    EXPECT_FALSE(vb::debug_save_switch());
  }
  system->save_disabled = false;
  // The same word flips the switch each time, so the first pass turns it on and the second turns
  // it off.
  for (const bool on : {true, false}) {
    testsupport::LogCapture log;
    EXPECT_FALSE(type("save"));
    EXPECT_EQ(vb::debug_save_switch(), on);
    EXPECT_EQ(played, std::vector<std::string>{on ? "se001" : "se002"});
    EXPECT_EQ(log.utf8().rfind(on ? "@SAVE on \t" : "@SAVE off\t", 0), 0u) << log.utf8();
  }
  vb::debug_save_switch() = before;
}

// 0x01 is the DirectInput code of Escape. The key works with no word typed and without the
// Applications key, but only while the system allows quitting.
TEST_F(DebugWords, TheQuitKeyEndsWithResultOneWhenAllowed) {
  for (const bool allowed : {false, true}) {
    varune::data::reset_record_state();
    system->quit_allowed = allowed;
    frame.unconsumed = true;
    // Only set here; the step inside type() makes it the current frame.
    input.key(0x01, true);
    EXPECT_EQ(type("", false), allowed);
    input.key(0x01, false);
    // Steps once with the key up, so that the next pass sees it go down again.
    input.step();
    EXPECT_EQ(result_kind(), allowed ? 1 : -1);
    EXPECT_EQ(played, allowed ? std::vector<std::string>{"se002"} : std::vector<std::string>{});
  }
}


// The labels the presentation recorded since `from`.
std::vector<std::string> labels_since(const testsupport::rec_presentation_t& rec, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < rec.calls.size(); ++i) out.push_back(rec.calls[i].label);
  return out;
}

bool has_label(const std::vector<std::string>& labels, const std::string& label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

TEST_F(DebugWords, RadarTogglesFlipTheRevealWord) {
  struct Case {
    const char* word;
    std::uint32_t reveal;
    const char* sound;
    const char* tag;
  };
  // The rows build on each other and start from 0. Each single word flips one bit, from "rmap" at
  // 0x01 to "ritem" at 0x20, so "rportal" takes 0x3E to 0x3A. "opm" sets all 32 bits when none is
  // set and otherwise clears them, which is why it turns 0x3A into 0.
  const Case cases[] = {
      {"opm", 0xFFFFFFFFu, "se001", "@opm on \t"},      {"rmap", 0xFFFFFFFEu, "se002", "@rmap off\t"},
      {"RMAP", 0xFFFFFFFFu, "se001", "@rmap on \t"},    {"opm", 0u, "se002", "@opm off\t"},
      {"runit", 0x02u, "se001", "@runit on \t"},        {"rportal", 0x06u, "se001", "@rportal on \t"},
      {"rtrap", 0x0Eu, "se001", "@rtrap on \t"},        {"rfount", 0x1Eu, "se001", "@rfount on \t"},
      {"ritem", 0x3Eu, "se001", "@ritem on \t"},        {"rportal", 0x3Au, "se002", "@rportal off\t"},
      {"opm", 0u, "se002", "@opm off\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    frame.unconsumed = true;
    testsupport::LogCapture log;
    // Marks the end of the recorded calls, so that the labels below come from this word alone.
    const std::size_t from = rec->calls.size();
    EXPECT_FALSE(type(c.word));
    EXPECT_EQ(system->floor_radar.reveal, c.reveal);
    EXPECT_EQ(played, std::vector<std::string>{c.sound});
    EXPECT_FALSE(frame.unconsumed);
    EXPECT_EQ(log.utf8().rfind(c.tag, 0), 0u) << log.utf8();
    const std::vector<std::string> labels = labels_since(*rec, from);
    EXPECT_TRUE(has_label(labels, "set_reveal_flags"));
    EXPECT_TRUE(has_label(labels, "redraw_radar"));
    bool flags_found = false;
    for (std::size_t i = from; i < rec->calls.size(); ++i)
      if (rec->calls[i].label == "set_reveal_flags")
        flags_found = rec->calls[i].args == "flags=" + std::to_string(static_cast<std::int32_t>(c.reveal));
    EXPECT_TRUE(flags_found);
  }
  // Without the debug key the toggles are not words.
  frame.unconsumed = true;
  EXPECT_FALSE(type("rmap", false));
  EXPECT_TRUE(played.empty());
  EXPECT_EQ(system->floor_radar.reveal, 0u);
}

// "lvu" and "lvd" need the Applications key and turn on a switch; after that "uu" and "nn" work
// without the key. A step that is carried out also refills the party.
TEST_F(DebugWords, LevelStepsNeedTheirSwitchAndRestoreTheParty) {
  auto player = world.add(0x100, vb::unit::friend_player, 2, 2);
  player->life_value = 3.0;
  player->max_life_value = 50.0;
  system->units[player->id] = player;
  varune::data::set_ivalue(14, 10);
  vb::unit::player_set_mp(1);
  vb::unit::player_set_tp(2);
  vb::unit::player_set_dp(1.0f);
  // "uu" before any "lvu": not a word; the text stays.
  EXPECT_FALSE(type("uu", false));
  EXPECT_TRUE(played.empty());
  EXPECT_STREQ(TypedText, "uu");
  EXPECT_FALSE(system->floor_radar.level_step);
  TypedText[0] = 0;
  // "lvu" without the key is nothing either.
  EXPECT_FALSE(type("lvu", false));
  EXPECT_TRUE(played.empty());
  TypedText[0] = 0;
  struct Case {
    const char* word;
    bool applications;
    const char* tag;
  };
  // The order matters: "lvu" turns the switch on, and the two short words after it depend on that.
  for (const Case c : {Case{"lvu", true, "@LVU\t"}, Case{"uu", false, "@UU\t"}, Case{"NN", false, "@NN\t"},
                       Case{"lvd", true, "@LVD\t"}}) {
    SCOPED_TRACE(c.word);
    // Lowered again for each word, so that the refill has something to show.
    player->life_value = 3.0;
    vb::unit::player_set_mp(1);
    frame.unconsumed = true;
    testsupport::LogCapture log;
    const std::size_t from = rec->calls.size();
    EXPECT_FALSE(type(c.word, c.applications));
    EXPECT_TRUE(system->floor_radar.level_step);
    EXPECT_EQ(log.utf8().rfind(c.tag, 0), 0u) << log.utf8();
    EXPECT_EQ(played, std::vector<std::string>{"se001"});
    EXPECT_FALSE(frame.unconsumed);
    // The restore writes the largest double instead of the maximum of 50, and leaves the capping
    // to whoever reads the value.
    EXPECT_EQ(player->life_value, DBL_MAX) << "the unit reads it capped";
    EXPECT_EQ(vb::unit::player_mp_clamped(), vb::unit::player_max_mp());
    EXPECT_EQ(vb::unit::player_dp(), 32767.0f);
    const std::vector<std::string> labels = labels_since(*rec, from);
    for (const char* gauge : {"set_hp", "set_mp", "set_tp", "set_dp"}) EXPECT_TRUE(has_label(labels, gauge)) << gauge;
    EXPECT_EQ(result_kind(), -1);
  }
  // The difficulty's lock (flag 0x40) holds every step back: no tag, no
  // restore; the switch still turns on.
  varune::info::difficultyinf_t locked{};
  // Only the lock bit is set in an otherwise zeroed record, so nothing else can be what holds the
  // step back.
  locked.bytes[192] = 0x40;
  system->difficulty = &locked;
  system->floor_radar.level_step = false;
  player->life_value = 3.0;
  // "lvd" has to come first: even while locked it turns the switch on, and without the switch "uu"
  // would not be taken as a word at all.
  for (const auto& [word, applications] : {std::pair{"lvd", true}, std::pair{"uu", false}}) {
    SCOPED_TRACE(word);
    frame.unconsumed = true;
    testsupport::LogCapture log;
    EXPECT_FALSE(type(word, applications));
    EXPECT_EQ(log.utf8(), "");
    EXPECT_TRUE(played.empty());
    EXPECT_TRUE(frame.unconsumed);
    EXPECT_EQ(player->life_value, 3.0);
    EXPECT_EQ(TypedText[0], 0) << "the word was taken";
  }
  EXPECT_TRUE(system->floor_radar.level_step);
  // The record is a local variable, so the system must not keep pointing at it.
  system->difficulty = nullptr;
}

TEST_F(DebugWords, CureBarelyAndFullAnswerWithTheirTags) {
  auto player = world.add(0x100, vb::unit::friend_player, 2, 2);
  player->life_value = 3.0;
  player->max_life_value = 50.0;
  system->units[player->id] = player;
  struct Case {
    const char* word;
    const char* tag;
    double life;  // the player's afterwards
  };
  // "cure" and "full" refill the player, while "barely" answers in the same way but leaves the
  // player's life at 3.0.
  for (const Case c : {Case{"cure", "@CURE\t", DBL_MAX}, Case{"barely", "@BARELY\t", 3.0},
                       Case{"full", "@FULL\t", DBL_MAX}}) {
    SCOPED_TRACE(c.word);
    player->life_value = 3.0;
    frame.unconsumed = true;
    testsupport::LogCapture log;
    EXPECT_FALSE(type(c.word));
    EXPECT_EQ(log.utf8().rfind(c.tag, 0), 0u) << log.utf8();
    EXPECT_EQ(played, std::vector<std::string>{"se001"});
    EXPECT_FALSE(frame.unconsumed);
    EXPECT_EQ(player->life_value, c.life);
  }
  // Saved members off the floor: the living are restored, the fallen stay.
  auto& status = varune::data::status_store_t::body_for_change(varune::data::status_store());
  status.entries[5].hit_points = 3.0;
  // Below 1.0 a member counts as fallen, the same limit that "lose" uses for a boss, so the word
  // does not revive it.
  status.entries[6].hit_points = 0.5;
  frame.unconsumed = true;
  EXPECT_FALSE(type("cure"));
  EXPECT_EQ(status.entries[5].hit_points, DBL_MAX);
  EXPECT_EQ(status.entries[6].hit_points, 0.5);
}

TEST_F(DebugWords, WinTakesTheExitUnderThePlayerElseMassacresOrRefuses) {
  auto player = world.add(0x100, vb::unit::friend_player, 2, 2);
  system->units[player->id] = player;
  // Puts a trap of the given number on a cell. The number goes in through dir, and each trap takes
  // a fresh id so that two can lie on the same cell.
  auto trap_at = [&](std::int32_t x, std::int32_t z, std::uint32_t no) {
    vb::unit::object_init_t init;
    init.system = system.get();
    init.id = next_trap_++;
    init.x = x;
    init.z = z;
    init.dir = static_cast<std::int32_t>(no);
    init.seeds[1] = static_cast<std::uint32_t>(vb::unit::kTrapNoCount);
    auto trap = std::make_shared<vb::unit::ltrap_t>(init);
    system->lowers.add(trap);
    return trap;
  };
  // Nothing under the player and no enemy: refused, the words go on.
  trap_at(5, 5, 0x80000003u);
  EXPECT_FALSE(type("win"));
  EXPECT_EQ(played, std::vector<std::string>{"se003"});
  EXPECT_EQ(result_kind(), -1);
  EXPECT_TRUE(frame.unconsumed);
  // An enemy on the floor: the massacre, and the scene goes on.
  {
    const auto enemy = testsupport::add_real_enemy(*system, world.rows.find(0x100), 0x100, 6, 6, 10.0);
    ASSERT_TRUE(enemy);
    frame.unconsumed = true;
    testsupport::LogCapture log;
    EXPECT_FALSE(type("win"));
    EXPECT_EQ(played, std::vector<std::string>{"se001"});
    EXPECT_EQ(log.utf8().rfind("@WIN massacre\t", 0), 0u) << log.utf8();
    EXPECT_EQ(result_kind(), -1);
    // The massacre removes the enemy from the unit map at once, but sets no result and lets the
    // scene go on.
    EXPECT_EQ(system->units.count(enemy->id), 0u) << "taken off the floor";
  }
  // A next-floor exit and a skip under the player: the skip wins.
  trap_at(2, 2, 0x80000001u);
  // Both exits lie under the player; the result must carry 0x80000002 and not the 0x80000001 of
  // the next floor.
  trap_at(2, 2, 0x80000002u);
  testsupport::LogCapture log;
  EXPECT_TRUE(type("win"));
  EXPECT_EQ(result_kind(), 4);
  EXPECT_EQ(static_cast<std::uint32_t>(varune::data::result_section().second), 0x80000002u);
  EXPECT_EQ(played, std::vector<std::string>{"se001"});
  EXPECT_FALSE(frame.unconsumed);
  EXPECT_EQ(log.utf8().rfind("@WIN\t", 0), 0u) << log.utf8();
}

TEST_F(DebugWords, FloorObjectWordsLogAndAnswer) {
  // No player and no item row: "sweetfruit" is refused after its tag; the
  // table words add what the floor's tables give (nothing here).
  struct Case {
    const char* word;
    const char* tag;
    const char* sound;
  };
  // The tag is logged even when the word is refused, so only the sound and the missing radar
  // redraw show that "sweetfruit" failed.
  for (const Case c : {Case{"sweetfruit", "@SWEETFRUIT\t", "se003"}, Case{"itm", "@ITM\t", "se001"},
                       Case{"trp", "@TRP\t", "se001"}}) {
    SCOPED_TRACE(c.word);
    frame.unconsumed = true;
    testsupport::LogCapture log;
    const std::size_t from = rec->calls.size();
    EXPECT_FALSE(type(c.word));
    EXPECT_EQ(log.utf8().rfind(c.tag, 0), 0u) << log.utf8();
    EXPECT_EQ(played, std::vector<std::string>{c.sound});
    EXPECT_EQ(has_label(labels_since(*rec, from), "redraw_radar"), std::string(c.sound) == "se001");
  }
  // With the fruit's row and a player the fruit lies on the player's cell.
  root.write("program/data/btUnit.dat", testsupport::fld_table(76, {"i32:0x6000004 at:12 i32:6 i32:1"}));
  // The unit table has to be dropped so that the row just written is read.
  varune::info::unit_table().unload();
  auto player = world.add(0x100, vb::unit::friend_player, 2, 3);
  system->units[player->id] = player;
  // Counted beforehand, so that exactly one new object can be proved; the newest entry is the
  // last.
  const std::size_t lowers = system->lowers.entries.size();
  frame.unconsumed = true;
  const std::size_t from = rec->calls.size();
  EXPECT_FALSE(type("sweetfruit"));
  EXPECT_EQ(played, std::vector<std::string>{"se001"});
  EXPECT_FALSE(frame.unconsumed);
  EXPECT_TRUE(has_label(labels_since(*rec, from), "redraw_radar"));
  ASSERT_EQ(system->lowers.entries.size(), lowers + 1);
  const auto& fruit = system->lowers.entries.back().object;
  ASSERT_TRUE(fruit);
  EXPECT_EQ(fruit->cell_x, 2);
  EXPECT_EQ(fruit->cell_z, 3);
  // Drops the row written for this test, so that a later test does not find the fruit in memory.
  varune::info::unit_table().unload();
}

}  // namespace VARUNE_TEST_NS
