// Trap-laying actions (kinds 59, 63, 66, 90) on hand-made floors with a real
// enemy: rings, shares of the room cells, weighted kinds by use, area cells.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/traps.h"
#include "battle/unit/controllers.h"
#include "battle/step/effect_helpers.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/param_store.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/rng_oracle.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;
using varune::info::skillinf_t;
using varune::stratum::int_point_t;

constexpr std::int32_t kImp = 0x300;
constexpr std::int32_t kSpike = 0x500;  // type 4, starts unignited
constexpr std::int32_t kPit = 0x501;    // type 4, starts unignited
constexpr std::int32_t kSnare = 0x502;  // type 12: may land on occupied cells

// A 12 x 6 room (1,1)-(13,7).
const std::vector<std::string> kRoom = {
    "##############", "#111111111111#", "#111111111111#", "#111111111111#",
    "#111111111111#", "#111111111111#", "#111111111111#", "##############",
};
// A 5 x 4 room (20 floor cells) with a corridor to the east.
const std::vector<std::string> kSmall = {
    "##########", "#11111####", "#11111....", "#11111####", "#11111####", "##########",
};

// Packs a kind 59 row: the message number as 16 bits at byte 34, the four ring counts as single
// bytes at 36 to 39, and the four keep chances as floats at 52, 56, 60 and 64. Index 0 is the ring
// next to the NPC, so {0, 2, 0, 1} puts 2 in byte 37 and 1 in byte 39.
skillinf_t ring_row(std::array<std::int8_t, 4> counts, std::array<float, 4> keep, std::int16_t message = 0) {
  skillinf_t r = actiontest::skill(0x10000059, 59);
  varune::fld_detail::store_i16(r.bytes + 34, message);
  for (int i = 0; i < 4; ++i) {
    r.bytes[36 + i] = static_cast<std::uint8_t>(counts[static_cast<std::size_t>(i)]);
    varune::fld_detail::store_f32(r.bytes + 52 + 4 * i, keep[static_cast<std::size_t>(i)]);
  }
  return r;
}

// Packs the row shared by kinds 63 and 90. The message sits at byte 36 as 32 bits here, not at
// byte 34 as 16 bits like in the ring row, so the two builders can't stand in for one another. The
// row id stays 0x10000063 whatever kind is passed.
skillinf_t share_row(std::int32_t kind, std::int32_t trap, float ignited, float normal, std::int32_t message = 0) {
  skillinf_t r = actiontest::skill(0x10000063, kind);
  varune::fld_detail::store_i32(r.bytes + 32, trap);
  varune::fld_detail::store_i32(r.bytes + 36, message);
  varune::fld_detail::store_f32(r.bytes + 52, ignited);
  varune::fld_detail::store_f32(r.bytes + 56, normal);
  return r;
}

