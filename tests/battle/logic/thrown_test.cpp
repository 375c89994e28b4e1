// Thrown and used items: the candidates and targets of a throw, the landing
// cell, resting, striking and breaking, the kinds a use reveals, and the
// item a use takes from the bag or the floor.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/resolve.h"
#include "battle/logic/thrown.h"
#include "battle/unit/lower.h"
#include "data/game_record.h"
#include "data/item_slot.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/lower_world.h"
#include "tests/support/rng_oracle.h"
#include "tests/support/test_actions.h"
#include "vlib/vxlFLD.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace vu = varune::battle::unit;
namespace va = varune::battle::act;
using varune::stratum::float_point_t;

// The reference draw of a 32-bit engine: (g1 + g2 * 2^31) / 2^62 from two
// 31-bit outputs; the state moves two steps.
double oracle_unit(std::uint32_t& state) {
  state = testsupport::oracle::xorshift32(state);
  const double g1 = state >> 1;
  state = testsupport::oracle::xorshift32(state);
  const double g2 = state >> 1;
  return (g1 + g2 * 2147483648.0) / 4611686018427387904.0;
}

class ThrownTest : public RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    floor({"########",
           "#111111#",
           "#111111#",
           "#111111#",
           "#111111#",
           "########"});
    // The throw's first row: effect kind 1, flight n 4 (byte 32), throw
    // text 300 (byte 36), flight A and B (bytes 52, 56).
    varune::fld_detail::store_i32(first.bytes, 0x10000020);
    varune::fld_detail::store_i32(first.bytes + 28, 1);
    varune::fld_detail::store_i32(first.bytes + 32, 4);
    varune::fld_detail::store_f32(first.bytes + 52, 0.5f);
    varune::fld_detail::store_f32(first.bytes + 56, 0.25f);
    testsupport::load_battle_texts({{1, {{0x310, "Herb"}, {0x100, "Imp"}}},
                                    {2, {{300, "<unit> throws <item>"}, {246, "<item> broke"}}}});
  }
  void TearDown() override {
    varune::data::item_store_t::slots_for_change(varune::data::game_record().items).clear();
    RuleTest::TearDown();
  }
  // A floor item of row 0x310 (kind 6) on the battle's index.
  std::shared_ptr<vu::litem_t> floor_item(std::int32_t x, std::int32_t y, std::int32_t count = 1,
                                          const varune::info::unitinf_t* item_row = nullptr) {
    varune::data::item_t item;
    item.id = 0x310;
    item.info = item_row;
    item.count = count;
    auto object = lowers.add_item(0x310, x, y, item);
    object->system = system.get();
    system->lowers.add(object);
    return object;
  }
  // The order of a thrower at its cell aiming at `aim`.
  std::shared_ptr<va::action_t> order_of(const vu::unit_t& thrower, const cell_rect_t& aim) {
    auto order = std::make_shared<va::action_t>();
    const vu::area_t& a = thrower.has_area_t::area;
    order->user.from = {a.x0, a.y0, a.x1, a.y1};
    order->aim_area = {aim.x0, aim.y0, aim.x1, aim.y1};
    return order;
  }
  std::unique_ptr<vl::skill_use_t> throw_use(const std::shared_ptr<vu::litem_t>& item) {
    return std::make_unique<vl::skill_use_t>(std::shared_ptr<varune::data::item_t>(item, &item->item), &first, 0);
  }
  const vl::throw_flight_t& flight(const va::action_t& order) {
    static const vl::throw_flight_t none;
    const auto* f = static_cast<const vl::throw_flight_t*>(order.throw_record.get());
    return f ? *f : none;
  }

  varune::info::skillinf_t first{};
  testsupport::lower_world_t lowers;
};

