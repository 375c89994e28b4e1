// The enemy and valet deciders on hand-made floors: the patrol's circling
// and its end, the cell-memory trim, phase 1 and blocked skills, the
// straight walker, the reserved position, the spread choice, an uncalled
// valet in phase 3, the valet's spread in a corridor and a valet standing
// on the player's cell (footprints first, then the scored steps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/ai/decider.h"
#include "battle/logic/controllers.h"
#include "battle/logic/evasion_steps.h"
#include "battle/logic/entry.h"
#include "battle/logic/reactions.h"
#include "battle/logic/reserved_places.h"
#include "battle/logic/warp_reach.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "battle/btText.h"
#include "battle/decision_serial.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/test_actions.h"
#include "vlib/packed_writer.h"
#include "vlib/rng.h"
#include "vlib/vxlFLD.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace va = varune::battle::act;
namespace vu = varune::battle::unit;
namespace vd = varune::data;
using varune::stratum::cell_rect_t;
using varune::stratum::int_point_t;

// The fixed start state repeats the same draws on every run; it is nonzero because a xorshift
// state of zero stays zero.
constexpr std::uint64_t kSeed = 88172645463325252ull;

// A 9 x 7 room (room 0) and, through a corridor, a 3 x 3 room (room 1).
const std::vector<std::string> kRooms = {
    "################",
    "#111111111######",
    "#111111111######",
    "#111111111######",
    "#111111111...22#",
    "#111111111###22#",
    "#111111111###22#",
    "#111111111######",
    "################",
};

// An open corridor area (no room).
const std::vector<std::string> kCorridorField = {
    "#########",
    "#.......#",
    "#.......#",
    "#.......#",
    "#.......#",
    "#.......#",
    "#########",
};

// Decisions append to the one order list and nothing here empties it between calls, so a test that
// counts orders or looks at the last one must clear the list itself.
class DeciderTest : public RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    // The pending reservations sit in a store that outlives the fixture. They are cleared before
    // and after each test, or one left behind could hold a unit still in a later test.
    vd::dung2_store().pending.clear();
  }
  void TearDown() override {
    vd::dung2_store().pending.clear();
    RuleTest::TearDown();
  }
  // The order matters: a controller takes its random streams from the unit's seed when it is
  // built. The seed is therefore set first, the old controller dropped, and a new one made by
  // asking for it; without the reset the seed argument would not reach the streams.
  std::shared_ptr<testsupport::unit_double_t> npc(std::uint32_t type, std::int32_t x, std::int32_t y,
                                                  std::uint64_t seed = kSeed, std::int32_t dir = 4) {
    auto u = put(type, x, y, dir);
    u->seeds.x = seed;
    u->seeds_in_use = &u->seeds;
    u->count_limit_value = {2, false};
    u->ai_controller.reset();
    vl::npc_controller(*u);
    return u;
  }
  std::shared_ptr<testsupport::unit_double_t> player_at(std::int32_t x, std::int32_t y) {
    auto p = put(vu::friend_player, x, y);
    p->count_limit_value = {2, false};
    return p;
  }
  // The unit's row with one flag byte set.
  const varune::info::unitinf_t* row_with(std::size_t byte, std::uint8_t bits) {
    auto row = std::make_unique<varune::info::unitinf_t>(*world.rows.find(0x100));
    row->bytes[byte] |= bits;
    rows_made.push_back(std::move(row));
    return rows_made.back().get();
  }
  // The tests below read the answer by its sign: 0 when nothing was done, -1 with a walking order,
  // above 0 for the back step.
  std::int32_t enemy(vu::unit_t& u, vu::unit_t& target, std::int32_t phase = 2, bool skill = true,
                     bool move = true) {
    return vl::decide_enemy_action(orders, 0, u, 0, target, phase, skill, move);
  }
  // Counts by the order's dynamic type, so log lines and other orders in the list do not disturb
  // the number, which runs from the last clear.
  std::size_t move_orders() const {
    return static_cast<std::size_t>(std::count_if(orders.begin(), orders.end(), [](const auto& o) {
      return dynamic_cast<const va::move_t*>(o.get()) != nullptr;
    }));
  }
  // Cells are numbered row by row over the floor's full width, not the width of the drawn map, so
  // the cell below is floor_width further on.
  std::int32_t cell(std::int32_t x, std::int32_t y) const {
    return x + y * static_cast<std::int32_t>(varune::stratum::floor_width);
  }
  static int_point_t origin(const vu::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0}; }

  va::order_list_t orders;
  std::vector<std::unique_ptr<varune::info::unitinf_t>> rows_made;
};

