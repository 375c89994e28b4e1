// The actor's timed parts at 1/60 s steps: floating, scale, timed
// transparency, the fade queue, show and hide, carry, freeze and colour
// inversion.
#include <cmath>

#include "tests/interface/actors/actor_fixture.h"
#include "vlib/fmath.h"

namespace VARUNE_TEST_NS {

using namespace actortest;

// Drives actors through their timed effects one frame at a time and compares the puppet with
// values worked out for that moment. A case starts an effect, advances time with step or frame and
// reads opacity, scale or position. Fades and freezes belong to a key that the test owns: when the
// key is dropped, the following steps undo the effect. Several effects run in separate nodes or
// drivers, so the cases also check that these disappear when their work is done.
constexpr double kFrame = 1.0 / 60.0;

TEST_F(ActorStage, FloatingBobsOverTheBaseOnCountingSteps) {
  auto actor = make(4, 2, 2);
  ASSERT_TRUE(actor->floating);
  const float base_y = actor->base().y;
  double t = 0.0;
  for (int i = 0; i < 90; ++i) {
    step(kFrame);
    t += kFrame;
  }
  // After 90 frames t is 1.5, so the offset is 1 - 0.071 + 0.1, about 1.03. Over a full swing it
  // runs between 0.1 and 2.1 above the base.
  EXPECT_NEAR(actor->offset.y, (1.0 - std::cos(t)) + 0.1, 1e-5);
  EXPECT_NEAR(actor->puppet->impl->position[1], base_y + actor->offset.y, 1e-5);
  const float held = actor->offset.y;
  step(kFrame, false);
  EXPECT_EQ(actor->offset.y, held) << "a step that does not count";
  // Switching floating off leaves the body at its current height; it does not return to the base.
  actor->set_floating(false);
  step(kFrame);
  EXPECT_EQ(actor->offset.y, held);
}

TEST_F(ActorStage, ScaleSetsAtOnceOrRunsItsWholeDuration) {
  auto actor = make(1);
  // A duration of 0 applies within the call, up to the puppet's own scale, with no step needed.
  actor->scale(2.0f, 0.0);
  EXPECT_EQ(actor->scale_factor, 2.0f);
  EXPECT_EQ(actor->puppet->impl->scale_v, 2.0f);

  // A timed scale runs as an object owned by the scene, so the count falling back to this number
  // marks its end.
  const std::size_t owned = stage->scene->owned.size();
  actor->scale(2.0f, 0.5);
  ASSERT_EQ(stage->scene->owned.size(), owned + 1);
  int steps = 0;
  // The limit of 100 keeps the loop from hanging if the object never ends.
  while (stage->scene->owned.size() > owned && steps < 100) {
    step(kFrame);
    ++steps;
  }
  // Half a second is 30 steps of 1/60 s. Rounding in the summed time may cost one more, hence a
  // lower bound and not an exact count.
  EXPECT_GE(steps, 30) << "the same factor still lasts its duration";
  EXPECT_EQ(actor->scale_factor, 2.0f);

  actor->scale(1.0f, 0.5);
  // Going from 2 to 1 in 0.5 s, the halfway value is 1.5. The last step must land exactly on the
  // target, so it is compared without tolerance.
  step(0.25);
  EXPECT_NEAR(actor->scale_factor, 1.5f, 1e-5);
  step(0.25);
  EXPECT_EQ(actor->scale_factor, 1.0f);
}

TEST_F(ActorStage, TimedAlphaFadesHoldsAndReturns) {
  auto actor = make(1);
  // The target is 0.5 and the whole effect lasts 3 s: 1 s fading down, 1 s held and 1 s coming
  // back.
  actor->time_alpha(0.5, 3.0, 1.0, 1.0);
  // The argument is a span added to the time already run, so the four calls sample the effect at
  // 0.5, 1, 2 and 3 s.
  auto at = [&](double seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60.0)); ++i) step(kFrame);
    return opacity(*actor);
  };
  EXPECT_NEAR(at(0.5), 0.75f, 0.01f);
  EXPECT_NEAR(at(0.5), 0.5f, 1e-4f);
  EXPECT_NEAR(at(1.0), 0.5f, 1e-4f);
  EXPECT_NEAR(at(1.0), 1.0f, 1e-4f);
  ASSERT_TRUE(actor->puppet->impl->alpha_tokens);
  step(kFrame);
  step(kFrame);
  // The token list may be missing or may hold nothing but expired entries; either means that no
  // factor acts on the opacity.
  EXPECT_FALSE(actor->puppet->impl->alpha_tokens &&
               !varune::puppet::live_tokens(actor->puppet->impl->alpha_tokens).empty())
      << "the factor is gone";
}

