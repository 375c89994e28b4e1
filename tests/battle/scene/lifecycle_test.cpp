/*
 * Tests how a battle is made, loaded with a floor, run, saved, restored and released, both through
 * the C++ entry points and through the script functions that call them. The usual order is to set
 * the game record, initialize the battle, enter a floor row, load the stratum and then look at the
 * current system. Presentation and camp calls go to recording fakes, so much of the checking is
 * done on the recorded call order and arguments. The game record, script globals, tables and ports
 * are shared state, so several tests put back what they replace.
 */
#include "battle/scene/lifecycle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "battle/floor/floor_select.h"
#include "battle/ports/camp.h"
#include "battle/script/script_port.h"
#include "battle/main/set_up.h"
#include "battle/saved/state_record.h"
#include "battle/scene/system.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "script/story_state.h"
#include "stratum/floor.h"
#include "tests/battle/script_battle_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/temp_dir.h"
#include "vlib/global_xorshift.h"
#include "vlib/packed_writer.h"
#include "render/field_port_registration.h"
#include "vlib/field_port.h"
#include "vlib/script_host_port.h"
#include "platform/process.h"
#include "data/dungeon_modes.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
using testsupport::rec_presentation_t;

// Adds to the script battle fixture a battle world for placing units and a list that shows when
// backed-up resources are really let go. The script helpers work on the fixture's Lua state L, so
// a global set in one run is still there in the next.
class Lifecycle : public floortest::ScriptBattleTest {
 protected:
  // Runs a chunk: "" or the error without its position.
  std::string run(const std::string& chunk) {
    std::string e = run_chunk(chunk);
    // Lua puts the chunk position before a message, so everything up to the first ": " is cut:
    // "x:1: locked" becomes "locked". Text without that separator, the empty success result among
    // it, comes back whole.
    const std::size_t at = e.find(": ");
    return at == std::string::npos ? e : e.substr(at + 2);
  }
  // Passes the value out through the script global __v. Because tostring is applied in the script,
  // nil and false arrive as the words "nil" and "false", and numbers can be compared as text.
  std::string eval(const std::string& expression) {
    run("__v = tostring(" + expression + ")");
    lua_getglobal(L, "__v");
    // The text belongs to Lua and is only sure to stay while the value is on the stack, so it is
    // copied before the pop.
    std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return v;
  }
  // The two halves live in different places: the maximum is value 14 of the game record, the
  // stored amount is in the status record. Call this before do_BTL_Initialize, which is where the
  // regain happens.
  static void set_mp(std::int32_t maximum, std::int32_t stored) {
    varune::data::set_ivalue(14, maximum);
    varune::data::status_store_t::body_for_change(varune::data::status_store()).second = stored;
  }
  // A resource whose release is noted.
  std::shared_ptr<void> resource(const std::string& name) {
    // A shared_ptr<void> cannot delete by type, so the deleter casts back to the int it was made
    // from. It also captures the fixture, so the last reference must go before the fixture does.
    return std::shared_ptr<void>(new int(0), [this, name](void* p) {
      released.push_back(name);
      delete static_cast<int*>(p);
    });
  }

  testsupport::battle_world_t world;
  // Names in the order of release, which the backup tests compare.
  std::vector<std::string> released;
};

TEST_F(Lifecycle, MpRegainedOnArrival) {
  struct case_t {
    std::int32_t maximum, stored, stored_after;
    bool gained;
  };
  // Below the maximum one point is added and reported as gained: 2 of 5 becomes 3. A negative
  // amount counts as zero first, so -4 becomes 1. An amount above the maximum, 9 of 5, stays as it
  // is. With a maximum of 0 the stored 0 still rises to 1, but no gain is reported.
  for (const case_t c : {case_t{0, 0, 1, false}, case_t{5, 9, 9, false}, case_t{5, 2, 3, true},
                         case_t{5, -4, 1, true}}) {
    set_mp(c.maximum, c.stored);
    EXPECT_TRUE(vb::do_BTL_Initialize(false, true));
    EXPECT_EQ(varune::data::status_store_t::body(varune::data::status_store()).second, c.stored_after)
        << c.maximum << "/" << c.stored;
    ASSERT_NE(vb::current_system(), nullptr);
    EXPECT_EQ(vb::current_system()->mp_gained, c.gained) << c.maximum << "/" << c.stored;
  }
  // A restore never regenerates.
  set_mp(5, 2);
  vb::do_BTL_Initialize(false, false);
  EXPECT_EQ(varune::data::status_store_t::body(varune::data::status_store()).second, 2);
}

