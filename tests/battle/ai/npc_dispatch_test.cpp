// The NPC decision (serials, deciders by class, reaction plans settled),
// the controller's streams and named slots with their saved form, and the
// effect-row tests of NPC targets.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/logic/evasion_steps.h"
#include "battle/ai/npc_dispatch.h"
#include "battle/logic/row_tests.h"
#include "battle/ports/ai.h"
#include "battle/scene/system.h"
#include "battle/unit/enemy.h"
#include "battle/unit/factory.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "platform/clock.h"
#include "sys/clock.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/rng_oracle.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;
using varune::info::skillinf_t;

// Deciders that answer from a script and write two log orders stamped with
// the serial (as a decider's log lines are) when asked to.
class scripted_dispatch_t : public vl::npc_dispatch_t {
 public:
  std::vector<std::int32_t> verdicts;  // taken front first; 0 when empty
  bool log_twice = false;
  std::vector<std::string> calls;

 private:
  std::int32_t next(vb::act::order_list_t& orders) {
    if (log_twice) {
      for (int i = 0; i < 2; ++i) {
        auto log = std::make_shared<vb::act::log_t>();
        log->serial = vb::decision_serial();
        orders.push_back(log);
      }
    }
    if (verdicts.empty()) return 0;
    const std::int32_t v = verdicts.front();
    verdicts.erase(verdicts.begin());
    return v;
  }
  std::int32_t decide_enemy_action(vb::act::order_list_t& orders, std::int32_t, vu::unit_t&, std::int32_t,
                                   vu::unit_t&, std::int32_t, bool, bool) override {
    calls.push_back("enemy");
    return next(orders);
  }
  std::int32_t decide_valet_action(vb::act::order_list_t& orders, std::int32_t, vu::unit_t&, std::int32_t,
                                   vu::unit_t&, std::int32_t, bool, bool, bool follow) override {
    calls.push_back(follow ? "valet follow" : "valet");
    return next(orders);
  }
};

class NpcDispatchTest : public testsupport::UnitBattleTest {
 protected:
  void SetUp() override {
    UnitBattleTest::SetUp();
    battle();
    player = world.add(0x100, vu::friend_player, 1, 1);
    system->units[player->id] = player;
  }
  vu::object_init_t init_at(std::uint32_t type, std::int32_t x, std::int32_t y) {
    return vu::unit_init_from_parameters(*system, world.rows.find(0x100), x, y, 4, type, nullptr);
  }
  std::shared_ptr<vu::enemy_unit_t> enemy() {
    auto e = vu::make_enemy_unit(init_at(vu::foe_class1, 4, 4));
    system->units[e->id] = e;
    return e;
  }
  std::shared_ptr<vu::valet_unit_t> valet() {
    auto v = vu::make_valet_unit(init_at(vu::friend_valet, 2, 2));
    system->units[v->id] = v;
    return v;
  }
  // A fresh reaction target on the plan.
  static void arm(vl::evasive_step_t& plan, const std::shared_ptr<vu::unit_t>& unit, const std::shared_ptr<vu::unit_t>& foe) {
    plan.data = vl::make_step_data(plan, *unit);
    vl::step_data(plan)->found = foe;
    vl::step_data(plan)->fresh = true;
  }

  std::shared_ptr<testsupport::unit_double_t> player;
  vb::act::order_list_t orders;
};

TEST_F(NpcDispatchTest, EveryCallTakesOneSerialWhateverTheUnitAndTheTarget) {
  auto e = enemy();
  auto v = valet();
  vb::test_set_decision_serial(40);
  // A plain unit, an enemy and a valet whose deciders do nothing yet, and an
  // enemy without a main target (the player fell earlier in the step).
  EXPECT_EQ(vl::decide_npc_action(orders, 0, *player, 0, player.get(), 2, true, true, false), 0);
  EXPECT_EQ(vb::decision_serial(), 41u);
  EXPECT_EQ(vl::decide_npc_action(orders, 0, *e, 0, player.get(), 2, true, true, false), 0);
  EXPECT_EQ(vl::decide_npc_action(orders, 0, *v, 0, player.get(), 2, true, true, true), 0);
  EXPECT_EQ(vl::decide_npc_action(orders, 0, *e, 1, nullptr, 2, true, true, false), 0);
  EXPECT_EQ(vb::decision_serial(), 44u);
  EXPECT_TRUE(orders.empty());
  // The serial wraps.
  vb::test_set_decision_serial(~std::uint64_t{0});
  vl::decide_npc_action(orders, 0, *e, 0, player.get(), 2, true, true, false);
  EXPECT_EQ(vb::decision_serial(), 0u);
}

