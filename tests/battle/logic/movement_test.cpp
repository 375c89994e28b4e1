// Removal of floor objects and units, walks, dashes and trading places.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <stdexcept>

#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/movement.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/lower_world.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
using unit_ptr = std::shared_ptr<testsupport::unit_double_t>;

// Runs the remove, walk, dash and swap actions on small text floors and checks what each leaves
// behind. The fixture owns the order, the item pool and the skill row, and the actions receive
// pointers to these. A test places units through the helpers, builds a row with a kind and two
// parameters, runs the action, then reads the units' areas, the combatant's walk request and the
// order's suborders. A walk only fills in the request, while dashes and swaps move units at once.
// The order keeps its contents between calls, so tests that loop over cases reset what they check.
class MovementTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor({
                                           "1111111",
                                           "1111111",
                                           "1111111",
                                           "1111111",
                                       })));
  }
  // Writes p1 at byte 32 and p2 at byte 36 of the raw row, so a test picks an action's kind and
  // parameters without loading any skill data.
  static skillinf_t row(std::int32_t kind, std::int32_t p1, std::int32_t p2 = 0) {
    skillinf_t r = skill(0x10000400, kind);
    varune::fld_detail::store_i32(r.bytes + 32, p1);
    varune::fld_detail::store_i32(r.bytes + 36, p2);
    return r;
  }
  // Registers the unit in system->units under its own id besides creating it in the world. Tests
  // that loop erase it from there again, so that the next case finds the cell free.
  unit_ptr unit(std::int32_t row_id, std::uint32_t type, std::int32_t x, std::int32_t y, std::int32_t dir = 4) {
    auto u = world.add(row_id, type, x, y, dir);
    system->units[u->id] = u;
    return u;
  }
  std::vector<varune::gameid::UNIT_ID> lower_ids() const {
    std::vector<varune::gameid::UNIT_ID> out;
    for (const auto& e : system->lowers.entries) out.push_back(e.object->id);
    return out;
  }
  // Gives the first erase suborder or null when there is none, so a caller has to check for null
  // before reading the ids.
  const vb::act::erase_actors_t* erased() const {
    for (const auto& so : order.suborders)
      if (const auto* e = dynamic_cast<const vb::act::erase_actors_t*>(so.get())) return e;
    return nullptr;
  }
  // Passes an empty target list on purpose: floor objects are picked from system->lowers by the
  // bits of p1 and by where the user stands, not from targets.
  bool remove_objects(const unit_ptr& u, std::int32_t p1) {
    vl::combatant_t c(u);
    const skillinf_t r = row(19, p1);
    vl::remove_t a(&order, &c, &pool, nullptr, &r, nullptr);
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }

  // A floor from text ('#' wall, '1' room); row 0 is y = 0.
  void floor(const std::vector<std::string>& rows) {
    // Swaps the whole holder, so a reference taken from the earlier floor must not be used
    // afterwards. Units keep the areas they had.
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(rows)));
  }
  // A valet of the battle's valet list.
  unit_ptr valet(std::int32_t x, std::int32_t y, double life = 10.0) {
    auto v = unit(0x100, vu::friend_valet, x, y);
    // The life is set before the valet enters the turn order. With 0.0 it becomes a body that is
    // still on the list.
    v->life_value = life;
    system->enter_turn_order(v);
    return v;
  }
  // Runs kind 51 (walk) or 20 (dash) for the user; the user's combatant
  // keeps the walk's request.
  bool move(std::int32_t kind, const unit_ptr& u, std::int32_t p1, std::int32_t p2 = 0, bool with_target = true) {
    // The combatant is a member and not a local because tests read its walk_request after this
    // call has returned.
    mover = std::make_unique<vl::combatant_t>(u);
    move_row = row(kind, p1, p2);
    // The target is a second combatant over the same unit, separate from the mover, so the request
    // can only be found on the mover.
    vl::combatant_t target(u);
    vl::combatant_list_t targets;
    // An empty list matters for the dash, whose answer follows the list: a gripping user gets true
    // with a target and false without one.
    if (with_target) targets.push_back(&target);
    std::unique_ptr<vl::action_t> a;
    if (kind == 51)
      a = std::make_unique<vl::walk_t>(&order, mover.get(), &pool, nullptr, &move_row, nullptr);
    else
      a = std::make_unique<vl::dash_t>(&order, mover.get(), &pool, nullptr, &move_row, nullptr);
    // The cast is to a reference, so an action without this interface throws std::bad_cast instead
    // of being called through a null pointer.
    return dynamic_cast<vl::has_global_before_compute_t&>(*a).global_before_compute(targets);
  }
  template <class T>
  std::vector<const T*> suborders() const { return testsupport::parts_of<T>(order); }
  // Gives the top-left corner only. For a unit of two by two cells the other three cells have to
  // be worked out from it.
  static std::pair<int, int> at(const unit_ptr& u) { return {u->area()->x0, u->area()->y0}; }

  testsupport::lower_world_t lowers;
  vb::act::action_t order;
  vl::item_pool_t pool;
  std::unique_ptr<vl::combatant_t> mover;
  skillinf_t move_row{};
};

