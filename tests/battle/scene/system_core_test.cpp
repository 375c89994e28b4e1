/*
 * Builds battle cores against an in-memory shell, fake ports, a test world and a presentation that
 * records its calls, then checks the state the cores leave behind. A test first fills the global
 * stores (script variables, configuration, texts), because construction reads them, then calls
 * make() and drives the core through its public fields. Units live in the world and in the core,
 * while the turn order and the id indexes refer to them weakly, so many tests destroy units on
 * purpose and look at what remains. The global stores outlive a test, so the fixtures reset them
 * both before and after it. Later fixtures add a Lua state, milestone configuration, or a
 * difficulty table read from disk.
 */
#include "battle/scene/system.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/scene/actor_setup.h"
#include "battle/records/btConfig.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/main/main.h"
#include "battle/unit/type_word.h"
#include "data/battle_options.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/input.h"
#include "script/script_host_port.h"
#include "script/story_state.h"
#include "stratum/floor.h"
#include "stratum/grid.h"
#include "tests/platform/folders.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/input_info.h"
#include "vlib/packed_writer.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"
#include "vlib/script_host_port.h"
#include "vlib/system_menu_port.h"
#include "platform/file_path.h"
#include "data/config_rules.h"
#include "tools/common/fldpack.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
using varune::xorshift128_t;

using shell_t = testsupport::battle_shell_t;

// Configuration cells: zeros with the guard values, then the changes.
void load_config(const std::vector<std::pair<std::int32_t, std::int32_t>>& values) {
  // The whole table of 256 cells is written anew, so a second call replaces the first
  // configuration instead of adding to it. Ids must lie in 0..255, since the indexing is
  // unchecked.
  std::vector<std::int64_t> cells(256, 0);
  for (std::int32_t id : varune::kConfigGuardIds) cells[static_cast<std::size_t>(id)] = varune::kConfigGuardValue;
  // Applied after the guard values, so a listed id wins when it is also a guard id.
  for (const auto& [id, value] : values) cells[static_cast<std::size_t>(id)] = value;
  varune::value_writer_t w = varune::value_writer_t::array();
  for (std::int64_t c : cells) w.write(c);
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::config_store().load_from(bytes.data(), bytes.size());
}

// Game texts of group 2.
void load_texts(const std::vector<std::pair<std::int32_t, std::string>>& texts) {
  varune::value_writer_t w = varune::value_writer_t::object();
  {
    // The group writer lives only in this inner block, so it is gone before finish() is called on
    // the outer writer. The text id becomes a string key: 179 is stored as "179" inside object
    // "2".
    auto group = w.member_object("2");
    for (const auto& [id, text] : texts) group.member(std::to_string(id), text);
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::bt_text_load_from(bytes.data(), bytes.size());
}

// Common fixture for core tests. No core exists until a test calls make(), which leaves time to
// prepare the variables that the constructor reads.
class BattleCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vb::test_reset_program_caches();
    varune::data::reset_record_state();
    // Must be installed before make(): constructing the core creates the presentation, and that is
    // the moment `rec` receives its pointer.
    varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
    varune::BtlSkipEnable = 0;
  }
  void TearDown() override {
    // The core goes first because its destructor still writes to the game record. Resetting the
    // stores before it would let those writes leak into the next test.
    system.reset();
    varune::Interface::install_presentation_maker(nullptr);
    varune::data::reset_record_state();
    varune::config_store().reset();
    varune::bt_text_reset();
    vb::test_reset_program_caches();
  }
  // Script integer variables 0..n-1 set to 0, then the given ones.
  static void variables(std::uint32_t n, const std::vector<std::pair<std::uint32_t, std::int32_t>>& values) {
    // Creating variables 0..n-1 in order also fixes how many exist, which the core looks at: with
    // n = 12 there is no variable 12 to read.
    for (std::uint32_t i = 0; i < n; ++i) varune::data::set_ivalue(i, 0);
    for (const auto& [i, v] : values) varune::data::set_ivalue(i, v);
  }
  vb::system_t& make(bool no_entry = false, bool mp_gained = false) {
    // The new core is built before the assignment releases the old one. Tests that make several
    // cores therefore call system.reset() in between, so that the old destructor does not run over
    // state the new constructor has just set.
    system = varune::pre_shared::make_pre_shared<vb::system_t>(no_entry, mp_gained);
    return *system;
  }
  // A unit of the test world registered under its id in `units`.
  std::shared_ptr<testsupport::unit_double_t> unit(std::uint32_t type, vb::turn_key_t key, std::int32_t row = 0x100) {
    // Needs a core from make(). The unit gets a key but is not yet in the turn order; a test
    // enters it separately. Three owners hold it afterwards: world.units, system->units and the
    // returned pointer, and all three must let go before it expires.
    auto u = world.add(row, type, 3, 4);
    u->order_key = key;
    system->units[u->id] = u;
    return u;
  }

  // These members are declared before `system`, so reverse destruction order keeps them alive
  // longer than the core that uses them.
  shell_t shell;
  testsupport::ports_t ports;
  testsupport::battle_world_t world;
  // Not owned: the maker fills it in while a core is being constructed. It is null before the
  // first make() and must not be used once that core is gone.
  testsupport::rec_presentation_t* rec = nullptr;
  std::shared_ptr<vb::system_t> system;
};

// ---- seeds ----

TEST_F(BattleCoreTest, SeedsFromTheFloorVariables) {
  struct case_t {
    const char* name;
    std::uint32_t count;
    std::vector<std::pair<std::uint32_t, std::int32_t>> values;
    std::array<std::uint32_t, 4> expected;
  };
  // The stirred state of (1, 2, 3, 4): n = 3 + (v ^ serial) & 31 steps twice.
  const auto stirred = [](std::uint32_t steps, int swap) {
    xorshift128_t s{1, 2, 3, 4};
    // The swap sits between two runs of equal length, so it changes what the second run starts
    // from. Swapping before or after both runs would give a different state.
    vb::xorshift128_discard(s, steps);
    if (swap == 3) std::swap(s.x, s.w);
    vb::xorshift128_discard(s, steps);
    return std::array<std::uint32_t, 4>{s.x, s.y, s.z, s.w};
  };
  // Variables 8 to 11 supply x, y, z, w, variable 7 the serial and variable 6 the floor word.
  // Steps per run: serial 14 gives 3 + 14 = 17, serial 10 gives 13, serial -1 gives 3 + 31 = 34,
  // and floor word 0x00050000 gives 3 + 5 = 8, since its high half is what counts. The fallback
  // state comes back unstirred, although its n would be 3.
  const std::vector<case_t> cases = {
      {"all zero falls back", 12, {}, {123456789u, 362436069u, 521288629u, 0u}},
      {"serial 14 (remainder 0) swaps nothing", 12, {{8, 1}, {9, 2}, {10, 3}, {11, 4}, {7, 14}}, stirred(17, 0)},
      {"serial -1 swaps nothing", 12, {{8, 1}, {9, 2}, {10, 3}, {11, 4}, {7, -1}}, stirred(3 + (0xFFFFFFFFu & 31u), 0)},
      {"serial 10 (remainder 3) swaps x and w", 12, {{8, 1}, {9, 2}, {10, 3}, {11, 4}, {7, 10}}, stirred(13, 3)},
      {"floor word high half stirs", 12, {{8, 1}, {9, 2}, {10, 3}, {11, 4}, {6, 0x00050000}}, stirred(8, 0)},
  };
  for (const case_t& c : cases) {
    varune::data::reset_record_state();
    variables(c.count, c.values);
    const xorshift128_t s = vb::seeds_from_variables();
    EXPECT_EQ((std::array<std::uint32_t, 4>{s.x, s.y, s.z, s.w}), c.expected) << c.name;
  }
}