// --- patrol waypoints ---

// The quadrant of a point in the room: 0 top-left, 1 top-right, 2 bottom-
// right, 3 bottom-left (clockwise on screen).
int quadrant(const cell_rect_t& room, int_point_t p) {
  // Halves are rounded down and the middle column and row count as right and bottom. For the room
  // 1,1 to 10,8 the middle is 1 + 9/2 = 5 and 1 + 7/2 = 4, so 8,6 is quadrant 2.
  const int cx = room.x0 + (room.x1 - room.x0) / 2;
  const int cy = room.y0 + (room.y1 - room.y0) / 2;
  const bool right = p.x >= cx, bottom = p.y >= cy;
  return bottom ? (right ? 2 : 3) : (right ? 1 : 0);
}

// The waypoint itself may vary with the seed, so the test compares quadrants: four legs must visit
// each quadrant once and end in the first again.
TEST(PatrolWaypoint, PositiveAndNegativePatrolsCircleTheRoomInOppositeSenses) {
  const cell_rect_t room{1, 1, 10, 8};
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    for (const int sense : {1, -1}) {
      varune::Xorshift::xorshift_t<64> source;
      // Spreads the small seeds over all 64 bits. The factor is odd, so the product is not zero
      // for any seed used here.
      source.x = seed * 0x9E3779B97F4A7C15ull;
      int_point_t at{8, 6};  // bottom right
      std::vector<int> seen{quadrant(room, at)};
      for (int leg = 0; leg < 4; ++leg) {
        at = vl::patrol_waypoint(room, at, sense, source);
        // The right and bottom edges are exclusive: x may be 1 to 9 and y 1 to 7. This must hold
        // before the point is used as the start of the next leg.
        ASSERT_TRUE(at.x >= room.x0 && at.x < room.x1 && at.y >= room.y0 && at.y < room.y1);
        seen.push_back(quadrant(room, at));
      }
      // Positive: bottom-right, bottom-left, top-left, top-right, back;
      // negative: the other way round.
      const std::vector<int> want = sense > 0 ? std::vector<int>{2, 3, 0, 1, 2} : std::vector<int>{2, 1, 0, 3, 2};
      EXPECT_EQ(seen, want) << "seed " << seed << " sense " << sense;
    }
  }
}

TEST(PatrolWaypoint, ARoomOneCellWideKeepsTheWaypointInside) {
  // One column of five cells, one row of eight and a single cell. Halving a side of one cell gives
  // zero, so a waypoint drawn from half a room must not fall outside or draw from an empty range.
  const cell_rect_t rooms[] = {{4, 1, 5, 6}, {1, 3, 9, 4}, {2, 2, 3, 3}};
  for (const cell_rect_t& room : rooms) {
    varune::Xorshift::xorshift_t<64> source;
    source.x = kSeed;
    int_point_t at{room.x0, room.y0};
    for (int leg = 0; leg < 200; ++leg) {
      // Every third leg turns the sense round, and the sizes 5 and 7 show that a sense need not be
      // exactly 1 or -1.
      at = vl::patrol_waypoint(room, at, leg % 3 == 0 ? -5 : 7, source);
      ASSERT_TRUE(at.x >= room.x0 && at.x < room.x1 && at.y >= room.y0 && at.y < room.y1)
          << at.x << "," << at.y << " leg " << leg;
    }
  }
}

// --- the enemy decider ---

