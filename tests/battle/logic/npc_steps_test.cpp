// The NPC steps on hand-made floors: step candidates and their shuffle on
// known stream states, the candidate loop, the trail step, the approach
// steps, stepping away, wandering and drawing back inside a room, and the
// reserved positions held for one decision.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/logic/approach.h"
#include "battle/unit/controllers.h"
#include "battle/logic/npc_steps.h"
#include "battle/logic/reserved_places.h"
#include "battle/logic/room_steps.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/rng_oracle.h"
#include "vlib/rng.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace va = varune::battle::act;
namespace vu = varune::battle::unit;
namespace vd = varune::data;
using varune::stratum::float_point_t;

// Checks how an NPC turns its situation into at most one move order per decision. A test draws a
// floor, places a unit with a controller of known seed, fills controller state such as the trail,
// the goal cell or the remembered doorways, and calls one step function. It then reads the result
// code, the queued direction and the random stream. Directions run clockwise from 0 (up) over 2
// (right) and 4 (down) to 7. In the candidate and approach functions 1 means a step, -1 staying
// and 0 nothing usable. A step moves the unit itself, so it is put back before the next call.
constexpr std::uint64_t kSeed = 88172645463325252ull;

class NpcStepTest : public RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    // The store is reached through a global accessor and outlives each fixture. A reservation left
    // in it could move a boss in a later test, so it is emptied both before and after.
    vd::dung2_store().pending.clear();
  }
  void TearDown() override {
    vd::dung2_store().pending.clear();
    RuleTest::TearDown();
  }
  // An enemy whose controller is made from the given seed.
  std::shared_ptr<testsupport::unit_double_t> npc(std::int32_t x, std::int32_t y, std::uint64_t seed = kSeed,
                                                  std::uint32_t type = vu::foe_class1) {
    auto u = put(type, x, y);
    // The seed must be in place before the controller is rebuilt below, because the new controller
    // takes its streams from it: stream 0 starts at exactly this value.
    u->seeds.x = seed;
    u->seeds_in_use = &u->seeds;
    // npc_controller creates a controller when there is none and is also the way to fetch the
    // present one. The old one is dropped so that a new one is made from the seed.
    u->ai_controller.reset();
    vl::npc_controller(*u);
    return u;
  }
  static vl::ai_t& ai(vu::unit_t& u) { return vl::npc_controller(u); }
  // Reads the raw state without drawing. An unchanged value therefore shows that a decision used
  // no random number.
  static std::uint64_t stream0(vu::unit_t& u) { return ai(u).seeds[0].x; }
  // The direction of the only move order.
  static std::int32_t moved_direction(const va::order_list_t& orders) {
    // The two failure values lie outside the direction range: -2 when the list does not hold
    // exactly one order, -3 when the one order is not a move. A failed check then shows what went
    // wrong.
    if (orders.size() != 1) return -2;
    const auto* move = dynamic_cast<const va::move_t*>(orders[0].get());
    return move ? move->direction : -3;
  }
  // Cells are numbered row by row, with the shared floor_width as the length of a row.
  std::int32_t cell(std::int32_t x, std::int32_t y) const {
    return x + y * static_cast<std::int32_t>(varune::stratum::floor_width);
  }
};

// A 7 x 7 room.
const std::vector<std::string> kRoom = {
    "#########",
    "#1111111#",
    "#1111111#",
    "#1111111#",
    "#1111111#",
    "#1111111#",
    "#1111111#",
    "#1111111#",
    "#########",
};

// Two rooms joined by a corridor, with a dead-end corridor off room 2.
const std::vector<std::string> kTwoRooms = {
    "#############",
    "#111#####222#",
    "#111.....222#",
    "#111#####222#",
    "##########.##",
    "##########.##",
    "#############",
};

// An open corridor area (no room): diagonal steps are open.
const std::vector<std::string> kCorridorField = {
    "#########",
    "#.......#",
    "#.......#",
    "#.......#",
    "#.......#",
    "#.......#",
    "#########",
};

// --- step candidates ---

TEST_F(NpcStepTest, StepCandidatesKeepTheCellOnTheFloorOnly) {
  floor(kRoom);
  struct case_t {
    int x, y, d;
    int want_x, want_y;
    bool on_floor;
  };
  // Directions outside 0 to 7, here -1, 8 and 12, leave the position as it is. For (0, 3) and
  // direction 6 the new x is -1, and the plain formula would give 3 * width - 1, the last cell of
  // row 2. The coordinates must be checked before they are combined.
  const case_t cases[] = {
      {3, 3, 2, 4, 3, true},   {3, 3, 7, 2, 2, true},   {3, 3, -1, 3, 3, true}, {3, 3, 8, 3, 3, true},
      {3, 3, 12, 3, 3, true},  {0, 3, 6, -1, 3, false},  // x + y * width would be a valid cell
      {3, 0, 0, 3, -1, false}, {8, 8, 3, 9, 9, false},
  };
  for (const case_t& c : cases) {
    const vl::step_candidate_t s = vl::make_step_candidate({c.x, c.y}, c.d);
    // The direction is handed back as it was given, even when it means no movement or leads off
    // the floor.
    EXPECT_EQ(s.direction, c.d);
    EXPECT_EQ(s.x, c.want_x);
    EXPECT_EQ(s.y, c.want_y);
    EXPECT_EQ(s.cell, c.on_floor ? cell(c.want_x, c.want_y) : -1) << c.x << "," << c.y << " d" << c.d;
  }
}