TEST_F(BattleCoreTest, FewerThanEightVariablesStirByTheFloorWordAlone) {
  // No variables at all: every word reads 0, the fallback state.
  const xorshift128_t s = vb::seeds_from_variables();
  EXPECT_EQ((std::array<std::uint32_t, 4>{s.x, s.y, s.z, s.w}),
            (std::array<std::uint32_t, 4>{123456789u, 362436069u, 521288629u, 0u}));
}

TEST_F(BattleCoreTest, EngineFromSeedsRotatesTheWordAndSteps) {
  const xorshift128_t seeds{123456789u, 362436069u, 521288629u, 88675123u};
  // The second argument picks both the seed word and its rotation: 30 takes z, 0 takes x
  // unrotated, 1 takes y rotated by one. Here z = 0x1F123BB5, and rotating left by 30 equals
  // rotating right by 2, giving 0x47C48EED. A third argument of 0 leaves the start state
  // unstepped.
  varune::Xorshift::xorshift_t<64> start = vb::engine_from_seeds(seeds, 30, 0);
  EXPECT_EQ(start.high(), 0x47C48EEDu);  // z rotated left by 30
  EXPECT_EQ(start.low(), 0xCBBF7A44u);
  const varune::Xorshift::xorshift_t<64> trap = vb::engine_from_seeds(seeds, 30, 13);
  EXPECT_EQ(trap.x, 0x7BF9EBCC9D3CC927ull);
  EXPECT_EQ(trap.low(), 0x9D3CC927u);  // saved low word first
  EXPECT_EQ(vb::engine_from_seeds(seeds, 0, 0).high(), seeds.x);
  EXPECT_EQ(vb::engine_from_seeds(seeds, 1, 0).high(), (seeds.y << 1) | (seeds.y >> 31));
  xorshift128_t same = seeds;
  // Zero steps must leave the state as it was.
  vb::xorshift128_discard(same, 0);
  EXPECT_EQ(same.w, seeds.w);
}

// ---- construction and destruction ----

TEST_F(BattleCoreTest, ConstructionSetsVariablesRecordsAndEngines) {
  variables(13, {{12, static_cast<std::int32_t>(0x2510000A)}, {8, 1}, {9, 2}, {10, 3}, {11, 4}});
  auto& record = varune::data::game_record();
  // The record, the result section and the decision serial are dirtied first, so the checks below
  // prove that construction resets them rather than finding them in their default state.
  record.battle = {1, 2, 3};
  varune::data::result_section().first = 7;
  vb::test_set_decision_serial(41);

  vb::system_t& s = make(true, true);
  EXPECT_EQ(varune::data::get_ivalue(19), INT_MIN);
  EXPECT_EQ(varune::data::get_ivalue(20), INT_MIN);
  EXPECT_EQ(varune::data::get_ivalue(21), 4);
  EXPECT_EQ(varune::data::get_ivalue(25), 0);
  EXPECT_TRUE(record.battle.empty());
  EXPECT_EQ(varune::data::result_section().first, -1);
  EXPECT_EQ(vb::decision_serial(), 1u);
  // Both slots are checked through their pointers, so construction must have allocated them as
  // well as filled them.
  EXPECT_EQ(*s.camera_slot, (std::array<float, 6>{11, 11, 11, 11, 11, 11}));
  EXPECT_EQ(*s.perspective_slot, (std::array<float, 4>{11, 11, 11, 11}));
  EXPECT_EQ(s.floor_entry.dungeon_mode, 3);
  EXPECT_FALSE(s.entry_pending);
  EXPECT_TRUE(s.no_entry);
  EXPECT_TRUE(s.mp_gained);
  ASSERT_NE(s.difficulty, nullptr);
  ASSERT_NE(s.interface, nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->calls.front().label, "make_presentation");
  EXPECT_NE(rec->calls.front().args.find("handle_counter=1"), std::string::npos) << rec->calls.front().args;
  EXPECT_EQ(*s.stratum_token, 1);
  // Two levels are checked: the pointer to the holder is set, but the holder itself converts to
  // false because no floor object is in it yet.
  ASSERT_NE(s.stratum, nullptr);
  EXPECT_FALSE(*s.stratum) << "a holder without a floor object";
  EXPECT_NE(rec->calls.front().args.find("floor=1"), std::string::npos) << rec->calls.front().args;
  EXPECT_GT(shell.mouse_polls, 0);

  // Boosters: the stepping core's own, then init_booster and run_booster.
  ASSERT_EQ(s.busy_tokens.tokens.size(), 3u);
  // The token list keeps weak references, so lock() has to return the very object the core owns.
  // The position also matters: a changed order of creation fails here.
  EXPECT_EQ(s.busy_tokens.tokens[0].lock(), s.held);
  EXPECT_EQ(s.busy_tokens.tokens[1].lock(), s.init_booster);
  EXPECT_EQ(s.busy_tokens.tokens[2].lock(), s.run_booster);

  // Engines from the seeds, by their fixed pairs.
  EXPECT_EQ(s.rlocate.x, vb::engine_from_seeds(s.seeds, 0, 3).x);
  EXPECT_EQ(s.rtrap.x, vb::engine_from_seeds(s.seeds, 30, 13).x);
  EXPECT_EQ(s.reloc.x, vb::engine_from_seeds(s.seeds, 16, 11).x);
  EXPECT_EQ(s.ritem.x, vb::engine_from_seeds(s.seeds, 2, 5).x);
  // This engine and reloc share start index 16 and differ in their step counts, 17 against 11, so
  // they run on one stream six steps apart. Changing either number of a pair changes the rolls of
  // that engine.
  EXPECT_EQ(s.racqs[3].x, vb::engine_from_seeds(s.seeds, 16, 17).x);
  EXPECT_EQ(s.rbomb.x, vb::engine_from_seeds(s.seeds, 22, 17).x);
  // Points into the core itself, at its own trap engine, whereas renemy starts out pointing at no
  // engine.
  EXPECT_EQ(s.rtrap_source, &s.rtrap);
  EXPECT_EQ(s.renemy, nullptr);
}

