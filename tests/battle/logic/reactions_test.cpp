// What a use leaves behind: counterattacks, reaction skills and alerts on
// the queue, routes and memories of struck NPCs, costs and footprints; and
// the entry points that run a use for real.
#include <array>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/records/btText.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/entry.h"
#include "battle/logic/evasion_steps.h"
#include "battle/logic/reactions.h"
#include "battle/logic/resolve.h"
#include "battle/ports/turn_step.h"
#include "battle/turn/unit_step.h"
#include "battle/unit/enemy.h"
#include "battle/unit/factory.h"
#include "battle/unit/player.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/lower_world.h"
#include "tests/support/rng_oracle.h"
#include "tests/support/test_actions.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace vu = varune::battle::unit;
namespace va = varune::battle::act;
using testsupport::oracle::xorshift32;

// Fixtures build a small battle from unit doubles and tables written as text rows, run a skill use
// or a single reaction step on it, and read back the reaction queue, the generator states, the NPC
// controllers and the order's suborders. Tables, stores and generators are shared state, so tests
// write their rows before making a use and set any seed just before the call under test. This id
// ties those parts together: skill_rows writes a row under it, row(kSkill) looks it up, and the
// value 5 at byte 28 of that row selects factory->scripts[5].
constexpr std::int32_t kSkill = 0x10000010;

// The chance rule on a xorshift32 state, from the published formula.
struct draw32_t {
  // Must not be 0: xorshift32 maps 0 to itself, so the draws would never change.
  std::uint32_t state;
  // One draw moves the state by two steps, so a test expecting exactly one draw from seed s checks
  // the generator for xorshift32(xorshift32(s)).
  double next() {
    state = xorshift32(state);
    // Dropping the lowest bit leaves 31 bits from each output.
    const double g1 = state >> 1;
    state = xorshift32(state);
    const double g2 = state >> 1;
    // The first output gives the low 31 bits and the second the high 31 bits of a 62-bit number,
    // scaled by 2 to the 62nd into the unit range. The second output decides nearly everything:
    // apart from rounding at the very edge, the result is below 0.5 when that output's top bit is
    // clear.
    return (g1 + g2 * 2147483648.0) / (2147483648.0 * 2147483648.0);
  }
};
// The first seed from `from` whose first draw is below (or not below) p.
std::uint32_t seed_drawing(double p, bool below, std::uint32_t from = 1) {
  // There is no upper bound, so p must leave both answers possible: asking for a draw below 0.0
  // would loop for good. The seed returned is the state before the draw, ready to be assigned to a
  // generator.
  for (std::uint32_t seed = from;; ++seed) {
    draw32_t d{seed};
    if ((d.next() < p) == below) return seed;
  }
}

// Shared ground for the reaction tests: a walled room, a scripted action factory, defeat hooks and
// short ways to run a use. What it installs outside itself is taken down again in TearDown.
class ReactionTest : public RuleTest {
 protected:
  void SetUp() override {
    // The base goes first, since the lines below build on the system and config it provides.
    RuleTest::SetUp();
    // The room's cells run from x 1 to 7 and y 1 to 4, with walls around them.
    floor({"#########", "#1111111#", "#1111111#", "#1111111#", "#1111111#", "#########"});
    factory = std::make_unique<testsupport::test_action_factory_t>(&log_lines);
    hooks = std::make_unique<testsupport::defeat_hooks_scope_t>(&log_lines);
    config.cells[3] = varune::variant_t::make_int(100);
    config.cells[4] = varune::variant_t::make_int(100);
    varune::data::set_ivalue(14, 20);  // the MP maximum
  }
  void TearDown() override {
    // Texts, the installed unit factory and the list of hiding NPCs live outside the fixture, so
    // they are cleared here or the next test would start with them. The base is torn down last
    // because it was set up first.
    varune::bt_text_reset();
    factory.reset();
    hooks.reset();
    vb::install_unit_factory(nullptr);
    vu::hiding_npcs().clear();
    RuleTest::TearDown();
  }
  // Rows are 88 bytes long, and "at:N" moves to byte N. The old table is unloaded before the file
  // is rewritten, so that lookups see the new rows; tests that call this in a loop therefore fetch
  // row(kSkill) again each time.
  void skill_rows(const std::vector<std::string>& rows) {
    varune::info::skill_table().unload();
    write_data("btSkill.dat", testsupport::fld_table(88, rows));
  }
  const varune::info::skillinf_t* row(std::int32_t id) { return varune::info::skill_table().find(id); }
  // Hands over the whole passive table as it stands now, so passives() has to be called first.
  void give_all(testsupport::unit_double_t& u) {
    for (const auto& r : varune::info::passive_table().rows()) give(u, r);
  }
  // Runs a full use with its targets handed in through given_targets. The use and the target list
  // are kept in members because the options hold pointers, and a test can still look at them
  // afterwards. The order made is left in out_order.
  std::int32_t perform(vu::unit_t& actor, const std::vector<std::shared_ptr<vu::unit_t>>& targets,
                       std::uint8_t flags = 0x03) {
    use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
    use->live_use = 1;
    given = targets;
    vl::perform_options_t options;
    options.given_targets = &given;
    options.roll = &no_roll;
    options.flags = flags;
    return vl::perform_action(orders, out_order, actor, *use, options);
  }
  // A reference to the generator state itself: assigning to it seeds the generator, and reading it
  // afterwards shows how many steps were taken.
  std::uint32_t& reflect() { return vl::dungeon_random_state(vl::dungeon_random_t::reflect); }
  // A real enemy of unit row 0x300 (an NPC) standing in the unit map.
  std::shared_ptr<vu::unit_t> enemy(std::int32_t x, std::int32_t y) {
    // The factory and the level and unit tables are set up on the first call and shared by later
    // calls in the same test. The factory must be installed before make_enemy is asked for below.
    if (!unit_factory) {
      unit_factory = std::make_shared<vu::unit_factory_t>();
      vb::install_unit_factory(unit_factory);
      varune::info::unit_table().unload();
      write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
      write_data("btUnit.dat",
                 testsupport::fld_table(76, {"i32:0x300 at:12 i32:0 i32:1 at:44 f32:100 f32:0 f32:0 f32:0"}));
    }
    vu::object_init_t init =
        vu::unit_init_from_parameters(*system, varune::info::unit_table().find(0x300), x, y, 4, 0x100, nullptr);
    // A failed cast gives null, which is kept out of the unit map and returned, so callers check
    // for null before using the NPC.
    auto e = std::dynamic_pointer_cast<vu::unit_t>(vb::unit_factory().make_enemy(init, 1, 0));
    if (e) system->units[e->id] = e;
    return e;
  }

  // Declared before the factory and the hooks, which are given its address, so it is destroyed
  // after them.
  testsupport::action_log_t log_lines;
  std::unique_ptr<testsupport::test_action_factory_t> factory;
  std::unique_ptr<testsupport::defeat_hooks_scope_t> hooks;
  std::shared_ptr<vu::unit_factory_t> unit_factory;
  // Each run replaces the use, so a reference to an earlier one does not survive the next perform.
  std::unique_ptr<vl::skill_use_t> use;
  std::vector<std::shared_ptr<vu::unit_t>> given;
  va::order_list_t orders;
  // Keeps the order of the last perform_action until another call replaces it.
  std::shared_ptr<va::action_t> out_order;
  const std::array<std::uint8_t, 2> no_roll{0, 0};
};

// --- counterattacks ---

