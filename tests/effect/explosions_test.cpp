// Explosions and fire bursts on the stage: the big explosion's parts once
// in its first update, its colour sets, flash, wind and end, silence
// without its sound flag; the fire spray's sizes; the blasts; the ids on
// the built catalogue; golden traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/shared/tracks.h"
#include "effect/catalog/a/ice.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "tests/support/recording_catalog.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

// Builds explosions, fire sprays, blasts and the elemental burst at one fixed point, then inspects
// what they left on the stage. Each test spawns an effect, runs frames where the effect needs
// them, and looks up its models, billboards and cues by type or texture. A negative elapsed time
// on a part means it is still waiting to start. Tests that try several cases clear the effects in
// between, so that counts belong to one case. The last test compares whole traces with stored
// text.
const float kAt[3] = {1.0f, 0.5f, -2.0f};
constexpr double kFrame = 1.0 / 64.0;

class Explosions : public FxStage {
 protected:
  // Searches the lines collected so far for a fragment, so a caller interested in one effect has
  // to clear them first.
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Keeps the order in which the stage lists its effects. The ring and tube checks that index into
  // the result depend on that order.
  static std::vector<CEffectModel*> Textured(const char* name) {
    std::vector<CEffectModel*> out;
    for (CEffectModel* m : Effects<CEffectModel>())
      if (HasTexture(m->texture, name)) out.push_back(m);
    return out;
  }
};

TEST_P(Explosions, TheFirstUpdateBuildsRingsShockAndTubesOnceEvenWithoutTime) {
  auto* blast = new fx::CExplosion(kAt, true, 0.0f, 1, 2.0f);
  // The token expires with the explosion, so the loop below can watch for its end without touching
  // a deleted object.
  const auto life = blast->LifeToken();
  EXPECT_TRUE(Effects<CEffectModel>().empty()) << "nothing before its first update";
  // A frame of no time is enough: the parts are built by the first update itself, not by time
  // passing.
  run({Long(0.0)});
  std::vector<CEffectModel*> rings = Textured("effect06");
  ASSERT_EQ(rings.size(), 6u);
  const int layers[6] = {2, 2, 5, 5, 5, 5};
  const std::uint32_t colours[6] = {0x7D000000u, 0x64000000u, 0x64643296u, 0xC8C86432u, 0xFAC85032u, 0x7DC83232u};
  // Layers and colours are collected and sorted before comparing, so the order in which the rings
  // are built is not fixed here.
  std::vector<int> seenLayers;
  std::vector<std::uint32_t> seenColours;
  for (CEffectModel* m : rings) {
    seenLayers.push_back(m->layer);
    seenColours.push_back(m->start.colour0);
    EXPECT_EQ(m->model.segments, 16u);
    EXPECT_EQ(m->model.rings, 16u);
    EXPECT_EQ(m->scaleTween.user, EaseRoot2);
    EXPECT_FLOAT_EQ(m->scaleTween.a[0], 2.0f);
    EXPECT_EQ(m->textureWindowTween.fn, fx::DriftValue4);
  }
  std::sort(seenLayers.begin(), seenLayers.end());
  EXPECT_EQ(seenLayers, std::vector<int>(layers, layers + 6));
  std::sort(seenColours.begin(), seenColours.end());
  std::vector<std::uint32_t> want(colours, colours + 6);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(seenColours, want);
  // The lowest ring ends at 1.88495576 from the top: below the equator.
  const auto& v = rings[0]->model.buffers->vertices;
  // The angle is 1.5708 + 1.8850 = 3.4558, whose sine is about -0.309, a point 18 degrees below
  // the equator of a unit sphere. It relies on the lowest ring being the first one listed.
  EXPECT_NEAR(v.back().y, std::sin(1.5707964f + 1.88495576f), 1e-5f);
  std::vector<CEffectModel*> tubes = Textured("effect09");
  ASSERT_EQ(tubes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The tubes get shorter by a fifth each: 2.0, 1.6 and 1.2 for a size of 2.
    EXPECT_FLOAT_EQ(tubes[i]->start.scale[1], (5.0f - i) / 5.0f * 2.0f);
    EXPECT_EQ(tubes[i]->start.colour0, 0x78C85032u);
    // The outer tubes turn 18 degrees in opposite directions and the middle one keeps its angle.
    EXPECT_NEAR(tubes[i]->angleTween.a[0] - tubes[i]->start.angle, (static_cast<float>(i) - 1.0f) * 0.31415927f, 1e-5f);
  }
  const std::vector<CBillboard*> shock = PartsTextured("circle_18");
  ASSERT_EQ(shock.size(), 1u);
  EXPECT_EQ(shock[0]->initial.color, 0xC8C86432u);
  EXPECT_FLOAT_EQ(shock[0]->channels[CHANNEL_SIZE].a[0], 3.2f);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef929b", "ef078b", "ef079"}));
  // A second frame of no time and three real ones must add neither rings nor cues.
  run({Long(0.0), Frames(3)});
  EXPECT_EQ(Textured("effect06").size(), 6u) << "built once";
  EXPECT_EQ(Cues().size(), 3u);
  // Wind each 0.1 s (two each), ending at 0.75 s.
  int frames = 3;
  while (!life.expired() && frames < 100) run({Frames(1)}), ++frames;
  // 48 frames of 1/64 s make 0.75 s. The count starts at 3 for the frames already run above.
  EXPECT_EQ(frames, 48);
  // Seven gusts, at 0.1 s to 0.7 s, with two parts each.
  EXPECT_EQ(PartsTextured("wind_00").size(), 14u);
}

