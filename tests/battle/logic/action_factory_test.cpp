// The action factory: the kind range and the classless kinds, the actions
// that do nothing, the static rows of the extra kinds and the test hook.
#include <cmath>
#include <cstring>

#include "battle/logic/action_factory.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/actions/condition.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

class ActionFactoryTest : public ActionTest {
 protected:
  std::unique_ptr<vl::action_t> make(std::int32_t kind) {
    row = skill(0x10800001, kind);
    std::unique_ptr<vl::action_t> out;
    vl::create_action(out, &order, nullptr, &pool, nullptr, row, nullptr);
    return out;
  }
  skillinf_t row{};
  vb::act::action_t order;
  vl::item_pool_t pool;
};

TEST_F(ActionFactoryTest, KindsWithoutAClassYieldNothing) {
  for (std::int32_t kind : {1, 10, 33, 39, 40, 43, 44, 46, 48, 50, 53, 54, 57, 60, 64, 74, 85, 0, -1, -2147483647 - 1,
                            91, 1000})
    EXPECT_EQ(make(kind), nullptr) << kind;
  EXPECT_TRUE(vl::is_classless_kind(74));
  EXPECT_FALSE(vl::is_classless_kind(24));
  EXPECT_EQ(vl::action_maker_of(91), nullptr);
  EXPECT_EQ(vl::action_maker_of(1), nullptr);
}

TEST_F(ActionFactoryTest, Kinds24And65DoNothing) {
  for (std::int32_t kind : {24, 65}) {
    std::unique_ptr<vl::action_t> a = make(kind);
    ASSERT_NE(a, nullptr) << kind;
    EXPECT_EQ(a->effect, &row);
    EXPECT_EQ(a->order, &order);
    EXPECT_EQ(a->pool, &pool);
    vb::act::unit_t part;
    vl::combatant_t target(put(0x100, 1, 1));
    vl::combatant_list_t all{&target};
    EXPECT_FALSE(a->apply(part, target)) << kind;
    EXPECT_FALSE(a->execute(part, target, all)) << kind;
    EXPECT_EQ(dynamic_cast<vl::has_is_hit_t*>(a.get()), nullptr);
    EXPECT_EQ(dynamic_cast<vl::has_global_before_compute_t*>(a.get()), nullptr);
    EXPECT_EQ(dynamic_cast<vl::has_global_after_compute_t*>(a.get()), nullptr);
  }
}

TEST_F(ActionFactoryTest, ExtraRowsAreMadeOnceWithTheirFixedFields) {
  for (std::int32_t kind : {vl::kInflictKind, vl::kBadConditionKind, vl::kHugConditionKind, vl::kAutoCaptureKind}) {
    const skillinf_t& r = vl::extra_action_row(kind);
    EXPECT_EQ(&r, &vl::extra_action_row(kind));
    EXPECT_EQ(r.effect_kind(), kind);
    EXPECT_EQ(r.u8(84), 0x20);
    for (std::size_t at = 36; at < 52; at += 4) EXPECT_EQ(r.i32(at), INT32_MIN) << at;
    for (std::size_t at = 52; at < 68; at += 4) {
      EXPECT_EQ(r.u32(at), 0x7FC00000u) << at;
      EXPECT_TRUE(std::isnan(r.f32(at)));
    }
    for (std::size_t at = 0; at < 88; ++at) {
      if (at >= 28 && at < 32) continue;
      if (at >= 36 && at < 68) continue;
      if (at == 84) continue;
      EXPECT_EQ(r.u8(at), 0) << at;
    }
  }
  // The auto-capture maker's slot is empty until its class exists.
  std::unique_ptr<vl::action_t> out;
  vl::create_bad_condition_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(60), nullptr);
  EXPECT_NE(dynamic_cast<vl::bad_condition_t*>(out.get()), nullptr);
  vl::create_hug_condition_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(64), nullptr);
  EXPECT_NE(dynamic_cast<vl::hug_condition_t*>(out.get()), nullptr);
  const bool flag = true;
  vl::create_auto_capture_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(74), nullptr, flag);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ActionFactoryTest, TheHookMakesEveryActionAndKind28GoesThroughTheInflictMaker) {
  std::vector<std::pair<std::int32_t, bool>> calls;
  vl::install_action_factory_hook([&](std::int32_t kind, const vl::action_args_t& args) {
    calls.emplace_back(kind, args.flag);
    return std::make_unique<vl::action_t>(args.order, args.user, args.pool, args.use, args.row, args.lead);
  });
  EXPECT_NE(make(28), nullptr);
  EXPECT_NE(make(1), nullptr);  // the hook decides every kind
  std::unique_ptr<vl::action_t> out;
  const bool flag = true;
  vl::create_auto_capture_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(74), nullptr, flag);
  EXPECT_NE(out, nullptr);
  vl::install_action_factory_hook(nullptr);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], std::make_pair(28, false));
  EXPECT_EQ(calls[1], std::make_pair(1, false));
  EXPECT_EQ(calls[2], std::make_pair(74, true));
  // Back to the table: kind 28 makes the inflict action.
  EXPECT_NE(dynamic_cast<vl::inflict_t*>(make(28).get()), nullptr);
}

TEST_F(ActionFactoryTest, AttackConditionAndInflictClassesWithTheirParts) {
  std::unique_ptr<vl::action_t> a = make(2);
  auto* attack = dynamic_cast<vl::attack_t*>(a.get());
  ASSERT_NE(attack, nullptr);
  EXPECT_EQ(attack->params, row.bytes + 32);
  EXPECT_TRUE(attack->hit_cache.empty());
  EXPECT_FALSE(attack->counts_for_order());
  std::unique_ptr<vl::action_t> c = make(4);
  auto* condition = dynamic_cast<vl::condition_t*>(c.get());
  ASSERT_NE(condition, nullptr);
  EXPECT_NE(dynamic_cast<vl::has_is_hit_t*>(condition), nullptr);
  EXPECT_EQ(dynamic_cast<vl::has_global_before_compute_t*>(condition), nullptr);
  // The static row of kind 28 through the extra maker: the same class.
  std::unique_ptr<vl::action_t> out;
  vl::create_inflict_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(28), nullptr);
  auto* inflict = dynamic_cast<vl::inflict_t*>(out.get());
  ASSERT_NE(inflict, nullptr);
  EXPECT_FALSE(inflict->counts_for_order());
  EXPECT_EQ(dynamic_cast<vl::has_is_hit_t*>(inflict), nullptr);
}

}  // namespace VARUNE_TEST_NS
