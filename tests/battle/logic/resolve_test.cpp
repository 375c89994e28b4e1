// The resolution of one use: the skeleton over recording actions, the roll
// and the use message, the aim choice, the per-target outcomes and the
// defeats.
#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/resolve.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "battle/unit/valet.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/rng_oracle.h"
#include "tests/support/test_actions.h"
#include "vlib/vxlFLD.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace vu = varune::battle::unit;
namespace va = varune::battle::act;
using testsupport::test_action_script_t;
using shape = test_action_script_t::shape_t;

// The two ids differ in bit 23 alone. Rows under the id with the bit set are the effect rows of
// the skill whose id lacks it.
constexpr std::int32_t kSkill = 0x10000010;
constexpr std::int32_t kEffects = 0x10800010;

// Runs the real resolution, but with actions that follow scripts and defeat hooks that only
// record. Both write text lines to log_lines, so a test checks what was called and in what order
// by comparing lines. A kind without an entry in the factory's scripts gets no action, which is
// logged as well.
class ResolveTest : public RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    floor({"#########", "#1111111#", "#1111111#", "#1111111#", "#1111111#", "#########"});
    factory = std::make_unique<testsupport::test_action_factory_t>(&log_lines);
    hooks = std::make_unique<testsupport::defeat_hooks_scope_t>(&log_lines);
  }
  void TearDown() override {
    // The factory and the hooks write to log_lines and are taken down before the base fixture
    // goes.
    factory.reset();
    hooks.reset();
    RuleTest::TearDown();
  }
  // The skill: its label row (kind 5) and the effect rows, as a table.
  void skill_rows(const std::vector<std::string>& rows) {
    // Unloaded before the file is written, so that the next lookup reads the new rows. A test may
    // therefore change its skill more than once.
    varune::info::skill_table().unload();
    write_data("btSkill.dat", testsupport::fld_table(88, rows));
  }
  const varune::info::skillinf_t* row(std::int32_t id) { return varune::info::skill_table().find(id); }
  // Performs the use of kSkill with the given targets.
  std::int32_t perform(vu::unit_t& actor, const std::vector<std::shared_ptr<vu::unit_t>>& targets,
                       vl::perform_options_t options = {}) {
    // Runs one use with fixed targets. The use is a member so that it outlives the call, and the
    // target list is one too, since the options only point at it.
    use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
    // Runs on the finished use just before it is resolved. The function stays set for later calls
    // in the same test until it is replaced or cleared.
    if (prepare_use) prepare_use(*use);
    given = targets;
    options.given_targets = &given;
    // With the two zero flags given, nothing is rolled and the actor keeps its direction. A test
    // that wants the real roll has to call perform_action itself with a null roll.
    if (!options.roll) options.roll = &no_roll;
    return vl::perform_action(orders, out_order, actor, *use, options);
  }
  std::vector<std::string> lines_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    // A search from the end limited to position 0 matches only at the start of a line. The lines
    // keep the order in which they were logged.
    for (const std::string& l : log_lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string id(const std::shared_ptr<vu::unit_t>& u) const { return "#" + std::to_string(u->id); }
  // The action's log part of a timing with the text.
  bool has_log_part(std::int32_t timing, const std::string& text) const {
    if (!out_order) return false;
    // Looks through all parts, because other parts may stand before the log. The text pointer is
    // tested first, as it may be null and must not be compared then.
    for (const auto& part : out_order->suborders)
      if (const auto* log = dynamic_cast<const va::show_log_t<0>*>(part.get()))
        if (log->timing == timing && log->text.c_str() && text == log->text.c_str()) return true;
    return false;
  }
  // Whether the action shows the unit's conditions again.
  bool has_condition_part(const std::shared_ptr<vu::unit_t>& u) const {
    if (!out_order) return false;
    for (const auto& part : out_order->suborders)
      if (const auto* c = dynamic_cast<const va::actor_condition_so*>(part.get()); c && c->unit == u->id) return true;
    return false;
  }

  // Declared before the factory and the hooks that point to it: members are destroyed in reverse
  // order, so the log is still there while those two go.
  testsupport::action_log_t log_lines;
  std::unique_ptr<testsupport::test_action_factory_t> factory;
  std::unique_ptr<testsupport::defeat_hooks_scope_t> hooks;
  std::unique_ptr<vl::skill_use_t> use;
  std::function<void(vl::skill_use_t&)> prepare_use;
  std::vector<std::shared_ptr<vu::unit_t>> given;
  va::order_list_t orders;
  std::shared_ptr<va::action_t> out_order;
  const std::array<std::uint8_t, 2> no_roll{0, 0};
};

// --- skeleton ---

TEST_F(ResolveTest, WithoutTargetsNothingIsMadeOrAppended) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  auto actor = put(vu::friend_player, 1, 1);
  // A result of 0 means that nothing was performed. The order object is still handed out, but it
  // does not join the list, and no action is made although kind 5 has a script.
  EXPECT_EQ(perform(*actor, {}), 0);
  ASSERT_NE(out_order, nullptr);
  EXPECT_TRUE(orders.empty());
  EXPECT_TRUE(lines_starting("make").empty());
}

TEST_F(ResolveTest, RowsRunInEffectOrderAndEachTargetIsExecuted) {
  // Effect rows in table order: A (kind 3), B (kind 4, early), C (kind 6,
  // no class); the label row (kind 5) goes between the early rows and the
  // rest.
  skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10800010 at:28 i32:3", "i32:0x10800010 at:28 i32:4 at:85 u8:0x20",
              "i32:0x10800010 at:28 i32:6"});
  factory->scripts[3] = {};
  factory->scripts[4] = {};
  factory->scripts[5] = {};
  auto actor = put(0x100, 1, 1);  // an enemy: no auto-capture
  auto near = put(vu::friend_player, 2, 1);
  auto far = put(vu::friend_valet, 4, 1);
  // The far target is handed in first on purpose: it stands three cells from the actor and the
  // near one a single cell, so the order seen below must come from sorting. The result 1 stands
  // for a use that was performed.
  ASSERT_EQ(perform(*actor, {far, near}), 1);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0], out_order);
  EXPECT_EQ(lines_starting("make"),
            (std::vector<std::string>{"make kind 4 serial 1 row 0x10800010", "make kind 5 serial 2 row 0x10000010",
                                      "make kind 3 serial 3 row 0x10800010"}));
  EXPECT_EQ(lines_starting("no action"), (std::vector<std::string>{"no action kind 6"}));
  // Nearest target first; every action on every target.
  EXPECT_EQ(lines_starting("execute"),
            (std::vector<std::string>{"execute kind 4 serial 1 " + id(near), "execute kind 5 serial 2 " + id(near),
                                      "execute kind 3 serial 3 " + id(near), "execute kind 4 serial 1 " + id(far),
                                      "execute kind 5 serial 2 " + id(far), "execute kind 3 serial 3 " + id(far)}));
  ASSERT_EQ(out_order->targets.size(), 2u);
  EXPECT_EQ(out_order->targets[0].object_id, near->id);
  // Outcome 2 is the full success; the tests further down show what lowers it to 1 or 0.
  EXPECT_EQ(out_order->targets[0].outcome, 2);
  EXPECT_TRUE(out_order->targets_given);
  EXPECT_EQ(out_order->effect_state, 2);
  EXPECT_EQ(out_order->log_serial, vb::decision_serial());
}

// Targets at exactly the same distance keep the order they came in, not
// the order of their ids.
TEST_F(ResolveTest, TargetsAtEqualDistanceKeepTheirInsertionOrder) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  auto actor = put(0x100, 3, 1);
  auto left = put(vu::friend_player, 2, 1);
  auto right = put(vu::friend_player, 4, 1);
  // The ids rise from left to right, so the run that hands in right first would fail if ties were
  // settled by id.
  ASSERT_LT(left->id, right->id);
  for (const auto& given_order : {std::vector{right, left}, std::vector{left, right}}) {
    perform(*actor, {given_order[0], given_order[1]});
    ASSERT_EQ(out_order->targets.size(), 2u);
    EXPECT_EQ(out_order->targets[0].object_id, given_order[0]->id);
    EXPECT_EQ(out_order->targets[1].object_id, given_order[1]->id);
  }
}

TEST_F(ResolveTest, ThePlayersControllerRecordsWhetherTheUseHadTargets) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  auto player = put(vu::friend_player, 1, 1);
  player->pc_controller = std::make_shared<vl::pc_t>();
  // The resolution asks the system for the active player, and the cache decides the answer. The
  // check below makes sure that this unit is it before the controller is looked at.
  system->active_player_cache = player;
  ASSERT_EQ(system->active_player(), player);
  perform(*player, {put(0x100, 2, 1)});
  EXPECT_TRUE(player->pc_controller->last_use_had_targets);
  // A use without targets writes the mark too; it does not merely leave the earlier true in place.
  perform(*player, {});
  EXPECT_FALSE(player->pc_controller->last_use_had_targets);
}