TEST_F(ReactionTest, CounterattackQueuedByChance) {
  // Each case gives the chance, the seed, the expected answer and the state the generator must end
  // in; that last value tells a missing draw from one that merely came out the right way.
  struct case_t {
    float chance;
    std::uint32_t seed;
    bool queued;
    std::uint32_t state_after;
  };
  // The seeds are searched for instead of written down, so the cases hold whichever seeds fall on
  // either side of 0.5.
  const std::uint32_t hit = seed_drawing(0.5, true);
  const std::uint32_t miss = seed_drawing(0.5, false);
  passives({testsupport::passive_row(0x24000001, 90, 0, 0, 1.0f), testsupport::passive_row(0x24000002, 90, 0, 0, 0.5f)});
  const case_t cases[] = {
      {1.0f, 77, true, 77},                            // exactly 1.0: no draw
      {0.5f, hit, true, xorshift32(xorshift32(hit))},  // one draw of two outputs
      {0.5f, miss, false, xorshift32(xorshift32(miss))},
  };
  // The label row raises alerts (byte-84 bit 0x02): a countering target
  // raises none.
  skill_rows({"i32:0x10000010 at:28 i32:5 at:84 u8:0x02"});
  factory->scripts[5] = {};
  for (const case_t& c : cases) {
    // The cases share one system, so the queue and the stamp of the case before are wiped;
    // otherwise the size check and the {0, 0} check would see old entries.
    system->reaction_queue.clear();
    system->turn_mark = {0, 0};
    auto actor = put(0x100, 1, 1);
    auto target = put(vu::friend_valet, 2, 1);
    // Rows keep the order they were written in: index 0 has the chance 1.0 and index 1 the chance
    // 0.5.
    give(*target, varune::info::passive_table().rows()[c.chance < 1.0f ? 1 : 0]);
    reflect() = c.seed;
    perform(*actor, {target});
    // With chance 1.0 the seed 77 must come back untouched; with 0.5 the state must be exactly two
    // steps on, whether or not the counter was queued.
    EXPECT_EQ(reflect(), c.state_after) << c.chance;
    if (c.queued) {
      // Stops the test on an empty queue, since front() below would then be undefined.
      ASSERT_EQ(system->reaction_queue.size(), 1u);
      const vl::reaction_record_t& r = *system->reaction_queue.front();
      EXPECT_EQ(r.kind, vl::kReactionCounter);
      EXPECT_EQ(r.reactor.lock(), target);
      EXPECT_EQ(r.aim.lock(), actor);
      EXPECT_EQ(system->turn_mark, (std::pair<std::int32_t, std::int32_t>{0, 0}));  // no alert step
    } else {
      EXPECT_TRUE(system->reaction_queue.empty());
      // The stamp's second half is the acting unit's id. It is compared here because a target that
      // fails to counter leaves the alert step free to run.
      EXPECT_EQ(system->turn_mark.second, actor->id);  // the alert step ran
    }
  }
}

// The passive's chance is 1.0, so no generator can be the reason for a missing counter. The last
// run repeats the same pair without the free use and does queue one, which proves that the setup
// could have countered all along.
TEST_F(ReactionTest, NoCounterOnTheSameSideOrForAnObjectsSkill) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  passives({testsupport::passive_row(0x24000001, 90, 0, 0, 1.0f)});
  auto actor = put(vu::friend_player, 1, 1);
  auto friend_target = put(vu::friend_valet, 2, 1);
  give_all(*friend_target);
  perform(*actor, {friend_target});
  EXPECT_TRUE(system->reaction_queue.empty());
  // A battle object's skill (free use) on a foe raises no counter either.
  auto foe = put(0x100, 3, 1);
  give_all(*foe);
  // The use is built by hand here, as perform offers no way to set free_use before the reactions
  // run.
  use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
  const varune::info::unitinf_t object_row{};
  // The use stores only the address, so object_row has to stay alive until the pointer is cleared
  // below.
  use->free_use = &object_row;
  auto order = std::make_shared<va::action_t>();
  vl::reaction_context_t context = vl::begin_reactions(system.get(), *actor, *use, *order);
  auto target = vl::combatant_t::make(foe);
  va::subject_t part(*foe);
  vl::target_reactions(context, *target, part);
  EXPECT_TRUE(system->reaction_queue.empty());
  // The context is not begun again, so target_reactions has to read free_use from the use at the
  // time of the call and not from a copy taken by begin_reactions.
  use->free_use = nullptr;
  vl::target_reactions(context, *target, part);
  EXPECT_EQ(system->reaction_queue.size(), 1u);
}

// --- reaction skills ---

class ReactionSkillTest : public ReactionTest {
 protected:
  // Runs the per-target reactions of a use of kSkill by the player's unit
  // on a boss that took damage.
  void react(std::shared_ptr<testsupport::unit_double_t> actor, std::shared_ptr<testsupport::unit_double_t> boss) {
    // Begins a fresh context on each call and skips the resolving of the use, so the queue
    // afterwards holds just what target_reactions put there.
    use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
    use->live_use = 1;
    order = std::make_shared<va::action_t>();
    vl::reaction_context_t c = vl::begin_reactions(system.get(), *actor, *use, *order);
    auto target = vl::combatant_t::make(boss);
    // Nothing was resolved, so the damage that lets a boss react has to be filled in by hand.
    target->damage_taken = 3.0;
    va::subject_t part(*boss);
    vl::target_reactions(c, *target, part);
  }
  // A member, so that the order passed by reference to begin_reactions is still there after react
  // returns.
  std::shared_ptr<va::action_t> order;
};

// The certain row comes first in the table and the 0.3 row second. The seed is one that draws
// below 0.3, so trying the smaller chance first picks 0x10000022; trying the rows in table order
// would pick 0x10000021.
TEST_F(ReactionSkillTest, TheSmallerChanceIsTriedFirstAndTheGeneratorMovesOnce) {
  skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10000021 at:84 u8:0x20", "i32:0x10000022 at:84 u8:0x20"});
  passives({testsupport::passive_row(0x24000001, 140, 0x10000021, 0, 1.0f),
            testsupport::passive_row(0x24000002, 140, 0x10000022, 0, 0.3f)});
  auto actor = put(vu::friend_player, 1, 1);
  auto boss = put(0x200, 2, 1);
  give_all(*boss);
  const std::uint32_t seed = seed_drawing(0.3, true);
  reflect() = seed;
  react(actor, boss);
  // One step for the whole pass, unlike the two steps that a counter's chance draw leaves behind.
  EXPECT_EQ(reflect(), xorshift32(seed));
  ASSERT_EQ(system->reaction_queue.size(), 1u);
  const vl::reaction_record_t& r = *system->reaction_queue.front();
  EXPECT_EQ(r.kind, vl::kReactionSkill);
  EXPECT_EQ(r.skill->id(), 0x10000022);
  EXPECT_EQ(r.reactor.lock(), boss);
  // Bit 0x20 in byte 84 aims the reaction at the unit that struck, here the player.
  EXPECT_EQ(r.aim.lock(), actor);
}

TEST_F(ReactionSkillTest, ARowWithoutEitherBitIsPassedOver) {
  // Both rows certain; whatever the shuffle, the bare row is skipped and the
  // self-aimed one (byte-84 bit 0x10) is queued on the boss itself.
  skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10000021", "i32:0x10000022 at:84 u8:0x10"});
  passives({testsupport::passive_row(0x24000001, 140, 0x10000021, 0, 1.0f),
            testsupport::passive_row(0x24000002, 140, 0x10000022, 0, 1.0f),
            testsupport::passive_row(0x24000003, 140, 0x7FFFFFF, 0, 1.0f)});  // no such skill row
  auto actor = put(vu::friend_player, 1, 1);
  auto boss = put(0x200, 2, 1);
  give_all(*boss);
  // Several seeds, because rows of equal chance may be tried in a different order under each; the
  // outcome must not depend on it.
  for (std::uint32_t seed : {1u, 2u, 3u, 99u}) {
    system->reaction_queue.clear();
    reflect() = seed;
    react(actor, boss);
    EXPECT_EQ(reflect(), xorshift32(seed));
    ASSERT_EQ(system->reaction_queue.size(), 1u) << seed;
    EXPECT_EQ(system->reaction_queue.front()->skill->id(), 0x10000022);
    // Bit 0x10 makes the boss both reactor and aim.
    EXPECT_EQ(system->reaction_queue.front()->aim.lock(), boss);
  }
}