TEST_F(DeciderTest, AShortPatrolMakesOneLegThenClearsItsStateButStillWalks) {
  floor(kRooms);
  auto target = player_at(14, 5);  // the other room: nobody in sight
  auto e = npc(vu::foe_class1, 5, 4);
  // This row flag gives the short patrol; with the plain row of the next test at least nine legs
  // are left after the first decision.
  e->current_row = row_with(71, 0x01);
  vl::ai_t& ai = vl::npc_controller(*e);
  ai.entrances = {cell(10, 4), cell(3, 3)};
  // A start value of 7 tells the possible orders apart: counting without clearing would give 8,
  // clearing after counting 0, and clearing before counting gives the expected 1.
  ai.wander_steps() = 7;
  EXPECT_EQ(enemy(*e, *target), -1);
  EXPECT_EQ(ai.patrol(), 0) << "one leg";
  EXPECT_EQ(ai.goal_cell, -1);
  EXPECT_EQ(ai.wander_steps(), 1) << "cleared, then the leg counted";
  EXPECT_TRUE(ai.entrances.empty());
  EXPECT_EQ(move_orders(), 1u) << "still walks towards the old waypoint";
}

TEST_F(DeciderTest, ALongPatrolCountsItsLegsTowardZero) {
  floor(kRooms);
  auto target = player_at(14, 5);
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    auto e = npc(vu::foe_class1, 5, 4, seed * 7919);
    vl::ai_t& ai = vl::npc_controller(*e);
    // The unit comes in from the corridor (the turn step keeps its trail).
    ai.trail = {cell(5, 4), cell(10, 4)};
    enemy(*e, *target);
    const std::int32_t legs = ai.patrol();
    // 10..30 legs, one already walked, either sense.
    EXPECT_TRUE((legs >= 9 && legs <= 29) || (legs <= -9 && legs >= -29)) << legs;
    // Inside the room now: each decision walks one more leg.
    ai.trail = {cell(5, 3), cell(5, 4)};
    // At least nine legs are left at this point, so three more cannot bring the count to zero,
    // where the patrol would end and its state be cleared.
    for (int i = 1; i <= 3; ++i) {
      enemy(*e, *target);
      EXPECT_EQ(ai.patrol(), legs > 0 ? legs - i : legs + i);
    }
    // Each seed gets its own enemy; the old one must leave the system or it would still stand in
    // the room during the next seed's decisions.
    system->units.erase(e->id);
  }
}

TEST_F(DeciderTest, AHundredRoomDecisionsTrimTheRoomCellsFromTheMemory) {
  floor(kRooms);
  auto target = player_at(14, 5);
  auto e = npc(vu::foe_class1, 5, 4);
  vl::ai_t& ai = vl::npc_controller(*e);
  // Came in a while ago: no patrol starts (both trail cells in the room).
  ai.trail = {cell(5, 3), cell(5, 2)};
  // In and out of the room by turns: 9,4 and 1,1 lie in room 0, 11,4 in the corridor and 14,5 in
  // room 1. The trim must therefore pick cells out of the middle and keep the order of the rest.
  ai.entrances = {cell(9, 4), cell(11, 4), cell(1, 1), cell(14, 5)};
  // The first decision counts to 99 and leaves the memory alone; the second reaches 100, which
  // trims it and starts the count again at 0.
  ai.wander_steps() = 98;
  enemy(*e, *target);
  EXPECT_EQ(ai.wander_steps(), 99);
  EXPECT_EQ(ai.entrances.size(), 4u) << "not yet";
  orders.clear();
  // Puts the enemy back on its first cell, so both decisions start from the same place and differ
  // in the count.
  e->place(5, 4);
  enemy(*e, *target);
  EXPECT_EQ(ai.wander_steps(), 0);
  EXPECT_EQ(ai.entrances, (vl::cell_queue_t{cell(11, 4), cell(14, 5)})) << "the cells of room 0 only";
}

