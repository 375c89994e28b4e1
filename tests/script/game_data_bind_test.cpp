// The game-data families through Lua: script values, status resets,
// the party, valets, youkon, youriki, shortcuts, the selected item and
// the item stores, over small tables packed with fldpack and a fake
// configuration.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "data/config_rules.h"
#include "data/game_record.h"
#include "data/item_calls.h"
#include "data/valets.h"
#include "tests/data/fakes.h"
#include "tests/script/lua_fixture.h"
#include "tools/common/fldpack.h"

namespace scripttest {
namespace VARUNE_TEST_NS {

using namespace varune::data;

// The scripts below write these ids as literals, 16 to 19 for the four units and hexadecimal for
// the items, so changing a value here means changing the script texts too.
constexpr std::int32_t kHero = 0x10, kValet = 0x11, kOther = 0x12, kErased = 0x13;
// make() dereferences the table lookup for an id without a check, so an id passed to it needs a
// row in kUnits.
constexpr std::int32_t kPotion = 0x21000001, kHerb = 0x21000002, kGem = 0x21000003;
constexpr std::int32_t kSword = 0x22000001, kShield = 0x23000001, kRing = 0x23000002;

// Units and items (76-byte rows): 12 type, 20 weapon mask (units), 24 class
// mask (weapons) or stack limit, 28 stack start, 33 minimum level, 68 the
// item flag word (byte A: 0x02 dungeon only, 0x08 two appends; byte B 0x01
// lost on defeat; byte C 0x04 counted by mode 1), 73 the youriki byte.
constexpr const char* kUnits = R"(format FLD1
row_size 76
row i32:0x10 at:12 i32:1 at:20 u32:0x01
row i32:0x02000001 at:12 i32:6
row i32:0x11 at:12 i32:1 at:20 u32:0x02 at:33 u8:2
row i32:0x12 at:12 i32:1 at:20 u32:0x01
row i32:0x13 at:12 i32:1 at:73 u8:0x04
row i32:0x21000001 at:12 i32:6 at:24 i32:20 i32:1 at:68 u32:0x101
row i32:0x21000002 at:12 i32:10 at:24 i32:3 i32:1
row i32:0x21000003 at:12 i32:11 at:24 i32:1 i32:1 at:68 u32:0x03
row i32:0x22000001 at:12 i32:7 at:24 i32:0x01 at:68 u32:0x109
row i32:0x23000001 at:12 i32:8 at:68 u32:0x101
row i32:0x23000002 at:12 i32:9 at:68 u32:0x40001
)";
// Levels 1 to 5 need 0, 100, 300, 600 and 1000 experience.
constexpr const char* kLevels = R"(format FLD1
row_size 12
row at:8 i32:0
row at:8 i32:0
row at:8 i32:100
row at:8 i32:300
row at:8 i32:600
row at:8 i32:1000
)";
// The valet's youriki entries: ranks 1, 2 and 16.
constexpr const char* kMaster = R"(format FLD1
row_size 128
row i32:0x11 at:8 i32:0x01000001 i16:32767 i16:1 f32:1 i32:0x01000002 i16:32767 i16:2 f32:1 i32:0x01000003 i16:32767 i16:16 f32:1
)";

// Runs Lua through the inherited run, eval and number, and checks the global game record directly
// from C++. Tests also write to the record by hand to set up states, so a check can tell what the
// binding did from what was already there.
class GameDataBind : public BasicLuaFixture<testsupport::TableFixture> {
 protected:
  // The base goes first because pack() writes through it. The record is reset last, so that the
  // cache resets come after the new tables are in place.
  void SetUp() override {
    BasicLuaFixture::SetUp();
    pack("btUnit.dat", kUnits);
    pack("btLevel.dat", kLevels);
    pack("btMaster.dat", kMaster);
    fresh_record();
  }
  // The reverse of SetUp: the global record, the selection and the caches are emptied while the
  // base fixture is still up, so no state reaches the next test.
  void TearDown() override {
    fresh_record();
    BasicLuaFixture::TearDown();
  }
  // Puts the process-wide state back to a known start. Tests compare whole arrays and slot lists,
  // so a leftover value or slot would fail them.
  static void fresh_record() {
    item_calls_t::clear_selection();
    reset_game_record();
    reset_record_state();
    reset_valet_caches();
    reset_rule_caches();
    game_record().ivalue.value.clear();
    game_record().status.reset();
    // Ten slots are more than a test here fills, so adding an item fails for lack of room just
    // where a test lowers the limit itself.
    game_record().items.limit = 10;
    game_record().strage.limit = 10;
  }
  // Encodes the text form of a table and writes it as a data file. If encoding fails, the
  // encoder's message is reported and the file is not written.
  void pack(const std::string& name, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    write_data(name, std::string(bytes.begin(), bytes.end()));
  }
  const std::string& record_log() const { return testsupport::TableFixture::log; }

  // Builds a slot from its unit row. For equipment the count argument is ignored, because there
  // the same field holds the owner: make(kPotion, 5) has count 5, while make(kShield) has count 0,
  // worn by nobody. Mode 1 is used for the herb that BTL_ResetItem must reveal.
  static item_t make(std::int32_t id, std::int32_t count = 1, int mode = 2) {
    item_t s;
    item_slot_view_t::init(s, *varune::info::unit_table().find(id), mode);
    if (!s.is_equipment()) item_t::set_stack(s, count);
    return s;
  }
  // Meant for equipment ids: the owner ends up in the field that holds the stack of other items,
  // so contents() shows a sword worn by the hero as {kSword, kHero}.
  static item_t worn(std::int32_t id, std::int32_t owner) {
    item_t s = make(id);
    s.set_owner(owner);
    return s;
  }
  // Creates the record if the id has none, otherwise overwrites these fields. Level and experience
  // are stored as given, without checking that they agree, and the best experience in bexp is not
  // touched, so a test that needs it sets it as well. The returned reference points into the
  // section itself.
  static valet_record_t& hire(std::int32_t id, std::int32_t level, std::int32_t exp) {
    valet_record_t& r = dvalet_section_for_change()[id];
    r.id = id;
    r.level = level;
    r.highest_level = level;
    r.experience = exp;
    return r;
  }
  // Asking for the body to change creates the status record when there is none, so a test of the
  // missing record must run its check before the first call to this.
  static status_t& status() { return status_store_t::body_for_change(status_store()); }
  // Direct access to the slots: changes made here bypass the item calls, so a selection made
  // earlier is not adjusted. ASelectionOutsideItsStore depends on that.
  static std::vector<item_t>& inventory() { return game_record().items.value; }
  static std::vector<item_t>& storage() { return game_record().strage.value; }
  // (id, stack or owner) of each slot.
  using pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
  // Keeps slot order, so comparing the result also checks where an added item landed. Flags, level
  // and appends are left out and need checks of their own.
  static pairs contents(const std::vector<item_t>& slots) {
    pairs out;
    for (const item_t& s : slots) out.emplace_back(s.id, s.count);
    return out;
  }