TEST_F(ActorStage, FadeQueueDurationsPrioritiesAndInstantRequests) {
  struct Case {
    // The lower number wins, and with duration_t{false} it also picks the fade time: 15 frames are
    // 0.25 s for -1, and 9 frames are 0.15 s for 0.
    std::int32_t priority;
    int frames;  // to reach the target 0 from 1
  } const cases[] = {{-1, 15}, {0, 9}};
  for (const Case& c : cases) {
    auto actor = make(1);
    auto key = std::make_shared<int>(1);
    actor->fade_to(key, c.priority, vi::duration_t{false}, vi::duration_t{false}, 0.0);
    int n = 0;
    while (opacity(*actor) > 0.0f && n < 100) {
      step(kFrame);
      ++n;
    }
    EXPECT_NEAR(n, c.frames, 1) << "priority " << c.priority;
    // Dropping the key withdraws the request, and the body fades back to opaque without a further
    // call.
    key.reset();
    for (int i = 0; i < 30; ++i) step(kFrame);
    EXPECT_FLOAT_EQ(opacity(*actor), 1.0f);
    EXPECT_FALSE(actor->fader) << "opaque with no requests: the fader ends";
  }

  // Of priorities 5 and 2 the 2 decides, whatever the order of arrival.
  for (bool low_first : {true, false}) {
    auto actor = make(1);
    auto k5 = std::make_shared<int>(5), k2 = std::make_shared<int>(2);
    if (low_first) actor->fade_to(k2, 2, vi::duration_t{0.1}, vi::duration_t{false}, 0.2);
    actor->fade_to(k5, 5, vi::duration_t{0.1}, vi::duration_t{false}, 0.8);
    if (!low_first) actor->fade_to(k2, 2, vi::duration_t{0.1}, vi::duration_t{false}, 0.2);
    // Thirty steps are 0.5 s, well past the 0.1 s fades, so the value has settled whichever
    // request came first.
    for (int i = 0; i < 30; ++i) step(kFrame);
    EXPECT_NEAR(opacity(*actor), 0.2f, 1e-5f) << low_first;
    EXPECT_TRUE(actor->fade_front_active());
  }

  // An instant request applies within the call.
  auto actor = make(1);
  auto key = std::make_shared<int>(1);
  actor->fade_to(key, 0, vi::duration_t{true}, vi::duration_t{false}, 0.3);
  EXPECT_NEAR(opacity(*actor), 0.3f, 1e-6f);
  auto zero = std::make_shared<int>(0);
  // The first key is still alive, so falling from 0.3 to 0 also shows that -2 outranks 0. A
  // duration of 0.0 needs no step either.
  actor->fade_to(zero, -2, vi::duration_t{0.0}, vi::duration_t{false}, std::nan(""));
  EXPECT_EQ(opacity(*actor), 0.0f) << "NaN target becomes 0";
}

TEST_F(ActorStage, ShowAndHide) {
  vi::unit_actor_init_t fixed = init(1);
  fixed.hideable = false;
  auto solid = make(fixed);
  // The second argument asks for an instant change. A body that is not hideable must ignore even
  // that and take no handle.
  solid->show(false, true);
  EXPECT_FALSE(solid->hide_handle);
  EXPECT_FLOAT_EQ(opacity(*solid), 1.0f);

  auto actor = make(1);
  actor->show(true, false);
  EXPECT_FALSE(actor->hide_handle) << "never hidden";
  EXPECT_TRUE(actor->fade_node.expired());

  actor->show(false, false);
  ASSERT_TRUE(actor->hide_handle);
  EXPECT_EQ(actor->marker.holds.size(), 1u) << "the hide handle holds the marker";
  int n = 0;
  while (opacity(*actor) > 0.0f && n < 100) {
    step(kFrame);
    ++n;
  }
  EXPECT_NEAR(n, 30, 1) << "0.5 s";
  // One more step lets the finished fade node go. From here the opacity of 0 depends on
  // hide_handle alone.
  step(kFrame);
  EXPECT_TRUE(actor->fade_node.expired());
  EXPECT_EQ(opacity(*actor), 0.0f) << "the hide handle keeps it invisible";

  // The handle is dropped at the start of showing, while the opacity still needs its 30 frames to
  // rise.
  actor->show(true, false);
  EXPECT_FALSE(actor->hide_handle);
  for (int i = 0; i < 31; ++i) step(kFrame);
  EXPECT_FLOAT_EQ(opacity(*actor), 1.0f);
  step(kFrame);
  EXPECT_TRUE(actor->fade_node.expired());

  actor->show(false, true);
  EXPECT_EQ(opacity(*actor), 0.0f);
  actor->show(true, true);
  EXPECT_FLOAT_EQ(opacity(*actor), 1.0f);
}