TEST_F(NpcStepTest, ShuffledCandidatesFollowStreamZero) {
  floor(kRoom);
  auto u = npc(3, 3);
  EXPECT_EQ(stream0(*u), kSeed);
  EXPECT_EQ(ai(*u).seeds[1].x, 0x79690975FBDE15B0ull);
  const vl::step_candidate_list_t c = vl::shuffled_step_candidates(*u);
  std::vector<std::int32_t> directions;
  for (const auto& s : c) {
    directions.push_back(s.direction);
    EXPECT_EQ(s.cell, vl::make_step_candidate({3, 3}, s.direction).cell);
  }
  // The exact order that this seed gives. It changes if the draws, their number or the way entries
  // are exchanged changes.
  EXPECT_EQ(directions, (std::vector<std::int32_t>{6, 7, 5, 2, 1, 4, 3, 0}));
  // Shuffling eight entries takes seven draws, as the last entry left has no choice. Comparing the
  // state also catches a draw too many that happens not to alter the order.
  EXPECT_EQ(stream0(*u), testsupport::oracle::xorshift64_steps(kSeed, 7)) << "seven draws, none rejected";
  // The same state gives the same permutation.
  ai(*u).seeds[0].x = kSeed;
  EXPECT_EQ(vl::shuffled_step_candidates(*u)[0].direction, 6);
}

// A 32-bit source that answers a script, then zeros.
struct scripted_source_t {
  std::vector<std::uint32_t> values;
  // Counts calls past the end of the script too, so a redraw that nobody expected still shows up.
  std::size_t used = 0;
  std::uint32_t next() { return used < values.size() ? values[used++] : (++used, 0u); }
};

TEST_F(NpcStepTest, TheShuffleRejectsOnlyTheIncompleteTop) {
  scripted_source_t three{{0xFFFFFFFFu, 5u}};
  // There are 2^32 possible values, and 2^32 mod 3 = 1, so the topmost value belongs to an
  // incomplete group and would favour one result. It is dropped, and the next value gives 5 mod 3
  // = 2.
  EXPECT_EQ(varune::uniform_index(three, 3, 0xFFFFFFFFu), 2u);
  EXPECT_EQ(three.used, 2u) << "m = 3: 0xFFFFFFFF is redrawn";
  scripted_source_t four{{0xFFFFFFFFu, 5u}};
  // 2^32 divides evenly by 4, so even the topmost value is fair and gives 3 at once.
  EXPECT_EQ(varune::uniform_index(four, 4, 0xFFFFFFFFu), 3u);
  EXPECT_EQ(four.used, 1u) << "m = 4: (2^32 - 1) mod 4 = 3 accepts it";
  // The shuffle's rule and uniform_below accept the same draws.
  std::uint64_t x = kSeed;
  for (std::uint32_t i = 0; i < 1000000; ++i) {
    x = testsupport::oracle::xorshift64(x);
    // Runs through all sizes from 1 to 1000, a thousand times each.
    const std::uint32_t m = i % 1000 + 1;
    varune::xorshift64_t a{x}, b{x};
    const std::uint32_t j = varune::uniform_index(a, m, 0xFFFFFFFFu);
    ASSERT_EQ(static_cast<std::int32_t>(j), varune::uniform_below(b, static_cast<std::int32_t>(m))) << m;
    // Equal results alone could be chance. Equal states afterwards show that both rules rejected
    // the same draws.
    ASSERT_EQ(a.x, b.x) << m;
  }
}

// --- the candidate loop ---