  testsupport::FakeConfig config;
  testsupport::FakeText text;
};

TEST_F(GameDataBind, IntegerVariablesGrowShrinkAndStayBounded) {
  ASSERT_EQ(run("DAT_SetSigned(5, 7)"), "");
  // Writing index 5 into an empty array fills 0 to 4 with zeros. Setting it back to 0 then trims
  // all six entries, since the zeros before it would end the array too.
  EXPECT_EQ(ivalue_values(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 7}));
  ASSERT_EQ(run("DAT_SetSigned(5, 0)"), "");
  EXPECT_TRUE(ivalue_values().empty()) << "the array never ends in a zero";
  EXPECT_EQ(number("DAT_GetSigned(5)"), 0);

  // The current value again: no stale flag, no change notification.
  ASSERT_EQ(run("DAT_SetSigned(0, 12)"), "");
  // The flag is set by hand so that a write which clears it can be seen: storing 12 over 12 must
  // leave it at 1, storing 13 must clear it.
  game_record().ivalue.saved_valid = 1;
  const auto touches = game_data_change_count();
  ASSERT_EQ(run("DAT_SetSigned(0, 12)"), "");
  EXPECT_EQ(game_record().ivalue.saved_valid, 1u);
  EXPECT_EQ(game_data_change_count(), touches);
  ASSERT_EQ(run("DAT_SetSigned(0, 13)"), "");
  EXPECT_EQ(game_record().ivalue.saved_valid, 0u);
  EXPECT_GT(game_data_change_count(), touches) << "variable 0 tells the game data";

  // Signed and unsigned access share one 32-bit value, so 4294967295 reads back as -1 through the
  // signed call.
  ASSERT_EQ(run("DAT_SetUnsigned(1, 4294967295)"), "");
  EXPECT_EQ(number("DAT_GetSigned(1)"), -1);
  EXPECT_EQ(number("DAT_GetUnsigned(1)"), 4294967295.0);

  const std::size_t size = ivalue_values().size();
  // The index limit is 1048576: that index is refused and 1048575, tried below, is the last one
  // accepted. The index -1 is judged as unsigned, which is why the log shows it as 4294967295.
  ASSERT_EQ(run("DAT_SetSigned(-1, 5) DAT_SetSigned(1048576, 5)"), "");
  EXPECT_EQ(ivalue_values().size(), size) << "ignored";
  EXPECT_NE(record_log().find("script variable index too large. 4294967295"), std::string::npos);
  EXPECT_NE(record_log().find("script variable index too large. 1048576"), std::string::npos);
  EXPECT_EQ(number("DAT_GetSigned(-1)"), 0);
  ASSERT_EQ(run("DAT_SetSigned(1048575, 5)"), "");
  EXPECT_EQ(number("DAT_GetSigned(1048575)"), 5);

  // Negative zero compares equal to zero, so it overwrites 2.5 and the trailing entries are
  // trimmed as for integers.
  ASSERT_EQ(run("DAT_SetReal(3, 2.5) DAT_SetReal(3, -0.0)"), "");
  EXPECT_TRUE(fvalue_values().empty()) << "negative zero counts as zero";
}

TEST_F(GameDataBind, TextsNamesAndEquipNames) {
  game_record().svalue.saved_valid = 1;
  // nil and the empty string are the same value here, and an absent entry already reads as empty.
  // Neither call is a change, so the flag set above must survive.
  ASSERT_EQ(run("DAT_SetString(2, nil) DAT_SetString(2, '')"), "");
  EXPECT_TRUE(svalue_values().empty());
  EXPECT_EQ(game_record().svalue.saved_valid, 1u) << "nothing changed";
  EXPECT_EQ(eval("type(DAT_GetString(2))"), "string");
  EXPECT_EQ(eval("DAT_GetString(2)"), "");
  ASSERT_EQ(run("DAT_SetString(2, 'abc')"), "");
  EXPECT_EQ(eval("DAT_GetString(2)"), "abc");
  ASSERT_EQ(run("DAT_SetString(2, nil)"), "");
  EXPECT_TRUE(svalue_values().empty()) << "an empty last entry goes";

  text.texts[{1, 77, 0}] = varune::basic_string_t<char>("Bell");
  EXPECT_EQ(eval("DAT_ToName(77)"), "Bell");
  EXPECT_EQ(eval("DAT_ToName(78)"), "");

  inventory() = {worn(kSword, kHero)};
  // The expected name comes from the C++ call itself, so this checks how the binding passes its
  // arguments, with nil standing for false, and not the wording of the name.
  const std::string long_form(item_calls_t::equip_name(kHero, 7, false, false).view());
  EXPECT_EQ(eval("_DAT_GetEquipName(16, 7, nil, nil)"), long_form);
  EXPECT_EQ(eval("_DAT_GetEquipName(17, 7, false, false)"), "") << "worn by nobody else";
  // An explicit nil is accepted for the third argument above, but leaving the argument out is an
  // error.
  expect_arg_error("_DAT_GetEquipName(1, 7)", 3, "[no object]", "boolean");
}

