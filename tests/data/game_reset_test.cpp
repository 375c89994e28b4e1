/*
 * Checks that reset_game_state() takes the game back to its starting state. The first two tests
 * look at the info tables and at the calls made on the config and text fakes, once with the fakes
 * alive and once without them. The GameStateReset tests register hooks, fill the game record,
 * rewrite data files, reset, and then check the hook order, the record sections and what the next
 * read returns. Hooks stay registered across resets until they are cleared, so the fixture clears
 * the three steps it uses after each test.
 */
#include "data/game_reset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/param_store.h"
#include "tests/data/rules_fixture.h"
#include "tools/common/fldpack.h"
#include "tools/common/valpack.h"

namespace varune {
namespace VARUNE_TEST_NS {

using GameReset = testsupport::TableFixture;

TEST_F(GameReset, FreesTheStoreUnloadsTablesAndDropsTheTexts) {
  use_fixtures("info");
  testsupport::FakeConfig config;
  testsupport::FakeText text;
  ASSERT_EQ(info::unit_table().size(), 4u);
  ASSERT_EQ(info::level_table().size(), 4u);
  reset_game_state();
  EXPECT_EQ(config.calls, (std::vector<std::string>{"cell 2", "reset"})) << "the record reset reads id 2 for variable 14 first";
  EXPECT_EQ(text.calls, (std::vector<std::string>{"reset"}));
  // needs_load() has to be asked before size(), because size() loads the table on use and would
  // hide whether the reset had unloaded it.
  EXPECT_TRUE(info::unit_table().needs_load());
  EXPECT_TRUE(info::level_table().needs_load());
  // The length 16 is passed because the literal contains zero bytes; without it the string would
  // end after \x10. The file is a header with no row behind it, so a table still in memory would
  // answer 4 instead of 0.
  write_data("btUnit.dat", std::string("FLD1\x10\0\0\0\x4c\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(info::unit_table().size(), 0u) << "read again after the reset";
}

TEST(GameResetWithoutPorts, StillUnloadsTables) {
  reset_game_state();
  EXPECT_TRUE(info::unit_table().needs_load());
}

class GameStateReset : public testsupport::RulesFixture {
 protected:
  void TearDown() override {
    // The tests register lambdas that capture local variables by reference. A hook left behind
    // would write into a dead vector at the next reset, whichever test causes it.
    for (auto step : {reset_hook_t::release_scenes, reset_hook_t::pending_battle, reset_hook_t::scene_lists})
      clear_reset_hooks(step);
    RulesFixture::TearDown();
  }
  void pack_fld(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    // A failed ASSERT returns from this helper only, not from the test that called it: the file is
    // then not written and the test goes on with the old one.
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    write_data(name, std::string(bytes.begin(), bytes.end()));
  }
  void pack_val(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(valpack::Encode(text, valpack::Options{}, &bytes, &message)) << message;
    write_data(name, std::string(bytes.begin(), bytes.end()));
  }
  static double plain_param() { return data::param_real(data::param_table_for(12), "plain", -1); }
};

int g_plain_runs = 0;
// A plain function with a global counter, because registering it twice passes the same function
// pointer. Two lambda expressions have distinct types even if their bodies are equal.
void PlainResetHook() { ++g_plain_runs; }

TEST_F(GameStateReset, EveryRegistrantOfAStepRunsInTheOrderAdded) {
  std::vector<std::string> calls;
  g_plain_runs = 0;
  add_reset_hook(reset_hook_t::scene_lists, [&] { calls.push_back("battle"); });
  add_reset_hook(reset_hook_t::scene_lists, [&] { calls.push_back("camp"); });
  // A registrant that registers at every start counts once.
  add_reset_hook(reset_hook_t::scene_lists, &PlainResetHook);
  add_reset_hook(reset_hook_t::scene_lists, &PlainResetHook);
  reset_game_state();
  EXPECT_EQ(calls, (std::vector<std::string>{"battle", "camp"}));
  EXPECT_EQ(g_plain_runs, 1);
  // Runs the one step without a reset. The two lambdas bring calls from 2 to 4 entries, and the
  // hook that was added twice goes from 1 to 2 runs.
  run_reset_hook(reset_hook_t::scene_lists);
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_EQ(g_plain_runs, 2);
  clear_reset_hooks(reset_hook_t::scene_lists);
  reset_game_state();
  EXPECT_EQ(g_plain_runs, 2);
}

TEST_F(GameStateReset, RunsTheStepsInOrderAndReadsChangedFilesAgain) {
  std::vector<std::string> calls;
  // The steps are registered as lists, scenes, battle but expected as scenes, battle, lists, so
  // the order seen must come from the step and not from the registration.
  add_reset_hook(reset_hook_t::scene_lists, [&] { calls.push_back("lists"); });
  add_reset_hook(reset_hook_t::release_scenes, [&] {
    calls.push_back("scenes");
    EXPECT_EQ(data::get_ivalue(5), 7) << "the scenes go before the record";
  });
  add_reset_hook(reset_hook_t::pending_battle, [&] {
    calls.push_back("battle");
    EXPECT_FALSE(data::game_record().battle.empty());
  });
  text.calls.clear();
  // Config cell 2 supplies variable 14 of a new game, which is why 4 is expected there after the
  // reset.
  set_int(2, 4);
  pack_fld("btUnit.dat", "format FLD1\nrow_size 76\nrow i32:0x21000001 at:12 i32:6 at:24 i32:3\n");
  pack_val("btParam.dat", "{ \"12\": { plain: 4.5 } }");
  ASSERT_EQ(info::unit_table().find(0x21000001)->i32(24), 3);
  ASSERT_EQ(plain_param(), 4.5);

  // Fill the record.
  data::game_record_t& r = data::game_record();
  data::set_ivalue(5, 7);
  data::set_ivalue(32, 9);
  r.battle = {1, 2, 3};
  r.items.value.resize(2);
  data::pc_section_for_change().level = 9;
  data::shortcut_section()[3] = 5;
  data::exist_section().insert(0x10);
  data::rem_section()[1] = 2;
  data::result_section().first = 4;
  data::status_store();
  data::dungeon_store();
  data::dung2_store();
  data::game_mode_state().mode = 2;
  data::storage_settings() = std::array<std::int32_t, 3>{1, 2, 3};

  reset_game_state();

  EXPECT_EQ(calls, (std::vector<std::string>{"scenes", "battle", "lists"}));
  EXPECT_TRUE(r.battle.empty());
  EXPECT_EQ(r.status, nullptr);
  EXPECT_EQ(r.dungeon, nullptr);
  EXPECT_EQ(r.dung2, nullptr);
  EXPECT_EQ(data::get_ivalue(32), 0);
  EXPECT_EQ(data::get_ivalue(14), 4) << "the new-game values";
  EXPECT_EQ(data::game_mode_state().mode, 0);
  EXPECT_FALSE(data::storage_settings().has_value());
  // Every section empty (at its default), decoded and stale.
  const auto check = [](const char* name, auto& section, bool empty) {
    // The caller works out empty, because a default is not zero everywhere: pc starts at level 1
    // and result has -1 in first.
    EXPECT_TRUE(empty) << name;
    EXPECT_EQ(section.decoded, 1u) << name;
    EXPECT_EQ(section.saved_valid, 0u) << name;
    EXPECT_TRUE(section.saved_bytes.empty()) << name;
  };
  check("items", r.items, r.items.value.empty());
  check("strage", r.strage, r.strage.value.empty());
  check("delivery", r.delivery, r.delivery.value.empty());
  check("pc", r.pc, r.pc.value.level == 1 && r.pc.value.experience == 0);
  check("exist", r.exist, r.exist.value.empty());
  check("dvalet", r.dvalet, r.dvalet.value.empty());
  check("avalet", r.avalet, r.avalet.value.empty());
  check("shortcut", r.shortcut, r.shortcut.value == data::shortcut_row_t{});
  check("bexp", r.bexp, r.bexp.value.empty());
  check("kill", r.kill, r.kill.value.empty());
  check("rem", r.rem, r.rem.value.empty());
  check("build", r.build, r.build.value.empty());
  check("notimport", r.notimport, r.notimport.value.empty());
  check("result", r.result, r.result.value.first == -1 && r.result.value.second == 0 && !r.result.value.flag);
  check("cvalet", r.cvalet, r.cvalet.value.empty());
  check("fvalue", r.fvalue, r.fvalue.value.empty());
  check("svalue", r.svalue, r.svalue.value.empty());
  EXPECT_EQ(text.calls, (std::vector<std::string>{"reset"}));

  // Changed files on disk are what the next use reads.
  pack_fld("btUnit.dat", "format FLD1\nrow_size 76\nrow i32:0x21000001 at:12 i32:6 at:24 i32:8\n");
  pack_val("btParam.dat", "{ \"12\": { plain: 6.25 } }");
  // Asked before find(), which loads the table. A table or parameter kept from before the reset
  // would still give 3 and 4.5 instead of 8 and 6.25.
  EXPECT_TRUE(info::unit_table().needs_load());
  EXPECT_EQ(info::unit_table().find(0x21000001)->i32(24), 8);
  EXPECT_EQ(plain_param(), 6.25);
  EXPECT_TRUE(std::find(config.calls.begin(), config.calls.end(), "reset") != config.calls.end());
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune
