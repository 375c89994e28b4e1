// The damage and state pop-ups: the digit split, the billboards of one
// update (placement across the screen, texture cells, sizes that follow the
// camera distance, the emphasised form), the two pictures with their echoes,
// the curves, and the catalogue that builds them.
#include "effect/catalog/popup.h"

#include "effect/catalog/built.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "effect/engine/billboard.h"
#include "effect/engine/effect_scene.h"
#include "tests/effect/effect_fixture.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

// Each test sets a known camera, lets a pop-up lay out its billboards and reads their fields
// instead of drawing them. The scene is a global, so the fixture keeps a copy and puts it back
// afterwards.
class PopupTest : public EngineTest {
 protected:
  // The base set-up runs first, so the copy holds the scene as the base leaves it. The camera then
  // looks along +z at distance 40, where the sizes are expected unscaled.
  void SetUp() override {
    EngineTest::SetUp();
    saved = CEffectScene::Get();
    Camera(0.0f, 1.0f, 40.0f);
  }
  void TearDown() override {
    CEffectScene::Get() = saved;
    EngineTest::TearDown();
  }
  // Sets just the two things these tests vary, the level view direction and the distance. The
  // direction decides which world axis is the screen's right, and the distance decides the scale.
  static void Camera(float lookX, float lookZ, float distance) {
    CEffectScene& s = CEffectScene::Get();
    s.viewDir[0] = lookX;
    s.viewDir[1] = 0.0f;
    s.viewDir[2] = lookZ;
    s.distance = distance;
  }
  // The kind-8 billboards alive, in the order they were added.
  static std::vector<CBillboard*> Spawned() {
    // Empty entries are skipped and a missing manager counts as no billboards, so a pop-up that
    // shows nothing gives an empty list.
    std::vector<CBillboard*> out;
    if (CVertexMgr* m = EffectVertexMgrs[8])
      for (CBillboard* b : m->billboards)
        if (b) out.push_back(b);
    return out;
  }
  // Builds, runs the one update and returns what it laid out.
  static std::vector<CBillboard*> Run(efEffect::CPopup* popup) {
    // False from Update means the effect has ended. Update is called directly here and not through
    // the registry, so the pop-up has to be deleted by hand; its billboards outlive it.
    EXPECT_FALSE(popup->Update(0.0)) << "a one-shot spawner";
    delete popup;
    return Spawned();
  }

  CEffectScene saved;
  const float at[3] = {10.0f, 2.0f, -4.0f};
};

TEST_F(PopupTest, DigitsSplitLeastSignificantFirst) {
  struct case_t {
    std::int32_t number;
    std::vector<std::int32_t> digits;
  };
  // Zero still needs one digit. INT_MIN has no positive counterpart in 32 bits, so the split must
  // not simply negate it: 2147483648 has to come out as 8, 4, 6 and so on.
  const case_t cases[] = {{0, {0}},
                          {7, {7}},
                          {-1234, {4, 3, 2, 1}},
                          {INT_MAX, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}},
                          {INT_MIN, {8, 4, 6, 3, 8, 4, 7, 4, 1, 2}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.number);
    efEffect::CPopup p(at, c.number, 2, false);
    ASSERT_EQ(p.count, static_cast<int>(c.digits.size()));
    // Entries past the last digit hold -1, so a leftover value cannot be taken for a digit 0.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p.digits[i], i < p.count ? c.digits[i] : -1);
    EXPECT_EQ(p.row, 2);
    EXPECT_EQ(p.next, 0);
    EXPECT_EQ(p.flags & CEffect::EFFECT_REGISTERED, CEffect::EFFECT_REGISTERED);
    EXPECT_EQ(p.layer, 16);
  }
}