TEST_F(ResolveTest, StepAgainGivesTwo) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  test_action_script_t again;
  again.step_again = true;
  factory->scripts[5] = again;
  auto actor = put(0x100, 1, 1);
  // One action that asks for another step is enough to turn the usual 1 into 2.
  EXPECT_EQ(perform(*actor, {put(vu::friend_player, 2, 1)}), 2);
}

TEST_F(ResolveTest, BeforeHooksSetTheEffectState) {
  struct case_t {
    bool counts;
    bool result;
    std::int32_t want;
  };
  // A hook that counts gives 1 when it fails and 2 when it succeeds. One that does not count
  // leaves the state at 0, even though it succeeded.
  for (const case_t c : {case_t{true, false, 1}, case_t{true, true, 2}, case_t{false, true, 0}}) {
    skill_rows({"i32:0x10000010 at:28 i32:5 at:72 u8:0x03"});  // the row targets only friends
    test_action_script_t before;
    before.shape = shape::before;
    before.counts_for_order = c.counts;
    before.before_result = c.result;
    factory->scripts[5] = before;
    auto actor = put(0x100, 1, 1);
    perform(*actor, {put(0x100, 2, 1)});  // a foe: no row targets it
    EXPECT_EQ(out_order->effect_state, c.want) << c.counts << c.result;
  }
}

// A before hook that extends the target list keeps the old targets; one
// that replaces them (the summons empty the list and add the new unit)
// leaves the dropped targets out of the use: no part, no execution.
TEST_F(ResolveTest, TheTargetsFollowTheListABeforeHookLeaves) {
  struct case_t {
    const char* name;
    bool replace;
  };
  for (const case_t c : {case_t{"extended", false}, case_t{"replaced", true}}) {
    SCOPED_TRACE(c.name);
    log_lines.clear();
    // Both cases start from an empty map and log; units from the first would otherwise still stand
    // on the same cells in the second.
    system->units.clear();
    skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10800010 at:28 i32:3"});
    auto actor = put(vu::friend_player, 1, 1);
    auto a = put(0x100, 2, 1);
    auto b = put(0x100, 3, 1);
    auto newcomer = put(0x100, 4, 1);
    // The list takes a bare pointer, so the combatant is owned here and lives until the use is
    // over.
    const std::unique_ptr<vl::combatant_t> added = vl::combatant_t::make(newcomer);
    test_action_script_t before;
    before.shape = shape::before;
    before.before = [&](vl::combatant_list_t& targets) {
      if (c.replace) targets.clear();
      targets.push_back(added.get());
    };
    factory->scripts[5] = before;
    factory->scripts[3] = {};
    perform(*actor, {a, b});
    std::vector<std::string> want_ids;
    if (!c.replace) want_ids = {id(a), id(b)};
    want_ids.push_back(id(newcomer));
    std::vector<std::string> part_ids;
    for (const va::subject_t& part : out_order->targets) part_ids.push_back("#" + std::to_string(part.object_id));
    EXPECT_EQ(part_ids, want_ids);
    // A set is enough here: two actions run on each target, so each id turns up twice, and the
    // order is covered by the parts above. The id is the last word of the line.
    std::set<std::string> executed;
    for (const std::string& line : lines_starting("execute")) executed.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(executed, std::set<std::string>(want_ids.begin(), want_ids.end()));
  }
}

TEST_F(ResolveTest, ExtraActionsAreMadeUnderTheirConditions) {
  passives({testsupport::passive_row(0x24000001, 114), testsupport::passive_row(0x24000002, 120)});
  // The attack row (kind 2) raises the inflict mark with byte 32 bit 0x01.
  skill_rows({"i32:0x10000010 at:28 i32:2 u8:1"});
  factory->scripts[2] = {};
  factory->scripts[vl::kInflictKind] = {};
  factory->scripts[vl::kBadConditionKind] = {};
  factory->scripts[vl::kHugConditionKind] = {};
  factory->scripts[vl::kAutoCaptureKind] = {};
  auto actor = put(vu::friend_player, 1, 1);
  actor->unit_class = vu::unit_class_t::player;
  system->active_player_cache = actor;
  auto target = put(0x100, 2, 1);
  give(*target, varune::info::passive_table().rows()[0]);  // kind 114 on a target
  give(*actor, varune::info::passive_table().rows()[1]);   // kind 120 on the actor
  perform(*actor, {target});
  // The extra actions follow the row's own action and carry the row 0x00000000, as no skill row
  // stands behind them. Only the last one has a flag.
  EXPECT_EQ(lines_starting("make"),
            (std::vector<std::string>{"make kind 2 serial 1 row 0x10000010", "make kind 28 serial 2 row 0x00000000",
                                      "make kind 60 serial 3 row 0x00000000", "make kind 64 serial 4 row 0x00000000",
                                      "make kind 74 serial 5 row 0x00000000 flag 1"}));
  // An enemy without those passives and without the mark: none of them.
  log_lines.clear();
  skill_rows({"i32:0x10000010 at:28 i32:2"});
  auto enemy = put(0x100, 5, 3);
  // The factory keeps counting although the log was cleared: five actions were made above, so this
  // one has serial 6.
  perform(*enemy, {put(vu::friend_valet, 6, 3)});
  EXPECT_EQ(lines_starting("make"), (std::vector<std::string>{"make kind 2 serial 6 row 0x10000010"}));
}

TEST_F(ResolveTest, CompanionsComeFirstForAnAttackRowWithByte33Bit0x10) {
  skill_rows({"i32:0x10000010 at:28 i32:2 at:33 u8:0x10"});
  factory->scripts[2] = {};
  auto actor = put(0x100, 1, 1);
  auto player = put(vu::friend_player, 2, 1);
  auto valet = put(vu::friend_valet, 4, 1);
  // The companion is three cells away and the player one, so nearest first would put the player in
  // front; the bit overrides that order.
  perform(*actor, {player, valet});
  EXPECT_EQ(lines_starting("execute"), (std::vector<std::string>{"execute kind 2 serial 1 " + id(valet),
                                                                 "execute kind 2 serial 1 " + id(player)}));
}

// --- roll and use message ---

// A confusion seed whose first accepted draw of [0, 7) is `want`.
std::uint32_t confusion_seed_for(std::uint32_t want) {
  // Tries seeds from 1 upward. A draw is the generator's value without its lowest bit, and values
  // in the incomplete last group of seven are refused, because they would favour the low results.
  // The limit is 0x7FFFFFFF / 7 = 306783378, so an accepted value is below 2147483646. Skipping
  // seeds with a refused first value lets the test expect exactly one step of the generator.
  for (std::uint32_t seed = 1;; ++seed) {
    const std::uint32_t r = testsupport::oracle::xorshift32(seed) >> 1;
    if (r / 7 < 0x7FFFFFFFu / 7 && r % 7 == want) return seed;
  }
}

TEST_F(ResolveTest, AConfusedActorTurnsAtRandomAndTheUseIsForced) {
  skill_rows({"i32:0x10000010 at:12 i32:0x220000F2 at:28 i32:5"});
  factory->scripts[5] = {};
  struct case_t {
    std::uint32_t draw;
    std::int32_t want;
  };
  // The real flag roll: an NPC with passive 26 and configuration 31 at 1.0
  // is confused without a draw.
  passives({testsupport::passive_row(0x24000009, 26)});
  set_real(31, 1.0);
  for (const case_t c : {case_t{3, 7}, case_t{5, 5}}) {
    auto actor = put(0x100, 3, 3, 3);
    give(*actor, *varune::info::passive_table().find(0x24000009));
    const std::uint32_t seed = confusion_seed_for(c.draw);
    // With the state set by hand the draw is known in advance, and so is the state after it.
    vl::dungeon_random_state(vl::dungeon_random_t::confusion) = seed;
    varune::data::dungeon_t& dungeon = varune::data::dungeon_store_t::body(varune::data::dungeon_store());
    // Set to 1 so that the 0 checked afterwards must have been written by the use.
    dungeon.saved_valid = 1;
    vl::perform_options_t options;
    const std::array<std::uint8_t, 2>* rolled = nullptr;
    options.roll = rolled;
    use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
    // The options name no targets. Without confusion such a use would give 0; the forced one
    // counts as performed.
    EXPECT_EQ(vl::perform_action(orders, out_order, *actor, *use, options), 1);  // forced
    EXPECT_EQ(actor->dir, c.want);
    EXPECT_EQ(out_order->user.turned, 1);
    // The record turns the user to its new direction and waits after it.
    EXPECT_EQ(out_order->user_direction, c.want);
    EXPECT_TRUE(out_order->turn_wait);
    EXPECT_EQ(dungeon.saved_valid, 0u);  // marked changed
    // The state has moved by exactly one step, so the confusion check itself drew nothing and the
    // turn drew once.
    EXPECT_EQ(vl::dungeon_random_state(vl::dungeon_random_t::confusion), testsupport::oracle::xorshift32(seed));
  }
}

