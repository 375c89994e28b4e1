// The ice needle row on the stage: the step clock of its crystal pairs,
// the crystals' shape, tracks and shatter, the later rings of a long frame,
// the shatter sounds, the end, the id's needle count; its golden trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "effect/catalog/a/ice.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/shared/easings.h"
#include "effect/shared/tracks.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.5f, -2.0f};
const float kAlongX[3] = {1.0f, 0.0f, 0.0f};
// 1/64 s is exact in binary, so frame counts times kFrame can be compared with ==.
constexpr double kFrame = 1.0 / 64.0;

class Needles : public FxStage {
 protected:
  // Looks for the text anywhere within a logged line, not for a whole line.
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_P(Needles, ARowOfThreeRisesEachFiftiethAndEndsWithTheLastCrystal) {
  auto* row = new fx::CIceNeedle2(kAt, kAlongX, 3, 2.0f);
  // The token tells when the row has ended without touching the row, which may be gone by then.
  const auto life = row->LifeToken();
  std::vector<double> risen;
  std::vector<int> soundFrames;
  int frames = 0;
  run({Long(0.0)});
  std::size_t crystals = 0;
  // The limit of 100 frames makes a row that never ends fail the test instead of hanging it.
  while (!life.expired() && frames < 100) {
    // Remembers the cue count before the frame, so that the loop below assigns just the new cues
    // to this frame.
    const std::size_t cues = Cues().size();
    run({Frames(1)});
    ++frames;
    const std::size_t now = FreshEffects<CEffectModel>().size();
    if (now > 0) {
      EXPECT_EQ(now, 2u) << "a pair at a time";
      risen.push_back(frames * kFrame);
      crystals += now;
    }
    for (std::size_t i = cues; i < Cues().size(); ++i)
      if (Cues()[i] == "ef095") soundFrames.push_back(frames);
  }
  // Needle g rises in the first frame at or after (g + 1) × 0.05 s: 3.2, 6.4 and 9.6 frames round
  // up to 4, 7 and 10.
  EXPECT_EQ(risen, (std::vector<double>{0.0625, 0.109375, 0.15625}));
  // The third needle's crystals count from 2 × 0.05 = 0.1 s and live 0.5 s. 0.6 s is 38.4 frames,
  // so the row ends at frame 39, before a third shatter cue could sound at frame 40.
  EXPECT_EQ(frames * kFrame, 0.609375) << "the last crystal's life is over";
  // The crack of each needle; the repeat guard holds the second, 0.047 s
  // after the first.
  EXPECT_EQ(CueCount("ef051"), 2);
  // From 0.5 s while the row goes on; the repeat guard lets a cue sound
  // again after 0.05 s (frames 32 and 36).
  EXPECT_EQ(soundFrames, (std::vector<int>{32, 36}));
  EXPECT_EQ(CueCount("ef376"), 2);
}

TEST_P(Needles, ASingleNeedleEndsAtHalfASecondWithoutTheShatterSounds) {
  auto* row = new fx::CIceNeedle2(kAt, kAlongX, 1, 2.0f);
  const auto life = row->LifeToken();
  run({Long(0.0)});
  int frames = 0;
  while (!life.expired() && frames < 100) run({Frames(1)}), ++frames;
  // The only needle counts from time 0, so its life of 0.5 s is over at exactly frame 32. The row
  // ends just when the shatter sounds would start.
  EXPECT_EQ(frames, 32);
  EXPECT_EQ(CueCount("ef051"), 1);
  EXPECT_EQ(CueCount("ef095"), 0);
  EXPECT_EQ(CueCount("ef376"), 0);
}

TEST_P(Needles, EachCrystalIsADoublePyramidThatShootsUpAndShatters) {
  new fx::CIceNeedle2(kAt, kAlongX, 3, 2.0f);
  // The needles are due at 0.05, 0.10 and 0.15 s, so 0.12 s brings two of the three, with two
  // crystals each.
  run({Long(0.0), Long(0.12)});  // needles 0 and 1 in one frame
  std::vector<CEffectModel*> crystals = Effects<CEffectModel>();
  ASSERT_EQ(crystals.size(), 4u);
  std::set<double> ages;
  for (std::size_t i = 0; i < crystals.size(); ++i) {
    CEffectModel* m = crystals[i];
    SCOPED_TRACE(i);
    // Crystals come in pairs, so the integer division turns index 0 to 3 into needle 0, 0, 1, 1.
    const float g = static_cast<float>(i / 2);
    EXPECT_FLOAT_EQ(m->start.position[0], kAt[0] + 3.0f * g) << "scale × 1.5 × g along the row";
    EXPECT_FLOAT_EQ(m->start.position[1], kAt[1] + 0.3f);
    EXPECT_EQ(m->layer, 5);
    EXPECT_DOUBLE_EQ(m->duration, 0.5);
    EXPECT_TRUE(HasTexture(m->texture, "ice_00"));
    const std::uint32_t sides = m->model.segments;
    EXPECT_TRUE(sides == 3u || sides == 4u) << sides;
    EXPECT_EQ(m->model.rings, 2u);
    // Two rings of faces need three rows of vertices, and each row holds one more vertex than
    // there are sides: three sides give 4 × 3 = 12.
    EXPECT_EQ(m->model.VertexCount(), (sides + 1) * 3u);
    // Ring 0 is the top point: the lower half fades out.
    const auto& v = m->model.buffers->vertices;
    EXPECT_GT(v.front().y, 0.99f);
    EXPECT_LT(v.back().y, -0.99f);
    EXPECT_EQ(v.front().diffuse >> 24, 255u);
    EXPECT_EQ(v.back().diffuse >> 24, 0u);
    EXPECT_EQ(m->onExpiry, fx::ShatterNeedle);
    EXPECT_EQ(m->expiryValue, 4);
    EXPECT_EQ(m->scaleTween.user, fx::EaseSqrtFirst25);
    // The scale of 2 applies to the two horizontal axes, while the height grows to three times
    // that.
    EXPECT_EQ(std::vector<float>(m->scaleTween.a, m->scaleTween.a + 3), (std::vector<float>{2.0f, 6.0f, 2.0f}));
    EXPECT_EQ(m->alignToAxis, 1);
    ages.insert(m->elapsed);
  }
  // Needle g runs as if born at g × 0.05 s (the frame ended at 0.12 s).
  EXPECT_EQ(ages.size(), 2u);
  EXPECT_NEAR(*ages.rbegin() - *ages.begin(), 0.05, 1e-12);
  const std::vector<CBillboard*> glows = PartsTextured("ball_02");
  ASSERT_EQ(glows.size(), 4u);
  EXPECT_EQ(glows[0]->initial.color, 0xA0643296u);
  EXPECT_EQ(glows[1]->initial.color, 0xA06464C8u);
  EXPECT_FLOAT_EQ(glows[0]->initial.size[0], 2.8f);
  EXPECT_EQ(PartsTextured("wind_00").size(), 8u) << "two pairs of winds a needle";
}

TEST_P(Needles, ALongFrameGivesTheLaterRingsStartDelaysOfAStep) {
  new fx::CIceNeedle2(kAt, kAlongX, 5, 1.0f);
  run({Long(0.0), Long(0.16)});  // three needles at once
  std::vector<double> starts;
  for (CBillboard* ring : PartsTextured("circle_04")) starts.push_back(ring->elapsed);
  // The needles due at 0.05, 0.10 and 0.15 s all fall within this frame of 0.16 s.
  ASSERT_EQ(starts.size(), 6u) << "two rings a needle";
  std::sort(starts.begin(), starts.end());
  // Sorting puts the rings into three pairs with equal values. The pairs lie 0.08 s apart, which
  // is wider than the 0.05 s between needles.
  EXPECT_NEAR(starts[2] - starts[0], 0.08, 1e-12);
  EXPECT_NEAR(starts[4] - starts[0], 0.16, 1e-12);
  EXPECT_DOUBLE_EQ(starts[0], starts[1]);
  EXPECT_DOUBLE_EQ(starts[4], starts[5]);
  EXPECT_EQ(CueCount("ef051"), 1) << "one crack a frame, the guard holds the rest";
}

TEST_P(Needles, ANegativeOrMissingScaleShattersWithoutGlints) {
  for (float scale : {-3.0f, std::numeric_limits<float>::quiet_NaN(), 0.2f}) {
    SCOPED_TRACE(scale);
    ClearEffects();
    new fx::CIceNeedle2(kAt, kAlongX, 1, scale);
    // A single needle is due at 0.05 s, so its crystals exist after 0.06 s.
    run({Long(0.0), Long(0.06)});
    std::vector<CEffectModel*> crystals = Effects<CEffectModel>();
    ASSERT_FALSE(crystals.empty());
    // The expiry value is 4 at scale 2 but must be 0 for a negative, NaN or very small scale.
    for (CEffectModel* m : crystals) EXPECT_EQ(m->expiryValue, 0);
    // 40 frames are 0.625 s, longer than a crystal's 0.5 s, so the expiry handler runs with the
    // value 0.
    run({Frames(40)});  // they shatter and end without a fault
    EXPECT_TRUE(Effects<CEffectModel>().empty());
  }
}

TEST_P(Needles, TheIdCountsANeedleForEachFiveOfScale) {
  // One needle per five units gives 15 / 5 = 3. Scale 2, a negative scale and NaN fall back to one
  // needle, and the huge scale stops at 64.
  struct case_t {
    const char* name;
    float scale;
    std::uint32_t total;
  } cases[] = {{"scale 15", 15.0f, 3u},
               {"scale 2", 2.0f, 1u},
               {"negative", -20.0f, 1u},
               {"not a number", std::numeric_limits<float>::quiet_NaN(), 1u},
               {"huge", 1e9f, 64u}};
  lines.clear();
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    EffectRequest r = MakeEffectRequest(190, kAt, nullptr, c.scale);
    // The angle is a quarter turn, which takes the row from the x axis to the z axis. Its cosine
    // is not exactly zero in float, hence the tolerance on x below.
    r.rotation[0] = 1.5707964f;
    DispatchEffect(r);
    std::vector<fx::CIceNeedle2*> rows = Effects<fx::CIceNeedle2>();
    ASSERT_EQ(rows.size(), 1u) << "one row: the spawn call leaves it to the class call";
    EXPECT_EQ(rows[0]->total, c.total);
    EXPECT_NEAR(rows[0]->direction[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(rows[0]->direction[2], 1.0f) << "the angle turns the row in the ground plane";
    EXPECT_FALSE(Logged("not built yet: CIceNeedle2"));
    EXPECT_FALSE(Logged("not built yet: SpawnCase190"));
  }
  EXPECT_TRUE(Logged("CIceNeedle2:")) << "a count out of range is told once";
}

TEST_P(Needles, GoldenTraces) {
  // The first trace reaches 0.11 s in two frames with one needle in each, while the long frame
  // covers the same time at once and brings both needles together. The third covers the spawn
  // function without advancing time itself.
  const std::vector<NamedBuilder> builders = {
      {"CIceNeedle2", [this] {
         new fx::CIceNeedle2(kAt, kAlongX, 3, 1.5f);
         run({Long(0.0), Long(0.06), Long(0.05)});
       }},
      {"CIceNeedle2 long frame", [this] {
         new fx::CIceNeedle2(kAt, kAlongX, 2, 1.0f);
         run({Long(0.0), Long(0.11)});
       }},
      {"SpawnIceNeedleRow", [] { fx::SpawnIceNeedleRow(kAt, 0.5f, 10.0f); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "needles", TraceEach(builders)));
}

// Each TEST_P body runs once per value listed here, so the suite runs on the Null backend alone.
INSTANTIATE_TEST_SUITE_P(Null, Needles, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
