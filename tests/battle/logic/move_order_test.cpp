// The move builder: the fields of a plain step, the two strays (kinds 26 and
// 43) on known generator states, and the player's contact search with
// floor objects and units.
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/move_order.h"
#include "battle/main/main.h"
#include "battle/unit/lower.h"
#include "battle/unit/type_word.h"
#include "data/battle_options.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "tests/battle/logic/rule_fixture.h"
#include "vlib/rng.h"
#include "vlib/vxlFLD.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace va = varune::battle::act;
namespace vu = varune::battle::unit;
namespace vd = varune::data;

// Builds move orders for enemies, valets and the player and checks the order's fields together
// with the unit, which is moved at once by the builder. Stray tests set the two generator words
// first and compare them afterwards, so they see which engine was drawn from as well as where the
// unit went. Contact tests place floor objects and units around the player's next cell. The
// contact unit and the skip flag outlive a test, so the fixture resets them before and after.
class MoveOrderTest : public RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    // Empties the table first, so that passive_of_kind finds the rows made here, one of kind 26
    // and one of kind 43.
    varune::info::passive_table().unload();
    passives({testsupport::passive_row(0x24000001, 26), testsupport::passive_row(0x24000002, 43)});
    vl::contact_unit().reset();
    varune::BtlSkipEnable = 0;
  }
  void TearDown() override {
    vl::contact_unit().reset();
    varune::BtlSkipEnable = 0;
    RuleTest::TearDown();
  }
  static const varune::info::passiveinf_t& passive_of_kind(std::int32_t kind) {
    for (const auto& r : varune::info::passive_table().rows())
      if (r.kind() == kind) return r;
    ADD_FAILURE() << "no passive row of kind " << kind;
    // A reference has to be returned even after a failed search, so the first row stands in and
    // the test is already marked as failed.
    return varune::info::passive_table().rows()[0];
  }
  // Engines A and B (the record's generator words 3 and 4).
  static std::uint32_t& engine(int which) {
    // Returns a reference into the dungeon record, so the same call seeds an engine and later
    // reads its state; an unchanged word means that nothing was drawn.
    return vd::dungeon_store_t::body_for_change(vd::dungeon_store()).seeds[which == 0 ? 3 : 4];
  }
  static void engines(std::uint32_t a, std::uint32_t b) {
    engine(0) = a;
    engine(1) = b;
  }
  // A row of the unit table with a move frame count.
  const varune::info::unitinf_t* row_with_frames(std::int32_t frames) {
    auto row = std::make_unique<varune::info::unitinf_t>(*world.rows.find(0x100));
    varune::fld_detail::store_i32(row->bytes + varune::info::fields::creature::move_frames.at, frames);
    // The unit is given a plain pointer to its row, so the fixture owns the copy for the length of
    // the test. Holding it by pointer keeps its address fixed as the vector grows.
    rows_made.push_back(std::move(row));
    return rows_made.back().get();
  }
  // A floor object of the given info id on a cell (a trap when asked).
  std::shared_ptr<vu::lower_t> lower(std::int32_t info_id, std::int32_t x, std::int32_t y, bool trap = false,
                                     bool state = false) {
    auto row = std::make_unique<varune::info::unitinf_t>();
    varune::fld_detail::store_i32(row->bytes, info_id);
    vu::object_init_t init;
    init.system = system.get();
    // The id is numbered by the objects made so far, so two objects of one test do not share an
    // id.
    init.id = 0x21000000 + static_cast<std::int32_t>(lowers_made.size());
    init.row = row.get();
    init.x = x;
    init.z = y;
    // The first seed carries the state: the contact test below relies on 1 making a set trap and 0
    // a clear one.
    init.seeds[0] = state ? 1u : 0u;
    // init.row was taken before this move; the row itself stays where it is on the heap, and only
    // its ownership passes to the fixture.
    rows_made.push_back(std::move(row));
    std::shared_ptr<vu::lower_t> object;
    if (trap)
      object = std::make_shared<vu::ltrap_t>(init);
    else
      object = std::make_shared<vu::lower_t>(init);
    system->lowers.add(object);
    lowers_made.push_back(object);
    return object;
  }
  const va::move_t* only_move(const va::order_list_t& orders) {
    EXPECT_EQ(orders.size(), 1u);
    // Returns null for an empty or longer list as well as for an order of another type, so callers
    // check the result before using it. The pointer is good only as long as the list is.
    if (orders.size() != 1) return nullptr;
    return dynamic_cast<const va::move_t*>(orders[0].get());
  }

  std::vector<std::unique_ptr<varune::info::unitinf_t>> rows_made;
  std::vector<std::shared_ptr<vu::lower_t>> lowers_made;
};