// Initializing already stores the regained point, so the floor entry has to show the old amount
// first and let the gauge rise afterwards. The test follows that through the recorded calls and
// then enters again to see that the gain is used up.
TEST_F(Lifecycle, TheFloorEntryShowsTheGainOnce) {
  set_mp(5, 2);
  // TP 60 over a maximum of 50 (the smaller of configurations 3 and 4).
  floortest::load_config({{3, 50.0}, {4, 80.0}});
  varune::data::status_store_t::body_for_change(varune::data::status_store()).skill_gauge = 60;
  vb::do_BTL_Initialize(false, true);
  vb::system_t& system = *vb::current_system();
  auto player = world.add(0x100, 0x01, 3, 4);
  system.units[player->id] = player;
  // Drops what was recorded while the battle was made, so that the indices below count from the
  // first call of the floor entry.
  rec->calls.clear();
  system.play_floor_entry(player);
  std::vector<std::string> labels;
  for (const auto& call : rec->calls) labels.push_back(call.label + (call.parent.empty() ? "" : " <- " + call.parent));
  EXPECT_EQ(labels, (std::vector<std::string>{"setup_cockpit", "show_floor_flags <- blocking",
                                              "show_dungeon_floor_flag <- show_floor_flags",
                                              "make_wait_time <- main", "set_mp <- make_wait_time",
                                              "mp_gain_callback <- set_mp", "sound <- mp_gain_callback",
                                              "status_gauge", "status_follow_up <- status_gauge"}))
      << rec->dump();
  // The shown values are the ones before the gain and within the limits: MP is still 2 and TP 60
  // is cut to 50. The unlimited set next to it already has MP 3 and the uncut TP 60.
  EXPECT_NE(rec->calls[0].args.find("shown{hp=10 max_hp=10 mp=2 max_mp=5 tp=50 max_tp=50}"), std::string::npos)
      << rec->calls[0].args;
  EXPECT_NE(rec->calls[0].args.find("unlimited{hp=10 max_hp=10 mp=3 max_mp=5 tp=60 max_tp=50}"), std::string::npos)
      << rec->calls[0].args;
  EXPECT_NE(rec->calls[3].args.find("0.25"), std::string::npos);
  EXPECT_NE(rec->calls[6].args.find("sc299"), std::string::npos);

  rec->calls.clear();
  system.play_floor_entry(player);
  for (const auto& call : rec->calls) {
    EXPECT_NE(call.label, "sound") << "the gain shows once";
    EXPECT_NE(call.label, "mp_gain_callback");
  }
  // The second entry starts at 3, the amount the first one ended on.
  EXPECT_NE(rec->calls[0].args.find("shown{hp=10 max_hp=10 mp=3"), std::string::npos);
  rec->calls.clear();
  // Without a player the entry does nothing at all, not even the cockpit set-up.
  system.play_floor_entry(nullptr);
  EXPECT_TRUE(rec->calls.empty());
}

TEST_F(Lifecycle, ValetActorsArePreparedWhenTheSettingIsOn) {
  std::vector<std::uint8_t> table;
  std::string message;
  ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 76\nrow i32:0x100 i32:0 i32:0x21FFFFFF\n"
                              "row i32:0x200 i32:0 i32:0x345\n",
                              &table, &message))
      << message;
  // The table is unloaded after the file is written, so that rows kept from earlier use do not
  // hide the new ones.
  root.write("program/data/btUnit.dat", std::string(table.begin(), table.end()));
  varune::info::unit_table().unload();
  auto& valets = varune::data::dvalet_section_for_change();
  valets[0x200] = {};
  valets[0x100] = {};
  // A valet whose id has no unit row is passed over; it must neither prepare an actor nor stop the
  // others.
  valets[0x999] = {};  // no row
  vb::do_BTL_Initialize(false, false);
  vb::system_t& system = *vb::current_system();
  ports.camp->valet_preparation = false;
  rec->calls.clear();
  system.prepare_valet_presentations();
  EXPECT_TRUE(rec->calls.empty());
  ports.camp->valet_preparation = true;
  system.prepare_valet_presentations();
  // The third value of a row chooses the actor: 0x345 gives 837 for valet 0x200, while the row
  // with 0x21FFFFFF falls back to its own key, 0x100 or 256. The calls come in key order although
  // 0x200 was put in first.
  EXPECT_EQ(rec->dump(), "prepare_actor(row=256)\nprepare_actor(row=837)\n");
  // The unit table is shared between tests, so the rows of this test's file are dropped again.
  varune::info::unit_table().unload();
}