TEST_F(ThrownTest, CandidateTrimAndTheTargetsAcrossAKind5Trap) {
  auto inside = put(0x100, 2, 1);
  auto outside = put(0x100, 5, 4);
  std::vector<vl::target_candidate_t> candidates(2);
  candidates[0].area = {2, 1, 3, 2};
  candidates[0].units = {outside, inside};
  candidates[1].area = {4, 1, 5, 2};
  candidates[1].units = {outside};
  vl::trim_throw_candidates(candidates);
  EXPECT_EQ(candidates[0].units.size(), 2u) << "one unit inside keeps them all";
  EXPECT_TRUE(candidates[1].units.empty()) << "units all outside: an empty place";

  // A kind-5 trap under one target: across it, that target alone.
  varune::info::unitinf_t trap_row{};
  varune::fld_detail::store_i32(trap_row.bytes, 0x330);
  varune::fld_detail::store_i32(trap_row.bytes + 12, 3);
  varune::fld_detail::store_i32(trap_row.bytes + 20, 5);
  vu::object_init_t init;
  init.row = &trap_row;
  init.x = 3;
  init.z = 1;
  system->lowers.add(std::make_shared<vu::ltrap_t>(init));
  auto thrower = put(0x01, 1, 1);
  auto on_trap = put(0x100, 3, 1);
  vl::unit_list_t targets{inside, on_trap};
  vl::filter_throw_targets(targets, {1, 1, 5, 2}, *thrower);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], on_trap);
  targets = {inside};
  vl::filter_throw_targets(targets, {1, 1, 5, 2}, *thrower);
  EXPECT_EQ(targets, (vl::unit_list_t{inside})) << "nobody across: kept as they were";
  // A thrower on the trap reaches everyone standing elsewhere across it.
  thrower->place(3, 1);
  targets = {inside, on_trap};
  vl::filter_throw_targets(targets, {1, 1, 5, 2}, *thrower);
  EXPECT_EQ(targets, (vl::unit_list_t{inside}));
}

TEST_F(ThrownTest, LandingPointFollowsTheFacing) {
  const float_point_t start{1.0f, 2.0f};
  const int_point_t cell{1, 2};
  struct case_t {
    cell_rect_t aim;
    std::int32_t dir;
    float_point_t want;
  };
  for (const case_t c : {
           case_t{{4, 1, 6, 3}, 2, {4.0f, 2.0f}},  // east: the aim's cell in the thrower's row
           case_t{{3, 0, 5, 2}, 1, {3.0f, 0.0f}},  // north-east: (3, 0) is on the diagonal, (4, 1) is not
           case_t{{5, 5, 6, 6}, 3, {5.0f, 5.0f}},  // one cell: that cell
           case_t{{4, 4, 6, 6}, 0, {4.0f, 4.0f}},  // none in line: the nearest, the first of equals
           case_t{{4, 4, 4, 6}, 0, {3.5f, 4.5f}},  // no cells: the centre
       }) {
    const float_point_t p = vl::throw_landing_point(c.aim, cell, start, c.dir);
    EXPECT_EQ(p.x, c.want.x) << c.dir;
    EXPECT_EQ(p.y, c.want.y) << c.dir;
  }
  EXPECT_TRUE(vl::closer_to_thrower({2, 2}, {3, 1}, cell, start));
  EXPECT_FALSE(vl::closer_to_thrower({3, 1}, {2, 2}, cell, start));
  // Equal Manhattan distance: the straight-line distance decides.
  EXPECT_TRUE(vl::closer_to_thrower({2, 3}, {3, 2}, cell, start));
}

