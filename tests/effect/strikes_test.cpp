// The shear hit, the falling strike and the assorted composites on the
// stage: the shear hit's one update, the strike's fall, squash, landing and
// fade on a fixture model, the music note's sheet cells, the hop cylinders
// and the gale column, the upward burst and the big explosion; golden traces
// of every builder and the ids on the built catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/strikes.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "tests/render/field/field_fixture.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;

// The three components differ from each other and from 0, so a builder that swaps axes or drops
// the point gives other numbers. Expected heights below start from kAt[1], which is 0.5.
const float kAt[3] = {1.0f, 0.5f, -2.0f};
const float kUp[3] = {0.0f, 1.0f, 0.0f};

// Fixture for the whole suite. The stage supplies the parts, effects, cues and log lines. The
// helpers here write the strike's model file and dispatch the strike, in that order, because the
// model is looked up while the strike is being made.
class Strikes : public FxStage {
 protected:
  // Counts the parts on the stage at the moment of the call, so the answer changes once a run adds
  // parts or ends some.
  static int Count(const char* texture) { return static_cast<int>(PartsTextured(texture).size()); }
  // Substring search, so a caller can pass just the fixed start of a message and the name it ends
  // in.
  bool Logged(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The strike's model as a field model of its own, one unit square.
  void WriteStrikeModel() {
    fieldtest::Quad quad{"Pilm", "", false, 0.0f};
    // Has to be on disk before Strike() is called: the tests read model.map straight after the
    // dispatch, and with no file there it is null.
    data.write("mesh/effect/obj033.x", fieldtest::FieldX({quad}, 0.0f));
  }
  // The weight "effect\\obj033" and its material text, the X file in the
  // text or in xconv's binary encoding.
  void WriteWeightFixture(bool binary) {
    // A file that can't be opened reads as an empty string, not as an error. The emptiness check
    // below is what turns a missing source file into a failure.
    const auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
#ifdef VARUNE_EFFECT_X_FIXTURES
    const std::string x = binary ? read(testsupport::binary_path("effect_xbin").string() + "/obj033.x")
                                 : read(testsupport::source_path("data/effect/obj033.x").string());
#else
    // The ASSERT macros return from the function, which is why it is void. They end only this
    // helper, so the caller wraps it in ASSERT_NO_FATAL_FAILURE to stop its own test too.
    ASSERT_FALSE(binary) << "no binary fixtures in this build";
    const std::string x = read(testsupport::source_path("data/effect/obj033.x").string());
#endif
    ASSERT_FALSE(x.empty());
    // The first 16 bytes must be the text header exactly when text was asked for. Both mix-ups
    // fail: text handed over as binary, and binary handed over as text.
    ASSERT_EQ(x.compare(0, 16, "xof 0303txt 0032") != 0, binary);
    data.write("mesh/effect/obj033.x", x);
    data.write("mesh/effect/obj033.txt", read(testsupport::source_path("data/effect/obj033.txt").string()));
  }
  // The draw calls the field models' draw of a scene without a field makes.
  static int FieldDraws() {
    // The first take discards what was logged before, so that just the calls made by the draw
    // below are counted.
    sys::gfx::TakeCallLog();
    DrawFieldModelsAlone();
    int draws = 0;
    // rfind with position 0 can match only at the start of the line, so a call that merely has
    // "Draw" somewhere inside its name is not counted.
    for (const std::string& l : sys::gfx::TakeCallLog()) draws += l.rfind("Draw", 0) == 0 ? 1 : 0;
    return draws;
  }
  // A strike from the dispatcher, turned so that its start angle is 0.
  fx::CPilmStrike* Strike(float scale) {
    // Goes through request 208 and not the constructor, so the dispatcher's route is tested as
    // well. The result is the last strike in the list, or null if the dispatch made none; callers
    // check it before use.
    EffectRequest r = MakeEffectRequest(208, kAt, nullptr, scale);
    r.rotation[0] = -3.1415927f;
    DispatchEffect(r);
    std::vector<fx::CPilmStrike*> strikes = Effects<fx::CPilmStrike>();
    return strikes.empty() ? nullptr : strikes.back();
  }
};

// ---- shear hit ----

TEST_P(Strikes, TheShearHitLaysItsFlashesAndSprayInOneUpdate) {
  // Never deleted here: the hit ends itself during an update and the pointer then dangles. The
  // life token, taken while the hit still exists, is what can be asked afterwards.
  auto* hit = new fx::CShearHit(kAt, kUp, 0.5f);
  // Read before any run, so these cues come from the constructor and are not held back by the
  // start delay set below.
  EXPECT_EQ(Cues(), (std::vector<std::string>{"ef073", "ef060", "ef061", "ef704", "ef803"}));
  hit->elapsed = -0.1;  // a start delay holds everything back
  const auto life = hit->LifeToken();
  // -0.1 + 0.05 leaves elapsed at -0.05, still waiting. The next step of 0.06 brings it to 0.01,
  // and that first update past zero does all the work.
  run({Long(0.0), Long(0.05)});
  EXPECT_EQ(Count("recite_0"), 0);
  run({Long(0.06)});
  EXPECT_TRUE(life.expired()) << "ends in its one update";
  std::vector<CBillboard*> flashes = PartsTextured("recite_0");
  ASSERT_EQ(flashes.size(), 3u);
  // In the order the flashes are made, with end sizes multiplied by the hit's scale of 0.5: 3.75,
  // 6 and 6. The odd second life is 0.4 times the float 0.7 (0.699999988...) worked out in double;
  // a plain 0.28 would fail the exact comparison.
  const struct {
    double life;
    int kind;
    std::uint32_t colour;
    float end;
  } want[] = {{0.4, 5, 0xA0C83232u, 7.5f * 0.5f}, {0.27999999523162844, 5, 0xA0C83232u, 12.0f * 0.5f},
              {0.4, 6, 0x3CFFFFFFu, 12.0f * 0.5f}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(flashes[i]->life, want[i].life);
    EXPECT_EQ(flashes[i]->kind, want[i].kind);
    EXPECT_EQ(flashes[i]->initial.color, want[i].colour);
    EXPECT_FLOAT_EQ(flashes[i]->channels[CHANNEL_SIZE].a[0], want[i].end);
    EXPECT_EQ(flashes[i]->channels[CHANNEL_SIZE].user, EaseRoot2);
  }
  EXPECT_EQ(Count("ball_03"), 24) << "the spark spray";
  // Two frames are about 0.03 s, far less than the shortest flash life of 0.28 s. The first three
  // flashes are therefore still there, and a second round would make the count six.
  run({Frames(2)});
  EXPECT_EQ(Count("recite_0"), 3) << "no second round";
}

TEST_P(Strikes, TheShearCompositeInBothColours) {
  // Red and green share every size, count and duration checked below; only the two colours differ.
  struct case_t {
    const char* name;
    void (*spawn)(const float*, float);
    std::uint32_t explosion, sparks;
  } cases[] = {{"red", fx::SpawnShearHit, 0x8CC85032u, 0xC8C86432u},
               {"green", fx::SpawnShearHitGreen, 0x8C32C832u, 0xC832C832u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    c.spawn(kAt, 2.0f);
    std::vector<fx::CExplode*> explosions = Effects<fx::CExplode>();
    ASSERT_EQ(explosions.size(), 2u);
    // The two explosions join up: the second begins at radius 0.6, where the first one ends, and
    // carries on to 1.0. All of these are values for a scale of 2.
    EXPECT_FLOAT_EQ(explosions[0]->startRadius, 0.0f);
    EXPECT_FLOAT_EQ(explosions[0]->endRadius, 0.6f);
    EXPECT_FLOAT_EQ(explosions[1]->startRadius, 0.6f);
    EXPECT_FLOAT_EQ(explosions[1]->endRadius, 1.0f);
    for (fx::CExplode* e : explosions) {
      EXPECT_EQ(e->colour, c.explosion);
      EXPECT_FLOAT_EQ(e->puffSize, 0.6f);
      EXPECT_DOUBLE_EQ(e->duration, 0.4);
    }
    // The mask drops the top byte, so red, green and blue must match while alpha is left out:
    // 0xC8C86432 is compared as 0x00C86432.
    for (CBillboard* b : PartsTextured("hit2")) EXPECT_EQ(b->initial.color & 0x00FFFFFFu, c.sparks & 0x00FFFFFFu);
    std::vector<fx::CShearHit*> hits = Effects<fx::CShearHit>();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0]->z, 0.4f);
    EXPECT_EQ(Count("spark_ball"), 24);
    EXPECT_EQ(Effects<CEffectModel>().size(), 1u) << "the ground ring";
  }
}