// A unit whose area read throws once the watched unit stands on the
// watched cell: a fault in the middle of a look-ahead.
class tripwire_t : public testsupport::unit_double_t {
 public:
  using unit_double_t::unit_double_t;
  // The watched unit must be another unit: its area is read through the same virtual call, so
  // watching itself would recurse without end. With nothing watched this is a plain area read.
  const vu::area_t* area() const override {
    if (watched && watched->area()->x0 == cell.first && watched->area()->y0 == cell.second)
      throw std::runtime_error("tripwire");
    return unit_double_t::area();
  }
  std::shared_ptr<vu::unit_t> watched;
  std::pair<int, int> cell;
};

// Row 1 is open from x = 1 to 7. Row 2 is cut by the wall at x = 5, which leaves x = 1 to 4 and x
// = 6 to 7.
const std::vector<std::string> kRoom = {
    "#########",
    "#1111111#",
    "#1111#11#",
    "#########",
};

TEST_F(MovementTest, RemoveTakesTheKindsP1Names) {
  auto k3 = lowers.add_trap(0x301, 0, 0);
  auto k12 = lowers.add_trap(0x300, 1, 0);
  auto k4 = lowers.add_lower(0x302, 2, 0);
  auto k5 = lowers.add_trap(0x303, 3, 0);
  // This object and the later item share row 0x310. They differ in that this one lies on the
  // trap's cell (5, 1) and the item lies alone on (4, 0), so the trap explains why one stays and
  // the other goes.
  auto guarded = lowers.add_lower(0x310, 5, 1);
  auto trap = lowers.add_trap(0x304, 5, 1);
  auto item = lowers.add_lower(0x310, 4, 0);
  for (const auto& o : std::vector<std::shared_ptr<vu::lower_t>>{k3, k12, k4, k5, item, guarded, trap}) system->lowers.add(o);
  // Taken after all objects were added, so a different value at the end comes from the removal
  // itself.
  const auto version = system->lowers.version;
  auto u = unit(0x100, vu::friend_player, 6, 3);
  EXPECT_TRUE(remove_objects(u, 0x30));
  // The item on a kind-5 trap's cell is kept while the user is off traps.
  EXPECT_EQ(lower_ids(), (std::vector<varune::gameid::UNIT_ID>{k3->id, k12->id, k4->id, guarded->id, trap->id}));
  ASSERT_NE(erased(), nullptr);
  // The ids are expected in the order in which the objects were added: k5 before the item.
  EXPECT_EQ(erased()->units, (std::vector<varune::gameid::UNIT_ID>{k5->id, item->id}));
  EXPECT_NE(system->lowers.version, version);
}

// Uses the same p1 of 0x30 as the test above, but the user now stands on the trap at (2, 2). The
// item beside the user goes, although it lies on a trap cell, while the trap and the lone item at
// (4, 2) stay. Standing on the trap turns the choice around.
TEST_F(MovementTest, RemoveOnAKind5TrapTakesOnlyTheUsersCell) {
  auto under = lowers.add_trap(0x304, 2, 2);
  auto item_here = lowers.add_lower(0x310, 2, 2);
  auto item_there = lowers.add_lower(0x310, 4, 2);
  for (const auto& o : std::vector<std::shared_ptr<vu::lower_t>>{under, item_here, item_there}) system->lowers.add(o);
  auto u = unit(0x100, vu::friend_player, 2, 2);
  EXPECT_TRUE(remove_objects(u, 0x30));
  EXPECT_EQ(lower_ids(), (std::vector<varune::gameid::UNIT_ID>{under->id, item_there->id}));
}