TEST_F(NpcDispatchTest, TheDeciderIsPickedByClassAndItsLogLinesShareTheSerial) {
  auto e = enemy();
  auto v = valet();
  scripted_dispatch_t dispatch;
  dispatch.verdicts = {0, 1, -1};
  vb::test_set_decision_serial(7);
  // A decision with no order, then one with two log orders.
  EXPECT_EQ(dispatch.decide(orders, 0, *e, 0, player.get(), 2, true, true, false), 0);
  EXPECT_TRUE(orders.empty());
  dispatch.log_twice = true;
  EXPECT_EQ(dispatch.decide(orders, 0, *v, 0, player.get(), 2, true, true, true), 1);
  EXPECT_EQ(dispatch.decide(orders, 0, *player, 0, player.get(), 2, true, true, false), 0) << "no decider";
  EXPECT_EQ(dispatch.decide(orders, 0, *e, 0, nullptr, 2, true, true, false), 0) << "no decider without a target";
  EXPECT_EQ(dispatch.decide(orders, 0, *e, 0, player.get(), 2, true, true, false), -1);
  EXPECT_EQ(dispatch.calls, (std::vector<std::string>{"enemy", "valet follow", "enemy"}));
  ASSERT_EQ(orders.size(), 4u);
  const auto serial = [&](std::size_t i) { return std::dynamic_pointer_cast<vb::act::log_t>(orders[i])->serial; };
  EXPECT_EQ(serial(0), 9u) << "the second decision, one after the first";
  EXPECT_EQ(serial(1), 9u);
  EXPECT_EQ(serial(2), 12u);
  EXPECT_EQ(serial(3), 12u);
}

TEST_F(NpcDispatchTest, ReactionPlansAreSettledOnlyAfterAnEnemyActs) {
  auto e = enemy();
  auto v = valet();
  vl::ai_t& ai = vl::npc_controller(*e);
  arm(ai.side_step, e, player);
  arm(ai.back_step, e, player);
  vl::ai_t& valet_ai = vl::npc_controller(*v);
  arm(valet_ai.side_step, v, player);
  scripted_dispatch_t dispatch;
  const auto state = [](const vl::evasive_step_t& plan) {
    const vl::bs_step_t::data_t* d = vl::step_data(plan);
    return std::pair<bool, bool>{d->fresh, !d->found.expired()};
  };
  using st = std::pair<bool, bool>;
  // Nothing done: the fresh target stays fresh.
  dispatch.verdicts = {0};
  dispatch.decide(orders, 0, *e, 0, player.get(), 2, true, true, false);
  EXPECT_EQ(state(ai.side_step), (st{true, true}));
  // The deciding decision: no longer fresh, kept; the next acting one
  // forgets it (both plans).
  dispatch.verdicts = {1};
  dispatch.decide(orders, 0, *e, 0, player.get(), 2, true, true, false);
  EXPECT_EQ(state(ai.side_step), (st{false, true}));
  EXPECT_EQ(state(ai.back_step), (st{false, true}));
  dispatch.verdicts = {-1};
  dispatch.decide(orders, 0, *e, 0, player.get(), 2, true, true, false);
  EXPECT_EQ(state(ai.side_step), (st{false, false}));
  EXPECT_EQ(state(ai.back_step), (st{false, false}));
  // A valet's plans are never settled here.
  dispatch.verdicts = {1, 1};
  dispatch.decide(orders, 0, *v, 0, player.get(), 2, true, true, false);
  dispatch.decide(orders, 0, *v, 0, player.get(), 2, true, true, false);
  EXPECT_EQ(state(valet_ai.side_step), (st{true, true}));
}