TEST_F(NpcStepTest, TheCandidateLoopStopsAtStayingOrTakesTheFirstOpenStep) {
  // A ring of floor around the single pillar at (2, 2). From (1, 1) this gives a wall above, open
  // cells to the right and below, and the pillar on the diagonal.
  floor({"#####",
         "#111#",
         "#1#1#",
         "#111#",
         "#####"});
  auto u = npc(1, 1);
  const vl::step_candidate_t stay = vl::make_step_candidate({1, 1}, -1);
  const vl::step_candidate_t up = vl::make_step_candidate({1, 1}, 0);      // wall
  const vl::step_candidate_t right = vl::make_step_candidate({1, 1}, 2);   // open
  const vl::step_candidate_t down = vl::make_step_candidate({1, 1}, 4);    // open
  const vl::step_candidate_t diag = vl::make_step_candidate({1, 1}, 3);    // the pillar
  struct case_t {
    const char* what;
    vl::step_candidate_list_t list;
    std::int32_t result;
    // Here -2 means that no order is expected, in line with what moved_direction answers for an
    // empty list.
    std::int32_t direction;
  };
  // The order of the list is the priority. In the third case the cell to the right is open, but
  // staying comes before it and ends the search.
  const case_t cases[] = {
      {"a leading stay wins without a test", {stay, right}, -1, -2},
      {"blocked ones are skipped", {up, diag, down, right}, 1, 4},
      {"stay after a blocked one", {up, stay, right}, -1, -2},
      {"nothing open", {up, diag}, 0, -2},
      {"an empty list", {}, 0, -2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // A successful step leaves the unit on its new cell, so each call has to start from (1, 1)
    // again.
    u->place(1, 1);
    va::order_list_t orders;
    EXPECT_EQ(vl::try_step_candidates(orders, *u, 1, 0, c.list, 0), c.result);
    if (c.direction == -2)
      EXPECT_TRUE(orders.empty());
    else
      EXPECT_EQ(moved_direction(orders), c.direction);
    u->place(1, 1);
    va::order_list_t again;
    // This variant folds the three answers into two: a step and a stay both count as true, and
    // only finding nothing is false.
    EXPECT_EQ(vl::try_step_candidates_in_mode(again, *u, 1, 0, c.list), c.result != 0);
  }
}

// --- the trail step ---

TEST_F(NpcStepTest, SortingByTheTrailPutsFreshCellsFirstThenTheOldest) {
  floor(kRoom);
  auto u = npc(3, 3);
  vl::ai_t& a = ai(*u);
  // The trail runs from newest to oldest, so direction 0 was visited last, then 2, and 6 longest
  // ago.
  a.trail = {cell(3, 2), cell(4, 3), cell(2, 3)};  // (3, 2) newest
  vl::step_candidate_list_t list;
  for (std::int32_t d : {0, 1, 2, 3, 6, 7}) list.push_back(vl::make_step_candidate({3, 3}, d));
  vl::sort_by_trail(list, a);
  std::vector<std::int32_t> order;
  for (const auto& c : list) order.push_back(c.direction);
  // Directions 1, 3 and 7 are not on the trail and keep their order from the input. After them
  // come 6, 2 and 0, from the oldest visit to the newest. Keeping the order of equals matters,
  // because a list shuffled beforehand stays random among its fresh cells.
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 3, 7, 6, 2, 0}));
}

TEST_F(NpcStepTest, TheTrailStepNeedsATrailAndClearsTheGoal) {
  floor(kRoom);
  auto u = npc(3, 3);
  vl::ai_t& a = ai(*u);
  a.goal_cell = 42;
  va::order_list_t orders;
  // Without a trail the function gives up before it changes anything, so a caller can go on to
  // another kind of step with goal and stream untouched.
  EXPECT_EQ(vl::trail_step(orders, *u, 1), 0);
  EXPECT_EQ(a.goal_cell, 42);
  EXPECT_EQ(stream0(*u), kSeed) << "nothing drawn";
  EXPECT_TRUE(orders.empty());
  // Walled in on every side.
  floor({"###", "#1#", "###"});
  u->place(1, 1);
  a.trail = {cell(1, 1)};
  // With a trail but no way out the answer is -1, unlike the 0 for a missing trail, and the goal
  // is dropped although no step was made.
  EXPECT_EQ(vl::trail_step(orders, *u, 1), -1);
  EXPECT_EQ(a.goal_cell, -1);
  EXPECT_TRUE(orders.empty());
}

TEST_F(NpcStepTest, WithEveryNeighbourOnTheTrailTheOneLeftLongestAgoIsTaken) {
  floor(kRoom);
  auto u = npc(3, 3);
  vl::ai_t& a = ai(*u);
  // All eight neighbours are on the trail, so no fresh cell can win. Direction 5 comes last and is
  // the oldest.
  const std::int32_t order[8] = {4, 1, 6, 0, 3, 7, 2, 5};  // newest first
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    u->place(3, 3);
    // Each round starts from another stream state. The result must be 5 in all twenty, so the
    // shuffle may not decide between cells of different age.
    a.seeds[0].x = seed * 0x9E3779B97F4A7C15ull;
    a.trail.clear();
    for (std::int32_t d : order) a.trail.push_back(vl::make_step_candidate({3, 3}, d).cell);
    va::order_list_t orders;
    EXPECT_EQ(vl::trail_step(orders, *u, 2), 1);
    EXPECT_EQ(moved_direction(orders), 5) << "seed " << seed;
  }
  // The oldest one blocked by another unit: the next oldest.
  auto other = put(vu::foe_class1, 2, 4);
  u->place(3, 3);
  va::order_list_t orders;
  EXPECT_EQ(vl::trail_step(orders, *u, 1), 1);
  EXPECT_EQ(moved_direction(orders), 2);
  (void)other;
}

// --- approach steps ---

TEST_F(NpcStepTest, StayingWinsAtTheBestPosition) {
  floor(kRoom);
  auto u = npc(3, 3);
  ai(*u).goal_cell = 5;
  va::order_list_t orders;
  // The target area is the unit's own cell, so no step can bring it closer. Staying queues no
  // order but still counts as a decision, which is why the goal is cleared.
  EXPECT_EQ(vl::step_toward_area(orders, *u, 1, 0, 0, {3, 3, 4, 4}), -1);
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(ai(*u).goal_cell, -1);
  EXPECT_EQ(vl::approach_area(orders, *u, 1, 0, 0, true, 0, {3, 3, 4, 4}, nullptr), -1);
  EXPECT_TRUE(orders.empty());
  EXPECT_TRUE(vl::step_toward_cell(orders, *u, 1, 0, 0, {3, 3})) << "a stay answers true";
  // Must move: the step that keeps closest.
  EXPECT_EQ(vl::step_toward_area(orders, *u, 1, 1, 0, {3, 3, 4, 4}), 1);
  EXPECT_EQ(orders.size(), 1u);
}

