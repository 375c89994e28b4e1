// The action factory: the kind range and the classless kinds, the actions
// that do nothing, the static rows of the extra kinds and the test hook.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <typeinfo>

#include "battle/logic/action_factory.h"
#include "battle/logic/actions/reserve.h"
#include "battle/logic/actions/appraise.h"
#include "battle/logic/actions/attack.h"
#include "battle/logic/actions/bomb.h"
#include "battle/logic/actions/calls.h"
#include "battle/logic/actions/capture.h"
#include "battle/logic/actions/condition.h"
#include "battle/logic/actions/cure.h"
#include "battle/logic/actions/detection.h"
#include "battle/logic/actions/equipment_loss.h"
#include "battle/logic/actions/items.h"
#include "battle/logic/actions/knockback.h"
#include "battle/logic/actions/message.h"
#include "battle/logic/actions/movement.h"
#include "battle/logic/actions/repair.h"
#include "battle/logic/actions/scatter.h"
#include "battle/logic/actions/steal.h"
#include "battle/logic/actions/summon.h"
#include "battle/logic/actions/unit_actions.h"
#include "battle/logic/actions/traps.h"
#include "battle/logic/actions/vitals.h"
#include "battle/logic/actions/warp.h"
#include "battle/logic/actions/alert.h"
#include "battle/logic/actions/floor_state_actions.h"
#include "battle/logic/actions/zone.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Makes one action per call from a row of the wanted kind and keeps what that action points at.
// The action stores the addresses of the row, the order and the pool, not copies, so all three are
// fixture members and outlive every action a test makes.
class ActionFactoryTest : public ActionTest {
 protected:
  // Overwrites the shared row, so an action from an earlier call then sees the kind of the latest
  // one. Checks that read through the row must come before the next call: make(2) followed by
  // make(4) leaves the first action pointing at a row of kind 4.
  std::unique_ptr<vl::action_t> make(std::int32_t kind) {
    row = skill(0x10800001, kind);
    // Starts empty on each call, so a null result means that the factory put nothing in, not that
    // it cleared an older action.
    std::unique_ptr<vl::action_t> out;
    // User, use and lead row are null here, so constructing any kind that has a class must not
    // read through them.
    vl::create_action(out, &order, nullptr, &pool, nullptr, row, nullptr);
    return out;
  }
  skillinf_t row{};
  vb::act::action_t order;
  vl::item_pool_t pool;
};

TEST_F(ActionFactoryTest, KindsWithoutAClassYieldNothing) {
  // Three groups: gaps inside 2..90, values below the range down to the smallest 32-bit integer,
  // and values above it, starting at 91. The smallest integer is written as -2147483647 - 1
  // because the literal 2147483648 does not fit an int and would give the list mixed types.
  for (std::int32_t kind : {1, 10, 33, 39, 40, 43, 44, 46, 48, 50, 53, 54, 57, 60, 64, 74, 85, 0, -1, -2147483647 - 1,
                            91, 1000})
    EXPECT_EQ(make(kind), nullptr) << kind;
  // Being classless is not the same as doing nothing: kind 74 yields no action here, while kind 24
  // yields an action whose methods have no effect.
  EXPECT_TRUE(vl::is_classless_kind(74));
  EXPECT_FALSE(vl::is_classless_kind(24));
  // The lookup gives null for both reasons alike, a kind past the end (91) and a classless kind
  // inside the numbering (1), so one null check covers both.
  EXPECT_EQ(vl::action_maker_of(91), nullptr);
  EXPECT_EQ(vl::action_maker_of(1), nullptr);
}