class TrapTest : public ruletest::RuleTest {
 protected:
  // The order matters: the factory and the unit table must be in place before a test calls
  // enemy(), which looks up the kImp row and builds through the installed factory.
  void SetUp() override {
    RuleTest::SetUp();
    floor(kRoom);
    factory = std::make_shared<vu::unit_factory_t>();
    vb::install_unit_factory(factory);
    write_data("btLevel.dat", testsupport::fld_table(12, {"i32:0", "at:8 i32:0"}));
    // Each row starts with its id and holds the type at byte 12: 1 for the imp, 4 for the spike
    // and the pit, 12 for the snare. The ids 0x999 and 0x777 are left out on purpose, as tests use
    // them for traps without a row.
    write_data("btUnit.dat", testsupport::fld_table(76, {
        "i32:0x300 at:12 i32:1 i32:1 at:44 f32:100 f32:0 f32:0 f32:0",
        "i32:0x500 at:12 i32:4 i32:1 at:71 u8:1",
        "i32:0x501 at:12 i32:4 i32:1 at:71 u8:1",
        "i32:0x502 at:12 i32:12 i32:1 at:71 u8:1",
    }));
    testsupport::load_battle_texts({{2, {{40, "<unit> lays traps"}}}});
    // A fixed engine state makes the random choice of cells repeat from run to run.
    vb::step::battle_engine(*system).x = 0x0139408DCBBF7A44ull;
  }
  // The factory, the parameter store and the battle texts are process-wide, so they are dropped
  // here to keep them from reaching the next test. The base fixture goes last, the reverse of
  // SetUp.
  void TearDown() override {
    vb::install_unit_factory(nullptr);
    varune::data::set_param_store(nullptr);
    varune::bt_text_reset();
    RuleTest::TearDown();
  }
  // Builds an imp through the installed factory and enters it in system->units under its own id.
  // An ai_t is attached when the factory gave no controller, because the tests read the seeds and
  // the use counter through npc_controller().
  std::shared_ptr<vu::unit_t> enemy(std::int32_t x, std::int32_t y) {
    vu::object_init_t init =
        vu::unit_init_from_parameters(*system, varune::info::unit_table().find(kImp), x, y, 4, 0x100, nullptr);
    auto e = std::dynamic_pointer_cast<vu::unit_t>(vb::unit_factory().make_enemy(init, 10, 0));
    EXPECT_NE(e, nullptr);
    if (!e->ai_controller) e->ai_controller = std::make_shared<vl::ai_t>(*e);
    system->units[e->id] = e;
    return e;
  }
  // Writes the configuration list as pairs from id 198 on: trap id at 198, weight at 199, next
  // trap id at 200, and so on. A trap id of 0 ends the list.
  void trap_list(std::initializer_list<std::pair<std::int32_t, double>> traps) {
    std::int32_t id = 198;
    for (const auto& [trap, weight] : traps) {
      config.cells[id] = varune::variant_t::make_int(trap);
      set_real(id + 1, weight);
      id += 2;
    }
    // The end mark also cuts off what an earlier call left behind: trap_list({}) after a one-trap
    // list puts 0 at 198, and the old weight at 199 is no longer reached.
    config.cells[id] = varune::variant_t::make_int(0);
  }
  // Builds the action on the stack and calls only its global_before_compute with an empty target
  // list, since that hook does the laying. The action is gone on return, so tests read the results
  // from the floor, the order and the NPC's controller.
  template <class Action>
  bool run(const std::shared_ptr<vu::unit_t>& by_unit, const skillinf_t& row) {
    vl::combatant_t by(by_unit);
    Action a(order.get(), &by, &pool, nullptr, &row, nullptr);
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }
  // Returns the traps in the order of the floor's entries. The kind 90 test relies on that order
  // to match traps to aim cells.
  std::vector<std::shared_ptr<vu::ltrap_t>> traps() const {
    std::vector<std::shared_ptr<vu::ltrap_t>> out;
    for (const auto& e : system->lowers.entries)
      if (auto t = std::dynamic_pointer_cast<vu::ltrap_t>(e.object)) out.push_back(t);
    return out;
  }
  // Counts the order's parts whose dynamic type is T or derives from it. Comparing with 1
  // therefore shows both that the part was added and that it was not added once per trap.
  template <class T>
  std::size_t count_parts() const {
    return static_cast<std::size_t>(std::count_if(order->suborders.begin(), order->suborders.end(),
                                                  [](const auto& so) { return dynamic_cast<const T*>(so.get()); }));
  }
  std::vector<std::string> logs() const { return testsupport::log_texts_of(*order); }
  // Distance in king's moves, the larger of the two axis differences, which is how the rings are
  // numbered: from (6, 3), the cell (8, 4) is 2 away and so lies in ring 2.
  static std::int32_t distance(const vu::lower_t& t, int_point_t p) {
    return std::max(std::abs(t.area()->x0 - p.x), std::abs(t.area()->y0 - p.y));
  }

