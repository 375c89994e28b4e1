// Ice on the stage: the glaciation's fan, its crystals that all shatter
// at its life, its hit box by size, its winds and end sounds, a crystal's
// texture rectangle on its fragments, the ids that build glaciations, and
// the golden trace of each builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effect/catalog/a/ice.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_sound.h"
#include "render/texture.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "vlib/d3dx_math.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::FxStep;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.0f, -2.0f};

class IceTest : public FxStage {
 protected:
  // The expiry callback marks a crystal, so the list empties once the crystals have shattered,
  // though their fragments still fly.
  static std::vector<CEffectModel*> Crystals() {
    std::vector<CEffectModel*> out;
    for (CEffectModel* m : Effects<CEffectModel>())
      if (m->onExpiry == fx::ShatterCrystal) out.push_back(m);
    return out;
  }
  static int Count(const std::string& texture) { return static_cast<int>(PartsTextured(texture.c_str()).size()); }
  static int CueCount(const std::string& name) {
    return static_cast<int>(std::count(Cues().begin(), Cues().end(), name));
  }
  // Gives the edges as left, top, right, bottom, which is why heights below are taken as the
  // second value less the fourth.
  static std::vector<float> Rect(const CEffect::Record& r) {
    float f[4];
    std::memcpy(f, r.bytes, sizeof f);
    return {f[0], f[1], f[2], f[3]};
  }
};

TEST_P(IceTest, TheFanIsTheHandComputedTableOfTwentyFiveDirections) {
  const auto& fan = fx::GlaciationFan();
  // Each direction is (cos e · cos a, sin e, cos e · sin a) for elevation e and azimuth a. Entry 4
  // has both at π/4 and π/3: 0.7071 × 0.5 = 0.3536 for x, 0.7071 for y and 0.7071 × 0.866 = 0.6124
  // for z.
  const struct {
    int entry;
    float x, y, z;
  } rows[] = {
      {0, 0.0f, 1.0f, 0.0f},                       // straight up
      {1, 0.38268343f, 0.92387953f, 0.0f},         // 3π/8, azimuth 0
      {3, -0.19134172f, 0.92387953f, -0.33141357f},  // 3π/8, 4π/3
      {4, 0.35355339f, 0.70710678f, 0.61237244f},  // π/4, π/3
      {10, 0.80010315f, 0.38268343f, 0.46193977f},  // π/8, π/6
      {19, 0.93969262f, 0.0f, 0.34202014f},        // 0, π/9
      {24, 0.76604444f, 0.0f, -0.64278761f},       // 0, 5π/3 + π/9
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_NEAR(fan[row.entry][0], row.x, 1e-6f);
    EXPECT_NEAR(fan[row.entry][1], row.y, 1e-6f);
    EXPECT_NEAR(fan[row.entry][2], row.z, 1e-6f);
  }
  // Three, six, nine and six entries at the four elevations.
  int counts[4] = {};
  // Entry 0 is left out because its elevation of π/2 would land in the steepest band. The limits
  // lie between the elevations 1.178, 0.785, 0.393 and 0, so rounding cannot move an entry to
  // another band.
  for (int i = 1; i < 25; ++i) {
    const float e = std::asin(fan[i][1]);
    const int band = e > 1.1f ? 0 : e > 0.7f ? 1 : e > 0.3f ? 2 : 3;
    ++counts[band];
  }
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 6);
  EXPECT_EQ(counts[2], 9);
  EXPECT_EQ(counts[3], 6);
}