TEST_F(ActionFactoryTest, Kinds24And65DoNothing) {
  for (std::int32_t kind : {24, 65}) {
    std::unique_ptr<vl::action_t> a = make(kind);
    ASSERT_NE(a, nullptr) << kind;
    // Compares addresses: the action refers to the caller's row, which therefore has to live as
    // long as the action.
    EXPECT_EQ(a->effect, &row);
    EXPECT_EQ(a->order, &order);
    EXPECT_EQ(a->pool, &pool);
    vb::act::unit_t part;
    vl::combatant_t target(put(0x100, 1, 1));
    vl::combatant_list_t all{&target};
    EXPECT_FALSE(a->apply(part, target)) << kind;
    EXPECT_FALSE(a->execute(part, target, all)) << kind;
    // The optional parts are separate base classes reached by a cast across from action_t. A null
    // cast means that the class lacks the part, and these two kinds have none of the three.
    EXPECT_EQ(dynamic_cast<vl::has_is_hit_t*>(a.get()), nullptr);
    EXPECT_EQ(dynamic_cast<vl::has_global_before_compute_t*>(a.get()), nullptr);
    EXPECT_EQ(dynamic_cast<vl::has_global_after_compute_t*>(a.get()), nullptr);
  }
}

TEST_F(ActionFactoryTest, ExtraRowsAreMadeOnceWithTheirFixedFields) {
  for (std::int32_t kind : {vl::kInflictKind, vl::kBadConditionKind, vl::kHugConditionKind, vl::kAutoCaptureKind}) {
    const skillinf_t& r = vl::extra_action_row(kind);
    // The same address on a second call shows that the row is built once and then shared. Actions
    // hold on to that address, so a row rebuilt elsewhere would break them.
    EXPECT_EQ(&r, &vl::extra_action_row(kind));
    EXPECT_EQ(r.effect_kind(), kind);
    EXPECT_EQ(r.u8(84), 0x20);
    // Four integers, at bytes 36, 40, 44 and 48, hold the smallest 32-bit value instead of zero.
    for (std::size_t at = 36; at < 52; at += 4) EXPECT_EQ(r.i32(at), INT32_MIN) << at;
    for (std::size_t at = 52; at < 68; at += 4) {
      // Compares the bits because a NaN is unequal even to itself. This is also stricter than
      // isnan, which would accept a NaN with another sign or payload.
      EXPECT_EQ(r.u32(at), 0x7FC00000u) << at;
      EXPECT_TRUE(std::isnan(r.f32(at)));
    }
    // Whatever the checks above did not cover must be zero. Skipped are the kind at 28..31, the
    // integers and reals at 36..67 and the byte at 84, so a new fixed field in the row has to be
    // excluded here too.
    for (std::size_t at = 0; at < 88; ++at) {
      if (at >= 28 && at < 32) continue;
      if (at >= 36 && at < 68) continue;
      if (at == 84) continue;
      EXPECT_EQ(r.u8(at), 0) << at;
    }
  }
  std::unique_ptr<vl::action_t> out;
  // Kinds 60, 64 and 74 make nothing through create_action; their classes are reached only through
  // makers of their own. The same pointer is reused for each, so the class check after a call also
  // proves that the former action was replaced.
  vl::create_bad_condition_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(60), nullptr);
  EXPECT_NE(dynamic_cast<vl::bad_condition_t*>(out.get()), nullptr);
  vl::create_hug_condition_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(64), nullptr);
  EXPECT_NE(dynamic_cast<vl::hug_condition_t*>(out.get()), nullptr);
  const bool flag = true;
  vl::create_auto_capture_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(74), nullptr, flag);
  auto* capture = dynamic_cast<vl::auto_capture_t*>(out.get());
  ASSERT_NE(capture, nullptr);
  EXPECT_TRUE(capture->sure);
  // Differs from kind 11: the capture action made from the table has the hit part, this one does
  // not.
  EXPECT_EQ(dynamic_cast<vl::has_is_hit_t*>(capture), nullptr);
  const bool not_sure = false;
  // Replaces the action made with true. If the maker left the old one in place, the flag would
  // still read true and the last check would fail.
  vl::create_auto_capture_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(74), nullptr, not_sure);
  ASSERT_NE(dynamic_cast<vl::auto_capture_t*>(out.get()), nullptr);
  EXPECT_FALSE(dynamic_cast<vl::auto_capture_t*>(out.get())->sure);
}