TEST_F(ThrownTest, ARestingItemMovesAndAStruckThrowLeavesTheFloor) {
  auto thrower = put(0x01, 1, 2, 2);
  auto item = floor_item(1, 2);
  auto order = order_of(*thrower, {4, 1, 6, 3});
  auto use = throw_use(item);
  const std::int32_t version = system->lowers.version;
  vl::item_pool_t pool;
  vl::run_item_steps(*order, *use, *thrower, pool, false, 1);
  const vl::throw_flight_t& f = flight(*order);
  EXPECT_EQ(f.outcome, vl::throw_flight_t::rested);
  EXPECT_EQ(f.end_cell, (int_point_t{4, 2}));
  EXPECT_EQ(f.rest_cell, (int_point_t{4, 2}));
  EXPECT_EQ(f.start_cell, (int_point_t{1, 2}));
  EXPECT_FLOAT_EQ(f.length, 3.0f);
  EXPECT_DOUBLE_EQ(f.duration_factor, 0.75) << "3 cells over n = 4";
  EXPECT_FLOAT_EQ(f.flight_a, 0.5f);
  EXPECT_EQ(f.object_id, item->id);
  EXPECT_EQ(item->cell_x, 4);
  EXPECT_NE(system->lowers.version, version) << "the index is told";
  EXPECT_TRUE(system->lowers.occupied({4, 2, 5, 3}));
  EXPECT_TRUE(order->use_log.empty()) << "no throw text id on the row";

  // With a unit part and stage 2 the throw struck: outcome 1, off the floor.
  varune::fld_detail::store_i32(first.bytes + 36, 300);
  auto target = put(0x100, 4, 2);
  auto second = order_of(*thrower, {4, 2, 5, 3});
  second->targets.emplace_back(*target);
  vl::run_item_steps(*second, *use, *thrower, pool, false, 2);
  EXPECT_EQ(flight(*second).outcome, vl::throw_flight_t::struck);
  EXPECT_EQ(flight(*second).rest_cell, flight(*second).end_cell);
  EXPECT_EQ(system->lowers.size(), 0u);
  ASSERT_EQ(second->use_log.size(), 1u);
  const std::string text(second->use_log[0].c_str());
  EXPECT_EQ(text.rfind("[80ffff]", 0), 0u) << "the thrower's coloured name: " << text;
  EXPECT_NE(text.find(" throws [ffff40]"), std::string::npos) << "the item's name: " << text;
  EXPECT_EQ(text.find('<'), std::string::npos) << text;

  // Gone from the index: no message, no flight.
  auto third = order_of(*thrower, {4, 2, 5, 3});
  vl::run_item_steps(*third, *use, *thrower, pool, false, 1);
  EXPECT_EQ(third->throw_record, nullptr);
  EXPECT_TRUE(third->use_log.empty());
}

TEST_F(ThrownTest, NoPlaceToRest) {
  floor({"###",
         "#1#",
         "###"});
  auto thrower = put(0x01, 1, 1, 2);
  put(0x00, 1, 1, 4, 0x102);  // a static unit on the only cell: no item fits
  auto item = floor_item(1, 1);
  auto order = order_of(*thrower, {2, 1, 3, 2});
  auto use = throw_use(item);
  vl::item_pool_t pool;
  vl::run_item_steps(*order, *use, *thrower, pool, false, 1);
  EXPECT_EQ(flight(*order).outcome, vl::throw_flight_t::no_place);
  EXPECT_EQ(system->lowers.size(), 0u);
}

TEST_F(ThrownTest, BreakCountDrawsOnACopy) {
  const std::uint32_t seed = 0x2545F491u;
  struct case_t {
    double chance;
    std::int32_t want;
  };
  for (const case_t c : {case_t{0.0, 0}, case_t{1.0, 1}}) {
    set_real(220, c.chance);
    vl::dungeon_random_state(vl::dungeon_random_t::break_item) = seed;
    EXPECT_EQ(vl::break_count(1), c.want) << c.chance;
    EXPECT_EQ(vl::dungeon_random_state(vl::dungeon_random_t::break_item), testsupport::oracle::xorshift32(seed))
        << "one step, whatever was drawn";
  }
  EXPECT_EQ(vl::break_count(0), 0);
  // A drawn chance against the reference draw.
  set_real(220, 0.5);
  for (std::uint32_t s : {seed, 0x9E3779B9u, 12345u}) {
    std::uint32_t copy = s;
    const bool breaks = 0.5 > oracle_unit(copy);
    vl::dungeon_random_state(vl::dungeon_random_t::break_item) = s;
    EXPECT_EQ(vl::break_count(1), breaks ? 1 : 0) << s;
  }
  // n above 1: the weighted choice among 1, 2, 3 (221-223) on the copy.
  set_real(220, 1.0);
  EXPECT_EQ(vl::break_count(3), 1) << "all weights 0";
  set_real(222, 1.0);
  EXPECT_EQ(vl::break_count(3), 2) << "only 2 weighs";
  EXPECT_EQ(vl::break_count(1), 1);
  set_real(221, 1.0);
  set_real(223, 2.0);
  for (std::uint32_t s : {seed, 0x9E3779B9u, 12345u, 77u}) {
    std::uint32_t copy = s;
    const double x = oracle_unit(copy) * 4.0;  // the chance takes no draw at 1.0
    const std::int32_t pick = x <= 1.0 ? 1 : x <= 2.0 ? 2 : 3;
    vl::dungeon_random_state(vl::dungeon_random_t::break_item) = s;
    EXPECT_EQ(vl::break_count(2), std::min(2, pick)) << s;
    vl::dungeon_random_state(vl::dungeon_random_t::break_item) = s;
    EXPECT_EQ(vl::break_count(3), pick) << s;
  }
}

