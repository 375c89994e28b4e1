// Knockback: the push and its chain, the crash records and damage, the
// bodies of the use's defeated targets, and the AI's look-ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/knockback.h"
#include "battle/unit/hug.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
using unit_ptr = std::shared_ptr<testsupport::unit_double_t>;

// Runs knockback rows on small floors drawn as text and checks where units end, which way they
// face, what is logged and which crash records hang from the order. A test places its units with
// unit(), then knock() wraps them as combatants, fills the order's targets and runs the action;
// results are read from the units and from order. Some tests bypass knock() and call the push
// simulation, the damage formula or the life guard directly. Tests that need a second scene call
// TearDown and SetUp by hand, so that pair has to stay repeatable within one test object.
class KnockbackTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    testsupport::load_battle_texts({{1, {{0x100, "Imp"}, {0x102, "Rock"}}},
                                    {2,
                                     {{14, "<unit> took <num><str>"},
                                      {199, "<unit> is thrown"},
                                      {200, "<unit> is blown"},
                                      {201, "into <unit>"},
                                      {202, "<str>wall[]"},
                                      {203, "<unit> rolls"}}}});
    // The two names go into the fixture's own text map as well as into the loaded tables above;
    // keep both in step when a name changes.
    text.texts[{1, 0x100, 0}] = varune::basic_string_t<char>("Imp");
    text.texts[{1, 0x102, 0}] = varune::basic_string_t<char>("Rock");
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the loaded texts go first, then the base fixture.
    varune::bt_text_reset();
    ActionTest::TearDown();
  }
  // A floor from text ('#' wall, '1' room); row 0 is y = 0.
  void floor(const std::vector<std::string>& rows) {
    // A new holder replaces the earlier one, so a test may call this again for another layout. The
    // ASSERT below leaves only this helper on failure, not the calling test.
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(rows)));
  }
  // A unit of row 0x100 (0x102: static) with its life and maximum.
  unit_ptr unit(std::uint32_t type, std::int32_t x, std::int32_t y, double max_life = 100.0,
                std::int32_t row_id = 0x100, std::int32_t dir = 2) {
    auto u = world.add(row_id, type, x, y, dir);
    u->life_value = u->max_life_value = max_life;
    // The unit map is filled here and not by world.add. A test that wants a unit unknown to the
    // map calls world.add alone, as the bodies guard test does.
    system->units[u->id] = u;
    return u;
  }
  // Builds an effect row by writing three parameters as 32-bit integers at bytes 32, 36 and 40.
  // The tests below show p2 as the push distance in cells and a p3 of 1 as turning the target
  // about.
  static skillinf_t row(std::int32_t p1, std::int32_t p2, std::int32_t p3 = 0) {
    skillinf_t r = skill(0x10000200, 21);
    varune::fld_detail::store_i32(r.bytes + 32, p1);
    varune::fld_detail::store_i32(r.bytes + 36, p2);
    varune::fld_detail::store_i32(r.bytes + 40, p3);
    return r;
  }
  // Runs the knockback of the row from the user on the targets (all hit).
  void knock(const unit_ptr& user_unit, const std::vector<unit_ptr>& targets, const skillinf_t& r) {
    // order outlives a hand-made TearDown and SetUp, so results of an earlier run are dropped
    // here; otherwise targets[0] and logs() would still show the previous scene.
    order.targets.clear();
    order.suborders.clear();
    user = std::make_unique<vl::combatant_t>(user_unit);
    combatants.clear();
    vl::combatant_list_t list;
    for (const auto& t : targets) {
      // Combatants are held by pointer, so the raw pointers already in the list stay valid while
      // the vector grows.
      combatants.push_back(std::make_unique<vl::combatant_t>(t));
      list.push_back(combatants.back().get());
      // Order targets are added in the same sequence as the list, so order.targets[i] belongs to
      // targets[i] of the caller.
      order.targets.emplace_back(*t);
      order.targets.back().outcome = 2;
    }
    // The row is passed by address and is usually a temporary of the caller's expression, gone
    // once knock() returns. Tests therefore read the order and the units afterwards and do not run
    // the action again.
    action = std::make_unique<vl::knockback_t>(&order, user.get(), &pool, nullptr, &r, nullptr);
    action->global_after_compute(list, 0);
  }
  // Collects the log suborders in play order and skips suborders of other types. The timing check
  // sits here, so each test that compares logs also checks that its lines carry timing 6.
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& so : order.suborders)
      if (const auto* log = dynamic_cast<const vb::act::show_log_t<0>*>(so.get())) {
        EXPECT_EQ(log->timing, 6);
        out.emplace_back(log->text.c_str());
      }
    return out;
  }
  // How many crash records name each unit, over the parts and their chains.
  std::map<varune::gameid::UNIT_ID, int> crash_counts() const {
    // A missing id starts at 0 through operator[], which also lets a caller index the result for a
    // unit without crashes. A contact between two units adds one to both: the runner by a motion
    // record, the unit run into by a crash record.
    std::map<varune::gameid::UNIT_ID, int> n;
    for (const auto& s : order.targets) {
      if (s.motion) ++n[s.motion->unit];
      for (const vb::act::pileup_t* p = s.pileup.get(); p; p = p->pileup.get()) {
        if (p->motion) ++n[p->motion->unit];
        if (p->crash) ++n[p->crash->unit];
      }
    }
    return n;
  }
  static std::pair<int, int> at(const unit_ptr& u) { return {u->area()->x0, u->area()->y0}; }

  std::unique_ptr<vl::combatant_t> user;
  std::vector<std::unique_ptr<vl::combatant_t>> combatants;
  std::unique_ptr<vl::knockback_t> action;
  vb::act::action_t order;
  vl::item_pool_t pool;
};