// The chance is 1.0, the skill has its aim bit and react fills in 3.0 damage, so what holds the
// reaction back is the target's type, 0x100 where the tests above use 0x200.
TEST_F(ReactionSkillTest, NoReactionWithoutDamageOrForANonBoss) {
  skill_rows({"i32:0x10000010 at:28 i32:5", "i32:0x10000021 at:84 u8:0x20"});
  passives({testsupport::passive_row(0x24000001, 140, 0x10000021, 0, 1.0f)});
  auto actor = put(vu::friend_player, 1, 1);
  auto plain = put(0x100, 2, 1);
  give_all(*plain);
  reflect() = 5;
  react(actor, plain);
  EXPECT_TRUE(system->reaction_queue.empty());
  EXPECT_EQ(reflect(), 5u);  // not a boss: the generator is not touched
}

// --- alerts ---

TEST_F(ReactionTest, AlertTableKeepsTheLargerRadiusPerSituation) {
  skill_rows({"i32:0x10000021", "i32:0x10000022", "i32:0x10000023"});
  // The situation sits in the upper 16 bits and the radius in the lower 16: a(1, 5) is 65541, and
  // a(0, 2) is plain 2.
  const auto a = [](std::int32_t situation, std::int32_t radius) { return (situation << 16) | radius; };
  passives({
      // situation 1, radius 3: two skills, the list ends at 0x80000000
      "i32:0x24000001 at:12 i32:126 i32:" + std::to_string(a(1, 3)) + " i32:0x10000022 i32:0x10000021 i32:0x80000000",
      // situation 1, radius 5 for 0x10000021; an unknown id is skipped
      "i32:0x24000002 at:12 i32:126 i32:" + std::to_string(a(1, 5)) + " i32:0x10000021 i32:0x10000099 i32:0x80000000",
      // situation 0, radius 2, ends before its third id
      "i32:0x24000003 at:12 i32:126 i32:" + std::to_string(a(0, 2)) + " i32:0x10000023 i32:0x80000000 i32:0x10000021",
  });
  auto npc = put(0x100, 1, 1);
  give_all(*npc);
  const vl::alert_table_t table = vl::build_alert_table(*npc);
  // Both situations must be present before the at() calls below, which throw on a missing key.
  ASSERT_EQ(table.size(), 2u);
  ASSERT_EQ(table.at(1).size(), 2u);
  // Entries come in skill-id order, although the first row names 0x10000022 first. 0x10000021 is
  // listed with radius 3 and again with 5 and keeps 5, while 0x10000022 has only its 3.
  EXPECT_EQ(table.at(1)[0].skill->id(), 0x10000021);
  EXPECT_EQ(table.at(1)[0].radius, 5);
  EXPECT_EQ(table.at(1)[1].skill->id(), 0x10000022);
  EXPECT_EQ(table.at(1)[1].radius, 3);
  // 0x10000021 stands after the end mark in this row, so it must not appear in situation 0.
  ASSERT_EQ(table.at(0).size(), 1u);
  EXPECT_EQ(table.at(0)[0].skill->id(), 0x10000023);
}

// The stamp is the pair of turn number and acting unit id. It is replaced when the turn differs or
// when actor and target are on opposed sides, and each call below builds on the stamp the one
// before it left.
TEST_F(ReactionTest, AlertStampFollowsTheTurnOrTheOpposedSides) {
  skill_rows({"i32:0x10000010 at:28 i32:5 at:84 u8:0x02"});
  factory->scripts[5] = {};
  auto actor = put(vu::friend_player, 1, 1);
  auto ally = put(vu::friend_valet, 2, 1);
  auto foe = put(0x100, 3, 1);
  system->turn_second = 4;
  // 99 stands for some earlier actor, so a stamp that was wrongly taken over would show.
  system->turn_mark = {4, 99};
  perform(*actor, {ally});  // same turn, same side: kept
  EXPECT_EQ(system->turn_mark, (std::pair<std::int32_t, std::int32_t>{4, 99}));
  perform(*actor, {foe});  // opposed: taken over
  EXPECT_EQ(system->turn_mark, (std::pair<std::int32_t, std::int32_t>{4, actor->id}));
  system->turn_second = 5;
  // Both units are on one side again, but the turn went from 4 to 5, and that alone is enough to
  // take the stamp.
  perform(*ally, {actor});
  EXPECT_EQ(system->turn_mark, (std::pair<std::int32_t, std::int32_t>{5, ally->id}));
}

// --- routes and memories of NPCs ---

TEST_F(ReactionTest, RoutePushMovesTheActorsCellsToTheFront) {
  skill_rows({"i32:0x10000010 at:28 i32:5 at:84 u8:0x20"});
  auto actor = put(vu::friend_player, 3, 2);
  actor->form_flag = 1;  // meddling
  auto npc = enemy(4, 2);
  ASSERT_NE(npc, nullptr);
  // The actor's cell, not the NPC's: the route is ordered by where the attack came from.
  const std::int32_t cell = varune::stratum::to_grid_no({3, 2});
  struct case_t {
    std::deque<std::int32_t> route;
    std::deque<std::int32_t> want;
  };
  // In the first case the actor's cell moves from fourth place to the front and the list is held
  // to four entries, so 5 drops out. An empty route gains the cell.
  const case_t cases[] = {
      {{1, 2, 3, cell, 5}, {cell, 1, 2, 3}},
      {{cell}, {cell}},
      {{}, {cell}},
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4}},  // not in the route: only the cut
  };
  for (const case_t& c : cases) {
    vl::ai_t& ai = vl::npc_controller(*npc);
    // Set anew for each case, because the NPC and its controller are shared by the whole loop.
    ai.entrances = c.route;
    use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
    auto order = std::make_shared<va::action_t>();
    vl::reaction_context_t context = vl::begin_reactions(system.get(), *actor, *use, *order);
    auto target = vl::combatant_t::make(npc);
    va::subject_t part(*npc);
    vl::target_reactions(context, *target, part);
    EXPECT_EQ(ai.entrances, c.want);
  }
}

TEST_F(ReactionTest, AttackerMemoryOfAMeddlingActor) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  auto actor = put(vu::friend_player, 3, 2);
  auto npc = enemy(4, 2);
  ASSERT_NE(npc, nullptr);
  // Direction 6 is west (dx -1, dy 0), which from the NPC at (4, 2) points to the actor at (3, 2).
  npc->dir = 6;
  system->turn_second = 12;
  use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
  auto order = std::make_shared<va::action_t>();
  vl::reaction_context_t context = vl::begin_reactions(system.get(), *actor, *use, *order);
  auto target = vl::combatant_t::make(npc);
  vl::note_attacker(context, *target);
  EXPECT_EQ(vl::npc_controller(*npc).warp_turn, -2);  // not meddling
  // The context was begun while the flag was still clear, so note_attacker has to read it from the
  // actor on each call. Until then warp_turn keeps the -2 it had, and afterwards it holds the turn
  // number 12.
  actor->form_flag = 1;
  vl::note_attacker(context, *target);
  EXPECT_EQ(vl::npc_controller(*npc).warp_turn, 12);
  EXPECT_EQ(vl::npc_controller(*npc).aim_direction(), 6);
}