TEST_F(NpcDispatchTest, ThePortDecidesThroughTheDispatch) {
  vb::install_ai(nullptr);  // the program's port, not the scripted NPC
  auto e = enemy();
  vb::test_set_decision_serial(3);
  EXPECT_EQ(vb::ai().decide_npc_action(orders, 0, *e, 0, player->id, 2, true, true, false), 0);
  EXPECT_EQ(vb::ai().decide_npc_action(orders, 0, *e, 0, 0, 2, true, true, false), 0) << "no main target";
  EXPECT_EQ(vb::decision_serial(), 5u);
  EXPECT_TRUE(orders.empty());
}

// --- the controller ---

TEST_F(NpcDispatchTest, StreamsAreTheUnitSeedAdvancedZeroToThreeDraws) {
  constexpr std::uint64_t kSeed = 88172645463325252ull;
  varune::Xorshift::xorshift_t<64> x;
  x.x = kSeed;
  x.step();
  EXPECT_EQ(x.x, 8748534153485358512ull);
  x.step();
  EXPECT_EQ(x.x, 3040900993826735515ull);
  auto e = vu::make_enemy_unit(init_at(vu::foe_class1, 4, 4));
  e->seeds.x = kSeed;
  const vl::ai_t ai(*e);
  for (std::uint64_t k = 0; k < 4; ++k)
    EXPECT_EQ(ai.seeds[k].x, testsupport::oracle::xorshift64_steps(kSeed, k)) << k;
  EXPECT_EQ(ai.seeds[1].x, 0x79690975FBDE15B0ull);
  EXPECT_EQ(ai.goal_cell, -1);
  EXPECT_EQ(ai.warp_turn, -2);
  EXPECT_EQ(ai.aim_direction(), -1);
}

std::vector<std::uint8_t> saved(const vl::ai_t& ai) {
  varune::value_writer_t w = varune::value_writer_t::array();
  vl::save_ai(ai, w);
  return w.finish();
}