TEST_P(Explosions, PalettesPickTheirSetsAndOthersGreen) {
  struct case_t {
    int palette;
    // The colour expected on the shock ring. Palettes 1, 4, 5 and 7 have sets of their own, and
    // the other four share one green.
    std::uint32_t c2;
  } cases[] = {{1, 0xC8C86432u}, {4, 0xC8FFD700u}, {5, 0xC8C86496u}, {7, 0xC887CDEBu},
               {0, 0xC864FA14u}, {2, 0xC864FA14u}, {3, 0xC864FA14u}, {6, 0xC864FA14u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.palette);
    // Without this the earlier explosions' shock rings would still be counted.
    ClearEffects();
    new fx::CExplosion(kAt, false, 0.0f, c.palette, 1.0f);
    run({Long(0.0)});
    const std::vector<CBillboard*> shock = PartsTextured("circle_18");
    ASSERT_EQ(shock.size(), 1u);
    EXPECT_EQ(shock[0]->initial.color, c.c2);
  }
  // No ClearCues runs in the loop, so this covers all eight explosions.
  EXPECT_TRUE(Cues().empty()) << "silent without its sound flag";
}

TEST_P(Explosions, AFlashAddsItsRingAndDiscWithTheAlphaOfItsStrength) {
  struct case_t {
    const char* name;
    float flash;
    std::size_t discs;
    // The strength is clamped to 1, scaled by 255 and truncated: 0.5 gives 127 and 7 gives 255.
    // NaN has to count as no flash, so it must fail the test for a positive strength.
    std::uint32_t alpha;
  } cases[] = {{"none", 0.0f, 0u, 0u}, {"half", 0.5f, 1u, 127u}, {"over full", 7.0f, 1u, 255u},
               {"not a number", std::numeric_limits<float>::quiet_NaN(), 0u, 0u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    new fx::CExplosion(kAt, false, c.flash, 4, 1.0f);
    run({Long(0.0)});
    const std::vector<CBillboard*> flashes = PartsTextured("circle_11");
    ASSERT_EQ(flashes.size(), c.discs);
    // Six rings and three tubes are there in each case, and a flash adds one model beside its
    // disc.
    EXPECT_EQ(Effects<CEffectModel>().size(), 6u + 3u + c.discs);
    // The low 24 bits are the gold of palette 4, and only the alpha follows the flash strength.
    if (c.discs) { EXPECT_EQ(flashes[0]->initial.color, (c.alpha << 24) | 0xFFD700u); }
  }
}

TEST_P(Explosions, TheSpraySpreadsByScaleButKeepsItsSizes) {
  std::vector<float> sizes[2];
  float reach[2] = {0.0f, 0.0f};
  const float scales[2] = {1.0f, 4.0f};
  for (int k = 0; k < 2; ++k) {
    ClearEffects();
    // The same seed for both scales gives both sprays the same random draws, so any difference
    // comes from the scale alone.
    seed(1u, 2u, 3u, 4u);
    fx::SpawnFireSpray(kAt, scales[k]);
    const std::vector<CBillboard*> balls = PartsTextured("ball_02");
    ASSERT_EQ(balls.size(), 20u);
    for (CBillboard* b : balls) {
      sizes[k].push_back(b->initial.size[0]);
      // The position channel's end point, measured from the spawn point. The largest distance is
      // the reach of the spray.
      const float* to = b->channels[CHANNEL_POSITION].a;
      reach[k] = std::max(reach[k], std::hypot(to[0] - kAt[0], to[1] - kAt[1], to[2] - kAt[2]));
      // Each ball starts up to 0.07 s late.
      EXPECT_LE(b->elapsed, 0.0);
      EXPECT_GE(b->elapsed, -0.07);
    }
    // Sizes are stored in the order of the parts, so 10 to 19 are the second group, which stays
    // below 0.5 * 0.42 = 0.21.
    for (int i = 10; i < 20; ++i) EXPECT_LT(sizes[k][i], 0.5f * 0.42f + 1e-6f) << "the second ten are half size";
  }
  // Exact equality is fair here: with equal draws, sizes that ignore the scale come out bit for
  // bit the same.
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_NEAR(reach[1], 4.0f * reach[0], 1e-3f);
}

TEST_P(Explosions, TheBlastsMakeTheirPartsAndSounds) {
  fx::SpawnFireBlast(kAt, 2.0f);
  EXPECT_EQ(PartsTextured("circle_11").size(), 2u);
  EXPECT_EQ(Effects<fx::CExplode>().size(), 1u);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"sb002", "sb005", "ef061"}));
  // Kept as the baseline for the large blast, which must have the same scale of 2 for the
  // difference to mean anything.
  const std::size_t parts = Parts().size();
  ClearEffects();
  ClearCues();
  fx::SpawnFireBlastLarge(kAt, 2.0f);
  EXPECT_EQ(Parts().size(), parts + 12u) << "twelve upright sparks more";
  EXPECT_EQ(Cues(), (std::vector<std::string>{"sb002", "sb005", "ef061", "ef060"}));
  ClearEffects();
  ClearCues();
  // The size of 3 in the request has to reach the explosion. Its palette, flash and sound are set
  // by the blast itself.
  EffectRequest r = MakeEffectRequest(264, kAt, nullptr, 3.0f);
  fx::SpawnExplosionBlast(r);
  std::vector<fx::CExplosion*> big = Effects<fx::CExplosion>();
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0]->palette, 1);
  EXPECT_FLOAT_EQ(big[0]->size, 3.0f);
  EXPECT_FLOAT_EQ(big[0]->flash, 1.0f);
  EXPECT_EQ(big[0]->sound, 1);
  EXPECT_EQ(PartsTextured("ball_03").size(), 2u);
}