TEST_F(DeciderTest, PhaseOneNeverMovesAndBlockedSkillsWithoutASkillDoNothing) {
  floor(kRooms);
  // The row is loaded now but given to the enemy further down, so the first five decisions run
  // without the passive.
  passives({testsupport::passive_row(0x24000052, 52, 0)});
  auto target = player_at(7, 4);
  auto e = npc(vu::foe_class1, 2, 2);
  for (int i = 0; i < 5; ++i) enemy(*e, *target, 1);
  EXPECT_EQ(move_orders(), 0u);
  EXPECT_EQ(origin(*e).x, 2);
  EXPECT_EQ(origin(*e).y, 2);
  give(*e, varune::info::passive_table().rows()[0]);
  orders.clear();
  EXPECT_EQ(enemy(*e, *target, 1, false, true), 0);
  EXPECT_TRUE(orders.empty());
  // Blocked in phase 2: the enemy backs away from the player instead.
  EXPECT_EQ(enemy(*e, *target, 2, false, true), -1);
  // The list was cleared before the phase 1 call and that call added nothing, so this one move
  // belongs to phase 2.
  EXPECT_EQ(move_orders(), 1u);
}

TEST_F(DeciderTest, AStraightWalkerNeverReactsAndPrefersItsFacing) {
  floor(kRooms);
  passives({testsupport::passive_row(0x24000029, 29, 0), testsupport::passive_row(0x24000157, 157, 0, 0, 1.0f)});
  auto target = player_at(7, 4);
  // Even directions are the four axes, with 0 up and 2 to the right. The player stands to the
  // right of the enemy, so three of the four facings do not lead to the player and must be kept
  // all the same.
  for (std::int32_t dir : {0, 2, 4, 6}) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      orders.clear();
      auto e = npc(vu::foe_class1, 4, 4, seed * 104729, dir);
      for (const auto& row : varune::info::passive_table().rows()) give(*e, row);
      EXPECT_EQ(enemy(*e, *target, 1), 0) << "phase 1: no reaction, no step";
      EXPECT_EQ(vl::step_data(vl::npc_controller(*e).side_step), nullptr) << "never armed";
      EXPECT_EQ(enemy(*e, *target, 2), -1);
      const auto* move = dynamic_cast<const va::move_t*>(orders.back().get());
      ASSERT_NE(move, nullptr);
      EXPECT_EQ(move->direction, dir);
      EXPECT_NE(vl::npc_controller(*e).pursuit(), 15);
      system->units.erase(e->id);
    }
  }
}

TEST_F(DeciderTest, AUnitHoldingAReservationTakesNoStepAndEndsOnItsOwnOrigin) {
  floor(kRooms);
  auto target = player_at(8, 6);
  auto boss = npc(vu::foe_class1 | vu::foe_boss, 3, 3);
  auto reservation = std::make_unique<vd::reserve_t<3>>();
  reservation->third = 6;
  reservation->fourth = 2;
  // The reservation names its holder by id, so the boss has to exist before this is filled in.
  reservation->id = boss->id;
  vd::dung2_store().pending.emplace(3, std::move(reservation));
  // Phase 2 with movement allowed, so the phase and the move flag are not what keeps the boss on
  // its cell.
  for (int i = 0; i < 4; ++i) enemy(*boss, *target, 2, false, true);
  EXPECT_EQ(move_orders(), 0u);
  EXPECT_EQ(origin(*boss).x, 3);
  EXPECT_EQ(origin(*boss).y, 3);
}

// --- the spread choice ---

TEST_F(DeciderTest, SpreadingStaysWhenStayingIsStrictlyFarthestAndShufflesWithoutHostiles) {
  floor(kCorridorField);
  auto v = npc(vu::friend_valet, 3, 3);
  // With the hostile at 0,3, staying leaves three columns between them while both steps leave two,
  // so the stay entry wins whatever the shuffle does.
  const std::vector<vl::spread_entry_t> entries = {{-1, {3, 3}}, {6, {2, 3}}, {7, {2, 2}}};
  {
    auto hostile = npc(vu::foe_class1, 0, 3);
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
      varune::Xorshift::xorshift_t<64> source;
      source.x = seed * 31337;
      EXPECT_EQ(vl::spread_order(*v, entries, source).front().direction, -1);
    }
    // The unit is not removed from the system here; having no life left is what takes it out of
    // the choice.
    hostile->life_value = 0.0;  // no hostile alive
  }
  std::set<std::int32_t> winners;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    // Both sources start from the same state, so shuffling with the copy repeats the draws made
    // inside spread_order and predicts its first entry.
    varune::Xorshift::xorshift_t<64> source, copy;
    source.x = copy.x = seed * 31337;
    const std::vector<vl::spread_entry_t> order = vl::spread_order(*v, entries, source);
    std::vector<vl::spread_entry_t> shuffled = entries;
    varune::shuffle_values(copy, shuffled.begin(), shuffled.end());
    EXPECT_EQ(order.front().direction, shuffled.front().direction) << "the first of the shuffle";
    // Without a living hostile the winner's value is the largest float. When all entries tie like
    // this, the shuffle alone decides who comes first.
    EXPECT_EQ(order.front().value, std::numeric_limits<float>::max());
    winners.insert(order.front().direction);
  }
  // Over the 60 seeds each of the three entries must lead at least once; a fixed preference would
  // leave fewer winners.
  EXPECT_EQ(winners.size(), 3u);
}