TEST_F(ThrownTest, AFragileItemBreaksInsteadOfResting) {
  varune::info::unitinf_t glass{};
  varune::fld_detail::store_i32(glass.bytes, 0x310);
  varune::fld_detail::store_i32(glass.bytes + 8, 0x21000061);
  varune::fld_detail::store_i32(glass.bytes + 12, 7);
  set_real(220, 1.0);
  auto thrower = put(0x01, 1, 2, 2);
  auto item = floor_item(1, 2, 1, &glass);
  auto order = order_of(*thrower, {4, 2, 5, 3});
  auto use = throw_use(item);
  vl::item_pool_t pool;
  vl::run_item_steps(*order, *use, *thrower, pool, false, 1);
  const vl::throw_flight_t& f = flight(*order);
  EXPECT_EQ(f.outcome, vl::throw_flight_t::broke);
  ASSERT_EQ(f.texts.size(), 1u);
  EXPECT_NE(std::string(f.texts[0].c_str()).find("broke"), std::string::npos);
  EXPECT_EQ(system->lowers.size(), 0u);

  // At 0 it never breaks.
  set_real(220, 0.0);
  auto kept = floor_item(1, 2, 1, &glass);
  auto again = order_of(*thrower, {4, 2, 5, 3});
  auto use2 = throw_use(kept);
  vl::run_item_steps(*again, *use2, *thrower, pool, false, 1);
  EXPECT_EQ(flight(*again).outcome, vl::throw_flight_t::rested);
}

TEST_F(ThrownTest, ConsumptionFromTheBag) {
  auto& slots = varune::data::item_store_t::slots_for_change(varune::data::game_record().items);
  auto slot = [](std::int32_t id, std::int32_t count, std::uint32_t flags = 0) {
    varune::data::item_t s;
    s.id = id;
    s.count = count;
    s.flags = flags;
    return s;
  };
  struct case_t {
    std::int32_t bag_slot;
    std::int32_t taken;  // the slot that loses one
  };
  // Slots 0..7: the herb (0x310) at 2 and 6; slot 5 holds another id.
  for (const case_t c : {case_t{5, 6}, case_t{7, 2}, case_t{2, 2}, case_t{-5, 2}, case_t{8, 2}, case_t{100, 2}}) {
    slots.clear();
    for (std::int32_t i = 0; i < 8; ++i) slots.push_back(slot(i == 2 || i == 6 ? 0x310 : 0x400 + i, 3));
    auto thrower = put(0x01, 1, 1);
    va::action_t order;
    vl::skill_use_t use(c.bag_slot, &first, 0);
    use.item_id = 0x310;
    vl::consume_used_item(order, use, system.get());
    EXPECT_EQ(order.consumed_ids, (std::vector<std::int32_t>{0x310})) << c.bag_slot;
    for (std::int32_t i = 0; i < 8; ++i)
      EXPECT_EQ(slots[static_cast<std::size_t>(i)].count, i == c.taken ? 2 : 3) << c.bag_slot << " slot " << i;
    system->units.erase(thrower->id);
  }
  // A single item empties its slot; a worn one is passed over.
  slots.clear();
  slots.push_back(slot(0x310, 1, 0x21));
  slots.back().set_owner(0x100);
  slots.push_back(slot(0x310, 1));
  va::action_t order;
  vl::skill_use_t use(0, &first, 0);
  use.item_id = 0x310;
  vl::consume_used_item(order, use, system.get());
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].flags, 0x21u) << "the worn one stays";
  // No match: nothing taken, nothing listed.
  va::action_t none;
  use.item_id = 0x999;
  vl::consume_used_item(none, use, system.get());
  EXPECT_TRUE(none.consumed_ids.empty());
  EXPECT_EQ(slots.size(), 1u);
}