class UseMessageTest : public ResolveTest {
 protected:
  void SetUp() override {
    ResolveTest::SetUp();
    // Each message starts with its own number, so a test can tell from the first characters which
    // one was chosen. Group 1 holds the names that fill the places, group 2 the messages.
    testsupport::load_battle_texts({{1, {{kSkill, "Spark"}, {0x14000001, "Tonic"}, {0x100, "Imp"}}},
                                    {2, {{116, "116 <unit>"}, {117, "117 <unit>"}, {118, "118 <unit> <skill>"},
                                         {119, "119 <unit>"}, {120, "120 <unit> <skill>"}, {156, "156 <unit>"},
                                         {175, "175 <unit> <skill>"}, {176, "176 <unit> <skill>"},
                                         {260, "260 <unit> <str> <skill>"}}}});
  }
};

TEST_F(UseMessageTest, Table) {
  auto friend_unit = put(vu::friend_player, 1, 1);
  auto enemy = put(0x100, 3, 1);
  struct case_t {
    std::int32_t id;
    std::vector<std::pair<int, int>> bytes;
    std::int32_t use_message;
    std::uint8_t message_116;
    std::int32_t user_name;
    bool by_friend;
    std::int32_t want;
    bool silent;
  };
  // Two cases set two bytes at once and so show which wins. Bit 0x80 of byte 87 silences a row
  // that also has bit 0x01 of byte 84, and that bit gives 120 before bit 0x10 of byte 81 can give
  // 175. Bit 0x10 alone gives 175 for a friend and 176 for an enemy.
  const case_t cases[] = {
      {kSkill, {}, 300, 0, 0, true, 300, false},
      {kSkill, {}, 0, 1, 0, true, 116, false},
      {kSkill, {{84, 0x80}}, 0, 0, 0, true, 117, false},
      {0x10000099, {{84, 0x01}}, 0, 0, 0, true, 0, false},  // no group-1 name
      {kSkill, {{87, 0x80}, {84, 0x01}}, 0, 0, 0, true, 0, true},
      {0x14000001, {{84, 0x01}}, 0, 0, 0x100, true, 260, false},
      {kSkill, {{84, 0x01}, {81, 0x10}}, 0, 0, 0, true, 120, false},
      {kSkill, {{81, 0x10}}, 0, 0, 0, true, 175, false},
      {kSkill, {{81, 0x10}}, 0, 0, 0, false, 176, false},
      {kSkill, {{85, 0x01}}, 0, 0, 0, true, 118, false},
      {kSkill, {{85, 0x04}}, 0, 0, 0, true, 119, false},
      {kSkill, {}, 0, 0, 0, true, 0, false},
  };
  for (const case_t& c : cases) {
    // Starts from all zeros, so only the bytes listed in the case can lead to a message.
    varune::info::skillinf_t label{};
    varune::fld_detail::store_i32(label.bytes, c.id);
    for (const auto& [at, v] : c.bytes) label.bytes[at] = static_cast<std::uint8_t>(v);
    vl::skill_use_t u(&label, 0, 0, nullptr, c.message_116);
    u.use_message = c.use_message;
    u.user_name_id = c.user_name;
    const vl::use_message_t m = vl::choose_use_message(u, label, c.by_friend ? *friend_unit : *enemy);
    EXPECT_EQ(m.id, c.want) << std::hex << c.id << " " << c.want;
    EXPECT_EQ(m.silent, c.silent) << c.want;
  }
  // A thrown first row leaves the message to the item steps.
  varune::info::skillinf_t thrown{};
  varune::fld_detail::store_i32(thrown.bytes + 28, 1);
  // The flag for message 116 is set here, yet the choice is 0: the value 1 at byte 28 is looked at
  // before it.
  vl::skill_use_t u(&thrown, 0, 0, nullptr, 1);
  EXPECT_EQ(vl::choose_use_message(u, thrown, *friend_unit).id, 0);
}

TEST_F(UseMessageTest, BuiltOnlyWithFlagBit1AndNeverForMinusOne) {
  skill_rows({"i32:0x10000010 at:28 i32:5 at:84 u8:0x01"});
  factory->scripts[5] = {};
  auto actor = put(vu::friend_player, 1, 1);
  vl::perform_options_t options;
  options.flags = 0x01;
  perform(*actor, {put(0x100, 2, 1)}, options);
  ASSERT_EQ(out_order->use_log.size(), 1u);
  const std::string text(out_order->use_log[0].c_str());
  // Only the start is compared, because the unit and the skill are filled in behind the number.
  EXPECT_EQ(text.rfind("120 ", 0), 0u) << text;
  EXPECT_NE(text.find("Spark"), std::string::npos) << text;

  // The value -1 switches the message off although the row and the flag would give one.
  prepare_use = [](vl::skill_use_t& u) { u.use_message = -1; };
  perform(*actor, {put(0x100, 2, 2)}, options);
  EXPECT_TRUE(out_order->use_log.empty());
  options.flags = 0;
  // Cleared so that this run would have its message again; the empty log is then due to the
  // missing flag alone.
  prepare_use = nullptr;
  perform(*actor, {put(0x100, 2, 3)}, options);
  EXPECT_TRUE(out_order->use_log.empty());
}

TEST_F(UseMessageTest, ASilentUseWithAStandingTargetLogsText156) {
  skill_rows({"i32:0x10000010 at:28 i32:5 at:87 u8:0x80"});
  factory->scripts[5] = {};
  // An arbitrary serial, set so that the log part can be shown to carry the current one.
  vb::test_set_decision_serial(41);
  auto actor = put(vu::friend_player, 1, 1);
  vl::perform_options_t options;
  options.flags = 0x01;
  perform(*actor, {put(0x100, 2, 1)}, options);
  EXPECT_TRUE(out_order->use_log.empty());
  // The text does not go to the use log, which stays empty, but in front of the other parts as a
  // log part of timing 0.
  ASSERT_FALSE(out_order->suborders.empty());
  const auto* log0 = dynamic_cast<const va::show_log_t<0>*>(out_order->suborders[0].get());
  ASSERT_NE(log0, nullptr);
  EXPECT_EQ(log0->serial, 41u);
  EXPECT_EQ(std::string(log0->text.c_str()).rfind("156 ", 0), 0u);
}

// --- aim choice ---

// Candidates by hand: each an area (x0, y0, x1, y1) with the units standing
// in it.
vl::target_candidate_t candidate(cell_rect_t area, std::vector<std::shared_ptr<vu::unit_t>> units) {
  vl::target_candidate_t c;
  c.area = area;
  // Only the corner cell is listed, whatever the size of the area, so the tests must not depend on
  // the full set of cells.
  c.cells.push_back({area.x0, area.y0});
  c.units.assign(units.begin(), units.end());
  return c;
}

