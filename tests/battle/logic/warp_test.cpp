// The warp: who goes along, where each lands, the gate and kind-4 traps,
// the distance filter, the messages and the marks it leaves.
#include <stdexcept>

#include "battle/logic/actions/warp.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/geometry.h"
#include "stratum/floor.h"
#include "tests/battle/logic/item_action_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;
using point_t = varune::stratum::int_point_t;

// A row of placement kind 1: units stand in each other's way.
unit_row_t standing(std::int32_t id, std::int32_t type_id) {
  unit_row_t r(id, type_id);
  varune::fld_detail::store_i32(r.row.bytes + 12, 1);
  return r;
}
// A floor-object row: kind (byte 12) and the exit mark (byte 20).
unit_row_t object_row(std::int32_t id, std::int32_t kind, std::int32_t mark = 0) {
  unit_row_t r(id, 0);
  varune::fld_detail::store_i32(r.row.bytes + 12, kind);
  varune::fld_detail::store_i32(r.row.bytes + 20, mark);
  return r;
}

// Builds the skill row of a warp. The mode at byte 36 picks the destination: 0 a random place, 1
// the gate trap, 2 a trap of kind 4. The value at byte 32 picks the message when a unit warps
// itself, and bit 0x02 of byte 85 turns that special message off.
skillinf_t warp_row(std::int32_t mode, std::int32_t p1 = 0, std::uint8_t b85 = 0) {
  skillinf_t r = skill(0x100000C0, 7, {{85, b85}});
  varune::fld_detail::store_i32(r.bytes + 32, p1);
  varune::fld_detail::store_i32(r.bytes + 36, mode);
  return r;
}

// 18 by 10 cells with a wall all round, so units can stand at x 1 to 16 and y 1 to 8.
const std::vector<std::string> kRoom = {
    "##################",
    "#1111111111111111#",
    "#1111111111111111#",
    "#1111111111111111#",
    "#1111111111111111#",
    "#1111111111111111#",
    "#1111111111111111#",
    "#1111111111111111#",
    "#1111111111111111#",
    "##################",
};

class WarpTest : public ItemActionTest {
 protected:
  // Puts a newly built floor in place of the old one. The seed is fixed, so the same rows are
  // built with the same seed on every call. The ASSERT leaves only this helper, not the test that
  // called it.
  void floor(const std::vector<std::string>& rows) {
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(rows)));
  }
  // The player needs its controller: a warp of the player records there which traps it stepped
  // off.
  std::shared_ptr<testsupport::unit_double_t> player_at(std::int32_t x, std::int32_t y) {
    auto p = unit(hero, vu::friend_player, x, y, 100.0, vu::unit_class_t::player);
    p->pc_controller = std::make_shared<vl::pc_t>();
    return p;
  }
  // Built with 40 life and overwritten afterwards, so a valet given 0 is dead but otherwise set up
  // like a living one. It is also entered in the turn order, which enemy_at does not do.
  std::shared_ptr<testsupport::unit_double_t> valet_at(std::int32_t x, std::int32_t y, double life = 40.0) {
    auto v = unit(pixie, vu::friend_valet, x, y, 40.0, vu::unit_class_t::valet);
    v->life_value = life;
    system->enter_turn_order(v);
    return v;
  }
  std::shared_ptr<testsupport::unit_double_t> enemy_at(std::int32_t x, std::int32_t y) {
    return unit(imp, vu::foe_class1, x, y, 30.0, vu::unit_class_t::enemy);
  }
  // The serial gives every trap an id of its own, even when two share a row and a cell. The trap's
  // number travels in dir and the ext mark in the first seed. init.row is a pointer into the row
  // passed in, so callers hand over the fixture's rows and not temporaries.
  std::shared_ptr<vu::ltrap_t> trap_at(const unit_row_t& row, std::int32_t x, std::int32_t y, std::int32_t no = 0,
                                       bool ext = false) {
    vu::object_init_t init;
    init.id = varune::gameid::unit_id_of_serial(5000 + trap_serial++);
    init.row = &row.row;
    init.x = x;
    init.z = y;
    init.dir = no;
    init.seeds[0] = ext ? 1u : 0u;
    auto trap = std::make_shared<vu::ltrap_t>(init);
    system->lowers.add(trap);
    return trap;
  }
  // One warp of the target with its own part; the log's text ids.
  std::vector<int> warp(vl::combatant_t& by, const std::shared_ptr<vu::unit_t>& target, const skillinf_t& row) {
    // A new order for each call, so the returned ids belong to this warp alone. apply is called
    // directly, without global_before_compute, so no party member joins and only the given target
    // is warped.
    vb::act::action_t local;
    vl::combatant_t at(target);
    vl::warp_t action(&local, &by, &pool, nullptr, &row, nullptr);
    // The part is added before its reference is taken for apply; adding another one later could
    // move the parts in memory.
    local.targets.emplace_back(*target);
    EXPECT_TRUE(action.apply(local.targets.back(), at));
    return text_ids(local);
  }
  // The first corner of the area, which is the whole position for units of one cell.
  static point_t at(const vu::unit_t& u) { return {u.has_area_t::area.x0, u.has_area_t::area.y0}; }

  unit_row_t hero = standing(0x200, 11);
  unit_row_t imp = standing(0x201, 77);
  unit_row_t pixie = standing(0x202, 78);
  unit_row_t kind4 = object_row(0x700, 4);
  unit_row_t gate = object_row(0x701, 3, 2);
  std::int32_t trap_serial = 0;
};

