// The actor registry (add, find with its two recent records, remove, the
// body queries, preview puppets) and the camera follow of the focus actor.
#include "interface/actors/registry.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

#include "interface/actors/motion.h"
#include "render/field_port_registration.h"
#include "tests/interface/actors/actor_fixture.h"
#include "vlib/holder_3d.h"

namespace actortest {

// Copies the vector into a std::array, whose == compares the three floats exactly and which the
// test macros can compare whole, so one check covers x, y and z.
inline std::array<float, 3> xyz(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

class ActorRegistry : public ActorStage {
 protected:
  // Copies the stage's record for this kind and cell and then sets the unit. Each call makes a new
  // record, so a test can change one (its world, say) without touching another.
  std::shared_ptr<vi::unit_actor_init_t> record(std::int32_t kind, vi::UNIT_ID unit, std::int32_t x = 2,
                                                std::int32_t y = 2) {
    auto r = std::make_shared<vi::unit_actor_init_t>(init(kind, x, y));
    r->unit = unit;
    return r;
  }
  vi::implement_t& core() { return stage->core(); }
};

TEST_F(ActorRegistry, AddRefusesBadRecordsAndReplacesByUnit) {
  EXPECT_EQ(vi::add_actor(core(), nullptr), nullptr);
  EXPECT_EQ(vi::add_actor(core(), record(1, 0)), nullptr);   // unit 0
  EXPECT_EQ(vi::add_actor(core(), record(99, 5)), nullptr);  // no row
  // Unit and kind are both acceptable here, so only the record's type can be the reason for the
  // refusal.
  auto plain = std::make_shared<vi::actor_init_t>();
  plain->unit = 5;
  plain->actor_kind = 1;
  EXPECT_EQ(vi::add_actor(core(), plain), nullptr);  // not a unit record
  EXPECT_EQ(core().actors_added, 0u);
  EXPECT_TRUE(core().actors.empty());

  // Only a weak pointer is kept: the returned shared pointer dies with this statement. Holding it
  // strongly would make the expiry check below fail.
  std::weak_ptr<vi::actor_t> first = vi::add_actor(core(), record(1, 5));
  ASSERT_FALSE(first.expired());
  std::shared_ptr<vi::actor_t> second = vi::add_actor(core(), record(10, 5));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first.expired());  // the registry was its only owner
  EXPECT_EQ(core().find_actor(5), second);
  // The counter counts successful adds, not living actors: unit 5 was added twice and has one
  // actor, and the four refusals added nothing.
  EXPECT_EQ(core().actors_added, 2u);
  EXPECT_EQ(core().find_actor(0), nullptr);
}

TEST_F(ActorRegistry, RecentRecordsSwapAndRemoveClearsTheirIds) {
  auto a = vi::add_actor(core(), record(1, 7));
  // The newest actor takes the first recent record and pushes unit 7 to the second, which sets up
  // the swap below.
  auto b = vi::add_actor(core(), record(10, 8, 4, 4));
  EXPECT_EQ(core().recent[0].unit, 8);
  EXPECT_EQ(core().recent[1].unit, 7);
  // The lookup itself reorders the records, so the two checks after it depend on this call having
  // run.
  EXPECT_EQ(core().find_actor(7), a);  // the second record: the two swap
  EXPECT_EQ(core().recent[0].unit, 7);
  EXPECT_EQ(core().recent[1].unit, 8);

  vi::remove_actor(core(), 0);  // nothing
  vi::remove_actor(core(), 7);
  EXPECT_EQ(core().find_actor(7), nullptr);
  EXPECT_EQ(core().recent[0].unit, 0);
  // Since the pointer can still lock to a removed actor, a lookup must go by the record's unit,
  // which is now 0, and not by whether the pointer is alive.
  EXPECT_EQ(core().recent[0].actor.lock(), a);  // the weak pointer stays
  // The body still alive (held here) is invisible: a 0.0 factor in `kept`.
  ASSERT_FALSE(a->kept.empty());
  // Entries of `kept` carry no type; the cast to double is valid only because removal put its
  // factor at the back.
  EXPECT_EQ(*std::static_pointer_cast<double>(a->kept.back()), 0.0);
  EXPECT_EQ(opacity(*a), 0.0f);
  EXPECT_EQ(core().find_actor(8), b);
}

TEST_F(ActorRegistry, BodyQueriesWithAndWithoutAnActor) {
  const D3DXVECTOR3& nowhere = vi::actor_position_of(core(), 42);
  // An unknown unit still yields a reference, to a vector of NaNs. NaN compares unequal to itself,
  // so the test needs isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(nowhere.x) && std::isnan(nowhere.y) && std::isnan(nowhere.z));
  EXPECT_EQ(vi::find_action_informer(core(), 42), nullptr);
  EXPECT_EQ(vi::find_action_informer(core(), 0), nullptr);
  EXPECT_EQ(core().actor_extent(42, 1.0f), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(core().actor_motion_length(42, varune::string_t("RUN")), 0.0);

  auto nan_row = vi::add_actor(core(), record(12, 3));
  ASSERT_NE(nan_row, nullptr);
  // One cell of width gives 5, and the extra is added to the height alone: 1 + 0.5 = 1.5.
  EXPECT_EQ(core().actor_extent(3, 0.5f), std::make_pair(5.0f, 1.5f));
  auto runner = vi::add_actor(core(), record(1, 4));
  EXPECT_DOUBLE_EQ(core().actor_motion_length(4, varune::string_t("RUN")), 0.5);
  EXPECT_EQ(core().actor_motion_length(4, varune::string_t("NOSUCHMOTION")), 0.0);
  const D3DXVECTOR3& at = vi::actor_position_of(core(), 4);
  // Comparing addresses shows that the result refers to the actor's own position and is no copy,
  // so it must not be used after the actor is gone.
  EXPECT_EQ(&at, &runner->position());
  EXPECT_EQ(vi::find_action_informer(core(), 4), runner.get());

  // A removed unit answers from its residuum.
  core().keep_residuum(4, vi::make_residuum(*runner));
  vi::remove_actor(core(), 4);
  // The residuum had to be made while the actor lived. Dropping this last local hold means the
  // informer found next cannot be the actor itself.
  runner.reset();
  vi::action_informer_t* informer = vi::find_action_informer(core(), 4);
  ASSERT_NE(informer, nullptr);
  EXPECT_EQ(informer, &core().residua->at(4));
}

TEST_F(ActorRegistry, TheExtentScalesByThePuppetsOwnScaleNotTheRowsDrawingScale) {
  auto big = vi::add_actor(core(), record(14, 9));
  ASSERT_NE(big, nullptr);
  frame();  // the puppet's drawn scale takes the row's 1.5
  // Width 2 cells x 5, height 3, plus the extra.
  EXPECT_EQ(core().actor_extent(9, 0.5f), std::make_pair(10.0f, 3.5f));
  // A scale factor of the actor (a warp's growing body) counts.
  const std::shared_ptr<float> half = big->add_scale_factor(0.5f);
  // The factor halves both numbers: 10 x 0.5 = 5 and 3 x 0.5 = 1.5, with no extra this time. Had
  // the row's 1.5 counted, the width before would have been 15.
  frame();
  EXPECT_EQ(core().actor_extent(9, 0.0f), std::make_pair(5.0f, 1.5f));
}

TEST_F(ActorRegistry, OnePreviewPuppetPerKind) {
  vi::preload_puppet(core(), 1);
  ASSERT_TRUE(core().previews);
  ASSERT_EQ(core().previews->size(), 1u);
  const std::shared_ptr<vi::preview_t> made = core().previews->at(1);
  vi::preload_puppet(core(), 1);
  // The same pointer as before: a second preload of a kind keeps the first preview instead of
  // building another.
  EXPECT_EQ(core().previews->at(1), made);
  vi::preload_puppet(core(), 99);  // no row: nothing kept
  EXPECT_EQ(core().previews->size(), 1u);
  ASSERT_TRUE(made->first);
  EXPECT_EQ(made->first->impl->position[1], -1000.0f);
  EXPECT_DOUBLE_EQ(vi::preview_motion_length(core(), 1, varune::string_t("RUN")), 0.5);
  EXPECT_EQ(vi::preview_motion_length(core(), 99, varune::string_t("RUN")), 0.0);
}

TEST_F(ActorRegistry, AWorldActorAddedDuringATimeStopIsFrozen) {
  auto stop = std::make_shared<std::tuple<std::shared_ptr<const void>, std::shared_ptr<const void>>>();
  core().world_stop = stop;
  auto frozen = vi::add_actor(core(), record(1, 5));
  auto other = record(10, 6, 4, 4);
  // World 0 lies outside the stop, so this actor gets no freeze request although the stop is set
  // when it is added.
  other->world = 0;
  auto outside = vi::add_actor(core(), other);
  frame();
  EXPECT_TRUE(requested(*frozen, "FREEZE@3"));
  EXPECT_FALSE(requested(*outside, "FREEZE@3"));
}

// The camera follow on a 3-D holder of the rendering layer's field port.
class CameraFollow : public ActorRegistry {
 protected:
  void SetUp() override {
    ActorRegistry::SetUp();
    RegisterFieldPort();
    holder = std::make_unique<varune::core::has_3d_t>();
    // The core gets a plain pointer while the fixture keeps ownership, so the holder must outlive
    // its use by the core.
    core().holder3d = holder.get();
  }
  void TearDown() override {
    // Undone in reverse: the core's pointer is cleared before the holder dies, and the stage goes
    // last because core() still needs it.
    core().holder3d = nullptr;
    holder.reset();
    varune::graphic::field_port() = varune::graphic::default_field_port();
    ActorRegistry::TearDown();
  }
  // Points into the camera's live values, so writing through it moves the current look point at
  // once; target() reads where the camera is heading.
  float* look() { return holder->camera->values().camera; }
  void set_look(const D3DXVECTOR3& p) {
    look()[0] = p.x;
    look()[1] = p.y;
    look()[2] = p.z;
  }
  D3DXVECTOR3 target() const {
    const float* t = holder->camera->camera_target->target;
    return {t[0], t[1], t[2]};
  }
  std::array<float, 3> rates() { return {look_rates()[0], look_rates()[1], look_rates()[2]}; }
  float* look_rates() { return holder->camera->values().camera_speed; }

  std::unique_ptr<varune::core::has_3d_t> holder;
};

TEST_F(CameraFollow, LockOnApproachAndNearRates) {
  auto a = vi::add_actor(core(), record(1, 5, 2, 2));
  const D3DXVECTOR3 p = a->position();
  set_look(p);
  vi::set_focus(core(), 5);
  // The look point already lies on the actor, so the follow locks on (1) and needs no speed; from
  // 6 units away, below, it approaches (-1).
  EXPECT_EQ(core().follow_state, 1);
  frame();
  EXPECT_EQ(xyz(target()), xyz(p));
  EXPECT_EQ(rates(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));

  // Far (5 units or more): the default look-point rates.
  holder->camera->default_speeds->target[0] = 7.0f;
  holder->camera->default_speeds->target[1] = 8.0f;
  holder->camera->default_speeds->target[2] = 9.0f;
  vi::set_focus(core(), 0);
  EXPECT_TRUE(core().focus.expired());
  core().follow_state = 0;
  set_look(p + D3DXVECTOR3(6.0f, 0.0f, 0.0f));
  vi::set_focus(core(), 5);
  EXPECT_EQ(core().follow_state, -1);
  frame();
  EXPECT_EQ(xyz(target()), xyz(p));
  EXPECT_EQ(rates(), (std::array<float, 3>{7.0f, 8.0f, 9.0f}));

  // Near: the follow-rate vector times max(sqrt(d / 5), 0.25).
  core().follow_rates[0] = 2.0f;
  set_look(p + D3DXVECTOR3(0.0f, 0.0f, 1.25f));
  frame();
  // At d = 1.25 the factor is sqrt(1.25 / 5) = 0.5, and it scales each axis's own rate: 2 gives 1,
  // 1 gives 0.5.
  EXPECT_FLOAT_EQ(rates()[0], 2.0f * 0.5f);
  EXPECT_FLOAT_EQ(rates()[1], 0.5f);
  set_look(p + D3DXVECTOR3(0.0f, 0.0f, 0.05f));
  frame();
  // sqrt(0.05 / 5) is 0.1, so the floor of 0.25 applies.
  EXPECT_FLOAT_EQ(rates()[1], 0.25f);
  // At 0.0005 units the floor no longer applies: the rates drop to zero.
  set_look(p + D3DXVECTOR3(0.0f, 0.0f, 0.0005f));
  frame();
  EXPECT_EQ(rates(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

TEST_F(CameraFollow, TheCameraLooksAheadWhileAMoveHoldsIt) {
  auto a = vi::add_actor(core(), record(1, 5, 2, 2));
  set_look(a->position());
  vi::set_focus(core(), 5);
  core().follow_state = -1;  // approach, so the lead shows in the target
  auto run = vi::make_run(&core(), 5, vi::cell_t{5, 2}, 0.2);
  core().main_node()->push(run);
  frame();
  frame();
  // Moving towards +x: the lead is (2.5, 0, 0), and the follow sees this
  // frame's position.
  ASSERT_TRUE(core().lead_valid);
  EXPECT_FLOAT_EQ(core().lead[0], 2.5f);
  EXPECT_NEAR(core().lead[2], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(target().x, a->position().x + 2.5f);
  EXPECT_FLOAT_EQ(target().z, a->position().z);
  stage->run_for(0.7, 60.0);
  EXPECT_FALSE(core().lead_valid);  // the hold ended: the lead drops at once
  EXPECT_EQ(xyz(target()), xyz(a->position()));

  // A move of the height alone under a hold keeps the previous lead.
  auto hold = std::make_shared<int>(0);
  // The list holds it weakly, so the local `hold` must live to the end of the test for the lead to
  // stay.
  a->camera_holds.push_back(std::weak_ptr<const void>(hold));
  a->set_base_position(a->base() + D3DXVECTOR3(0.0f, 0.0f, -1.0f));
  frame();
  ASSERT_TRUE(core().lead_valid);
  // The lead has a fixed length of 2.5 along the movement: a step of 1 towards -z gives -2.5, not
  // -1.
  EXPECT_NEAR(core().lead[2], -2.5f, 1e-5f);
  a->set_base_position(a->base() + D3DXVECTOR3(0.0f, 4.0f, 0.0f));
  frame();
  ASSERT_TRUE(core().lead_valid);
  EXPECT_NEAR(core().lead[2], -2.5f, 1e-5f);
  // A move in height has no horizontal direction, and normalising a zero vector would give NaN;
  // keeping the old lead avoids that.
  EXPECT_FALSE(std::isnan(target().x) || std::isnan(target().z));
}

TEST_F(CameraFollow, FocusHoldsSuspendTheFollow) {
  auto a = vi::add_actor(core(), record(1, 5, 2, 2));
  // Starting 10 units away makes a follow visible: the target would jump to the actor if the hold
  // failed to stop it.
  set_look(a->position() + D3DXVECTOR3(10.0f, 0.0f, 0.0f));
  vi::set_focus(core(), 5);
  auto hold = std::make_shared<int>(0);
  core().focus_holds.push_back(std::weak_ptr<const void>(hold));
  EXPECT_FALSE(vi::camera_following(core()));
  const D3DXVECTOR3 before = target();
  frame();
  EXPECT_EQ(xyz(target()), xyz(before));
  EXPECT_EQ(core().follow_state, 0);
  // Releasing the only owner is enough; the expired entry need not be taken out of the list for
  // the follow to resume.
  hold.reset();
  EXPECT_TRUE(vi::camera_following(core()));
  frame();
  EXPECT_EQ(xyz(target()), xyz(a->position()));
}

}  // namespace actortest