TEST_F(NpcStepTest, RoomsStepDiagonallyCorridorsOnlyOrthogonally) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    system->units.clear();
    floor(kRoom);
    auto u = npc(2, 2, seed * 0x9E3779B97F4A7C15ull);
    va::order_list_t orders;
    EXPECT_EQ(vl::step_toward_area(orders, *u, 1, 0, 0, {6, 6, 7, 7}), 1);
    // From (2, 2) the diagonal leaves 3 king moves to (6, 6). A straight step to the right or down
    // leaves 4.
    EXPECT_EQ(moved_direction(orders), 3) << "king moves: the diagonal is closest";
    u->place(2, 2);
    orders.clear();
    EXPECT_EQ(vl::approach_area(orders, *u, 1, 0, 0, true, 0, {6, 6, 7, 7}, nullptr), 1);
    EXPECT_EQ(moved_direction(orders), 3);

    floor(kCorridorField);
    u->place(2, 2);
    orders.clear();
    EXPECT_EQ(vl::step_toward_area(orders, *u, 1, 0, 0, {6, 5, 7, 6}), 1);
    const std::int32_t d = moved_direction(orders);
    // Diagonals are open on this floor, and direction 3 would leave the smallest orthogonal
    // distance: 5 against 6 for directions 2 and 4. Its absence shows that the approach leaves
    // diagonals out in corridors. The two straight steps tie, so the seed picks one.
    EXPECT_TRUE(d == 2 || d == 4) << d;
    u->place(2, 2);
    orders.clear();
    EXPECT_EQ(vl::approach_area(orders, *u, 1, 0, 0, true, -1, {6, 5, 7, 6}, nullptr), 1);
    const std::int32_t d2 = moved_direction(orders);
    EXPECT_TRUE(d2 == 2 || d2 == 4) << d2;
    // A room number given in a corridor plans with king moves.
    u->place(2, 2);
    orders.clear();
    EXPECT_EQ(vl::approach_area(orders, *u, 1, 0, 0, true, 0, {6, 5, 7, 6}, nullptr), 1);
    // Direction 3 leads to (3, 3) and direction 2 to (3, 2), both 3 king moves from (6, 5). The
    // orthogonal distance breaks the tie, 5 against 6, so the result does not depend on the seed.
    EXPECT_EQ(moved_direction(orders), 3);
  }
}

TEST_F(NpcStepTest, ASingleApproachOptionDrawsNothing) {
  // A dead end: only the way back is open.
  floor({"#####",
         "#...#",
         "###.#",
         "#####"});
  auto u = npc(3, 2);
  va::order_list_t orders;
  EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 0, true, -1, {1, 1, 2, 2}, nullptr), 1);
  EXPECT_EQ(moved_direction(orders), 0);
  // An untouched stream shows that a single option is not shuffled. Later decisions of the unit
  // would come out differently if it were.
  EXPECT_EQ(stream0(*u), kSeed);
  // Two options: the shuffle draws once.
  u->place(2, 1);
  orders.clear();
  EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 0, true, -1, {1, 1, 2, 2}, nullptr), 1);
  EXPECT_EQ(moved_direction(orders), 6);
  // Two entries need one draw. The goal (1, 1) lies to the left, so direction 6 wins whatever that
  // draw was.
  EXPECT_EQ(stream0(*u), testsupport::oracle::xorshift64(kSeed));
}

TEST_F(NpcStepTest, MarkedCellsRankLastWhenAvoided) {
  floor(kRoom);
  auto u = npc(3, 3);
  // Marks the cell directly between the unit at (3, 3) and the target at (5, 3).
  system->marker_object_cells = std::make_unique<std::vector<std::int32_t>>(std::vector<std::int32_t>{cell(4, 3)});
  va::order_list_t orders;
  EXPECT_EQ(vl::step_toward_area(orders, *u, 1, 1, 1, {5, 3, 6, 4}), 1);
  const std::int32_t d = moved_direction(orders);
  // Directions 1, 2 and 3 all end one king move from the target. Direction 2 would win on
  // orthogonal distance, 1 against 2, so the mark has to be compared before that distance.
  EXPECT_TRUE(d == 1 || d == 3) << "the marked cell straight ahead is avoided: " << d;
  u->place(3, 3);
  orders.clear();
  EXPECT_EQ(vl::step_toward_area(orders, *u, 1, 1, 0, {5, 3, 6, 4}), 1);
  EXPECT_EQ(moved_direction(orders), 2) << "not avoided: the straight step";
}