TEST_F(ResolveTest, AimChoice) {
  //   0123456
  // 1 .@.a...    @ the actor, a b c d units
  // 2 .b.c...
  // 3 .....d.
  auto actor = put(vu::friend_player, 1, 1);
  // Places the units as in the drawing. The player at (1, 1) has b straight below, a two cells to
  // the right, c two right and one down, and d four right and two down.
  auto a = put(0x100, 3, 1);
  auto b = put(0x100, 1, 2);
  auto c = put(0x100, 3, 2);
  auto d = put(0x100, 5, 3);
  // No candidate: the actor's own area.
  vl::aim_t aim = vl::aim_choice({}, *actor, nullptr);
  EXPECT_EQ(aim.area, (cell_rect_t{1, 1, 2, 2}));
  EXPECT_TRUE(aim.targets.empty());
  // One empty candidate: its area only.
  aim = vl::aim_choice({candidate({4, 4, 5, 5}, {})}, *actor, nullptr);
  EXPECT_EQ(aim.area, (cell_rect_t{4, 4, 5, 5}));
  EXPECT_TRUE(aim.targets.empty());
  // The preferred target overlaps two candidates: the one with most units.
  const std::vector<vl::target_candidate_t> list = {candidate({3, 1, 4, 2}, {a}), candidate({3, 1, 4, 3}, {a, c}),
                                                    candidate({1, 2, 2, 3}, {b})};
  aim = vl::aim_choice(list, *actor, a.get());
  // Both areas with a in them fit; the second holds two units against one and wins, and its units
  // become the targets.
  EXPECT_EQ(aim.area, (cell_rect_t{3, 1, 4, 3}));
  EXPECT_EQ(aim.targets.size(), 2u);
  // Equal counts: the first.
  aim = vl::aim_choice({candidate({3, 1, 4, 2}, {a}), candidate({2, 1, 4, 2}, {a})}, *actor, a.get());
  EXPECT_EQ(aim.area, (cell_rect_t{3, 1, 4, 2}));
  // In no candidate: those in the preferred target's direction (d lies
  // down-right; only the candidate at c does too).
  aim = vl::aim_choice({candidate({1, 2, 2, 3}, {b}), candidate({3, 2, 4, 3}, {c})}, *actor, d.get());
  // Seen from the actor, d lies at (+4, +2) and c at (+2, +1), while b is straight down. So the
  // candidate at c is kept, though the one at b is nearer.
  EXPECT_EQ(aim.area, (cell_rect_t{3, 2, 4, 3}));
  // No preferred target: the nearest centre, ties kept by the first.
  aim = vl::aim_choice({candidate({3, 1, 4, 2}, {a}), candidate({1, 2, 2, 3}, {b}), candidate({1, 0, 2, 1}, {})},
                       *actor, nullptr);
  // Measured from the actor's centre (1.5, 1.5), the first candidate is 2 away and the other two 1
  // each. The tie goes to b, which is listed before the empty one.
  EXPECT_EQ(aim.area, (cell_rect_t{1, 2, 2, 3}));
  aim = vl::aim_choice({candidate({2, 1, 3, 2}, {}), candidate({1, 2, 2, 3}, {b})}, *actor, nullptr);
  EXPECT_EQ(aim.area, (cell_rect_t{2, 1, 3, 2}));  // a player's unit keeps the empty one
}

// The opposite of the last step for the player: the empty area is one cell away and the one with b
// two, but for an NPC the empty area is out before distances count.
TEST_F(ResolveTest, AnNpcDropsCandidatesWithoutAStandingUnit) {
  auto npc = put(0x100, 1, 1);
  auto b = put(vu::friend_player, 1, 3);
  const std::vector<vl::target_candidate_t> list = {candidate({2, 1, 3, 2}, {}), candidate({1, 3, 2, 4}, {b})};
  EXPECT_EQ(vl::aim_choice(list, *npc, nullptr).area, (cell_rect_t{1, 3, 2, 4}));
  // All without standing units: nothing dropped, the nearest.
  EXPECT_EQ(vl::aim_choice({candidate({2, 1, 3, 2}, {}), candidate({4, 1, 5, 2}, {})}, *npc, nullptr).area,
            (cell_rect_t{2, 1, 3, 2}));
}

// --- outcomes ---

TEST_F(ResolveTest, FreeUseWithoutTheOutcomeFlagIsQuiet) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  prepare_use = [this](vl::skill_use_t& u) {
    // Any unit row will do: a pointer that is not null marks the use as free. With the outcome
    // mark at 0 the target then gets 1 instead of 2.
    u.free_use = world.rows.find(0x100);
    u.outcome_in_free_use = 0;
  };
  auto actor = put(vu::friend_player, 1, 1);
  perform(*actor, {put(0x100, 2, 1)});
  ASSERT_EQ(out_order->targets.size(), 1u);
  EXPECT_EQ(out_order->targets[0].outcome, 1);
  EXPECT_TRUE(out_order->targets[0].quiet);
  EXPECT_EQ(lines_starting("execute").size(), 1u);  // executed all the same
}

TEST_F(ResolveTest, SeparationAcrossAKind5Trap) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  // A kind-5 trap under the actor.
  static varune::info::unitinf_t trap_row{};
  varune::fld_detail::store_i32(trap_row.bytes, 0x01000005);
  // The kind at byte 20 is what makes this trap separate the units; the object stands on the
  // actor's own cell.
  varune::fld_detail::store_i32(trap_row.bytes + 20, 5);
  vu::object_init_t init{};
  init.system = system.get();
  init.id = 0x20000F00;
  init.row = &trap_row;
  init.x = 1;
  init.z = 1;
  system->lowers.add(std::make_shared<vu::ltrap_t>(init));
  auto actor = put(vu::friend_player, 1, 1);
  perform(*actor, {put(0x100, 2, 1)});
  // The actor stands on the trap and the target beside it, so the plain use that gives 2 on open
  // floor is held down to 1.
  EXPECT_EQ(out_order->targets[0].outcome, 1);
}

TEST_F(ResolveTest, PassiveListsAndTheirOverride) {
  // Kind 116: the target must hold every listed condition; kind 130: at
  // least one.
  passives({testsupport::passive_row(0x24000001, 116, 0x24000010, kSkill),
            testsupport::passive_row(0x24000002, 130, 0x24000011, kSkill)});
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  auto actor = put(vu::friend_player, 1, 1);
  struct case_t {
    std::int32_t kind;  // the passive given to the actor, 0 none
    std::int32_t override_116;
    std::int32_t override_130;
    bool holds;         // the target holds the listed condition
    std::int32_t want;
  };
  // An override of 0 leaves the passive's own list in force, and so does the 1 tried here. The
  // values 2 for kind 116 and 5 for kind 130 put the list out, so the target no longer needs the
  // condition.
  const case_t cases[] = {
      {0, 0, 0, false, 2},    // no passives: the empty lists never fire
      {116, 0, 0, false, 1},  {116, 0, 0, true, 2},  {116, 2, 0, false, 2},  // absent by override
      {116, 1, 0, false, 1},  {130, 0, 0, false, 1}, {130, 0, 0, true, 2},   {130, 0, 5, false, 2},
  };
  std::int32_t y = 1;
  for (const case_t& c : cases) {
    // A new actor on a new line for each case, since a passive given to a unit stays with it and
    // would carry over to the next case.
    auto a = put(vu::friend_player, 1, ++y);
    if (c.kind == 116) give(*a, varune::info::passive_table().rows()[0]);
    if (c.kind == 130) give(*a, varune::info::passive_table().rows()[1]);
    auto target = put(0x100, 3, y);
    if (c.holds)
      target->condition_map.emplace(0, vu::condition_entry_t{c.kind == 116 ? 0x24000010 : 0x24000011, 0,
                                                             &varune::info::passive_table().rows()[0], nullptr, 3.0});
    vl::perform_options_t options;
    options.passive116 = c.override_116;
    options.passive130 = c.override_130;
    perform(*a, {target}, options);
    EXPECT_EQ(out_order->targets[0].outcome, c.want) << c.kind << " " << c.override_116 << " " << c.holds;
  }
  (void)actor;
}

TEST_F(ResolveTest, HitTestedActionsDecideTheOutcome) {
  // The passive names the skill in its value, so the immunity holds against this skill.
  passives({testsupport::passive_row(0x24000001, 139, kSkill)});
  // The label row (kind 5) is not hit-tested; the effect row (kind 3) is.
  skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10800010 at:28 i32:3 at:85 u8:0x10"});
  factory->scripts[5] = {};
  test_action_script_t missing;
  missing.shape = shape::hit;
  missing.is_hit = [](vl::combatant_t&) { return false; };
  factory->scripts[3] = missing;
  auto actor = put(vu::friend_player, 1, 1);
  perform(*actor, {put(0x100, 2, 1)});
  EXPECT_EQ(out_order->targets[0].outcome, 0);  // the miss wins over the earlier match
  // Two lines, one for each action: a miss changes the outcome that is reported, not whether the
  // actions run. Actions must therefore look at the outcome themselves if it matters to them.
  EXPECT_EQ(lines_starting("execute").size(), 2u);  // executed whatever the outcome
  // Kind-139 immunity: 0 before any hit test.
  log_lines.clear();
  auto immune = put(0x100, 2, 2);
  give(*immune, varune::info::passive_table().rows()[0]);
  perform(*actor, {immune});
  EXPECT_EQ(out_order->targets[0].outcome, 0);
  // The immunity settles the outcome early, so the action is not asked at all.
  EXPECT_TRUE(lines_starting("is_hit").empty());
  // A hit: 2.
  factory->scripts[3].is_hit = [](vl::combatant_t&) { return true; };
  perform(*actor, {put(0x100, 2, 3)});
  EXPECT_EQ(out_order->targets[0].outcome, 2);
}