TEST_F(GameDataBind, StatusResetsKeepTheBestExperience) {
  ASSERT_EQ(run("DAT_SetSigned(0, 16)"), "");
  // Level 3 starts at 300 experience and level 2 at 100, so the player and the valet both stand at
  // the bottom of their levels, and their best experience below agrees with that.
  pc_section_for_change() = {3, 3, 300};
  hire(kValet, 2, 100);
  hire(kErased, 1, 0).kind = 1;
  keyed_section_t::entries(game_record().bexp) = {{kHero, 300}, {kValet, 100}};
  game_record().avalet.value = {kValet};

  // Passing false keeps the levels but still tidies up: erased records are dropped and the set of
  // active valets is emptied.
  EXPECT_EQ(eval("_BTL_ResetStatus(false)"), "true");
  EXPECT_EQ(pc_section().level, 3);
  EXPECT_EQ(valet_level(kValet), 2);
  EXPECT_FALSE(dvalet_exists(kErased)) << "an erased record goes";
  EXPECT_TRUE(keyed_section_t::entries_b(game_record().avalet).empty());

  EXPECT_EQ(keyed_section_t::entries(game_record().bexp), (id_map_t{{0, 300}, {kValet, 100}}))
      << "the player's best moves from the member's id to key 0";

  // Passing true sends the levels back to 1 and leaves the best experience alone, which is what
  // lets the later reset restore them.
  EXPECT_EQ(eval("_BTL_ResetStatus(true)"), "true");
  EXPECT_EQ(pc_section().level, 1);
  EXPECT_EQ(valet_level(kValet), 1);
  EXPECT_EQ(keyed_section_t::entries(game_record().bexp), (id_map_t{{0, 300}, {kValet, 100}}));
  ASSERT_EQ(run("DAT_SetSigned(0, " + std::to_string(kOther) + ")"), "") << "another active member";
  // Levels are worked out again from the best experience: 300 gives the player level 3 and 100
  // gives the valet level 2. The active member is now kOther, who has no entry under its own id,
  // so the player's value has to come from key 0.
  ASSERT_EQ(run("_BTL_ResetStatus(nil)"), "");
  EXPECT_EQ(pc_section().level, 3) << "back to the best experience";
  EXPECT_EQ(pc_section().experience, 300);
  EXPECT_EQ(valet_level(kValet), 2);
}

TEST_F(GameDataBind, ResetItemRevealsAndDropsTheOwnersWhoLeft) {
  // The hero is the one member present, so the sword keeps its owner while the shield worn by
  // kOther becomes unowned. The herb's count is a stack and must not be taken for an owner.
  game_record().exist.value = {kHero};
  item_t sword = worn(kSword, kHero);
  sword.flags |= item_t::locked;
  item_t shield = worn(kShield, kOther);
  item_t herb = make(kHerb, 2, 1);
  inventory() = {sword, shield, herb};
  known_items_t::items(dungeon_store_t::body(dungeon_store()).known)[kHerb] = {};
  EXPECT_EQ(eval("BTL_ResetItem()"), "true");
  EXPECT_TRUE(known_items_t::items(dungeon_store_t::body(dungeon_store()).known).empty());
  EXPECT_EQ(contents(inventory()), (pairs{{kSword, kHero}, {kShield, 0}, {kHerb, 2}}));
  EXPECT_FALSE(inventory()[0].flags & item_t::locked);
  for (const item_t& s : inventory()) {
    EXPECT_TRUE(s.flags & item_t::identified) << s.id;
    EXPECT_FALSE(s.flags & item_t::unidentified) << s.id;
  }
}

TEST_F(GameDataBind, ResetGameDataDrawsNewSeeds) {
  // Writing variable 39 makes the array at least 40 long, so the range 8 to 11 copied next exists.
  // It also leaves a value that the second reset has to clear.
  ASSERT_EQ(run("BTL_ResetGameData() DAT_SetSigned(39, 4)"), "");
  const std::vector<std::int32_t> first(ivalue_values().begin() + 8, ivalue_values().begin() + 12);
  ASSERT_EQ(run("BTL_ResetGameData()"), "");
  const std::vector<std::int32_t> second(ivalue_values().begin() + 8, ivalue_values().begin() + 12);
  // The four variables are compared as a whole, so one differing seed is enough.
  EXPECT_NE(first, second);
  EXPECT_EQ(number("DAT_GetSigned(39)"), 0);
}

TEST_F(GameDataBind, PartyMembersAndTheActivePlayer) {
  EXPECT_EQ(eval("BTL_EnterPlayer(0)"), "false");
  // Member 18 enters twice but is held once, because the party is a set ordered by id. Stepping
  // back from 16 therefore wraps to 18 and then reaches 17.
  ASSERT_EQ(run("BTL_EnterPlayer(16) BTL_EnterPlayer(17) BTL_EnterPlayer(18) BTL_EnterPlayer(18)"), "");
  EXPECT_EQ(exist_section(), (id_set_t{16, 17, 18}));
  ASSERT_EQ(run("DAT_SetSigned(0, 16)"), "");
  EXPECT_EQ(number("BTL_PrevActivePlayer()"), 18) << "from the first to the last";
  EXPECT_EQ(number("BTL_PrevActivePlayer()"), 17);
  EXPECT_EQ(number("BTL_GetActivePlayer()"), 17);
  // When the battle side refuses the switch, the call answers 0 instead of a member id.
  ports.battle_state.refuse_switch = true;
  EXPECT_EQ(number("BTL_PrevActivePlayer()"), 0);
  ports.battle_state.next = 18;
  EXPECT_EQ(number("BTL_NextActivePlayer()"), 18);
  EXPECT_EQ(eval("BTL_LeavePlayer(17)"), "true");
  EXPECT_EQ(number("BTL_GetActivePlayer()"), 17) << "leaving does not change variable 0";

  EXPECT_EQ(eval("BTL_IsPlayerAlive()"), "false") << "no status record";
  // Less than one whole hit point counts as dead: 0.5 answers false and 1.0 answers true.
  status().hit_points = 0.5;
  EXPECT_EQ(eval("BTL_IsPlayerAlive()"), "false");
  status().hit_points = 1.0;
  EXPECT_EQ(eval("BTL_IsPlayerAlive()"), "true");

  EXPECT_EQ(eval("BTL_IsBossAlive()"), "false") << "no result and no battle";
  ports.battle_state.battle = true;
  ports.battle_state.boss = true;
  EXPECT_EQ(eval("BTL_IsBossAlive()"), "true");
  // The battle still reports a living boss here, so the false answer shows that the stored result
  // is asked first.
  result_section() = {2, 0, 0, false};
  EXPECT_EQ(eval("BTL_IsBossAlive()"), "false") << "a stored result answers";
}