TEST_F(NpcDispatchTest, EveryDecisionFieldSurvivesSavingAtItsSlot) {
  vl::ai_t ai;
  for (std::size_t i = 0; i < 4; ++i) ai.seeds[i].x = 0x1000 + i;
  ai.moved = true;
  ai.mark = -1;
  ai.trail = {12, 11, 10};
  ai.entrances = {30, 31};
  ai.goal_cell = 44;
  ai.acted() = true;
  ai.passed() = true;
  ai.passed_again() = true;
  ai.provoked() = true;
  ai.alert() = 2;
  ai.last_skill() = 0x10000300;
  ai.wander_steps() = 99;
  ai.pursuit() = 15;
  ai.patrol() = -3;
  ai.flee_count = 10;
  ai.followed_cell() = -1;
  ai.seen_calls_a = 5;
  ai.seen_calls_b = -1;
  ai.skill_path() = {7, 8};
  ai.known_ids.noted = true;
  ai.known_ids.ids = {0x10000300, 0x10000301};
  ai.back_step_turn() = 321;
  ai.warp_turn = 17;
  ai.warp_cell = 6;
  const std::vector<std::uint8_t> bytes = saved(ai);
  const std::uint8_t* cursor = bytes.data();
  const varune::packed_value_t outer = varune::packed_parse(cursor, bytes.data() + bytes.size());
  ASSERT_EQ(outer.size(), 1u);
  const varune::packed_value_t& array = *outer.at(0);
  ASSERT_EQ(array.size(), 49u);
  // The slots the table names, by index.
  const auto int_at = [&](std::size_t i) { return array.at(i)->as_int64().value; };
  EXPECT_EQ(int_at(15), 0x10000300);
  EXPECT_EQ(int_at(16), 99);
  EXPECT_EQ(int_at(17), 2);
  EXPECT_EQ(int_at(18), 15);
  EXPECT_EQ(int_at(19), -3);
  EXPECT_EQ(array.at(20)->type(), varune::packed_true);
  EXPECT_EQ(int_at(22), 10);
  EXPECT_EQ(int_at(40), 0xFFFFFFFF) << "saved unsigned";
  EXPECT_EQ(int_at(46), 321);
  EXPECT_EQ(array.at(36)->size(), 2u);

  // Loaded at a known clock: streams mixed by the load time.
  testsupport::manual_clock_t clock;
  clock.counter_value = 1000000;
  sys::SetClockSource(&clock);
  const auto t = static_cast<std::uint64_t>(GetSeconds() * 10.0);
  const auto back = vl::restore_ai(&array);
  sys::SetClockSource(nullptr);
  const std::uint64_t mods[4] = {13, 19, 23, 29};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(back->seeds[i].x, testsupport::oracle::xorshift64_steps(0x1000 + i, t % mods[i])) << i;
  EXPECT_TRUE(back->moved);
  EXPECT_EQ(back->mark, -1);
  EXPECT_EQ(back->trail, ai.trail);
  EXPECT_EQ(back->entrances, ai.entrances);
  EXPECT_EQ(back->goal_cell, 44);
  EXPECT_TRUE(back->acted() && back->passed() && back->passed_again() && back->provoked());
  EXPECT_EQ(back->alert(), 2);
  EXPECT_EQ(back->last_skill(), 0x10000300);
  EXPECT_EQ(back->wander_steps(), 99);
  EXPECT_EQ(back->pursuit(), 15);
  EXPECT_EQ(back->patrol(), -3);
  EXPECT_EQ(back->flee_count, 10);
  EXPECT_EQ(back->followed_cell(), -1);
  EXPECT_EQ(back->seen_calls_a, 5);
  EXPECT_EQ(back->seen_calls_b, -1);
  EXPECT_EQ(back->skill_path(), ai.held_cells);
  EXPECT_TRUE(back->known_ids.noted);
  EXPECT_EQ(back->known_ids.ids, ai.known_ids.ids);
  EXPECT_EQ(back->back_step_turn(), 321);
  EXPECT_EQ(back->warp_turn, 17);
  EXPECT_EQ(back->aim_direction(), 6);
}

// --- effect-row tests ---

class RowTestsTest : public NpcDispatchTest {
 protected:
  // A target-tested row of the kind; `mask` at byte 72, parameter at 32.
  static skillinf_t row(std::int32_t kind, std::uint8_t mask = 0, std::int32_t param = 0, std::uint8_t b85 = 0x10,
                        std::uint8_t b86 = 0) {
    skillinf_t r = actiontest::skill(0x10000300, kind, {{85, b85}, {86, b86}, {72, mask}});
    varune::fld_detail::store_i32(r.bytes + 32, param);
    return r;
  }
  vl::row_candidate_t entry() { return {player, false}; }
  vl::row_check_context_t context() { return {player.get(), 9}; }

  vl::row_check_cache_t cache;
  std::set<std::int32_t> records;
};

TEST_F(RowTestsTest, KindsWithoutATestAndUngatedRowsNeverApply) {
  for (std::int32_t kind : {0, 1, 6, 8, 83}) {
    vl::row_candidate_t e = entry();
    EXPECT_FALSE(vl::row_applies(context(), row(kind), e, cache, &records)) << kind;
    std::vector<vl::row_candidate_t> options{entry()};
    EXPECT_FALSE(vl::row_applies_to_groups(context(), row(kind), options, cache, &records)) << kind;
  }
  // Kind 63 always answers 0 when the gate lets it through.
  for (const auto& [b85, b86] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0x00, 0}, {0x10, 0x20}}) {
    vl::row_candidate_t e = entry();
    EXPECT_FALSE(vl::row_applies(context(), row(63, 0, 0, b85, b86), e, cache, &records));
  }
  EXPECT_TRUE(cache.empty() && records.empty());
}

