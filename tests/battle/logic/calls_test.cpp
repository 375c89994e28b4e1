// Calls of enemies (kinds 13, 41, 73, 77), their usage tests and the bomb
// throw (45), on a real floor with real enemies.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "battle/act/suborders.h"
#include "battle/floor/floor_monsters.h"
#include "battle/floor/floor_select.h"
#include "battle/logic/actions/bomb.h"
#include "battle/logic/actions/calls.h"
#include "battle/unit/controllers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/order_makers.h"
#include "battle/logic/request_orders.h"
#include "battle/records/btText.h"
#include "battle/ports/factory.h"
#include "battle/step/effect_helpers.h"
#include "battle/unit/factory.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/param_store.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;
using varune::info::skillinf_t;
using varune::stratum::int_point_t;

// The ids also stand as literals in unit_rows and in several table texts (0x301, or 769 as a
// float), so a change here must be made there too. Tests that sort the placed rows rely on the
// order imp, wisp, ghoul.
constexpr std::int32_t kImp = 0x300;     // the caller's row
constexpr std::int32_t kWisp = 0x301;    // a called row
constexpr std::int32_t kGhoul = 0x302;   // another called row
constexpr std::int32_t kBomb = 0x400;    // a static 1x1 row
constexpr std::int32_t kBigBomb = 0x401; // a static 2x2 row

// An effect row of a kind with p1..p5 and the floats p6, p7.
skillinf_t call_row(std::int32_t kind, std::int32_t p1, std::int32_t p2 = 0, std::int32_t p3 = 0, std::int32_t p4 = 0,
                    std::int32_t p5 = 0, float p6 = 1.0f, float p7 = 0.0f, std::int32_t id = 0x10000050) {
  // The integers go to bytes 32 to 48 in steps of four, the two floats to bytes 52 and 56. What a
  // parameter means depends on the kind: p1 is the called row for kinds 41, 77 and 45, but the
  // count for 73 and 13.
  skillinf_t r = actiontest::skill(id, kind);
  const std::int32_t p[] = {p1, p2, p3, p4, p5};
  for (int i = 0; i < 5; ++i) varune::fld_detail::store_i32(r.bytes + 32 + 4 * i, p[i]);
  varune::fld_detail::store_f32(r.bytes + 52, p6);
  varune::fld_detail::store_f32(r.bytes + 56, p7);
  return r;
}

// The map is 14 cells wide and 8 high, with floor at x 1 to 12 and y 1 to 6, which makes 72 open
// cells. The cap test counts all 112 cells, the bomb loop test the 72 open ones.
const std::vector<std::string> kRoom = {
    "##############", "#111111111111#", "#111111111111#", "#111111111111#",
    "#111111111111#", "#111111111111#", "#111111111111#", "##############",
};

// Fixture that runs call actions against real enemies. A test places units, notes their ids, runs
// one action through run(), then looks at the units that joined the map and at the sub-orders the
// action left in the shared order.
class CallTest : public ruletest::RuleTest {
 protected:
  // The factory and the unit table must be in place before a test calls enemy(), which needs both.
  // The list of relocated units is global, so it is emptied here and again in TearDown to keep one
  // test's placements out of the next.
  void SetUp() override {
    RuleTest::SetUp();
    floor(kRoom);
    factory = std::make_shared<vu::unit_factory_t>();
    vb::install_unit_factory(factory);
    write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
    unit_rows({});
    vb::step::relocated_units().clear();
  }
  // The factory and the parameter store are installed globally as well. They are taken back before
  // the base fixture shuts down, so that no later test meets this one's.
  void TearDown() override {
    vb::step::relocated_units().clear();
    vb::install_unit_factory(nullptr);
    varune::data::set_param_store(nullptr);
    RuleTest::TearDown();
  }
  // Writes the five standard rows followed by the extra ones. The loaded table is dropped first,
  // so a test can call this again to add rows, as the companion test does. The first float at byte
  // 44 is the maximum life, which the life ratio test counts on being 100 for the imp.
  void unit_rows(const std::vector<std::string>& more) {
    varune::info::unit_table().unload();
    std::vector<std::string> rows = {
        "i32:0x300 at:12 i32:1 i32:1 at:44 f32:100 f32:0 f32:0 f32:0",
        "i32:0x301 at:12 i32:1 i32:1 at:44 f32:50 f32:0 f32:0 f32:0",
        "i32:0x302 at:12 i32:1 i32:1 at:44 f32:50 f32:0 f32:0 f32:0",
        "i32:0x400 at:12 i32:1 i32:1 at:44 f32:5 f32:0 f32:0 f32:0 at:70 u8:0x02",
        "i32:0x401 at:12 i32:1 i32:2 at:44 f32:5 f32:0 f32:0 f32:0 at:70 u8:0x02",
    };
    rows.insert(rows.end(), more.begin(), more.end());
    write_data("btUnit.dat", testsupport::fld_table(76, rows));
  }
  // A real enemy of the row at the cell, with its controller.
  std::shared_ptr<vu::unit_t> enemy(std::int32_t x, std::int32_t y, std::int32_t row = kImp, std::uint32_t type = 0x100) {
    // The enemy is built the way the code under test builds its own: start values from the table
    // row, then the installed factory. The row must exist in the unit table. A failed build is
    // recorded as a test failure and returns null.
    vu::object_init_t init =
        vu::unit_init_from_parameters(*system, varune::info::unit_table().find(row), x, y, 4, type, nullptr);
    auto e = std::dynamic_pointer_cast<vu::unit_t>(vb::unit_factory().make_enemy(init, 10, 0));
    EXPECT_NE(e, nullptr);
    if (!e) return nullptr;
    // The tests read the summon counter and the seeds through the controller, so a unit that came
    // without one gets one here.
    if (!e->ai_controller) e->ai_controller = std::make_shared<vl::ai_t>(*e);
    // Being in the map is what makes the unit count as present: ids() then lists it, so a snapshot
    // taken after this line leaves it out of the newcomers.
    system->units[e->id] = e;
    return e;
  }
  // A test double rather than a factory unit. The cache does not own the player, it is read
  // through lock(), so the map entry and the returned pointer keep the unit alive.
  std::shared_ptr<testsupport::unit_double_t> player(std::int32_t x, std::int32_t y) {
    auto p = put(vu::friend_player, x, y);
    p->unit_class = vu::unit_class_t::player;
    p->life_value = 50;
    system->active_player_cache = p;
    return p;
  }
  // Runs the action's apply on the caller (a hit part) or its hook.
  template <class Action>
  bool run(const std::shared_ptr<vu::unit_t>& caller, const skillinf_t& row) {
    // The bomb throw does its work in the hook before the computation and gets an empty target
    // list. The other actions go through apply, with the caller as its own target and outcome 2.
    // Sub-orders pile up in the member order from call to call, so a test that needs a clean list
    // must replace the order first.
    vl::combatant_t by(caller);
    Action a(order.get(), &by, &pool, nullptr, &row, nullptr);
    if constexpr (std::is_same_v<Action, vl::take_bomb_t>) {
      vl::combatant_list_t none;
      return a.global_before_compute(none);
    } else {
      vb::act::unit_t part(*caller);
      part.outcome = 2;
      vl::combatant_t at(caller);
      return a.apply(part, at);
    }
  }
  // The units that joined the map after `before` (by id).
  std::vector<std::shared_ptr<vu::unit_t>> newcomers(const std::set<varune::gameid::UNIT_ID>& before) const {
    // The result is a separate list that shares ownership, so a test can erase these units from
    // the map while it loops over them. Map objects that are not units are passed over.
    std::vector<std::shared_ptr<vu::unit_t>> out;
    for (const auto& [id, object] : system->units)
      if (!before.count(id))
        if (auto u = std::dynamic_pointer_cast<vu::unit_t>(object)) out.push_back(u);
    return out;
  }
  std::set<varune::gameid::UNIT_ID> ids() const {
    std::set<varune::gameid::UNIT_ID> out;
    for (const auto& [id, object] : system->units) out.insert(id);
    return out;
  }
  // The pointers belong to the order's sub-orders and end with them, so fetch them again after the
  // order has been replaced.
  std::vector<const vb::act::add_actor_t*> actors() const {
    std::vector<const vb::act::add_actor_t*> out;
    for (const auto& so : order->suborders)
      if (const auto* a = dynamic_cast<const vb::act::add_actor_t*>(so.get())) out.push_back(a);
    return out;
  }
  // Returns a reference to the stored state, so a test can set the seed before a call and read
  // afterwards how far the generator moved.
  static std::uint32_t& placement() { return vl::dungeon_random_state(vl::dungeon_random_t::placement); }
  // Packs the text into the binary parameter file and drops the installed store, so that values
  // read before the write do not linger.
  void params(const std::string& text) {
    const std::vector<std::uint8_t> bytes = ruletest::pack(text);
    write_data("btParam.dat", std::string(bytes.begin(), bytes.end()));
    varune::data::set_param_store(nullptr);
  }