TEST_F(NpcStepTest, RoutesLeadOutOfTheRoomAndAlongPassages) {
  floor(kTwoRooms);
  // From room 1 towards room 2, the neighbours all blocked: the route's way
  // out is the corridor cell (4, 2).
  auto u = npc(3, 2);
  va::order_list_t orders;
  EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 1, false, 0, {9, 2, 10, 3}, nullptr), 1);
  // Room numbers start at 0: the room drawn with 1 is number 0 here. The step from (3, 2) to (4,
  // 2) leaves it for the corridor.
  EXPECT_EQ(moved_direction(orders), 2);
  // room -1 never takes the room-exit route, and with engage 1 there is no
  // direct approach.
  u->place(3, 1);
  orders.clear();
  EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 1, false, -1, {9, 2, 10, 3}, nullptr), 0);
  EXPECT_TRUE(orders.empty());
  // In the corridor: the passage's next cell towards the goal cell.
  u->place(5, 2);
  orders.clear();
  EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 1, false, -1, {8, 2, 9, 3}, nullptr), 1);
  // The corridor is used both ways: from (5, 2) towards (8, 2) the step goes right, and below,
  // from (8, 2) towards (5, 2), it goes left.
  EXPECT_EQ(moved_direction(orders), 2);
  u->place(8, 2);
  orders.clear();
  EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 1, false, -1, {5, 2, 6, 3}, nullptr), 1);
  EXPECT_EQ(moved_direction(orders), 6);
  // engage 0 ends in the direct approach.
  u->place(3, 1);
  orders.clear();
  EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 0, false, -1, {9, 2, 10, 3}, nullptr), 1);
  // Only the number of orders is checked, as this part is about the direct approach being tried at
  // all and not about where it leads.
  EXPECT_EQ(orders.size(), 1u);
}

TEST_F(NpcStepTest, PassageSegmentsListTheCellsStrictlyBetween) {
  floor(kTwoRooms);
  // A reference into the floor that the system holds, so the floor must not be rebuilt while it is
  // in use.
  const varune::stratum::implement_t& f = *system->stratum->get();
  const vl::passage_segment_t forward = vl::passage_segment(f, cell(4, 2), cell(8, 2), {});
  ASSERT_TRUE(forward.found);
  const std::vector<std::int32_t> between(forward.cells.begin(), forward.cells.end());
  const bool reversed = forward.reversed;
  const vl::passage_segment_t back = vl::passage_segment(f, cell(8, 2), cell(4, 2), {});
  ASSERT_TRUE(back.found);
  // Asking from the other end flips this flag. A caller needs it to know at which end of the list
  // the next cell lies.
  EXPECT_NE(back.reversed, reversed);
  std::vector<std::int32_t> sorted = between;
  // Sorted before comparing, so the test settles which cells are listed but not in what order.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::int32_t>{cell(5, 2), cell(6, 2), cell(7, 2)}));
  // A blocked cell between, a room cell, or one cell between.
  const std::vector<std::int32_t> blocked = {cell(6, 2)};
  EXPECT_FALSE(vl::passage_segment(f, cell(4, 2), cell(8, 2), blocked).found);
  // (3, 2) belongs to a room, so it cannot be the end of a passage.
  EXPECT_FALSE(vl::passage_segment(f, cell(3, 2), cell(8, 2), {}).found);
  const vl::passage_segment_t near = vl::passage_segment(f, cell(4, 2), cell(6, 2), {});
  EXPECT_TRUE(near.found);
  // Found with an empty list: with just one cell between the ends the list is left empty. A caller
  // must test found, as an empty list does not mean that there is no passage.
  EXPECT_TRUE(near.cells.empty());
}

// --- threats and blockers: basic attacks that strike the eight neighbours ---

class ApproachThreatTest : public NpcStepTest {
 protected:
  void SetUp() override {
    NpcStepTest::SetUp();
    // 0x220000F1: the eight cells around the unit, whatever it faces.
    range_file("{\"570425585\": {\"1\": [0, [0, -1, 1, -1, 1, 0, 1, 1, 0, 1, -1, 1, -1, 0, -1, -1]]}}");
    // The record is raw bytes, so it is zeroed first and then gets just the fields these tests
    // need: the id at byte 0, the range at byte 12 and the reach mode at byte 84.
    std::memset(attack.bytes, 0, sizeof attack.bytes);
    const std::int32_t id = 0x10000001, range = 0x220000F1;
    std::memcpy(attack.bytes, &id, 4);
    std::memcpy(attack.bytes + 12, &range, 4);
    attack.bytes[84] = 0x20;  // reach mode 2
  }
  void arm(vu::unit_t& u) {
    u.basic_skill = std::make_unique<vu::basic_skill_record_t>();
    // The unit owns its skill record but only points to the row, which belongs to the fixture and
    // is shared by all armed units. Units that are not armed this way get no attack from the
    // fixture.
    u.basic_skill->row = &attack;
  }
  varune::info::skillinf_t attack{};
};