TEST_F(ActorStage, CarryLiftsHoldsAndDropsTheBody) {
  vi::unit_actor_init_t big = init(1, 3, 3, 4);
  // With size 2 the carrier's offset x is 2.5, which widens the holding distance from 1.5 to 4.
  big.size = 2;
  auto carrier = make(big);
  auto carried = make(1, 6, 3, 2);
  // Kept as a copy, because the spot fixes the side on which the body is held and is where it must
  // land after the drop.
  const D3DXVECTOR3 stood = carried->position();
  // Gives the carrier a motion handle of its own, so that hug can be seen clearing the list.
  carrier->motion_handles.push_back(std::make_shared<int>(0));
  carried->hug(*carrier, false);
  EXPECT_TRUE(carrier->motion_handles.empty());
  EXPECT_TRUE(carried->is_hugged());
  EXPECT_TRUE(requested(*carried, "NONE@0"));
  // Its own motion (the row's STAND) is held by the "NONE" handle while
  // carried.
  EXPECT_EQ(top(*carried), "NONE");

  frame();
  // Points into the puppet's own position, so each later read of p gives the current frame's
  // value.
  const float* p = carried->puppet->impl->position;
  EXPECT_GT(p[1], 0.0f) << "lifting";
  for (int i = 0; i < 20; ++i) frame();
  // Held: 1.5 + |carrier offset x| from the carrier's centre toward where
  // the body stood, raised by the swing, z moved by 0.75.
  const D3DXVECTOR3 centre = carrier->base() + carrier->offset;
  const float d = 1.5f + 2.5f;
  // The angle is taken from the carrier's base, while the held position below is built on the
  // centre. For theta = 0, phi is 3 pi/2 and psi is pi/2: the body sits 4 along x at a height of
  // 0.5 x 1.95 + 0.05 = 1.025.
  const float theta = std::atan2(stood.z - carrier->base().z, stood.x - carrier->base().x);
  const float phi = varune::wrap_to_period(3.14159265f / 2.0f - theta + 3.14159265f, 2.0f * 3.14159265f);
  const float psi = phi - 3.14159265f;
  EXPECT_NEAR(p[0], centre.x + d * std::sin(psi), 1e-4);
  EXPECT_NEAR(p[1], centre.y + std::fabs(psi) / 3.14159265f * 1.95f + 0.05f, 1e-4);
  EXPECT_GE(p[1], 0.05f);
  EXPECT_LE(p[1], 2.0f);
  // The z shift changes sign where the swing angle passes 100 degrees, 1.7453292 in radians.
  EXPECT_NEAR(p[2], centre.z + d * std::cos(psi) + (std::fabs(psi) < 1.7453292f ? 0.75f : -0.75f), 1e-4);
  EXPECT_FLOAT_EQ(carried->puppet->impl->yaw(), phi);
  {
    auto shown = carried->position_override();
    ASSERT_TRUE(shown.first);
    EXPECT_FLOAT_EQ(shown.second->x, p[0]);
  }
  // While carried, its own placement does not move the puppet.
  const float held_x = p[0];
  // The carry owns the puppet's position until it ends; otherwise this call would pull the body
  // back to its own cell.
  carried->apply_position();
  EXPECT_FLOAT_EQ(carried->puppet->impl->position[0], held_x);

  // The motions resume within this call, but the body still needs several frames to drop.
  carried->release_hug();
  EXPECT_FALSE(requested(*carried, "NONE@0")) << "its motions resume";
  EXPECT_EQ(top(*carried), "STAND");
  frame();
  EXPECT_GT(carried->puppet->impl->position[1], 0.5f) << "dropping";
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_FLOAT_EQ(carried->puppet->impl->position[0], stood.x);
  EXPECT_FLOAT_EQ(carried->puppet->impl->position[2], stood.z);
  EXPECT_FLOAT_EQ(carried->puppet->impl->yaw(), carried->facing) << "its facing back";
  EXPECT_TRUE(carried->hug_node.expired());
  EXPECT_FALSE(carried->is_hugged());
  EXPECT_FALSE(carried->position_override().first);
}