// ---- falling strike ----

TEST_P(Strikes, TheStrikeFallsSquashesLandsOnceAndFades) {
  WriteStrikeModel();
  const float scale = 7.0f;  // a model scale of 1
  fx::CPilmStrike* strike = Strike(scale);
  ASSERT_NE(strike, nullptr);
  ASSERT_NE(strike->model.map, nullptr) << LinesText();
  // A reference into the loaded model, so it shows the new matrix after each run without being
  // fetched again. It is valid only while the strike holds its model, hence the life check ahead
  // of the reads in the loop.
  const D3DXMATRIX& world = strike->model.map->model->world;
  const auto life = strike->LifeToken();
  EXPECT_EQ(CueCount("ef70z"), 1);
  // The fall covers 25 units in 0.5 s, so 12.5 are left at 0.25. The squash lasts from 0.5 to 0.85
  // and is strongest halfway, at 0.675, with double width and half height. The fade runs from 1.0
  // to 1.5, which gives alpha 0.5 at 1.25.
  struct step_t {
    double to;  // elapsed after the step
    float height, sx, sy;
    float alpha;
  } steps[] = {{0.0, 25.0f, 1.0f, 1.0f, 1.0f},   {0.25, 12.5f, 1.0f, 1.0f, 1.0f}, {0.5, 0.0f, 1.0f, 1.0f, 1.0f},
               {0.675, 0.0f, 2.0f, 0.5f, 1.0f},  {0.85, 0.0f, 1.0f, 1.0f, 1.0f},  {1.0, 0.0f, 1.0f, 1.0f, 1.0f},
               {1.25, 0.0f, 1.0f, 1.0f, 0.5f}};
  int smokes = 0;
  for (const step_t& s : steps) {
    SCOPED_TRACE(s.to);
    // The table holds absolute times, and the step is the distance from the strike's own clock:
    // 0.175 to get from 0.5 to 0.675. The first step is 0 long and still counts as an update.
    run({Long(s.to - strike->elapsed)});
    ASSERT_FALSE(life.expired());
    EXPECT_NEAR(world._42, kAt[1] + s.height, 1e-4f);
    EXPECT_NEAR(world._41, kAt[0], 1e-5f);
    EXPECT_NEAR(world._11, s.sx, 1e-4f);
    EXPECT_NEAR(world._22, s.sy, 1e-4f);
    EXPECT_NEAR(world._33, s.sx, 1e-4f);
    EXPECT_NEAR(strike->model.alphaLow, s.alpha, 1e-5f);
    const int now = static_cast<int>(Effects<fx::CSmoke>().size());
    if (s.to < 0.5) { EXPECT_EQ(now, 0); }
    // Keeps the highest count seen, because the smokes may be gone again by the last step. A
    // second landing while they live would push the peak above 2.
    smokes = std::max(smokes, now);
  }
  EXPECT_EQ(smokes, 2) << "landed once (the smokes live 0.2 s more)";
  EXPECT_EQ(CueCount("ef803"), 1);
  EXPECT_EQ(CueCount("ef060"), 1);
  // 1.25 + 0.2 is 1.45, just short of the end; the 0.05 after it reaches 1.5. The two checks
  // together pin the end to that last stretch.
  run({Long(0.2)});
  ASSERT_FALSE(life.expired());
  run({Long(0.05)});
  EXPECT_TRUE(life.expired()) << "at 1.5 s";
}