TEST_F(GameDataBind, PlayerLevelsAndExperience) {
  // Cell 6 acts as the level cap in this test: asking for level 9 stops at 4.
  config.cells[6] = varune::variant_t::make_int(4);
  // One call with its answer and the player's state after it. The steps run in order on one
  // record, so each starts from what the last one left.
  struct step_t {
    const char* call;
    double kind;
    std::int32_t level, best, exp;
  };
  // The answer is 2 for a new best level, 1 for a rise that does not pass the best, 0 for no
  // change and -1 for a drop. Experience is kept inside the level's band: going down from 600 to
  // level 2 (100 to 299) leaves 299, and 5000 under the cap of level 4 leaves 999, one short of
  // level 5.
  const step_t steps[] = {
      {"BTL_SetPlayerLevel(3)", 2, 3, 3, 300},  {"BTL_SetPlayerLevel(3)", 0, 3, 3, 300},
      {"BTL_SetPlayerLevel(9)", 2, 4, 4, 600},  {"BTL_SetPlayerLevel(2)", -1, 2, 4, 299},
      {"BTL_SetPlayerExp(5000)", 1, 4, 4, 999}, {"BTL_SetPlayerExp(-5)", -1, 1, 4, 0},
      {"BTL_SetPlayerLevel(0)", 0, 1, 4, 0},
  };
  for (const step_t& s : steps) {
    EXPECT_EQ(number(s.call), s.kind) << s.call;
    EXPECT_EQ(number("BTL_GetPlayerLevel()"), s.level) << s.call;
    EXPECT_EQ(number("BTL_GetPlayerBestLevel()"), s.best) << s.call;
    EXPECT_EQ(number("BTL_GetPlayerExp()"), s.exp) << s.call;
  }
}

TEST_F(GameDataBind, ValetsLevelsBuildUpAndTheBattle) {
  // With 150 experience at level 2, level 3 at 300 is 150 away, while the full band from 100 to
  // 300 is 200 wide. These are the two figures checked below.
  hire(kValet, 2, 150);
  EXPECT_EQ(number("BTL_GetValetCount()"), 1);
  EXPECT_EQ(number("BTL_GetValetMinLevel(17)"), 2);
  EXPECT_EQ(number("BTL_GetValetMinLevel(0x21000001)"), 0) << "not a valet row";
  EXPECT_EQ(number("BTL_GetRemainExp(17)"), 150);
  EXPECT_EQ(number("BTL_GetTenderExp(17)"), 200);
  EXPECT_EQ(number("BTL_GetTenderExp(99)"), 100) << "level 1 without a record";

  // The sum stops at 0, which drops the valet to level 1. The next call adds the largest 32-bit
  // value and ends at level 5, the last row of the level table.
  EXPECT_EQ(number("BTL_AddValetExp(17, -1000)"), -1);
  EXPECT_EQ(number("BTL_GetValetExp(17)"), 0);
  EXPECT_EQ(number("BTL_GetValetLevel(17)"), 1);
  EXPECT_EQ(number("BTL_AddValetExp(17, 2147483647)"), 2) << "saturates";
  EXPECT_EQ(number("BTL_GetValetLevel(17)"), 5);
  EXPECT_EQ(number("BTL_GetValetExp(17)"), 2147483646.0) << "within the last level's band";
  EXPECT_EQ(number("BTL_SetValetExp(17, 100)"), -1);
  EXPECT_EQ(number("BTL_GetValetLevel(17)"), 2);
  EXPECT_EQ(number("BTL_SetValetLevel(99, 3)"), 0) << "no record";

  // Build-up: a cost equal to the money succeeds and leaves 0.
  hire(kOther, 2, 150);
  // Build-up works from the best experience, which hire() does not set. It is given the same 150
  // as the battle experience, so that the end of the test can show that one moves and the other
  // stays.
  keyed_section_t::entries(game_record().bexp)[kOther] = 150;
  const std::vector<std::int32_t> costs = valet_build_costs(kOther, false);
  ASSERT_GE(costs.size(), 2u);
  ASSERT_GT(costs[1], 0);
  // Variable 3 holds the money. One unit short of the price, the call must answer 0 and change
  // neither the level nor the money.
  ASSERT_EQ(run("DAT_SetSigned(3, " + std::to_string(costs[1] - 1) + ")"), "");
  EXPECT_EQ(number("BTL_BuildUpValet(18, 1)"), 0);
  EXPECT_EQ(number("BTL_GetValetLevel(18)"), 2);
  EXPECT_EQ(number("DAT_GetSigned(3)"), costs[1] - 1);
  ASSERT_EQ(run("DAT_SetSigned(3, " + std::to_string(costs[1]) + ")"), "");
  EXPECT_EQ(number("BTL_BuildUpValet(18, 1)"), 2);
  EXPECT_EQ(number("DAT_GetSigned(3)"), 0);
  // The old best of 150 is 50 above the start of level 2 at 100. Level 3 starts at 300, so the new
  // best is 300 + 50 = 350.
  EXPECT_EQ(bexp_value(kOther), 350) << "the build-up level, with the excess over the old level kept";
  EXPECT_EQ(number("BTL_GetValetExp(18)"), 150) << "the battle experience stays";

  // Active set: refused during a battle; a missing valet leaves it anyway.
  ports.battle_state.battle = true;
  EXPECT_EQ(eval("BTL_SetValetActive(17, true)"), "false");
  EXPECT_EQ(eval("BTL_IsValetActive(17)"), "false");
  ports.battle_state.battle = false;
  EXPECT_EQ(eval("BTL_SetValetActive(17, true)"), "true");
  EXPECT_EQ(eval("BTL_IsValetActive(17)"), "true");
  // Put in by hand, since 99 has no record. The call with true answers false and still takes the
  // id out of the set.
  game_record().avalet.value.insert(99);
  EXPECT_EQ(eval("BTL_SetValetActive(99, true)"), "false");
  EXPECT_EQ(keyed_section_t::entries_b(game_record().avalet), (id_set_t{17}));

  set_valet_life(kValet, 0.5);
  EXPECT_EQ(eval("_BTL_IsValetAlive(17)"), "false");
  EXPECT_EQ(eval("BTL_EraseValet(17)"), "true");
  EXPECT_EQ(eval("BTL_IsValetExist(17)"), "false");
  EXPECT_EQ(eval("BTL_IsValetActive(17)"), "false");
  // A valet without a status entry counts as alive, even when its record is gone, so this is no
  // test of existence. The id 0 is answered with false all the same.
  EXPECT_EQ(eval("_BTL_IsValetAlive(17)"), "true") << "its status entry went too";
  EXPECT_EQ(eval("_BTL_IsValetAlive(0)"), "false");
}