  std::shared_ptr<vu::unit_factory_t> factory;
  // Held by pointer so that a test can swap in an empty order between two runs and count parts and
  // log lines from zero again.
  std::unique_ptr<vb::act::action_t> order = std::make_unique<vb::act::action_t>();
  vl::item_pool_t pool;
};

// --- kind 59 ---

TEST_F(TrapTest, RingsPassEmptyCountsOnAndTheNpcStateStays) {
  // From (6, 3) the room reaches far enough on its long side to offer floor cells in rings 1 to 4,
  // so the requested counts can be met in full.
  auto imp = enemy(6, 3);
  // The id without a row carries five times the spike's weight, so if it took part in the draw it
  // would very likely show up as missing or wrong traps.
  trap_list({{0x999, 5.0}, {kSpike, 1.0}});  // an id without a row is skipped
  const std::uint64_t before = vl::npc_controller(*imp).seeds[0].x;
  EXPECT_TRUE(run<vl::add_trap_t>(imp, ring_row({0, 2, 0, 1}, {1.0f, 1.0f, 1.0f, 1.0f}, 40)));
  const auto placed = traps();
  ASSERT_EQ(placed.size(), 3u);
  std::size_t inner = 0, outer = 0;
  for (const auto& t : placed) {
    EXPECT_EQ(t->initial_row->id(), kSpike);
    EXPECT_TRUE(t->ext) << "laid in the normal state";
    // Ring 1 has count 0, so its cells join ring 2 and the two traps may lie 1 or 2 away. Ring 3
    // joins ring 4 in the same way, which gives the range 3 to 4 for the last trap.
    const std::int32_t d = distance(*t, {6, 3});
    if (d <= 2) ++inner;
    if (d >= 3 && d <= 4) ++outer;
  }
  EXPECT_EQ(inner, 2u) << "ring 1's cells belong to ring 2";
  EXPECT_EQ(outer, 1u);
  EXPECT_EQ(vl::npc_controller(*imp).seeds[0].x, before) << "the draws come from a copy";
  // One part and one log line cover the whole action, although three traps were laid.
  EXPECT_EQ(count_parts<vb::act::discard_object_t<4>>(), 1u);
  EXPECT_EQ(logs().size(), 1u);
}

TEST_F(TrapTest, RingsWithNothingToLayStillReportWhenTheListHasTraps) {
  auto imp = enemy(6, 3);
  trap_list({{kSpike, 1.0}});
  // With four zero counts no cell is asked for, yet the call succeeds and adds the part and the
  // message: the report depends on the list having traps, not on a trap being laid.
  EXPECT_TRUE(run<vl::add_trap_t>(imp, ring_row({0, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 1.0f}, 40)));
  EXPECT_TRUE(traps().empty());
  EXPECT_EQ(count_parts<vb::act::discard_object_t<4>>(), 1u);
  EXPECT_EQ(logs().size(), 1u);
  // A keep chance of 0 removes every candidate.
  order = std::make_unique<vb::act::action_t>();
  EXPECT_TRUE(run<vl::add_trap_t>(imp, ring_row({8, 0, 0, 0}, {0.0f, 1.0f, 1.0f, 1.0f})));
  EXPECT_TRUE(traps().empty());
  // An empty configuration list: nothing at all.
  order = std::make_unique<vb::act::action_t>();
  // Only the list changes here; the row again asks for eight traps and names message 40. The
  // missing part and log line below are thus due to the empty list alone.
  trap_list({});
  EXPECT_TRUE(run<vl::add_trap_t>(imp, ring_row({8, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 1.0f}, 40)));
  EXPECT_TRUE(traps().empty());
  EXPECT_EQ(count_parts<vb::act::discard_object_t<4>>(), 0u);
  EXPECT_TRUE(logs().empty());
}

