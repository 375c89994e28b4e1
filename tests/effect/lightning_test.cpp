// Bolts, lightning runs, beams and thunder balls on the recording device:
// the bolt's shape and segment counts, a volt's automatic values, fading
// and flicker, a run's visible range, strips split by a point behind the
// camera, the beam's history and head sprites, and the ball's ticks.
#include "effect/engine/lightning.h"

#include <cmath>
#include <cstring>

#include "render/render_state.h"
#include "tests/effect/billboard_fixture.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

// Adds two lookups over the registry's slots to the billboard fixture. The tests build effects in
// two ways: on the stack with false as the last argument, or with new or Create, after which the
// tests find them in the slots and do not delete them themselves.
class LightningTest : public BillboardTest {
 protected:
  static std::vector<CLightningVolt*> Volts() {
    std::vector<CLightningVolt*> out;
    for (CEffect* e : EffectRegistry::Slots()) {
      // dynamic_cast gives null for an effect of another kind and for a null slot alike, so no
      // separate null check is needed.
      if (auto* v = dynamic_cast<CLightningVolt*>(e)) out.push_back(v);
    }
    return out;
  }
  // Compares addresses and never dereferences e, so a test may ask about an effect that has
  // already ended. Ask before creating further effects, because a new one could take the same
  // address.
  static bool Alive(const CEffect* e) {
    for (CEffect* s : EffectRegistry::Slots()) {
      if (s == e) return true;
    }
    return false;
  }
};

TEST_P(LightningTest, SegmentCountsAreClampedAndAStraightLineStaysStraight) {
  const float a[3] = {0.0f, 0.0f, 0.0f}, b[3] = {4.0f, 0.0f, 0.0f}, c[3] = {8.0f, 0.0f, 0.0f};
  // The pairs sit on and beyond both limits: 0 and −5 rise to 1, 40 falls to 32, and the rest stay
  // as given. BuildBolt writes the clamped count back into segments, so it can be used as the
  // index of the last point.
  for (const auto& [given, built] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {32, 32}, {40, 32}}) {
    CEffectThunder bolt(a, b, c, 1.0f, 0.0f, 0.0, false);
    bolt.segments = given;
    EXPECT_TRUE(bolt.BuildBolt());
    EXPECT_EQ(bolt.segments, built) << given;
    EXPECT_EQ(bolt.cachedSegments, built) << given;
    // Collinear points and no jitter: every point on the line, in order.
    for (int i = 0; i <= built; ++i) {
      EXPECT_FLOAT_EQ(bolt.boltPoints[i][1], 0.0f);
      EXPECT_FLOAT_EQ(bolt.boltPoints[i][2], 0.0f);
      if (i) {
        EXPECT_GT(bolt.boltPoints[i][0], bolt.boltPoints[i - 1][0]);
      }
    }
    EXPECT_FLOAT_EQ(bolt.boltPoints[0][0], 0.0f);
    EXPECT_FLOAT_EQ(bolt.boltPoints[built][0], 8.0f);
  }
  // The curve passes through the middle point; each rebuild moves the
  // texture window on by the same random step.
  const float bent[3] = {4.0f, 3.0f, 0.0f};
  CEffectThunder bolt(a, bent, c, 1.0f, 0.5f, 0.0, false);
  bolt.segments = 4;
  bolt.BuildBolt();
  // With four segments, point 2 is halfway along the curve, so the undisplaced base curve must hit
  // the given middle point there.
  EXPECT_FLOAT_EQ(bolt.basePoints[2][0], 4.0f);
  EXPECT_FLOAT_EQ(bolt.basePoints[2][1], 3.0f);
  // Checks the interior points 1 to 3 alone. Jitter moves a point off its base position by at most
  // 0.5 in total, not 0.5 per axis; the small extra term allows for float rounding.
  for (int i = 1; i < 4; ++i) {
    const float dx = bolt.boltPoints[i][0] - bolt.basePoints[i][0], dy = bolt.boltPoints[i][1] - bolt.basePoints[i][1],
                dz = bolt.boltPoints[i][2] - bolt.basePoints[i][2];
    EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 0.5f + 1e-6f);
  }
  EXPECT_FLOAT_EQ(bolt.vMax - bolt.vMin, 0.25f);
  EXPECT_GT(bolt.vMin, 0.0f);
}