TEST_F(GameDataBind, MpAndTheFloorNotifications) {
  status().second = 3;
  // The argument is added to the stored value, 3 + 4 = 7, and the 5 written to variable 14 does
  // not enter the sum.
  ASSERT_EQ(run("DAT_SetSigned(14, 5) BTL_OnChangeMP(4)"), "");
  EXPECT_EQ(status().second, 7);
  status().second = 9;
  ASSERT_EQ(run("BTL_OnChangeMP(2147483647)"), "");
  EXPECT_EQ(status().second, INT_MAX) << "saturates";
  ASSERT_EQ(run("BTL_OnInitializedFloor()"), "");
  EXPECT_TRUE(ports.battle_state.calls.empty()) << "outside a battle nothing is told";
  ports.battle_state.battle = true;
  status().second = 1;
  // In a battle both notifications are passed on, in call order and without arguments. Adding 0
  // keeps the value at 1 but is still reported.
  ASSERT_EQ(run("BTL_OnChangeMP(0) BTL_OnInitializedFloor()"), "");
  EXPECT_EQ(status().second, 1);
  EXPECT_EQ(ports.battle_state.calls, (std::vector<Call>{{"on_change_mp", {}}, {"on_initialized_floor", {}}}));
}

TEST_F(GameDataBind, YoukonCountersAndLimits) {
  valet_record_t& r = hire(kValet, 1, 0);
  // The three counters share a total of 50, and each one's limit is what the other two leave: 50 -
  // 20 - 15 = 15 for kind 1 and 50 - 10 - 15 = 25 for kind 2. Kind 4 reads the total, here 10 + 20
  // + 15 = 45.
  r.youkon[1] = 10;
  r.youkon[2] = 20;
  r.youkon[3] = 15;
  struct case_t {
    const char* call;
    double answer;
  };
  // Setters answer the change really made, not the value asked for. Setting kind 1 to 40 is cut to
  // its limit of 15, a change of 5, and setting kind 3 to -4 stops at 0, a change of -15. The
  // valetless counter runs from 0 to 999 in the same way. Rows depend on the ones before them.
  const case_t cases[] = {
      {"_BTL_GetValetYoukonLimit(17, 1)", 15}, {"_BTL_GetValetYoukonLimit(17, 2)", 25},
      {"_BTL_GetValetYoukonLimit(17, 4)", 50}, {"_BTL_GetValetYoukon(17, 4)", 45},
      {"_BTL_GetValetYoukon(17, 5)", 0},       {"_BTL_GetValetYoukonLimit(17, -1)", 0},
      {"BTL_SetValetYoukon(17, 4, 1)", 0},      {"BTL_AddValetYoukon(17, -1, 1)", 0},
      {"BTL_ComputeSetYoukonCost(17, 7, 9)", 0}, {"BTL_ComputeAddYoukonCost(17, 4, 1)", 0},
      {"BTL_SetValetYoukon(17, 1, 40)", 5},     {"_BTL_GetValetYoukon(17, 1)", 15},
      {"BTL_SetValetYoukon(17, 3, -4)", -15},   {"BTL_SetYoukon(2000)", 999},
      {"BTL_AddYoukon(0)", 0},                   {"BTL_AddYoukon(-5000)", -999},
  };
  for (const case_t& c : cases) EXPECT_EQ(number(c.call), c.answer) << c.call;
  EXPECT_EQ(r.youkon[0], 0) << "kinds outside the counters change nothing";
}

TEST_F(GameDataBind, YourikiLimitsRanksAndSkills) {
  hire(kValet, 1, 0);
  // Cell 190 gives the number of ranks, and cells 191, 193 and 195 give a limit for each. The
  // highest of them, 300, is the valet's limit, although it is not the last.
  config.cells[190] = varune::variant_t::make_int(3);
  config.cells[191] = varune::variant_t::make_int(100);
  config.cells[193] = varune::variant_t::make_int(300);
  config.cells[195] = varune::variant_t::make_int(200);
  EXPECT_EQ(number("BTL_GetValetYourikiLimit()"), 300);
  // The answer is again the change made: 500 is cut to 300 starting from 0, and taking away 1000
  // stops at 0, a change of -300.
  EXPECT_EQ(number("BTL_SetValetYouriki(17, 500)"), 300);
  EXPECT_EQ(number("BTL_GetValetYouriki(17)"), 300);
  EXPECT_EQ(number("BTL_AddValetYouriki(17, -1000)"), -300);
  EXPECT_EQ(number("BTL_GetValetYourikiRankLimit(17)"), 3) << "rank 16 exceeds the three ranks";
  EXPECT_EQ(number("BTL_GetValetYourikiRankSkill(17, 2)"), 0x01000002);
  EXPECT_EQ(number("BTL_GetValetYourikiRankSkill(17, 16)"), 0);
  EXPECT_EQ(number("BTL_SetValetYourikiRank(17, 9)"), 3);
  EXPECT_EQ(eval("_BTL_IsActiveYouriki(17)"), "true");
  EXPECT_EQ(eval("_BTL_IsActiveYouriki(19)"), "false");
  EXPECT_EQ(eval("BTL_CheckYouriki()"), "false");
  hire(kOther, 99, 0);
  EXPECT_EQ(eval("BTL_CheckYouriki()"), "true");
}