TEST_F(MovementTest, RemoveUnitRefusesFriendsAndBosses) {
  auto u = unit(0x100, vu::friend_player, 0, 0);
  vl::combatant_t user(u);
  const skillinf_t r = row(19, 0x02);
  vl::remove_t a(&order, &user, &pool, nullptr, &r, nullptr);
  struct case_t {
    std::uint32_t type;
    bool removed;
  };
  // Type 0 and an ordinary enemy can be removed, a valet and a boss cannot. Every case gets a part
  // with the same outcome, so the type alone decides.
  for (const case_t c : {case_t{0, true}, {vu::friend_valet, false}, {vu::foe_boss, false}, {vu::foe_class1, true}}) {
    SCOPED_TRACE(c.type);
    // The order is shared by all cases. Without this the count of one or zero suborders below
    // would include those of earlier cases.
    order.suborders.clear();
    auto t = unit(0x100, c.type, 3, 3);
    vl::combatant_t target(t);
    vb::act::unit_t part(*t);
    part.outcome = 2;
    EXPECT_EQ(a.apply(part, target), c.removed);
    // The lowest 32-bit value is written as a subtraction because the literal 2147483648 does not
    // fit an int before the minus sign is applied. A refused unit keeps 0.
    EXPECT_EQ(part.doa_value, c.removed ? -2147483647 - 1 : 0);
    EXPECT_EQ(order.suborders.size(), c.removed ? 1u : 0u);
    if (c.removed) {
      const auto* hide = dynamic_cast<const vb::act::hide_actor_t*>(order.suborders[0].get());
      ASSERT_NE(hide, nullptr);
      EXPECT_EQ(hide->unit, t->id);
    }
    // Each case puts its unit on (3, 3), so the last one has to leave the system first.
    system->units.erase(t->id);
  }
}

TEST_F(MovementTest, SwapWithATwoByTwoTarget) {
  // The target covers x = 0 and 1, and the user stands right beside it at x = 2.
  auto t = unit(0x101, 0, 0, 0, 4);
  auto u = unit(0x100, vu::friend_player, 2, 0, 2);
  vl::combatant_t user(u);
  vl::combatant_t target(t);
  EXPECT_EQ(vl::swap_verdict(*u, *t), 0);
  const skillinf_t r = row(49, 0, 1);
  vl::swap_t a(&order, &user, &pool, nullptr, &r, nullptr);
  vb::act::unit_t part(*t);
  EXPECT_TRUE(a.apply(part, target));
  EXPECT_EQ(std::make_pair(u->area()->x0, u->area()->y0), std::make_pair(0, 0));
  EXPECT_EQ(u->dir, 6);
  // Exchanging corners would put the target at x = 2 and leave a gap at x = 1. It goes to x = 1
  // instead, so the pair still fills x = 0 to 2 with the user now on the left.
  EXPECT_EQ(std::make_pair(t->area()->x0, t->area()->y0), std::make_pair(1, 0));
  // Each unit ends up facing the way it travelled: the user went left and faces 6, the target went
  // right and faces 2.
  EXPECT_EQ(t->dir, 2);
  EXPECT_EQ(part.turned_dir, 2);
  EXPECT_EQ(part.to.x0, 1);
  ASSERT_EQ(order.suborders.size(), 1u);
  EXPECT_NE(dynamic_cast<const vb::act::dash_actor_t*>(order.suborders[0].get()), nullptr);
}