TEST_F(TrapTest, RingsSkipWallsAndOccupiedCellsAndNonNpcs) {
  auto imp = enemy(1, 1);  // in the room's corner: ring 1 has 3 floor cells
  trap_list({{kSpike, 1.0}});
  // The pit takes (2, 2), one of the three floor cells around the corner, and leaves (1, 2) and
  // (2, 1).
  ASSERT_NE(system->add_lower(*varune::info::unit_table().find(kPit), {2, 2}, 0, 0, nullptr, 0).object, nullptr);
  // Eight traps are asked for and two cells are free: a ring count is an upper limit, and falling
  // short of it is not a failure.
  EXPECT_TRUE(run<vl::add_trap_t>(imp, ring_row({8, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 1.0f})));
  std::vector<std::pair<std::int32_t, std::int32_t>> cells;
  for (const auto& t : traps())
    if (t->initial_row->id() == kSpike) cells.emplace_back(t->area()->x0, t->area()->y0);
  // The cells are drawn at random, so the list is sorted before it is compared.
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 2}, {2, 1}}));
  // A unit that is no NPC lays nothing and still succeeds.
  auto player = put(vu::friend_player, 8, 4);
  const std::size_t had = traps().size();
  EXPECT_TRUE(run<vl::add_trap_t>(player, ring_row({8, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 1.0f})));
  EXPECT_EQ(traps().size(), had);
}

// --- kind 63 ---

TEST_F(TrapTest, FloorShareRoundsHalfToEvenAndAdvancesTheEngineOnce) {
  floor(kSmall);
  auto imp = enemy(1, 1);
  const std::uint64_t before = vb::step::battle_engine(*system).x;
  // 0.125 has an exact float form, so the product is exactly 2.5 and the test really meets a tie,
  // which goes to the even 2 where rounding half up would give 3.
  EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, kSpike, 0.125f, 0.0f, 40)));
  // One step of the engine for two traps: the number of traps laid has no effect on how far the
  // battle's random sequence moves.
  EXPECT_EQ(vb::step::battle_engine(*system).x, testsupport::oracle::xorshift64(before));
  const auto placed = traps();
  ASSERT_EQ(placed.size(), 2u) << "20 x 0.125 = 2.5 gives 2";
  for (const auto& t : placed) EXPECT_FALSE(t->ext) << "ignited";
  EXPECT_EQ(count_parts<vb::act::discard_object_t<4>>(), 1u);
  EXPECT_EQ(logs().size(), 1u);
  // 20 x 0.175 = 3.5 gives 4; the normal share comes first.
  order = std::make_unique<vb::act::action_t>();
  system->lowers.clear();
  // The float nearest to 0.175 lies slightly below it. Times 20 it becomes 3.5 only when the
  // product is rounded to single precision; in double precision it stays under 3.5 and would round
  // to 3. The expected 4 therefore depends on float arithmetic.
  EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, kSpike, 0.175f, 0.05f)));
  std::size_t lit = 0, normal = 0;
  for (const auto& t : traps()) (t->ext ? normal : lit) += 1;
  EXPECT_EQ(lit, 4u);
  EXPECT_EQ(normal, 1u);
}