TEST_P(IceTest, AllCrystalsOfAGlaciationShatterTogetherAtItsLife) {
  auto* glacier = new fx::CGlaciation(kAt, 0.5f, 1.3, 0.0);
  // The effect is deleted when it ends, so its end can be watched only through this token; the
  // plain pointer must not be read after that.
  const auto life = glacier->LifeToken();
  run({Long(0.0), Frames(82)});  // 1.28125 s
  const std::vector<CEffectModel*> crystals = Crystals();
  ASSERT_EQ(crystals.size(), 25u);
  // A new effect's clock starts with the frame after it is made: all end
  // together, one frame after the life.
  for (CEffectModel* c : crystals) {
    // The difference of the two clocks is the glaciation's time at which the crystal's own clock
    // stood at zero. Adding the duration gives the moment it shatters, which must be the same for
    // early and late crystals.
    EXPECT_NEAR(c->duration + (glacier->elapsed - c->elapsed), 1.3 + 1.0 / 64.0, 1e-9);
    EXPECT_EQ(c->expiryValue, 8) << "⌊17 × 0.5⌋";
    EXPECT_EQ(c->alignToAxis, 1);
  }
  EXPECT_TRUE(PartsTextured("ice_00").empty()) << "no fragments before the life";
  // Dropping the earlier sounds lets the check below compare the whole list, order included.
  ClearCues();
  run({Frames(3)});  // past 1.3 and the frame after
  EXPECT_TRUE(Crystals().empty());
  EXPECT_GE(Count("ice_00"), 25 * 3 * 2 * 2) << "each crystal's triangles fly";
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef095", "ef376", "ef806", "ef803"}));
  // It ends 1.9 s after its life.
  run({Long(3.19 - 85.0 / 64.0)});
  // The clock is at 3.19 s, just short of 1.3 + 1.9 = 3.2 s, and the next frame takes it to 3.21
  // s.
  EXPECT_FALSE(life.expired());
  run({Long(0.02)});
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(CueCount("ef095"), 1) << "the end sounds play once";
}

TEST_P(IceTest, AShortLifeEndsTheLateCrystalsAtOnce) {
  // Crystals are still being built when the life of 0.1 s is over. Their remaining time is zero or
  // negative, and they must shatter rather than linger or never end.
  new fx::CGlaciation(kAt, 0.5f, 0.1, 0.0);
  run({Long(0.0), Frames(20)});  // 0.3125 s: all 25 built
  EXPECT_TRUE(Crystals().empty()) << "those built after 0.1 s got a life of 0 or less";
  EXPECT_GT(Count("ice_00"), 0);
}

TEST_P(IceTest, TheHitBoxIsFixedFromSizeOneAndGrowsFromItsFootBelow) {
  auto* big = new fx::CGlaciation(kAt, 1.0f, 1.3, 0.0);
  auto* small = new fx::CGlaciation(kAt, 0.5f, 1.3, 0.0);
  // Half a second is well past 15 % of the life, 0.195 s, so the smaller box has finished growing.
  // The larger one, of size 1, reports a fixed 200 by 200 instead.
  run({Long(0.0), Long(0.5)});
  std::vector<CEffect::Record> records;
  big->Collect(records);
  ASSERT_EQ(records.size(), 1u);
  const std::vector<float> r = Rect(records[0]);
  EXPECT_FLOAT_EQ(r[2] - r[0], 200.0f);
  EXPECT_FLOAT_EQ(r[1] - r[3], 200.0f);
  EXPECT_EQ(small->hitBox->initial.anchor[1], 1.0f);
  EXPECT_FLOAT_EQ(small->hitBox->current.size[0], 6.0f) << "grown to 12 × 0.5 after 15 % of its life";
  EXPECT_EQ(small->hitBox->channels[CHANNEL_SIZE].a[1], 6.0f);
  // Setting the clock by hand tests the limit itself: exactly at its life the effect is still
  // there but reports no box.
  big->elapsed = 1.3;
  records.clear();
  big->Collect(records);
  EXPECT_TRUE(records.empty()) << "nothing to report from its life on";
}

TEST_P(IceTest, WindsStopForFramesStartingAtSixTenths) {
  new fx::CGlaciation(kAt, 0.5f, 1.3, 0.0);
  // Five ticks with two winds each make ten. The next frame runs from 0.59375 to 0.609375 s and
  // still makes its pair, because the stop is judged by where a frame starts.
  run({Long(0.0), Frames(38)});  // 0.59375: ticks 0.1 … 0.5
  EXPECT_EQ(Count("wind_00"), 10);
  run({Frames(1)});  // starts before 0.6, passes it
  EXPECT_EQ(Count("wind_00"), 12);
  run({Frames(6)});  // to 0.703125: none made, none ended yet
  EXPECT_EQ(Count("wind_00"), 12);
}