  std::shared_ptr<vu::unit_factory_t> factory;
  std::unique_ptr<vb::act::action_t> order = std::make_unique<vb::act::action_t>();
  vl::item_pool_t pool;
};

// --- e-summon ---

TEST_F(CallTest, ESummonPlacesItsRowsAroundTheAnchorsAndCountsEveryUse) {
  player(3, 3);
  auto imp = enemy(10, 4);
  placement() = 12345;
  const auto before = ids();
  // For the e-summon p1 is the row, p3 the count, p4 the limit of live foes that the usage test
  // checks, and p5 the distance from the anchor. With p5 = 2 the three wisps land 2 or 3 cells
  // from the player at 3,3.
  ASSERT_TRUE(run<vl::e_summon_t>(imp, call_row(41, kWisp, 0, 3, 0x7fffffff, 2)));
  const auto made = newcomers(before);
  ASSERT_EQ(made.size(), 3u);
  for (const auto& u : made) {
    EXPECT_EQ(u->current_row->id(), kWisp);
    // The candidates lie 2 or 3 cells from the player in one of 8 ways.
    const std::int32_t d = std::max(std::abs(u->has_area_t::area.x0 - 3), std::abs(u->has_area_t::area.y0 - 3));
    EXPECT_TRUE(d == 2 || d == 3) << u->has_area_t::area.x0 << "," << u->has_area_t::area.y0;
  }
  EXPECT_NE(placement(), 12345u) << "the shuffle draws from the stored state";
  EXPECT_EQ(vl::npc_controller(*imp).summon_counter, 1u);
  EXPECT_EQ(actors().size(), 3u);
  for (const auto* a : actors()) EXPECT_EQ(a->entry_kind, 1);
  EXPECT_EQ(vb::step::relocated_units().size(), 3u);
  // A row that does not exist: nothing placed, false, still counted.
  EXPECT_FALSE(run<vl::e_summon_t>(imp, call_row(41, 0x3FF, 0, 3, 0x7fffffff, 2)));
  EXPECT_EQ(vl::npc_controller(*imp).summon_counter, 2u);
  // Without the player or a companion there is no anchor.
  system->units.erase(system->active_player_cache.lock()->id);
  system->active_player_cache.reset();
  EXPECT_FALSE(run<vl::e_summon_t>(imp, call_row(41, kWisp, 0, 1, 0x7fffffff, 2)));
  EXPECT_EQ(vl::npc_controller(*imp).summon_counter, 3u);
}

// The placement generator is derived with the dungeon record, so called
// enemies land on cells that change from one call to the next, and from one
// seed to another.
TEST_F(CallTest, CalledEnemiesLandWhereThePlacementGeneratorSays) {
  player(3, 3);
  auto imp = enemy(10, 4);
  EXPECT_NE(placement(), 0u) << "derived with the record";
  // Each call takes its units off the map again, so the next one finds the same cells free. A
  // different result then comes from the generator and not from a fuller room. The cells are
  // sorted, so only the set of cells is compared and not the order of placement.
  const auto call = [&] {
    const auto before = ids();
    EXPECT_TRUE(run<vl::e_summon_t>(imp, call_row(41, kWisp, 0, 10, 0x7fffffff, 2)));
    std::vector<std::pair<int, int>> cells;
    for (const auto& u : newcomers(before)) {
      cells.emplace_back(u->has_area_t::area.x0, u->has_area_t::area.y0);
      system->units.erase(u->id);
    }
    std::sort(cells.begin(), cells.end());
    return cells;
  };
  const auto first = call();
  EXPECT_EQ(first.size(), 10u);
  EXPECT_NE(call(), first) << "the generator moved";
  // The same call from two fixed seeds must give two different sets of cells.
  placement() = 12345;
  const auto a = call();
  placement() = 777;
  const auto b = call();
  EXPECT_EQ(a.size(), 10u);
  EXPECT_NE(a, b);
}