TEST_F(BattleCoreTest, DungeonModeFollowsVariableTwelve) {
  struct case_t {
    std::uint32_t count;
    std::uint32_t value;
    std::int32_t mode;
  };
  // The value decides the mode: ...08 and ...09 give 1, ...0A gives 3, ...0B gives 0. The last
  // case creates only variables 0..11, so a missing variable 12 must also end in mode 0.
  const case_t cases[] = {{13, 0x25100008u, 1}, {13, 0x25100009u, 1}, {13, 0x2510000Au, 3},
                          {13, 0x2510000Bu, 0}, {12, 0, 0}};
  for (const case_t& c : cases) {
    // Without this reset, variable 12 from the previous case would still exist when the
    // twelve-variable case runs.
    varune::data::reset_record_state();
    variables(c.count, {});
    if (c.count == 13) varune::data::set_ivalue(12, static_cast<std::int32_t>(c.value));
    EXPECT_EQ(make().floor_entry.dungeon_mode, c.mode) << std::hex << c.value;
    system.reset();
  }
}

TEST_F(BattleCoreTest, PaceAsksTheSkipSettingAndTheScene) {
  vb::system_t& s = make();
  // Planted to show that pace() has a side effect: once the scene is in control, the call also
  // drops this object.
  s.pending_idle = std::make_shared<int>(3);
  EXPECT_EQ(s.pace(), 5.0) << "main expired";
  std::shared_ptr<vb::main_t> main = vb::make_main(s, s.scene_turn_mark.data());
  s.main = main;
  main->in_control = true;
  EXPECT_EQ(s.pace(), 1.0);
  EXPECT_EQ(s.pending_idle, nullptr);
  main->in_control = false;  // and the logic is not ready: the turn snapshot is not taken
  EXPECT_EQ(s.pace(), 5.0);
  // The mark now equals the core's two turn counters and the hold time is negative, which together
  // make the logic ready. The pace falls to 1.0 even though the scene is not in control.
  s.scene_turn_mark = {s.turn_first, s.turn_second};
  main->hold_until = -1.0;
  EXPECT_EQ(s.pace(), 1.0) << "the logic is ready";
  // Everything else still says 1.0 at this point, so the return to 5.0 comes from the setting
  // alone.
  varune::BtlSkipEnable = 1;
  EXPECT_EQ(s.pace(), 5.0) << "skip setting on";
  // Switched off again before the scene is dropped; otherwise the final 5.0 could come from the
  // setting instead of from the missing scene.
  varune::BtlSkipEnable = 0;
  main->suicide();
  main.reset();
  EXPECT_EQ(s.pace(), 5.0);
  EXPECT_EQ(s.boost_factor(), 5.0);
}

// The presentation's script requests leave the queue (so the death
// order's wait goes on) and become the story holder's calls, in order. The
// empty entry of a defeat calls no label (a script has none named "").
TEST_F(BattleCoreTest, ScriptRequestsBecomeTheStoryHoldersCallsInOrder) {
  vb::system_t& s = make();
  int before = 0;
  int after = 0;
  // A request holds a label, a callable for before the call and one for after it. The first entry
  // fills the former and the third the latter, so the checks can tell whether the two were
  // exchanged on the way.
  s.requests.push_back({varune::basic_string_t<char>("kill"), [&before] { ++before; }, {}});
  s.requests.push_back(vb::script_request_t{});
  s.requests.push_back({varune::basic_string_t<char>("win_event"), {}, [&after] { ++after; }});
  s.step_hook();
  EXPECT_TRUE(s.requests.empty());
  // Three requests went in and two calls come out: the empty middle one is used up without
  // producing a call.
  ASSERT_EQ(s.calls.size(), 2u);
  EXPECT_STREQ(s.calls[0].label.c_str(), "kill");
  EXPECT_STREQ(s.calls[1].label.c_str(), "win_event");
  EXPECT_TRUE(s.calls[0].file.empty()) << "the scene's own script";
  ASSERT_TRUE(s.calls[0].before);
  s.calls[0].before();
  ASSERT_TRUE(s.calls[1].completion);
  s.calls[1].completion();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // The stored lambdas refer to the locals `before` and `after`, while the core lives on until
  // TearDown. Clearing the calls here drops those references before the locals go out of scope.
  s.calls.clear();
}

TEST_F(BattleCoreTest, DestructionAddsPassive131UnitsToTheActiveValets) {
  vb::system_t& s = make();
  auto with = unit(vu::friend_valet, {1, 0}, 0x101);
  auto without = unit(vu::friend_valet, {2, 0}, 0x100);
  // Added through the world directly, so system->units does not own it. It carries the passive
  // too, but it is destroyed before the core, so its expired entry must be skipped and row 0x102
  // must not show up in the result.
  auto gone = world.add(0x102, vu::friend_valet, 1, 1);
  gone->passives.emplace(131, std::pair(varune::data::passive_t{}, 1u));
  gone->order_key = {3, 0};
  with->passives.emplace(131, std::pair(varune::data::passive_t{}, 1u));
  s.register_in_turn_order(with);
  s.register_in_turn_order(without);
  s.register_in_turn_order(gone);
  world.units.erase(gone->id);
  gone.reset();
  // From here on the core is the sole owner of the two remaining units: the local pointers are
  // reset and the world is cleared. The weak pointer can then show that they die with the core.
  std::weak_ptr<testsupport::unit_double_t> watch = with;
  with.reset();
  without.reset();
  world.units.clear();

  auto& record = varune::data::game_record();
  varune::data::keyed_section_t::entries_b(record.avalet);
  // Preset to 1, so that the 0 found later can only come from the destructor.
  record.avalet.saved_valid = 1;
  record.battle = {9};
  bool backup_released = false;
  // The custom deleter turns the release of the backup into a flag that stays readable after the
  // core and its presentation are gone.
  rec->backup_resources = {std::shared_ptr<void>(new int(0), [&](void* p) {
    backup_released = true;
    delete static_cast<int*>(p);
  })};
  system.reset();
  EXPECT_TRUE(backup_released) << "no script state: the backup goes with the core";
  // The set holds the unit's row, 0x101, and not its unit id. The unit without the passive adds
  // nothing.
  EXPECT_EQ(varune::data::keyed_section_t::entries_b(record.avalet), (std::set<std::int32_t>{0x101}));
  EXPECT_EQ(record.avalet.saved_valid, 0u) << "the section is marked changed";
  EXPECT_TRUE(record.battle.empty());
  EXPECT_TRUE(watch.expired()) << "units go with the core";
}