TEST_F(ThrownTest, ConsumptionFromTheFloor) {
  varune::info::skillinf_t drink{};
  varune::fld_detail::store_i32(drink.bytes, 0x10000021);
  auto stack = floor_item(2, 2, 3);
  va::action_t order;
  vl::skill_use_t use(std::shared_ptr<varune::data::item_t>(stack, &stack->item), &drink, 0);
  vl::consume_used_item(order, use, system.get());
  EXPECT_EQ(stack->item.count, 2) << "a stack of 3 becomes 2";
  EXPECT_EQ(system->lowers.size(), 1u) << "and stays";
  EXPECT_TRUE(order.suborders.empty());

  auto single = floor_item(3, 2, 1);
  va::action_t second;
  vl::skill_use_t use2(std::shared_ptr<varune::data::item_t>(single, &single->item), &drink, 0);
  vl::consume_used_item(second, use2, system.get());
  EXPECT_EQ(second.consumed_ids, (std::vector<std::int32_t>{0x310}));
  EXPECT_EQ(system->lowers.size(), 1u) << "the single one leaves the index";
  ASSERT_EQ(second.suborders.size(), 1u);
  const auto* erase = dynamic_cast<const va::erase_actor_t*>(second.suborders[0].get());
  ASSERT_NE(erase, nullptr);
  EXPECT_EQ(erase->unit, single->id);

  // A throw takes nothing here: its flight decided already.
  auto thrown = floor_item(4, 2, 1);
  va::action_t third;
  auto use3 = throw_use(thrown);
  vl::consume_used_item(third, *use3, system.get());
  EXPECT_TRUE(third.consumed_ids.empty());
  EXPECT_EQ(system->lowers.size(), 2u);
}

TEST_F(ThrownTest, RevealPoolMarksFloorItems) {
  auto thrower = put(0x01, 1, 1);
  auto lying = floor_item(3, 3);
  va::action_t order;
  varune::info::skillinf_t drink{};
  varune::fld_detail::store_i32(drink.bytes, 0x10000021);
  vl::skill_use_t use(0, &drink, 0);
  use.item_id = 0x310;
  vl::item_pool_t pool;
  // Not forced and no unit part: nothing revealed.
  vl::run_item_steps(order, use, *thrower, pool, false, 1);
  EXPECT_TRUE(pool.empty());
  EXPECT_TRUE(order.suborders.empty());
  // Forced (not a throw): the first time the id is seen it enters the pool
  // and the floor item gets its name.
  vl::run_item_steps(order, use, *thrower, pool, true, 1);
  EXPECT_EQ(pool, (vl::item_pool_t{0x310}));
  ASSERT_EQ(order.suborders.size(), 1u);
  const auto* footer = dynamic_cast<const va::footer_so*>(order.suborders[0].get());
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->unit, lying->id);
  EXPECT_TRUE(varune::data::item_t::is_identified(lying->item));
  // Seen already: the pool stays as it is and nothing is named twice.
  vl::item_pool_t later;
  va::action_t again;
  vl::run_item_steps(again, use, *thrower, later, true, 1);
  EXPECT_TRUE(later.empty());
  EXPECT_TRUE(again.suborders.empty());
}