TEST_F(ActorStage, CarryHopPeaksAtThreeAndRehugShowsNoLift) {
  auto carrier = make(1, 3, 3);
  auto carried = make(1, 3, 5);
  carried->hug(*carrier, false);
  // The peak falls somewhere inside the lift, so the highest value of all 18 frames is kept.
  float top = 0.0f;
  for (int i = 0; i < 18; ++i) {
    frame();
    top = std::max(top, carried->puppet->impl->position[1]);
  }
  // The hop peaks at 3 and the swing adds between 0.05 and 2.0, so the top must lie between 3 and
  // 5.
  EXPECT_GT(top, 3.0f);
  EXPECT_LT(top, 3.0f + 2.0f);

  auto other = make(1, 5, 5);
  // Changing carriers goes straight to the held state 1, so the first frame can be no higher than
  // the swing's 2.0.
  carried->rehug(*other);
  frame();
  const D3DXVECTOR3 target = other->base();
  EXPECT_LT(carried->puppet->impl->position[1], 2.01f) << "no hop: the first frame is held";
  // With the z shift of 0.75 taken out, the distance is about 1.5, because a carrier of size 1
  // adds no offset.
  EXPECT_NEAR(std::hypot(carried->puppet->impl->position[0] - target.x,
                         carried->puppet->impl->position[2] - target.z - 0.75f),
              1.5f, 0.8f);
  EXPECT_EQ(carried->hug_node.lock()->state, 1);
}

TEST_F(ActorStage, FreezeInvertsAndHoldsWhileItsKeyLives) {
  auto actor = make(1);
  actor->freeze(std::weak_ptr<const void>(), true);
  EXPECT_TRUE(actor->invert_color_holder.expired()) << "an empty key does nothing";
  EXPECT_FALSE(vi::is_inverted(actor, true));

  auto key = std::make_shared<int>(1);
  actor->freeze(key, true);
  EXPECT_TRUE(vi::is_inverted(actor, true));
  EXPECT_FALSE(vi::is_inverted(actor, false)) << "a non-world actor";
  EXPECT_TRUE(actor->puppet->impl->is_inverted());
  EXPECT_TRUE(requested(*actor, "FREEZE@3"));

  auto key2 = std::make_shared<int>(2);
  // The newest live key decides, and its false turns the inversion off although the older key
  // still asks for it.
  actor->freeze(key2, false);
  EXPECT_FALSE(vi::is_inverted(actor, true));
  EXPECT_FALSE(actor->puppet->impl->is_inverted());
  key2.reset();
  step(kFrame);
  EXPECT_TRUE(vi::is_inverted(actor, true)) << "back to the live key below";

  // An expired key below a live one is purged only after the live one.
  auto key3 = std::make_shared<int>(3);
  actor->freeze(key3, true);
  key.reset();
  step(kFrame);
  // Purging starts at the newest pair and stops at the first live one, so the expired pair below
  // key3 is still counted.
  EXPECT_EQ(actor->invert_color_holder.lock()->pairs.size(), 2u);
  // Now both keys have expired, so a single step clears both pairs and takes the inversion and the
  // FREEZE request with them.
  key3.reset();
  step(kFrame);
  EXPECT_TRUE(actor->invert_color_holder.expired()) << "the emptied holder left with its driver";
  EXPECT_FALSE(actor->puppet->impl->is_inverted());
  EXPECT_FALSE(requested(*actor, "FREEZE@3"));
}

}  // namespace VARUNE_TEST_NS