// Towards (4, 1) from (4, 4): (4, 3) is closest orthogonally, (3, 3) and
// (5, 3) tie it in king moves; two opponents both cover (4, 3).
TEST_F(ApproachThreatTest, ThreatsRankBeforeOrAfterTheOrthogonalDistanceBySide) {
  floor(kRoom);
  struct case_t {
    const char* what;
    std::uint32_t mover;
    std::uint32_t opponents;
    bool dodges;
  };
  // The cell (4, 3) is 2 cells from the goal but struck by both opponents. (3, 3) and (5, 3) are 3
  // cells away in orthogonal distance and struck by one each. An enemy goes by 2 against 3 and
  // walks straight on, a valet goes by one threat against two and takes a diagonal.
  const case_t cases[] = {
      {"an enemy: orthogonal distance first", vu::foe_class1, vu::friend_valet, false},
      {"a valet: threats first", vu::friend_valet, vu::foe_class1, true},
  };
  for (const case_t& c : cases) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(c.what) + " seed " + std::to_string(seed));
      system->units.clear();
      auto u = npc(4, 4, seed * 0x9E3779B97F4A7C15ull, c.mover);
      arm(*u);
      arm(*put(c.opponents, 3, 2));
      arm(*put(c.opponents, 5, 2));
      va::order_list_t orders;
      EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 0, true, 0, {4, 1, 5, 2}, nullptr), 1);
      const std::int32_t d = moved_direction(orders);
      if (c.dodges)
        EXPECT_TRUE(d == 1 || d == 7) << d;
      else
        EXPECT_EQ(d, 0);
      // The area was put back before the step: it moved from (4, 4).
      const varune::stratum::int_point_t o = varune::stratum::dir_offset(d);
      // Reads the stored member and expects exactly one step from (4, 4). Rating a candidate moves
      // the unit's area for a moment, and an area left on the last candidate would show up here.
      EXPECT_EQ(u->has_area_t::area, (vu::area_t{4 + o.x, 4 + o.y, 5 + o.x, 5 + o.y}));
    }
  }
}

TEST_F(ApproachThreatTest, AnOpponentInTheCorridorKeepsOnlyStepsThatGetCloser) {
  floor(kCorridorField);
  struct case_t {
    const char* what;
    std::uint32_t in_the_way;
    std::int32_t goal_y;
    std::int32_t result;
    std::int32_t direction;
    bool blocked;
  };
  // The unit stands on (3, 3) with its right side taken. For the goal (6, 3) it is 3 away and the
  // free steps up, down and left all make that 4, so nothing is left. For (6, 2) it is 4 away and
  // the step up makes it 3. Something of its own side in the way does not restrict it.
  const case_t cases[] = {
      {"hittable, nothing closer", vu::friend_valet, 3, 0, -2, true},
      {"hittable, one step closer stays", vu::friend_valet, 2, 1, 0, true},
      {"not hittable: any step", vu::foe_class1, 3, 1, -1, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    system->units.clear();
    auto u = npc(3, 3);
    arm(*u);
    put(c.in_the_way, 4, 3);
    va::order_list_t orders;
    // Starts as the opposite of the expected value, so the check passes only if the call really
    // writes it.
    bool blocked = !c.blocked;
    EXPECT_EQ(vl::approach_area(orders, *u, 1, 1, 1, true, -1, {6, c.goal_y, 7, c.goal_y + 1}, &blocked), c.result);
    EXPECT_EQ(blocked, c.blocked);
    if (c.direction == -2) {
      EXPECT_TRUE(orders.empty());
    } else if (c.direction >= 0) {
      EXPECT_EQ(moved_direction(orders), c.direction);
    } else {
      EXPECT_EQ(orders.size(), 1u);
    }
  }
}

// --- stepping away, wandering and drawing back ---

TEST_F(NpcStepTest, SteppingAwayFromOnePointTakesTheFarthestNeighbour) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    system->units.clear();
    floor(kRoom);
    auto u = npc(3, 3, seed * 0x9E3779B97F4A7C15ull);
    ai(*u).goal_cell = 9;
    const std::vector<float_point_t> west = {{1.0f, 3.0f}};
    va::order_list_t orders;
    EXPECT_TRUE(vl::step_away_from_points(orders, *u, 1, west));
    const std::int32_t d = moved_direction(orders);
    // Moving to x = 4 makes the distance to (1, 3) three king moves, in any of the three rows. Up
    // and down leave it at two.
    EXPECT_TRUE(d == 1 || d == 2 || d == 3) << "king moves tie the three steps east: " << d;
    EXPECT_EQ(ai(*u).goal_cell, -1);
    // In a corridor the orthogonal metric makes the diagonals farthest.
    floor(kCorridorField);
    u->place(3, 3);
    orders.clear();
    EXPECT_TRUE(vl::step_away_from_points(orders, *u, 1, west));
    const std::int32_t c = moved_direction(orders);
    // (4, 2) and (4, 4) are 4 away in orthogonal distance, the straight step just 3. Unlike the
    // approach, stepping away does consider diagonals in a corridor.
    EXPECT_TRUE(c == 1 || c == 3) << c;
    // Two points on opposite sides: the larger distance grows.
    floor(kRoom);
    u->place(3, 3);
    orders.clear();
    const std::vector<float_point_t> both = {{1.0f, 3.0f}, {6.0f, 3.0f}};
    EXPECT_TRUE(vl::step_away_from_points(orders, *u, 1, both));
    const std::int32_t e = moved_direction(orders);
    // Each candidate is rated by its larger distance to the two points. To the left that is 4,
    // from (6, 3). To the right it is only 3, from (1, 3).
    EXPECT_TRUE(e == 5 || e == 6 || e == 7) << "away from the farther point (6, 3): " << e;
  }
  system->units.clear();
  floor(kRoom);
  auto u = npc(3, 3);
  va::order_list_t orders;
  EXPECT_FALSE(vl::step_away_from_points(orders, *u, 1, {}));
  // With no points there is nothing to flee from: the answer is false, and the stream is left
  // alone.
  EXPECT_EQ(stream0(*u), kSeed);
}