// The call actions read the configuration through the port, as every
// other action: value 112 lowers the level of what a class-4 caller calls.
TEST_F(CallTest, CallActionsReadTheConfigurationPort) {
  write_data("btFloor.dat", testsupport::fld_table(168, {"i32:0x80000000 at:100 f32:" + std::to_string(kWisp)}));
  player(3, 3);
  // The class-4 type matters here, since the lowering by value 112 applies to what such a caller
  // calls.
  auto caller = enemy(8, 4, kImp, vu::foe_class4);
  std::vector<std::int32_t> levels;
  for (const std::int32_t lowered : {0, 4}) {
    config.cells[112] = varune::variant_t::make_int(lowered);
    const auto before = ids();
    ASSERT_TRUE(run<vl::y_summon_t>(caller, call_row(73, 1, 1, 5)));
    const auto made = newcomers(before);
    ASSERT_EQ(made.size(), 1u);
    levels.push_back(made[0]->level());
    // The first unit leaves the map, so both rounds call into the same surroundings.
    system->units.erase(made[0]->id);
  }
  // Only the difference is checked, so the test does not depend on the level the call starts from:
  // a value of 4 must give a level exactly 4 below that for a value of 0.
  EXPECT_EQ(levels[0] - levels[1], 4);
}

TEST_F(CallTest, ESummonDeliverablesFollowTheCallCount) {
  player(3, 3);
  auto imp = enemy(10, 4);
  // The key 80 is the id given to the effect row below, which is how the row finds its list.
  params(R"({"80": {deliverable: [{1: 0x301}, {1: 0x302}, {1: 0x300}]}})");
  // With p1 = -1 the number of earlier calls chooses the element: the first call takes 0x301, the
  // second 0x302, the third 0x300, and the fourth stays on the last one.
  const skillinf_t by_count = call_row(41, -1, 0, 1, 0x7fffffff, 2, 1.0f, 0.0f, 80);
  const std::int32_t expected[] = {kWisp, kGhoul, kImp, kImp};  // past the end: the last element
  for (const std::int32_t row : expected) {
    // The seed is read before each call because every pass through the loop moves it on by one
    // step.
    const std::uint64_t third = vl::npc_controller(*imp).seeds[2].x;
    const auto before = ids();
    ASSERT_TRUE(run<vl::e_summon_t>(imp, by_count));
    const auto made = newcomers(before);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->current_row->id(), row);
    EXPECT_EQ(vl::npc_controller(*imp).seeds[2].x, testsupport::oracle::xorshift64(third))
        << "the third seed advances one step; the picks use a copy";
  }
  // p1 = -2: one unit per element, then the last list again.
  const auto before = ids();
  // Four units from three elements: wisp, ghoul and imp take one each, and the fourth unit takes
  // the last element, the imp, once more. The count of earlier calls plays no part in this mode.
  ASSERT_TRUE(run<vl::e_summon_t>(imp, call_row(41, -2, 0, 4, 0x7fffffff, 2, 1.0f, 0.0f, 80)));
  std::vector<std::int32_t> rows;
  for (const auto& u : newcomers(before)) rows.push_back(u->current_row->id());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::int32_t>{kImp, kImp, kWisp, kGhoul}));
}

TEST_F(CallTest, ESummonLevels) {
  struct case_t {
    std::int32_t p2, floor;
    float factor;
    std::int32_t level;
  };
  // A positive p2 is the level itself, while zero or less is added to the floor: 10 - 3 gives 7.
  // The factor is applied next and halves go to the even number, so 2.5 becomes 2 and 3.5 becomes
  // 4. The result stays within 1 and 99: 10 * 20 ends at 99, and both 0 and a NaN factor end at 1.
  for (const case_t c : {case_t{0, 10, 1.5f, 15}, {0, 10, 20.0f, 99}, {7, 10, 1.0f, 7}, {-3, 10, 1.0f, 7},
                         {0, 5, 0.5f, 2}, {0, 7, 0.5f, 4}, {0, 0, 1.0f, 1}, {5, 0, NAN, 1}}) {
    SCOPED_TRACE(testing::Message() << c.p2 << " " << c.floor << " " << c.factor);
    EXPECT_EQ(vl::e_summon_level(c.p2, c.floor, c.factor), c.level);
  }
}

TEST_F(CallTest, ESummonFallsBackToTheCallersCellsFacingTheAnchor) {
  // A floor where no candidate cell exists: the user's own cell, facing the
  // player (west).
  floor({"#######", "#11111#", "#######"});
  player(1, 1);
  auto imp = enemy(5, 1);
  const auto before = ids();
  // With p5 = 6 the nearest candidate would be at x = 7, but the corridor has floor only from 1 to
  // 5, so the list of candidates is empty and the fallback has to place the unit.
  ASSERT_TRUE(run<vl::e_summon_t>(imp, call_row(41, kWisp, 0, 1, 0x7fffffff, 6)));
  const auto made = newcomers(before);
  ASSERT_EQ(made.size(), 1u);
  // Directions go clockwise from 0 for north with 2 for east, which makes 6 west.
  EXPECT_EQ(made[0]->dir, 6);
}