// Open cells run from 1 to 7 both ways, so the steps from the middle in the tests below meet no
// wall.
const std::vector<std::string> kOpen = {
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

TEST_F(MoveOrderTest, APlainStepFillsEveryFieldAndMovesTheUnitAtOnce) {
  floor(kOpen);
  struct case_t {
    const char* what;
    std::uint32_t type;
    std::int32_t frames;
    std::int32_t mode;
    std::int32_t direction;
    int to_x, to_y;
    bool rhythm, hold;
    std::int32_t speed;
    bool follow;
  };
  // Directions go clockwise from 0, which is up: 2 adds one to x, 3 adds one to both x and y, 7
  // takes one from both, and 8 leaves the cell as it is.
  const case_t cases[] = {
      {"enemy, mode 0", 0x100, 9, 0, 2, 4, 3, false, false, 0, false},
      {"enemy, mode 1: kind 1", 0x100, 9, 1, 3, 4, 4, false, false, 1, false},
      {"enemy, step time 4", 0x100, 4, 0, 2, 4, 3, false, false, 0, false},
      {"valet, mode 2: side flag", vu::friend_valet, 0, 2, 7, 2, 2, false, true, 1, false},
      {"player: its id follows", vu::friend_player, 15, 0, 0, 3, 2, true, false, 0, true},
      {"player, direction 8 stays", vu::friend_player, 15, 0, 8, 3, 3, true, false, 0, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    system->units.clear();
    // The active player is cached apart from the unit map, so both are cleared, or a player from
    // an earlier case could still be found.
    system->active_player_cache.reset();
    auto unit = world.add_row(row_with_frames(c.frames), c.type, 3, 3);
    system->units[unit->id] = unit;
    // No case asks for direction 4, so the facing checked at the end must have been set by the
    // builder.
    unit->dir = 4;
    va::order_list_t orders;
    EXPECT_TRUE(vl::make_move_order(orders, *unit, c.mode, 0, c.direction, false));
    const va::move_t* move = only_move(orders);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->unit, unit->id);
    EXPECT_EQ(move->to.x, c.to_x);
    EXPECT_EQ(move->to.y, c.to_y);
    EXPECT_EQ(move->direction, c.direction);
    // A row with 0 frames gives not-a-number as the time, which has to be tested with isnan
    // because it equals nothing, itself included. Other rows count 30 frames to a second: 9 frames
    // are 0.3 s.
    if (c.frames == 0)
      EXPECT_TRUE(std::isnan(move->seconds));
    else
      EXPECT_DOUBLE_EQ(move->seconds, c.frames / 30.0);
    EXPECT_EQ(move->rhythm, c.rhythm);
    EXPECT_EQ(move->hold, c.hold);
    EXPECT_EQ(move->speed, c.speed);
    EXPECT_EQ(move->follow_unit, c.follow ? unit->id : 0);
    EXPECT_EQ(move->contact, 0);
    // The unit moved before anything plays.
    EXPECT_EQ(unit->dir, c.direction);
    // An area's far edge is exclusive, so a unit of one cell at (4, 3) covers 4 to 5 and 3 to 4.
    EXPECT_EQ(unit->has_area_t::area, (vu::area_t{c.to_x, c.to_y, c.to_x + 1, c.to_y + 1}));
  }
}

// Kind 26 with chance 1 to stray and 0 to lose: only (2, 1) up and (2, 3)
// down are open around (2, 2).
TEST_F(MoveOrderTest, Kind26NeverPicksTheFacingAndFallsBackToTheRequest) {
  floor({"#####",
         "##1##",
         "##1##",
         "##1##",
         "#####"});
  set_real(vl::kStrayChanceConfig, 1.0);
  set_real(vl::kStrayLossConfig, 0.0);
  auto unit = put(0x100, 2, 2);
  give(*unit, passive_of_kind(26));
  std::set<std::uint32_t> draws;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    unit->place(2, 2);
    unit->dir = 4;  // facing down, which is open
    // The multiplier is odd, so the wrapped product is a different non-zero state for each seed;
    // an xorshift generator at 0 would stay at 0. Engine A keeps one value, so a draw from it
    // would show.
    engines(0x1234u, seed * 2654435761u);
    va::order_list_t orders;
    // The request and the facing are both 4, so the stray may not simply walk on. That leaves up
    // as the one open choice, whatever engine B yields.
    vl::make_move_order(orders, *unit, 0, 0, 4, false);
    const va::move_t* move = only_move(orders);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->direction, 0) << "seed " << seed << ": the only open cell besides the facing";
    EXPECT_EQ(engine(0), 0x1234u) << "chance 1 draws nothing";
  }
  // `steady` walks the request.
  unit->place(2, 2);
  unit->dir = 4;
  va::order_list_t steady;
  vl::make_move_order(steady, *unit, 0, 0, 4, true);
  EXPECT_EQ(only_move(steady)->direction, 4);
  // Everything but the facing refused: the request is walked unchecked.
  floor({"#####",
         "#####",
         "##1##",
         "##1##",
         "#####"});
  unit->place(2, 2);
  unit->dir = 4;
  va::order_list_t refused;
  // The request is up, into the wall at (2, 1), and the builder still moves the unit there. It
  // does not refuse a blocked request, so a caller has to have checked the cell beforehand.
  vl::make_move_order(refused, *unit, 0, 0, 0, false);
  const va::move_t* move = only_move(refused);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->direction, 0);
  EXPECT_EQ(unit->has_area_t::area.y0, 1);
}