TEST_P(IceTest, AShatteringCrystalHandsItsFragmentsItsTextureRectangle) {
  const float uv[4] = {0.05f, 0.2f, 2.0f, 3.0f};
  D3DXMATRIX m;
  // The matrix maps the unit square onto the rectangle: u = 0.05 + 1.95 x and v = 0.2 + 2.8 y, so
  // the corner (1, 1) lands on (2, 3).
  fx::UvRectMatrix(uv, &m);
  const D3DXVECTOR2 corners[2] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  D3DXVECTOR2 out;
  // D3DXVec2TransformCoord takes the point as (x, y, 0, 1) and so reads the offset from the fourth
  // row. A device's two-dimensional texture transform reads it from the third, so the matrix must
  // carry the offset in both.
  D3DXVec2TransformCoord(&out, &corners[0], &m);
  EXPECT_FLOAT_EQ(out.x, 0.05f);
  EXPECT_FLOAT_EQ(out.y, 0.2f);
  D3DXVec2TransformCoord(&out, &corners[1], &m);
  EXPECT_FLOAT_EQ(out.x, 2.0f);
  EXPECT_FLOAT_EQ(out.y, 3.0f);
  EXPECT_FLOAT_EQ(m._31, 0.05f) << "and in the third row for a device transform";
  EXPECT_FLOAT_EQ(m._32, 0.2f);

  const float s0[3] = {1.0f, 0.0f, 1.0f}, s1[3] = {1.0f, 4.0f, 1.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  CEffectModel* crystal = fx::SpawnIceCrystalModel({kAt, s0, s1, up, 0.2, 4, 0});
  ASSERT_NE(crystal, nullptr);
  EXPECT_EQ(crystal->model.segments, 4u);
  // Twelve frames are 0.1875 s, just short of the crystal's life of 0.2 s; the thirteenth passes
  // it.
  run({Long(0.0), Frames(12)});
  // The window is copied while the crystal still exists, since the next frame shatters it and
  // leaves the pointer dangling.
  const float u0 = crystal->textureWindow[0], v0 = crystal->textureWindow[1];
  EXPECT_GT(v0, 0.0f);
  run({Frames(1)});
  const std::vector<CBillboard*> fragments = PartsTextured("ice_00");
  // Four segments, two rings and two triangles a quad give exactly 16 fragments.
  ASSERT_EQ(fragments.size(), 4u * 2u * 2u);
  for (CBillboard* b : fragments) {
    const auto* t = dynamic_cast<CTriangle*>(b);
    ASSERT_NE(t, nullptr);
    for (const auto& c : t->texOffsets) {
      EXPECT_GE(c[0], u0 - 1e-4f);
      EXPECT_LE(c[0], 2.0f + 1e-4f);
      EXPECT_GE(c[1], v0 - 1e-4f);
      EXPECT_LE(c[1], 3.0f + 1e-4f);
    }
  }
}

TEST_P(IceTest, ACrystalWithAShatterCountSendsTwoCrossGlintsAndOneWithoutNone) {
  const struct {
    int count;
    std::size_t glints;
  } rows[] = {{0, 0}, {6, 2}};
  const float s0[3] = {1.0f, 0.0f, 1.0f}, s1[3] = {1.0f, 4.0f, 1.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    ClearEffects();
    ASSERT_NE(fx::SpawnIceCrystalModel({kAt, s0, s1, up, 0.2, 3, row.count}), nullptr);
    run({Long(0.0), Frames(14)});
    ASSERT_TRUE(Crystals().empty());
    std::size_t glints = 0;
    for (CBillboard* b : PartsTextured("cross_00")) {
      const auto* glint = dynamic_cast<CBBAfter*>(b);
      if (!glint) continue;  // an after-image
      ++glints;
      EXPECT_NEAR(glint->afterLife * 3.0, glint->life, 1e-9);
      EXPECT_GE(glint->life, 0.7);
      EXPECT_LT(glint->life, 1.1);
      // The channel holds alpha from 0 to 1. Scaled to bytes, the limits of 79.5 and 179.5 take in
      // whatever rounds to 80 up to 179.
      const float alpha = glint->channels[CHANNEL_ALPHA].a[0] * 255.0f;
      EXPECT_GE(alpha, 79.5f);
      EXPECT_LT(alpha, 179.5f);
      const float* to = glint->channels[CHANNEL_POSITION].a;
      // The position channel's target is where the glint is heading, so no flight has to be run.
      // With a count of 6 the distance lies between 4.2 and 7.8.
      const float d = std::hypot(to[0] - kAt[0], to[1] - kAt[1], to[2] - kAt[2]);
      EXPECT_GE(d, 0.7f * row.count - 1e-3f) << "it flies out by its reach";
      EXPECT_LE(d, 1.3f * row.count + 1e-3f);
    }
    EXPECT_EQ(glints, row.glints);
  }
}

TEST_P(IceTest, IdFourEightyEightRaisesFiveLeaningCrystals) {
  // The crystals are there straight after the dispatch, with no frame run, so the values checked
  // are those they were built with.
  DispatchEffect(MakeEffectRequest(488, kAt, nullptr, 3.0f));
  const std::vector<CEffectModel*> crystals = Crystals();
  ASSERT_EQ(crystals.size(), 5u);
  // Offsets, lean along x and height 24 × size, whatever the request's scale.
  const struct {
    float dx, dz, tilt, size;
  } want[5] = {{0.0f, 0.0f, 0.0f, 0.55f},
               {-1.0f, -1.0f, -0.15f, 0.4f},
               {1.0f, -1.0f, 0.15f, 0.4f},
               {-2.0f, 0.0f, -0.3f, 0.35f},
               {2.0f, 0.0f, 0.3f, 0.35f}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const CEffectModel& c = *crystals[i];
    EXPECT_FLOAT_EQ(c.position[0], kAt[0] + want[i].dx);
    EXPECT_FLOAT_EQ(c.position[2], kAt[2] + want[i].dz);
    // The axis may have been normalised, but the ratio of x to y keeps the lean all the same. For
    // the first crystal the height is 24 × 0.55 = 13.2.
    EXPECT_NEAR(c.axis[0] / c.axis[1], want[i].tilt, 1e-6f);
    EXPECT_FLOAT_EQ(c.scaleTween.a[1], 24.0f * want[i].size);
    EXPECT_EQ(c.duration, 0.8);
  }
}

TEST_P(IceTest, TheGlaciationIdsPassTheirSizesLivesAndDelays) {
  const struct {
    int id;
    float size;
    double life;
    bool delayed;
  } rows[] = {{49, 1.0f, 0.6, false},  {101, 0.26f, 1.3, false}, {146, 2.0f, 1.3, false},
              {338, 0.4f, 1.3, false}, {564, 0.5f, 0.6, false},  {665, 2.6f, 1.3, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    ClearEffects();
    DispatchEffect(MakeEffectRequest(row.id, kAt, nullptr, 2.0f));
    const std::vector<fx::CGlaciation*> g = Effects<fx::CGlaciation>();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_FLOAT_EQ(g[0]->size, row.size);
    EXPECT_EQ(g[0]->life, row.life);
    // A delay is held as a negative clock: -1 means one second passes before the glaciation
    // begins.
    EXPECT_EQ(g[0]->elapsed, row.delayed ? -1.0 : 0.0);
    // Id 146 alone is checked for its place: it stands one unit further towards −z, at -3.
    if (row.id == 146) {
      EXPECT_EQ(g[0]->pos[2], kAt[2] - 1.0f);
    }
  }
}

TEST_P(IceTest, TheRowsBuildOneRowPerTickAndAllShatterAtEightTenths) {
  const float east[3] = {1.0f, 0.0f, 0.0f};
  auto* ice = new fx::CIce(kAt, east, 0.75f, 6.5f);
  const auto life = ice->LifeToken();
  run({Long(0.0), Frames(2)});
  // Three rows after only two frames of 1/64 s show that rows follow elapsed time and not the
  // number of updates.
  EXPECT_EQ(ice->rows, 3) << "a frame builds one row per tick it passes";
  run({Frames(4)});
  EXPECT_EQ(ice->rows, 6) << "and never more than six";
  const std::vector<CEffectModel*> crystals = Crystals();
  // Six rows of twelve crystals make 72. Of these 54 lean, and the 18 whose axis is nearly
  // straight up are passed over below.
  ASSERT_EQ(crystals.size(), 72u);
  // The leaning ones turn through +z, −z, +x, −x across rows and spots.
  std::vector<int> leans;
  for (CEffectModel* c : crystals) {
    EXPECT_NEAR(c->duration + (ice->elapsed - c->elapsed), 0.8 + 1.0 / 64.0, 1e-9);
    if (c->axis[1] > 0.99f) continue;
    // The numbers 0 to 3 stand for +z, −z, +x and −x. The list keeps the order of building, so the
    // turn must run on without a restart at a new row.
    leans.push_back(c->axis[2] > 0.1f ? 0 : c->axis[2] < -0.1f ? 1 : c->axis[0] > 0.1f ? 2 : 3);
  }
  ASSERT_EQ(leans.size(), 54u);
  for (std::size_t i = 0; i < leans.size(); ++i) EXPECT_EQ(leans[i], static_cast<int>(i % 4)) << i;
  ClearCues();
  // The clock goes from 0.09375 to 0.79375 s, and one more frame takes it to 0.809375 s, past the
  // end at 0.8 s.
  run({Long(0.7)});  // to 0.79375
  EXPECT_FALSE(life.expired());
  run({Frames(1)});
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef095", "ef376", "ef806", "ef803"}));
}

TEST_P(IceTest, IciclesFallFromOnHighAndLandAtHalfTheirLives) {
  fx::SpawnIcicleRain(kAt, 6.0f, false);
  const std::vector<CEffectModel*> crystals = Crystals();
  ASSERT_EQ(crystals.size(), 5u);
  float tallest = 0.0f;
  for (std::size_t i = 0; i < crystals.size(); ++i) {
    const CEffectModel* c = crystals[i];
    // The first icicle falls from exactly 20 and is the tallest; the others start at a random
    // height from 14 up to 18. Each lives 0.1 s less than the one before, from 1.6 down to 1.2 s.
    const float drop = c->start.position[1] - kAt[1];
    if (i == 0) {
      EXPECT_EQ(drop, 20.0f);
      tallest = c->scaleTween.a[1];
    } else {
      EXPECT_GE(drop, 14.0f);
      EXPECT_LT(drop, 18.0f);
      EXPECT_LT(c->scaleTween.a[1], tallest);
    }
    EXPECT_EQ(c->positionTween.a[1], kAt[1]) << "it lands on the point";
    EXPECT_EQ(c->model.segments, 5u);
    EXPECT_NEAR(c->duration, 1.6 - 0.1 * static_cast<double>(i), 1e-12);
  }
}

TEST_P(IceTest, AStarOfFiveUsesTheCentreAndTheDiagonalsAndABoulderTwoFiveRingLumps) {
  fx::SpawnIceCluster(kAt, 5, 2.0f, false);
  std::vector<CEffectModel*> crystals = Crystals();
  ASSERT_EQ(crystals.size(), 5u);
  const float a = 1.3f * 2.0f;
  EXPECT_EQ(crystals[0]->start.position[0], kAt[0]);
  for (std::size_t i = 1; i < 5; ++i) {
    // With a = 2.6 the four outer crystals stand 1.3 from the centre along both x and z. The
    // absolute value accepts them in whatever order the corners are filled.
    EXPECT_FLOAT_EQ(std::fabs(crystals[i]->start.position[0] - kAt[0]), 0.5f * a);
    EXPECT_FLOAT_EQ(std::fabs(crystals[i]->start.position[2] - kAt[2]), 0.5f * a);
  }
  // Without this the star's five crystals would be counted along with the boulder's two.
  ClearEffects();
  fx::SpawnIceBoulder(kAt, 2.0f);
  crystals = Crystals();
  ASSERT_EQ(crystals.size(), 2u);
  for (CEffectModel* c : crystals) {
    EXPECT_EQ(c->model.rings, 5u);
    EXPECT_EQ(c->expiryValue, 4);
    EXPECT_EQ(c->duration, 1.0);
  }
}

// Each ice builder traced at the seed: the first parts of every one were
// checked by hand.
TEST_P(IceTest, EachIceBuilderTracesAsItsGolden) {
  // The last two builders run a frame themselves, because a glaciation and a needle row raise
  // their first crystals on an update and not in the constructor.
  const std::vector<NamedBuilder> builders = {
      {"SpawnCrossFlash", [] { fx::SpawnCrossFlash(kAt, 0xFF6464C8u, 2.0f, 0.7853982f, 1.6, 0.2); }},
      {"SpawnIceCrystal", [] {
         const float tilt[3] = {0.3f, 0.0f, 0.0f};
         fx::SpawnIceCrystal(kAt, tilt, 0.4f);
       }},
      {"CGlaciation first crystal", [this] {
         new fx::CGlaciation(kAt, 0.5f, 1.3, 0.0);
         run({Long(0.0), Long(0.01)});
       }},
      {"CIceNeedle first needle", [this] {
         new fx::CIceNeedle(kAt, 2, 1, 0.0, 1.0f, 2.0f);
         run({Long(0.0)});
       }}};
  const std::string all = TraceEach(builders);
  // The traces of all four builders are compared as one text, so a change to one of them, or to
  // the order of its random draws, can fail the whole comparison.
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "ice", all));
}

INSTANTIATE_TEST_SUITE_P(Null, IceTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