TEST_F(ReactionTest, ReactionAllowedByTheNpcsSkillMemory) {
  // The third argument sets the rule: 1 asks for a skill already used, -1 for one not yet used,
  // and 0 accepts either. The order of the calls matters, because the accepted -1 call remembers
  // skill 7 and so turns the answers of the two calls after it.
  auto npc = enemy(4, 2);
  auto other = put(0x100, 1, 1);
  ASSERT_NE(npc, nullptr);
  EXPECT_FALSE(vl::reaction_allowed(*npc, 7, 1));  // not used yet
  EXPECT_TRUE(vl::reaction_allowed(*npc, 7, -1));  // unused: allowed, now remembered
  EXPECT_FALSE(vl::reaction_allowed(*npc, 7, -1));
  EXPECT_TRUE(vl::reaction_allowed(*npc, 7, 1));
  EXPECT_TRUE(vl::reaction_allowed(*npc, 8, 0));
  EXPECT_TRUE(vl::reaction_allowed(*other, 7, 1));  // not an NPC
}

// The skill memory is the controller's known ids: while the skill choice
// keeps its flag raised (once-per-battle skills), every skill the NPC uses
// is remembered there, where the skill choice and the reactions look.
TEST_F(ReactionTest, AnNpcsUsesAreRememberedWhileItsSkillMemoryIsOn) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  auto npc = enemy(2, 2);
  auto target = put(vu::friend_player, 3, 2);
  ASSERT_NE(npc, nullptr);
  // A reference to the live controller, so it shows what each perform changed without being
  // fetched again.
  vl::ai_t& ai = vl::npc_controller(*npc);
  perform(*npc, {target});
  EXPECT_TRUE(ai.known_ids.ids.empty()) << "memory off";
  // The first use ran with the flag down and left no trace; the same use is now repeated with the
  // flag up, so the flag is the one difference.
  ai.known_ids.noted = true;
  perform(*npc, {target});
  EXPECT_EQ(ai.known_ids.ids, (std::set<std::int32_t>{kSkill}));
  EXPECT_TRUE(vl::reaction_allowed(*npc, kSkill, 1));
}