// --- the valet decider ---

TEST_F(DeciderTest, AnUncalledValetInPhaseThreeDoesNothingAtAll) {
  floor(kRooms);
  auto target = player_at(4, 4);
  auto v = npc(vu::friend_valet, 6, 6);
  vl::ai_t& ai = vl::npc_controller(*v);
  // The stream's state is kept to show that not even a random number was drawn.
  const std::uint64_t before = ai.seeds[0].x;
  // A cell that belongs to neither the valet nor the player, so rewriting it with either position
  // would show.
  ai.followed_cell() = cell(2, 2);
  EXPECT_EQ(vl::decide_valet_action(orders, 0, *v, 0, *target, 3, true, true, false), 0);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(ai.seeds[0].x, before);
  EXPECT_EQ(ai.followed_cell(), cell(2, 2)) << "returned before anything else";
}

// The second dungeon record, one meaning per value: the hunger gate never
// calls; the player's footprint calls until the valet takes its stamps; the
// companions' footprints call the valet behind; the warp reach reads the
// same footprints; a new controller's stamps sit one below the serials.
TEST_F(DeciderTest, CallsFollowTheSerialsAndTheWarpReachTheFootprints) {
  floor(kRooms);
  vd::dung2_t& d = vd::dung2_store();
  // The whole record is reset here and again at the end, because the fixture clears nothing but
  // its pending reservations.
  d = vd::dung2_t{};
  auto target = player_at(4, 4);
  auto v = npc(vu::friend_valet, 6, 6);
  vl::ai_t& ai = vl::npc_controller(*v);
  // Stamps equal to the serials mean that every call so far has been answered, so a call seen
  // below comes from a new footprint.
  ai.seen_calls_a = d.player_serial();
  ai.seen_calls_b = d.companion_serial();
  for (const std::int32_t gate : {17, 3, 0}) {
    d.hunger_gate() = gate;
    EXPECT_FALSE(vl::player_called(d, ai)) << "the hunger gate " << gate;
  }

  vl::add_player_footprint(cell(3, 2), 2);
  EXPECT_TRUE(vl::player_called(d, ai));
  // The reach must show the footprint at 3,2 with its direction 2, not the cell 4,4 where the
  // player stands.
  const vl::warpable_t from_record = vl::make_warpable_from_record(target, v);
  EXPECT_EQ(from_record.first.x, 3);
  EXPECT_EQ(from_record.first.y, 2);
  EXPECT_EQ(from_record.first.dir, 2);
  d.hunger_gate() = 40;
  EXPECT_TRUE(vl::player_called(d, ai)) << "the gate leaves the call alone";
  // Taking the serial as the stamp is what answers a call; the footprint itself is not touched.
  ai.seen_calls_a = d.player_serial();
  EXPECT_FALSE(vl::player_called(d, ai)) << "answered once";

  // A companion's call carries the row id of the one ahead, and the valet's own row serves as that
  // id here. The same footprint must not call for the next id.
  const std::int32_t ahead = v->current_row->id();
  EXPECT_FALSE(vl::companion_called(d, ai, ahead));
  vl::reset_action_marks(nullptr);
  EXPECT_FALSE(d.footprint_set());
  vl::add_companion_footprint(ahead, cell(5, 5), 6);
  EXPECT_TRUE(vl::companion_called(d, ai, ahead));
  EXPECT_FALSE(vl::companion_called(d, ai, ahead + 1));
  // The arguments are the other way round from the record form: the valet first, then the player.
  // The result is again the footprint, 5,5, and not the valet's cell 6,6.
  const vl::warpable_t from_units = vl::make_warpable_from_units(v, target);
  EXPECT_EQ(from_units.first.x, 5);
  EXPECT_EQ(from_units.first.y, 5);
  EXPECT_EQ(from_units.first.dir, 6);
  ai.seen_calls_b = d.companion_serial();
  EXPECT_FALSE(vl::companion_called(d, ai, ahead));

  // Two different serials, so stamps taken from the wrong one would show: 5 gives 4 and 7 gives 6.
  d.player_serial() = 5;
  d.companion_serial() = 7;
  const vl::ai_t fresh(*v);
  EXPECT_EQ(fresh.seen_calls_a, 4);
  EXPECT_EQ(fresh.seen_calls_b, 6);
  d = vd::dung2_t{};
}