TEST_F(ResolveTest, FaceTowardUser) {
  auto user = put(vu::friend_player, 1, 1);
  auto target = put(0x100, 3, 1, 2);
  EXPECT_EQ(vl::face_toward_user(*user, *target), 6);  // left, toward the user
  // A unit has no direction toward itself, and -1 says that nothing should turn.
  EXPECT_EQ(vl::face_toward_user(*user, *user), -1);
  auto same = put(0x100, 1, 1, 1);
  EXPECT_EQ(vl::face_toward_user(*user, *same), 5);  // equal areas: turned round
  // 9 is not a direction, so it cannot be turned round. Valid ones turn by four steps, as the 1
  // above became 5.
  same->dir = 9;
  EXPECT_EQ(vl::face_toward_user(*user, *same), -1);
  // A turning row (kind 2) turns its target when it acts.
  skill_rows({"i32:0x10000010 at:28 i32:2"});
  factory->scripts[2] = {};
  perform(*user, {target});
  // The turn is made on the unit itself, and the part below records the same direction for the
  // display.
  EXPECT_EQ(target->dir, 6);
  EXPECT_EQ(out_order->targets[0].turned_dir, 6);
}

// The ward loses a turn only because the hit test marks it as checked. The entry may fall slightly
// below zero and still stay, so the end is not simply at 0: 0.95 leaves -0.05 and is kept, while
// 0.8 would leave -0.2 and is removed.
TEST_F(ResolveTest, WardWearsDownByOneTurn) {
  passives({testsupport::passive_row(0x24000015, 1)});
  skill_rows({"i32:0x10000010 at:28 i32:5 at:85 u8:0x10"});
  test_action_script_t ward;
  ward.shape = shape::hit;
  ward.is_hit = [](vl::combatant_t& t) {
    // Stands in for an action whose hit test looked at the ward; this mark is what makes the
    // resolution take the turn off.
    t.ward_checked = true;
    return true;
  };
  factory->scripts[5] = ward;
  auto actor = put(vu::friend_player, 1, 1);
  struct case_t {
    double before;
    bool kept;
    double after;
  };
  std::int32_t y = 0;
  testsupport::load_battle_texts({{2, {{47, "ended 47"}}}});
  for (const case_t c : {case_t{1.5, true, 0.5}, case_t{0.95, true, -0.05}, case_t{0.8, false, 0.0}}) {
    ports.log.clear();
    // Each case has its own target one line further down, so a worn ward from the case before
    // cannot be met again.
    auto target = put(0x100, 3, ++y);
    target->condition_map.emplace(
        1, vu::condition_entry_t{0x24000015, 0, &varune::info::passive_table().rows()[0], nullptr, c.before});
    perform(*actor, {target});
    ASSERT_EQ(target->find_int_record(0x24000015), c.kept) << c.before;
    if (c.kept) {
      // Compared with a small margin, because 0.95 - 1 is not exact in binary.
      EXPECT_NEAR(target->condition_map.begin()->second.value, c.after, 1e-12);
      EXPECT_FALSE(has_log_part(6, "ended 47"));
      EXPECT_FALSE(has_condition_part(target));
    } else {
      EXPECT_TRUE(has_log_part(6, "ended 47")) << "the end text at its own timing (2)";
      EXPECT_TRUE(has_condition_part(target));
    }
  }
}

TEST_F(ResolveTest, TheRequestsAnActionLeavesOnATargetAreCarriedOut) {
  varune::info::unit_table().unload();
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x301 at:12 i32:1 i32:1"}));
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  test_action_script_t hit;
  // The action only leaves wishes on the target; the resolution fulfils them afterwards. The call
  // asks for a unit without a row, which must be passed over without spoiling the change of form.
  hit.on_apply = [](va::unit_t&, vl::combatant_t& t) {
    t.transformation_request = 0x301;
    t.call_request = std::make_unique<std::vector<varune::gameid::UNIT_ID>>(1, 0x3FF);  // no such row
  };
  factory->scripts[5] = hit;
  auto actor = put(vu::friend_player, 1, 1);
  auto target = put(0x100, 2, 1);
  perform(*actor, {target});
  EXPECT_EQ(target->current_row, varune::info::unit_table().find(0x301)) << "it changed form";
  // Counted, not just looked for, so that a look shown twice would fail too.
  std::size_t looks = 0;
  for (const auto& part : out_order->suborders)
    if (const auto* m = dynamic_cast<const va::modify_actor_s*>(part.get()); m && m->unit == target->id) ++looks;
  EXPECT_EQ(looks, 1u) << "the order shows the new look";
}

// --- defeats ---

TEST_F(ResolveTest, DeadReasons) {
  varune::info::unitinf_t killer_row{};
  // This bit of the killer's row is enough to make its kills free ones, whatever the skill.
  killer_row.bytes[69] = 0x40;
  auto plain_killer = put(vu::friend_player, 1, 1);
  auto free_killer = put(vu::friend_player, 2, 1);
  free_killer->current_row = &killer_row;
  varune::info::skillinf_t free_skill{};
  varune::fld_detail::store_i32(free_skill.bytes, vl::kFreeDeathSkill);
  varune::info::skillinf_t other{};
  struct case_t {
    std::int32_t doa;
    bool free_use;
    const vu::unit_t* killer;
    const varune::info::skillinf_t* first;
    bool target_killer;
    std::int32_t want;
  };
  // The cases show the order of the tests. A value of 0 is no death even in a free use, a removal
  // comes before the free use, and a free death of any cause comes before the killer. A killer
  // that is not to be counted leaves the plain reason.
  const case_t cases[] = {
      {0, true, plain_killer.get(), &other, true, -1},
      {1, false, plain_killer.get(), &other, true, vl::kDeadByKiller},
      {1, true, plain_killer.get(), &other, true, vl::kDeadFree},
      {1, false, free_killer.get(), &other, true, vl::kDeadFree},
      {1, false, plain_killer.get(), &free_skill, true, vl::kDeadFree},
      {vl::kDoaRemoved, true, plain_killer.get(), &other, true, vl::kDeadRemoved},
      {1, false, plain_killer.get(), &other, false, vl::kDeadPlain},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(vl::dead_reason_of(c.doa, c.free_use, c.killer, c.first, c.target_killer), c.want) << c.doa;
}

TEST_F(ResolveTest, ADefeatIsHandledOncePerOrderButAppendedEachTime) {
  skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10800010 at:28 i32:3", "i32:0x10800010 at:28 i32:4"});
  factory->scripts[5] = {};
  test_action_script_t fell;
  fell.shape = shape::after;
  // Both after hooks mark the same part again, as two effects hitting one unit would do.
  fell.after = [](vl::action_t& a, vl::combatant_list_t&) {
    for (va::subject_t& part : a.order->targets) part.doa_value = 1;
  };
  factory->scripts[3] = fell;
  factory->scripts[4] = fell;
  auto actor = put(vu::friend_player, 1, 1);
  auto enemy = put(0x100, 2, 1);
  enemy->unit_class = vu::unit_class_t::enemy;
  perform(*actor, {enemy});
  // Each of the two hooks brings the victim through once more, so the mark is set twice. The
  // defeat itself, with what follows from it, must happen once only.
  EXPECT_EQ(lines_starting("mark_dead"), (std::vector<std::string>{"mark_dead " + id(enemy), "mark_dead " + id(enemy)}));
  EXPECT_EQ(lines_starting("enemy_defeated"),
            (std::vector<std::string>{"enemy_defeated " + id(enemy) + " by " + id(actor) + " reason 0"}));
  EXPECT_EQ(system->units.count(enemy->id), 0u);
}

TEST_F(ResolveTest, ARemovalIsNotADefeat) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  test_action_script_t remove;
  // A removal count on the part, with no death value, makes the unit leave without having been
  // defeated.
  remove.on_apply = [](va::unit_t& part, vl::combatant_t&) { part.removal_count = 2; };
  factory->scripts[5] = remove;
  auto actor = put(vu::friend_player, 1, 1);
  auto enemy = put(0x200, 2, 1);  // a boss
  enemy->unit_class = vu::unit_class_t::enemy;
  perform(*actor, {enemy});
  EXPECT_TRUE(lines_starting("mark_dead").empty());
  EXPECT_EQ(lines_starting("unit_removed"),
            (std::vector<std::string>{"unit_removed " + id(enemy) + " by " + id(actor) + " count 2"}));
  // A leader that is merely removed is reported as fallen all the same, so the end of the last
  // leader does not depend on how it left.
  EXPECT_EQ(lines_starting("bosses_defeated"), (std::vector<std::string>{"bosses_defeated " + id(enemy)}));
  EXPECT_EQ(system->units.count(enemy->id), 0u);
}