TEST_F(TrapTest, FloorShareDifficultyBadSharesAndTypeTwelve) {
  floor(kSmall);
  auto imp = enemy(1, 1);
  varune::info::difficultyinf_t hard{};
  varune::fld_detail::store_i32(hard.bytes + 192, 1);
  system->difficulty = &hard;
  // The shares would give 2 ignited and 10 normal traps. With the difficulty word at byte 192 set,
  // the normal ones are left out.
  EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, kSpike, 0.1f, 0.5f)));
  EXPECT_EQ(traps().size(), 2u) << "only the ignited share";
  for (const auto& t : traps()) EXPECT_FALSE(t->ext);
  // The system holds a bare pointer to a local record, so it is cleared before that record goes
  // out of scope, and also so that the normal share counts again below.
  system->difficulty = nullptr;
  // Shares that are not a number, negative or huge.
  for (const float share : {std::numeric_limits<float>::quiet_NaN(), -3.0f, 1.0e30f}) {
    SCOPED_TRACE(share);
    system->lowers.clear();
    EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, kSpike, 0.0f, share)));
    // The comparison with 1.0 is false for NaN as well as for -3, so both expect 0. The huge share
    // is cut to the 20 room cells, and the imp's own cell (1, 1) is among them.
    EXPECT_EQ(traps().size(), share > 1.0f ? 20u : 0u) << "never more than the room cells";
  }
  // Type 12 may land on the NPC's cell and on other floor objects.
  system->lowers.clear();
  EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, kSpike, 0.0f, 1.0f)));
  const std::size_t spikes = traps().size();
  // The floor is already full of spikes, so 20 more traps can only appear if the snares share
  // cells with them.
  EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, kSnare, 0.0f, 1.0f)));
  EXPECT_EQ(traps().size() - spikes, 20u);
  // No NPC, or no trap row: nothing.
  system->lowers.clear();
  EXPECT_TRUE(run<vl::add_trap_fr_t>(put(vu::friend_player, 2, 2), share_row(63, kSpike, 0.0f, 1.0f)));
  EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, 0x777, 0.0f, 1.0f)));
  EXPECT_TRUE(traps().empty());
}

TEST_F(TrapTest, FloorShareSkipsThePlayersCell) {
  // A room of just two cells, (1, 1) and (2, 1). With the player on the first, a full share can
  // place a spike on the second only.
  floor({"######", "#11###", "######"});
  auto imp = enemy(4, 4);  // off the room
  auto player = put(vu::friend_player, 1, 1);
  player->unit_class = vu::unit_class_t::player;
  system->active_player_cache = player;
  EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, kSpike, 0.0f, 1.0f)));
  ASSERT_EQ(traps().size(), 1u);
  EXPECT_EQ(traps()[0]->area()->x0, 2);
  system->lowers.clear();
  EXPECT_TRUE(run<vl::add_trap_fr_t>(imp, share_row(63, kSnare, 0.0f, 1.0f)));
  EXPECT_EQ(traps().size(), 2u) << "type 12 lands on the player's cell too";
}

// --- kind 90 ---

TEST_F(TrapTest, AreaTrapsIgniteInsideTheActorsRoomOnly) {
  floor(kSmall);
  auto imp = enemy(2, 2);
  order->aim_cells = {varune::stratum::to_grid_no({5, 2}), varune::stratum::to_grid_no({6, 2}),
                      varune::stratum::to_grid_no({4, 3})};
  // Both shares are 0 and still three traps are laid: kind 90 takes its cells from the order's aim
  // cells, not from a share of the room.
  EXPECT_TRUE(run<vl::add_trap_eff_t>(imp, share_row(90, kSpike, 0.0f, 0.0f, 40)));
  const auto placed = traps();
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_FALSE(placed[0]->ext) << "(5, 2) lies in the room";
  EXPECT_TRUE(placed[1]->ext) << "(6, 2) is the corridor";
  EXPECT_FALSE(placed[2]->ext);
  EXPECT_EQ(count_parts<vb::act::discard_object_t<4>>(), 1u);
  EXPECT_EQ(logs().size(), 1u);
  // Any acting unit; standing in no room nothing is ignited.
  system->lowers.clear();
  // The walker stands in the corridor, at (7, 2). The aim cells are still those set above, so the
  // same two room cells that were ignited before now stay normal.
  auto walker = put(0x100, 7, 2);
  EXPECT_TRUE(run<vl::add_trap_eff_t>(walker, share_row(90, kSpike, 0.0f, 0.0f)));
  for (const auto& t : traps()) EXPECT_TRUE(t->ext);
  // The loop above would also pass on an empty floor; this count rules that out.
  EXPECT_EQ(traps().size(), 3u);
}