// A use forced by the AI's warp search: the search puts the NPC at its
// second placement, and the NPC ends the use at the first one, the cell the
// order's warp brings the acting unit back to; the target stays. The NPC
// takes the footprint serial of the target: the player's or the companions'.
TEST_F(ReactionTest, AWarpSearchPlacesItsUnitAndTheNpcTakesTheFootprintSerial) {
  skill_rows({"i32:0x10000010 at:28 i32:5"});
  factory->scripts[5] = {};
  auto npc = enemy(2, 2);
  ASSERT_NE(npc, nullptr);
  varune::data::dung2_t& d = varune::data::dung2_store();
  // Two different serials, so the test can tell which of them the NPC took.
  d.player_serial() = 41;
  d.companion_serial() = 77;
  struct {
    // -1 is the value each memory is reset to, so in want_a and want_b it means that this memory
    // must stay untouched.
    std::uint32_t type;
    std::int32_t want_a, want_b;
  } cases[] = {{vu::friend_player, 41, -1}, {vu::friend_valet, -1, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto target = put(c.type, 6, 6, 0);
    vl::ai_t& ai = vl::npc_controller(*npc);
    ai.seen_calls_a = -1;
    ai.seen_calls_b = -1;
    // The first placement is where the use ends, the second where the unit acts from. Making the
    // record already moves the NPC, which the check of x0 against 3 confirms before the use
    // starts.
    auto record = std::make_shared<vl::warping_t>(vl::placement_t{4, 5, 0}, vl::placement_t{3, 2, 6},
                                                  std::weak_ptr<void>(target), npc);
    ASSERT_EQ(npc->has_area_t::area.x0, 3);
    use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
    vl::perform_options_t options;
    options.roll = &no_roll;
    options.flags = 0x03;
    options.warp_search = &record;
    ASSERT_NE(vl::perform_action(orders, out_order, *npc, *use, options), 0);
    // Placed while the caller still holds the record; the target stays.
    EXPECT_EQ(target->has_area_t::area, (vu::area_t{6, 6, 7, 7}));
    EXPECT_EQ(ai.seen_calls_a, c.want_a);
    EXPECT_EQ(ai.seen_calls_b, c.want_b);
    ASSERT_TRUE(out_order && out_order->warp_route);
    // The route holds the record's placements crosswise: the return fields are the first placement
    // (4, 5, 0) and the destination fields the second (3, 2, 6).
    const varune::battle::warp_route_t& route = *out_order->warp_route;
    EXPECT_EQ(std::vector<std::int32_t>({route.return_x, route.return_y, route.return_direction, route.dest_x,
                                         route.dest_y, route.dest_direction}),
              std::vector<std::int32_t>({4, 5, 0, 3, 2, 6}));
    // The logic leaves the NPC where the order's warp ends it.
    EXPECT_EQ(std::vector<std::int32_t>({npc->has_area_t::area.x0, npc->has_area_t::area.y0, npc->dir}),
              std::vector<std::int32_t>({route.return_x, route.return_y, route.return_direction}));
    // The NPC is reused by the next case, so the old target is taken out of the unit map first.
    system->units.erase(target->id);
  }
  // Without a warp search the order has no route.
  use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
  vl::perform_options_t plain;
  plain.roll = &no_roll;
  plain.forced = 1;
  plain.flags = 0x03;
  // out_order still holds the last case's order, which does have a route; the nonzero result is
  // checked before the new one is read.
  ASSERT_NE(vl::perform_action(orders, out_order, *npc, *use, plain), 0);
  EXPECT_FALSE(out_order->warp_route);
}

// --- costs and footprints ---

TEST_F(ReactionTest, CompanionTpCostAndItsSpokenEntries) {
  struct case_t {
    std::int32_t old_tp;
    std::int32_t cost;
    std::int32_t want_tp;
    std::int32_t voice;
  };
  // The TP may fall below zero: 5 - 6 leaves -1. Going from 21 to 20 speaks entry 33 while 25 to
  // 21 says nothing, and 5 to -1 speaks 34 while 0 to -3, already empty at the start, says
  // nothing.
  const case_t cases[] = {{15, 7, 8, 33}, {5, 6, -1, 34}, {25, 4, 21, 0}, {0, 3, -3, 0}, {21, 1, 20, 33}};
  for (const case_t& c : cases) {
    skill_rows({"i32:0x10000010 at:5 i8:" + std::to_string(c.cost) + " at:28 i32:5"});
    auto valet = put(vu::friend_valet, 1, 1);
    vu::player_set_tp(c.old_tp);
    va::action_t order;
    // The companion's cost comes off the value that player_tp returns, yet the suborder shown
    // carries the valet's own id.
    vl::companion_tp_cost(*valet, *row(kSkill), order);
    EXPECT_EQ(vu::player_tp(), c.want_tp) << c.old_tp;
    EXPECT_EQ(vl::tp_voice_kind(c.old_tp, c.want_tp), c.voice) << c.old_tp;
    ASSERT_EQ(order.suborders.size(), 1u);
    const auto* shown = dynamic_cast<const va::show_consumed_t*>(order.suborders[0].get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->unit, valet->id);
    EXPECT_EQ(shown->tp, c.want_tp);
    EXPECT_EQ(shown->tp_max, 100);
  }
}

TEST_F(ReactionTest, PlayerCostsAndTheirWaivers) {
  passives({testsupport::passive_row(0x24000001, 68)});
  struct case_t {
    const char* what;
    std::int32_t mp_cost;
    std::int32_t tp_cost;
    std::uint8_t floor;
    bool p68;
    std::int32_t mp;
    std::int32_t tp;
    std::int32_t want_mp;
    std::int32_t want_tp;
  };
  // Plain costs subtract: MP 10 - 3 is 7 and TP 50 - 5 is 45. A cost of 127 does not work that
  // way, as MP 0 ends at -1 and not at -127.
  const case_t cases[] = {
      {"127 with MP 0 leaves -1", 127, 0, 0, false, 0, 50, -1, 50},
      {"plain costs", 3, 5, 0, false, 10, 50, 7, 45},
      {"floor bit 0x02 waives MP", 3, 5, 0x02, false, 10, 50, 10, 45},
      {"floor bit 0x20 waives TP", 3, 5, 0x20, false, 10, 50, 7, 50},
      {"passive 68 waives TP", 3, 5, 0, true, 10, 50, 7, 50},
  };
  for (const case_t& c : cases) {
    // Byte 4 holds the MP cost and byte 5 the TP cost, both signed, so 127 is the largest cost a
    // row can carry.
    skill_rows({"i32:0x10000010 at:4 i8:" + std::to_string(c.mp_cost) + " i8:" + std::to_string(c.tp_cost)});
    auto player = put(vu::friend_player, 1, 1);
    if (c.p68) give_all(*player);
    // Written in each case, zero included, so a waiver from the case before does not linger.
    system->floor_settings_flags = c.floor;
    vu::player_set_mp(c.mp);
    vu::player_set_tp(c.tp);
    va::action_t order;
    vl::player_costs(*player, *row(kSkill), order);
    EXPECT_EQ(vu::player_mp(), c.want_mp) << c.what;
    EXPECT_EQ(vu::player_tp(), c.want_tp) << c.what;
  }
}

TEST_F(ReactionTest, WhetherAUsePays) {
  skill_rows({"i32:0x10000010", "i32:0x10000011 at:86 u8:0x40"});
  struct case_t {
    std::int32_t row;
    std::int32_t state;
    std::uint8_t flags;
    bool pays;
  };
  // For a plain row both bits of 0x05 are needed to waive the cost; 0x01 or 0x04 alone still pays.
  // The row with bit 0x40 in byte 86 depends on the state as well: with flags 0x01 it is free in
  // state 1 and pays in state 2.
  const case_t cases[] = {
      {kSkill, 0, 0x05, false}, {kSkill, 0, 0x07, false}, {kSkill, 0, 0x01, true}, {kSkill, 0, 0x04, true},
      {0x10000011, 1, 0x01, false}, {0x10000011, 2, 0x01, true}, {kSkill, 0, 0x00, true},
  };
  for (const case_t& c : cases) EXPECT_EQ(vl::use_pays(*row(c.row), c.state, c.flags), c.pays) << c.row << c.state;
}

TEST_F(ReactionTest, UseFlags0x05WaiveTheCostsOfAResolvedUse) {
  skill_rows({"i32:0x10000010 at:4 i8:2 at:28 i32:5"});
  factory->scripts[5] = {};
  // The same use runs twice with a cost of 2 MP: under 0x05 the 10 MP stay and no consumption is
  // shown, under 0x01 they drop to 8 and it is.
  for (std::uint8_t flags : {std::uint8_t{0x05}, std::uint8_t{0x01}}) {
    auto player = put(vu::friend_player, 1, 1);
    system->active_player_cache = player;
    vu::player_set_mp(10);
    perform(*player, {put(0x100, 2, 1)}, flags);
    const bool shown = std::any_of(out_order->suborders.begin(), out_order->suborders.end(), [](const auto& s) {
      return dynamic_cast<const va::show_consumed_t*>(s.get()) != nullptr;
    });
    EXPECT_EQ(shown, flags == 0x01);
    EXPECT_EQ(vu::player_mp(), flags == 0x01 ? 8 : 10);
    // The next pass places its units on the same cells, so the old ones have to go.
    system->units.clear();
  }
}

TEST_F(ReactionTest, FootprintsOfThePlayerAndOfACompanion) {
  skill_rows({"i32:0x10000010 at:28 i32:5 at:81 u8:0x08 at:84 u8:0x20"});
  auto player = put(vu::friend_player, 3, 2, 5);
  auto valet = put(vu::friend_valet, 4, 2, 1);
  varune::data::dung2_t& d = varune::data::dung2_store();
  // Read first and compared as a difference, because the store may already hold a count.
  const std::int32_t serial = d.fourth;
  vl::record_footprint(*player, true, *row(kSkill));
  EXPECT_EQ(d.fourth, serial + 1);
  EXPECT_EQ(d.second, static_cast<std::uint32_t>(varune::stratum::to_grid_no({3, 2})));
  // The footprint keeps the direction next to the cell: 5 for the player here, and 1 in the
  // valet's own entry below.
  EXPECT_EQ(d.third, 5);
  EXPECT_TRUE(d.flag);
  vl::record_footprint(*valet, false, *row(kSkill));
  // A companion's footprint goes into a map keyed by its row id; the entry must exist before at()
  // reads it.
  ASSERT_EQ(d.rows.count(vl::current_row_id(*valet)), 1u);
  EXPECT_EQ(d.rows.at(vl::current_row_id(*valet)).second, 1);
  EXPECT_EQ(d.fourth, serial + 1);  // a companion footprint leaves the serial
}

// --- entry points ---

TEST_F(ReactionTest, ClearActionMarksWithoutAPlayer) {
  varune::data::dung2_t& d = varune::data::dung2_store();
  d.fourth = 7;
  // The largest 32-bit value, to show that this counter wraps to the smallest one instead of
  // stopping. The expected value is written as -2147483647 - 1 because 2147483648 does not fit a
  // 32-bit int.
  d.fifth = 2147483647;
  d.flag = true;
  d.rows[5] = {1, 2};
  system->clear_action_marks();
  EXPECT_EQ(d.fourth, 8);
  EXPECT_EQ(d.fifth, -2147483647 - 1);
  EXPECT_FALSE(d.flag);
  EXPECT_TRUE(d.rows.empty());
}

// The four neighbours of the actor: the use finds its targets itself.
TEST_F(ReactionTest, ExecuteActionResultsAndTheDecisionSerial) {
  // The key is the decimal form of 0x22000050, the value the skill row carries at byte 12. The
  // inner list is read as x and y pairs: (0, -1), (1, 0), (0, 1) and (-1, 0).
  range_file("{\"570425424\": {\"1\": [0, [0, -1, 1, 0, 0, 1, -1, 0]]}}");
  skill_rows({"i32:0x10000010 at:12 i32:0x22000050 at:28 i32:5 at:84 u8:0x20"});
  struct case_t {
    const char* what;
    bool step_again;
    bool knock_actor;
    std::int32_t want;
  };
  const case_t cases[] = {
      {"resolved", false, false, 1},
      {"a further step comes back as 1", true, false, 1},
      {"the actor's own knock-back", false, true, -1},
  };
  for (const case_t& c : cases) {
    auto actor = put(0x100, 1, 1);
    // One cell east of the actor, so the pair (1, 0) of the range reaches it.
    auto target = put(vu::friend_valet, 2, 1);
    testsupport::test_action_script_t script;
    script.step_again = c.step_again;
    factory->scripts[5] = script;
    vl::skill_use_t use_now(row(kSkill), 0, 0, nullptr, 0);
    // The order hook runs whether or not the search found a target.
    if (c.knock_actor) use_now.order_hook = [actor](vl::suborder_list_t&) { actor->place(1, 3); };
    orders.clear();
    // Taken before the call; each run must raise the serial by exactly one, also the run that ends
    // in -1.
    const std::uint64_t serial = vb::decision_serial();
    use_now.preferred_target = target;
    const std::int32_t result = vl::execute_action(orders, *actor, use_now, &no_roll, nullptr, 0);
    EXPECT_EQ(vb::decision_serial(), serial + 1) << c.what;
    // The use was built without setting this, so execute_action itself has to mark it live.
    EXPECT_EQ(use_now.live_use, 1);
    if (c.step_again) {
      // The search reached the target: the action ran (and asked for a
      // further step).
      EXPECT_TRUE(std::any_of(log_lines.begin(), log_lines.end(),
                              [](const std::string& l) { return l.rfind("execute kind 5", 0) == 0; }));
    }
    if (c.knock_actor) {
      EXPECT_EQ(result, -1) << c.what;
    } else {
      EXPECT_EQ(result, 1) << c.what;
    }
    // The cases reuse cells (1, 1) and (2, 1), so the units are removed between them.
    system->units.clear();
  }
}

TEST_F(ReactionTest, ExecuteActionNotesMovedUnitsInItsOwnOrder) {
  range_file("{\"570425424\": {\"1\": [0, [0, -1, 1, 0, 0, 1, -1, 0]]}}");
  skill_rows({"i32:0x10000010 at:12 i32:0x22000050 at:28 i32:5 at:84 u8:0x20"});
  auto actor = put(0x100, 1, 1);
  auto target = put(vu::friend_valet, 2, 1);
  // Well outside the four cells the skill reaches, so what moves this valet is the order hook and
  // not the use.
  auto other = put(vu::friend_valet, 5, 3);
  other->unit_class = vu::unit_class_t::valet;
  factory->scripts[5] = {};
  vl::skill_use_t use_now(row(kSkill), 0, 0, nullptr, 0);
  use_now.order_hook = [other](vl::suborder_list_t&) { other->place(6, 3); };
  vl::execute_action(orders, *actor, use_now, &no_roll, nullptr, 0);
  // The moved valet's trail holds its new cell, then the old one.
  const vl::cell_queue_t want{varune::stratum::to_grid_no({6, 3}), varune::stratum::to_grid_no({5, 3})};
  EXPECT_EQ(vl::npc_controller(*other).trail, want);
}

// When only NPCs moved, the player's view follows them at once, into the
// action's own order (the scope of its view when it had none).
TEST_F(ReactionTest, ExecuteActionRefreshesThePlayersViewWhenOnlyNpcsMoved) {
  range_file("{\"570425424\": {\"1\": [0, [0, -1, 1, 0, 0, 1, -1, 0]]}}");
  skill_rows({"i32:0x10000010 at:12 i32:0x22000050 at:28 i32:5 at:84 u8:0x20"});
  auto actor = put(vu::friend_player, 1, 1);
  put(vu::friend_valet, 2, 1);
  auto other = put(vu::friend_valet, 5, 3);
  other->unit_class = vu::unit_class_t::valet;
  factory->scripts[5] = {};
  vl::skill_use_t use_now(row(kSkill), 0, 0, nullptr, 0);
  // The hook moves the valet alone; the player stays at (1, 1), which is the condition for this
  // refresh.
  use_now.order_hook = [other](vl::suborder_list_t&) { other->place(6, 3); };
  ASSERT_EQ(vl::execute_action(orders, *actor, use_now, &no_roll, nullptr, 0), 1);
  ASSERT_FALSE(orders.empty());
  const auto* order = dynamic_cast<const va::action_t*>(orders.back().get());
  ASSERT_NE(order, nullptr);
  // Counted, not just looked for, so a view refreshed twice in one order would fail.
  std::size_t scopes = 0;
  for (const auto& part : order->suborders) scopes += dynamic_cast<const va::scope_so*>(part.get()) != nullptr;
  EXPECT_EQ(scopes, 1u);
  EXPECT_NE(vl::unit_controller(*actor).marker_link, nullptr);
}

// A driver that notes which way a unit faces at the moment the item use is prepared, and then
// answers as the fake does. A turn that is undone before the call returns can only be seen from
// inside like this.
class turning_driver_t : public testsupport::driver_fake_t {
 public:
  using driver_fake_t::driver_fake_t;
  std::unique_ptr<vl::skill_use_t> prepare_item_use(std::int32_t index, std::int32_t code) override {
    if (unit) seen_dir = unit->dir;
    return driver_fake_t::prepare_item_use(index, code);
  }
  // Not owned: the test sets it and keeps the unit alive. While it is null, seen_dir stays -1.
  vu::unit_t* unit = nullptr;
  std::int32_t seen_dir = -1;
};

TEST_F(ReactionTest, UseEquippedItemTurnsTheUnitAroundAndBack) {
  testsupport::port_log_t log;
  auto driver = std::make_shared<turning_driver_t>(&log);
  vb::install_driver(driver);
  // The unit faces 6, and half a turn of the eight directions gives (6 + 4) % 8 = 2, the value the
  // driver must see.
  auto u = put(vu::friend_player, 2, 2, 6);
  driver->unit = u.get();
  // The io refuses (no item worn): nothing acts; the unit faced back
  // while the io was asked, and faces as before afterwards.
  driver->use_rows = {nullptr};
  const std::uint64_t serial = vb::decision_serial();
  EXPECT_FALSE(vl::use_equipped_item(orders, *u));
  EXPECT_EQ(driver->seen_dir, 2);
  EXPECT_EQ(u->dir, 6);
  // The serial moves even though the driver refused and nothing was done.
  EXPECT_EQ(vb::decision_serial(), serial + 1);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().operation, "driver_port::prepare_item_use");
  // The driver was given the address of the local log, so it is uninstalled before that log goes
  // out of scope.
  vb::install_driver(nullptr);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// --- traps on the line of fire ---

TEST_F(ReactionTest, HiddenTrapsAlongTheLineOfFireAreRevealed) {
  skill_rows({"i32:0x10000010 at:28 i32:2 at:34 u8:0x40 at:86 u8:0x10"});
  auto player = put(vu::friend_player, 1, 1);
  testsupport::lower_world_t lowers;
  lowers.serial = 0x100;
  // Three traps cover the cases: hidden on the line, hidden but two rows off it, and on the line
  // but already visible. A set ext means hidden.
  auto on_line = lowers.add_trap(0x300, 3, 1, 0, true);
  auto beside = lowers.add_trap(0x300, 3, 3, 0, true);
  auto shown = lowers.add_trap(0x300, 4, 1, 0, false);
  for (const auto& t : {on_line, beside, shown}) system->lowers.add(t);
  testsupport::load_battle_texts({{2, {{123, "<trap> come to light"}}}});
  // The name for trap row 0x300, which takes the place of the <trap> tag in the text loaded above.
  text.texts[{1, 0x300, 0}] = varune::basic_string_t<char>("Spikes");
  va::action_t order;
  // The area excludes its right and lower edges, so it covers the single cell (5, 1), the same one
  // listed in aim_cells.
  order.aim_area = {5, 1, 6, 2};
  order.aim_cells = {varune::stratum::to_grid_no({5, 1})};
  vl::reveal_traps(*system, *player, *row(kSkill), order);
  EXPECT_FALSE(on_line->ext);
  EXPECT_TRUE(beside->ext);
  // One trap revealed gives two suborders, the trap itself and its announcement, and the touched
  // cells close the list. The trap that was already visible adds nothing.
  ASSERT_EQ(order.suborders.size(), 3u);
  const auto* ignite = dynamic_cast<const va::ignite_actor_t*>(order.suborders[0].get());
  ASSERT_NE(ignite, nullptr);
  EXPECT_EQ(ignite->unit, on_line->id);
  // Revealed, with its sound: the presentation shows the trap again.
  EXPECT_TRUE(ignite->burning);
  EXPECT_TRUE(ignite->with_sound);
  // The announcement names the trap in its own tag.
  const auto* line = dynamic_cast<const va::show_log_t<8>*>(order.suborders[1].get());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line->text.view()), "[40ff40]Spikes[] come to light");
  const auto* touch = dynamic_cast<const va::touch_ladar_so*>(order.suborders[2].get());
  ASSERT_NE(touch, nullptr);
  std::vector<std::int32_t> want;
  for (std::int32_t x = 1; x <= 5; ++x) want.push_back(varune::stratum::to_grid_no({x, 1}));
  EXPECT_EQ(touch->cells, want);  // the actor, the cells between and the aim, sorted
}