TEST_F(PopupTest, NumbersLieAcrossTheScreenMostSignificantOnTheLeft) {
  const auto b = Run(new efEffect::CPopup(at, 123, 1, false));
  ASSERT_EQ(b.size(), 3u);
  // Looking along +z the screen's right is +x; 1.12 apart, centred.
  const float xs[3] = {11.12f, 10.0f, 8.88f};  // the units digit first
  // The digits are stored units first, so billboard 0 shows the 3 of 123 and stands furthest
  // right, 1.12 from the centre at x = 10.
  const int values[3] = {3, 2, 1};
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(b[j]->initial.position[0], xs[j], 1e-5);
    EXPECT_FLOAT_EQ(b[j]->initial.position[1], 2.0f);
    EXPECT_NEAR(b[j]->initial.position[2], -4.0f, 1e-5);
    // A digit cell is 32 texels wide on a sheet of 320, and one texel is left off at each side.
    // The digit 3 therefore runs from 97 to 127; row 1 is 40 high and runs from 41 to 79 of 192.
    EXPECT_FLOAT_EQ(b[j]->initial.uv[0], (32.0f * values[j] + 1.0f) / 320.0f);
    EXPECT_FLOAT_EQ(b[j]->initial.uv[2], (32.0f * values[j] + 31.0f) / 320.0f);
    EXPECT_FLOAT_EQ(b[j]->initial.uv[1], 41.0f / 192.0f);
    EXPECT_FLOAT_EQ(b[j]->initial.uv[3], 79.0f / 192.0f);
    EXPECT_FLOAT_EQ(b[j]->initial.size[0], 0.84f * 0.93f);
    EXPECT_FLOAT_EQ(b[j]->initial.size[1], 1.05f * 0.93f);
    EXPECT_DOUBLE_EQ(b[j]->life, 0.7);
    EXPECT_EQ(b[j]->depthTest, 0);
    EXPECT_EQ(b[j]->elapsed, 0.0);
  }
  // It rises 1.5 × sqrt(seconds) and fades from 0.75 of its life.
  b[0]->elapsed = 0.25;
  // An update of no time evaluates the curves at the elapsed time just set. After 0.25 s the rise
  // is 1.5 × 0.5 = 0.75, and 0.25 / 0.7 is about 0.36 of the life, before the fade starts.
  b[0]->Update(0.0);
  EXPECT_NEAR(b[0]->current.position[1], 2.0f + 0.75f, 1e-5);
  EXPECT_EQ(b[0]->current.color >> 24, 255u);
  // 0.875 lies midway between 0.75 and 1, so the alpha is half of 255; the tolerance of 1 allows
  // for rounding to a byte.
  b[0]->elapsed = 0.7 * 0.875;
  b[0]->Update(0.0);
  EXPECT_NEAR(static_cast<double>(b[0]->current.color >> 24), 127.0, 1.0);
}

TEST_F(PopupTest, SizeAndSpacingFollowTheCameraDistanceAndTheFifthRowIsShorter) {
  struct case_t {
    float distance;
    float lookX, lookZ;
    // The expected factor is distance / 40 but not below 1: 80 gives 2, while 20 still gives 1.
    float scale;
  };
  // At 80 everything is twice as large; looking along -x the screen's right
  // is +z.
  for (const case_t c : {case_t{40.0f, 0.0f, 1.0f, 1.0f}, case_t{80.0f, 0.0f, 1.0f, 2.0f},
                         case_t{20.0f, -1.0f, 0.0f, 1.0f}}) {
    SCOPED_TRACE(c.distance);
    // Spawned returns whatever is alive, so the digits of the previous case must go before this
    // one is counted.
    ClearEffects();
    Camera(c.lookX, c.lookZ, c.distance);
    const auto b = Run(new efEffect::CPopup(at, 45, 4, false));
    ASSERT_EQ(b.size(), 2u);
    const float gap = 1.12f * c.scale;
    const float dx = b[1]->initial.position[0] - b[0]->initial.position[0];
    const float dz = b[1]->initial.position[2] - b[0]->initial.position[2];
    // The spacing is measured in the ground plane, so the same check holds whichever way the
    // camera looks.
    EXPECT_NEAR(std::hypot(dx, dz), gap, 1e-4);
    if (c.lookX < 0.0f) {
      EXPECT_NEAR(dz, -gap, 1e-4) << "the tens digit on the left";
    }
    EXPECT_FLOAT_EQ(b[0]->initial.size[0], 0.84f * 0.93f * c.scale);
    // Row 4 begins at texel 160 and the sheet ends at 192, which leaves it 32 high instead of 40.
    // Its lower edge is the sheet's own edge, without the one-texel inset of the other rows.
    EXPECT_FLOAT_EQ(b[0]->initial.uv[1], 161.0f / 192.0f);
    EXPECT_FLOAT_EQ(b[0]->initial.uv[3], 1.0f);
  }
}