TEST_F(WarpTest, ThePartyGoesAlongOnlyWhenItIsTouched) {
  floor(kRoom);
  auto player = player_at(4, 4);
  auto v1 = valet_at(5, 4);
  auto v2 = valet_at(6, 4);
  auto dead = valet_at(7, 4, 0.0);
  auto e = enemy_at(5, 5);
  auto by = combatant(player);
  const skillinf_t row = warp_row(0);
  {
    vl::warp_t action(&order, by.get(), &pool, nullptr, &row, nullptr);
    auto ec = combatant(e);
    vl::combatant_list_t targets{ec.get()};
    EXPECT_TRUE(action.global_before_compute(targets));
    EXPECT_EQ(targets.size(), 1u) << "an enemy alone";
  }
  // A companion: the player and every living companion join, the player
  // first, then the valet list's order; others keep theirs at the end.
  vl::warp_t action(&order, by.get(), &pool, nullptr, &row, nullptr);
  auto ec = combatant(e);
  auto v2c = combatant(v2);
  // Only the enemy and the second valet are given. The valet brings in the player and the first
  // valet; the party comes first in the list's order, the enemy moves to the end, and the dead
  // valet is left out.
  vl::combatant_list_t targets{ec.get(), v2c.get()};
  EXPECT_TRUE(action.global_before_compute(targets));
  std::vector<vu::unit_t*> units;
  for (auto* c : targets) units.push_back(c->unit.get());
  EXPECT_EQ(units, (std::vector<vu::unit_t*>{player.get(), v1.get(), v2.get(), e.get()}));
  // Every party unit a target already: nothing is appended, the order stays.
  vl::warp_t again(&order, by.get(), &pool, nullptr, &row, nullptr);
  auto pc = combatant(player), v1c = combatant(v1);
  vl::combatant_list_t all{ec.get(), v2c.get(), pc.get(), v1c.get()};
  EXPECT_TRUE(again.global_before_compute(all));
  EXPECT_EQ(all, (vl::combatant_list_t{ec.get(), v2c.get(), pc.get(), v1c.get()}));
  // Only dead targets: false.
  auto dc = combatant(dead);
  vl::combatant_list_t none{dc.get()};
  vl::warp_t third(&order, by.get(), &pool, nullptr, &row, nullptr);
  // The dead valet is a companion and could bring the party in, so everyone else is made dead too.
  // Otherwise a living member might join and turn the answer to true.
  e->life_value = 0.0;
  player->life_value = 0.0;
  v1->life_value = 0.0;
  v2->life_value = 0.0;
  EXPECT_FALSE(third.global_before_compute(none));
}