TEST_F(ReactionTest, WithoutTheLineOfFireOnlyTheAimIsSearched) {
  // Not an attack row: the aim cells alone.
  skill_rows({"i32:0x10000010 at:28 i32:3 at:34 u8:0x40 at:86 u8:0x10"});
  auto player = put(vu::friend_player, 1, 1);
  testsupport::lower_world_t lowers;
  lowers.serial = 0x100;
  // Placed as in the test above, between player and aim, but the 3 at byte 28 means that cell is
  // not searched and the trap stays hidden.
  auto on_line = lowers.add_trap(0x300, 3, 1, 0, true);
  system->lowers.add(on_line);
  va::action_t order;
  order.aim_area = {5, 1, 6, 2};
  order.aim_cells = {varune::stratum::to_grid_no({5, 1})};
  vl::reveal_traps(*system, *player, *row(kSkill), order);
  EXPECT_TRUE(on_line->ext);
  // No trap was found, so what remains is the list of touched cells, here just the aim.
  ASSERT_EQ(order.suborders.size(), 1u);
  EXPECT_EQ(dynamic_cast<const va::touch_ladar_so*>(order.suborders[0].get())->cells, order.aim_cells);
}

// --- the equipped item ---

class EquippedItemTest : public ReactionTest {
 protected:
  void SetUp() override {
    ReactionTest::SetUp();
    std::int32_t seven = 7;
    // Writes the item kind 7 at byte 12 of the raw row; memcpy avoids reading the byte array
    // through an int pointer.
    std::memcpy(item_row.bytes + 12, &seven, 4);
    // The tests pick these rows by position: 0 is the certain chance, 1 the even chance and 2 the
    // passive of kind 12.
    passives({testsupport::passive_row(0x24000001, 102, 0, 0, 1.0f), testsupport::passive_row(0x24000002, 102, 0, 0, 0.5f),
              testsupport::passive_row(0x24000003, 12)});
    skill_rows({"i32:0x10000010 at:28 i32:5 at:83 u8:0x02", "i32:0x21000005 at:28 i32:5"});
  }
  // The player's kind-7 item in bag slot 0, worn by the unit's row.
  void equip(std::int32_t owner) {
    // The item keeps a pointer to item_row, a fixture member, so it must not be used after the
    // fixture is gone. The whole slot list is replaced, so a second call changes the wearer
    // instead of adding another item.
    varune::data::item_t item;
    item.id = 0x21000005;
    item.info = &item_row;
    item.flags = varune::data::item_t::equipment;
    item.set_owner(owner);
    varune::data::item_store_t::slots_for_change(varune::data::game_record().items) = {item};
  }
  // Calls the trigger directly with one target whose warded mark is set by hand. The actor must be
  // owned by a shared_ptr, as shared_from_this would throw otherwise.
  std::int32_t trigger(vu::unit_t& actor, const std::shared_ptr<vu::unit_t>& target, bool warded) {
    use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
    auto own = vl::combatant_t::make(std::static_pointer_cast<vu::unit_t>(actor.shared_from_this()));
    auto c = vl::combatant_t::make(target);
    c->warded = warded;
    va::action_t order;
    return vl::equipped_item_trigger(order, *use, *own, {c.get()});
  }
  // A different generator from reflect(), so seeding one leaves the other alone.
  std::uint32_t& trigger_random() { return vl::dungeon_random_state(vl::dungeon_random_t::item_trigger); }
  varune::info::unitinf_t item_row{};
};