TEST_F(CallTest, HugeCountsAreCappedAtTheFloorsCellsWithOneLogLine) {
  player(3, 3);
  auto imp = enemy(10, 4);
  // The cap is the whole map, 14 * 8 = 112, walls included. A count of exactly 112 is still within
  // it and must not be logged.
  const std::int32_t cells = 14 * 8;
  std::vector<std::pair<std::int32_t, std::int32_t>> placed[2];
  for (int run_index = 0; run_index < 2; ++run_index) {
    // The snapshot holds just the caller and the player, so everything the earlier round placed
    // counts as a newcomer and is removed.
    for (const auto& u : newcomers({imp->id, system->active_player_cache.lock()->id})) system->units.erase(u->id);
    // The counter and the seed go back to the same values before each round. Without that the two
    // placements could differ for reasons that have nothing to do with the cap.
    vl::npc_controller(*imp).summon_counter = 0;
    placement() = 777;
    testsupport::LogCapture log;
    const auto before = ids();
    ASSERT_TRUE(run<vl::e_summon_t>(imp, call_row(41, kWisp, 0, run_index == 0 ? cells : 2000000000, 0x7fffffff, 2)));
    for (const auto& u : newcomers(before)) placed[run_index].emplace_back(u->has_area_t::area.x0, u->has_area_t::area.y0);
    const std::string text = log.utf8();
    if (run_index == 1) {
      EXPECT_NE(text.find("e-summon count of 2000000000"), std::string::npos) << text;
      // The second search starts one character after the first hit, so finding nothing there means
      // the line was written once.
      EXPECT_EQ(text.find("e-summon count", text.find("e-summon count") + 1), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("e-summon count"), std::string::npos) << text;
    }
  }
  EXPECT_FALSE(placed[0].empty());
  EXPECT_EQ(placed[0], placed[1]);

  // The y-summon's count the same way (floor monsters picked by weight).
  write_data("btFloor.dat", testsupport::fld_table(168, {"i32:0x80000000 at:100 f32:769", "i32:1001 at:100 f32:1"}));
  // The row is looked up after the file has been written, as the floor entry keeps what the lookup
  // returns. Row 0x80000000 lists the monster ids and row 1001 gives the weight in the same
  // column, so the wisp is the one monster to pick.
  system->floor_entry.floor_row = varune::info::floor_table().find(1001);
  // The y-summon moves the third seed, so a copy is kept and put back before each round to make
  // both start alike.
  const varune::xorshift64_t third = vl::npc_controller(*imp).seeds[2];
  std::vector<std::pair<std::int32_t, std::int32_t>> rings[2];
  for (int run_index = 0; run_index < 2; ++run_index) {
    for (const auto& u : newcomers({imp->id, system->active_player_cache.lock()->id})) system->units.erase(u->id);
    vl::npc_controller(*imp).seeds[2] = third;
    testsupport::LogCapture log;
    const auto before = ids();
    ASSERT_TRUE(run<vl::y_summon_t>(imp, call_row(73, run_index == 0 ? cells : 2000000000, 0)));
    for (const auto& u : newcomers(before)) rings[run_index].emplace_back(u->has_area_t::area.x0, u->has_area_t::area.y0);
    EXPECT_EQ(log.utf8().find("y-summon count of 2000000000") != std::string::npos, run_index == 1) << log.utf8();
  }
  EXPECT_FALSE(rings[0].empty());
  EXPECT_EQ(rings[0], rings[1]);
}

// --- y-summon ---

TEST_F(CallTest, FacingRingPutsTheNegativeSideFirst) {
  // The area's far edges are exclusive: 5,5 to 6,6 is the single cell 5,5. The offset counts steps
  // around the ring away from the cell straight ahead, which has 0, up to the cell behind, which
  // has 4.
  const std::vector<vl::ring_cell_t> ring = vl::facing_ring({5, 5, 6, 6}, 0);
  std::vector<std::string> got;
  for (const auto& r : ring)
    got.push_back(std::to_string(r.cell.x) + "," + std::to_string(r.cell.y) + ":" + std::to_string(r.offset));
  EXPECT_EQ(got, (std::vector<std::string>{"5,4:0", "4,4:1", "6,4:1", "4,5:2", "6,5:2", "4,6:3", "6,6:3", "5,6:4"}));
  // Facing east: the cell east first, then its north-east and south-east
  // neighbours (the negative side first).
  const std::vector<vl::ring_cell_t> east = vl::facing_ring({5, 5, 6, 6}, 2);
  ASSERT_EQ(east.size(), 8u);
  EXPECT_EQ(east[0].cell, (int_point_t{6, 5}));
  EXPECT_EQ(east[1].cell, (int_point_t{6, 4}));
  EXPECT_EQ(east[2].cell, (int_point_t{6, 6}));
  // A 2x2 area has a ring of 12 cells.
  EXPECT_EQ(vl::facing_ring({5, 5, 7, 7}, 4).size(), 12u);
}

TEST_F(CallTest, YSummonTakesTheFloorRowsFirstSixteenIdsAndMarksTheDungeon) {
  // The 0x80000000 floor row lists 16 ids (as floats): 0x301, 0x302, 13
  // ids without a row, 0x300 last; p2 = 15 leaves the last out.
  std::string floor_row = "i32:0x80000000 at:100";
  // Columns 2 to 14 hold 99, an id that no unit row has, so these thirteen must be skipped without
  // using up a unit of the count.
  for (int i = 0; i < 16; ++i) floor_row += " f32:" + std::to_string(i == 0 ? 0x301 : i == 1 ? 0x302 : i == 15 ? 0x300 : 99);
  write_data("btFloor.dat", testsupport::fld_table(168, {floor_row}));
  player(3, 3);
  auto imp = enemy(8, 4);
  vb::dungeon_recall_flag_for_change() = true;
  const std::uint64_t third = vl::npc_controller(*imp).seeds[2].x;
  const auto before = ids();
  // p1 is the count and p2 the number of columns read. Two usable ids remain for four units, and
  // each must come exactly twice, so the ids are dealt in full rounds and not drawn independently.
  ASSERT_TRUE(run<vl::y_summon_t>(imp, call_row(73, 4, 15, 5)));
  const vb::dungeon_floor_values_t values = vb::dungeon_floor_values();
  EXPECT_EQ(values.floor_summon_count, 1);
  EXPECT_FALSE(values.floor_summon_flag);
  EXPECT_EQ(vl::npc_controller(*imp).seeds[2].x, testsupport::oracle::xorshift64(third));
  const auto made = newcomers(before);
  ASSERT_EQ(made.size(), 4u);
  std::multiset<std::int32_t> rows;
  for (const auto& u : made) {
    rows.insert(u->current_row->id());
    // Around the caller (the ring and its spiral).
    EXPECT_LE(std::max(std::abs(u->has_area_t::area.x0 - 8), std::abs(u->has_area_t::area.y0 - 4)), 2);
  }
  EXPECT_EQ(rows, (std::multiset<std::int32_t>{kWisp, kWisp, kGhoul, kGhoul})) << "0x300 (the 16th) is not used";
  for (const auto* a : actors()) EXPECT_EQ(a->entry_kind, 2);
  // A second y-summon in this dungeon is refused by the usage test.
  EXPECT_EQ(vl::y_summon_usable(*imp, call_row(73, 1, 1, 0, 0, 0, 1.0f, 1.0f)), 2);
  // p2 = 20 reads the 16 columns: the three rows, one each.
  const auto again = ids();
  ASSERT_TRUE(run<vl::y_summon_t>(imp, call_row(73, 3, 20, 5)));
  std::multiset<std::int32_t> all;
  for (const auto& u : newcomers(again)) all.insert(u->current_row->id());
  EXPECT_EQ(all, (std::multiset<std::int32_t>{kImp, kWisp, kGhoul}));
}