TEST_P(Strikes, TheLandingMakesItsSmokeAndDiscsEvenInOneLongFrame) {
  WriteStrikeModel();
  fx::CPilmStrike* strike = Strike(2.0f);
  ASSERT_NE(strike, nullptr);
  // A single step of 0.6 jumps from before the landing at 0.5 to after it, so no update falls on
  // the moment itself.
  run({Long(0.0), Long(0.6)});
  std::vector<fx::CSmoke*> smokes = Effects<fx::CSmoke>();
  ASSERT_EQ(smokes.size(), 2u);
  for (fx::CSmoke* smoke : smokes) {
    EXPECT_NEAR(smoke->pos[1], kAt[1] + 0.35f, 1e-6f);
    EXPECT_FLOAT_EQ(smoke->size, 1.4f);
    // At most 0.1 s has passed since the landing, so an elapsed of 0.4 or more can't come from
    // running time alone: the smokes start partway into their life.
    EXPECT_GE(smoke->elapsed, 0.4);
  }
  std::vector<CEffectModel*> discs = Effects<CEffectModel>();
  ASSERT_EQ(discs.size(), 2u);
  // Exactly 0 although the run went 0.1 s past the landing: the discs do not inherit the
  // overshoot. The second has a negative clock and so waits 0.07 s.
  EXPECT_EQ(discs[0]->elapsed, 0.0);
  EXPECT_DOUBLE_EQ(discs[1]->elapsed, -0.07);
  // Ten more frames, with the strike still alive and past its landing. The count would rise if the
  // landing were done again on later updates.
  run({Frames(10)});
  EXPECT_EQ(Effects<fx::CSmoke>().size(), 2u) << "once";
}