// ---- turn order ----

TEST_F(BattleCoreTest, RegisteringATakenKeyMovesThePastTheLast) {
  vb::system_t& s = make();
  auto a = unit(vu::friend_valet, {5, 0});
  auto b = unit(vu::friend_valet, {9, 2});
  auto c = unit(vu::friend_valet, {5, 0});
  s.register_in_turn_order(a);
  s.register_in_turn_order(b);
  s.register_in_turn_order(c);
  // Key {5, 0} is taken by `a`, so `c` moves behind the last entry {9, 2}: the first part becomes
  // 9 + 1 = 10, and the second part, 2, is taken over from that entry.
  EXPECT_EQ(c->order_key, (vb::turn_key_t{10, 2}));
  // The new key must reach the unit, the key index and the turn order alike; the lookups depend on
  // their agreement.
  EXPECT_EQ(s.turn_key_by_id.at(c->id), (vb::turn_key_t{10, 2}));
  EXPECT_EQ(s.units_by_id.at(c->id).lock(), c);
  EXPECT_EQ(s.units_by_handle.at(c->id).lock(), c);
  EXPECT_EQ(s.turn_order.size(), 3u);
  EXPECT_EQ(s.turn_order_busy, 0);
}

TEST_F(BattleCoreTest, ABatchLandsAfterTheExistingEntriesInItsOwnOrder) {
  vb::system_t& s = make();
  auto first = unit(vu::friend_valet, {20, 0});
  s.enter_turn_order(first);
  auto x = unit(vu::friend_valet, {7, 0});
  auto y = unit(vu::friend_valet, {3, 0});
  auto z = unit(vu::friend_valet, {30, 0});
  // The null entry is skipped. The rest is taken in key order y(3), x(7), z(30) against a running
  // key of 20: y becomes 21, x becomes 22, and z keeps 30 because it is already larger.
  s.enter_turn_order_batch({x, nullptr, y, z});
  std::vector<varune::gameid::UNIT_ID> ids;
  for (const auto& [key, weak] : s.turn_order) ids.push_back(weak.lock()->id);
  EXPECT_EQ(ids, (std::vector<varune::gameid::UNIT_ID>{first->id, y->id, x->id, z->id}));
  EXPECT_EQ(y->order_key, (vb::turn_key_t{21, 0}));
  EXPECT_EQ(x->order_key, (vb::turn_key_t{22, 0}));
  EXPECT_EQ(z->order_key, (vb::turn_key_t{30, 0})) << "already after the running key";
}

TEST_F(BattleCoreTest, ResortPutsANonzeroTieAfterTheZeroOnes) {
  vb::system_t& s = make();
  auto a = unit(vu::friend_valet, {1, 0});
  auto b = unit(vu::friend_valet, {2, 0});
  auto c = unit(vu::friend_valet, {3, 0});
  s.enter_turn_order_batch({a, b, c});
  // A plain pairwise comparison would put {0, 1} first. A nonzero second part ranks behind the
  // zero ones, so the order is c {1, 0}, b {2, 0}, a {0, 1}.
  a->order_key = {0, 1};
  c->order_key = {1, 0};
  s.resort_turn_order();
  std::vector<varune::gameid::UNIT_ID> ids;
  for (const auto& [key, weak] : s.turn_order) ids.push_back(weak.lock()->id);
  EXPECT_EQ(ids, (std::vector<varune::gameid::UNIT_ID>{c->id, b->id, a->id}));
  EXPECT_EQ(s.turn_key_by_id.at(a->id), (vb::turn_key_t{0, 1}));
  // Two objects given one key: neither leaves the turn order.
  b->order_key = {1, 0};
  // Now b and c both carry {1, 0}. The resort has to find a separate place for one of them, or a
  // unit would silently lose its turns.
  s.resort_turn_order();
  EXPECT_EQ(s.turn_order.size(), 3u);
}

TEST_F(BattleCoreTest, OnlyAnOutermostWalkErasesExpiredEntries) {
  vb::system_t& s = make();
  auto a = unit(vu::friend_valet, {1, 0});
  auto b = unit(vu::friend_valet, {2, 0});
  auto c = unit(vu::friend_valet, {3, 0});
  s.enter_turn_order_batch({a, b, c});
  // `b` is removed from the core, the world and the local pointer, which leaves its turn order
  // entry expired.
  s.units.erase(b->id);
  world.units.erase(b->id);
  b.reset();

  std::size_t seen_inside = 0;
  std::int32_t inner_count = 0;
  EXPECT_EQ(s.collect_turn_units([&](vu::unit_t&) {
                // Both results are overwritten at each visit, so the checks see the values from
                // the last one, to `c`. By then the outer walk has passed the expired entry and
                // the size has gone from 3 to 2.
                inner_count = s.living_unit_count();  // nested: skips, never erases
                seen_inside = s.turn_order.size();
                return true;
              }).size(),
            2u);
  EXPECT_EQ(inner_count, 2);
  EXPECT_EQ(seen_inside, 2u) << "the outer walk had already erased the entry it passed";

  // A nested walk over an expired entry leaves it for the outer one.
  c->life_value = 0.0;
  s.units.erase(a->id);
  world.units.erase(a->id);
  a.reset();
  bool nested_any = false;
  // Raising the counter by hand makes the next walk count as nested. It has to go back to 0
  // afterwards, or the walks below would leave the expired entry in place as well.
  s.turn_order_busy = 1;
  nested_any = s.any_turn_unit(false);
  EXPECT_EQ(s.turn_order.size(), 2u) << "nested: skipped, not erased";
  s.turn_order_busy = 0;
  EXPECT_TRUE(nested_any);
  // Asking for HP makes the walk go past the expired entry and on to `c`, which fails the test.
  // Being outermost, it also erases that entry on the way, as the size of 1 confirms.
  EXPECT_FALSE(s.any_turn_unit(true)) << "the one live unit has no HP";
  EXPECT_EQ(s.turn_order.size(), 1u);
  EXPECT_EQ(s.living_unit_count(), 0);
}

// ---- queries ----