TEST_F(EquippedItemTest, TriggerAnswersThroughPassive102AndTheDriversTest) {
  const auto& rows = varune::info::passive_table().rows();
  auto player = put(vu::friend_player, 1, 1);
  auto sure = put(0x100, 2, 1);
  give(*sure, rows[0]);
  auto half = put(0x100, 2, 2);
  give(*half, rows[1]);
  equip(vl::current_row_id(*player));
  const std::uint32_t hit = seed_drawing(0.5, true);
  const std::uint32_t miss = seed_drawing(0.5, false);
  struct case_t {
    const char* what;
    std::shared_ptr<testsupport::unit_double_t> target;
    bool warded;
    bool special;
    std::uint32_t seed;
    std::int32_t want;
    std::uint32_t state_after;
  };
  // The refusals use the certain target and expect seed 5 back, which shows that the answer 0 came
  // without a draw. The two draws at 0.5 each move the generator two steps.
  const case_t cases[] = {
      {"chance 1.0, no draw", sure, true, true, 5, 1, 5},
      {"a draw below 0.5", half, true, true, hit, 1, xorshift32(xorshift32(hit))},
      {"a draw above 0.5", half, true, true, miss, 0, xorshift32(xorshift32(miss))},
      {"the target did not ward", sure, false, true, 5, 0, 5},
      {"the driver's test refuses", sure, true, false, 5, 0, 5},
  };
  for (const case_t& c : cases) {
    // Given anew for each case, so no answer is left over from the one before.
    ports.driver->special_answers = {c.special};
    trigger_random() = c.seed;
    EXPECT_EQ(trigger(*player, c.target, c.warded), c.want) << c.what;
    EXPECT_EQ(trigger_random(), c.state_after) << c.what;
  }
  // Passive 12 on the actor, or no item worn by it: 0 before any test.
  equip(0x7777);
  ports.driver->special_answers = {true};
  EXPECT_EQ(trigger(*player, sure, true), 0);
  // The item goes back to the player first, so that passive 12 alone accounts for the second 0. It
  // is given last because it stays on the unit.
  equip(vl::current_row_id(*player));
  give(*player, rows[2]);
  ports.driver->special_answers = {true};
  EXPECT_EQ(trigger(*player, sure, true), 0);
}

// The worn weapon acts through the use the io prepared for its slot (the
// throw of the weapon made a floor object), not through a row looked up
// in the bag after the io took the weapon out of it.
TEST_F(EquippedItemTest, UseEquippedItemRunsTheItemsUse) {
  auto player = put(vu::friend_player, 1, 1, 6);
  equip(vl::current_row_id(*player));
  factory->scripts[5] = {};
  // The prepared use is on kSkill, while the item's own id 0x21000005 has a skill row too; the id
  // checked below therefore tells which of the two was run.
  ports.driver->use_rows = {row(kSkill)};
  EXPECT_TRUE(vl::use_equipped_item(orders, *player));
  EXPECT_EQ(player->dir, 6);
  ASSERT_EQ(orders.size(), 1u);
  const auto* order = dynamic_cast<const va::action_t*>(orders.front().get());
  ASSERT_NE(order, nullptr);
  std::int32_t performed = 0;
  // The record opens with the id of the skill row performed, copied out bytewise.
  std::memcpy(&performed, order->act_record.bytes.data(), 4);
  EXPECT_EQ(performed, kSkill);
  // The logged arguments are index and code: "0 -1" is bag slot 0, where equip put the item, with
  // code -1.
  bool asked = false;
  for (const auto& call : ports.log)
    if (call.operation == "driver_port::prepare_item_use") asked = call.args == "0 -1";
  EXPECT_TRUE(asked);
}