// Loads one floor for each case and checks which kind of description the floor type and row lead
// to, and what the load copies into the floor entry. A width of -1 in a case means that the size
// is not checked.
TEST_F(Lifecycle, LoadStratumByFloorType) {
  struct case_t {
    std::int32_t serial;
    std::int32_t type;
    std::int32_t kind;  // stratum_desc kind
    std::int32_t width, height;
  };
  for (const case_t c : {case_t{1203, vb::floor_rest, 2, 5, 5}, case_t{1206, vb::floor_rescue, 2, 9, 9},
                         case_t{1202, vb::floor_normal, 2, 7, 6}, case_t{1201, vb::floor_normal, 1, 0, 0},
                         case_t{1205, vb::floor_event, 1, -1, -1}, case_t{1203, vb::floor_boss, 1, -1, -1}}) {
    // Each case needs a new battle, since a battle that has its floor refuses a second load.
    vb::do_BTL_Initialize(true, false);
    vb::system_t& system = *vb::current_system();
    const varune::info::floorinf_t* row = varune::info::floor_table().find(c.serial);
    vb::enter_floor_row(*row);
    // Row 1203 is a rest floor by itself. Moving on with NextFloor turns it into the boss floor
    // under the same serial, which is why 1203 is listed twice with different kinds.
    if (c.type == vb::floor_boss) vb::do_BTL_NextFloor(false, false, false);
    ASSERT_EQ(vb::floor_type_of(var(6)), static_cast<std::uint32_t>(c.type));
    // A leftover entry is planted so that the check for an empty distributer proves the load
    // cleared it.
    system.race_distributer().entries.push_back({1.0, 7});
    EXPECT_TRUE(system.do_BTL_LoadStratum(false)) << c.serial;
    ASSERT_NE(system.stratum_desc, nullptr);
    EXPECT_EQ(system.stratum_desc->kind, c.kind) << c.serial;
    EXPECT_EQ(system.stratum_desc->ver, 2);
    if (c.width >= 0) {
      EXPECT_EQ(system.floor_entry.width, c.width) << c.serial;
      EXPECT_EQ(system.floor_entry.height, c.height) << c.serial;
    }
    EXPECT_EQ(system.floor_entry.floor_serial, c.serial);
    EXPECT_EQ(system.floor_entry.floor_word, var(6));
    EXPECT_EQ(system.stage_mode, c.type) << "the stage record's mode is the floor type";
    EXPECT_EQ(system.floor_entry.floor_row, row);
    EXPECT_TRUE(system.race_distributer().entries.empty()) << "the race distributer is emptied";
    EXPECT_TRUE(*system.stratum) << "a floor object exists";
    EXPECT_EQ(system.holder_mode(), 1);
    EXPECT_FALSE(system.do_BTL_LoadStratum(false)) << "one floor per battle";
  }
  // Kind 1 keeps the key; kind 2 the size.
  vb::do_BTL_Initialize(true, false);
  vb::enter_floor_row(*varune::info::floor_table().find(1201));
  vb::current_system()->do_BTL_LoadStratum(false);
  EXPECT_EQ(vb::current_system()->stratum_desc->id, 3);
  EXPECT_EQ(vb::current_system()->stratum_desc->name.c_str(), std::string("map\\cave"));
}