TEST_F(ActionFactoryTest, TheHookMakesEveryActionAndKind28GoesThroughTheInflictMaker) {
  std::vector<std::pair<std::int32_t, bool>> calls;
  // The hook receives the kind and the bundled arguments and returns the action itself. It returns
  // a plain action_t for whatever it is asked, so a non-null result below proves only that the
  // hook was used, not that the kind has a class.
  vl::install_action_factory_hook([&](std::int32_t kind, const vl::action_args_t& args) {
    calls.emplace_back(kind, args.flag);
    return std::make_unique<vl::action_t>(args.order, args.user, args.pool, args.use, args.row, args.lead);
  });
  EXPECT_NE(make(28), nullptr);
  EXPECT_NE(make(1), nullptr);  // the hook decides every kind
  std::unique_ptr<vl::action_t> out;
  const bool flag = true;
  // The extra makers go through the hook as well, and this one passes its flag on, which is why
  // the third recorded pair is (74, true) while the other two carry false.
  vl::create_auto_capture_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(74), nullptr, flag);
  EXPECT_NE(out, nullptr);
  // Removed before the first ASSERT, which returns from the test on failure. The hook refers to
  // the local list of calls, so one left installed would write to a dead object in later tests.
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
  // The parameters are a pointer into the row at byte 32, not a copy, so this check has to run
  // before make(4) refills the row.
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
  // Uses the shared static row instead of the fixture's, so the class must not depend on which row
  // the kind came from.
  vl::create_inflict_action(out, &order, nullptr, &pool, nullptr, vl::extra_action_row(28), nullptr);
  auto* inflict = dynamic_cast<vl::inflict_t*>(out.get());
  ASSERT_NE(inflict, nullptr);
  EXPECT_FALSE(inflict->counts_for_order());
  EXPECT_EQ(dynamic_cast<vl::has_is_hit_t*>(inflict), nullptr);
}

// What one kind's action must be: its class and its parts.
struct factory_row_t {
  // A pointer because type_info cannot be copied; the objects that typeid yields last until the
  // program ends.
  const std::type_info* type;
  // Whether the class has has_is_hit_t, has_global_before_compute_t and
  // has_global_after_compute_t, in that order. Kind 2 is true, true, false: it has a hit part and
  // a before step but no after step.
  bool hit, before, after;
};

// Kinds that never make an action, whatever is built.
const std::set<std::int32_t> kNullKinds = {-1, 0, 1, 10, 33, 39, 40, 43, 44, 46, 48, 50, 53, 54, 57, 60, 64, 74, 85,
                                           91, 92};