TEST_F(DeciderTest, AValetSpreadsInACorridorOnlyAlongTheFourAxes) {
  floor(kCorridorField);
  passives({testsupport::passive_row(0x24000052, 52, 1)});
  std::set<std::int32_t> directions;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    orders.clear();
    auto target = player_at(5, 3);
    auto v = npc(vu::friend_valet, 4, 2, seed * 65537);  // diagonal contact
    // Moves the hostile along row 5 from x 1 to 6 as the seed changes, for example seed 6 gives 1
    // and seed 11 gives 6, so that the pull away from it varies.
    auto hostile = npc(vu::foe_class1, 1 + static_cast<int>(seed % 6), 5);
    give(*v, varune::info::passive_table().rows()[0]);
    const std::int32_t r = vl::decide_valet_action(orders, 0, *v, 0, *target, 2, false, true, false);
    // Seeds whose decision is not a walk are passed over; the check that the set is not empty
    // keeps the final loop from passing without a single direction.
    if (r == -1) {
      const auto* move = dynamic_cast<const va::move_t*>(orders.back().get());
      ASSERT_NE(move, nullptr);
      directions.insert(move->direction);
    }
    system->units.erase(v->id);
    system->units.erase(hostile->id);
    system->units.erase(target->id);
  }
  ASSERT_FALSE(directions.empty());
  for (std::int32_t d : directions) EXPECT_EQ(d % 2, 0) << d;
}

TEST_F(DeciderTest, AValetOnThePlayersCellTakesItsFootprintsThenTheScoredSteps) {
  floor(kRooms);
  struct case_t {
    bool walked;
    std::int32_t player_dir;
    std::int32_t want;  // the direction, or -2 even, -3 odd
  };
  // With a walked player the valet steps onto the cell the player came from, west of 5,5, which is
  // direction 6. Otherwise the step shares the parity of the player's facing: 4 gives an even
  // direction, 3 an odd one.
  const case_t cases[] = {{true, 4, 6}, {false, 4, -2}, {false, 3, -3}};
  for (const case_t& c : cases) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      orders.clear();
      auto target = player_at(5, 5);
      target->dir = c.player_dir;
      vl::pc_t& pc = vl::unit_controller(*target);
      pc.moved = c.walked;
      // Newest cell first. The trail is the same in every case, so the moved flag decides whether
      // it is followed.
      pc.trail = {cell(5, 5), cell(4, 5)};  // came from the west
      auto v = npc(vu::friend_valet, 5, 5, seed * 7877);
      EXPECT_EQ(vl::decide_valet_action(orders, 0, *v, 0, *target, 2, false, true, false), -1);
      ASSERT_EQ(move_orders(), 1u);
      const std::int32_t d = dynamic_cast<const va::move_t*>(orders.back().get())->direction;
      if (c.want >= 0) EXPECT_EQ(d, c.want);
      else EXPECT_EQ(d % 2, c.want == -2 ? 0 : 1) << "seed " << seed << " direction " << d;
      system->units.erase(v->id);
      system->units.erase(target->id);
    }
  }
}