// --- kind 66 ---

class TrapParamTest : public TrapTest {
 protected:
  // Packs the text into the parameter file, then drops the loaded store so that the next lookup
  // reads the new file. Without the second step a later call in the same test could still see the
  // earlier table.
  void params(const std::string& text) {
    const std::vector<std::uint8_t> bytes = ruletest::pack(text);
    write_data("btParam.dat", std::string(bytes.begin(), bytes.end()));
    varune::data::set_param_store(nullptr);
  }
  // The row id is 0x10800066, while the tables below are keyed 268435558, which is 0x10000066: the
  // lookup leaves out the 0x00800000 bit.
  static skillinf_t weighted_row() { return actiontest::skill(0x10800066, 66); }
};

TEST_F(TrapParamTest, WeightedKindsFollowTheUseIndex) {
  // The list holds one set of kinds per use, picked by the NPC's trap_counter: 0 reads the spike
  // entry, 1 the pit entry. With a single kind in each set, the result doesn't depend on the draw.
  params(R"({"268435558": {"area-ratio": 0.1, deliverable: [{1: 0x500}, {1: 0x501}]}})");
  auto imp = enemy(6, 3);
  const std::uint64_t before = vb::step::battle_engine(*system).x;
  EXPECT_TRUE(run<vl::add_trap_ex_t>(imp, weighted_row()));
  EXPECT_EQ(vb::step::battle_engine(*system).x, testsupport::oracle::xorshift64(before));
  // 72 room cells x 0.1.
  auto placed = traps();
  EXPECT_EQ(placed.size(), 7u);
  for (const auto& t : placed) {
    EXPECT_EQ(t->initial_row->id(), kSpike);
    EXPECT_TRUE(t->ext);
  }
  EXPECT_EQ(count_parts<vb::act::discard_object_t<4>>(), 1u);
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(vl::npc_controller(*imp).trap_counter, 1u);
  // The first batch is cleared so that the second check sees only traps from the second use.
  system->lowers.clear();
  EXPECT_TRUE(run<vl::add_trap_ex_t>(imp, weighted_row()));
  placed = traps();
  ASSERT_FALSE(placed.empty());
  for (const auto& t : placed) EXPECT_EQ(t->initial_row->id(), kPit) << "the second use reads the next entry";
}

TEST_F(TrapParamTest, NothingPlacedFails) {
  auto imp = enemy(6, 3);
  // Unlike kinds 59 and 63, which return true with nothing laid, kind 66 returns false and adds no
  // part. A ratio of 0 is the first way to get there.
  params(R"({"268435558": {"area-ratio": 0, deliverable: [{1: 0x500}]}})");
  EXPECT_FALSE(run<vl::add_trap_ex_t>(imp, weighted_row()));
  EXPECT_TRUE(traps().empty());
  EXPECT_EQ(count_parts<vb::act::discard_object_t<4>>(), 0u);
  params(R"({"268435558": {deliverable: [{1: 0x777}]}})");
  EXPECT_FALSE(run<vl::add_trap_ex_t>(imp, weighted_row())) << "no kind with a row";
  // The player, and any other unit that is no NPC (it has no use counter).
  params(R"({"268435558": {deliverable: [{1: 0x500}]}})");
  EXPECT_FALSE(run<vl::add_trap_ex_t>(put(vu::friend_player, 2, 2), weighted_row()));
  EXPECT_FALSE(run<vl::add_trap_ex_t>(put(0x100, 3, 2), weighted_row()));
  EXPECT_TRUE(traps().empty());
  // The same table that failed for the other two units works for the imp, so the refusals above
  // came from the acting unit and not from the parameters.
  EXPECT_TRUE(run<vl::add_trap_ex_t>(imp, weighted_row()));
  EXPECT_EQ(traps().size(), 18u) << "the default ratio 0.25 of 72 cells";
}

}  // namespace VARUNE_TEST_NS