// Kinds whose class is in the build (classes add their row here).
const std::map<std::int32_t, factory_row_t> kBuiltKinds = {
    {2, {&typeid(vl::attack_t), true, true, false}},
    {4, {&typeid(vl::condition_t), true, false, false}},
    {24, {&typeid(vl::mutant_t), false, false, false}},
    {28, {&typeid(vl::inflict_t), false, true, false}},
    {65, {&typeid(vl::usage_rate_t), false, false, false}},
    {14, {&typeid(vl::refine_t), false, true, false}},
    {15, {&typeid(vl::append_t), false, true, false}},
    {16, {&typeid(vl::detector_t), false, true, false}},
    {17, {&typeid(vl::retreat_t), false, true, false}},
    {21, {&typeid(vl::knockback_t), false, false, true}},
    {67, {&typeid(vl::jamming_t), false, true, false}},
    {19, {&typeid(vl::remove_t), false, true, false}},
    {49, {&typeid(vl::swap_t), false, false, false}},
    {51, {&typeid(vl::walk_t), false, true, false}},
    {20, {&typeid(vl::dash_t), false, true, false}},
    {18, {&typeid(vl::cremation_t), false, true, false}},
    {78, {&typeid(vl::sweets_t), false, true, false}},
    {7, {&typeid(vl::warp_t), false, true, false}},
    {8, {&typeid(vl::level_t), true, false, false}},
    {9, {&typeid(vl::curse_t), true, false, false}},
    {11, {&typeid(vl::capture_t), true, false, false}},
    {36, {&typeid(vl::appraise_t), true, false, false}},
    {37, {&typeid(vl::steal_t), true, false, false}},
    {62, {&typeid(vl::take_t), true, false, false}},
    {79, {&typeid(vl::decurse_t), false, true, false}},
    {80, {&typeid(vl::append_vital_t), true, false, false}},
    {83, {&typeid(vl::reset_hunger_t), false, true, false}},
    {84, {&typeid(vl::handover_t), false, false, true}},
    {86, {&typeid(vl::ensuite_t), false, false, true}},
    {3, {&typeid(vl::repair_t), false, false, false}},
    {5, {&typeid(vl::refresh_t), false, false, true}},
    {6, {&typeid(vl::balloon_t), false, false, false}},
    {23, {&typeid(vl::oust_t), true, false, false}},
    {26, {&typeid(vl::down_mtg_t), false, false, false}},
    {47, {&typeid(vl::greed_t), false, false, false}},
    {58, {&typeid(vl::add_tp_t), false, false, true}},
    {61, {&typeid(vl::copy_conditions_t), false, false, false}},
    {12, {&typeid(vl::summon_t), false, true, false}},
    {71, {&typeid(vl::r_summon_t), false, true, false}},
    {75, {&typeid(vl::s_summon_t), false, true, false}},
    {13, {&typeid(vl::call_t), false, false, false}},
    {41, {&typeid(vl::e_summon_t), false, false, false}},
    {45, {&typeid(vl::take_bomb_t), false, true, false}},
    {73, {&typeid(vl::y_summon_t), false, false, false}},
    {77, {&typeid(vl::z_summon_t), false, false, false}},
    {70, {&typeid(vl::unequip_t), true, false, false}},
    {29, {&typeid(vl::forget_item_t), false, false, false}},
    {56, {&typeid(vl::loss_t), false, true, false}},
    {30, {&typeid(vl::hit_t), true, false, false}},
    {34, {&typeid(vl::sacrifice_t), false, false, false}},
    {42, {&typeid(vl::absorb_t), false, false, true}},
    {32, {&typeid(vl::drop_items_t), false, false, false}},
    {68, {&typeid(vl::drop_equip_t), false, true, false}},
    {87, {&typeid(vl::reserve_t<1>), false, true, false}},
    {88, {&typeid(vl::reserve_t<2>), false, true, false}},
    {89, {&typeid(vl::reserve_t<3>), false, true, false}},
    {31, {&typeid(vl::alert_t), false, true, false}},
    {52, {&typeid(vl::dealert_t), false, true, false}},
    {81, {&typeid(vl::anacoustic_t), false, true, false}},
    {82, {&typeid(vl::deanacoustic_t), false, true, false}},
    {27, {&typeid(vl::forget_map_t), false, true, false}},
    {25, {&typeid(vl::rev_log_t), false, false, false}},
    {72, {&typeid(vl::dark_kfh_t), false, true, false}},
    {76, {&typeid(vl::the_world_t), false, true, false}},
    {35, {&typeid(vl::add_zone_t), true, false, false}},
    {59, {&typeid(vl::add_trap_t), false, true, false}},
    {63, {&typeid(vl::add_trap_fr_t), false, true, false}},
    {66, {&typeid(vl::add_trap_ex_t), false, true, false}},
    {90, {&typeid(vl::add_trap_eff_t), false, true, false}},
    {69, {&typeid(vl::message_t), false, true, false}},
    {22, {&typeid(vl::combine_t), false, false, false}},
    {38, {&typeid(vl::req_step_t), false, false, false}},
    {55, {&typeid(vl::repos_valet_t), false, true, true}},
};
// Kinds whose class is not in the build yet: they make no action. The
// README's "doesn't do yet" names the same list (none left).
const std::set<std::int32_t> kNotBuiltKinds = {};