// The recording hooks, settling the leaders' fall for real.
class settling_hooks_t : public testsupport::rec_defeat_hooks_t {
 public:
  using testsupport::rec_defeat_hooks_t::rec_defeat_hooks_t;
  // Records first and then runs the real body with the same arguments. The line for the leader's
  // fall therefore stands before the lines of the defeats it brings about.
  void bosses_defeated(va::action_t& order, vu::unit_t* actor, const std::set<varune::gameid::UNIT_ID>& bosses,
                       const std::set<varune::gameid::UNIT_ID>& fallen, const vl::removal_check_t& removal) override {
    testsupport::rec_defeat_hooks_t::bosses_defeated(order, actor, bosses, fallen, removal);
    vl::defeat_hooks_t::bosses_defeated(order, actor, bosses, fallen, removal);
  }
};

// A leader falling while another lives settles the deaths of the use: the
// pending effects of every unit that fell with it end, not only the
// leader's; a living unit keeps its own.
TEST_F(ResolveTest, EveryUnitFallingWithALeaderLosesItsPendingEffects) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  test_action_script_t fell;
  // The value 1 on the part is the mark of a death; it is set here for every target of the use.
  fell.on_apply = [](va::unit_t& part, vl::combatant_t&) { part.doa_value = 1; };
  factory->scripts[5] = fell;
  vl::install_defeat_hooks(std::make_shared<settling_hooks_t>(&log_lines));
  auto actor = put(vu::friend_player, 1, 1);
  auto boss = put(0x200, 2, 1);
  auto a = put(0x100, 4, 3);
  // A second living leader is needed here. Without one every pending effect would end, and the
  // bystander's record could not show the difference.
  auto other_leader = put(0x200, 6, 3);
  auto bystander = put(0x100, 8, 3);
  for (const auto& e : {boss, a, other_leader, bystander}) e->unit_class = vu::unit_class_t::enemy;
  auto& pending = varune::data::dung2_store().pending;
  pending.clear();
  // Both owners get the same record, so the only difference left is that one falls and the other
  // lives.
  for (const auto& owner : {a, bystander}) {
    auto r = std::make_unique<varune::data::reserve_t<1>>();
    r->id = static_cast<std::int32_t>(owner->id);
    r->first = 5;
    r->second = 3;
    pending.emplace(1, std::move(r));
  }
  // Both are targets and fall together, but only the first is a leader.
  perform(*actor, {boss, a});
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending.begin()->second->id, static_cast<std::int32_t>(bystander->id));
  // The store outlives the test, so the bystander's record is taken out by hand.
  pending.clear();
}

// The last leader falling in a use sends every other enemy off in the same
// use: each gets a part marked removed (dead reason 6, killer the actor)
// and a hiding part, in unit-map order; a second living leader stops it.
TEST_F(ResolveTest, TheLastLeaderFallingSendsTheOtherEnemiesOff) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  test_action_script_t fell;
  fell.on_apply = [](va::unit_t& part, vl::combatant_t&) { part.doa_value = 1; };
  factory->scripts[5] = fell;
  for (const bool second_leader : {false, true}) {
    SCOPED_TRACE(second_leader ? "another leader lives" : "the last leader");
    vl::install_defeat_hooks(std::make_shared<settling_hooks_t>(&log_lines));
    // The log and the map are emptied for the second round, where otherwise the units of the first
    // would still count as enemies or leaders.
    log_lines.clear();
    system->units.clear();
    auto actor = put(vu::friend_player, 1, 1);
    auto boss = put(0x200, 2, 1);
    auto a = put(0x100, 4, 3);
    auto valet = put(vu::friend_valet, 1, 3);
    // The row alone decides whether this unit is a leader, so the two rounds differ in nothing
    // else.
    auto b = put(second_leader ? 0x200 : 0x100, 6, 3);
    for (const auto& e : {boss, a, b}) e->unit_class = vu::unit_class_t::enemy;
    perform(*actor, {boss});
    ASSERT_TRUE(out_order);
    EXPECT_EQ(lines_starting("bosses_defeated"), (std::vector<std::string>{"bosses_defeated " + id(boss)}));
    // The leader's own defeat is an ordinary one with reason 0 and comes first in both rounds.
    // Reason 6 is for those sent off because of it.
    std::vector<std::string> defeats{"enemy_defeated " + id(boss) + " by " + id(actor) + " reason 0"};
    std::vector<varune::gameid::UNIT_ID> hidden;
    if (!second_leader) {
      for (const auto& e : {a, b}) {
        defeats.push_back("enemy_defeated " + id(e) + " by " + id(actor) + " reason 6");
        hidden.push_back(e->id);
      }
    }
    EXPECT_EQ(lines_starting("enemy_defeated"), defeats);
    std::vector<varune::gameid::UNIT_ID> hides;
    for (const auto& part : out_order->suborders)
      if (const auto* h = dynamic_cast<const va::dead_to_hide_like_so*>(part.get())) {
        hides.push_back(h->unit);
        // The enemies sent off leave with an animation and do not vanish at once.
        EXPECT_TRUE(h->animate);
        EXPECT_FALSE(h->instant);
      }
    EXPECT_EQ(hides, hidden);
    for (const auto& e : {a, b}) {
      const va::subject_t* part = nullptr;
      for (const va::subject_t& t : out_order->targets)
        if (t.object_id == e->id) part = &t;
      if (second_leader) {
        // Only the leader was a target. While another leader lives, the rest must get no part in
        // the order and must stay on the map.
        EXPECT_EQ(part, nullptr);
        EXPECT_EQ(system->units.count(e->id), 1u);
        continue;
      }
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(part->doa_value, vl::kDoaRemoved);
      EXPECT_EQ(part->dead_reason, vl::kDeadRemoved);
      EXPECT_EQ(system->units.count(e->id), 0u);
    }
    EXPECT_EQ(system->units.count(valet->id), 1u) << "a companion is no enemy";
  }
}

// The hooks' own bodies: the fall is shown on the victim's part (a
// target's before the user's), never on a part removed without a body; the
// player's defeat fills the result section once.
TEST_F(ResolveTest, TheDefeatHooksMarkThePartAndRecordThePlayersDefeat) {
  // The base hooks are called directly, without a resolution, so the order has to be filled in by
  // hand: the system, the user's id and one part for each victim.
  vl::defeat_hooks_t hooks;
  auto actor = put(vu::friend_player, 1, 1);
  auto target = put(0x100, 2, 1);
  auto removed = put(0x100, 3, 1);
  va::action_t order;
  order.system = system.get();
  order.user.object_id = actor->id;
  order.targets.emplace_back(*target);
  order.targets.emplace_back(*removed);
  order.targets.back().doa_value = vl::kDoaRemoved;
  hooks.mark_dead(order, *target);
  hooks.mark_dead(order, *removed);
  EXPECT_EQ(order.targets[0].defeat_state, 1);
  EXPECT_EQ(order.targets[1].defeat_state, 0) << "removed without a body";
  EXPECT_EQ(order.user.defeat_state, 0);
  // The actor has no part among the targets, so the mark lands on the user's part.
  hooks.mark_dead(order, *actor);
  EXPECT_EQ(order.user.defeat_state, 1);

  // Set to -1 beforehand so that the 3 must come from the call; it is set back afterwards, because
  // the section is shared.
  varune::data::result_section().first = -1;
  hooks.player_defeated(order, target.get(), *actor, vl::kDeadPlain);
  EXPECT_EQ(varune::data::result_section().first, 3);
  varune::data::result_section().first = -1;

  // A fallen companion leaves the party taken into the dungeon.
  auto valet = vu::make_valet_unit(
      vu::unit_init_from_parameters(*system, world.rows.find(0x100), 4, 3, 4, vu::friend_valet, nullptr));
  // The party is matched by this id and not by the id of the unit or of its row, which is 0x100
  // here.
  valet->valet_id = 0x101;
  auto& taken = varune::data::keyed_section_t::entries_b(varune::data::game_record().avalet);
  taken = {0x101, 0x102};
  hooks.valet_defeated(order, target.get(), *valet, vl::kDeadPlain);
  EXPECT_EQ(taken, (std::set<std::int32_t>{0x102}));
  // The set belongs to the game record, which later tests see as well.
  taken.clear();
}