TEST_F(GameDataBind, ShortcutPlaces) {
  struct case_t {
    const char* call;
    bool answer;
    std::size_t place;
    std::int64_t entry;
  };
  // An entry holds the id in its low 32 bits and, for some ids, the last argument in the high 32
  // bits: 0x12000005 with 3 keeps both, while 0x02000001 and 0x31 drop it. The first argument may
  // be 0 or 10 here but not 1, and places end at 9. A refused call leaves its place at 0, and id 0
  // is accepted and stores an empty entry.
  const case_t cases[] = {
      {"_BTL_SetShortcut(1, 0, 5, 0)", false, 0, 0},
      {"_BTL_SetShortcut(0, 10, 5, 0)", false, 0, 0},
      {"_BTL_SetShortcut(0, 2, 0x12000005, 3)", true, 2, (std::int64_t{3} << 32) | 0x12000005},
      {"_BTL_SetShortcut(10, 3, 0x11000005, 3)", false, 3, 0},
      {"_BTL_SetShortcut(10, 4, 0x02000001, 3)", true, 4, 0x02000001},
      {"_BTL_SetShortcut(0, 5, 0x02007777, 0)", false, 5, 0},
      {"_BTL_SetShortcut(0, 7, 0x21000001, 0)", false, 7, 0},
      {"_BTL_SetShortcut(0, 8, 0x00000031, 9)", true, 8, 0x31},
      {"_BTL_SetShortcut(0, 6, 0, 0)", true, 6, 0},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(eval(c.call), c.answer ? "true" : "false") << c.call;
    EXPECT_EQ(shortcut_section()[c.place], c.entry) << c.call;
  }
  expect_arg_error("BTL_IsDemoMode(1)", 1, "number", "[no object]");
  EXPECT_EQ(eval("BTL_IsDemoMode()"), "false");
}

TEST_F(GameDataBind, MadeItemsAndTheirChangers) {
  inventory() = {make(kPotion)};
  // Selects a real slot first, to show that a failed make, for an id with no row, also drops the
  // earlier selection.
  ASSERT_EQ(run("DAT_SelectItem(1)"), "");
  EXPECT_EQ(eval("_DAT_MakeItem(0x21007777, 1, 0, 0)"), "false");
  EXPECT_EQ(eval("DAT_HasSelectItem()"), "false");

  // Making an item takes the stack as given, so 99 stays. Setting the stack on the selection cuts
  // it to the row's limit of 20.
  EXPECT_EQ(eval("_DAT_MakeItem(0x21000001, 99, 0, 16)"), "true");
  EXPECT_EQ(number("DAT_GetSelectItemStack()"), 99);
  EXPECT_EQ(eval("DAT_SetSelectItemStack(99)"), "true");
  EXPECT_EQ(number("DAT_GetSelectItemStack()"), 20);
  EXPECT_EQ(number("DAT_GetSelectItemIndex()"), 0);
  EXPECT_EQ(number("DAT_GetSelectItemGroup()"), -1);
  EXPECT_EQ(eval("DAT_SetSelectItemRot(-0.5)"), "false");
  EXPECT_EQ(eval("DAT_SetSelectItemRot(0)"), "true");
  EXPECT_EQ(eval("DAT_SetSelectItemLevel(3)"), "false") << "not equipment";

  // The concealed and revealed bits cannot be changed.
  ASSERT_EQ(run("_DAT_MakeItem(0x22000001, 1, 2, 16)"), "");
  EXPECT_EQ(number("DAT_GetSelectItemLevel()"), 2);
  const double flags = number("DAT_GetSelectItemFlags()");
  // Asks for bit 8 on an item made with bit 16. The call answers true, yet both bits must read as
  // they did before.
  EXPECT_EQ(eval("DAT_SetSelectItemFlags(8)"), "true");
  EXPECT_EQ(static_cast<std::int64_t>(number("DAT_GetSelectItemFlags()")) & 0x18,
            static_cast<std::int64_t>(flags) & 0x18);

  // The bound bit (0x20) stays on equipment only: a made potion asked for it
  // still stacks with its kind.
  EXPECT_EQ(eval("DAT_SetSelectItemFlags(0x30)"), "true");
  EXPECT_EQ(static_cast<std::int64_t>(number("DAT_GetSelectItemFlags()")) & 0x20, 0x20) << "equipment";
  inventory() = {make(kPotion)};
  EXPECT_EQ(eval("_DAT_MakeItem(0x21000001, 2, 0, 0x30)"), "true");
  EXPECT_EQ(static_cast<std::int64_t>(number("DAT_GetSelectItemFlags()")) & 0x20, 0);
  EXPECT_EQ(eval("DAT_AddItem()"), "true");
  EXPECT_EQ(contents(inventory()), (pairs{{kPotion, 3}}));
  ASSERT_EQ(run("DAT_SelectItem(1)"), "");
  EXPECT_EQ(eval("DAT_SetSelectItemFlags(0x30)"), "true");
  EXPECT_EQ(inventory()[0].flags & 0x20u, 0u) << "a potion in the bag";

  // Appends 1 and 9 show as bits 8 and 16 whatever the stored bits say.
  item_t sword = make(kSword);
  // Append n shows as bit 7 + n, so 1 gives 0x100 and 9 gives 0x10000, together 0x10100. The
  // stored bits 0xFC00 set below lie inside the compared mask and must not show.
  sword.appends[0] = 1;
  sword.appends[1] = 9;
  sword.flags |= 0x0FC00;
  inventory() = {sword};
  ASSERT_EQ(run("DAT_SelectItem(1)"), "");
  EXPECT_EQ(static_cast<std::int64_t>(number("DAT_GetSelectItemFlags()")) & 0x1FF00, 0x10100);
  EXPECT_EQ(number("DAT_GetSelectItemAppends()"), 2);
  // NaN stands for the selected item. The sword's flag word 0x109 contains 0x08, which allows two
  // appends. Without a selection NaN gives 0, as the stack limit below shows.
  EXPECT_EQ(number("_DAT_GetSelectItemAppendsLimit(QuietNaN)"), 2);

  ASSERT_EQ(run("DAT_UnselectItem()"), "");
  EXPECT_EQ(number("_DAT_GetSelectItemStackLimit(QuietNaN)"), 0);
  EXPECT_EQ(number("_DAT_GetSelectItemStackLimit(0x21000001)"), 20);
  EXPECT_EQ(number("_DAT_GetSelectItemStackLimit(0x22000001)"), 1);
  EXPECT_EQ(number("DAT_GetSelectItemType()"), 0);
}