TEST_F(BattleCoreTest, UnitsByIdAliveAndWithHp) {
  vb::system_t& s = make();
  auto a = unit(vu::friend_valet, {1, 0});
  auto weak = unit(vu::friend_valet, {2, 0});
  // Above zero but below one: such a unit counts as existing, yet fails the checks that ask for
  // HP.
  weak->life_value = 0.5;
  auto dead = unit(vu::friend_valet, {3, 0});
  s.enter_turn_order_batch({a, weak, dead});
  const auto dead_id = dead->id;
  s.units.erase(dead_id);
  world.units.erase(dead_id);
  dead.reset();

  EXPECT_FALSE(s.unit_alive(0, false));
  EXPECT_TRUE(s.unit_alive(a->id, true));
  EXPECT_TRUE(s.unit_alive(weak->id, false));
  EXPECT_FALSE(s.unit_alive(weak->id, true));
  // The index keeps the id after the unit is destroyed, so finding an id there is no proof of
  // life; the weak pointer still has to be locked.
  EXPECT_TRUE(s.units_by_id.count(dead_id));
  EXPECT_FALSE(s.unit_alive(dead_id, false)) << "destroyed, id still indexed";
  EXPECT_FALSE(s.unit_alive(0x20FFFFFF, false));
  EXPECT_EQ(s.find_unit(a->id, true), a);
  EXPECT_EQ(s.find_unit(weak->id, false), weak);
  EXPECT_EQ(s.find_unit(weak->id, true), nullptr);
  EXPECT_EQ(s.find_unit(dead_id, false), nullptr);
}

TEST_F(BattleCoreTest, TurnKeysOfThePartyAndTheRest) {
  vb::system_t& s = make();
  auto player = unit(vu::friend_player, {4, 0});
  auto valet = unit(vu::friend_valet, {6, 0});
  auto loose = unit(vu::friend_valet, {8, 0});
  auto enemy = unit(vu::foe_class1, {2, 0});
  s.enter_turn_order_batch({player, valet, enemy});
  // The player's key is fixed at -1 whatever it was registered with, which puts it ahead of the
  // non-negative keys used here. The enemy is registered too, but gets INT_MAX like a unit that is
  // not registered.
  EXPECT_EQ(s.turn_key(*player), (vb::turn_key_t{-1, 0}));
  EXPECT_EQ(s.turn_key(*valet), s.turn_key_by_id.at(valet->id));
  EXPECT_EQ(s.turn_key(*loose), (vb::turn_key_t{INT_MAX, 0})) << "not registered";
  EXPECT_EQ(s.turn_key(*enemy), (vb::turn_key_t{INT_MAX, 0}));
}

TEST_F(BattleCoreTest, ChainEndsFallBackToTheActivePlayer) {
  vb::system_t& s = make();
  auto player = unit(vu::friend_player, {0, 0});
  player->life_value = 0.0;
  auto v1 = unit(vu::friend_valet, {1, 0});
  auto v2 = unit(vu::friend_valet, {2, 0});
  v2->life_value = 0.0;
  auto v3 = unit(vu::friend_valet, {3, 0});
  // The player is left out of the batch, so it can only be reached as the fallback at either end
  // of the chain.
  s.enter_turn_order_batch({v1, v2, v3});
  EXPECT_EQ(s.chain_previous(*v1, false, false), player);
  // The two flags act on different units: the first demands HP of the player used as fallback, the
  // second skips chain members without HP.
  EXPECT_EQ(s.chain_previous(*v1, true, false), nullptr) << "the player has no HP";
  EXPECT_EQ(s.chain_next(*v3, false, false), player);
  EXPECT_EQ(s.chain_previous(*v3, false, true), v1) << "skips the unit without HP";
  EXPECT_EQ(s.chain_previous(*v3, false, false), v2);
  EXPECT_EQ(s.chain_next(*v1, false, true), v3);
  EXPECT_EQ(s.chain_first(true), v1);
  EXPECT_EQ(s.active_player(), player);
  EXPECT_EQ(s.first_living_or_player(), v1);
  // A unit found only by its pointer (its key was changed without a resort).
  v3->order_key = {99, 0};
  // The unit's own key no longer matches and its indexed key is gone, but the turn order entry is
  // untouched. The search must then compare pointers to find where v3 stands.
  s.turn_key_by_id.erase(v3->id);
  EXPECT_EQ(s.chain_previous(*v3, false, false), v2);
  EXPECT_EQ(s.turn_order_busy, 0);
}

TEST_F(BattleCoreTest, ExitSearchPrefersTheFinalCodes) {
  struct case_t {
    std::vector<std::uint32_t> codes;
    std::size_t winner;  // index, or SIZE_MAX for none
    std::uint32_t code;
  };
  // Code 0x80000001 is provisional: a later one replaces it, so of two the second wins. Codes 2, 5
  // and 7 are final, and the first of them ends the search, even with a provisional one after it.
  // Code 4 alone is no match.
  const case_t cases[] = {
      {{0x80000002u, 0x80000001u}, 0, 0x80000002u},
      {{0x80000001u, 0x80000005u}, 1, 0x80000005u},
      {{0x80000001u, 0x80000002u, 0x80000001u}, 1, 0x80000002u},
      {{0x80000001u, 0x80000001u}, 1, 0x80000001u},
      {{0x80000007u, 0x80000003u}, 0, 0x80000007u},
      {{0x80000004u}, SIZE_MAX, 0u},
  };
  for (const case_t& c : cases) {
    std::vector<vb::exit_candidate_t> candidates;
    for (std::uint32_t code : c.codes) candidates.push_back({world.add(0x100, 0, 0, 0), code});
    vb::exit_record_t request;
    // Recognisable values for the pass-through check: `value` and `byte` come back unchanged with
    // or without a winner, while `kind` stays -1 without one and becomes 4 with one.
    request.kind = -1;
    request.value = 17;
    request.byte = 3;
    const vb::exit_record_t answer = vb::find_exit_object(candidates, request);
    if (c.winner == SIZE_MAX) {
      EXPECT_EQ(answer.object, nullptr);
      EXPECT_EQ(answer.kind, -1);
    } else {
      EXPECT_EQ(answer.object, candidates[c.winner].object) << std::hex << c.codes.front();
      EXPECT_EQ(answer.kind, 4);
      EXPECT_EQ(answer.code, c.code);
    }
    EXPECT_EQ(answer.value, 17);
    EXPECT_EQ(answer.byte, 3);
  }
}

TEST_F(BattleCoreTest, BlockingCellsAreKeptUntilDropped) {
  vb::system_t& s = make();
  varune::stratum::set_floor_size(10, 10);
  auto wall = unit(0, {1, 0}, 0x102);
  wall->place(4, 2);
  auto other = unit(0, {2, 0}, 0x103);
  other->place(1, 1);
  unit(0, {3, 0}, 0x100);
  const std::vector<std::int32_t>& first = s.blocking_cells();
  // A cell is y * 10 + x on this floor, so (4, 2) is 24 and (1, 1) is 11. The list is ascending
  // although the unit on 24 was created first. The row 0x100 unit at (3, 4) would be 43 and does
  // not block.
  EXPECT_EQ(first, (std::vector<std::int32_t>{11, 24}));
  wall->place(5, 5);
  // The same address proves that the list was kept. Moving a unit does not drop it, so code that
  // changes blocking units must do that itself.
  EXPECT_EQ(&s.blocking_cells(), &first);
  EXPECT_EQ(s.blocking_cells(), (std::vector<std::int32_t>{11, 24})) << "reused, not rebuilt";
  // Drops the kept list, so the reference `first` must not be read after this line.
  s.blocking_unit_cells.reset();
  EXPECT_EQ(s.blocking_cells(), (std::vector<std::int32_t>{11, 55}));
}