TEST_F(DeciderTest, ABackStepInContactFacesTheTargetLogsItsLineAndWaitsThreeTurns) {
  floor(kRooms);
  testsupport::action_log_t lines;
  testsupport::test_action_factory_t factory(&lines);
  factory.scripts[5] = {};
  testsupport::defeat_hooks_scope_t hooks(&lines);
  // Drops the rows already loaded, so that the table can be filled from the file written next.
  varune::info::skill_table().unload();
  // The back step's skill keeps empty targets (byte 87 0x10).
  write_data("btSkill.dat", testsupport::fld_table(88, {"i32:0x10000083 at:28 i32:5 at:87 u8:0x10"}));
  passives({testsupport::passive_row(0x24000158, 158, 0, 0, 1.0f)});
  {
    varune::value_writer_t w = varune::value_writer_t::object();
    // The check below looks for the end of this sentence and not the whole, so it does not depend
    // on what replaces the unit mark.
    w.member_object("2").member("265", "<unit> jumps back.");
    const std::vector<std::uint8_t> bytes = w.finish();
    varune::bt_text_load_from(bytes.data(), bytes.size());
  }
  struct case_t {
    int tx, ty;        // the provoker
    int turn;          // the battle turn
    int last;          // back_step_turn
    bool steps;
  };
  // A step needs contact and last + 2 below the turn: after a step on turn 3, turn 5 is refused
  // since 5 is not below 5, and turn 6 is allowed.
  const case_t cases[] = {
      {5, 4, 5, 0, true},    // in contact, east
      {3, 5, 5, 0, true},    // in contact, south-west
      {6, 4, 5, 0, false},   // two cells away
      {5, 4, 5, 3, false},   // 3 + 2 is not below 5
      {5, 4, 6, 3, true},
  };
  for (const case_t& c : cases) {
    orders.clear();
    system->turn_second = c.turn;
    auto target = player_at(c.tx, c.ty);
    auto e = npc(vu::foe_class1, 4, 4);
    // Facing up matches neither expected direction, so a missing turn towards the target cannot
    // pass.
    e->dir = 0;
    for (const auto& row : varune::info::passive_table().rows()) give(*e, row);
    vl::ai_t& ai = vl::npc_controller(*e);
    ai.back_step_turn() = c.last;
    varune::battle::test_set_decision_serial(71);  // as the dispatch leaves it
    // Phase 1 with skills blocked, in which a plain enemy does nothing, so an answer above 0 comes
    // from the back step.
    const std::int32_t r = vl::decide_enemy_action(orders, 0, *e, 1, *target, 1, false, true);
    if (c.steps) {
      EXPECT_GT(r, 0) << c.tx << "," << c.ty;
      EXPECT_EQ(ai.back_step_turn(), c.turn);
      // From 4,4 the provoker at 5,4 lies in direction 2 and the one at 3,5 in direction 5.
      const int want = c.tx > 4 ? 2 : 5;
      EXPECT_EQ(e->dir, want) << "facing the target";
      const va::log_t* line = nullptr;
      for (const auto& o : orders)
        if (auto* l = dynamic_cast<const va::log_t*>(o.get())) line = l;
      ASSERT_NE(line, nullptr);
      // The decider is called directly, without the dispatch that raises the serial, so the line
      // must carry the 71 set above.
      EXPECT_EQ(line->serial, 71u);
      EXPECT_NE(std::string(line->text.c_str()).find("jumps back."), std::string::npos) << line->text.c_str();
    } else {
      EXPECT_EQ(r, 0) << c.tx << "," << c.ty << " turn " << c.turn;
      // A refused step leaves the stored turn alone, so failed tries do not lengthen the wait.
      EXPECT_EQ(ai.back_step_turn(), c.last);
      EXPECT_TRUE(orders.empty());
    }
    system->units.erase(e->id);
    system->units.erase(target->id);
  }
  // The loaded text is shared by the whole program and would otherwise reach later tests.
  varune::bt_text_reset();
}

}  // namespace VARUNE_TEST_NS