// The floor's set-up decides two switches of the battle: the mode byte of
// _BTL_InitFloor is kept as the summon block, and captures are off on a
// floor of a ranked dungeon. A saved battle keeps the block; the restore
// takes the captures from the game mode the saved game brought back.
TEST_F(Lifecycle, TheFloorSetUpSetsTheSummonBlockAndTheCaptureFlag) {
  // The block follows the mode byte alone, while captures go off only when the dungeon is ranked
  // and the mode byte is set. The four cases are the full table of these two inputs: 3001 with
  // mode 0 still allows captures, and 1201 with mode 1 blocks summons but allows captures.
  struct case_t {
    const char* what;
    std::int32_t serial;
    int with_mode;
    bool captures;
    bool blocked;
  } cases[] = {
      {"a plain floor", 1201, 0, true, false},
      {"a ranked dungeon with its mode", 3001, 1, false, true},
      {"the mode byte on a plain dungeon", 1201, 1, true, true},
      {"a ranked dungeon without its mode", 3001, 0, true, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The floor is set up before the battle exists, so the mode byte has to reach the battle made
    // by the next call. All three calls run in one chunk, and an error in one of them ends it.
    ASSERT_EQ(run("_BTL_InitFloor(" + std::to_string(c.serial) + ", " + std::to_string(c.with_mode) +
                  ", 1, false) _BTL_Initialize(false) _BTL_LoadStratum(false)"),
              "");
    vb::system_t* s = vb::current_system();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->capture_enabled, c.captures);
    EXPECT_EQ(s->summon_block, c.blocked);
    // Makes the round trip of a save without a file: the state is written to bytes and placed
    // where BTL_RestoreData picks them up.
    varune::value_writer_t w = varune::value_writer_t::object();
    vb::write_battle_state(*s, w);
    vb::battle_restore_bytes() = w.finish();
    ASSERT_EQ(eval("BTL_RestoreData()"), "true");
    // Fetched again, because the pointer from before the restore need not be the current battle
    // any more.
    s = vb::current_system();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->capture_enabled, c.captures) << "restored";
    EXPECT_EQ(s->summon_block, c.blocked) << "restored";
    ASSERT_EQ(run("_BTL_Release()"), "");
  }
}

TEST_F(Lifecycle, LoadStratumOfASerialWithoutARowStopsAfterTheFloorEntry) {
  vb::do_BTL_Initialize(true, false);
  vb::system_t& system = *vb::current_system();
  // Value 7 holds the floor serial and value 6 the floor word. Setting them directly gets past
  // enter_floor_row, which would need a row for 4444.
  varune::data::set_ivalue(7, 4444);
  varune::data::set_ivalue(6, word(9, 0, 0));
  // A stored null is not the same as an empty optional: it stands for a lookup already made that
  // found nothing. The load must empty it even though it fails later.
  system.enemy_table_row = nullptr;
  EXPECT_FALSE(system.do_BTL_LoadStratum(false));
  EXPECT_EQ(system.floor_entry.floor_serial, 4444);
  EXPECT_EQ(system.floor_entry.floor_row, nullptr);
  EXPECT_FALSE(system.enemy_table_row.has_value()) << "the table caches are emptied";
  EXPECT_EQ(system.stratum_desc, nullptr);
}

TEST_F(Lifecycle, TheStageGoesIntoTheHolderWithoutMovingTheFloorRandomState) {
  // "MAP\CAVE" with flag bit 0: the holder's mode value 5.
  std::vector<std::uint8_t> table;
  std::string message;
  ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 40\nrow u32:0x2D000001 hex:4D41505C43415645 pad:8 f64:1.0 "
                              "f32:0 f32:0 u8:1\n",
                              &table, &message))
      << message;
  root.write("program/data/btField.dat", std::string(table.begin(), table.end()));
  // Puts the real field port in place for this test, so that loading a stage does assemble it. The
  // default port is put back at the end.
  RegisterFieldPort();
  vb::do_BTL_Initialize(true, false);
  vb::system_t& system = *vb::current_system();
  // The same floor is built once alone, without a stage, to learn where the random state ends. The
  // load then starts from the same battle seeds, so four equal state words show that assembling
  // the stage drew no extra numbers.
  varune::stratum::floor_holder_t alone;
  // The arguments 1, 2 and 3 are the kind, version and id that floor 1201 loads with, as
  // LoadStratumByFloorType checks.
  ASSERT_TRUE(alone.build_floor(varune::stratum::floor_seed_from(system.seeds), 1, 2, 0, 3, nullptr));
  const varune::xorshift128_t after_build = varune::global_xorshift_state();
  vb::enter_floor_row(*varune::info::floor_table().find(1201));
  ASSERT_TRUE(system.do_BTL_LoadStratum(false));
  const varune::xorshift128_t after_load = varune::global_xorshift_state();
  EXPECT_EQ(after_load.x, after_build.x);
  EXPECT_EQ(after_load.y, after_build.y);
  EXPECT_EQ(after_load.z, after_build.z);
  EXPECT_EQ(after_load.w, after_build.w);
  EXPECT_EQ((*system.stratum)->field.flags(), 1) << "the stage assembly ran";
  EXPECT_EQ(system.holder_mode(), 5);
  EXPECT_EQ(vb::floor_terrain_word(1201), floortest::kDungeon) << "a stage id without bits 0xF00000";
  EXPECT_EQ(vb::floor_terrain_word(3001), 0x2D000001) << "a stage id with bits 0xF00000 reads the field row";
  varune::graphic::field_port() = varune::graphic::default_field_port();
}