TEST_F(CallTest, YSummonUsableByLifeRatio) {
  player(3, 3);
  auto imp = enemy(8, 4);
  // An answer of 0 allows the action and 2 refuses it. The chances are 0 or 1, so no roll is left
  // open, and swapping p6 and p7 at the same life shows which of the two was read.
  struct case_t {
    double life;
    float p6, p7;
    std::int32_t answer;
  };
  // Max life 100: 70 refuses; 50 takes p6; 20 takes p7.
  for (const case_t c : {case_t{70, 1, 1, 2}, {50, 1, 0, 0}, {50, 0, 1, 2}, {20, 0, 1, 0}, {20, 1, 0, 2}}) {
    SCOPED_TRACE(c.life);
    imp->set_life(c.life, false);
    EXPECT_EQ(vl::y_summon_usable(*imp, call_row(73, 1, 1, 0, 0, 0, c.p6, c.p7)), c.answer);
  }
  // The recall flag allows at once; the summon block refuses.
  imp->set_life(90, false);
  vb::dungeon_recall_flag_for_change() = true;
  EXPECT_EQ(vl::y_summon_usable(*imp, call_row(73, 1, 1)), 0);
  // The recall flag is still set here, so the block has to win over it.
  system->summon_block = true;
  EXPECT_EQ(vl::y_summon_usable(*imp, call_row(73, 1, 1)), 2);
}

// --- z-summon ---

TEST_F(CallTest, ZSummonChanceAndUsage) {
  // The chance rises with the room left, from 0.2 on a full floor to 1.0 on an empty one. Two foes
  // of four leave half: 0.2 + 0.8 * 0.5 = 0.6. With four of four nothing is left and it stays at
  // 0.2.
  EXPECT_EQ(vl::z_summon_chance(2, 4, 0.2f, 1.0f), 0.6f);
  EXPECT_EQ(vl::z_summon_chance(4, 4, 0.2f, 1.0f), 0.2f);
  EXPECT_EQ(vl::z_summon_chance(1, 0, 0.2f, 1.0f), 1.0f) << "t = 1 when p3 is 0";
  player(3, 3);
  auto imp = enemy(8, 4);
  EXPECT_EQ(vl::z_summon_usable(*imp, call_row(77, kWisp, 3, 0, 0, 0, 1.0f, 1.0f)), 2) << "1 foe > p3 0";
  // Equal values for p6 and p7 make the chance the same at any number of foes, so 1 must pass and
  // 0 in the next check must refuse.
  EXPECT_EQ(vl::z_summon_usable(*imp, call_row(77, kWisp, 3, 4, 0, 0, 1.0f, 1.0f)), 0);
  EXPECT_EQ(vl::z_summon_usable(*imp, call_row(77, kWisp, 3, 4, 0, 0, 0.0f, 0.0f)), 2);
  // The e-summon limit counts every live foe that is not static.
  enemy(9, 4);
  enemy(9, 5, kBomb);  // static: not counted
  // The imp and the second enemy make two. The call is refused when the number is above p4, so a
  // limit of 1 refuses and a limit of 2 still allows.
  EXPECT_EQ(vl::e_summon_usable(*imp, call_row(41, kWisp, 0, 1, 1)), 2);
  EXPECT_EQ(vl::e_summon_usable(*imp, call_row(41, kWisp, 0, 1, 2)), 0);
  EXPECT_EQ(vl::e_summon_usable(*imp, call_row(41, kWisp, 0, 1, 0x7fffffff)), 0);
}

TEST_F(CallTest, ZSummonFillsTheRoomNearFriendsBeforeBosses) {
  player(2, 2);
  auto boss = enemy(11, 5, kImp, 0x200);
  auto imp = enemy(11, 1);
  // The boss has no foe bit 0x01: one live foe, room for two with p2 = 3.
  ASSERT_EQ(vl::count_live_foes(*system), 1);
  // p2 is the number of foes to fill up to. It is 0 here and one foe is alive, so there is nothing
  // to add.
  EXPECT_FALSE(run<vl::z_summon_t>(imp, call_row(77, kWisp, 1))) << "no room";
  const std::uint64_t third = vl::npc_controller(*imp).seeds[2].x;
  const auto before = ids();
  ASSERT_TRUE(run<vl::z_summon_t>(imp, call_row(77, kWisp, 3)));
  EXPECT_EQ(vl::npc_controller(*imp).seeds[2].x, testsupport::oracle::xorshift64(third));
  const auto made = newcomers(before);
  ASSERT_EQ(made.size(), 2u);
  for (const auto& u : made) {
    const auto& a = u->has_area_t::area;
    // The boss and the caller stand 9 columns away from the player, so a unit placed beside either
    // of them would fail this check.
    EXPECT_LE(std::max(std::abs(a.x0 - 2), std::abs(a.y0 - 2)), 3) << "near the player first";
  }
  for (const auto* a : actors()) EXPECT_EQ(a->entry_kind, 5);
  for (const auto& part : order->targets) EXPECT_EQ(part.outcome, 2);
  (void)boss;
}

// --- call_t and announcements ---

TEST_F(CallTest, CallSpawnsFloorMonstersNearTheTarget) {
  write_data("btFloor.dat", testsupport::fld_table(168, {"i32:0x80000000 at:100 f32:769", "i32:1001 at:100 f32:1"}));
  system->floor_entry.floor_row = varune::info::floor_table().find(1001);
  player(2, 2);
  auto imp = enemy(8, 4);
  const auto before = ids();
  // p1 = 2 is the count. run() makes the caller its own target, so the monsters come around the
  // imp.
  ASSERT_TRUE(run<vl::call_t>(imp, call_row(13, 2, 1)));
  const auto made = newcomers(before);
  ASSERT_EQ(made.size(), 2u);
  for (const auto& u : made) EXPECT_EQ(u->current_row->id(), kWisp);
  for (const auto* a : actors()) EXPECT_EQ(a->entry_kind, 1);
}