TEST_F(WarpTest, AnEnemyWarpedAtRandomLeavesThePartyWhereItIs) {
  floor(kRoom);
  auto player = player_at(4, 4);
  auto v1 = valet_at(6, 4);
  auto e = enemy_at(5, 4);
  auto by = combatant(player);
  // The warp generator is given a known state only to show that it is untouched afterwards: a
  // random warp does not draw from it.
  const std::uint32_t seed = 4321u;
  state(vl::dungeon_random_t::warp) = seed;
  EXPECT_EQ(warp(*by, e, warp_row(0)), std::vector<int>{132});
  EXPECT_EQ(at(*player), (point_t{4, 4}));
  EXPECT_EQ(at(*v1), (point_t{6, 4}));
  // The enemy's cell is {5, 4, 6, 5}. Grown by 3 on each side it becomes {2, 1, 9, 8}, and the
  // landing cell has to lie outside that.
  EXPECT_GT(varune::battle::step::cell_rect_distance({2, 1, 9, 8}, at(*e)), 0) << "outside the area grown by 3";
  EXPECT_EQ(state(vl::dungeon_random_t::warp), seed) << "no draw of the warp generator";
  bool noted = false;
  for (const auto& w : varune::battle::step::relocated_units())
    if (w.lock() == e) noted = true;
  EXPECT_TRUE(noted);
}

TEST_F(WarpTest, AFollowerLandsBesideTheMemberMovedBeforeIt) {
  floor(kRoom);
  auto player = player_at(12, 4);
  auto v1 = valet_at(2, 2);
  v1->dir = 2;  // facing right: searched on the left
  auto by = combatant(player);
  vb::act::action_t local;
  // The order of the parts matters: the valet is placed next to the member of the part before its
  // own. The player is not warped here and simply stands at (12, 4), so the valet, facing right,
  // lands one cell to the left at (11, 4).
  local.targets.emplace_back(*player);
  local.targets.emplace_back(*v1);
  const skillinf_t row = warp_row(0);
  vl::warp_t action(&local, by.get(), &pool, nullptr, &row, nullptr);
  vl::combatant_t vc(v1);
  ASSERT_TRUE(action.apply(local.targets[1], vc));
  EXPECT_EQ(at(*v1), (point_t{11, 4}));
  // The landing place is also written into the valet's own part, not only to the unit.
  EXPECT_EQ(local.targets[1].to.x0, 11);
}

TEST_F(WarpTest, ASingleKindFourTrap) {
  floor(kRoom);
  auto player = player_at(2, 2);
  auto by = combatant(player);
  auto e = enemy_at(3, 7);
  auto trap = trap_at(kind4, 12, 5);
  // Free: the unit lands on it.
  warp(*by, e, warp_row(2));
  EXPECT_EQ(at(*e), (point_t{12, 5}));
  // Taken: a free cell of the first ring, by the warp generator over the
  // sorted cells (y, then x).
  e->place(3, 7);
  auto blocker = enemy_at(12, 5);
  const std::uint32_t seed = 2024u;
  // Set right before the second warp, so the state checked at the end is exactly one step from
  // this seed.
  state(vl::dungeon_random_t::warp) = seed;
  warp(*by, e, warp_row(2));
  // The eight cells around (12, 5) are all floor and all free, so none drops out. They are listed
  // row by row because the drawn number is an index into that order; any other order would expect
  // the wrong cell.
  std::vector<point_t> ring;
  for (std::int32_t y = 4; y <= 6; ++y)
    for (std::int32_t x = 11; x <= 13; ++x)
      if (!(x == 12 && y == 5)) ring.push_back({x, y});
  // One draw: the generator takes a single step, its lowest bit is shifted out and the rest is
  // taken modulo the number of cells.
  const std::uint32_t s = oracle::xorshift32(seed);
  EXPECT_EQ(at(*e), ring[(s >> 1) % ring.size()]);
  EXPECT_EQ(state(vl::dungeon_random_t::warp), s);
}

TEST_F(WarpTest, APlayerThatOnlyMeetsItsOwnCellStaysAndIsMarked) {
  // Three cells in a row: the trap's own cell and its neighbour hold enemies, which leaves the
  // player's cell as the only one to find. The warp still succeeds and logs its usual text, and
  // the mark of -1 tells that the player did not move. The mark is cleared first so that -1 must
  // come from this warp.
  floor({"#####", "#111#", "#####"});
  auto player = player_at(1, 1);
  auto by = combatant(player);
  trap_at(kind4, 3, 1);
  enemy_at(3, 1);
  enemy_at(2, 1);
  system->player_warp_mark = 0;
  EXPECT_EQ(warp(*by, player, warp_row(2, 0)), std::vector<int>{132});
  EXPECT_EQ(at(*player), (point_t{1, 1}));
  EXPECT_EQ(system->player_warp_mark, -1);
}