TEST_P(LightningTest, AVoltGetsItsAutomaticValuesFadesAndStopsFlickering) {
  const float a[3] = {0.0f, 0.0f, 0.0f}, b[3] = {5.0f, 0.0f, 0.0f}, c[3] = {10.0f, 0.0f, 0.0f};
  auto* volt = new CLightningVolt(a, b, c, 1.0f, 1.0, 0.0f, 0);
  EXPECT_FLOAT_EQ(volt->jitter, 1.0f);
  EXPECT_EQ(volt->segments, 2);
  EXPECT_EQ(volt->lastPoint, 2);
  EXPECT_EQ(volt->cachedSegments, 2);
  UpdateEffects(0.0);
  float before[3];
  // A bolt of two segments has point 1 as its sole interior point, so this is the one to watch for
  // a change of shape.
  std::memcpy(before, volt->boltPoints[1], sizeof before);
  // 0.25 s in steps of 1/64: several regeneration ticks rebuilt the bolt.
  for (int i = 0; i < 16; ++i) UpdateEffects(1.0 / 64.0);
  EXPECT_NE(std::memcmp(before, volt->boltPoints[1], sizeof before), 0);
  for (int i = 0; i < 16; ++i) UpdateEffects(1.0 / 64.0);
  // 32 steps of 1/64 add up to exactly 0.5, because 1/64 has an exact binary form. The zero step
  // before them added no time.
  EXPECT_DOUBLE_EQ(volt->elapsed, 0.5);
  // Half of the one-second life is over: 255 × 0.5 = 127.5, cut to 127. The fade touches the alpha
  // byte alone, and the RGB part stays as it was.
  EXPECT_EQ(volt->colour >> 24, 127u);
  EXPECT_EQ(volt->tipColour >> 24, 127u);
  EXPECT_EQ(volt->colour & 0xFFFFFFu, 0xFFA0FFu);
  EXPECT_EQ(volt->regenInterval, 0.03);
  for (int i = 0; i < 20; ++i) UpdateEffects(1.0 / 64.0);  // 0.8125 s
  // An interval of zero stops the rebuilding. The copy taken next must therefore still match at
  // 1.0 s, while the fade goes on.
  EXPECT_EQ(volt->regenInterval, 0.0);
  std::memcpy(before, volt->boltPoints[1], sizeof before);
  for (int i = 0; i < 12; ++i) UpdateEffects(1.0 / 64.0);  // exactly 1.0
  // A volt whose elapsed time equals its duration is still there, drawn with alpha 0. It goes with
  // the next step, once the duration has been passed.
  ASSERT_TRUE(Alive(volt));
  EXPECT_EQ(volt->colour >> 24, 0u);
  EXPECT_EQ(std::memcmp(before, volt->boltPoints[1], sizeof before), 0);
  UpdateEffects(1.0 / 64.0);
  EXPECT_FALSE(Alive(volt));
}

TEST_P(LightningTest, OddDurationsAndWidthsEndOrClampInsteadOfDividingByZero) {
  const float a[3] = {0.0f, 0.0f, 0.0f}, b[3] = {5.0f, 0.0f, 0.0f}, c[3] = {10.0f, 0.0f, 0.0f};
  for (float width : {0.0f, -1.0f, std::nanf(""), 1e-30f, 1e30f}) {
    // The jitter is given here but the segment count is left at 0, so the count has to be worked
    // out for each width. Negative, NaN, tiny and huge widths must all land within 1 to 32.
    CLightningVolt volt(a, b, c, width, 1.0, 0.5f, 0, false);
    EXPECT_GE(volt.segments, 1) << width;
    EXPECT_LE(volt.segments, 32) << width;
  }
  auto* zero = new CLightningVolt(a, b, c, 1.0f, 0.0, 0.0f, 0);
  CLightningRun* run = CLightningRun::Create(nullptr, a, b, c, 1.0f, 0.5f, 0.0f, 0, -1.0);
  // Durations of 0 and −1 do not stop the effects from being created. They end in the first
  // update, even though that update adds no time.
  EXPECT_TRUE(Alive(zero) && Alive(run));
  UpdateEffects(0.0);
  EXPECT_FALSE(Alive(zero));
  EXPECT_FALSE(Alive(run));
}