TEST_P(Strikes, TheDemosWeightLoadsAsTheStrikesModel) {
  std::ifstream in(testsupport::source_path("../demo/src/pak/mesh/effect/obj033.x"), std::ios::binary);
  ASSERT_TRUE(in) << "demo/src/mesh/make_pilm.py writes it";
  std::stringstream text;
  text << in.rdbuf();
  // Stored under the same name the other tests use for their fixture, so the strike picks up the
  // demo's mesh with no special path.
  data.write("mesh/effect/obj033.x", text.str());
  fx::CPilmStrike* strike = Strike(7.0f);
  ASSERT_NE(strike, nullptr);
  ASSERT_NE(strike->model.map, nullptr) << LinesText();
  // Scale 7 means a model scale of 1, so the height measured here is that of the mesh as written:
  // 1.6 units.
  EXPECT_NEAR(strike->model.boundsMax[1] - strike->model.boundsMin[1], 1.6f, 1e-4f);
  // Half of the 0.5 s fall, so half of the 25 units remain above the target point.
  run({Long(0.0), Long(0.25)});
  EXPECT_NEAR(strike->model.map->model->world._42, kAt[1] + 12.5f, 1e-4f);
}

TEST_P(Strikes, TheWeightFixtureIsDrawnBlendedUntilItsStrikeEnds) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
#ifndef VARUNE_EFFECT_X_FIXTURES
    // Without the fixtures macro the helper would fail on its own assertion for the binary case,
    // so that pass is skipped.
    if (binary) continue;
#endif
    ClearEffects();
    // Checked before each file is written. The binary pass must start with no field map left over
    // from the text pass, or its results would not show that the binary file loads.
    ASSERT_EQ(FieldMapCount(), 0u) << "the last strike let its weight go";
    ASSERT_NO_FATAL_FAILURE(WriteWeightFixture(binary));
    fx::CPilmStrike* strike = Strike(7.0f);
    ASSERT_NE(strike, nullptr);
    ASSERT_NE(strike->model.map, nullptr) << LinesText();
    const CModel* model = strike->model.map->model;
    // Hung at the top of the fall before its first update.
    EXPECT_FLOAT_EQ(model->world._42, kAt[1] + 25.0f);
    // Read before any run: the matrix is already set when the dispatch returns, so a draw ahead of
    // the first update finds the weight in its place.
    EXPECT_FLOAT_EQ(model->world._41, kAt[0]);
    EXPECT_NEAR(strike->model.boundsMax[1] - strike->model.boundsMin[1], 1.6f, 1e-5f);
    EXPECT_NEAR(strike->model.boundsMax[0] - strike->model.boundsMin[0], 2.0f, 1e-5f);
    // The material text puts both materials in the blended copy class.
    EXPECT_EQ(MaxLayerOfClass(2), 0);
    // Layer 0 is a real layer, so a class that holds nothing answers -1 and not 0.
    EXPECT_EQ(MaxLayerOfClass(1), -1);
    // 0.675 is the middle of the squash, before the fade begins at 1.0, so the weight is on the
    // ground and at full alpha when the draws are counted.
    run({Long(0.0), Long(0.675)});
    EXPECT_GT(FieldDraws(), 0) << "the weight is drawn";
    const auto life = strike->LifeToken();
    // 0.675 + 0.9 is 1.575, past the end at 1.5. From here on the strike and model pointers
    // dangle, so the checks that follow ask only for counts.
    run({Long(0.9)});
    ASSERT_TRUE(life.expired());
    EXPECT_EQ(FieldMapCount(), 0u);
    EXPECT_EQ(FieldDraws(), 0) << "nothing left to draw";
  }
}