TEST_F(Lifecycle, TheBattleScriptWalksAFloor) {
  std::ifstream in(testsupport::source_path("fixtures/script/t_battle.scb"), std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  // The core's step polls the mouse, so the poll count serves as a counter of steps. Only the
  // difference is used, since set-up may have polled already.
  const int polls_before = shell.mouse_polls;
  ASSERT_EQ(run(text.str()), "");
  // The fixture script adds a word for each step to its global table trace, which outlives the
  // chunk and can be read afterwards. The joined text therefore fixes both the results and their
  // order.
  EXPECT_EQ(eval("table.concat(trace, '; ')"),
            "initialize true; stage 25000001; load true; room 0x0; result 0; run true; run true; active true; "
            "result -1; backup nil");
  EXPECT_EQ(vb::current_system(), nullptr) << "released";
  EXPECT_EQ(varune::data::game_mode_state().mode, 0);
  EXPECT_EQ(varune::data::game_mode_state().maze_rank, 0);
  EXPECT_EQ(varune::data::game_mode_state().maze_value, 0);
  EXPECT_EQ(varune::data::game_mode_state().maze_flag, 0);
  EXPECT_EQ(varune::data::game_mode_state().plain, 1);
  EXPECT_EQ(varune::data::result_section().first, -1) << "SetLatestResult(0) stores -1";
  // The core's step (it polls the mouse buttons) ran once for the two runs;
  // construction polled once more.
  EXPECT_EQ(shell.mouse_polls - polls_before, 2);
  const std::string log = ports.dump();
  EXPECT_NE(log.find("camp_port::automatic_save(-)"), std::string::npos) << log;
}

TEST_F(Lifecycle, RunKeepsTheBodyOnTopAndStepsOnce) {
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  CProcess* script = new CProcess("Script");
  ASSERT_EQ(run("assert(_BTL_Run())"), "");
  EXPECT_EQ(GetTopProcess()->name(), "Battle");
  // Puts another process over the battle, so that the second run has to raise the battle again
  // even though it no longer steps it.
  RaiseProcess(script);
  const int polls = shell.mouse_polls;
  ASSERT_EQ(run("assert(_BTL_Run())"), "");
  EXPECT_EQ(GetTopProcess()->name(), "Battle");
  EXPECT_EQ(shell.mouse_polls, polls) << "the step runs on the first run only";
  script->Release();
  // A missing argument is an error, while an explicit nil is accepted, as LatestResultsAndSwitches
  // does with _BTL_Initialize(nil).
  EXPECT_EQ(run("_BTL_Initialize()"),
            "error in function '_BTL_Initialize'.\n     argument #1 is '[no object]'; 'boolean' expected.\n");
}

TEST_F(Lifecycle, LatestResultsAndSwitches) {
  // Two answers mean that there is no result: -1 without a battle, and 0 while one is running.
  EXPECT_EQ(eval("BTL_GetLatestResult()"), "-1") << "no battle";
  ASSERT_EQ(run("_BTL_Initialize(nil)"), "");
  EXPECT_EQ(eval("BTL_SetLatestResult(0)"), "true");
  EXPECT_EQ(eval("BTL_GetLatestResult()"), "0") << "no result while the battle runs";
  // Results and values lose their fraction toward zero, so 3.7 reads as 3 and -2.5 as -2. The
  // flags are read as an unsigned 32-bit number, so -1 comes back as 4294967295.
  ASSERT_EQ(run("BTL_SetLatestResult(3.7); BTL_SetLatestValue(-2.5); BTL_SetLatestFlags(-1)"), "");
  EXPECT_EQ(eval("BTL_GetLatestResult()"), "3");
  EXPECT_EQ(eval("BTL_GetLatestValue()"), "-2");
  EXPECT_EQ(eval("BTL_GetLatestFlags()"), "4294967295");
  // 512 is bit 9, the one BTL_IsSacrifice tests.
  ASSERT_EQ(run("BTL_SetLatestFlags(512)"), "");
  EXPECT_EQ(eval("BTL_IsSacrifice()"), "true");
  EXPECT_EQ(eval("BTL_IsFinishAsSoonAsPossible()"), "false");
  EXPECT_EQ(eval("BTL_FinishAsSoonAsPossible()"), "true");
  EXPECT_EQ(eval("BTL_IsFinishAsSoonAsPossible()"), "true");
  EXPECT_EQ(eval("_BTL_ReserveWinEvent()"), "true");
  EXPECT_EQ(vb::current_system()->win_event, 2);
  ASSERT_EQ(run("_BTL_SetActive(false, true)"), "");
  EXPECT_EQ(eval("BTL_IsActive()"), "false");
  ASSERT_EQ(run("_BTL_SetActive(true, false); BTL_SetVisible(true)"), "");
  EXPECT_EQ(eval("BTL_IsActive()"), "true");
  EXPECT_EQ(eval("BTL_IsVisible()"), "true");
  ASSERT_EQ(run("_BTL_Release()"), "");
  // After the release these functions answer false and raise no script error, so a script may
  // still call them.
  EXPECT_EQ(eval("BTL_FinishAsSoonAsPossible()"), "false");
  EXPECT_EQ(eval("BTL_DisableSave()"), "false");
}

TEST_F(Lifecycle, TheAutomaticSaveOfInitialized) {
  ASSERT_EQ(run("_BTL_Initialize(false); BTL_Initialized()"), "");
  EXPECT_NE(ports.dump().find("camp_port::automatic_save(-)"), std::string::npos);
  // Clears the log, so that the next search cannot find the save made by the first
  // BTL_Initialized.
  ports.log.clear();
  ASSERT_EQ(run("assert(BTL_DisableSave()); BTL_Initialized()"), "");
  EXPECT_EQ(ports.dump().find("camp_port::automatic_save"), std::string::npos) << "save disabled";
  ASSERT_EQ(run("_BTL_Release()"), "");
  ports.log.clear();
  vb::battle_autosave(true, true, false);
  EXPECT_EQ(ports.dump().find("camp_port::automatic_save"), std::string::npos) << "no battle, no story flag";
  ports.camp->save_allowed_answer = true;
  // With the first argument false the save is only marked as pending. The next call with true
  // clears the mark and has the camp port refresh whether saving is available.
  vb::battle_autosave(false, true, false);
  EXPECT_TRUE(vb::save_pending());
  vb::battle_autosave(true, true, false);
  EXPECT_FALSE(vb::save_pending());
  EXPECT_NE(ports.dump().find("camp_port::refresh_save_availability"), std::string::npos);
}

// The camp port's own answers come from the story: saving allowed by system
// flag 1, and the refresh after an automatic save asks for a save-point
// snapshot by the request rule (DisableSavePoint lets one request through
// after a save point; a hold keeps the request as it is).
TEST(StoryCampPort, SaveFlagAndSnapshotRequestOfTheAutomaticSave) {
  varune::story::story_t& s = varune::story::story();
  // This test has no fixture and changes the shared story, so the flags and the snapshot are kept
  // by hand. Slot 0 holds flag 1 and slot 1 holds flag 11.
  const std::int32_t saved_flags[2] = {s.system_flags[1], s.system_flags[11]};
  const varune::story::snapshot_state_t saved_snapshot = s.snapshot;
  vb::camp_port port;
  // Without the story access (before the script bindings): never allowed.
  vb::install_story_access({});
  s.system_flags[1] = 1;
  EXPECT_FALSE(port.save_allowed());
  vb::install_script_story_access();
  s.system_flags[1] = 0;
  EXPECT_FALSE(port.save_allowed());
  s.system_flags[1] = 1;
  EXPECT_TRUE(port.save_allowed());

  // The request field is both input and output: after_save_point is its value before the refresh,
  // save_point the one expected after it. In the second row flag 11 is set but a request stands,
  // so one snapshot goes through and the request is used up. The third row starts without a
  // request and gets nothing. The hold in the last row stops the snapshot even with the flag
  // clear.
  struct row_t {
    bool after_save_point;
    std::int32_t disable_save_point, hold;
    bool pending, save_point;
  } const rows[] = {
      {false, 0, 0, true, true},
      {true, 1, 0, true, false},
      {false, 1, 0, false, false},
      {false, 0, 1, false, true},
  };
  for (const row_t& r : rows) {
    // Each row starts without a pending snapshot, so a true result can only come from its own
    // refresh.
    s.snapshot.pending = false;
    s.snapshot.requested = r.after_save_point;
    s.snapshot.hold = r.hold;
    s.system_flags[11] = r.disable_save_point;
    port.refresh_save_availability();
    EXPECT_EQ(s.snapshot.pending, r.pending) << r.after_save_point << r.disable_save_point << r.hold;
    EXPECT_EQ(s.snapshot.requested, r.save_point) << r.after_save_point << r.disable_save_point << r.hold;
  }
  s.snapshot = saved_snapshot;
  s.system_flags[1] = saved_flags[0];
  vb::install_story_access({});
  s.system_flags[11] = saved_flags[1];
}

TEST_F(Lifecycle, ABodyKeptByAnotherOwnerStaysTheBattle) {
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  vb::system_t* old = vb::current_system();
  vb::enter_floor_row(*varune::info::floor_table().find(1202));
  ASSERT_TRUE(old->do_BTL_LoadStratum(false));
  // The extra reference stands for another owner. It keeps the old body alive when a new battle is
  // asked for, and the call then succeeds without making one.
  vb::battle_process().current()->AddRef();
  testsupport::LogCapture log;
  EXPECT_EQ(eval("_BTL_Initialize(false)"), "true");
  EXPECT_EQ(vb::current_system(), old) << "the old battle stays current";
  EXPECT_TRUE(*old->stratum) << "with its floor";
  std::size_t warnings = 0;
  // Counts each occurrence of the word, stepping one character on after a hit, because the
  // situation should be reported exactly once.
  for (std::size_t at = log.utf8().find("warning"); at != std::string::npos; at = log.utf8().find("warning", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << log.utf8();
}

// Follows the resources of the old battle: initializing over it hands them to a userdata in a
// script global, and BTL_Initialized or the release of the battle lets them go.
TEST_F(Lifecycle, TheResourceBackupOutlivesAFloorChange) {
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  rec->backup_resources = {resource("a"), resource("b")};
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  // A full collection would free a userdata that nothing refers to, so an empty list afterwards
  // shows that the global really holds the resources.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_TRUE(released.empty()) << "kept across the change";
  EXPECT_EQ(eval("type(btl_backuped_resource)"), "userdata");
  ASSERT_EQ(run("BTL_Initialized()"), "");
  // Both are gone without another collection being asked for, so the release does not wait for the
  // garbage collector.
  EXPECT_EQ(released, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(eval("btl_backuped_resource"), "nil");

  rec->backup_resources = {resource("c")};
  ASSERT_EQ(run("_BTL_Release()"), "");
  EXPECT_EQ(released.back(), "c") << "released with the battle";
  EXPECT_EQ(eval("btl_backuped_resource"), "nil");

  // Without a script state nothing is stored and the references go at once.
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  rec->backup_resources = {resource("d")};
  auto previous = varune::script_host::port().state;
  // Lets the host report that there is no script state. No ASSERT may stand between this line and
  // the one that puts the old function back, since its early return would leave the null state to
  // later tests.
  varune::script_host::port().state = [] { return static_cast<lua_State*>(nullptr); };
  vb::do_BTL_Release();
  varune::script_host::port().state = previous;
  EXPECT_EQ(released.back(), "d");
  EXPECT_EQ(eval("btl_backuped_resource"), "nil");
}

TEST_F(Lifecycle, AScriptErrorWhileStoringTheBackupIsLoggedAndTheBattleGoesOn) {
  ASSERT_EQ(run("_BTL_Initialize(false)"), "");
  rec->backup_resources = {resource("a")};
  // __newindex fires only for keys the table does not have yet. The backup global is absent here,
  // so storing it raises the error.
  ASSERT_EQ(run("setmetatable(_G, {__newindex = function() error('locked') end})"), "");
  testsupport::LogCapture log;
  // Called from C++ with no protected script call around it, so the error has to be caught inside;
  // uncaught, it would reach Lua's panic handler.
  EXPECT_TRUE(vb::do_BTL_Initialize(false, false));
  EXPECT_TRUE(log.contains("battle: the resource backup failed")) << log.utf8();
  EXPECT_NE(vb::current_system(), nullptr) << "the new battle is made";
  // Collects the userdata that was made but never stored, which releases the resource it held.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(released, (std::vector<std::string>{"a"})) << "nothing holds the references";
  ASSERT_EQ(run("setmetatable(_G, nil)"), "");
}

TEST_F(Lifecycle, TheDropTableNameFollowsTheModeAndTheDifficulty) {
  struct case_t {
    std::int32_t mode, variant, difficulty;
    const char* expected;
  };
  // The part before the plus comes from mode and variant, the part after it from the difficulty.
  // The number in the name is not the variant: in mode 1 variant 3 gives kaeraz2, and in mode 3
  // variant 2 gives kodoku1. Difficulty 0 is normal, and negative values are the easier tables.
  for (const case_t c : {case_t{0, 0, 2, "droppedinf_nml_dungeon_t+droppedinf_nightmare_t"},
                         case_t{1, 1, 0, "droppedinf_kaeraz1_t+droppedinf_normal_t"},
                         case_t{1, 3, -1, "droppedinf_kaeraz2_t+droppedinf_easy_t"},
                         case_t{3, 2, -3, "droppedinf_kodoku1_t+droppedinf_veryeasy_t"}}) {
    varune::data::set_game_mode(c.mode, c.variant, 0, 0);
    ASSERT_EQ(run("SetVar(\"Difficulty\", " + std::to_string(c.difficulty) + ")"), "");
    EXPECT_EQ(eval("BTL_GetDropInfName()"), c.expected);
  }
  // Script variables belong to the shared story and would carry the difficulty into later tests.
  varune::story::variables().script.erase("Difficulty");
}

TEST_F(Lifecycle, TheFourthArgumentOfNextFloorIsChecked) {
  EXPECT_EQ(run("_BTL_NextFloor(true, false, false)"),
            "error in function '_BTL_NextFloor'.\n     argument #4 is '[no object]'; 'boolean' expected.\n");
  // Here the nil counts as a fourth argument and passes the check, so the false comes from the
  // floor change itself.
  EXPECT_EQ(eval("_BTL_NextFloor(false, false, false, nil)"), "false") << "floor word 0";
  EXPECT_EQ(eval("_BTL_GetFloorNo(12345)"), "12345");
  EXPECT_EQ(eval("_Btl_GetOppositeDir(0, 0, 0)"), "4") << "without a battle";
}

TEST_F(Lifecycle, TheOppositeDirectionFacesThePlayer) {
  vb::do_BTL_Initialize(true, false);
  vb::system_t& system = *vb::current_system();
  auto player = world.add(0x100, 0x01, 7, 7);
  system.units[player->id] = player;
  // The direction leads from the given cell to the player, in eight steps of 45 degrees: 0 is
  // toward smaller z, 2 toward larger x, 4 toward larger z and 6 toward smaller x. From (1, 1) the
  // player at (5, 5) lies toward larger x and z, which gives 3. On the player's own cell there is
  // no direction, hence -1.
  struct case_t {
    std::int32_t x, z, direction;
  };
  // Script cells are floor cells minus 2: the player stands at script (5, 5).
  for (const case_t c : {case_t{5, 5, -1}, case_t{5, 9, 0}, case_t{5, 1, 4}, case_t{1, 5, 2}, case_t{9, 5, 6},
                         case_t{1, 1, 3}, case_t{9, 9, 7}}) {
    EXPECT_EQ(vb::do_Btl_GetOppositeDir(c.x, c.z, 0), c.direction) << c.x << "," << c.z;
  }
  EXPECT_EQ(vb::do_Btl_GetOppositeDir(INT_MIN, 5, 0), -1) << "an unset coordinate";
}

}  // namespace VARUNE_TEST_NS