// The run has 12 segments, a trail of half its length and a life of 3 s. The head reaches point 6
// after 1 s and point 12 after 2 s; the tail follows six points behind and uses the last second to
// catch up.
TEST_P(LightningTest, ARunShowsItsTrailMovingFromStartToEnd) {
  const float a[3] = {0.0f, 0.0f, 0.0f}, b[3] = {5.0f, 0.0f, 0.0f}, c[3] = {10.0f, 0.0f, 0.0f};
  CLightningRun* run = CLightningRun::Create("thunder_00", a, b, c, 0.5f, 0.5f, 0.0f, 12, 3.0);
  EXPECT_EQ(run->pointedEnds, 1);
  UpdateEffects(0.0);
  EXPECT_EQ(run->firstPoint, 0);
  EXPECT_EQ(run->lastPoint, 0);
  // Empties the call log, so that the next reading holds the calls of this Draw alone.
  sys::gfx::TakeCallLog();
  run->Draw();
  // With the first and last visible point equal there is no segment to show, so Draw issues no
  // primitive.
  EXPECT_TRUE(Lines(sys::gfx::TakeCallLog(), "DrawPrimitiveUP").empty());
  for (int i = 0; i < 64; ++i) UpdateEffects(1.0 / 64.0);  // a third
  EXPECT_EQ(run->firstPoint, 0);
  EXPECT_EQ(run->lastPoint, 6);
  sys::gfx::TakeCallLog();
  EXPECT_TRUE(run->Draw());
  // Points 0 to 6 give 7 × 2 = 14 vertices, and a triangle strip of 14 vertices holds 12
  // triangles.
  EXPECT_EQ(Lines(sys::gfx::TakeCallLog(), "DrawPrimitiveUP"), (std::vector<std::string>{"DrawPrimitiveUP(5, 12, 32)"}));
  for (int i = 0; i < 64; ++i) UpdateEffects(1.0 / 64.0);  // two thirds: (1 − 0.5) × 12 to 12
  EXPECT_EQ(run->firstPoint, 6);
  EXPECT_EQ(run->lastPoint, 12);
  for (int i = 0; i < 64; ++i) UpdateEffects(1.0 / 64.0);
  // After 192 steps, exactly 3 s, the tail has reached the end. The run still exists at its full
  // duration and ends one step later.
  EXPECT_EQ(run->firstPoint, 12);
  EXPECT_TRUE(Alive(run));
  UpdateEffects(1.0 / 64.0);
  EXPECT_FALSE(Alive(run));
}

// Collects the vertices of each observed draw, one entry per call. The context pointer must be a
// Strips that outlives the observer's registration, so the tests unregister right after drawing.
struct Strips {
  std::vector<std::vector<ScreenSpaceVertex>> draws;
  static void Observe(const sys::gfx::DrawObservation& d, void* c) {
    // The observed size is in bytes, hence the division. The copy is valid just for draws that use
    // the ScreenSpaceVertex layout.
    std::vector<ScreenSpaceVertex> v(d.vertices.size() / sizeof(ScreenSpaceVertex));
    std::memcpy(v.data(), d.vertices.data(), v.size() * sizeof(ScreenSpaceVertex));
    static_cast<Strips*>(c)->draws.push_back(v);
  }
};