TEST_P(Strikes, WithoutItsModelTheStrikeStillSoundsAndEndsAtOnce) {
  // No model file is written in this test, and that alone leads to the null map. The strike object
  // is still made and its falling cue still sounds.
  fx::CPilmStrike* strike = Strike(7.0f);
  ASSERT_NE(strike, nullptr);
  EXPECT_EQ(strike->model.map, nullptr);
  EXPECT_EQ(CueCount("ef70z"), 1);
  const auto life = strike->LifeToken();
  // A step of length 0 is enough to end it. It never reaches the landing, so no smoke appears.
  run({Long(0.0)});
  EXPECT_TRUE(life.expired());
  EXPECT_TRUE(Effects<fx::CSmoke>().empty());
}

// ---- assorted ----

TEST_P(Strikes, MusicNotesTakeTheirCellOfTheSheet) {
  for (int n = 0; n < 16; ++n) {
    SCOPED_TRACE(n);
    ClearEffects();
    CBillboard* b = fx::SpawnMusicNote(kAt, n, 2.0f);
    ASSERT_NE(b, nullptr);
    // The sheet is 4 by 4, counted row by row. Note 6 lies in column 6 % 4 = 2 and row 6 / 4 = 1
    // (integer division), so its cell runs from (0.5, 0.25) to (0.75, 0.5).
    const float u = 0.25f * (n % 4), v = 0.25f * (n / 4);
    EXPECT_FLOAT_EQ(b->initial.uv[0], u);
    EXPECT_FLOAT_EQ(b->initial.uv[1], v);
    EXPECT_FLOAT_EQ(b->initial.uv[2], u + 0.25f);
    EXPECT_FLOAT_EQ(b->initial.uv[3], v + 0.25f);
    EXPECT_EQ(b->kind, 2);
    // The life is a float widened to double, about 0.800000012. Comparing it with the double 0.8
    // would fail.
    EXPECT_EQ(b->life, static_cast<double>(0.8f));
    // The size varies from note to note, from 0.8 of the scale up to but not including the full
    // scale; at scale 2 that is 1.6 to 2.0.
    EXPECT_GE(b->initial.size[0], 1.6f);
    EXPECT_LT(b->initial.size[0], 2.0f);
    EXPECT_EQ(b->channels[CHANNEL_POSITION].user, EaseSineBounce2);
    EXPECT_EQ(b->channels[CHANNEL_SIZE].user, EaseSineBounce4);
    // The note may drift up or down, by no more than the scale of 2.
    EXPECT_LE(std::fabs(b->channels[CHANNEL_POSITION].a[1] - kAt[1]), 2.0f);
  }
}

TEST_P(Strikes, HopCylindersCullBackFacesExceptOnLayerTwo) {
  // Layer 2 is the one case here with culling off, so both sides of the tube's wall are drawn
  // there.
  struct case_t {
    int layer;
    std::uint8_t cull;
  } cases[] = {{2, 0}, {5, 1}, {6, 1}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.layer);
    ClearEffects();
    CEffectModel* m = fx::SpawnHopCylinder(kAt, 0xFF5AC8FFu, 0.8f, 8.0f, 1.0f, c.layer, 0.5, 0.2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->layer, c.layer);
    EXPECT_EQ(m->cull, c.cull);
    // The same red, green and blue as the colour passed in, with alpha 0. The pair makes the tube
    // fade from colour1 to nothing along its height.
    EXPECT_EQ(m->colour0, 0x005AC8FFu);
    EXPECT_EQ(m->colour1, 0xFF5AC8FFu);
    // The motion function doubles as the mark of a hop tube: other tests pick tubes out of all the
    // models by comparing this pointer.
    EXPECT_EQ(m->scaleTween.fn, fx::HopMotion);
    EXPECT_FLOAT_EQ(m->scaleTween.a[1], 8.0f);
    // The last argument is a start delay, stored as a negative clock: 0.2 s of waiting is an
    // elapsed of -0.2.
    EXPECT_DOUBLE_EQ(m->elapsed, -0.2);
  }
}