TEST_F(MoveOrderTest, Kind26LosesTheStepOnTheSecondChance) {
  floor(kOpen);
  set_real(vl::kStrayChanceConfig, 1.0);
  set_real(vl::kStrayLossConfig, 1.0);
  auto unit = put(0x100, 3, 3, 6);
  give(*unit, passive_of_kind(26));
  va::order_list_t orders;
  // The builder answers true although it adds no order and leaves the unit's cell and facing
  // alone. A caller must not read true as proof that the list has grown.
  EXPECT_TRUE(vl::make_move_order(orders, *unit, 0, 0, 2, false));
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(unit->dir, 6);
  EXPECT_EQ(unit->has_area_t::area, (vu::area_t{3, 3, 4, 4}));
  // The player's unit under a relocation never strays.
  auto player = put(vu::friend_player, 5, 5, 6);
  give(*player, passive_of_kind(26));
  auto scene = vb::make_main(*system, nullptr);
  system->main = scene;
  scene->relocation = std::make_unique<vb::relocation_t>();
  va::order_list_t kept;
  // Both chances are still 1, so without the relocation this step would be lost. A kept step in
  // the requested direction shows that the passive was not consulted.
  vl::make_move_order(kept, *player, 0, 0, 2, false);
  ASSERT_NE(only_move(kept), nullptr);
  EXPECT_EQ(only_move(kept)->direction, 2);
  EXPECT_EQ(only_move(kept)->speed, 2) << "the player's step under a relocation";
  scene->relocation.reset();
}