TEST_F(CallTest, AnnouncementsUseMode4ForAMarkedUnitAndSetTheStepFlags) {
  auto p = player(2, 2);
  p->pc_controller = std::make_shared<vl::pc_t>();
  p->pc_controller->marker_link = std::make_shared<int>(1);
  auto turn = std::make_shared<testsupport::turn_step_fake_t>(&ports.log);
  vb::install_turn_step(turn);
  auto a = enemy(8, 4);
  auto b = enemy(9, 4);
  auto handle = std::make_shared<int>(2);
  // Only b gets a handle from the turn step. The same announcement asks for mode 2 for both units,
  // so the 4 on b below comes from the mark.
  turn->marker_handles[b->id] = handle;
  const skillinf_t row = call_row(13, 0);
  vl::combatant_t by(a);
  // The action is never applied here. It only carries the order and the caller that
  // announce_new_units writes to.
  vl::call_t action(order.get(), &by, &pool, nullptr, &row, nullptr);
  auto keep = std::make_shared<int>(3);
  // With no units there is nothing to announce: the answer is false, and the two entries counted
  // next come from the second call alone.
  EXPECT_FALSE(vl::announce_new_units(action, {}, false, 1, 1, keep));
  ASSERT_TRUE(vl::announce_new_units(action, {a, b}, false, 2, 1, keep));
  ASSERT_EQ(actors().size(), 2u);
  EXPECT_EQ(actors()[0]->entry_kind, 2);
  EXPECT_EQ(actors()[1]->entry_kind, 4);
  // The sub-order refers to the handle without owning it, so the test must keep it alive until
  // this check.
  EXPECT_EQ(actors()[1]->hide_key.lock(), handle);
  EXPECT_EQ(actors()[0]->held.size(), 1u);
  EXPECT_EQ(actors()[0]->gauge_maximum, a->max_life());
  const auto& flags = vl::npc_controller(*a).step_flags;
  EXPECT_TRUE(flags[0] && flags[1] && flags[2] && flags[3] && flags[7]);
  ASSERT_TRUE(vl::announce_new_units(action, {a}, true, 2, 1, nullptr));
  // The turn step is installed globally and has to be removed before the next test.
  vb::install_turn_step(nullptr);
}

// A new actor's two condition lists are the ones every condition display
// shows: the extra condition ids, and the marks (value A) of the passive
// rows of kind 95, rows without a mark left out.
TEST_F(CallTest, AnnouncedActorsCarryTheSameConditionMarksAsTheConditionDisplays) {
  constexpr std::int32_t kOwnerA = 0x24000040, kOwnerB = 0x24000041;
  varune::info::passive_table().unload();
  // The cases below pick these rows by index, so their order matters: 0 and 2 carry a mark, 1 has
  // none, and 3 is of another kind.
  passives({testsupport::passive_row(kOwnerA, 95, 0x24000007), testsupport::passive_row(kOwnerA, 95, 0),
            testsupport::passive_row(kOwnerB, 95, 0x24000009), testsupport::passive_row(kOwnerB, 32, 0x24000003)});
  const auto& rows = varune::info::passive_table().rows();
  ASSERT_EQ(rows.size(), 4u);
  struct case_t {
    const char* what;
    std::vector<std::size_t> given;  // passive rows the unit holds
    std::vector<std::int32_t> conditions, marks;
  };
  const case_t cases[] = {
      {"no passives", {}, {}, {}},
      {"a kind-32 row only", {3}, {0x24000003}, {}},
      {"kind-95 rows of two owners, one without a mark", {0, 1, 2, 3}, {0x24000003}, {0x24000007, 0x24000009}},
  };
  const skillinf_t row = call_row(13, 0);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    auto u = put(0x100, 3, 3);
    for (std::size_t i : c.given) give(*u, rows[i]);
    // A new order for each case makes the first actor the one this case announced.
    order = std::make_unique<vb::act::action_t>();
    vl::combatant_t by(u);
    vl::call_t action(order.get(), &by, &pool, nullptr, &row, nullptr);
    ASSERT_TRUE(vl::announce_new_units(action, {u}, false, 1, 1, nullptr));
    ASSERT_EQ(actors().size(), 1u);
    EXPECT_EQ(actors()[0]->conditions, c.conditions);
    EXPECT_EQ(actors()[0]->extra, c.marks);
    // The expected lists alone would not notice if the condition display changed its own rules, so
    // both outputs are also compared with each other.
    const auto shown = vl::condition_display_lists(*u);
    EXPECT_EQ(actors()[0]->conditions, shown.first);
    EXPECT_EQ(actors()[0]->extra, shown.second);
    system->units.erase(u->id);
  }
}

// --- the floor's companion placement ---

TEST_F(CallTest, PlaceNpcPutsASummonedCompanionNearTheCentreOrItsPreferredCell) {
  unit_rows({"i32:0x202 at:12 i32:1 i32:1 at:28 i32:12 at:44 f32:30 f32:0 f32:0 f32:0",
             "i32:0x203 at:12 i32:1 i32:1 at:28 i32:13 at:44 f32:30 f32:0 f32:0 f32:0"});
  auto p = player(4, 3);
  // Id 0 and an id without a row both give null, and neither may use up the companion placed next.
  EXPECT_EQ(vb::place_npc(*system, 0, 0x10000060, p->has_area_t::area, nullptr, 1), nullptr);
  EXPECT_EQ(vb::place_npc(*system, 0x3FF, 0x10000060, p->has_area_t::area, nullptr, 1), nullptr) << "no row";
  auto first = std::dynamic_pointer_cast<vu::valet_unit_t>(
      vb::place_npc(*system, 0x202, 0x10000060, p->has_area_t::area, nullptr, 1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->summon_skill, 0x10000060);
  EXPECT_TRUE(first->recalled);
  EXPECT_LE(std::max(std::abs(first->has_area_t::area.x0 - 4), std::abs(first->has_area_t::area.y0 - 3)), 1);
  // The refusal goes by the companion's row: another call for 0x202 is turned down while the first
  // one is alive, whatever the last argument says.
  EXPECT_EQ(vb::place_npc(*system, 0x202, 0x10000060, p->has_area_t::area, nullptr, 0), nullptr)
      << "that companion is on the floor already";
  // The cell is 5 columns from the player, too far for a search next to the centre, so landing on
  // it shows that the preferred cell was used.
  const int_point_t preferred{9, 5};
  auto second = std::dynamic_pointer_cast<vu::valet_unit_t>(
      vb::place_npc(*system, 0x203, 0x10000061, p->has_area_t::area, &preferred, 7));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->has_area_t::area.x0, 9);
  EXPECT_EQ(second->has_area_t::area.y0, 5);
  EXPECT_FALSE(second->recalled);
  EXPECT_EQ(system->placed_valets[0x203].lock(), second);
  // A dismissed companion (life 0) keeps its cell but not its place in the
  // party: it comes again next to the centre.
  first->set_life(0.0, false);
  auto again = vb::place_npc(*system, 0x202, 0x10000062, p->has_area_t::area, nullptr, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);
  // The record is kept by row id, so the new companion replaces the fallen one as the placed
  // 0x202.
  EXPECT_EQ(system->placed_valets[0x202].lock(), again);
  EXPECT_FALSE(again->has_area_t::area.x0 == first->has_area_t::area.x0 &&
               again->has_area_t::area.y0 == first->has_area_t::area.y0);
  EXPECT_LE(std::max(std::abs(again->has_area_t::area.x0 - 4), std::abs(again->has_area_t::area.y0 - 3)), 1);
}