// A unit that leaves undefeated keeps no defeat mark: its part carries the
// kind of leaving (the capture's or the send-back's count) that the action
// plays in place of a death; a count of 0 leaves the part as it was.
TEST_F(ResolveTest, TheRemovalHookGivesThePartTheKindOfLeaving) {
  vl::defeat_hooks_t hooks;
  auto actor = put(vu::friend_player, 1, 1);
  auto captured = put(0x100, 2, 1);
  auto sent_back = put(vu::friend_valet, 3, 1);
  auto elsewhere = put(0x100, 4, 1);
  va::action_t order;
  order.system = system.get();
  order.user.object_id = actor->id;
  order.targets.emplace_back(*captured);
  order.targets.emplace_back(*sent_back);
  hooks.unit_removed(order, actor.get(), *captured, 1);
  hooks.unit_removed(order, actor.get(), *sent_back, 3);
  // This unit was given no part on purpose; the call must then leave the order as it is and not
  // add one.
  hooks.unit_removed(order, actor.get(), *elsewhere, 4);  // no part: nothing
  EXPECT_EQ(order.targets[0].value_c, 1);
  EXPECT_EQ(order.targets[1].value_c, 3);
  for (const va::subject_t& t : order.targets) EXPECT_EQ(t.defeat_state, 0) << "not a defeat";
  hooks.unit_removed(order, actor.get(), *actor, 0);
  EXPECT_EQ(order.user.value_c, 0);
  // No actor is needed for a removal: the part is found by the unit that leaves.
  hooks.unit_removed(order, nullptr, *actor, 4);
  EXPECT_EQ(order.user.value_c, 4) << "the user's own part";
}

// An action that leaves its target below 1 life marks the part (the
// attack's defeated flag, the life record's defeat state) without a doa
// value of its own: the unit is defeated all the same, and leaves the map.
TEST_F(ResolveTest, APartMarkedDefeatedByItsActionIsADefeat) {
  struct case_t {
    const char* name;
    bool flag;
    std::int32_t state;
    bool defeated;
  };
  // Either mark is enough by itself. The last case matters for the test of the state: an unset one
  // is the lowest integer, so checking for anything other than 0 would defeat a living unit.
  const case_t cases[] = {
      {"the defeated flag", true, 0, true},
      {"the defeat state", false, 1, true},
      {"neither", false, 0, false},
      {"an unset state", false, std::numeric_limits<std::int32_t>::min(), false},
  };
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    log_lines.clear();
    system->units.clear();
    test_action_script_t mark;
    // Holds the case by reference, which is sound because the script is replaced in the next round
    // before the old case is gone.
    mark.on_apply = [&c](va::unit_t& part, vl::combatant_t&) {
      part.defeated = c.flag;
      part.defeat_state = c.state;
    };
    factory->scripts[5] = mark;
    auto actor = put(vu::friend_player, 1, 1);
    auto enemy = put(0x100, 2, 1);
    enemy->unit_class = vu::unit_class_t::enemy;
    perform(*actor, {enemy});
    EXPECT_EQ(system->units.count(enemy->id), c.defeated ? 0u : 1u);
    EXPECT_EQ(lines_starting("enemy_defeated"),
              c.defeated ? std::vector<std::string>{"enemy_defeated " + id(enemy) + " by " + id(actor) + " reason 0"}
                         : std::vector<std::string>{});
    ASSERT_FALSE(out_order->targets.empty());
    // A part whose unit lives on keeps -1 as its reason.
    EXPECT_EQ(out_order->targets[0].dead_reason, c.defeated ? vl::kDeadPlain : -1);
  }
}

TEST_F(ResolveTest, Passive160CuresFriendsThatWereNotTargets) {
  // Mask 0x08 selects basic attacks; the cured condition is 0x24000003.
  passives({testsupport::passive_row(0x24000001, 160, 0x08, 0x24000003)});
  skill_rows({"i32:0x10000010 at:28 i32:5 at:84 u8:0x80"});
  factory->scripts[5] = {};
  test_action_script_t after;
  after.shape = shape::after;
  factory->scripts[3] = after;
  // Adds an after action of kind 3 to the same basic attack. Its log line shows how many targets
  // the hooks are given.
  skill_rows({"i32:0x10000010 at:28 i32:5 at:84 u8:0x80", "i32:0x10800010 at:28 i32:3"});
  auto actor = put(vu::friend_player, 1, 1);
  give(*actor, varune::info::passive_table().rows()[0]);
  auto enemy = put(0x100, 2, 1);
  // Stands away from the enemy and is not handed in as a target, so any change to it comes from
  // the passive.
  auto valet = put(vu::friend_valet, 5, 3);
  give(*valet, varune::info::passive_table().rows()[0]);
  valet->condition_map.emplace(
      0, vu::condition_entry_t{0x24000003, 0, &varune::info::passive_table().rows()[0], nullptr, 3.0});
  testsupport::load_battle_texts({{2, {{30, "ended 30"}}}});
  perform(*actor, {enemy});
  // The condition had 3 turns left, so it ended through the cure and not by running out.
  EXPECT_FALSE(valet->find_int_record(0x24000003));
  EXPECT_TRUE(has_log_part(0, "ended 30")) << "the cure's end text at timing -4";
  // The after hook sees the grown list: the target and the valet.
  EXPECT_EQ(lines_starting("after"), (std::vector<std::string>{"after kind 3 serial 2 stage 2 targets 2"}));
}

// Passive 112 keyed by the motion row's id replaces the shown skill.
TEST_F(ResolveTest, Kind112PassivesOfTheMotionRowReplaceTheShownSkill) {
  // In these rows the first value is the key and the second the skill to show: 0x10000010 leads to
  // 0x23000077 and 0x10000020 to 0x23000055.
  passives({testsupport::passive_row(0x24000001, 112, kSkill, 0x23000077),
            testsupport::passive_row(0x24000002, 112, 0x10000020, 0x23000055)});
  skill_rows({"i32:0x10000010 at:8 i32:0x23000005 at:28 i32:5", "i32:0x10000020 at:8 i32:0x23FFFFFF at:28 i32:5"});
  factory->scripts[5] = {};
  auto plain = put(vu::friend_player, 1, 1);
  auto enemy = put(0x100, 2, 1);
  perform(*plain, {enemy});
  EXPECT_EQ(out_order->motion_id, 0x23000005) << "no passive: the row's presented skill";

  auto actor = put(vu::friend_player, 1, 2);
  // The actor holds both passives at once, so the id used as the key must pick the right one.
  for (const auto& r : varune::info::passive_table().rows()) give(*actor, r);
  perform(*actor, {enemy});
  EXPECT_EQ(out_order->motion_id, 0x23000077);
  // With a motion row the key is the motion row's id (its own presented
  // id is none: the row's id would be shown).
  prepare_use = [this](vl::skill_use_t& u) { u.motion_row = row(0x10000020); };
  perform(*actor, {enemy});
  EXPECT_EQ(out_order->motion_id, 0x23000055);
}

// Units an after-compute action dragged into the use (the part's crash
// record and both records of each unit pushed along) are defeated when
// their record says so and they are still in the unit map.
TEST_F(ResolveTest, LinkedPartsAreCheckedForDefeatsAfterTheHooks) {
  struct case_t {
    bool free_use;
    std::int32_t reason;
  };
  for (const case_t c : {case_t{false, vl::kDeadPlain}, case_t{true, vl::kDeadFree}}) {
    SCOPED_TRACE(c.free_use);
    log_lines.clear();
    system->units.clear();
    skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10800010 at:28 i32:3"});
    factory->scripts[5] = {};
    auto actor = put(vu::friend_player, 1, 1);
    auto target = put(0x100, 2, 1);
    auto first = put(0x100, 3, 1);
    auto second = put(0x100, 4, 1);
    auto alive = put(0x100, 5, 1);
    auto gone = put(0x100, 6, 1);
    for (const auto& u : {target, first, second, alive, gone}) u->unit_class = vu::unit_class_t::enemy;
    // Out of the map before the use begins. Its record says defeated, but a unit no longer there
    // must not be handled again.
    system->units.erase(gone->id);
    auto record = [](const std::shared_ptr<vu::unit_t>& u, std::int32_t defeat) {
      // Only the unit and its defeat mark are filled in, which is all this check looks at.
      auto r = std::make_unique<va::motion_record_t>();
      r->unit = u->id;
      r->defeat = defeat;
      return r;
    };
    test_action_script_t push;
    push.shape = shape::after;
    push.after = [&](vl::action_t& a, vl::combatant_list_t&) {
      va::subject_t& part = a.order->targets.at(0);
      part.motion = record(first, 1);
      // Builds a chain: the part's own record names the first unit, the near link the second and
      // the living one, and the far link the missing one and the first again. The far link hangs
      // on the near one.
      auto near = std::make_shared<va::pileup_t>();
      near->motion = record(second, 1);
      near->crash = record(alive, 0);
      auto far = std::make_shared<va::pileup_t>();
      far->motion = record(gone, 1);
      far->crash = record(first, 1);  // handled already: out of the map
      near->pileup = far;
      part.pileup = near;
    };
    factory->scripts[3] = push;
    if (c.free_use) {
      prepare_use = [this](vl::skill_use_t& u) { u.free_use = world.rows.find(0x100); };
    } else {
      prepare_use = nullptr;
    }
    perform(*actor, {target});
    // The first is named twice but handled once, since its first defeat takes it off the map. The
    // living unit's record carries no defeat, so that unit is left out.
    EXPECT_EQ(lines_starting("mark_dead"),
              (std::vector<std::string>{"mark_dead " + id(first), "mark_dead " + id(second)}));
    const std::string reason = " reason " + std::to_string(c.reason);
    EXPECT_EQ(lines_starting("enemy_defeated"),
              (std::vector<std::string>{"enemy_defeated " + id(first) + " by " + id(actor) + reason,
                                        "enemy_defeated " + id(second) + " by " + id(actor) + reason}));
    EXPECT_EQ(system->units.count(first->id), 0u);
    EXPECT_EQ(system->units.count(second->id), 0u);
    EXPECT_EQ(system->units.count(alive->id), 1u);
    EXPECT_EQ(system->units.count(target->id), 1u);
  }
}