TEST_F(WarpTest, TheDistanceFilterOfSeveralCandidates) {
  // kept lists the traps that pass the filter, sorted by y and then x, because the draw is an
  // index into it. The filter tries distances beyond 6 first, then beyond 3, then takes all: traps
  // 2 and 4 cells away leave only the one at 4.
  struct case_t {
    std::vector<point_t> traps;
    std::vector<point_t> kept;
  };
  // The target stands at (1, 1).
  const case_t cases[] = {
      {{{7, 1}, {8, 1}}, {{8, 1}}},          // 6 away is dropped when 7 is there
      {{{5, 1}, {6, 1}}, {{5, 1}, {6, 1}}},  // none beyond 6: both beyond 3 stay
      {{{3, 1}, {5, 1}}, {{5, 1}}},
      {{{2, 2}, {3, 3}}, {{2, 2}, {3, 3}}},  // none beyond 3: all stay
  };
  for (const case_t& c : cases) {
    floor(kRoom);
    system->lowers.clear();
    auto player = player_at(15, 8);
    auto by = combatant(player);
    auto e = enemy_at(1, 1);
    for (const point_t& p : c.traps) trap_at(kind4, p.x, p.y);
    const std::uint32_t seed = 77u;
    state(vl::dungeon_random_t::warp) = seed;
    warp(*by, e, warp_row(2));
    // With one candidate left the place is certain. With two, a single step of the generator
    // chooses between them, as it does for the ring around a taken trap.
    if (c.kept.size() == 1) {
      EXPECT_EQ(at(*e), c.kept[0]);
    } else {
      const std::uint32_t s = oracle::xorshift32(seed);
      EXPECT_EQ(at(*e), c.kept[(s >> 1) % c.kept.size()]);
    }
    // Without this the units of one case would still stand in the room during the next and could
    // block its cells.
    system->units.clear();
  }
}

TEST_F(WarpTest, ModeOneWithoutAGateIsARandomWarpAndWithOneGoesToIt) {
  floor(kRoom);
  auto player = player_at(15, 8);
  auto by = combatant(player);
  auto e = enemy_at(3, 3);
  // Random warps draw from rlocate. Its state is copied and put back, and the enemy is returned to
  // (3, 3), so the warps in modes 1 and 0 start alike and must end on the same cell.
  const auto start = system->rlocate;
  warp(*by, e, warp_row(1));
  const point_t by_gate_mode = at(*e);
  e->place(3, 3);
  system->rlocate = start;
  warp(*by, e, warp_row(0));
  EXPECT_EQ(at(*e), by_gate_mode);
  // A gate trap (row mark 2): the exit rule's choice.
  trap_at(gate, 10, 2, 0x80000001);
  // Both traps share the row with mark 2 and differ in their number and cell; the one numbered
  // 0x80000002 is chosen.
  trap_at(gate, 12, 6, 0x80000002);
  e->place(3, 3);
  warp(*by, e, warp_row(1));
  EXPECT_EQ(at(*e), (point_t{12, 6}));
  ASSERT_NE(vl::find_gate_trap(*system), nullptr);
}

TEST_F(WarpTest, MessagesByUserAndRow) {
  floor(kRoom);
  auto player = player_at(2, 2);
  auto pc = combatant(player);
  auto e = enemy_at(8, 5);
  auto ec = combatant(e);
  // The special texts need a user that warps itself, a value of 2 or 3 at byte 32 and bit 0x02 of
  // byte 85 clear. Failing that, a foe warping itself gives 131, and the other cases here give
  // 132, even with the value 2 when the target is another unit.
  EXPECT_EQ(warp(*pc, player, warp_row(0, 2)), std::vector<int>{150});
  EXPECT_EQ(warp(*pc, player, warp_row(0, 3)), std::vector<int>{214});
  EXPECT_EQ(warp(*pc, player, warp_row(0, 2, 0x02)), std::vector<int>{132}) << "no second type byte";
  EXPECT_EQ(warp(*ec, e, warp_row(0, 2, 0x02)), std::vector<int>{131}) << "a foe warping itself";
  EXPECT_EQ(warp(*ec, e, warp_row(0, 1)), std::vector<int>{131});
  EXPECT_EQ(warp(*pc, e, warp_row(0, 2)), std::vector<int>{132}) << "another unit";
  // A foe's move hides its marker, the state kept by a discard.
  vb::act::action_t local;
  vl::combatant_t at_e(e);
  const skillinf_t row = warp_row(0);
  vl::warp_t action(&local, pc.get(), &pool, nullptr, &row, nullptr);
  local.targets.emplace_back(*e);
  ASSERT_TRUE(action.apply(local.targets.back(), at_e));
  const vb::act::hide_marker_t* hide = nullptr;
  // The marker is found by its type among the suborders, since its position is not fixed by this
  // test. Its key is a weak reference, and it can be locked only as long as the order holding the
  // state exists.
  for (const auto& so : local.suborders)
    if (auto* h = dynamic_cast<const vb::act::hide_marker_t*>(so.get())) hide = h;
  ASSERT_NE(hide, nullptr);
  EXPECT_EQ(hide->unit, e->id);
  EXPECT_FALSE(hide->key.expired()) << "kept alive by the order";
}