// Open cells are x 1 to 8 at y 1, with walls at x 0 and x 9, so pushes run along one line and end
// cells can be worked out by adding.
const std::vector<std::string> kCorridor = {
    "##########",
    "#11111111#",
    "##########",
};

TEST_F(KnockbackTest, DistanceByP2AndTheWall) {
  struct case_t {
    // P2 0 still pushes one cell, the same as P2 1, and 3 gives 2 + 3 = 5. With 7 the goal would
    // be x 9, which is wall, so the target stops at 8 with a step still owed, and that makes the
    // crash.
    std::int32_t p2;
    int end_x;
    bool wall;
  };
  // The target stands at x 2; the wall is at x 9, so x 8 is the last cell.
  for (const case_t c : {case_t{0, 3, false}, {1, 3, false}, {3, 5, false}, {7, 8, true}, {2000000000, 8, true}}) {
    SCOPED_TRACE(c.p2);
    // Each case needs a fresh system and full life. gtest has already run SetUp once, so the pair
    // starts with TearDown, and gtest's own TearDown closes the last case.
    TearDown();
    SetUp();
    floor(kCorridor);
    auto u = unit(vu::friend_player, 1, 1);
    auto t = unit(0, 2, 1);
    const auto start = std::chrono::steady_clock::now();
    knock(u, {t}, row(1, c.p2));
    // Two thousand million owed steps must not be walked one by one once the wall stops the
    // target; the time limit catches a loop that does.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(at(t), std::make_pair(c.end_x, 1));
    // Directions run from 0 to 7, and facing back is four further on: 2 + 4 = 6.
    EXPECT_EQ(order.targets[0].turned_dir, 6) << "pushed towards 2, it faces back";
    EXPECT_EQ(order.targets[0].to.x0, c.end_x);
    if (c.wall) {
      // An enemy target: cyan; the damage is 1% of 100.
      EXPECT_EQ(logs(), (std::vector<std::string>{"[]Imp[] is blown", "[80ffff]wall[]", "[]Imp[] took 1[]"}));
      ASSERT_NE(order.targets[0].motion, nullptr);
      EXPECT_EQ(order.targets[0].motion->change.hp.delta, -1.0);
      EXPECT_TRUE(order.targets[0].motion->stopped) << "it bounces off the wall";
      EXPECT_EQ(t->life_value, 99.0);
    } else {
      EXPECT_EQ(logs(), (std::vector<std::string>{"[]Imp[] is blown"}));
      // A push that runs its full distance leaves no motion record and no damage, so a reader of
      // the order has to expect null here.
      EXPECT_EQ(order.targets[0].motion, nullptr);
      EXPECT_EQ(t->life_value, 100.0);
    }
  }
}