TEST_F(MoveOrderTest, Kind43DrawsByModeAndKeepsAValetInContact) {
  floor(kOpen);
  auto valet = put(vu::friend_valet, 3, 3);
  give(*valet, passive_of_kind(43));
  // Puts the valet back on the same cell and facing before each run, as the builder moves it, and
  // always requests direction 2. A run that does not give exactly one order yields -1.
  auto run = [&](std::int32_t mode, std::int32_t avoid = 0) {
    valet->place(3, 3);
    valet->dir = 4;
    va::order_list_t orders;
    vl::make_move_order(orders, *valet, mode, avoid, 2, false);
    return orders.size() == 1 ? dynamic_cast<const va::move_t&>(*orders[0]).direction : -1;
  };
  // Mode 2: no stray, no draw.
  engines(77u, 99u);
  EXPECT_EQ(run(2), 2);
  EXPECT_EQ(engine(0), 77u);
  EXPECT_EQ(engine(1), 99u);
  // Mode 1: engine A untouched, engine B one Bernoulli trial.
  engines(77u, 99u);
  // A stray of this kind turns the request by one step to either side: 2 becomes 1 or 3.
  const std::int32_t d = run(1);
  EXPECT_TRUE(d == 1 || d == 3) << d;
  // A second generator with the same seed repeats the expected draw. Comparing the state
  // afterwards, and not just the direction, also proves that exactly one trial was made.
  varune::xorshift32_t b{99u};
  const bool minus = b.chance(0.5);
  EXPECT_EQ(engine(0), 77u);
  EXPECT_EQ(engine(1), b.x);
  EXPECT_EQ(d, minus ? 1 : 3);
  // With the player at (3, 1) only up-right (4, 2) keeps contact.
  auto player = put(vu::friend_player, 3, 1);
  // From (3, 3), direction 1 leads to (4, 2), one cell off the player both ways. Direction 3 leads
  // to (4, 4), three rows away, so contact would be lost.
  std::set<std::int32_t> seen;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    engines(5u, seed * 40503u);
    seen.insert(run(1));
  }
  EXPECT_EQ(seen, (std::set<std::int32_t>{1}));
  // Without an active player both senses occur.
  system->units.erase(player->id);
  system->active_player_cache.reset();
  seen.clear();
  // The same thirty seeds as above serve as a control: here they give both senses, so the single
  // result before came from the player and not from the draws.
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    engines(5u, seed * 40503u);
    seen.insert(run(1));
  }
  EXPECT_EQ(seen, (std::set<std::int32_t>{1, 3}));
  // avoid_marked keeps off a marked cell at (4, 2).
  system->marker_object_cells = std::make_unique<std::vector<std::int32_t>>(
      std::vector<std::int32_t>{varune::stratum::to_grid_no({4, 2})});
  seen.clear();
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    engines(5u, seed * 40503u);
    seen.insert(run(1, 1));
  }
  EXPECT_EQ(seen, (std::set<std::int32_t>{3}));
  // Mode 0: engine A decides first.
  engines(11u, 13u);
  // The expected first trial is worked out on a separate generator with the same seed. If it
  // fails, the request is walked and engine B is left alone.
  varune::xorshift32_t a{11u};
  const bool strays = a.chance(0.5);
  const std::int32_t d0 = run(0);
  EXPECT_EQ(engine(0), a.x);
  if (!strays) {
    EXPECT_EQ(d0, 2);
    EXPECT_EQ(engine(1), 13u);
  }
}