TEST_P(LightningTest, APointBehindTheCameraSplitsTheRibbon) {
  // The camera stands at z = −100; the middle of the bolt lies behind it.
  const float a[3] = {-30.0f, 0.0f, 0.0f}, b[3] = {0.0f, 0.0f, -180.0f}, c[3] = {30.0f, 0.0f, 0.0f};
  CEffectThunder bolt(a, b, c, 2.0f, 0.0f, 0.0, false);
  bolt.segments = 8;
  bolt.BuildBolt();
  // lastPoint limits the drawn range; 8 is the last point of eight segments, so the whole bolt is
  // drawn.
  bolt.lastPoint = 8;
  Strips strips;
  sys::gfx::SetDrawObserverForTest(&Strips::Observe, &strips);
  sys::gfx::TakeCallLog();
  EXPECT_TRUE(bolt.Draw());
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  const std::vector<std::string> draws = Lines(sys::gfx::TakeCallLog(), "DrawPrimitiveUP");
  // The part behind the camera is left out, which leaves one strip before the gap and one after
  // it. Joining them would stretch a triangle across the gap.
  ASSERT_EQ(draws.size(), 2u);
  ASSERT_EQ(strips.draws.size(), 2u);
  for (const auto& strip : strips.draws) {
    // Each point contributes two vertices, so four vertices mean at least two points, the least
    // that forms a piece of ribbon.
    ASSERT_GE(strip.size(), 4u);
    for (const ScreenSpaceVertex& v : strip) {
      EXPECT_GT(v.rhw, 0.0f);  // nothing inverted
      EXPECT_EQ(v.diffuse, 0xFFFFA0FFu);
    }
  }
  // Both vertices of a point lie symmetric about its projection, width × pixel scale × rhw apart.
  const ScreenSpaceVertex& p0 = strips.draws[0][0];
  const ScreenSpaceVertex& p1 = strips.draws[0][1];
  float sx, sy;
  Project(a, &sx, &sy);
  EXPECT_NEAR((p0.x + p1.x) / 2.0f, sx, 1e-3);
  EXPECT_NEAR((p0.y + p1.y) / 2.0f, sy, 1e-3);
  // One factor 2 is the bolt's width and the other covers both sides: each vertex lies width ×
  // pixelScale × rhw from the centre line.
  EXPECT_NEAR(std::hypot(p0.x - p1.x, p0.y - p1.y), 2.0f * 2.0f * CEffectScene::Get().pixelScale * p0.rhw, 1e-2);
  EXPECT_EQ(p0.u, 0.0f);
  EXPECT_EQ(p1.u, 0.25f);
  // Pointed ends meet in one point with the tip colour.
  bolt.pointedEnds = 1;
  strips.draws.clear();
  sys::gfx::SetDrawObserverForTest(&Strips::Observe, &strips);
  bolt.Draw();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  ASSERT_EQ(strips.draws.size(), 2u);
  EXPECT_EQ(strips.draws[0][0].diffuse, 0xFF603EFAu);
  EXPECT_EQ(strips.draws[0][0].x, strips.draws[0][1].x);
  // The tip takes the middle of the texture's width, (0 + 0.25) / 2 = 0.125. The last vertex of
  // the second strip is the bolt's other tip.
  EXPECT_EQ(strips.draws[0][0].u, 0.125f);
  EXPECT_EQ(strips.draws[1].back().diffuse, 0xFF603EFAu);
}

TEST_P(LightningTest, TheBeamKeepsItsLast129PointsAndTheirTexture) {
  auto* beam = new CEffectBeam(0xFFFFFFFFu, 0, 2.0f, 1.0, 0.0f);
  for (int i = 0; i < 130; ++i) {
    const float p[3] = {static_cast<float>(i), 0.0f, 0.0f};
    beam->AddPoint(p);
    if (i == 1) {
      EXPECT_FLOAT_EQ(beam->texV[1], 0.25f);  // 1 × (1 − 0) / (2 × 2)
    }
  }
  // The 130th point pushed out the oldest, so x runs from 1 at index 0 to 129 at index 128. The
  // texture spacing survives the shift.
  EXPECT_EQ(beam->PointCount(), 129);
  EXPECT_EQ(beam->points[0][0], 1.0f);
  EXPECT_EQ(beam->points[128][0], 129.0f);
  EXPECT_FLOAT_EQ(beam->texV[128] - beam->texV[127], 0.25f);
  const float head[3] = {131.0f, 0.0f, 0.0f};
  // MoveHead replaces the newest point instead of adding one: its distance to the point at 128
  // becomes 3, and 3 / (2 × 2) = 0.75.
  beam->MoveHead(head);
  EXPECT_FLOAT_EQ(beam->texV[128] - beam->texV[127], 0.75f);
  // No width: v does not grow.
  auto* thin = new CEffectBeam(0xFFFFFFFFu, 0, 0.0f, 1.0, 0.0f);
  const float p0[3] = {0.0f, 0.0f, 0.0f}, p1[3] = {5.0f, 0.0f, 0.0f};
  thin->AddPoint(p0);
  thin->AddPoint(p1);
  // The step in v is divided by twice the width, so a width of 0 needs its own case; v stays at 0
  // although the points lie 5 apart.
  EXPECT_EQ(thin->texV[1], 0.0f);
  // Points age to their life (v scrolling meanwhile); the beam ends when all have.
  auto* aging = new CEffectBeam(0xFFFFFFFFu, 1, 1.0f, 0.5, 2.0f);
  aging->AddPoint(p0);
  aging->AddPoint(p1);
  UpdateEffects(0.0);
  UpdateEffects(0.25);
  EXPECT_DOUBLE_EQ(aging->ages[0], 0.25);
  // The last constructor argument is the scroll speed: 2 × 0.25 s = 0.5.
  EXPECT_FLOAT_EQ(aging->texV[0], 0.5f);
  UpdateEffects(0.25);
  // The ages now equal the life of 0.5, which still counts as alive; the next update ends the
  // beam.
  EXPECT_TRUE(Alive(aging));
  UpdateEffects(0.25);
  EXPECT_FALSE(Alive(aging));
  // A beam without points lives on.
  auto* empty = new CEffectBeam(0xFFFFFFFFu, 1, 1.0f, 0.5, 2.0f);
  // Runs 2.5 s, five times the life of a point, to show that having no points is not taken for
  // having only expired ones.
  for (int i = 0; i < 10; ++i) UpdateEffects(0.25);
  EXPECT_TRUE(Alive(empty));
}