TEST_P(Strikes, TheGaleColumnsTubesShowTheirColourAtTheFootAndFadeToTheTop) {
  // 709 is the gale column itself, 606 the gale burst that raises three.
  for (int id : {709, 606}) {
    SCOPED_TRACE(id);
    Restart();
    DispatchEffect(MakeEffectRequest(id, kAt, nullptr, 1.0f));
    std::vector<CEffectModel*> tubes;
    for (CEffectModel* m : Effects<CEffectModel>())
      if (m->scaleTween.fn == fx::HopMotion) tubes.push_back(m);
    ASSERT_FALSE(tubes.empty());
    // Tubes end during the 64 frames below while their raw pointers stay in the list, so each gets
    // a token to tell whether it may still be read.
    std::vector<std::weak_ptr<const void>> lives;
    for (CEffectModel* m : tubes) lives.push_back(m->LifeToken());
    // Starts at 0 and only grows. A tube that is never sampled and one whose foot is always
    // transparent both end at 0 and fail the last check.
    std::vector<std::uint32_t> footAlpha(tubes.size(), 0u);
    for (int frame = 0; frame < 64; ++frame) {
      run({Frames(1)});
      for (std::size_t i = 0; i < tubes.size(); ++i) {
        // The order of the tests matters: expired() comes first and short-circuits, so a tube that
        // has ended is not touched. The clock window also skips tubes still in their start delay,
        // where elapsed is negative.
        if (lives[i].expired() || tubes[i]->elapsed < 0.2 || tubes[i]->elapsed > 0.3) continue;
        // Mid-life: the drawn rings, the top one first.
        const std::vector<ModelVertex>& v = tubes[i]->model.buffers->vertices;
        // Two rings of 13 vertices each: 0 to 12 are the top, 13 to 25 the foot.
        ASSERT_EQ(v.size(), 26u);
        for (std::size_t k = 0; k < 13; ++k) EXPECT_EQ(v[k].diffuse >> 24, 0u) << "top, vertex " << k;
        // Compared with the tube's present colour1, not with a fixed number, so the check follows
        // whatever that colour is in the frame at hand.
        for (std::size_t k = 13; k < 26; ++k) EXPECT_EQ(v[k].diffuse >> 24, tubes[i]->colour1 >> 24);
        footAlpha[i] = std::max(footAlpha[i], tubes[i]->colour1 >> 24);
      }
    }
    for (std::size_t i = 0; i < tubes.size(); ++i) EXPECT_GT(footAlpha[i], 0u) << "tube " << i;
  }
}

TEST_P(Strikes, TheGaleColumnHopsTubesAndDelaysItsWinds) {
  const double d = 0.1;
  // The delay d is added to the start of the winds on top of their own stagger, as the loop below
  // works out.
  fx::SpawnGaleColumn(kAt, 1.0f, d);
  std::vector<CEffectModel*> tubes = Effects<CEffectModel>();
  ASSERT_EQ(tubes.size(), 4u);
  int onTwo = 0;
  for (CEffectModel* m : tubes) onTwo += m->layer == 2 ? 1 : 0;
  EXPECT_EQ(onTwo, 2);
  EXPECT_EQ(Count("ball_03"), 12);
  std::vector<CBillboard*> winds = PartsTextured("wind_00");
  ASSERT_EQ(winds.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    // Clocks are negative while waiting, so the minus sign gives the delay. With d = 0.1 the first
    // wind sets off at 0.35 and the sixth at 0.25 + 0.4 + 0.1 = 0.75.
    EXPECT_NEAR(-winds[i]->elapsed, 0.25 + 0.08 * i + d, 1e-12);
    EXPECT_EQ(winds[i]->initial.color, i % 2 == 0 ? 0xA0FFFFFFu : 0xA087CDEBu);
    EXPECT_FLOAT_EQ(winds[i]->initial.position[1], kAt[1] + 0.1f);
  }
}