TEST(RowTestTable, TheKindsWithATestOfTheirOwn) {
  // 16 and 63 are answered by the row test itself.
  const std::set<std::int32_t> with_test = {2,  3,  4,  5,  7,  9,  21, 22, 23, 29, 31, 32, 37, 41,
                                            45, 49, 52, 56, 59, 61, 62, 65, 73, 77, 81, 82};
  for (std::int32_t kind = -1; kind <= 90; ++kind)
    EXPECT_EQ(static_cast<bool>(vl::row_test_of(kind)), with_test.count(kind) != 0) << kind;
}

TEST_F(RowTestsTest, PushCombineAndSwapRowsAskTheirActionsTests) {
  system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
  ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                     testsupport::ascii_floor({"#######", "#11111#", "#11111#", "#11111#",
                                                               "#11111#", "#11111#", "#######"})));
  auto e = enemy();  // at (4, 4); the player at (1, 1)
  const vl::row_check_context_t user{e.get(), 3};
  const auto ask = [&](std::int32_t kind, const std::shared_ptr<vu::unit_t>& target) {
    vl::row_check_cache_t fresh;
    vl::row_candidate_t c{target, false};
    const bool applies = vl::row_applies(user, row(kind), c, fresh, &records);
    EXPECT_EQ(fresh.size(), 1u) << kind << ": asked once and cached";
    return std::make_pair(applies, c.usable);
  };
  // Swap: the player is not beside the enemy (2, no opinion), a unit beside
  // it may trade places (0, works).
  EXPECT_EQ(ask(49, player), std::make_pair(true, false));
  auto near = world.add(0x100, 0, 5, 4);
  system->units[near->id] = near;
  EXPECT_EQ(ask(49, near), std::make_pair(true, true));
  // Combine: a target off the player's side, or a product kind without a
  // unit row, has no opinion.
  EXPECT_EQ(ask(22, player), std::make_pair(true, false));
  EXPECT_EQ(ask(22, near), std::make_pair(true, false));
  // Push: an enemy's push never spoils the player's reach, so it works.
  EXPECT_EQ(ask(21, near), std::make_pair(true, true));
  EXPECT_TRUE(records.empty());
  // The pushed unit is where it stood.
  EXPECT_EQ(std::make_pair(near->area()->x0, near->area()->y0), std::make_pair(5, 4));
}

TEST_F(RowTestsTest, DetectionAndTrapKindsAreAnsweredHereAndCached) {
  system->floor_state.flags[0] = 0x05;
  // All bits already known: applies without marking the entry.
  vl::row_candidate_t known = entry();
  EXPECT_TRUE(vl::row_applies(context(), row(16, 0, 0x05), known, cache, &records));
  EXPECT_FALSE(known.usable);
  // The cached answer is used even though the detection changed since.
  system->floor_state.flags[0] = 0;
  vl::row_candidate_t again = entry();
  EXPECT_TRUE(vl::row_applies(context(), row(16, 0, 0x05), again, cache, &records));
  EXPECT_FALSE(again.usable);
  // A fresh cache: a missing bit grants and marks the entry.
  vl::row_check_cache_t fresh;
  EXPECT_TRUE(vl::row_applies(context(), row(16, 0, 0x05), again, fresh, &records));
  EXPECT_TRUE(again.usable);
  // Kind 63 grants.
  vl::row_check_cache_t trap_cache;
  vl::row_candidate_t trap = entry();
  EXPECT_TRUE(vl::row_applies(context(), row(63), trap, trap_cache, &records));
  EXPECT_TRUE(trap.usable);
  // A side the row does not name, or no target: false, nothing cached.
  vl::row_check_cache_t none;
  auto e = enemy();
  vl::row_candidate_t foe{e, false};
  EXPECT_FALSE(vl::row_applies(context(), row(16, 0x03, 0x05), foe, none, &records)) << "player side only";
  vl::row_candidate_t nobody{nullptr, false};
  EXPECT_FALSE(vl::row_applies(context(), row(63), nobody, none, &records));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(records.empty());
}