TEST_P(LightningTest, ABeamWithOnePointDrawsOnlyItsHeadsTwiceTheSecondSmallerAndBrighter) {
  auto* beam = new CEffectBeam(0xFFFFFFFFu, 1, 2.0f, 1.0, 0.0f);
  for (int i = 0; i < 2; ++i) {
    auto* h = new CBillboard(Param(0.0f, 0.0f, 0.0f, 4.0f), 5, 10.0);
    beam->heads.push_back(h);
  }
  const float p[3] = {10.0f, 5.0f, 0.0f};
  beam->AddPoint(p);
  UpdateEffects(0.0);
  Strips strips;
  sys::gfx::SetDrawObserverForTest(&Strips::Observe, &strips);
  sys::gfx::TakeCallLog();
  EXPECT_TRUE(beam->Draw());
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  std::vector<std::string> log;
  // Keeps the draws and the changes to stage 0's colour operation, in order. In Direct3D, 4 is
  // plain modulate and 6 is modulate times four, which makes the second pass brighter.
  for (const auto& l : sys::gfx::TakeCallLog()) {
    if (l.rfind("DrawPrimitiveUP", 0) == 0 || l.rfind("SetTextureStageState(0, 1,", 0) == 0) log.push_back(l);
  }
  // Both heads are drawn once normally and once brightened, then the operation is put back so that
  // later draws are unaffected. One point makes no ribbon, so no other draw appears.
  EXPECT_EQ(log, (std::vector<std::string>{"DrawPrimitiveUP(5, 2, 32)", "DrawPrimitiveUP(5, 2, 32)",
                                           "SetTextureStageState(0, 1, 0x6)", "DrawPrimitiveUP(5, 2, 32)",
                                           "DrawPrimitiveUP(5, 2, 32)", "SetTextureStageState(0, 1, 0x4)"}));
  ASSERT_EQ(strips.draws.size(), 4u);
  float sx, sy;
  Project(p, &sx, &sy);
  // Draws 0 and 1 are the first pass and 2 and 3 the second, so indices 0 and 2 show the same
  // head.
  const float big = strips.draws[0][1].x - strips.draws[0][0].x;
  const float small = strips.draws[2][1].x - strips.draws[2][0].x;
  EXPECT_NEAR((strips.draws[0][0].x + strips.draws[0][1].x) / 2.0f, sx, 1e-3);
  EXPECT_NEAR(small / big, 0.75f, 1e-4);
  // The smaller second pass must not leave its size behind, or the head would shrink with every
  // Draw.
  EXPECT_EQ(beam->heads[0]->current.size[0], 4.0f);
  // Heads whose life ran out are deleted; the beam then ends with its points.
  for (int i = 0; i < 8; ++i) UpdateEffects(0.25);
  // After 2 s the point has outlived its life of 1 s, but the heads live for 10 s and keep the
  // beam going.
  ASSERT_TRUE(Alive(beam));
  EXPECT_EQ(beam->heads.size(), 2u);
  EXPECT_EQ(beam->finished, 1);
  // Up to 10 s more takes the heads past their life. Alive is tested before each step, so the loop
  // stops as soon as the beam is gone.
  for (int i = 0; i < 40 && Alive(beam); ++i) UpdateEffects(0.25);
  EXPECT_FALSE(Alive(beam));
}