TEST_F(BattleCoreTest, DeferredTurnEndsAreKeyedByUnitId) {
  vb::system_t& s = make();
  auto a = unit(vu::friend_valet, {1, 0});
  auto b = unit(vu::foe_class1, {2, 0});
  s.defer_turn_end(*b, true);
  s.defer_turn_end(*a, true);
  // Deferring the same unit twice leaves one entry, so it cannot end its turn twice from this map;
  // passing false takes an entry out again.
  s.defer_turn_end(*a, true);
  ASSERT_EQ(s.pending_units.size(), 2u);
  EXPECT_EQ(s.pending_units.at(a->id).lock(), a);
  s.defer_turn_end(*b, false);
  EXPECT_EQ(s.pending_units.count(b->id), 0u);
  EXPECT_EQ(s.pending_units.max_load_factor(), 1.0f);
}

TEST_F(BattleCoreTest, UnitActorIsMadeFromItsRecordThenDressed) {
  vb::system_t& s = make();
  auto a = unit(vu::friend_valet, {1, 0});
  a->dir = 6;
  // Discards the calls made during construction, so that front() below is the creation of this
  // actor.
  rec->calls.clear();
  const auto command = s.make_unit_actor(*a, 2);
  ASSERT_NE(command, nullptr);
  ASSERT_FALSE(rec->calls.empty());
  // The creation comes first and is the command returned; the name and
  // gauge follow it.
  EXPECT_EQ(rec->calls.front().label, "add_actor");
  EXPECT_EQ(rec->calls.back().label, "set_footer");
  EXPECT_EQ(rec->calls.back().parent, "add_actor");

  // The presentation's record carries the battle's values field by field.
  const vb::unit_actor_init_t info = vb::unit_actor_info(s, *a);
  const auto record = vb::presentation_record(info);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->unit, a->id);
  EXPECT_EQ(record->actor_kind, info.picture);
  EXPECT_EQ(record->marker_kind, info.kind);
  EXPECT_EQ(record->size, info.size);
  EXPECT_EQ(record->x, 3);
  EXPECT_EQ(record->y, 4);
  EXPECT_EQ(record->direction, 6u);
  EXPECT_EQ(record->world, 0) << "a party unit lives outside the world's time";

  // The record uses other names than the battle's values, for instance scale_b becomes scale,
  // scale_a becomes alpha and effect_a becomes the aura's spread. Setting the fields away from
  // their defaults shows where they arrive.
  vb::unit_actor_init_t other = info;
  other.id = 0x20000007;
  other.player = 1;
  other.tone = 0.5;
  other.scale_b = 1.5f;
  other.scale_a = 0.5f;
  other.flag_a = 1;
  other.effect_kind = 5;
  other.effect_a = 2.0f;
  other.effect_b = 3.0f;
  // Means no direction, and must land outside the range 0 to 7 in the record's unsigned field.
  other.direction = -1;
  other.row_flag = 1;
  other.npc = 1;
  const auto r = vb::presentation_record(other);
  EXPECT_EQ(r->unit, 0x20000007);
  EXPECT_EQ(r->unit_byte, 1);
  EXPECT_EQ(r->shadow_time, 0.5);
  EXPECT_EQ(r->scale, 1.5f);
  EXPECT_EQ(r->alpha, 0.5f);
  EXPECT_TRUE(r->hideable);
  EXPECT_EQ(r->initial_aura.kind, 5);
  EXPECT_EQ(r->initial_aura.scale.spread, 2.0f);
  EXPECT_EQ(r->initial_aura.scale.size, 3.0f);
  EXPECT_GE(r->direction, 8u) << "no direction keeps the puppet's";
  EXPECT_EQ(r->puppet_option, 1);
  EXPECT_EQ(r->world, 1);
}

// ---- stage rank and the script state ----

class BattleCoreScriptTest : public BattleCoreTest {
 protected:
  void SetUp() override {
    BattleCoreTest::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    // Core construction asks the port for the state, so it must be in place before make(). The
    // lambda captures the fixture, hence the port is put back to its default in TearDown.
    varune::script_host::port().state = [this] { return L; };
  }
  void TearDown() override {
    // The base runs first because it destroys the core, which still holds the Lua state. Closing
    // the state any earlier would leave the core with a dangling pointer.
    BattleCoreTest::TearDown();
    varune::script_host::port() = varune::script_host::default_port();
    lua_close(L);
  }
  lua_State* L = nullptr;
};

TEST_F(BattleCoreScriptTest, StageRankIsAskedOnceAndRaisedToOne) {
  // The script counts its calls and keeps the argument it was given. It returns the global `rank`,
  // which the loop sets before each core is made.
  ASSERT_EQ(luaL_dostring(L, "calls = 0 function BTL_GetStageRank(id) calls = calls + 1 stage = id return rank end"),
            0);
  varune::info::floorinf_t row{};
  const std::int32_t stage = 0x25000003;
  // The stage id is read from offset 8 of the raw row. memcpy writes it there without assuming
  // that the byte array is aligned for an integer.
  std::memcpy(row.bytes + 8, &stage, 4);
  struct case_t {
    const char* rank;
    std::int32_t expected;
  };
  const case_t cases[] = {{"4", 4}, {"-2", 1}, {"'x'", 1}, {"nil", 1}};
  for (const case_t& c : cases) {
    ASSERT_EQ(luaL_dostring(L, (std::string("rank = ") + c.rank).c_str()), 0);
    vb::system_t& s = make();
    s.floor_entry.floor_row = &row;
    // The stack height is compared after two queries, because a value left behind by the call
    // would pile up in a state shared with the rest of the game.
    const int top = lua_gettop(L);
    EXPECT_EQ(s.stage_rank_of_floor(), c.expected) << c.rank;
    EXPECT_EQ(s.stage_rank_of_floor(), c.expected);
    EXPECT_EQ(lua_gettop(L), top);
    system.reset();
  }
  lua_getglobal(L, "calls");
  // Eight queries on four cores give four calls, so the answer is stored per core, including the
  // answers that had to be raised or replaced by 1.
  EXPECT_EQ(lua_tointeger(L, -1), 4) << "asked once per core";
  lua_getglobal(L, "stage");
  EXPECT_EQ(lua_tointeger(L, -1), stage);
  lua_pop(L, 2);
  // A failing script answers 1.
  ASSERT_EQ(luaL_dostring(L, "function BTL_GetStageRank() error('no') end"), 0);
  vb::system_t& s = make();
  s.floor_entry.floor_row = &row;
  EXPECT_EQ(s.stage_rank_of_floor(), 1);
}