TEST_F(MoveOrderTest, ContactSearchOfThePlayersStep) {
  floor(kOpen);
  auto player = put(vu::friend_player, 2, 3, 2);
  // Returns the contact field of one step from (2, 3) to (3, 3), or -1 when there is no single
  // move. The player is put back first, so that the things placed below are judged from the same
  // cell each time.
  auto step = [&]() {
    player->place(2, 3);
    va::order_list_t orders;
    vl::make_move_order(orders, *player, 0, 0, 2, false);  // onto (3, 3)
    return only_move(orders) ? static_cast<int>(only_move(orders)->contact) : -1;
  };
  EXPECT_EQ(step(), 0) << "clear";
  EXPECT_TRUE(vl::contact_unit().expired());
  // The object is right beside the new cell (3, 3), so the 0 comes from its id and not from its
  // distance.
  auto no_contact = lower(vl::kNoContactLower, 4, 3);
  EXPECT_EQ(step(), 0) << "a 1014 object only";
  auto set_trap = lower(0x300, 4, 4, true, true);
  EXPECT_EQ(step(), 0) << "a trap whose state byte is set";
  // Same info id as the set trap and also next to (3, 3); just the state differs, and that
  // decides.
  auto clear_trap = lower(0x300, 3, 2, true, false);
  EXPECT_EQ(step(), 1) << "a trap whose state byte is clear";
  system->lowers.remove_object(clear_trap->id);
  system->lowers.bump_version();
  EXPECT_EQ(step(), 0);
  // A contact unit: foe flags, alive, not skipped.
  auto enemy = put(0x100, 4, 2);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(vl::contact_unit().lock(), enemy);
  ports.turn_step->skipped_units.insert(enemy->id);
  EXPECT_EQ(step(), 0) << "skipped";
  // A search that finds nothing also clears the remembered unit, so an old contact does not linger
  // after the enemy is skipped.
  EXPECT_TRUE(vl::contact_unit().expired());
  ports.turn_step->skipped_units.clear();
  enemy->life_value = 0.5;
  EXPECT_EQ(step(), 0) << "below 1.0";
  enemy->life_value = 10.0;
  auto valet = put(vu::friend_valet, 3, 4);
  EXPECT_EQ(step(), 1) << "the enemy again; a valet (no foe flags) never counts";
  EXPECT_EQ(vl::contact_unit().lock(), enemy);
  // A previous contact unit still in contact needs no walk: taken out of the
  // map, it still counts.
  system->units.erase(enemy->id);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(vl::contact_unit().lock(), enemy);
  // BtlSkipEnable: no search, the contact unit stays.
  enemy->place(6, 6);
  varune::BtlSkipEnable = 1;
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(vl::contact_unit().lock(), enemy);
  varune::BtlSkipEnable = 0;
  // With the search back on, the remembered unit is tested again, is too far away and is dropped.
  EXPECT_EQ(step(), 0);
  EXPECT_TRUE(vl::contact_unit().expired());
  // Under a relocation: kind 2 and contact 0.
  system->units[enemy->id] = enemy;
  // Back in the map and on the cell that gave contact 1 before, so the 0 below can come only from
  // the relocation.
  enemy->place(4, 2);
  auto scene = vb::make_main(*system, nullptr);
  system->main = scene;
  scene->relocation = std::make_unique<vb::relocation_t>();
  player->place(2, 3);
  va::order_list_t orders;
  vl::make_move_order(orders, *player, 0, 0, 2, false);
  ASSERT_NE(only_move(orders), nullptr);
  EXPECT_EQ(only_move(orders)->contact, 0);
  EXPECT_EQ(only_move(orders)->speed, 2);
  scene->relocation.reset();
}

// A unit two cells wide counts by its nearest corner cell.
TEST_F(MoveOrderTest, AWideUnitCountsByItsNearestCorner) {
  floor(kOpen);
  auto player = put(vu::friend_player, 1, 1, 2);
  // After the step to (2, 2) the corner (3, 2) is one cell away, while the opposite corner (4, 3)
  // is two away in x. Measuring from a far corner would miss this contact.
  auto big = put(0x100, 3, 2, 4, 0x101);  // (3..4, 2..3)
  va::order_list_t orders;
  vl::make_move_order(orders, *player, 0, 0, 3, false);  // onto (2, 2)
  ASSERT_NE(only_move(orders), nullptr);
  EXPECT_EQ(only_move(orders)->contact, 1);
  EXPECT_EQ(vl::contact_unit().lock(), big);
}

}  // namespace VARUNE_TEST_NS