TEST_F(KnockbackTest, PlayerSideTargetIntoTheWallIsOrange) {
  floor(kCorridor);
  // The target starts on the last open cell, so it cannot take a single step, yet it still crashes
  // and is hurt. With an enemy as user and a valet as target, text 199 is logged in place of 200,
  // and the wall's colour changes too.
  auto u = unit(0, 7, 1, 100.0, 0x100, 2);
  auto t = unit(vu::friend_valet, 8, 1);
  knock(u, {t}, row(1, 1));
  EXPECT_EQ(at(t), std::make_pair(8, 1));
  EXPECT_EQ(logs(), (std::vector<std::string>{"[80ffff]Imp[] is thrown", "[ff8000]wall[]", "[80ffff]Imp[] took 1[]"}));
}

TEST_F(KnockbackTest, EqualCentresPushNowhereAndTurnTo3) {
  floor(kCorridor);
  auto u = unit(vu::friend_player, 3, 1);
  auto t = unit(0, 3, 1);
  vl::pushed_set_t pushed;
  vl::moved_map_t moved;
  vl::blocked_map_t blocked;
  // User and target share a cell, so there is no direction to push in. The simulation answers -1
  // and moves neither unit.
  EXPECT_EQ(vl::simulate_push(*system, *u, t, row(0, 1), pushed, moved, blocked, {}, nullptr), -1);
  EXPECT_EQ(at(t), std::make_pair(3, 1));
  EXPECT_EQ(at(u), std::make_pair(3, 1));
  order.targets.emplace_back(*t);
  order.targets.back().outcome = 2;
  user = std::make_unique<vl::combatant_t>(u);
  vl::combatant_t target(t);
  const skillinf_t r = row(0, 1);
  vl::knockback_t k(&order, user.get(), &pool, nullptr, &r, nullptr);
  vl::dead_set_t dead;
  EXPECT_TRUE(k.knock_back_target(order.targets[0], target, dead));
  // The value fits the rule for facing back, direction plus four, applied to the -1 of the
  // simulation: -1 + 4 = 3. The target is turned although it was not moved.
  EXPECT_EQ(order.targets[0].turned_dir, 3);
}

TEST_F(KnockbackTest, ChainInLineCostsOneTwoOne) {
  floor(kCorridor);
  auto u = unit(vu::friend_player, 1, 1);
  auto t = unit(0, 2, 1);
  auto a = unit(0, 3, 1);
  auto b = unit(0, 4, 1);
  knock(u, {t}, row(1, 1));
  // One step of the target shifts the whole row by one cell: 2, 3, 4 become 3, 4, 5.
  EXPECT_EQ(at(t), std::make_pair(3, 1));
  EXPECT_EQ(at(a), std::make_pair(4, 1));
  EXPECT_EQ(at(b), std::make_pair(5, 1));
  // There are two contacts, target into a and a into b. Each hurts both sides, so the middle unit
  // is counted twice and the ends once.
  EXPECT_EQ(crash_counts(), (std::map<varune::gameid::UNIT_ID, int>{{t->id, 1}, {a->id, 2}, {b->id, 1}}));
  // The chain runs from the nearest unit on, each facing back.
  ASSERT_NE(order.targets[0].pileup, nullptr);
  // The chain hangs off the target's own order part as a linked list, one link for each unit
  // ahead, so a walk from targets[0] meets them in the order they were hit.
  EXPECT_EQ(order.targets[0].pileup->object_id, a->id);
  ASSERT_NE(order.targets[0].pileup->pileup, nullptr);
  EXPECT_EQ(order.targets[0].pileup->pileup->object_id, b->id);
  EXPECT_EQ(a->dir, 6);
  EXPECT_EQ(b->dir, 6);
  EXPECT_EQ(order.targets[0].pileup->from.x0, 3);
  EXPECT_EQ(order.targets[0].pileup->to.x0, 4);
  // Each unit's own crash is its motion record, being run into its crash
  // record; the last, never stopped, has no motion of its own.
  const vb::act::pileup_t& first = *order.targets[0].pileup;
  const vb::act::pileup_t& last = *first.pileup;
  ASSERT_NE(order.targets[0].motion, nullptr);
  ASSERT_NE(first.motion, nullptr);
  ASSERT_NE(first.crash, nullptr);
  ASSERT_NE(last.crash, nullptr);
  EXPECT_EQ(order.targets[0].motion->unit, t->id);
  EXPECT_EQ(first.motion->unit, a->id);
  EXPECT_EQ(first.crash->unit, a->id);
  EXPECT_EQ(last.crash->unit, b->id);
  EXPECT_EQ(last.motion, nullptr);
  for (const auto* m : {order.targets[0].motion.get(), first.motion.get(), first.crash.get(), last.crash.get()})
    EXPECT_FALSE(m->stopped) << "no unit ran into an obstacle";
}