// The real knockback: the unit pushed along dies in the crash and is
// A swap (the real class) leaves a target its hold keeps in place: one with
// passive 28, unless a passive-27 row below 1 cancels the hold.
TEST_F(ResolveTest, ASwapLeavesATargetHeldInPlace) {
  passives({testsupport::passive_row(0x24000001, 28, 1), testsupport::passive_row(0x24000002, 28, 0),
            testsupport::passive_row(0x24000003, 27, 0)});
  skill_rows({"i32:0x10000010 at:28 i32:49"});
  // Kind 49 goes to its real class here, not to a script, so the two units truly change places.
  factory->real_kinds = {49};
  const auto rows = varune::info::passive_table().rows();
  ASSERT_EQ(rows.size(), 3u);
  struct case_t {
    const char* name;
    std::vector<std::size_t> given;
    bool swapped;
  };
  // The indexes refer to the three passive rows above. A value of 0 does not weaken passive 28,
  // which still holds the target. In passive 27 the same 0 is below 1 and cancels the hold.
  for (const case_t& c : {case_t{"no hold", {}, true}, case_t{"passive 28", {0}, false},
                          case_t{"passive 28 below 1", {1}, false}, case_t{"cancelled by 27", {0, 2}, true}}) {
    SCOPED_TRACE(c.name);
    system->units.clear();
    auto actor = put(vu::friend_player, 1, 1);
    auto target = put(0x100, 2, 1);
    for (const std::size_t i : c.given) give(*target, rows[i]);
    perform(*actor, {target});
    // A swap exchanges columns 1 and 2; otherwise both units stand where they began, so the actor
    // does not move alone.
    EXPECT_EQ(actor->area()->x0, c.swapped ? 2 : 1);
    EXPECT_EQ(target->area()->x0, c.swapped ? 1 : 2);
  }
}

// defeated by the use; the target lives on.
TEST_F(ResolveTest, AUnitCrushedByAKnockbackIsDefeated) {
  // Kind 21: p1 0 (along the centres), p2 2 cells.
  skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10800010 at:28 i32:21 i32:0 i32:2"});
  factory->scripts[5] = {};
  // Only the push is real; the label row's kind 5 still follows its script.
  factory->real_kinds = {21};
  auto actor = put(vu::friend_player, 1, 1);
  auto target = put(0x100, 2, 1);
  auto behind = put(0x100, 3, 1);
  for (const auto& u : {target, behind}) {
    u->unit_class = vu::unit_class_t::enemy;
    // The crash costs a share of the highest life, so it has to be set for the loss to be known:
    // 1% of 100 is 1.
    u->max_life_value = 100.0;
  }
  target->life_value = 100.0;
  behind->life_value = 1.0;  // the crash costs 1% of 100
  // The target at x 2 is pushed away from the actor at x 1, toward the unit at x 3, and its way is
  // blocked at once.
  perform(*actor, {target});
  EXPECT_LT(behind->life(), 1.0);
  EXPECT_EQ(lines_starting("mark_dead"), (std::vector<std::string>{"mark_dead " + id(behind)}));
  EXPECT_EQ(lines_starting("enemy_defeated"),
            (std::vector<std::string>{"enemy_defeated " + id(behind) + " by " + id(actor) + " reason 0"}));
  EXPECT_EQ(system->units.count(behind->id), 0u);
  // The target loses life in the crash at most from 100, so it is far from falling and stays on
  // the map.
  EXPECT_EQ(system->units.count(target->id), 1u);
}

// An actor struck down by a counterattack: the striker's part is listed on
// the order when it has one, and only for dead reason 2.
TEST_F(ResolveTest, TheCounterattackerOfAFallenActorIsListedWhenItHasAPart) {
  struct case_t {
    const char* name;
    int striker;  // index into {first, second, bystander}; -1 none
    std::vector<std::size_t> listed;
    std::int32_t reason;
  };
  // The list holds indexes into the order's targets: the second unit handed in has part 1. The
  // bystander is a known killer, so the reason is still 2, but it has no part that could be
  // listed.
  const std::vector<case_t> cases{{"a target's counterattack", 1, {1}, vl::kDeadByKiller},
                                  {"a striker without a part", 2, {}, vl::kDeadByKiller},
                                  {"no striker", -1, {}, vl::kDeadPlain}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    log_lines.clear();
    system->units.clear();
    // The list of orders is a member and would otherwise keep the order of the case before.
    orders.clear();
    skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10800010 at:28 i32:3"});
    factory->scripts[5] = {};
    auto actor = put(vu::friend_player, 1, 1);
    actor->unit_class = vu::unit_class_t::player;
    auto first = put(0x100, 2, 1);
    auto second = put(0x100, 3, 1);
    auto bystander = put(0x100, 5, 3);
    for (const auto& u : {first, second, bystander}) u->unit_class = vu::unit_class_t::enemy;
    const std::vector<std::shared_ptr<vu::unit_t>> all{first, second, bystander};
    test_action_script_t fall;
    fall.shape = shape::after;
    fall.after = [&](vl::action_t& a, vl::combatant_list_t&) {
      // Marks the user's own part, so it is the actor who falls, and names the killer on the
      // actor's combatant. With no killer named the reason stays plain.
      a.order->user.doa_value = 1;
      if (c.striker >= 0) a.user->killer = all[static_cast<std::size_t>(c.striker)];
    };
    factory->scripts[3] = fall;
    perform(*actor, {first, second});
    ASSERT_NE(out_order, nullptr);
    ASSERT_EQ(out_order->targets.size(), 2u);
    EXPECT_EQ(out_order->striking_parts, c.listed);
    EXPECT_EQ(out_order->user.dead_reason, c.reason);
    EXPECT_EQ(lines_starting("player_defeated").size(), 1u);
    // Runs only when something is listed, so the striker's index is known to be valid here.
    for (std::size_t i : out_order->striking_parts)
      EXPECT_EQ(out_order->targets[i].object_id, all[static_cast<std::size_t>(c.striker)]->id);
  }
}

TEST_F(ResolveTest, AVictimOfAnUnexpectedKindIsLoggedAndStillLeavesTheMap) {
  auto actor = put(vu::friend_player, 1, 1);
  auto odd = put(0x100, 2, 1);  // unit_class other
  // Handles the defeat without a whole use around it, so the context starts empty and is given
  // only the system whose map the unit has to leave.
  vl::defeat_context_t context;
  context.system = system.get();
  va::action_t order;
  log.clear();
  vl::handle_defeat(context, order, actor.get(), odd, vl::kDeadPlain, nullptr);
  EXPECT_NE(log.find("defeated unit " + std::to_string(odd->id)), std::string::npos) << log;
  EXPECT_EQ(system->units.count(odd->id), 0u);
  // The unit is noted as defeated and gets its mark like any other victim; only the hook for its
  // kind is skipped, since no kind fits.
  EXPECT_EQ(context.defeated.size(), 1u);
  EXPECT_EQ(lines_starting("mark_dead").size(), 1u);
  EXPECT_TRUE(lines_starting("enemy_defeated").empty());
}

}  // namespace VARUNE_TEST_NS