TEST_P(LightningTest, ABallOfOneSecondMakes35TicksAndEnds) {
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  CThunderBall* ball = CThunderBall::Create(centre, 18.0f, 1.0f, 0, 1.0);
  EXPECT_FLOAT_EQ(ball->unit, 1.0f);
  UpdateEffects(0.0);
  ASSERT_TRUE(Alive(ball));
  // One long frame asks for 66 ticks; the ball stops at 35.
  UpdateEffects(1.0);
  EXPECT_FALSE(Alive(ball));
  const std::vector<CLightningVolt*> volts = Volts();
  // The volts outlive the ball that made them. Each lasts 0.7 s, yet the one-second frame in which
  // they were made has not ended them.
  EXPECT_EQ(volts.size(), 35u);
  ASSERT_NE(EffectVertexMgrs[5], nullptr);
  // Each tick adds two glows: 35 × 2 = 70.
  EXPECT_EQ(EffectVertexMgrs[5]->LiveCount(), 70);
  for (CLightningVolt* v : volts) {
    EXPECT_GE(v->segments, 5);
    EXPECT_LE(v->segments, 8);
    EXPECT_EQ(v->pointedEnds, 1);
    EXPECT_EQ(v->depthTest, 0);
    EXPECT_EQ(v->duration, 0.7);
    EXPECT_EQ(v->startPoint[0], 0.0f);
  }
  for (CBillboard* b : EffectVertexMgrs[5]->billboards) {
    if (!b) continue;
    // The alpha byte is masked out, so the check concerns the RGB colour alone.
    EXPECT_EQ(b->current.color & 0xFFFFFFu, 0xC86432u);
    EXPECT_EQ(b->depthTest, 0);
    EXPECT_GE(b->life, 0.5);
    EXPECT_LT(b->life, 0.8);
  }
}

TEST_P(LightningTest, BallTicksFollowTheClockAndAShortBallEndsAfterOneTick) {
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  CThunderBall* ball = CThunderBall::Create(centre, 18.0f, 1.0f, 1, 10.0);
  ball->glow = 0;
  UpdateEffects(0.0);
  int before = 0;
  for (int i = 0; i < 10; ++i) {
    UpdateEffects(0.05);
    // At 66 ticks a second, 0.05 s is worth 3.3 ticks, so a frame brings three or four.
    EXPECT_TRUE(ball->ticks - before == 3 || ball->ticks - before == 4) << ball->ticks - before;
    before = ball->ticks;
  }
  EXPECT_EQ(EffectVertexMgrs[5], nullptr);  // no glows
  // Removes the first ball's volts, so that the count below belongs to the short ball alone.
  ClearEffects();
  CThunderBall* shortBall = CThunderBall::Create(centre, 18.0f, 1.0f, 1, 0.01);
  UpdateEffects(0.0);
  UpdateEffects(0.01);
  // At 0.01 s the ball has just reached its duration and still exists. The update to 0.02 s gives
  // it its single tick and ends it.
  EXPECT_TRUE(Alive(shortBall));
  UpdateEffects(0.01);
  EXPECT_FALSE(Alive(shortBall));
  EXPECT_EQ(Volts().size(), 1u);
  CThunderBall* none = CThunderBall::Create(centre, 18.0f, 1.0f, 1, 0.0);
  UpdateEffects(0.0);
  EXPECT_FALSE(Alive(none));
}

TEST_P(LightningTest, BoltsAndGlowsRepeatUnderAFixedSeed) {
  auto run = [] {
    ClearEffects();
    // Seeding comes after the clearing and before the ball is created, so that both runs draw the
    // same random numbers from the same point on.
    varune::global_xorshift_seed(7u, 11u, 13u, 17u);
    const float centre[3] = {1.0f, 2.0f, 3.0f};
    CThunderBall::Create(centre, 9.0f, 2.0f, 0, 1.0);
    UpdateEffects(0.0);
    for (int i = 0; i < 10; ++i) UpdateEffects(1.0 / 60.0);
    std::vector<float> out;
    for (CLightningVolt* v : Volts()) {
      // A bolt of n segments has n + 1 points, hence the inclusive bound.
      for (int i = 0; i <= v->segments; ++i) out.insert(out.end(), v->boltPoints[i], v->boltPoints[i] + 3);
      out.push_back(v->width);
      out.push_back(v->jitter);
    }
    for (CBillboard* b : EffectVertexMgrs[5]->billboards) {
      if (!b) continue;
      out.insert(out.end(), b->current.position, b->current.position + 3);
      out.push_back(b->current.size[0]);
      out.push_back(static_cast<float>(b->life));
    }
    return out;
  };
  const std::vector<float> first = run();
  // Two empty results would also be equal, so the size is checked first.
  EXPECT_GT(first.size(), 50u);
  // The second run clears the first one's effects itself, and the floats must match exactly.
  EXPECT_EQ(run(), first);
}

INSTANTIATE_TEST_SUITE_P(Null, LightningTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