// --- bombs ---

TEST_F(CallTest, BombCountsAndBuckets) {
  varune::xorshift32_t engine{99};
  std::set<std::int64_t> seen;
  // Both ends of the range can be drawn. When the upper end lies below the lower one, the upper
  // end is the count, as 6 and 3 give 3, and the result is never less than 1.
  for (int i = 0; i < 200; ++i) seen.insert(vl::bomb_count(engine, 2, 5));
  EXPECT_EQ(seen, (std::set<std::int64_t>{2, 3, 4, 5}));
  EXPECT_EQ(vl::bomb_count(engine, 4, 4), 4);
  EXPECT_EQ(vl::bomb_count(engine, 6, 3), 3);
  EXPECT_EQ(vl::bomb_count(engine, -5, -2), 1) << "at least one";
  // Cells nearer than p5 = 3 join bucket 3 (sorted by row, then x); a
  // cell number off the floor is no cell.
  const vl::bomb_buckets_t b = vl::bomb_buckets({4 + 6 * 10, 0 + 5 * 10, 1 + 5 * 10, 4 + 5 * 10, 9 + 5 * 10, 500}, 10,
                                                100, {5, 5, 6, 6}, 3);
  // A cell number is x + 10 * y, and the distance from 5,5 is the larger of the two axis
  // differences. 64 is 4,6 at distance 1, raised to bucket 3; 51 is 1,5 at distance 4; 50 is 0,5
  // at distance 5. 500 is beyond the 100 cells and is dropped.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b.at(3), (std::vector<int_point_t>{{4, 5}, {4, 6}}));
  EXPECT_EQ(b.at(4), (std::vector<int_point_t>{{1, 5}, {9, 5}}));
  EXPECT_EQ(b.at(5), (std::vector<int_point_t>{{0, 5}}));
  vl::bomb_buckets_t c = b;
  // The area covers x = 4 and y = 5 to 6, its far edges being exclusive, which takes both cells.
  // The bucket itself stays in the map with an empty list, so a reader must check for that.
  vl::remove_area_cells(c, {4, 5, 5, 7});
  EXPECT_TRUE(c.at(3).empty());
}

TEST_F(CallTest, BombsOfOneThrowNeverTouch) {
  // Every listed cell accepts the 1x1 bomb row, and one bucket (p5 = 30)
  // holds the whole 30x30 room, so an eighth pick is never forced: over 200
  // seeds no two bombs of a throw are side by side or diagonal, and none is
  // next to another static unit.
  std::vector<std::string> big(32, "#" + std::string(30, '1') + "#");
  big.front() = big.back() = std::string(32, '#');
  floor(big);
  player(2, 2);
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    auto thrower = enemy(15, 15);
    auto stone = enemy(18, 17, kBomb);
    // The seed is set after the units are made, so that nothing done while placing them can move
    // it before the throw.
    placement() = seed;
    order = std::make_unique<vb::act::action_t>();
    const auto before = ids();
    // p2 and p3 bound the number of bombs, here 4 to 8, and p5 is the smallest bucket distance.
    ASSERT_TRUE(run<vl::take_bomb_t>(thrower, call_row(45, kBomb, 4, 8, 0, 30)));
    const auto bombs = newcomers(before);
    ASSERT_GE(bombs.size(), 4u);
    for (std::size_t i = 0; i < bombs.size(); ++i) {
      const auto& a = bombs[i]->has_area_t::area;
      EXPECT_TRUE(bombs[i]->is_static());
      EXPECT_GT(std::max(std::abs(a.x0 - 18), std::abs(a.y0 - 17)), 1) << "beside the other static unit";
      for (std::size_t j = i + 1; j < bombs.size(); ++j) {
        const auto& o = bombs[j]->has_area_t::area;
        // The larger of the two axis differences must be at least 2, which rules out diagonal
        // neighbours as well.
        EXPECT_GT(std::max(std::abs(a.x0 - o.x0), std::abs(a.y0 - o.y0)), 1);
      }
    }
    EXPECT_EQ(placement(), testsupport::oracle::xorshift32(seed)) << "one step; the draws use a copy";
    // Everything but the player leaves the map, so each seed starts from the same room and the
    // thrower and the stone can be placed on their cells again.
    for (const auto& u : bombs) system->units.erase(u->id);
    system->units.erase(thrower->id);
    system->units.erase(stone->id);
  }
}

TEST_F(CallTest, BombThrowRecordsItsFlightsAndItsText) {
  // Group 2 holds the line and group 1 the names by unit row id. The line's <str> is filled with
  // the name of the bomb row, which gives the "threw Bomb!" looked for below.
  testsupport::load_battle_texts({{2, {{157, "<unit> threw <str>!"}}}, {1, {{kBomb, "Bomb"}, {kImp, "Imp"}}}});
  player(2, 2);
  auto thrower = enemy(7, 3);
  // Equal bounds of 2 fix the number of bombs, so the counts below do not depend on the generator.
  ASSERT_TRUE(run<vl::take_bomb_t>(thrower, call_row(45, kBomb, 2, 2, 0, 1)));
  ASSERT_TRUE(order->scatter);
  EXPECT_EQ(order->scatter->origin.x, 7.0f);
  EXPECT_EQ(order->scatter->origin.y, 3.0f);
  ASSERT_EQ(order->scatter->entries.size(), 2u);
  // The flight entries only watch the counter. The actor sub-orders hold it, as the check on held
  // shows, so it lives as long as they do.
  const auto counter = order->scatter->entries[0].watched.lock();
  ASSERT_TRUE(counter);
  EXPECT_EQ(order->scatter->entries[1].watched.lock(), counter) << "one throw counter";
  EXPECT_NE(order->scatter->entries[0].held, order->scatter->entries[1].held);
  ASSERT_EQ(actors().size(), 2u);
  EXPECT_EQ(actors()[0]->entry_kind, 0);
  EXPECT_EQ(actors()[0]->maker_flag, 0);
  EXPECT_EQ(actors()[0]->held.at(0), counter);
  bool logged = false;
  for (const auto& so : order->suborders)
    if (const auto* log = dynamic_cast<const vb::act::show_log_t<4>*>(so.get()))
      logged = std::string(log->text.c_str()).find("threw Bomb!") != std::string::npos;
  EXPECT_TRUE(logged);
  // A missing row places nothing and still answers true.
  order = std::make_unique<vb::act::action_t>();
  // This differs from the e-summon, which answers false for a row that does not exist.
  EXPECT_TRUE(run<vl::take_bomb_t>(thrower, call_row(45, 0x3FF, 2, 2, 0, 1)));
  EXPECT_TRUE(order->suborders.empty());
}