// No frame is run, so all twenty puffs exist as soon as the call returns.
TEST_P(Explosions, TheSmokeRingRisesTwentyPuffs) {
  fx::SpawnFireSmokeRing(kAt, 2.0f, 1.0, 0.5);
  const std::vector<CBillboard*> puffs = PartsTextured("smoke_00");
  ASSERT_EQ(puffs.size(), 20u);
  for (CBillboard* b : puffs) EXPECT_DOUBLE_EQ(b->elapsed, 0.1) << "starts 0.4 s before its delay";
}

TEST_P(Explosions, TheElementalBurstStrikesAndCrushesOnADiamondOfCells) {
  // Stands in for the catalogue while it is in scope, so the crushes are recorded with their
  // arguments. It has to exist before the burst is spawned.
  testsupport::RecordingCatalog recorder;
  fx::SpawnElementalBurst(kAt);
  // Crushes at the centre (d = 0) and on the rim (d = 3), through the
  // catalogue, 0.3 s late; none at d = 1.
  std::vector<double> scales;
  for (const testsupport::RecordedCall& call : recorder.calls) {
    if (call.builder != "CCrush") continue;
    const std::string scale = call.Arg("scale");
    // The argument is text with the number after an equals sign. If there were none, find would
    // return npos, and adding 1 wraps to 0, so the whole text would be parsed.
    scales.push_back(std::stod(scale.substr(scale.find('=') + 1)));
    ASSERT_NE(call.effect, nullptr);
    EXPECT_DOUBLE_EQ(call.effect->elapsed, -0.3);
  }
  // d is the sum of the two cell offsets. One cell has d = 0 and 4 * 3 = 12 cells have d = 3.
  ASSERT_EQ(scales.size(), 13u);
  // The crush answer's block is 1.25 / 12 of the scale: 1.2 at the centre,
  // 0.8 on the rim.
  EXPECT_EQ(std::count_if(scales.begin(), scales.end(), [](double v) { return std::fabs(v - 11.52) < 1e-4; }), 1);
  // 7.68 * 1.25 / 12 is 0.8, and the 11.52 above gives 1.2 in the same way.
  EXPECT_EQ(std::count_if(scales.begin(), scales.end(), [](double v) { return std::fabs(v - 7.68) < 1e-4; }), 12);
  // Thunder strikes at d = 2: two bolts from 40 up, a flash and a ball each.
  std::vector<CThunderBall*> balls = Effects<CThunderBall>();
  // 4 * 2 = 8 cells lie at d = 2, with one ball in each.
  ASSERT_EQ(balls.size(), 8u);
  for (CThunderBall* b : balls) {
    EXPECT_DOUBLE_EQ(b->elapsed, -0.3);
    const float d = std::fabs(b->centre[0] - kAt[0]) + std::fabs(b->centre[2] - kAt[2]);
    // Cells are 5 units apart, so two steps make 10 when the x and z offsets are added.
    EXPECT_FLOAT_EQ(d, 10.0f);
  }
  std::vector<::CLightningVolt*> bolts = Effects<::CLightningVolt>();
  ASSERT_EQ(bolts.size(), 16u);
  EXPECT_FLOAT_EQ(bolts[0]->startPoint[1], kAt[1] + 40.0f);
  EXPECT_EQ(PartsTextured("circle_11").size(), 8u);
  std::vector<double> rings;
  // The elapsed time is negated to read it as a delay. Sorted, the eight rings start 0.2 s apart,
  // from 0 to 1.4 s.
  for (CBillboard* b : PartsTextured("wind_03")) rings.push_back(-b->elapsed);
  std::sort(rings.begin(), rings.end());
  ASSERT_EQ(rings.size(), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(rings[k], 0.2 * k, 1e-12);
  EXPECT_EQ(Effects<fx::CFireStorm>().size(), 1u);
  EXPECT_EQ(Effects<fx::CGlaciation>().size(), 1u);
  // Its own two at once (after the glaciation's), seven more 0.3 s late.
  ASSERT_GE(Cues().size(), 2u);
  // Only the last two cues are compared, since the glaciation has already played its own.
  EXPECT_EQ(std::vector<std::string>(Cues().end() - 2, Cues().end()), (std::vector<std::string>{"ef077", "ef121"}));
  int later = 0;
  // The late cues wait as sound effects in the registry and have not reached the cue list yet.
  for (CSoundEffect* e : Effects<CSoundEffect>()) later += e->elapsed == -0.3 ? 1 : 0;
  EXPECT_EQ(later, 7);
}

TEST_P(Explosions, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  for (int id : {264, 383, 288, 289, 88}) {
    SCOPED_TRACE(id);
    ClearEffects();
    // Log lines from an earlier id would otherwise be blamed on this one.
    lines.clear();
    DispatchEffect(MakeEffectRequest(id, kAt, nullptr, 1.0f));
    // Counted before the frames run, because short-lived parts may be gone after sixty of them.
    const std::size_t made = Parts().size() + RegistrySlots().size();
    run({Frames(60)});
    EXPECT_GT(made, 0u);
    // An id without its builder leaves this message in the log, so a count above zero alone would
    // not prove that the right builder answered.
    for (const char* name : {"SpawnExplosionBlast", "SpawnFireBlast", "SpawnFireBlastLarge", "SpawnElementalBurst"})
      EXPECT_FALSE(Logged(std::string("not built yet: ") + name)) << name;
  }
}

TEST_P(Explosions, GoldenTraces) {
  const std::vector<NamedBuilder> builders = {
      {"CExplosion", [this] {
         new fx::CExplosion(kAt, true, 0.6f, 1, 1.0f);
         // An explosion is empty until its first update, so the frames run inside the builder. The
         // further 0.1 s reaches the first gust of wind. The spray and blast builders need no
         // frames, as they make their parts at once.
         run({Long(0.0), Long(0.1)});
       }},
      {"CExplosion green", [this] {
         // Palette 3 has no set of its own and takes the shared green. This trace also covers half
         // size without sound or flash.
         new fx::CExplosion(kAt, false, 0.0f, 3, 0.5f);
         run({Long(0.0)});
       }},
      {"SpawnFireSpray", [] { fx::SpawnFireSpray(kAt, 1.5f); }},
      {"SpawnFireSmokeRing", [] { fx::SpawnFireSmokeRing(kAt, 1.0f, 0.8, 0.2); }},
      {"SpawnExplosionBlast", [] {
         EffectRequest r = MakeEffectRequest(383, kAt, nullptr, 1.0f);
         fx::SpawnExplosionBlast(r);
       }},
      {"SpawnFireBlast", [] { fx::SpawnFireBlast(kAt, 1.0f); }},
      {"SpawnFireBlastLarge", [] { fx::SpawnFireBlastLarge(kAt, 1.0f); }},
      {"SpawnElementalBurst", [] {
         testsupport::RecordingCatalog recorder;  // the crushes as recorded stand-ins
         fx::SpawnElementalBurst(kAt);
       }}};
  // The traces are compared as text, so a deliberate change to a part's values also needs the
  // stored file to change.
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "explosions", TraceEach(builders)));
}

// Gives the TEST_P bodies above their one backend, the Null one.
INSTANTIATE_TEST_SUITE_P(Null, Explosions, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