TEST_F(PopupTest, AnEmphasisedNumberIsLargerStandsHigherAndShrinksInPlace) {
  const auto b = Run(new efEffect::CPopup(at, 8, 0, true));
  ASSERT_EQ(b.size(), 1u);
  // At distance 40 the emphasis alone makes the number 1.5 times as large. It starts at three
  // times that final size and is lifted by 0.75 × 1.5 = 1.125.
  const float s = 1.5f, w = 0.84f * 0.93f * s, h = 1.05f * 0.93f * s;
  EXPECT_FLOAT_EQ(b[0]->initial.position[1], 2.0f + 0.75f * s);
  EXPECT_FLOAT_EQ(b[0]->initial.size[0], 3.0f * w);
  EXPECT_FLOAT_EQ(b[0]->initial.size[1], 3.0f * h);
  EXPECT_TRUE(b[0]->channels[CHANNEL_POSITION].IsDefault()) << "no motion";
  b[0]->elapsed = 0.07;  // a tenth of the life: (0.5)^2 of the way
  b[0]->Update(0.0);
  // A quarter of the way from 3w to w is 2.5w. The alpha follows a different, straight curve and
  // is at one half at the same moment.
  EXPECT_NEAR(b[0]->current.size[0], 3.0f * w + (w - 3.0f * w) * 0.25f, 1e-5);
  EXPECT_NEAR(static_cast<double>(b[0]->current.color >> 24), 127.0, 1.0) << "fading in over 0.2 of the life";
  b[0]->elapsed = 0.35;
  b[0]->Update(0.0);
  EXPECT_FLOAT_EQ(b[0]->current.size[0], w);
  EXPECT_EQ(b[0]->current.color >> 24, 255u);
}

TEST_F(PopupTest, PicturesJumpWithEchoesAndOtherKindsShowNothing) {
  struct case_t {
    std::int32_t kind;
    float distance;
    // A negative start is a delay: an echo at -0.36 comes to life 0.36 s after the main picture.
    std::vector<double> starts;  // main picture, then its echoes
  };
  const case_t cases[] = {{efEffect::CPopup::kMiss, 40.0f, {0.0, -0.36}},
                          {efEffect::CPopup::kLevelUp, 80.0f, {0.0, -0.36, -0.46}},
                          {5, 40.0f, {}},
                          {12, 40.0f, {}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.kind);
    ClearEffects();
    Camera(0.0f, 1.0f, c.distance);
    // The constructor with two arguments builds a picture from its kind; the one with four builds
    // a number.
    const auto b = Run(new efEffect::CPopup(at, c.kind));
    ASSERT_EQ(b.size(), c.starts.size());
    // Kinds without a picture leave nothing to index, so the checks on b[0] and b[1] below must be
    // skipped.
    if (b.empty()) continue;
    const float s = c.distance > 40.0f ? c.distance / 40.0f : 1.0f;
    // The picture's size has its own rule: 3.5 up to distance 40, and beyond it 2.625 × distance /
    // 40, which is 5.25 at 80. The heights use the plain factor s instead.
    const float size = c.distance > 40.0f ? 2.625f * c.distance / 40.0f : 3.5f;
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i]->elapsed, c.starts[i], 1e-12) << i;
    EXPECT_FLOAT_EQ(b[0]->initial.size[0], 0.5f * size);
    EXPECT_FLOAT_EQ(b[0]->initial.size[1], 0.25f * size);
    EXPECT_DOUBLE_EQ(b[0]->life, 1.2);
    // The echo waits at 1.5 s above the unit, the height where the main picture comes to rest, and
    // is faint, with an alpha of 0x28, or 40 of 255.
    EXPECT_FLOAT_EQ(b[1]->initial.position[1], 2.0f + 1.5f * s);
    EXPECT_EQ(b[1]->initial.color, 0x28FFFFFFu);
    EXPECT_DOUBLE_EQ(b[1]->life, 0.5);
    // The main picture reaches 3 s above the unit at 0.15 s and settles at half.
    b[0]->elapsed = 0.15;
    b[0]->Update(0.0);
    EXPECT_NEAR(b[0]->current.position[1], 2.0f + 3.0f * s, 1e-4);
    // The size runs on the fraction of the life: 0.15 s of 1.2 s is 0.125, which is 0.4167 of the
    // way to 0.3, so the width is about 0.708 of its full size.
    EXPECT_NEAR(b[0]->current.size[0], 0.5f * size + 0.5f * size * (0.125f / 0.3f), 1e-4) << "doubling by 0.3 of the life";
    // By 0.9 s, three quarters of the life, the growth has ended and the bounce rests at half its
    // peak.
    b[0]->elapsed = 0.9;
    b[0]->Update(0.0);
    EXPECT_NEAR(b[0]->current.position[1], 2.0f + 1.5f * s, 1e-4);
    EXPECT_FLOAT_EQ(b[0]->current.size[0], size);
  }
}