// A chain whose head reaches the wall: the head's own crash is stopped (it
// bounces off), the crashes between units are not.
TEST_F(KnockbackTest, TheHeadOfAChainBouncesOffTheWall) {
  floor(kCorridor);
  auto u = unit(vu::friend_player, 1, 1);
  auto t = unit(0, 2, 1);
  auto a = unit(0, 3, 1);
  knock(u, {t}, row(1, 7));
  EXPECT_EQ(at(t), std::make_pair(3, 1)) << "its owed steps passed to the unit ahead";
  // The unit ahead starts at 3 and would reach 3 + 7 = 10, but the wall at 9 holds it at 8. It
  // covers five cells while the target covers one.
  EXPECT_EQ(at(a), std::make_pair(8, 1));
  ASSERT_NE(order.targets[0].motion, nullptr);
  ASSERT_NE(order.targets[0].pileup, nullptr);
  const vb::act::pileup_t& head = *order.targets[0].pileup;
  ASSERT_NE(head.motion, nullptr);
  ASSERT_NE(head.crash, nullptr);
  EXPECT_FALSE(order.targets[0].motion->stopped) << "the target slides into the unit ahead";
  EXPECT_EQ(head.motion->unit, a->id);
  EXPECT_TRUE(head.motion->stopped) << "the head bounces off the wall";
  EXPECT_FALSE(head.crash->stopped);
  // The second count of the head comes from the wall, not from another unit: once run into by the
  // target, once by its own stop.
  EXPECT_EQ(crash_counts(), (std::map<varune::gameid::UNIT_ID, int>{{t->id, 1}, {a->id, 2}}));
}

TEST_F(KnockbackTest, OwedStepsPassToTheUnitBehind) {
  floor(kCorridor);
  auto u = unit(vu::friend_player, 1, 1);
  auto t = unit(0, 2, 1);
  auto a = unit(0, 3, 1);
  knock(u, {t}, row(1, 2));
  // The unit run into moves the full P2, from 3 to 3 + 2 = 5, while the target stops on the cell
  // next to where it began. The distance is handed on, not shared out.
  EXPECT_EQ(at(a), std::make_pair(5, 1)) << "the unit behind moves two";
  EXPECT_EQ(at(t), std::make_pair(3, 1)) << "the target one";
}