TEST_F(CallTest, BombLoopEndsWhenNoBucketIsLeft) {
  player(1, 1);
  auto thrower = enemy(6, 3);
  const auto before = ids();
  // No count this large can be reached, so the loop must end because the cells run out. The upper
  // bound below is the room's 12 * 6 = 72 open cells.
  ASSERT_TRUE(run<vl::take_bomb_t>(thrower, call_row(45, kBomb, 2000000000, 2000000000, 0, 1)));
  const auto bombs = newcomers(before);
  // Forced picks fill every listed cell; then no bucket is left.
  EXPECT_GE(bombs.size(), 6u);
  EXPECT_LE(bombs.size(), 72u);
}

TEST_F(CallTest, TheEighthPickIsKeptEvenWhenBlocked) {
  // The nearest bucket holds one cell, blocked by the static unit beside
  // it: after eight picks it is used all the same.
  floor({"##############", "#111111111111#", "##############"});
  auto thrower = enemy(1, 1);
  enemy(3, 1, kBomb);
  const auto before = ids();
  // p5 = 1 leaves distance 1 as a bucket of its own. West of the thrower is wall, so that bucket
  // holds only the cell at x = 2, right beside the static unit at x = 3.
  ASSERT_TRUE(run<vl::take_bomb_t>(thrower, call_row(45, kBomb, 1, 1, 0, 1)));
  const auto bombs = newcomers(before);
  ASSERT_EQ(bombs.size(), 1u);
  EXPECT_EQ(bombs[0]->has_area_t::area.x0, 2);
}

TEST_F(CallTest, TakeBombUsableCountsLiveStaticFoes) {
  auto thrower = enemy(1, 1);
  enemy(3, 1, kBomb);
  enemy(5, 1, kBomb);
  // p4 is the limit, and two bombs on the floor do not exceed it; the third does. The thrower is
  // not static and does not add to the number.
  EXPECT_EQ(vl::take_bomb_usable(*thrower, call_row(45, kBomb, 1, 1, 2)), 0);
  enemy(7, 1, kBomb);
  EXPECT_EQ(vl::take_bomb_usable(*thrower, call_row(45, kBomb, 1, 1, 2)), 2) << "three live static foes";
}

// --- the requests an attack leaves on its target ---

TEST_F(CallTest, ATargetsRequestsBecomeOrdersTransformationFirst) {
  testsupport::load_battle_texts({{2, {{89, "help came"}}}});
  player(3, 3);
  auto wisp = enemy(6, 4, kWisp);
  vl::combatant_t target(wisp);
  // All three requests are set at once, so the test also fixes their order: transformation, then
  // the call, then the low-life call.
  target.transformation_request = kImp;
  target.call_request = std::make_unique<std::vector<varune::gameid::UNIT_ID>>(std::vector<varune::gameid::UNIT_ID>{kGhoul});
  target.low_life_request = std::make_unique<std::vector<varune::gameid::UNIT_ID>>(std::vector<varune::gameid::UNIT_ID>{kWisp});
  target.low_life_ratio = 0.5;
  vb::act::unit_t part(*wisp);
  const auto before = ids();
  vl::make_request_orders(*order, part, target);

  // It takes the imp's form.
  EXPECT_EQ(wisp->current_row->id(), kImp);
  // A ghoul (the call) and a wisp (low life) come next to it.
  std::vector<std::int32_t> rows;
  // The transformed unit keeps its id and so is not a newcomer. The distance must be exactly 1:
  // next to the target and not on its cell.
  for (const auto& u : newcomers(before)) {
    rows.push_back(u->current_row->id());
    EXPECT_EQ(std::max(std::abs(u->has_area_t::area.x0 - 6), std::abs(u->has_area_t::area.y0 - 4)), 1);
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::int32_t>{kWisp, kGhoul}));
  // The order: the new look, then each call with its line.
  std::vector<std::string> kinds;
  for (const auto& so : order->suborders) {
    if (const auto* m = dynamic_cast<const vb::act::modify_actor_s*>(so.get()))
      kinds.push_back(m->unit == wisp->id ? "look" : "look of another");
    else if (const auto* a = dynamic_cast<const vb::act::add_actor_t*>(so.get()))
      kinds.push_back("add " + std::to_string(a->maker_unit ? a->maker_unit->current_row->id() : 0));
    else if (const auto* log = dynamic_cast<const vb::act::show_log_t<0>*>(so.get()))
      kinds.push_back(log->text.c_str() ? log->text.c_str() : "");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"look", "add " + std::to_string(kGhoul), "help came",
                                             "add " + std::to_string(kWisp), "help came"}));
  // Every request is spent.
  EXPECT_EQ(target.transformation_request, 0);
  // Clearing the requests keeps a second pass over the same target from calling the units again.
  EXPECT_EQ(target.call_request, nullptr);
  EXPECT_EQ(target.low_life_request, nullptr);
  EXPECT_EQ(target.low_life_ratio, 0.0);
  varune::bt_text_reset();
}

TEST_F(CallTest, ARequestWithoutARowOrOnAFallenUnitIsDroppedQuietly) {
  player(3, 3);
  auto imp = enemy(6, 4);
  const auto before = ids();
  {
    vl::combatant_t target(imp);
    target.transformation_request = 0x3FF;  // no such row
    vb::act::unit_t part(*imp);
    vl::make_request_orders(*order, part, target);
    EXPECT_EQ(imp->current_row->id(), kImp);
    // A request that cannot be met is still used up, so it does not wait for a later pass.
    EXPECT_EQ(target.transformation_request, 0);
  }
  imp->set_life(0.0, false);
  // With life at 0 even valid rows are ignored: the unit keeps its form and no ghoul comes, yet
  // the call request is cleared.
  vl::combatant_t fallen(imp);
  fallen.transformation_request = kWisp;
  fallen.call_request = std::make_unique<std::vector<varune::gameid::UNIT_ID>>(std::vector<varune::gameid::UNIT_ID>{kGhoul});
  vb::act::unit_t part(*imp);
  vl::make_request_orders(*order, part, fallen);
  EXPECT_EQ(imp->current_row->id(), kImp);
  EXPECT_EQ(fallen.call_request, nullptr);
  // The snapshot and the order date from the start of the test, so these two checks cover both the
  // missing row and the fallen unit.
  EXPECT_TRUE(newcomers(before).empty());
  EXPECT_TRUE(order->suborders.empty());
}

}  // namespace VARUNE_TEST_NS