TEST_F(BattleCoreScriptTest, AFailingCollectionIsLoggedAndConstructionGoesOn) {
  // A finaliser that raises an error during the full collection.
  ASSERT_EQ(luaL_dostring(L, "local p = newproxy(true) getmetatable(p).__gc = function() error('boom') end p = nil"),
            0);
  // Capturing starts before make(), since the message is written during construction. Setting p to
  // nil makes the proxy garbage, so its finaliser raises the error inside the collection;
  // construction has to catch it there.
  testsupport::LogCapture log;
  vb::system_t& s = make();
  EXPECT_TRUE(log.contains("garbage collection failed")) << log.utf8();
  EXPECT_TRUE(log.contains("boom")) << log.utf8();
  EXPECT_EQ(varune::data::get_ivalue(21), 4) << "construction went on";
  EXPECT_EQ(s.script_state, L);
  // The error message must also have been taken off the Lua stack.
  EXPECT_EQ(lua_gettop(L), 0);
}

// ---- floor-wide state ----

TEST_F(BattleCoreTest, DifficultyFlagBitZeroTurnsOnTheDifficultyBits) {
  varune::info::difficultyinf_t row{};
  vb::floor_state_t plain(&row);
  EXPECT_EQ(plain.flags[1], 0u);
  EXPECT_EQ(plain.combined_flags(), 0u);
  row.bytes[192] = 0x01;
  // A leftover value, to show that building the floor state writes 0 to variable 25.
  varune::data::set_ivalue(25, 9);
  vb::floor_state_t state(&row);
  EXPECT_EQ(state.flags[1], 0x7Fu);
  EXPECT_EQ(state.combined_flags(), 0x7Fu);
  EXPECT_EQ(varune::data::get_ivalue(25), 0);
  // Two more sources join the combined word: 0x7F | 0x100 | 0x8000 = 0x817F. The combined flags
  // are recomputed on request, so changing a source calls for recompute_flags().
  state.gacnd.push_back({3, 0x100});
  state.flags[3] = 0x8000;
  state.recompute_flags();
  EXPECT_EQ(state.combined_flags(), 0x817Fu);
}

class MilestoneTest : public BattleCoreTest {
 protected:
  void SetUp() override {
    BattleCoreTest::SetUp();
    // Cell 53 holds the number of milestones, and the thresholds 10, 20 and 30 sit three cells
    // apart from 54 on. Texts 179 to 181 belong to indexes 0 to 2.
    load_config({{53, 3}, {54, 10}, {57, 20}, {60, 30}});
    load_texts({{179, "first"}, {180, "second"}, {181, "last"}});
  }
  std::vector<std::string> milestone_calls() const {
    std::vector<std::string> out;
    for (const auto& call : rec->calls) {
      if (call.label == "post_log" || call.label == "milestone") out.push_back(call.label + "(" + call.args + ")");
    }
    return out;
  }
};

TEST_F(MilestoneTest, TheLastReachedThresholdFiresThenTheNextIsComputed) {
  vb::system_t& s = make();
  // Set after make(), because construction resets the serial; the log line is stamped with this 7.
  vb::test_set_decision_serial(7);
  s.turn_total = 125;
  s.floor_start_turn = 100;
  // The floor has lasted 125 - 100 = 25 turns, which passes 10 and 20. Only the later one, index
  // 1, fires. The next threshold goes back to 0, meaning not yet computed, and the following check
  // fills in 30.
  s.check_milestones(false);
  EXPECT_EQ(s.checked_turn, 125);
  EXPECT_EQ(s.rate_index, 1);
  EXPECT_EQ(s.milestone_passed, 25);
  EXPECT_EQ(s.milestone_next, 0u);
  EXPECT_FALSE(s.milestone_final);
  EXPECT_EQ(milestone_calls(), (std::vector<std::string>{"post_log(stamp=7 text=\"second\")",
                                                         "milestone(index=1 replay=0)"}));
  s.check_milestones(false);
  EXPECT_EQ(s.milestone_next, 30u);
  EXPECT_EQ(s.milestone_next_index, 2);
  // 131 - 100 = 31 passes the last threshold, 30, so index 2 fires and the final mark is set.
  s.turn_total = 131;
  s.check_milestones(false);
  EXPECT_EQ(s.rate_index, 2);
  EXPECT_TRUE(s.milestone_final);
  s.check_milestones(false);
  EXPECT_EQ(s.milestone_next, 0x7FFFFFFFu) << "none left above what passed";
  for (const auto& call : rec->calls) {
    if (call.label == "post_log" || call.label == "milestone") {
      EXPECT_EQ(call.parent, "main") << call.label;
    }
  }
}

TEST_F(MilestoneTest, ReplayFiresWithoutALogLineAndStopsAtWhatPassed) {
  vb::system_t& s = make();
  s.turn_total = 25;
  s.check_milestones(true);
  EXPECT_EQ(milestone_calls(), (std::vector<std::string>{"milestone(index=1 replay=1)"}));
  EXPECT_EQ(s.rate_index, 1);
  EXPECT_EQ(s.milestone_passed, 25);
}

TEST_F(MilestoneTest, NoMilestonesAndRestFloorsFireNothing) {
  load_config({{53, 0}});
  vb::system_t& s = make();
  s.turn_total = 500;
  s.check_milestones(false);
  EXPECT_EQ(s.milestone_next, 0x7FFFFFFFu);
  EXPECT_EQ(s.rate_index, -1);
  // The milestones are back and the next threshold is set to 0 to force a new computation.
  // Otherwise the stored 0x7FFFFFFF would already keep everything quiet and the rest floor would
  // prove nothing.
  load_config({{53, 3}, {54, 10}, {57, 20}, {60, 30}});
  s.milestone_next = 0;
  s.floor_entry.floor_word = 0x00020005;  // type 2: a rest floor
  s.check_milestones(false);
  EXPECT_EQ(s.checked_turn, 500);
  EXPECT_EQ(s.rate_index, -1);
  EXPECT_EQ(s.milestone_next, 0u);
  EXPECT_TRUE(milestone_calls().empty());
}