TEST_F(KnockbackTest, StaticBlockerIsNamedGrippingBlocksSilently) {
  floor(kCorridor);
  auto u = unit(vu::friend_player, 1, 1);
  auto t = unit(0, 2, 1);
  // Row 0x102 is the static one: the rock is not pushed on, so the target stops at 3, the cell
  // before it, and takes the crash damage as it would from a wall.
  auto rock = unit(0, 4, 1, 100.0, 0x102);
  knock(u, {t}, row(1, 3));
  EXPECT_EQ(at(t), std::make_pair(3, 1));
  EXPECT_EQ(at(rock), std::make_pair(4, 1));
  EXPECT_EQ(logs(), (std::vector<std::string>{"[]Imp[] is blown", "into []Rock[]", "[]Imp[] took 1[]"}));

  TearDown();
  SetUp();
  floor(kCorridor);
  u = unit(vu::friend_player, 1, 1);
  t = unit(0, 2, 1);
  auto grip = unit(0, 4, 1);
  // Setting hug is what makes this unit grip; it has the same row as the target and could
  // otherwise be pushed along. It stops the target on the same cell as the rock did, but adds
  // neither a log line nor damage.
  grip->hug = std::make_shared<vu::hug_t>();
  knock(u, {t}, row(1, 3));
  EXPECT_EQ(at(t), std::make_pair(3, 1));
  EXPECT_EQ(at(grip), std::make_pair(4, 1));
  EXPECT_EQ(logs(), (std::vector<std::string>{"[]Imp[] is blown"})) << "no blocked entry, no crash";
}

TEST_F(KnockbackTest, BodiesOfTheUseArePushedOthersPassedOver) {
  floor(kCorridor);
  auto u = unit(vu::friend_player, 1, 1);
  auto t = unit(0, 2, 1);
  auto body = unit(0, 3, 1);
  // Life below 1.0 counts as dead, so this unit is a body before the push begins.
  body->life_value = 0.0;
  // The body is another target of the use: pushed along, takes its crashes,
  // stays dead and leaves the unit map as it was.
  knock(u, {t, body}, row(1, 1));
  // The body is a target in its own right and also lies in the first target's way, yet it ends one
  // cell on, at 4, and not two.
  EXPECT_EQ(at(body), std::make_pair(4, 1));
  EXPECT_EQ(at(t), std::make_pair(3, 1));
  EXPECT_LT(body->life_value, 1.0);
  EXPECT_EQ(crash_counts()[body->id], 1);

  TearDown();
  SetUp();
  floor(kCorridor);
  u = unit(vu::friend_player, 1, 1);
  t = unit(0, 2, 1);
  // The same scene, but this body is left out of the target list. It then acts as a silent
  // obstacle: the target cannot take even its first step.
  auto other = unit(0, 3, 1);
  other->life_value = 0.0;
  knock(u, {t}, row(1, 1));
  EXPECT_EQ(at(other), std::make_pair(3, 1)) << "not a target: not revived";
  EXPECT_EQ(at(t), std::make_pair(2, 1)) << "its way is blocked";
  EXPECT_EQ(logs(), (std::vector<std::string>{"[]Imp[] is blown"})) << "without a blocked entry";
}

TEST_F(KnockbackTest, TurnAboutWithP3) {
  floor(kCorridor);
  auto u = unit(vu::friend_player, 1, 1);
  auto t = unit(0, 2, 1);
  // Direction 1 is neither the push direction nor its reverse, so the result tells the two rules
  // apart: P3 turns the unit's own facing about, 1 + 4 = 5, where facing back would give 6.
  t->dir = 1;
  knock(u, {t}, row(1, 1, 1));
  EXPECT_EQ(t->dir, 5);
  EXPECT_EQ(order.targets[0].turned_dir, 5);
}

