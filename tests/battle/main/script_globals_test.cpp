// The battle's utility globals: registration in table order under the bind
// marker, the camp facilities, the companion lists and the rank answers.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "battle/main/script_globals.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "script/bind/registry.h"
#include "script/bind/utility_globals.h"
#include "tests/battle/entry_battle_fixture.h"

namespace VARUNE_TEST_NS {

using entrytest::EntryBattleTest;

class ScriptGlobals : public EntryBattleTest {
 protected:
  // Keeps only the facility openings, so other port calls logged along the way do not disturb the
  // comparison.
  std::vector<std::string> facility_calls() const {
    std::vector<std::string> out;
    for (const auto& call : ports.log)
      if (call.operation == "camp_port::open_facility") out.push_back(call.args);
    return out;
  }
  // Writes the record straight into the section, replacing one with the same id. The highest level
  // is set to the same value as the level.
  void add_valet(std::int32_t id, std::int32_t level) {
    varune::data::valet_record_t v;
    v.id = id;
    v.level = level;
    v.highest_level = level;
    varune::data::dvalet_section_for_change()[id] = v;
  }
};

TEST_F(ScriptGlobals, OnePassRegistersTheTwelveInOrderAndASecondNothing) {
  const std::vector<std::string> want = {"BTL_GetZakoLevel",
                                         "_DAT_Camp",
                                         "BTL_GetValets",
                                         "BTL_GetBuildUpCost",
                                         "BTL_ResetDisableZako",
                                         "BTL_AddInitialStopSp",
                                         "BTL_AddValet",
                                         "BTL_GetCannotImportItems",
                                         "_BTL_GetDungeonReminiscences",
                                         "_BTL_GetReminiscenceNumbers",
                                         "BTL_TrySetValetYourikiRank",
                                         "BTL_TryAddValetYourikiRank"};
  // The registry is shared by several families, so the rows are filtered by family name while
  // their order is kept.
  std::vector<std::string> got;
  for (const varune::bind::Registered& r : varune::bind::registered_bindings())
    if (r.family == "utility globals") got.push_back(r.name);
  EXPECT_EQ(got, want);
  for (const std::string& name : want) {
    lua_getglobal(L, name.c_str());
    EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
    lua_pop(L, 1);
  }
  // Remembering the size lets the loop look only at rows added by the second pass.
  const std::size_t before = varune::bind::registered_bindings().size();
  varune::bind::Registrar again(L);
  varune::bind::register_utility_globals(again);
  std::size_t battle_rows = 0;
  for (std::size_t i = before; i < varune::bind::registered_bindings().size(); ++i)
    battle_rows += varune::bind::registered_bindings()[i].family == "utility globals";
  EXPECT_EQ(battle_rows, 0u) << "the state is marked";
}

TEST_F(ScriptGlobals, CampOpensTheFacilityOfItsKind) {
  struct Case {
    const char* call;
    const char* answer;
    const char* opened;  // null: nothing opened
  };
  // A list is read up to its first entry that is not a number: {5, 'x', 7} gives 5 and {'x', 7}
  // gives nothing. A bare number counts as a list of one. Kind 4 opens without the ids it was
  // given, kind 6 is the one row with mode 2, and 8 or no kind opens nothing.
  const Case cases[] = {
      {"return _DAT_Camp(8)", "false", nullptr},
      {"return _DAT_Camp()", "false", nullptr},
      {"return _DAT_Camp(2, {5, 'x', 7})", "true", "kind=2 mode=0 ids=5"},
      {"return _DAT_Camp(6, {5, 6, 7})", "true", "kind=6 mode=2 ids=5,6,7"},
      {"return _DAT_Camp(2, {'x', 7})", "true", "kind=2 mode=0 ids="},
      {"return _DAT_Camp(6, 9)", "true", "kind=6 mode=2 ids=9"},
      {"return _DAT_Camp(2, 'x')", "true", "kind=2 mode=0 ids="},
      {"return _DAT_Camp(4, {5})", "true", "kind=4 mode=0 ids="},
      {"return _DAT_Camp(1)", "true", "kind=1 mode=0 ids="},
      {"return _DAT_Camp(7)", "true", "kind=7 mode=0 ids="},
  };
  for (const Case& c : cases) {
    // The log is emptied for each case, so the expected vector stands for that call alone.
    ports.log.clear();
    EXPECT_EQ(run(c.call), c.answer) << c.call;
    const std::vector<std::string> calls = facility_calls();
    if (c.opened) {
      EXPECT_EQ(calls, std::vector<std::string>{c.opened}) << c.call;
    } else {
      EXPECT_TRUE(calls.empty()) << c.call;
    }
  }
  ports.camp->open_facility_answer = false;
  EXPECT_EQ(run("return _DAT_Camp(3)"), "false") << "the opener's failure";
}

TEST_F(ScriptGlobals, ValetListsAndBuildUpCosts) {
  // The ids are added out of order on purpose: the list must come back sorted as 12, 21, 30.
  add_valet(30, 1);
  add_valet(12, 1);
  add_valet(21, 1);
  EXPECT_EQ(run("local t = BTL_GetValets() return #t, t[1], t[2], t[3]"), "3,12,21,30");
  EXPECT_EQ(run("local t = BTL_GetValets(21) return #t, t[1]"), "1,21");
  EXPECT_EQ(run("return #BTL_GetValets(99)"), "0");

  const std::vector<std::int32_t> costs = varune::data::valet_build_costs(12, false);
  // With at least three elements the returned table holds two or more, so the comparison below
  // really checks an order.
  ASSERT_GE(costs.size(), 3u) << "a companion at level 1 can rise";
  lua_settop(L, 0);
  ASSERT_EQ(luaL_dostring(L, "return BTL_GetBuildUpCost(12, false)"), 0);
  ASSERT_TRUE(lua_istable(L, 1));
  ASSERT_EQ(lua_objlen(L, 1), costs.size() - 1) << "without the first element";
  for (std::size_t i = 1; i < costs.size(); ++i) {
    lua_rawgeti(L, 1, static_cast<int>(i));
    // Lua counts from 1 and the first cost is left out, so Lua index i meets costs[i] without a
    // shift.
    EXPECT_EQ(lua_tonumber(L, -1), costs[i]) << i;
    lua_pop(L, 1);
  }
  lua_settop(L, 0);
  // Both a missing id and an id without a record give an empty table, not nil; taking the length
  // of nil would raise an error.
  EXPECT_EQ(run("return #BTL_GetBuildUpCost(), #BTL_GetBuildUpCost(99, true)"), "0,0");
}

TEST_F(ScriptGlobals, FixedAnswersAndTheRankOrder) {
  EXPECT_EQ(run("return BTL_GetZakoLevel(5)"), "0,0");
  // select('#') counts the returned values, so 0 means that nothing came back, which a single nil
  // would not satisfy.
  EXPECT_EQ(run("return select('#', BTL_ResetDisableZako(1, 2))"), "0");
  EXPECT_EQ(run("return select('#', BTL_GetCannotImportItems())"), "0");
  EXPECT_EQ(run("return BTL_TrySetValetYourikiRank()"), "0,0,0,0") << "id 0";
  EXPECT_EQ(run("return BTL_TryAddValetYourikiRank(0, 3)"), "0,0,0,0");
  add_valet(12, 1);
  // Status, resulting rank, limit (requirement), cost: the record's order
  // is status, cost, requirement, rank.
  const varune::data::youriki_rank_check_t set = varune::data::do_BTL_TrySetValetYourikiRank(12, 2);
  EXPECT_EQ(run("return BTL_TrySetValetYourikiRank(12, 2)"),
            std::to_string(set.direction) + "," + std::to_string(set.target) + "," + std::to_string(set.requirement) +
                "," + std::to_string(set.cost));
  const varune::data::youriki_rank_check_t add = varune::data::check_youriki_rank_add(12, 1);
  EXPECT_EQ(run("return BTL_TryAddValetYourikiRank(12)"),
            std::to_string(add.direction) + "," + std::to_string(add.target) + "," + std::to_string(add.requirement) +
                "," + std::to_string(add.cost))
      << "the step defaults to 1";
  EXPECT_EQ(run("return BTL_AddValet(0)"), "0,false");
  // The id comes back even though nothing was added; the second value tells the two cases apart.
  EXPECT_EQ(run("return BTL_AddValet(12)"), "12,false") << "owned already";
}

TEST_F(ScriptGlobals, BadArgumentsRaiseTheStandardErrorAndHugeNumbersAreSafe) {
  // The text in brackets is the chunk itself, which Lua uses as the name of a chunk loaded from a
  // string.
  EXPECT_EQ(run("return BTL_GetValets('x')"),
            "error: [string \"return BTL_GetValets('x')\"]:1: bad argument #1 to 'BTL_GetValets' (number expected, got "
            "string)");
  EXPECT_NE(run("return BTL_TryAddValetYourikiRank(1, {})").find("bad argument #2 to 'BTL_TryAddValetYourikiRank'"),
            std::string::npos);
  // A bare call of the function object has no name to give.
  lua_getglobal(L, "_DAT_Camp");
  lua_pushstring(L, "x");
  ASSERT_NE(lua_pcall(L, 1, 1, 0), 0);
  // The call comes from C, so Lua has neither a name nor a source position to put in front of the
  // message.
  EXPECT_STREQ(lua_tostring(L, -1), "bad argument #1 to '?' (number expected, got string)");
  lua_settop(L, 0);
  // Out-of-range and NaN ids name nothing.
  add_valet(12, 1);
  // 0/0 is NaN. It must not be taken for a missing argument, which would list companion 12 and
  // give a length of 1.
  EXPECT_EQ(run("return #BTL_GetValets(0/0), #BTL_GetValets(1e300), #BTL_GetValets(-1e300)"), "0,0,0");
  EXPECT_EQ(run("return _DAT_Camp(0/0), _DAT_Camp(1e300 + 2)"), "false,false");
  // Unusable ids still give the full set of four values, so a script can always unpack the answer.
  EXPECT_EQ(run("return select('#', BTL_TrySetValetYourikiRank(0/0, 1e300))"), "4");
}

}  // namespace VARUNE_TEST_NS
