// The item flight (arc, scale, one-step flights) and the white flash
// (fade-in, hold and fade-out of the short and the long one).
#include "interface/actors/flight.h"

#include <cfloat>
#include <memory>

#include "effect/dispatch/request.h"
#include "tests/interface/actors/actor_fixture.h"
#include "widget/shapes.h"

namespace actortest {

// Both tests see an effect end by its weak pointer expiring, and hold its puppet or box strongly
// so that the last values can still be read afterwards.
class FlightAndFlash : public ActorStage {
 protected:
  vi::implement_t& core() { return stage->core(); }
  // The two ends differ by 20 in x and 5 in z but share y = 3, so the height gained in flight
  // comes from the arc alone.
  static EffectRequest request(float seconds, float arc) {
    EffectRequest r;
    r.id = 65537;
    r.position[0] = -10.0f;
    r.position[1] = 3.0f;
    r.target[0] = 10.0f;
    r.target[1] = 3.0f;
    r.target[2] = 5.0f;
    r.scale[0] = 1.0f;
    r.param1 = seconds;
    r.param2 = arc;
    return r;
  }
};

TEST_F(FlightAndFlash, AnItemFliesItsArc) {
  auto flight = vi::make_fly_appearance(core(), request(0.5f, 2.0f), "ITEM005");
  ASSERT_TRUE(flight->puppet);
  EXPECT_EQ(made.back(), "S BATTLE\\ITEM");
  const float* at = flight->puppet->impl->position;
  EXPECT_EQ(at[0], -10.0f);
  // Half of the 0.5 s: x = (-10 + 10) / 2 = 0, y = 3 + 2 = 5, z = 5 / 2 = 2.5.
  step(0.25);  // mid-flight
  EXPECT_NEAR(at[0], 0.0f, 1e-5f);
  EXPECT_NEAR(at[1], 5.0f, 1e-5f);  // 2.0 above both ends
  EXPECT_NEAR(at[2], 2.5f, 1e-5f);
  EXPECT_NEAR(flight->puppet->impl->scale_h, 1.25f, 1e-6f);
  EXPECT_NEAR(flight->puppet->impl->scale_v, 1.25f, 1e-6f);
  frame(0.0);  // drawn: the swell stays
  EXPECT_NEAR(flight->puppet->impl->scale_x, 1.25f * flight->puppet->impl->base_scale(), 1e-6f);
  std::weak_ptr<vi::fly_appearance_t> alive = flight;
  auto sprite = flight->puppet;
  // The test's own reference has to go first, or the weak pointer could not expire on arrival.
  flight.reset();
  step(0.25);
  EXPECT_TRUE(alive.expired());  // arrived: the node removed itself
  EXPECT_EQ(sprite->impl->position[0], 10.0f);
  EXPECT_EQ(sprite->impl->scale_h, 1.0f);

  auto at_once = vi::make_fly_appearance(core(), request(0.0f, 2.0f), "ITEM005");
  // A duration of zero is stored as the tiny positive FLT_MIN, so a single 1/60 s step already
  // passes the end.
  EXPECT_EQ(at_once->duration, static_cast<double>(FLT_MIN));
  std::weak_ptr<vi::fly_appearance_t> quick = at_once;
  auto quick_sprite = at_once->puppet;
  at_once.reset();
  step(1.0 / 60.0);
  EXPECT_TRUE(quick.expired());
  EXPECT_EQ(quick_sprite->impl->position[2], 5.0f);
}

TEST_F(FlightAndFlash, ShortAndLongWhiteFlashes) {
  struct row_t {
    bool long_flash;
    double hold;
    double fade_out;
  };
  for (const row_t& r : {row_t{false, 0.1, 0.3}, row_t{true, 0.3, 0.8}}) {
    SCOPED_TRACE(r.long_flash);
    std::weak_ptr<vi::white_t> flash = vi::playBombRemove(*stage->scene, r.long_flash);
    ASSERT_FALSE(flash.expired());
    auto box = flash.lock()->box;
    EXPECT_EQ(box->priority, 0x7FFFFFFC);
    EXPECT_EQ(box->alpha(), 0.0);
    const double dt = 1.0 / 200.0;
    double white = 0.0, fading = 0.0;
    int steps = 0;
    // The cap of 1000 steps, 5 s at this dt, keeps a flash that does not end from hanging the
    // test.
    while (!flash.expired() && steps < 1000) {
      step(dt);
      ++steps;
      // The step may have ended the flash, and lock() would then give null below.
      if (flash.expired()) break;
      const int state = flash.lock()->state;
      // State 3 at full alpha still counts as hold, so no step is added to both sums.
      if (state == 2 || (state == 3 && box->alpha() == 1.0)) white += dt;
      if (state == 3 && box->alpha() < 1.0) fading += dt;
    }
    EXPECT_NEAR(white, r.hold, 2 * dt);
    EXPECT_NEAR(fading, r.fade_out, 2 * dt);
    EXPECT_EQ(box->alpha(), 0.0);
  }
}

}  // namespace actortest