TEST_F(RowTestsTest, OnlyTheStealKindRecordsARefusal) {
  // A plain unit steals nothing from the player: answer 1.
  auto e = enemy();
  const vl::row_check_context_t thief{e.get(), 9};
  vl::row_candidate_t target = entry();
  EXPECT_TRUE(vl::row_applies(thief, row(37), target, cache, &records));
  EXPECT_FALSE(target.usable);
  EXPECT_EQ(records, (std::set<std::int32_t>{9}));
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.begin()->second, vl::kRowRefuses);
  // Kind 62 answering 1 records nothing.
  std::set<std::int32_t> other;
  vl::row_check_cache_t take_cache;
  vl::row_candidate_t taken = entry();
  EXPECT_TRUE(vl::row_applies(thief, row(62), taken, take_cache, &other));
  EXPECT_EQ(take_cache.begin()->second, vl::kRowRefuses);
  EXPECT_TRUE(other.empty());
}

TEST_F(RowTestsTest, TheGroupFormHandsTheStealTestTheBossBit) {
  // A boss asked with the flag: 2 (no opinion), nothing recorded; a plain
  // enemy: 1, recorded.
  auto boss = vu::make_enemy_unit(init_at(vu::foe_boss, 5, 5));
  system->units[boss->id] = boss;
  std::vector<vl::row_candidate_t> options{entry()};
  EXPECT_TRUE(vl::row_applies_to_groups({boss.get(), 4}, row(37), options, cache, &records));
  EXPECT_EQ(cache.begin()->second, vl::kRowNoOpinion);
  EXPECT_TRUE(records.empty());
  auto e = enemy();
  vl::row_check_cache_t plain;
  EXPECT_TRUE(vl::row_applies_to_groups({e.get(), 5}, row(37), options, plain, &records));
  EXPECT_EQ(plain.begin()->second, vl::kRowRefuses);
  EXPECT_EQ(records, (std::set<std::int32_t>{5}));
  // Kind 63: the test answers 0 and marks the option; no options: false.
  vl::row_check_cache_t trap;
  EXPECT_TRUE(vl::row_applies_to_groups(context(), row(63), options, trap, nullptr));
  EXPECT_TRUE(options[0].usable);
  std::vector<vl::row_candidate_t> empty;
  EXPECT_FALSE(vl::row_applies_to_groups(context(), row(63), empty, trap, nullptr));
  // Only targets on a side the row names count.
  std::vector<vl::row_candidate_t> foes{{e, false}};
  vl::row_check_cache_t sided;
  EXPECT_FALSE(vl::row_applies_to_groups(context(), row(63, 0x03), foes, sided, nullptr));
}

TEST_F(RowTestsTest, BestTargetKeys) {
  const varune::stratum::float_point_t origin{4.0f, 4.0f};
  const varune::stratum::cell_rect_t reference{4, 4, 5, 5};
  const auto at = [&](std::int32_t x, std::int32_t y, bool usable) {
    auto u = world.add(0x100, vu::foe_class1, x, y);
    system->units[u->id] = u;
    return vl::row_candidate_t{u, usable};
  };
  std::vector<vl::row_candidate_t> none;
  EXPECT_EQ(vl::best_target(none, origin, 2, reference), none.end());
  // Equal targets: the first.
  std::vector<vl::row_candidate_t> equal{at(6, 4, false), at(4, 6, false)};
  EXPECT_EQ(vl::best_target(equal, origin, -1, reference), equal.begin());
  // Passing the tests beats direction and distance; direction beats
  // distance; then the nearer.
  std::vector<vl::row_candidate_t> keys{at(5, 4, false), at(7, 4, false), at(4, 9, true)};
  EXPECT_EQ(vl::best_target(keys, origin, 0, reference) - keys.begin(), 2);
  std::vector<vl::row_candidate_t> facing{at(5, 5, false), at(4, 0, false), at(4, 2, false)};
  EXPECT_EQ(vl::best_target(facing, origin, 0, reference) - facing.begin(), 2) << "up, the nearer";
  std::vector<vl::row_candidate_t> nearest{at(8, 8, false), at(2, 5, false)};
  EXPECT_EQ(vl::best_target(nearest, origin, 0, reference) - nearest.begin(), 1);
}

}  // namespace VARUNE_TEST_NS