TEST_F(ActionFactoryTest, OneTableOverKindsMinusOneTo92) {
  // Runs past both ends of 2..90, so the bounds of the factory are tested along with its gaps.
  for (std::int32_t kind = -1; kind <= 92; ++kind) {
    SCOPED_TRACE(kind);
    const bool null_kind = kNullKinds.count(kind) != 0;
    const auto built = kBuiltKinds.find(kind);
    // The three memberships are summed and must give 1. Kind 24 gives 0 + 1 + 0; a kind forgotten
    // in the lists gives 0 and one entered twice gives 2, so a new kind has to be put in exactly
    // one of them.
    const bool not_built = kNotBuiltKinds.count(kind) != 0;
    // Every kind is in exactly one list.
    EXPECT_EQ((null_kind ? 1 : 0) + (built != kBuiltKinds.end() ? 1 : 0) + (not_built ? 1 : 0), 1);
    std::unique_ptr<vl::action_t> a = make(kind);
    if (built == kBuiltKinds.end()) {
      EXPECT_EQ(a, nullptr);
      continue;
    }
    ASSERT_NE(a, nullptr);
    // typeid on a reference to a polymorphic object gives its dynamic type. The match is exact, so
    // a subclass of the expected class fails here, although a dynamic_cast would accept it.
    const vl::action_t& made = *a;
    EXPECT_EQ(typeid(made), *built->second.type);
    EXPECT_EQ(dynamic_cast<vl::has_is_hit_t*>(a.get()) != nullptr, built->second.hit);
    EXPECT_EQ(dynamic_cast<vl::has_global_before_compute_t*>(a.get()) != nullptr, built->second.before);
    EXPECT_EQ(dynamic_cast<vl::has_global_after_compute_t*>(a.get()) != nullptr, built->second.after);
    EXPECT_EQ(a->effect, &row);
    EXPECT_EQ(a->order, &order);
    EXPECT_EQ(a->pool, &pool);
    EXPECT_TRUE(a->reflect_cache.empty());
    // Only classes with the hit part own this cache, while the reflection cache above belongs to
    // every action.
    if (auto* hit = dynamic_cast<vl::has_is_hit_t*>(a.get())) {
      EXPECT_TRUE(hit->hit_cache.empty());
    }
  }
  // Every kind 2..90 outside the classless ones makes an action.
  for (std::int32_t kind = 2; kind <= 90; ++kind)
    if (!vl::is_classless_kind(kind)) {
      EXPECT_TRUE(kBuiltKinds.count(kind)) << kind;
    }
  // The valet map of kind 55 starts empty.
  std::unique_ptr<vl::action_t> valets = make(55);
  ASSERT_NE(dynamic_cast<vl::repos_valet_t*>(valets.get()), nullptr);
  EXPECT_TRUE(dynamic_cast<vl::repos_valet_t*>(valets.get())->places.empty());
}

TEST_F(ActionFactoryTest, Kind28ThroughTheFactoryEqualsTheInflictMaker) {
  // Both actions are made from this one row, so their effect pointers can be compared for
  // equality.
  const skillinf_t& fixed = vl::extra_action_row(vl::kInflictKind);
  vl::combatant_t user(put(vu::friend_player, 1, 1));
  std::unique_ptr<vl::action_t> by_factory;
  vl::create_action(by_factory, &order, &user, &pool, nullptr, fixed, nullptr);
  // Taken before the second action is made. Nothing between the two calls may make another action,
  // or the serial check at the end would be off.
  const std::int32_t first = by_factory ? by_factory->serial : 0;
  std::unique_ptr<vl::action_t> by_maker;
  vl::create_inflict_action(by_maker, &order, &user, &pool, nullptr, fixed, nullptr);
  // Both null or both set. After this and the return below, both pointers can be dereferenced.
  ASSERT_EQ(by_factory == nullptr, by_maker == nullptr);
  if (!by_factory) {
    EXPECT_TRUE(kNotBuiltKinds.count(vl::kInflictKind)) << "kind 28 makes nothing until its class is built";
    return;
  }
  const vl::action_t& a = *by_factory;
  const vl::action_t& b = *by_maker;
  EXPECT_EQ(typeid(a), typeid(b));
  EXPECT_EQ(a.system, b.system);
  EXPECT_EQ(a.order, b.order);
  EXPECT_EQ(a.user, b.user);
  EXPECT_EQ(a.use, b.use);
  EXPECT_EQ(a.effect, b.effect);
  EXPECT_EQ(a.lead_effect, b.lead_effect);
  EXPECT_EQ(a.pool, b.pool);
  // The counter skips 0: a first serial of 7 is followed by 8, but -1 is followed by 1. It also
  // shows that each of the two routes draws a single serial.
  EXPECT_EQ(b.serial, first == -1 ? 1 : first + 1) << "the next value of the program-wide counter";
}

}  // namespace VARUNE_TEST_NS