TEST_F(MovementTest, WalkPlansAlongTheFacingUpToAWall) {
  floor(kRoom);
  struct case_t {
    std::int32_t p1;
    std::int32_t y;
    std::int32_t distance;  // 0: no walk
  };
  // Row 2 has a wall at x = 5; INT_MAX ends at the floor's edge at once.
  for (const case_t c : {case_t{3, 2, 3}, {6, 2, 3}, {2, 2, 2}, {0, 2, 0}, {-4, 1, 0}, {INT_MAX, 1, 6}}) {
    SCOPED_TRACE(c.p1);
    auto u = unit(0x100, vu::friend_player, 1, c.y, 2);
    // With p1 = INT_MAX a loop that counted every requested step would run about two billion
    // times. The one-second limit shows that planning ends at the first blocked cell.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(move(51, u, c.p1), c.distance != 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(at(u), std::make_pair(1, c.y)) << "the walk is only planned";
    if (c.distance == 0) {
      EXPECT_EQ(mover->walk_request, nullptr);
    } else {
      ASSERT_NE(mover->walk_request, nullptr);
      // Holds the distance that can be walked, not p1. From x = 1 in row 2 a request for 6 is cut
      // to 3, because x = 4 is the last cell before the wall.
      EXPECT_EQ(mover->walk_request->steps_left, c.distance);
      EXPECT_TRUE(mover->walk_request->armed);
      EXPECT_EQ(std::make_pair(mover->walk_request->last_x, mover->walk_request->last_y), std::make_pair(1, c.y));
      EXPECT_TRUE(mover->walk_request->placements.empty());
    }
    // All cases start from x = 1, so a unit left behind would stand in the way of the next one.
    system->units.erase(u->id);
  }
}

TEST_F(MovementTest, WalkTradesPlacesWithValetsOnTheWay) {
  floor(kRoom);
  auto u = unit(0x100, vu::friend_player, 1, 1, 2);
  auto v = valet(3, 1);
  auto w = valet(4, 1);
  // Both valets trade places in turn: the walker reaches (4, 1), they end
  // one cell back each.
  ASSERT_TRUE(move(51, u, 3));
  EXPECT_EQ(mover->walk_request->steps_left, 3);
  using placements_t = std::map<varune::gameid::UNIT_ID, std::pair<std::int32_t, std::int32_t>>;
  // The second step takes the walker from (2, 1) to (3, 1) and sends v back to (2, 1). The third
  // takes it to (4, 1) and sends w back to (3, 1). The request stores these final cells by unit
  // id.
  EXPECT_EQ(mover->walk_request->placements, (placements_t{{v->id, {2, 1}}, {w->id, {3, 1}}}));
  // The trades were tried on the real units and then undone, so all three still stand where they
  // began.
  EXPECT_EQ(at(u), std::make_pair(1, 1));
  EXPECT_EQ(at(v), std::make_pair(3, 1));
  EXPECT_EQ(at(w), std::make_pair(4, 1));
}

TEST_F(MovementTest, WalkEndingOnAValetBodyStopsShort) {
  floor(kRoom);
  auto u = unit(0x100, vu::friend_player, 1, 1, 2);
  auto body = valet(3, 1, 0.0);  // on the valet list, nobody to trade with
  ASSERT_TRUE(move(51, u, 2));
  // Two steps would end on the body's cell (3, 1). A body does not trade places, so the plan ends
  // one cell earlier, on (2, 1).
  EXPECT_EQ(mover->walk_request->steps_left, 1);
  EXPECT_TRUE(mover->walk_request->placements.empty());
  EXPECT_EQ(at(body), std::make_pair(3, 1));
}

TEST_F(MovementTest, GrippingUserOnlyLogs) {
  floor(kRoom);
  testsupport::load_battle_texts({{2, {{223, "<unit> is gripping"}}}});
  auto u = unit(0x100, vu::friend_player, 1, 1, 2);
  // Having a hug object at all is what makes the unit count as gripping; its contents are left at
  // their defaults.
  u->hug = std::make_shared<vu::hug_t>();
  EXPECT_FALSE(move(51, u, 3));
  EXPECT_EQ(mover->walk_request, nullptr);
  EXPECT_TRUE(move(20, u, 3)) << "a dash answers by its target list";
  EXPECT_FALSE(move(20, u, 3, 0, false));
  EXPECT_EQ(at(u), std::make_pair(1, 1));
  const auto lines = suborders<vb::act::show_log_t<0>>();
  // One line for each of the three calls, including the dash without targets: the message does not
  // depend on the answer. The order was not cleared in between, so they add up.
  ASSERT_EQ(lines.size(), 3u);
  for (const auto* line : lines) {
    EXPECT_EQ(line->timing, 3);
    EXPECT_NE(std::string(line->text.c_str()).find("is gripping"), std::string::npos);
  }
  // The loaded texts outlive the fixture, so they are dropped here to keep them from later tests.
  varune::bt_text_reset();
}