TEST_F(GameDataBind, SelectingAddingAndErasing) {
  inventory() = {make(kPotion, 5), make(kHerb, 2)};
  storage() = {make(kShield)};
  // Positions count from 1, so 0, -1 and 3 all miss the two slots. Slot 1 is selected again before
  // each call, since a failed select has to clear it.
  for (const char* call : {"DAT_SelectItem(0)", "DAT_SelectItem(-1)", "DAT_SelectItem(3)"}) {
    ASSERT_EQ(run("DAT_SelectItem(1)"), "");
    EXPECT_EQ(eval(call), "false") << call;
    EXPECT_EQ(eval("DAT_HasSelectItem()"), "false") << call;
  }
  ASSERT_EQ(run("DAT_SelectStorage(1)"), "");
  EXPECT_EQ(number("DAT_CanAddStorage()"), 6);

  ASSERT_EQ(run("DAT_SelectItem(1)"), "");
  // Moves a single unit, 5 to 4, into a new storage slot, and the selection follows it there:
  // group 2, position 2.
  EXPECT_EQ(eval("DAT_AddStorage()"), "true");
  EXPECT_EQ(contents(inventory()), (pairs{{kPotion, 4}, {kHerb, 2}}));
  EXPECT_EQ(contents(storage()), (pairs{{kShield, 0}, {kPotion, 1}}));
  EXPECT_EQ(number("DAT_GetSelectItemGroup()"), 2);
  EXPECT_EQ(number("DAT_GetSelectItemIndex()"), 2);

  ASSERT_EQ(run("DAT_SelectItem(2)"), "");
  EXPECT_EQ(eval("DAT_EraseItem()"), "true");
  EXPECT_EQ(number("DAT_GetSelectItemStack()"), 1);
  // The answer false does not mean that nothing happened: the last herb is erased, its slot goes
  // and the selection ends with it.
  EXPECT_EQ(eval("DAT_EraseItem()"), "false");
  EXPECT_EQ(eval("DAT_HasSelectItem()"), "false");
  EXPECT_EQ(contents(inventory()), (pairs{{kPotion, 4}}));

  // A full inventory: a revealed herb joins the stack, a concealed one not.
  inventory() = {make(kHerb, 1)};
  game_record().items.limit = 1;
  ASSERT_EQ(run("_DAT_MakeItem(0x21000002, 1, 0, 16)"), "");
  EXPECT_EQ(number("DAT_CanAddItem()"), 0);
  ASSERT_EQ(run("_DAT_MakeItem(0x21000002, 1, 0, 8)"), "");
  EXPECT_EQ(number("DAT_CanAddItem()"), 5);
}

TEST_F(GameDataBind, LostItemsAndTheProtectingBit) {
  const std::vector<item_t> before = {make(kPotion, 2), worn(kSword, kHero), make(kShield), make(kRing)};
  struct case_t {
    const char* call;
    std::uint32_t third;
    pairs left;
  };
  // Potion, sword and shield carry the lost-on-defeat bit and the ring does not, so the ring stays
  // in every case. With false or nil the worn sword is spared, with true it goes too. Bit 0x200 in
  // the result protects everything, but the selection is dropped even then.
  const case_t cases[] = {
      {"DAT_LostItem(false)", 0, {{kSword, kHero}, {kRing, 0}}},
      {"DAT_LostItem(nil)", 0, {{kSword, kHero}, {kRing, 0}}},
      {"DAT_LostItem(true)", 0, {{kRing, 0}}},
      {"DAT_LostItem(true)", 0x200, {{kPotion, 2}, {kSword, kHero}, {kShield, 0}, {kRing, 0}}},
  };
  for (const case_t& c : cases) {
    inventory() = before;
    result_section().third = c.third;
    ASSERT_EQ(run("DAT_SelectItem(1)"), "");
    ASSERT_EQ(run(c.call), "") << c.call;
    EXPECT_EQ(contents(inventory()), c.left) << c.call << " " << c.third;
    EXPECT_EQ(eval("DAT_HasSelectItem()"), "false");
  }
  inventory() = {make(kGem), make(kPotion), make(kGem, 1)};
  ASSERT_EQ(run("DAT_EraseItemDungeon()"), "");
  EXPECT_EQ(contents(inventory()), (pairs{{kPotion, 1}}));
  // The ring alone has the bit that mode 1 counts. Mode 2 gives the other two items, and mode 3
  // gives all three.
  inventory() = {make(kRing), worn(kShield, kHero), make(kPotion)};
  EXPECT_EQ(number("_DAT_GetItemCount(0)"), 0);
  EXPECT_EQ(number("_DAT_GetItemCount(1)"), 1);
  EXPECT_EQ(number("_DAT_GetItemCount(2)"), 2);
  EXPECT_EQ(number("_DAT_GetItemCount(3)"), 3);
}