TEST_F(NpcStepTest, SteppingAwayFromAUnitAlsoFleesTheParty) {
  floor(kRoom);
  auto u = npc(3, 3);
  // The enemy at (1, 3) is the only other unit here, so the result matches that for the single
  // point (1, 3) in the test above.
  auto other = put(vu::foe_class1, 1, 3);
  va::order_list_t orders;
  EXPECT_TRUE(vl::step_away_from_unit(orders, *u, 1, *other));
  const std::int32_t d = moved_direction(orders);
  EXPECT_TRUE(d == 1 || d == 2 || d == 3) << d;
}

TEST_F(NpcStepTest, WanderingDrawsOneDoorwayThenShufflesFromTheStateAfter) {
  floor(kTwoRooms);
  const varune::stratum::implement_t& f = *system->stratum->get();
  // Number 1 is the room drawn with 2. Its doorways are corridor cells just outside it, one to the
  // west and one to the south.
  const std::vector<std::int32_t>& doors = f.room_exit_cells(1);
  ASSERT_EQ(doors.size(), 2u);
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    system->units.clear();
    auto u = npc(10, 2, seed * 0x9E3779B97F4A7C15ull);
    // A copy taken before the call. Drawing from it foretells the doorway without touching the
    // unit's own stream.
    varune::xorshift64_t copy = ai(*u).seeds[0];
    const std::int32_t k = varune::uniform_below(copy, static_cast<std::int32_t>(doors.size()));
    const std::int32_t door = doors[static_cast<std::size_t>(k)];
    va::order_list_t orders;
    EXPECT_TRUE(vl::room_wander_step(orders, *u, 1, 1));
    EXPECT_EQ(ai(*u).goal_cell, door);
    // The same step from the state after the draw.
    system->units.erase(u->id);
    auto twin = npc(10, 2);
    ai(*twin).seeds[0] = copy;
    const int_point_t p = f.point_of(door);
    va::order_list_t twin_orders;
    vl::step_toward_area(twin_orders, *twin, 1, 0, 1, {p.x, p.y, p.x + 1, p.y + 1});
    EXPECT_EQ(moved_direction(orders), moved_direction(twin_orders));
    // Equal final states show that wandering uses exactly one draw for the doorway and otherwise
    // just what the plain step uses.
    EXPECT_EQ(stream0(*u), stream0(*twin));
  }
}

TEST_F(NpcStepTest, WanderingPrefersTheDoorwayEnteredLongestAgo) {
  floor(kTwoRooms);
  const varune::stratum::implement_t& f = *system->stratum->get();
  const std::vector<std::int32_t> doors = f.room_exit_cells(1);
  ASSERT_EQ(doors.size(), 2u);
  auto u = npc(10, 2);
  vl::ai_t& a = ai(*u);
  // Every doorway remembered, the first one oldest.
  a.entrances.assign(doors.rbegin(), doors.rend());
  va::order_list_t orders;
  EXPECT_TRUE(vl::room_wander_step(orders, *u, 1, 1));
  // The doorways were stored back to front with the newest first, so the first doorway stands last
  // and counts as the one entered longest ago.
  EXPECT_EQ(a.goal_cell, doors.front());
  // A doorway not remembered is chosen.
  u->place(10, 2);
  a.goal_cell = -1;
  a.entrances.assign(doors.begin() + 1, doors.end());
  orders.clear();
  vl::room_wander_step(orders, *u, 1, 1);
  // The first doorway is left out of the memory here. One that was not entered yet goes before all
  // remembered ones.
  EXPECT_EQ(a.goal_cell, doors.front());
  // A goal outside the room's doorways is replaced in the same call.
  u->place(10, 2);
  // The cell (1, 1) lies in the other room and is no doorway of this one, so the old goal cannot
  // be kept.
  a.goal_cell = cell(1, 1);
  orders.clear();
  vl::room_wander_step(orders, *u, 1, 1);
  // Which doorway is chosen is left open. The binary search relies on the doorways being sorted by
  // cell number, as (8, 2) before (10, 4) is.
  EXPECT_TRUE(std::binary_search(doors.begin(), doors.end(), a.goal_cell)) << a.goal_cell;
  // A kept goal stays.
  const std::int32_t kept = a.goal_cell;
  vl::room_wander_step(orders, *u, 1, 1);
  EXPECT_EQ(a.goal_cell, kept);
  // No doorways: nothing.
  EXPECT_FALSE(vl::room_wander_step(orders, *u, 1, 7));
}

TEST_F(NpcStepTest, DrawingBackHeadsForTheNearestDoorwayNearerToTheUnit) {
  floor(kTwoRooms);
  const varune::stratum::implement_t& f = *system->stratum->get();
  const std::vector<std::int32_t>& doors = f.room_exit_cells(1);
  ASSERT_EQ(doors.size(), 2u);  // (8, 2) west and (10, 4) south
  auto u = npc(10, 2);
  auto other = put(vu::foe_class1, 9, 1);
  vl::ai_t& a = ai(*u);
  a.goal_cell = 77;
  va::order_list_t orders;
  // Both doorways: (10, 4) is nearer to the unit (4 against 10).
  EXPECT_TRUE(vl::room_retreat_step(orders, *u, 1, 1, *other));
  // The distances are squares. The west doorway (8, 2) is 4 from the unit but only 2 from the
  // other one, so heading there would bring the two together and it is ruled out.
  EXPECT_EQ(a.goal_cell, cell(10, 4));
  EXPECT_EQ(moved_direction(orders), 4);
  // The other unit on the unit's own cell: nothing qualifies.
  u->place(10, 2);
  other->place(10, 2);
  a.goal_cell = 77;
  orders.clear();
  // From the same cell each doorway is equally far for both, 4 against 4. A doorway has to be
  // strictly nearer to the unit, so none is left and the old goal stays.
  EXPECT_FALSE(vl::room_retreat_step(orders, *u, 1, 1, *other));
  EXPECT_EQ(a.goal_cell, 77);
  EXPECT_TRUE(orders.empty());
}