TEST_F(WarpTest, ThePlayerStepsOffItsTrapsAndTheFollowersComeBack) {
  floor(kRoom);
  auto player = player_at(3, 3);
  auto v1 = valet_at(4, 3);
  auto by = combatant(player);
  auto plain = trap_at(kind4, 3, 3, 0, false);
  // Same cell and same row as the plain trap, so the ext mark alone keeps it out of the set.
  trap_at(kind4, 3, 3, 0, true);  // an ext trap does not count
  warp(*by, player, warp_row(0));
  ASSERT_TRUE(player->pc_controller->stepped_off_traps);
  EXPECT_EQ(*player->pc_controller->stepped_off_traps, (std::set<varune::gameid::UNIT_ID>{plain->id}));
  // The valet is not a target of this warp. It is lifted off the floor while the player's cell is
  // searched and must stand where it was afterwards.
  EXPECT_EQ(at(*v1), (point_t{4, 3})) << "put back after the search";
  EXPECT_NE(at(*player), (point_t{3, 3}));
}

TEST_F(WarpTest, LiftedUnitsComeBackWhenTheSearchThrows) {
  auto v1 = unit(pixie, vu::friend_valet, 4, 3, 40.0, vu::unit_class_t::valet);
  auto v2 = unit(pixie, vu::friend_valet, 6, 2, 40.0, vu::unit_class_t::valet);
  try {
    // Declared inside the try block so that its destructor runs during unwinding, before the
    // checks below. That destructor puts the units back, whichever way the scope is left.
    vl::lifted_followers_t lifted;
    lifted.lift(v1);
    lifted.lift(v2);
    // The second lift of the same unit must not store its place again: the unit is already at (-1,
    // -1), and that would replace the real cell (4, 3). A null unit is ignored.
    lifted.lift(v1);
    lifted.lift(nullptr);
    EXPECT_EQ(v1->has_area_t::area, (vu::area_t{-1, -1, 0, 0}));
    throw std::runtime_error("a fake failed in the search");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(v1->has_area_t::area, (vu::area_t{4, 3, 5, 4}));
  EXPECT_EQ(v2->has_area_t::area, (vu::area_t{6, 2, 7, 3}));
}

// The user comes first, the target second, and the answers here are 0 or 2. An enemy target with a
// user of its own side depends on the target's own life; for two companions it is the player's
// life that counts, not the target's.
TEST_F(WarpTest, UsableByTable) {
  auto player = player_at(2, 2);
  auto v1 = valet_at(3, 2);
  auto v2 = valet_at(4, 2);
  auto e = enemy_at(6, 6);
  auto e2 = enemy_at(7, 6);
  EXPECT_EQ(vl::warp_usable(*e, *player), 0) << "an enemy user";
  EXPECT_EQ(vl::warp_usable(*v1, *e), 0) << "the player is well and holds nothing";
  // 10 of 100 is a pinch, yet a valet still may not warp the enemy; the same life later stops it
  // from warping the other valet.
  player->life_value = 10.0;  // a pinch
  EXPECT_EQ(vl::warp_usable(*v1, *e), 0);
  player->life_value = 100.0;
  EXPECT_EQ(vl::warp_usable(*e2, *e), 2) << "same side, not in a pinch";
  e->life_value = 5.0;
  EXPECT_EQ(vl::warp_usable(*e2, *e), 0) << "same side in a pinch";
  EXPECT_EQ(vl::warp_usable(*v1, *v2), 2) << "two companions, the player well";
  player->life_value = 10.0;
  EXPECT_EQ(vl::warp_usable(*v1, *v2), 0);
}

}  // namespace VARUNE_TEST_NS