TEST_F(GameDataBind, EquippingThroughTheSelection) {
  inventory() = {make(kSword), make(kShield)};
  storage() = {make(kRing)};
  ASSERT_EQ(run("DAT_SelectItem(1)"), "");
  // In these checks 0 means allowed and other numbers give the reason. Besides the class mismatch,
  // this test meets 8 for unit 0, 3 for an item that is not in the inventory and 2 for no
  // selection.
  EXPECT_EQ(number("DAT_CanEquip(0)"), 8);
  // The sword's class mask is 0x01. The valet's weapon mask 0x02 shares no bit with it, while the
  // hero's 0x01 does.
  EXPECT_EQ(number("DAT_CanEquip(17)"), 7) << "the valet cannot hold this class";
  EXPECT_EQ(number("DAT_CanEquip(16)"), 0);
  EXPECT_EQ(eval("DAT_Equip(16)"), "true");
  EXPECT_EQ(number("DAT_GetSelectItemOwner()"), 16);
  EXPECT_EQ(number("DAT_CanUnequip()"), 0);
  EXPECT_EQ(eval("DAT_Unequip()"), "true");
  EXPECT_EQ(number("DAT_GetSelectItemOwner()"), 0);
  ASSERT_EQ(run("DAT_SelectStorage(1)"), "");
  EXPECT_EQ(number("DAT_CanEquip(16)"), 3);
  EXPECT_EQ(eval("DAT_Equip(16)"), "false");
  ASSERT_EQ(run("_DAT_MakeItem(0x22000001, 1, 0, 16)"), "");
  EXPECT_EQ(number("DAT_CanUnequip()"), 3);
  EXPECT_EQ(number("DAT_CanEraseItem()"), 3);
  ASSERT_EQ(run("DAT_UnselectItem()"), "");
  EXPECT_EQ(number("DAT_CanEquip(16)"), 2);
}

// A store that shrank under the selection: the selection stays, reads give
// their zero values and nothing changes.
TEST_F(GameDataBind, ASelectionOutsideItsStore) {
  inventory() = {worn(kSword, kHero), make(kPotion, 2), make(kHerb, 3)};
  storage() = {make(kRing)};
  ASSERT_EQ(run("DAT_SelectItem(3)"), "");
  inventory().resize(1);
  // Taken after the store has shrunk, as the state that no call below may change.
  const pairs inv = contents(inventory()), sto = contents(storage());
  struct case_t {
    const char* expression;
    const char* answer;
  };
  // The answer 4 marks a slot that is gone. DAT_CanAddItem gives 6 instead, the answer for an item
  // already in the target store, so that test comes before the one for the slot.
  const case_t cases[] = {
      {"DAT_HasSelectItem()", "true"},     {"DAT_GetSelectItemGroup()", "1"},
      {"DAT_GetSelectItemIndex()", "3"},   {"DAT_GetSelectItemID()", "0"},
      {"DAT_GetSelectItemStack()", "0"},   {"DAT_GetSelectItemType()", "0"},
      {"_DAT_GetSelectItemLongName()", ""}, {"DAT_CanEraseItem()", "4"},
      {"DAT_CanEquip(16)", "4"},           {"DAT_CanUnequip()", "4"},
      {"DAT_CanAddStorage()", "4"},        {"DAT_CanAddItem()", "6"},
      {"DAT_Equip(16)", "false"},          {"DAT_Unequip()", "false"},
      {"DAT_EraseItem()", "false"},        {"DAT_AddStorage()", "false"},
      {"DAT_AddItem()", "false"},          {"DAT_SetSelectItemStack(2)", "false"},
      {"DAT_SetSelectItemFlags(0)", "false"}, {"DAT_FindStorage()", "false"},
  };
  for (const case_t& c : cases) {
    ASSERT_EQ(run("DAT_SelectItem(1)"), "");
    // Slot 3 must exist for the select to succeed, so the store is grown, selected from and shrunk
    // again for each case. That gives every call the same dangling position.
    game_record().items.value.resize(3, make(kHerb));
    ASSERT_EQ(run("DAT_SelectItem(3)"), "");
    inventory().resize(1);
    EXPECT_EQ(eval(c.expression), c.answer) << c.expression;
    EXPECT_EQ(contents(inventory()), inv) << c.expression;
    EXPECT_EQ(contents(storage()), sto) << c.expression;
  }
}

// A data script as the camp runs it, then the saved game read back.
TEST_F(GameDataBind, AHeadlessScriptAndTheSavedGame) {
  // The script relies on the selection following each added item: DAT_Equip acts on the sword just
  // stored, and DAT_EraseItem acts on the potion just moved to storage. The potions go from 4 to 3
  // and storage ends empty, while the ring is handed to delivery from slot 3.
  const char* script = R"(
    BTL_EnterPlayer(16)
    DAT_SetSigned(0, 16)
    _DAT_MakeItem(0x22000001, 1, 3, 16)  DAT_AddItem()
    DAT_Equip(16)
    _DAT_MakeItem(0x21000001, 4, 0, 16)  DAT_AddItem()
    _DAT_MakeItem(0x23000002, 1, 0, 16)  DAT_AddItem()
    DAT_SelectItem(2)  DAT_AddStorage()  DAT_EraseItem()
    DAT_SelectItem(3)  DAT_AddDelivery()
    DAT_SetString(4, 'camp') DAT_SetReal(2, 0.25)
  )";
  ASSERT_EQ(run(script), "");
  const pairs inv{{kSword, kHero}, {kPotion, 3}}, sto{}, del{{kRing, 0}};
  EXPECT_EQ(contents(inventory()), inv);
  EXPECT_EQ(contents(storage()), sto) << "the unit moved to storage was erased there";
  EXPECT_EQ(contents(game_record().delivery.value), del);

  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(write_game_record(bytes));
  // Clears the record between writing and reading, so that the values checked below can come only
  // from the saved bytes.
  fresh_record();
  const std::uint8_t* cursor = bytes.data();
  ASSERT_TRUE(read_game_record(cursor, bytes.data() + bytes.size()));
  EXPECT_EQ(contents(item_store_t::slots(game_record().items)), inv);
  EXPECT_EQ(contents(item_store_t::slots(game_record().delivery)), del);
  // contents() compares ids and counts alone, so the sword's level needs its own check.
  EXPECT_EQ(item_store_t::slots(game_record().items)[0].level(), 3);
  EXPECT_EQ(eval("DAT_GetString(4)"), "camp");
  EXPECT_EQ(number("DAT_GetReal(2)"), 0.25);
  EXPECT_EQ(eval("BTL_IsExistPlayer(16)"), "true");
}

}  // namespace VARUNE_TEST_NS
}  // namespace scripttest