// The item branches inside perform_action.
class ThrownResolveTest : public ThrownTest {
 protected:
  void SetUp() override {
    ThrownTest::SetUp();
    factory = std::make_unique<testsupport::test_action_factory_t>(&log_lines);
    hooks = std::make_unique<testsupport::defeat_hooks_scope_t>(&log_lines);
    varune::info::skill_table().unload();
    // A drink (label kind 5) and a throw (first row of kind 1 under the
    // same label).
    write_data("btSkill.dat", testsupport::fld_table(88, {"i32:0x10000030 at:28 i32:5"}));
    factory->scripts[5] = {};
  }
  void TearDown() override {
    factory.reset();
    hooks.reset();
    ThrownTest::TearDown();
  }
  std::int32_t perform(vu::unit_t& actor, vl::skill_use_t& use, const std::vector<std::shared_ptr<vu::unit_t>>& targets,
                       std::uint8_t flags = 0) {
    given = targets;
    vl::perform_options_t options;
    options.given_targets = &given;
    options.roll = &no_roll;
    options.flags = flags;
    orders.clear();
    return vl::perform_action(orders, out_order, actor, use, options);
  }

  testsupport::action_log_t log_lines;
  std::unique_ptr<testsupport::test_action_factory_t> factory;
  std::unique_ptr<testsupport::defeat_hooks_scope_t> hooks;
  std::vector<std::shared_ptr<vu::unit_t>> given;
  va::order_list_t orders;
  std::shared_ptr<va::action_t> out_order;
  const std::array<std::uint8_t, 2> no_roll{0, 0};
};

TEST_F(ThrownResolveTest, AThrowAtAnEmptyPlaceStillLands) {
  auto thrower = put(vu::friend_player, 1, 2, 2);
  auto far = put(0x100, 5, 4);
  auto item = floor_item(1, 2);
  // The given targets make one candidate over the thrower's own area; the
  // unit listed stands outside it, so the trim leaves an empty place.
  first.bytes[28] = 1;
  vl::skill_use_t use(std::shared_ptr<varune::data::item_t>(item, &item->item), &first, 0);
  use.label_row = varune::info::skill_table().find(0x10000030);
  EXPECT_EQ(perform(*thrower, use, {far}), 0);
  EXPECT_TRUE(orders.empty());
  ASSERT_NE(out_order, nullptr);
  const vl::throw_flight_t& f = flight(*out_order);
  EXPECT_EQ(f.object_id, item->id);
  EXPECT_EQ(f.outcome, vl::throw_flight_t::rested) << "it came down next to the thrower";
  EXPECT_EQ(f.end_cell, (int_point_t{1, 2}));
  EXPECT_FALSE(f.rest_cell == (int_point_t{1, 2})) << "not on its own cell again";
}

TEST_F(ThrownResolveTest, ThePlayersUseTakesTheItemUnlessTheFlagsWaiveIt) {
  auto player = put(vu::friend_player, 1, 1);
  auto target = put(0x100, 2, 1);
  auto& slots = varune::data::item_store_t::slots_for_change(varune::data::game_record().items);
  varune::data::item_t herb;
  herb.id = 0x310;
  herb.count = 3;
  struct case_t {
    std::uint8_t flags;
    std::int32_t left;
  };
  for (const case_t c : {case_t{0x00, 2}, case_t{0x01, 2}, case_t{0x04, 2}, case_t{0x05, 3}}) {
    slots.assign(1, herb);
    vl::skill_use_t use(0, varune::info::skill_table().find(0x10000030), 0);
    use.item_id = 0x310;
    EXPECT_EQ(perform(*player, use, {target}, c.flags), 1) << int(c.flags);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].count, c.left) << int(c.flags);
  }
  // An enemy's use takes nothing from the party's bag.
  slots.assign(1, herb);
  vl::skill_use_t use(0, varune::info::skill_table().find(0x10000030), 0);
  use.item_id = 0x310;
  EXPECT_EQ(perform(*target, use, {player}), 1);
  EXPECT_EQ(slots[0].count, 3);
}

}  // namespace VARUNE_TEST_NS