// --- reserved positions ---

class ReservedPlaceTest : public NpcStepTest {
 protected:
  // Stores a record under key 3 whichever class it has, so a test can place a record whose class
  // does not match its key. The store takes ownership and accepts several records under one key.
  void reserve(std::int32_t id, std::int32_t x, std::int32_t y, int kind_class = 3) {
    std::unique_ptr<vd::reserve_t<0>> r;
    if (kind_class == 3) {
      auto three = std::make_unique<vd::reserve_t<3>>();
      three->third = x;
      three->fourth = y;
      r = std::move(three);
    } else {
      auto two = std::make_unique<vd::reserve_t<2>>();
      two->third = x;
      r = std::move(two);
    }
    r->id = id;
    vd::dung2_store().pending.emplace(3, std::move(r));
  }
};

TEST_F(ReservedPlaceTest, OnlyABossIsPlacedAndOnlyByItsOwnKindThreeRecords) {
  floor(kRoom);
  auto plain = put(vu::foe_class1, 2, 2);
  auto boss = put(vu::foe_class1 | vu::foe_boss, 3, 3);
  auto other = put(vu::foe_class1 | vu::foe_boss, 5, 5);
  // Three records that must have no effect here: one for a unit that is not a boss, one that names
  // a different boss, and one that names this boss but is of another class.
  reserve(plain->id, 6, 6);
  reserve(other->id, 1, 1);
  reserve(boss->id, 6, 1, 2);  // another class under key 3
  EXPECT_FALSE(vl::reserved_position_guard(*plain));
  EXPECT_EQ(plain->has_area_t::area, (vu::area_t{2, 2, 3, 3}));
  EXPECT_FALSE(vl::reserved_position_guard(*boss));
  EXPECT_EQ(boss->has_area_t::area, (vu::area_t{3, 3, 4, 4}));
  // A null record under another key. The search for key 3 must get by without reading it.
  vd::dung2_store().pending.emplace(2, nullptr);
  reserve(boss->id, 4, 1);
  vl::position_guard_holder_t guard = vl::reserved_position_guard(*boss);
  ASSERT_TRUE(guard);
  EXPECT_EQ(boss->has_area_t::area, (vu::area_t{4, 1, 5, 2}));
  // Releasing puts the boss back on (3, 3) and empties the holder, which is why a second release
  // has nothing to do.
  vl::release_position_guard(guard);
  EXPECT_FALSE(guard);
  EXPECT_EQ(boss->has_area_t::area, (vu::area_t{3, 3, 4, 4}));
  vl::release_position_guard(guard);  // empty: nothing
  EXPECT_EQ(boss->has_area_t::area, (vu::area_t{3, 3, 4, 4}));
}

TEST_F(ReservedPlaceTest, TwoReservationsStillReturnTheUnitWhereItStood) {
  floor(kRoom);
  auto boss = put(vu::foe_class1 | vu::foe_boss, 3, 3);
  boss->size = 2;
  // Placed again because the area was made for the old size. It now covers {3, 3, 5, 5}.
  boss->place(3, 3);
  reserve(boss->id, 1, 1);
  reserve(boss->id, 5, 2);
  vl::position_guard_holder_t guard = vl::reserved_position_guard(*boss);
  ASSERT_TRUE(guard);
  EXPECT_EQ(boss->has_area_t::area, (vu::area_t{5, 2, 7, 4})) << "on the last one, its size kept";
  boss->place(6, 6);  // moved during the decision
  vl::release_position_guard(guard);
  // Both reservations were applied in turn, yet the unit returns to where it stood before the
  // first, not to (1, 1). The move to (6, 6) is overridden as well, so a position taken while the
  // guard is held does not last.
  EXPECT_EQ(boss->has_area_t::area, (vu::area_t{3, 3, 5, 5}));
}

TEST_F(ReservedPlaceTest, AUnitDestroyedDuringTheDecisionIsNotTouched) {
  floor(kRoom);
  auto boss = put(vu::foe_class1 | vu::foe_boss, 3, 3);
  reserve(boss->id, 1, 1);
  vl::position_guard_holder_t guard = vl::reserved_position_guard(*boss);
  ASSERT_TRUE(guard);
  // The system, the world and the local pointer each own the unit. All three have to let go before
  // it is really destroyed, and the guard must not keep it alive.
  system->units.erase(boss->id);
  world.units.erase(boss->id);
  boss.reset();
  vl::release_position_guard(guard);  // the sanitizer sees any touch
  EXPECT_FALSE(guard);
}

}  // namespace VARUNE_TEST_NS