TEST_F(PopupTest, CurvesOfThePopups) {
  struct case_t {
    float (*curve)(double);
    double x;
    float value;
  };
  // The bounce peaks at 1, drops to 0.5 at 0.3, rises again to 0.75 at 0.4 and rests at 0.5. The
  // ramps hold 1 past their end, and the square ramp gives (0.1 / 0.2)² = 0.25.
  const case_t cases[] = {{efEffect::EasePopupBounce, 0.0, 0.0f},  {efEffect::EasePopupBounce, 0.15, 1.0f},
                          {efEffect::EasePopupBounce, 0.3, 0.5f},  {efEffect::EasePopupBounce, 0.4, 0.75f},
                          {efEffect::EasePopupBounce, 2.0, 0.5f},  {efEffect::EaseRamp30, 0.15, 0.5f},
                          {efEffect::EaseRamp30, 0.6, 1.0f},       {efEffect::EaseSquareRamp20, 0.1, 0.25f},
                          {efEffect::EaseSquareRamp20, 0.2, 1.0f}};
  for (const case_t& c : cases) EXPECT_NEAR(c.curve(c.x), c.value, 1e-6) << c.x;
}

TEST_F(PopupTest, TheBuiltCatalogueMakesPopupsAndLeavesTheRestToTheStandIn) {
  namespace cat = efEffect::catalog;
  // The installed catalogue is global state, so the test takes it out again with a null pointer
  // before it ends.
  cat::InstallCatalog(&cat::BuiltCatalog());
  cat::Call number;
  number.builder = cat::Builder::CPopup;
  number.args = {cat::PointArg("position", 1.0f, 2.0f, 3.0f), cat::IntegerArg("param1", -42),
                 cat::IntegerArg("style", 3)};
  cat::Arg flag = cat::IntegerArg("param2!=0", 1);
  // The helper makes an integer argument; changing its kind turns it into the flag that the
  // builder reads as emphasis.
  flag.kind = cat::ArgKind::kFlag;
  number.args.push_back(flag);
  const cat::Result made = cat::Build(number);
  auto* popup = dynamic_cast<efEffect::CPopup*>(made.effect);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->count, 2);
  EXPECT_EQ(popup->row, 3);
  EXPECT_EQ(popup->emphasis, 1);
  EXPECT_FLOAT_EQ(popup->position[2], 3.0f);
  cat::Call picture;
  picture.builder = cat::Builder::CPopup;
  // With a position and a value but no style or flag, the same builder makes a picture, and 11
  // selects the level-up one.
  picture.args = {cat::PointArg("position", 0.0f, 0.0f, 0.0f), cat::IntegerArg("value", 11)};
  auto* lvup = dynamic_cast<efEffect::CPopup*>(cat::Build(picture).effect);
  ASSERT_NE(lvup, nullptr);
  EXPECT_EQ(lvup->kind, efEffect::CPopup::kLevelUp);
  // Any entry not built yet stays the stand-in's.
  cat::Call other;
  // The test looks up an unanswered builder at run time, so it does not have to name one.
  bool found = false;
  for (int b = 0; b < cat::kBuilderCount && !found; ++b) {
    other.builder = static_cast<cat::Builder>(b);
    found = !cat::BuiltAnswers(other.builder);
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(cat::Build(other).effect, nullptr);
  cat::InstallCatalog(nullptr);
  // Registered pop-ups end with their first update.
  UpdateEffects(0.0);
  EXPECT_EQ(EffectRegistry::LiveCount(), 1) << "only the billboards' manager";
}

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