TEST_F(KnockbackTest, CrashDamageRounding) {
  // The damage is one hundredth of the maximum life, rounded, then kept between 1 and the largest
  // 32-bit signed integer: 350 gives 3.5 and so 4, while 1e12 gives 1e10 and is cut to 2147483647.
  struct case_t {
    double max_life;
    std::int64_t damage;
  };
  // 1.5 and 2.5 round half to even; 0.4 becomes 0 and is raised to 1.
  for (const case_t c : {case_t{150.0, 2}, {250.0, 2}, {40.0, 1}, {350.0, 4}, {1e12, 2147483647}}) {
    SCOPED_TRACE(c.max_life);
    auto x = unit(0, 1, 1, c.max_life);
    EXPECT_EQ(vl::crash_damage_amount(*x, c.max_life), c.damage);
  }
  // Kind-7 rows with Y 0.5 and -0.2: the factor is summed in single
  // precision, 1.2999999523; 15 x that is 19.4999993 -> 19 (20 in double).
  passive_rows({testsupport::passive_row(0x1000, 7, 0, 0, 0.0f, 0.5f), testsupport::passive_row(0x1001, 7, 0, 0, 0.0f, -0.2f)});
  auto y = unit(0, 1, 1, 1500.0);
  // The unit gets every row of the table, so the factor expected below holds only while the table
  // has no other kind-7 row.
  for (const auto& r : varune::info::passive_table().rows()) give(*y, r);
  // Checks the test's own arithmetic first: 0.5 + 1.0 - 0.2 in single precision falls just short
  // of 1.3. In double, 15 x 1.3 would be the tie 19.5, which rounds to the even 20.
  EXPECT_EQ(static_cast<double>(0.5f + 1.0f + -0.2f), 1.2999999523162842);
  EXPECT_EQ(vl::crash_damage_amount(*y, 1500.0), 19);
}

TEST_F(KnockbackTest, BodiesGuardGivesBackWhatItChangedWhenUnwinding) {
  auto kept = unit(0, 1, 1);
  kept->life_value = 0.5;
  // Added to the world but not to the unit map, so the guard has to insert this id itself and take
  // it out again; kept is already in the map.
  auto gone = world.add(0x100, 0, 2, 1);
  gone->life_value = 0.0;
  const vl::dead_set_t dead{{kept->id, kept}, {gone->id, gone}};
  const auto ids_before = system->units.size();
  try {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the checks. While it lives, both bodies count as living, with a life of
    // exactly 1.0.
    const vl::bodies_guard_t guard(*system, dead);
    EXPECT_EQ(kept->life_value, 1.0);
    EXPECT_EQ(gone->life_value, 1.0);
    EXPECT_EQ(system->units.count(gone->id), 1u);
    // Leaves the block by an exception, so the checks after the catch see what the guard's
    // destructor restored while unwinding.
    throw std::runtime_error("look-ahead failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(kept->life_value, 0.5);
  EXPECT_EQ(gone->life_value, 0.0);
  EXPECT_EQ(system->units.size(), ids_before);
  EXPECT_EQ(system->units.count(kept->id), 1u) << "an id it did not insert stays";
  EXPECT_EQ(system->units.count(gone->id), 0u);
}

TEST_F(KnockbackTest, LookAheadPutsEveryUnitBack) {
  floor(kCorridor);
  auto companion = unit(vu::friend_valet, 1, 1);
  auto t = unit(0, 2, 1);
  auto a = unit(0, 3, 1);
  // No player: false, and the moves are undone.
  EXPECT_FALSE(vl::knockback_spoils_player_reach(*system, *companion, t, row(1, 3)));
  EXPECT_EQ(at(t), std::make_pair(2, 1));
  EXPECT_EQ(at(a), std::make_pair(3, 1));
  // simulate_push itself moves for real; restore_moved_areas undoes it.
  vl::pushed_set_t pushed;
  vl::moved_map_t moved;
  vl::blocked_map_t blocked;
  bool any = false;
  // The unit ahead goes from 3 to 3 + 3 = 6. The moved map records what is needed to put the areas
  // back, so it must be kept until restore_moved_areas has run.
  EXPECT_EQ(vl::simulate_push(*system, *companion, t, row(1, 3), pushed, moved, blocked, {}, &any), 2);
  EXPECT_TRUE(any);
  EXPECT_EQ(at(a), std::make_pair(6, 1));
  vl::restore_moved_areas(moved);
  EXPECT_EQ(at(t), std::make_pair(2, 1));
  EXPECT_EQ(at(a), std::make_pair(3, 1));
  // Not a companion: false without moving anything.
  EXPECT_FALSE(vl::knockback_spoils_player_reach(*system, *a, t, row(1, 3)));
}

}  // namespace VARUNE_TEST_NS