TEST_P(Strikes, TheUpwardBurstMakesTwoRoundsOfRings) {
  fx::SpawnUpwardBurst(kAt, 2.0f);
  std::vector<CEffectModel*> models = Effects<CEffectModel>();
  // The rings and discs are the same class, so they can be counted only together here. The
  // duration of 0.4 sorts the rings out below.
  ASSERT_EQ(models.size(), 6u + 2u) << "six rings and two discs";
  std::vector<double> delays;
  for (CEffectModel* m : models)
    if (m->duration == 0.4) delays.push_back(-m->elapsed);
  ASSERT_EQ(delays.size(), 6u);
  // Three rings 0.05 apart, then the same three again 0.2 later: 0.1 + 0.2 gives the last delay of
  // 0.3.
  const double want[6] = {0.0, 0.05, 0.1, 0.2, 0.25, 0.3};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(delays[i], want[i], 1e-12);
  EXPECT_EQ(Effects<fx::CSmoke>().size(), 2u);
  // Positive straight after the spawn, with no run in between: the smokes begin 0.2 s into their
  // life instead of waiting.
  for (fx::CSmoke* smoke : Effects<fx::CSmoke>()) EXPECT_DOUBLE_EQ(smoke->elapsed, 0.2);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"se910", "ef060", "ef073"}));
}

TEST_P(Strikes, TheBigExplosionGrowsAndGathersTwiceWhenBig) {
  // k enlarges the radius on top of the scale of 2, so the explosions end at 2.0 for the plain one
  // and at 2.4 for the big one.
  struct case_t {
    bool big;
    float k;
    std::size_t gathers;
  } cases[] = {{false, 1.0f, 1}, {true, 1.2f, 2}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.big);
    ClearEffects();
    // The cue list is cleared on its own, so that the second case's exact comparison does not meet
    // the first case's cues.
    ClearCues();
    fx::SpawnBigExplosion(kAt, c.big, 2.0f);
    std::vector<fx::CConcentrate*> gathers = Effects<fx::CConcentrate>();
    ASSERT_EQ(gathers.size(), c.gathers);
    EXPECT_EQ(gathers[0]->colour, 0x786464C8u);
    // Both times are floats widened to double, so the expected values take the same route to be
    // exactly equal.
    EXPECT_EQ(gathers[0]->duration, static_cast<double>(0.15f));
    EXPECT_EQ(gathers[0]->interval, static_cast<double>(0.005f));
    // The second gather exists only in the big case; the condition keeps the index inside the
    // list.
    if (c.big) { EXPECT_EQ(gathers[1]->colour, 0x78C86432u); }
    std::vector<fx::CExplode*> explosions = Effects<fx::CExplode>();
    ASSERT_EQ(explosions.size(), 3u);
    for (fx::CExplode* e : explosions) EXPECT_FLOAT_EQ(e->endRadius, c.k * 2.0f);
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef073", "ef060", "ef061", "ef704", "ef803", "ef703", "ef078c"}));
  }
}

TEST_P(Strikes, IdsTwoTwentyTwoAndSevenONineComposeTheBurstAndTheColumn) {
  // 709: the gale column at the request's point and scale, its cue once.
  EffectRequest gale = MakeEffectRequest(709, kAt, nullptr, 2.0f);
  DispatchEffect(gale);
  std::vector<CEffectModel*> tubes = Effects<CEffectModel>();
  ASSERT_EQ(tubes.size(), 4u);
  for (CEffectModel* m : tubes) EXPECT_EQ(m->scaleTween.fn, fx::HopMotion);
  EXPECT_FLOAT_EQ(tubes[0]->scaleTween.a[1], 16.0f) << "8 × the scale";
  EXPECT_EQ(PartsTextured("wind_00").size(), 6u);
  EXPECT_EQ(Count("ball_03"), 12);
  EXPECT_EQ(CueCount("ef105"), 1);

  // 222: the upward burst, then its two ground flashes sized by the scale.
  ClearEffects();
  // Without this, the exact cue list checked below would still begin with the gale column's ef105.
  ClearCues();
  EffectRequest burst = MakeEffectRequest(222, kAt, nullptr, 2.0f);
  DispatchEffect(burst);
  EXPECT_EQ(Effects<CEffectModel>().size(), 8u) << "six rings and two discs";
  EXPECT_EQ(Effects<fx::CSmoke>().size(), 2u);
  EXPECT_EQ(Cues(), (std::vector<std::string>{"se910", "ef060", "ef073"}));
  // End sizes at scale 2: twice the scale for the first flash and four times for the second.
  const struct {
    const char* texture;
    float size;
  } flashes[] = {{"circle_11", 4.0f}, {"circle_04", 8.0f}};
  for (const auto& f : flashes) {
    SCOPED_TRACE(f.texture);
    // The burst's "Circle_11" rings share the picture (names match without
    // regard to case); the flashes are the billboards that are no ring.
    std::vector<CBillboard*> b;
    for (CBillboard* part : Parts()) {
      // A part may have no texture, or a texture with no path. Both become an empty string, which
      // matches neither name.
      std::string path = part->texture && part->texture->path ? part->texture->path : "";
      // The parameter is an unsigned char because tolower is undefined for negative values, which
      // a plain char can hold.
      std::transform(path.begin(), path.end(), path.begin(), [](unsigned char ch) { return std::tolower(ch); });
      // The slash before and the dot after the name make it match a whole file name, so a longer
      // name that merely contains it is left out.
      if (!dynamic_cast<CPrimitive*>(part) && path.find(std::string("/") + f.texture + ".") != std::string::npos)
        b.push_back(part);
    }
    ASSERT_EQ(b.size(), 1u);
    EXPECT_FLOAT_EQ(b[0]->channels[CHANNEL_SIZE].a[0], f.size);
    EXPECT_DOUBLE_EQ(b[0]->life, 0.4);
  }
}