// The weapon flick that the turn step follows is the worn weapon's use.
TEST_F(EquippedItemTest, TheWeaponFlickFollowUpUsesTheWornWeapon) {
  auto player = put(vu::friend_player, 1, 1, 6);
  equip(vl::current_row_id(*player));
  factory->scripts[5] = {};
  ports.driver->use_rows = {row(kSkill)};
  // Goes in through the port's follow-up and not through use_equipped_item, and must end in the
  // same request to the driver for slot 0.
  vb::turn_step_port built;
  built.follow_weapon_flick(orders, *player);
  EXPECT_EQ(orders.size(), 1u);
  bool asked = false;
  for (const auto& call : ports.log)
    if (call.operation == "driver_port::prepare_item_use") asked = call.args == "0 -1";
  EXPECT_TRUE(asked);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST_F(ReactionTest, AnAlertedNpcChoosesWithItsOwnStreamOncePerStamp) {
  skill_rows({"i32:0x10000010 at:28 i32:5 at:84 u8:0x02", "i32:0x10000021", "i32:0x10000022"});
  // Packs the situation above a fixed radius of 5, so a(1) is 65541. With the same skills in
  // situations 0 to 2, the choice does not hinge on which of them applies.
  const auto a = [](std::int32_t situation) { return std::to_string((situation << 16) | 5); };
  // The same two skills, radius 5, in every situation.
  passives({"i32:0x24000001 at:12 i32:126 i32:" + a(0) + " i32:0x10000022 i32:0x10000021 i32:0x80000000",
            "i32:0x24000002 at:12 i32:126 i32:" + a(1) + " i32:0x10000022 i32:0x10000021 i32:0x80000000",
            "i32:0x24000003 at:12 i32:126 i32:" + a(2) + " i32:0x10000022 i32:0x10000021 i32:0x80000000"});
  auto actor = put(vu::friend_player, 1, 1);
  system->active_player_cache = actor;
  // The struck unit is a plain double; the NPC that raises the alert is a bystander two cells
  // further on, inside the radius of 5.
  auto foe = put(0x100, 2, 1);
  auto npc = std::dynamic_pointer_cast<vu::enemy_unit_t>(enemy(4, 1));
  ASSERT_NE(npc, nullptr);
  // The passives are put into the NPC's cache by hand, and the check of has_passive(126) makes
  // sure that it reads them from there.
  npc->passive_cache = std::make_shared<vu::passive_source_t>();
  for (const auto& r : varune::info::passive_table().rows())
    npc->passive_cache->emplace(r.kind(), std::pair(varune::data::passive_t{r.owner_id(), r.second(), &r}, 1u));
  ASSERT_TRUE(npc->has_passive(126));
  ASSERT_GE(npc->life(), 1.0);
  // Saved before the reactions run, so both the choice and the final state can be worked out from
  // it: the next xorshift64 output, cut to 32 bits, modulo the two skills.
  const std::uint64_t stream = vl::npc_controller(*npc).seeds[0].x;
  const auto index = static_cast<std::uint32_t>(testsupport::oracle::xorshift64(stream)) % 2u;
  system->turn_second = 3;
  use = std::make_unique<vl::skill_use_t>(row(kSkill), 0, 0, nullptr, 0);
  auto order = std::make_shared<va::action_t>();
  // Same turn and same actor twice, with a new context each time, so what stops the second alert
  // has to be kept in the NPC itself.
  for (int twice = 0; twice < 2; ++twice) {
    vl::reaction_context_t context = vl::begin_reactions(system.get(), *actor, *use, *order);
    auto target = vl::combatant_t::make(foe);
    va::subject_t part(*foe);
    vl::target_reactions(context, *target, part);
  }
  ASSERT_EQ(system->reaction_queue.size(), 1u);  // the second time the NPC remembers the stamp
  const vl::reaction_record_t& r = *system->reaction_queue.front();
  EXPECT_EQ(r.kind, vl::kReactionAlert);
  EXPECT_EQ(r.reactor.lock(), npc);
  EXPECT_EQ(r.skill->id(), index == 0 ? 0x10000021 : 0x10000022);  // in skill-id order
  EXPECT_EQ(r.radius, 5);
  EXPECT_EQ(vl::npc_controller(*npc).remembered_alert, (std::pair<std::int32_t, std::int32_t>{3, actor->id}));
  // One step only: the second pass must not draw either.
  EXPECT_EQ(vl::npc_controller(*npc).seeds[0].x, testsupport::oracle::xorshift64(stream));
}

// --- reactions in the unit step ---

// A valet's action queues two enemy reactions, and the first of them queues
// one more: all three run after the valets' row; an enemy reacting in a
// valet row leaves its hold and raises the reaction flag, which the next
// valet's decision sees.
TEST_F(ReactionTest, EveryReactionQueuedByAnNpcRunsReactionsToReactionsIncluded) {
  // The skill's range and the basic attack's (0x220000F1), which aims it.
  range_file("{\"570425424\": {\"1\": [0, [0, -1, 1, 0, 0, 1, -1, 0]]}, "
             "\"570425585\": {\"1\": [0, [0, -1, 1, 0, 0, 1, -1, 0]]}}");
  skill_rows({"i32:0x10000010 at:12 i32:0x22000050 at:28 i32:5 at:84 u8:0x20"});
  auto player = put(vu::friend_player, 1, 1);
  player->unit_class = vu::unit_class_t::player;
  auto aim = put(vu::friend_valet, 4, 2);
  aim->unit_class = vu::unit_class_t::valet;
  auto other = put(vu::friend_valet, 7, 4);
  other->unit_class = vu::unit_class_t::valet;
  // Both foes stand next to the aim at (4, 2), one on each side, so the four-neighbour range
  // reaches it from either place.
  auto left = put(vu::foe_class1, 3, 2);
  auto right = put(vu::foe_class1, 5, 2);
  for (const auto& e : {left, right}) {
    e->unit_class = vu::unit_class_t::enemy;
    // Raised beforehand, so that its being down at the end can only come from the reaction.
    vl::npc_controller(*e).hold() = true;
  }
  // Builds a queue entry as the reaction step would leave it, since the deciding and applying
  // callbacks below push entries directly.
  const auto reaction = [&](const std::shared_ptr<testsupport::unit_double_t>& reactor) {
    auto r = std::make_shared<vl::reaction_record_t>();
    r->reactor = reactor;
    r->aim = aim;
    r->skill = row(kSkill);
    return r;
  };
  std::vector<std::string> valet_decisions;
  ports.ai->decide = [&](va::order_list_t& out, vu::unit_t& unit, std::int32_t, std::int32_t, bool, bool,
                         bool follow_flag) -> std::int32_t {
    // Turns away units other than valets, so each entry in valet_decisions is one valet's turn.
    if (unit.unit_class != vu::unit_class_t::valet) return -1;
    valet_decisions.push_back(follow_flag ? "flag" : "no flag");
    // Just the first valet queues the two reactions; its still order gives the step an action to
    // carry out before they run.
    if (valet_decisions.size() == 1) {
      system->reaction_queue.push_back(reaction(left));
      system->reaction_queue.push_back(reaction(right));
      out.push_back(std::make_shared<va::still_t>());
    }
    return 1;
  };
  testsupport::test_action_script_t script;
  std::size_t applied = 0;
  script.on_apply = [&](va::unit_t&, vl::combatant_t&) {
    // Limited to the first application. Without the count each reaction would queue another and
    // the step would not come to an end.
    if (++applied == 1) system->reaction_queue.push_back(reaction(right));
  };
  factory->scripts[5] = script;
  va::order_list_t out;
  varune::battle::step::run_unit_step(out, player, nullptr, false, false);
  // The valets' own orders are of another kind, so the lines counted are the reactions: left,
  // right, and right once more.
  std::size_t executed = 0;
  for (const std::string& line : log_lines)
    if (line.rfind("execute kind 5", 0) == 0) ++executed;
  EXPECT_EQ(executed, 3u) << "two reactions and the reaction to a reaction";
  EXPECT_TRUE(system->reaction_queue.empty());
  EXPECT_FALSE(vl::npc_controller(*left).hold());
  EXPECT_FALSE(vl::npc_controller(*right).hold());
  // The first valet decides before any enemy has reacted, the second after, so the flag must be
  // clear and then set.
  EXPECT_EQ(valet_decisions, (std::vector<std::string>{"no flag", "flag"}));
}

}  // namespace VARUNE_TEST_NS