TEST_F(MovementTest, WalkTrialIsUndoneWhenItFails) {
  floor(kRoom);
  auto u = unit(0x100, vu::friend_player, 1, 1, 2);
  auto v = valet(3, 1);
  // Built by hand because unit() makes plain doubles, whose area read cannot throw.
  vu::object_init_t init;
  init.system = system.get();
  init.id = varune::gameid::unit_id_of_serial(900);
  init.row = world.rows.find(0x100);
  init.x = 7;
  init.z = 2;
  auto wire = std::make_shared<tripwire_t>(init);
  system->units[wire->id] = wire;
  // Throws once the walker has traded places with the valet.
  wire->watched = u;
  wire->cell = {3, 1};
  // The walker reaches (3, 1) on its second step and v moves to (2, 1). Looking for the third step
  // reads the wire's area and throws, at a moment when both units are away from their own cells.
  EXPECT_THROW(move(51, u, 4), std::runtime_error);
  wire->watched.reset();
  // The exception leaves the action, yet both units are back: the undo has to run on this way out
  // as well, not just after a finished trial.
  EXPECT_EQ(at(u), std::make_pair(1, 1));
  EXPECT_EQ(at(v), std::make_pair(3, 1));
}

TEST_F(MovementTest, DashBackwardsKeepsTheFacing) {
  floor(kRoom);
  auto u = unit(0x100, vu::friend_player, 4, 1, 2);
  EXPECT_TRUE(move(20, u, -2, 1));
  // Facing 2 with p1 = -2 means two cells to the left, from x = 4 to x = 2.
  EXPECT_EQ(at(u), std::make_pair(2, 1));
  EXPECT_EQ(u->dir, 2);
  EXPECT_EQ(order.user.to.x0, 2);
  // The path has one entry for each cell entered, here x = 3 and then x = 2. The starting cell is
  // not part of it.
  ASSERT_EQ(order.user.path.size(), 2u);
  EXPECT_EQ(order.user.path[0].first.x0, 3);
  EXPECT_EQ(order.user.path[1].first.x0, 2);
  const auto dashes = suborders<vb::act::dash_actor_t>();
  ASSERT_EQ(dashes.size(), 1u);
  EXPECT_EQ(std::make_pair(dashes[0]->cell_x, dashes[0]->cell_y), std::make_pair(2, 1));
  // The suborder carries the facing, which stays 2, and not the direction of travel, which was 6.
  EXPECT_EQ(dashes[0]->direction, 2);
  EXPECT_TRUE(dashes[0]->camera);
  EXPECT_EQ(dashes[0]->unit, u->id);
}