// ---- traces and the seam ----

TEST_P(Strikes, GoldenTraces) {
  // Each entry pairs a label with a function that puts one effect on the stage. Builders that do
  // everything at the spawn need no run; the two classes that work in their updates run a little
  // first.
  const std::vector<NamedBuilder> builders = {
      {"CShearHit", [this] {
         // The hit lays its parts in its first update, so a trace taken straight after the
         // constructor would lack them. With no delay, one step of length 0 is enough.
         new fx::CShearHit(kAt, kUp, 0.3f);
         run({Long(0.0)});
       }},
      {"SpawnShearHit", [] { fx::SpawnShearHit(kAt, 1.0f); }},
      {"SpawnShearHitGreen", [] { fx::SpawnShearHitGreen(kAt, 1.0f); }},
      {"CPilmStrike", [this] {
         // The model has to be written before the strike is made. The run stops at 0.55, just
         // after the landing at 0.5, so what the landing makes is part of the trace.
         WriteStrikeModel();
         Strike(7.0f);
         run({Long(0.0), Long(0.55)});
       }},
      {"SpawnMusicNote", [] { fx::SpawnMusicNote(kAt, 6, 1.0f); }},
      {"SpawnHopCylinder", [] { fx::SpawnHopCylinder(kAt, 0x40FFFFFFu, 1.0f, 4.0f, 2.0f, 5, 0.5, 0.1); }},
      {"SpawnGaleColumn", [] { fx::SpawnGaleColumn(kAt, 1.0f, 0.0); }},
      {"SpawnUpwardBurst", [] { fx::SpawnUpwardBurst(kAt, 1.0f); }},
      {"SpawnBigExplosion", [] { fx::SpawnBigExplosion(kAt, false, 1.0f); }},
      {"SpawnBigExplosion big", [] { fx::SpawnBigExplosion(kAt, true, 1.0f); }}};
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "strikes", TraceEach(builders)));
}

TEST_P(Strikes, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  // Needed for id 208: without the file the strike would end in its first update, before it could
  // land.
  WriteStrikeModel();
  for (int id : {180, 186, 187, 208, 222, 277, 386, 465, 612, 709}) {
    SCOPED_TRACE(id);
    ClearEffects();
    // Cleared for each id, so that a message found below belongs to the id named in the trace.
    lines.clear();
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    r.param1 = 5.0f;
    DispatchEffect(r);
    // Either list alone may be empty for an id, so the sum is what has to be above 0. It is taken
    // before the run, while short effects are still there.
    EXPECT_GT(Parts().size() + RegistrySlots().size(), 0u);
    // Forty frames are about 0.67 s, enough to take the strike past its landing at 0.5, so
    // messages from parts that start late are caught too.
    run({Frames(40)});
    for (const char* name : {"SpawnUpwardBurst", "SpawnCase186", "SpawnBigExplosion", "SpawnBigExplosion", "SpawnCase465",
                             "SpawnMusicNote", "CPilmStrike", "SpawnUpwardBurst", "SpawnGaleColumn"})
      EXPECT_FALSE(Logged(std::string("not built yet: ") + name)) << name;
  }
}

// A TEST_P body runs only through an instantiation such as this one. The single value means each
// test runs once, on the Null backend.
INSTANTIATE_TEST_SUITE_P(Null, Strikes, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