TEST_F(BattleCoreTest, WeatherRollsFirstTimesAndChances) {
  varune::info::floorinf_t row{};
  vb::floor_entry_t entry;
  entry.floor_row = &row;
  entry.floor_word = 0x00000003;
  vb::floor_terrain_t terrain{true, 0x00, 0.0f, 0.01f};
  // Creates variable 36 as 0, the bit set of weather kinds already seen.
  variables(40, {});
  // All bits are set, to show that the roll rewrites the whole word, upper half included.
  std::uint32_t word = 0xFFFFFFFF;

  vb::roll_condition_word(word, entry, terrain);
  EXPECT_EQ(word, 0x0502u) << "the first kind 2 always comes: byte 0 = 2, first-time and kind-2 bits";
  // Bit 2 for kind 2, so the value is 1 << 2 = 4.
  EXPECT_EQ(varune::data::get_ivalue(36), 4);

  // Seen before: the chance draws from the dungeon record (1% here).
  int hits = 0;
  const auto before = varune::data::dungeon_store().seeds[0];
  // At 1% about 2 hits are expected in 200 rolls, so the limit of 20 leaves wide room. The
  // first-time bit 0x100 must stay clear because the kind has been seen.
  for (int i = 0; i < 200; ++i) {
    vb::roll_condition_word(word, entry, terrain);
    if ((word & 0xFF) == 2) ++hits;
    EXPECT_EQ(word & 0x100u, 0u);
  }
  EXPECT_LT(hits, 20);
  EXPECT_NE(varune::data::dungeon_store().seeds[0], before);
  EXPECT_EQ(varune::data::dungeon_store().saved_valid, 0u);

  // A boss floor or a sure chance needs no draw.
  entry.floor_word = 0x00030001;
  // The high half of the floor word, 3, marks a boss floor. The result is kind 2 with its bit
  // 0x400, without the first-time bit.
  vb::roll_condition_word(word, entry, terrain);
  EXPECT_EQ(word, 0x0402u);

  // Kind 1 when kind 2 fails; the terrain's flag bit 3 sets byte 1 bit 1.
  entry.floor_word = 0;
  // 0x0301 is kind 1, first time (0x100) and the terrain bit (0x200). With both chances at 0 the
  // terrain bit remains alone, and with the terrain's first field false even that is dropped.
  vb::roll_condition_word(word, entry, vb::floor_terrain_t{true, 0x08, 1.0f, 0.0f});
  EXPECT_EQ(word, 0x0301u);
  vb::roll_condition_word(word, entry, vb::floor_terrain_t{true, 0x08, 0.0f, 0.0f});
  EXPECT_EQ(word, 0x0200u);
  vb::roll_condition_word(word, entry, vb::floor_terrain_t{false, 0x08, 0.0f, 0.0f});
  EXPECT_EQ(word, 0u);

  // No weather: a rest floor, dungeon mode 3, no floor row, row flag bit 2.
  std::uint32_t seen = static_cast<std::uint32_t>(varune::data::get_ivalue(36));
  entry.floor_word = 0x00020000;
  vb::roll_condition_word(word, entry, terrain);
  EXPECT_EQ(word, 0u);
  // Each cause is undone before the next is set, so a zero result has one explanation at a time.
  entry.floor_word = 0;
  entry.dungeon_mode = 3;
  vb::roll_condition_word(word, entry, terrain);
  EXPECT_EQ(word, 0u);
  entry.dungeon_mode = 0;
  row.bytes[15] = 0x04;
  // Both chances are certain here, so only the row's flag bit can be what stops the weather.
  vb::roll_condition_word(word, entry, vb::floor_terrain_t{true, 0x08, 1.0f, 1.0f});
  EXPECT_EQ(word, 0x0200u) << "the terrain bit still counts";
  entry.floor_row = nullptr;
  vb::roll_condition_word(word, entry, terrain);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(varune::data::get_ivalue(36)), seen);
}

// The difficulty row comes from the script variable "Difficulty" (read
// through the port the script runner registers) and the difficulty table
// (packed by fldpack into the program folder).
class BattleCoreDifficultyTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    // The caches and the loaded table are global, so they are dropped before the test as well as
    // after it. A table left loaded would hide the file that the test writes.
    vb::test_reset_program_caches();
    varune::data::reset_record_state();
    varune::data::reset_rule_caches();
    varune::info::difficulty_table().unload();
    varune::story::variables() = {};
    register_script_host_port();
  }
  void TearDown() override {
    varune::script_host::port() = varune::script_host::default_port();
    varune::story::variables() = {};
    varune::info::difficulty_table().unload();
    varune::data::reset_rule_caches();
    varune::data::reset_record_state();
  }

  shell_t shell;
  testsupport::ports_t ports;
};

TEST_F(BattleCoreDifficultyTest, FlagBitZeroOfTheScriptsDifficultyTurnsOnTheBits) {
  std::vector<std::uint8_t> table;
  std::string message;
  // Byte 192 decides the outcome: row 5 holds 1 (bit 0 set), row 6 holds 2, and row 8 holds 0x22
  // followed by 0x04, both with bit 0 clear. Ids 7 and 9 are absent, which is what lets difficulty
  // 9 fall back to row 8.
  ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size 196\nrow i32:0\nrow i32:5 at:192 i32:1\nrow i32:6 at:192 i32:2\n"
                              "row i32:8 at:192 u8:0x22 u8:0x04\n",
                              &table, &message))
      << message;
  // Written before the first core is made, because construction looks up the difficulty row.
  root.write("program/data/btDifficulty.dat", std::string(table.begin(), table.end()));
  struct case_t {
    std::int32_t difficulty;
    std::uint32_t word1;
    std::uint8_t settings;    // the floor settings' flag byte (byte 192)
    std::uint8_t settings_b;  // and its second byte
  };
  for (const case_t c : {case_t{5, 0x7Fu, 0x01, 0}, case_t{6, 0u, 0x02, 0}, case_t{9, 0u, 0x22, 0x04}}) {
    varune::story::variables().script.set_int("Difficulty", c.difficulty);
    // A local core, gone at the end of each pass, so the next difficulty is set while no core
    // exists.
    auto system = varune::pre_shared::make_pre_shared<vb::system_t>(false, false);
    ASSERT_NE(system->difficulty, nullptr);
    EXPECT_EQ(system->difficulty->id(), c.difficulty == 9 ? 8 : c.difficulty) << "9 takes the nearest row below";
    EXPECT_EQ(system->floor_state.flags[1], c.word1) << c.difficulty;
    EXPECT_EQ(system->floor_state.combined_flags(), c.word1) << c.difficulty;
    EXPECT_EQ(system->floor_settings_flags, c.settings) << c.difficulty;
    EXPECT_EQ(system->floor_settings_flags_b, c.settings_b) << c.difficulty;
  }
}

}  // namespace VARUNE_TEST_NS