TEST_F(MovementTest, DashStopsBeforeTheAimAreaAndAtTheFloorsEnd) {
  floor(kRoom);
  struct case_t {
    std::int32_t p1;
    vb::act::rect_t aim;
    std::int32_t end_x;
  };
  // INT_MIN dashes backwards to the wall at once.
  for (const case_t c : {case_t{5, {5, 1, 6, 2}, 4}, {5, {0, 0, 0, 0}, 7}, {INT_MIN, {0, 0, 0, 0}, 1},
                         {INT_MAX, {7, 0, 9, 9}, 6}}) {
    SCOPED_TRACE(c.p1);
    order.user.path.clear();
    // Aim areas exclude their right and bottom edges, so {5, 1, 6, 2} is the single cell (5, 1)
    // and stops the dash at x = 4. The all-zero area covers no cell, and the dash from x = 3 then
    // runs on to x = 7 before the wall.
    order.aim_area = c.aim;
    auto u = unit(0x100, vu::friend_player, 3, 1, 2);
    const auto started = std::chrono::steady_clock::now();
    move(20, u, c.p1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(at(u), std::make_pair(c.end_x, 1));
    EXPECT_TRUE(suborders<vb::act::dash_actor_t>().empty()) << "p2 = 0 shows no dash";
    system->units.erase(u->id);
  }
}

TEST_F(MovementTest, DashPushesValetsOffTheCellsTheyShare) {
  floor(kRoom);
  auto u = unit(0x100, vu::friend_player, 1, 1, 2);
  auto v = valet(3, 1);
  auto w = valet(2, 1);
  system->rank_map[v->id] = {0, false};
  system->rank_map[w->id] = {1, false};
  // The player lands on v's cell; v steps back onto w's cell (it may pass
  // w) and, sharing it, once more onto the cell the player left.
  move(20, u, 2, 1);
  EXPECT_EQ(at(u), std::make_pair(3, 1));
  EXPECT_EQ(at(v), std::make_pair(1, 1));
  EXPECT_EQ(at(w), std::make_pair(2, 1));
  ASSERT_EQ(order.extra_units.size(), 1u);
  // v stepped twice, from x = 3 to 2 and then to 1, but has a single entry with its first and last
  // cell. w has none, as it ended where it started.
  const auto& moved = order.extra_units.at(static_cast<std::int32_t>(v->id));
  EXPECT_EQ(std::make_pair(moved.from.x0, moved.to.x0), std::make_pair(3, 1));
  const auto dashes = suborders<vb::act::dash_actor_t>();
  ASSERT_EQ(dashes.size(), 2u);
  // The pushed valet gets its own dash straight to its final cell, without the camera that the
  // user's dash asks for.
  EXPECT_EQ(dashes[1]->unit, v->id);
  EXPECT_EQ(std::make_pair(dashes[1]->cell_x, dashes[1]->cell_y), std::make_pair(1, 1));
  EXPECT_FALSE(dashes[1]->camera);
}

TEST_F(MovementTest, SwapRefusals) {
  auto u = unit(0x100, vu::friend_player, 2, 2);
  auto far = unit(0x100, 0, 5, 2);
  // The rock touches the user just as the allowed unit does, so its refusal comes from being
  // static and not from distance.
  auto rock = unit(0x102, 0, 3, 2);
  auto near = unit(0x100, 0, 2, 3);
  EXPECT_FALSE(vl::swap_allowed(*u, *u));
  EXPECT_FALSE(vl::swap_allowed(*u, *far)) << "not touching";
  EXPECT_FALSE(vl::swap_allowed(*u, *rock)) << "static";
  EXPECT_TRUE(vl::swap_allowed(*u, *near));
  near->hug = std::make_shared<vu::hug_t>();
  EXPECT_FALSE(vl::swap_allowed(*u, *near)) << "gripping";
  EXPECT_EQ(vl::swap_verdict(*u, *near), 2);
  // The fit test puts both units back.
  near->hug.reset();
  vl::swap_positions(*u, *near);
  EXPECT_EQ(std::make_pair(u->area()->x0, u->area()->y0), std::make_pair(2, 2));
  EXPECT_EQ(std::make_pair(near->area()->x0, near->area()->y0), std::make_pair(2, 3));
  // A target the hit test holds in place stays.
  vl::combatant_t user(u);
  vl::combatant_t target(near);
  // The flag sits on the combatant and not on the unit, so swap_allowed(*u, *near) knows nothing
  // of it and apply has to check it on its own.
  target.held_in_place = true;
  const skillinf_t r = row(49, 0, 1);
  vl::swap_t a(&order, &user, &pool, nullptr, &r, nullptr);
  vb::act::unit_t part(*near);
  EXPECT_FALSE(a.apply(part, target));
  EXPECT_EQ(std::make_pair(u->area()->x0, u->area()->y0), std::make_pair(2, 2));
  target.held_in_place = false;
  // The same action, part and target succeed once the flag is cleared, so the flag was the only
  // reason for the refusal.
  EXPECT_TRUE(a.apply(part, target));
}

}  // namespace VARUNE_TEST_NS
