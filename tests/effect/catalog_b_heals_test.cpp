// The heals and cures of the second catalogue on the stage: the healing
// spiral's steps, fountain and grades, the area heal, the point cure's
// whirl and burst, the bad-status cure's ticks and kinds, the cure rain,
// the revival's shower, flashes and whirl, the composites, the ids through
// the dispatcher; golden traces of every builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/marks.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/lightning.h"
#include "effect/shared/easings.h"
#include "effect/shared/tracks.h"
#include "tests/support/fx_stage.h"
#include "tests/support/golden.h"
#include "render/d3d_app.h"
#include "vlib/d3dx_math.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::FxStage;
using testsupport::Frames;
using testsupport::Long;
namespace fx = efEffect;
namespace cat = efEffect::catalog;

// Steps each effect through chosen frame times and checks the billboards, child effects and sound
// cues that appear. Effects are made with a bare new and destroy themselves during an update, so a
// test takes a LifeToken first and asks the token, not the pointer, whether the effect still
// lives. A leading Long(0.0) gives the first update without moving time; Frames(n) then adds n
// steps of 1/64 s, from which the expected frame counts follow. The later tests go through the
// dispatcher by id, compare golden traces and check which builders answer.
const float kAt[3] = {1.0f, 0.5f, -2.0f};

class Heals : public FxStage {
 protected:
  // Gives the parts of one texture made since the last call for that texture, so results from
  // successive frames can be summed without counting a part twice. Asking for one texture does not
  // use up another's parts.
  std::vector<CBillboard*> New(const char* texture) { return NewParts(texture); }
  // Tells parts of the same texture apart by the function driving their position: the spiral's
  // crosses use LerpValue3, the fountain's BallisticMotion.
  static bool Moves(const CBillboard* b, ChannelFunction fn) { return b->channels[CHANNEL_POSITION].fn == fn; }
};

// ---- the healing spiral ----

TEST_P(Heals, TheSpiralStepsBy150thsAndTheFountainComesOnce) {
  // Each 1/150 s step makes two crosses: 0.1 s is 15 steps, so 30. With 1/64 s frames the end
  // comes at frame 30 (0.46875 s), after 70 steps, so 140. In the last case the spiral runs
  // through the whole long frame, 0.6 s or 90 steps, so 180, although 7/15 s lies inside it.
  struct case_t {
    const char* name;
    std::vector<testsupport::FxStep> frames;
    int spiral, fountain;
  } cases[] = {{"one 0.1 s frame", {Long(0.1)}, 30, 0},
               {"1/64 s frames to the end", {Frames(40)}, 140, 32},
               {"0.4 s then 0.2 s", {Long(0.4), Long(0.2)}, 180, 32}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* heal = new fx::CHealing(kAt, 0.9f, 0xC86464C8u, 0, 0.0f, 2.0f, 4.0f);
    const auto life = heal->LifeToken();
    run({Long(0.0)});
    int spiral = 0, fountain = 0;
    for (const testsupport::FxStep& step : c.frames) {
      // The effect may end before the listed frames are used up, and the loop stops there. The
      // heal pointer is not touched again; only the token may be asked.
      for (int i = 0; i < step.count && !life.expired(); ++i) {
        run({Long(step.seconds)});
        for (CBillboard* b : New("cross_00")) {
          if (Moves(b, fx::LerpValue3)) ++spiral;
          if (Moves(b, fx::BallisticMotion)) ++fountain;
          // The colour starts with a zero alpha byte because the alpha channel supplies the
          // opacity; the 0xC8 given to the constructor shows up in that channel's bounds below.
          EXPECT_EQ(b->initial.color, 0x006464C8u);
          EXPECT_EQ(b->timeScale, 1.5);
          EXPECT_GE(b->life, 1.0);
          EXPECT_LE(b->life, 1.6);
          const BillboardChannel& alpha = b->channels[CHANNEL_ALPHA];
          EXPECT_EQ(alpha.fn, &fx::LerpValue1);
          EXPECT_EQ(alpha.user, &fx::EaseAbsSin5);
          EXPECT_GE(alpha.a[0], 100.0f / 255.0f);  // (128 × 200 / 255) / 255
          EXPECT_LE(alpha.a[0], 200.0f / 255.0f);
        }
      }
    }
    EXPECT_EQ(spiral, c.spiral);
    EXPECT_EQ(fountain, c.fountain);
    // The small grade ends with its fountain: no flash, no second sound.
    EXPECT_EQ(life.expired(), c.fountain > 0);
    EXPECT_TRUE(PartsTextured("cross_01").empty());
    EXPECT_EQ(CueCount("ef071"), 1);
    EXPECT_EQ(CueCount("ef108") + CueCount("ef112"), 0);
  }
}

TEST_P(Heals, TheGradesCloseWithTheirFlashes) {
  struct case_t {
    const char* name;
    int sparkles;
    float flash;
    int flashes;  // cross flashes made after the fountain
    int ef108, ef112;
  } cases[] = {{"small", 0, 0.0f, 0, 0, 0}, {"medium", 4, 0.0f, 8, 1, 0}, {"large", 6, 3.6f * 1.5f, 13, 0, 1}};
  // Each sparkle step gives two cross flashes: 4 make 8, while 6 make 12 plus the one large flash,
  // 13. The closing sound follows the grade too: none for 0, ef108 for 4, ef112 for 6.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* heal = new fx::CHealing(kAt, 1.0f, 0xC86464C8u, c.sparkles, c.flash, 1.5f, 3.0f);
    const auto life = heal->LifeToken();
    // 29 frames reach 0.453 s, just short of 7/15 s (0.4667 s); the single frame after them
    // reaches 0.46875 s and crosses it. That pins the large flash to one exact frame.
    run({Long(0.0), Frames(29)});
    EXPECT_TRUE(PartsTextured("cross_01").empty());
    run({Frames(1)});  // passes 7/15 s
    const auto first = New("cross_01");
    EXPECT_EQ(static_cast<int>(first.size()), c.flash > 0.0f ? 1 : 0);
    if (c.flash > 0.0f) { EXPECT_FLOAT_EQ(first[0]->channels[CHANNEL_SIZE].a[0], 3.6f * 1.5f); }
    int flashes = static_cast<int>(first.size());
    // The bound of 40 keeps a heal that never ends from hanging the test; the check after the loop
    // then reports it.
    for (int i = 0; i < 40 && !life.expired(); ++i) {
      run({Frames(1)});
      const auto made = New("cross_01");
      flashes += static_cast<int>(made.size());
      // The flashes are fully opaque in the heal's colour, whatever alpha the heal was given.
      for (CBillboard* b : made) EXPECT_EQ(b->initial.color, 0xFF6464C8u);
    }
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(flashes, c.flashes);
    EXPECT_EQ(CueCount("ef108"), c.ef108);
    EXPECT_EQ(CueCount("ef112"), c.ef112);
  }
}

TEST_P(Heals, AlphaEndsTheSpiralAndSizeScalesItsCrosses) {
  auto* heal = new fx::CHealing(kAt, 0.9f, 0xC86464C8u, 4, 0.0f, 3.0f, 3.0f);
  EXPECT_FLOAT_EQ(heal->particleSize, 0.9f);
  // With the sixth argument at 3 the particle size stays 0.9 as passed; at 9 it is doubled to 1.8.
  // This heal is a temporary, gone at the end of the statement, so it adds no crosses to the run
  // below.
  EXPECT_FLOAT_EQ(fx::CHealing(kAt, 0.9f, 0xC86464C8u, 4, 0.0f, 9.0f, 3.0f).particleSize, 1.8f);
  // Alpha is clamped to a byte: 300 becomes 255 and -4 becomes 0. The zero is left in place on
  // purpose for the run that follows.
  heal->SetAlpha(300);
  EXPECT_EQ(heal->alpha, 255);
  heal->SetAlpha(-4);
  EXPECT_EQ(heal->alpha, 0);
  const auto life = heal->LifeToken();
  // At full alpha a 0.1 s frame would make 30 crosses. With alpha 0 the heal ends before it makes
  // even one.
  run({Long(0.0), Long(0.1)});
  EXPECT_TRUE(life.expired());
  EXPECT_TRUE(PartsTextured("cross_00").empty());
}

TEST_P(Heals, TheAreaHealKeepsItsColourAndRaisesCrossesUntilItsFlashFrame) {
  auto* area = new fx::CAreaHealing(kAt, 1.0f, 1.2f, 4.0f, 3.0f);
  // None of these three values is passed in: the area heal brings its own colour, alpha and
  // sparkle count.
  EXPECT_EQ(area->colour, 0x6464C8u);
  EXPECT_EQ(area->alpha, 200);
  EXPECT_EQ(area->sparkles, 6);
  const auto life = area->LifeToken();
  run({Long(0.0), Long(0.125)});
  // 0.125 s × 150 = 18.75, so 18 whole steps have passed, each with two crosses; the fraction is
  // carried into the next frame.
  EXPECT_EQ(New("cross_00").size(), 2u * 18u);
  // From before 7/15 s to after it: the crosses up to there, then the
  // flash, and the sparkle clock runs the whole frame: all six pairs.
  run({Long(0.375)});
  // The total time is now 0.5 s, or 75 steps, of which 18 were already counted. Dropping the
  // carried fraction would lose a step here.
  EXPECT_EQ(New("cross_00").size(), 2u * (75u - 18u));
  EXPECT_EQ(CueCount("ef112"), 1);
  EXPECT_TRUE(life.expired());
  const auto flashes = New("cross_01");
  // One large flash plus six sparkle pairs. All of them come in this single long frame, the one in
  // which the effect also ends.
  EXPECT_EQ(flashes.size(), 1u + 12u);
  for (CBillboard* b : flashes) {
    // Only x and z enter the distance, since the disc lies flat; its radius is 1.3 times the
    // spread of 4, or 5.2.
    const float dx = b->initial.position[0] - kAt[0], dz = b->initial.position[2] - kAt[2];
    EXPECT_LE(std::hypot(dx, dz), 1.3f * 4.0f + 1e-4f);  // in the disc
    EXPECT_FLOAT_EQ(b->initial.position[1], kAt[1] + 1.5f);
  }
}

// ---- the point cure ----

TEST_P(Heals, ThePointCureWhirlsThenBurstsOnceAndEnds) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    Restart();
    auto* cure = new fx::CPointCure(kAt, 0xC8C86496u, large, 1.2f, 2.0f);
    const auto life = cure->LifeToken();
    run({Long(0.0)});
    int frames = 0;
    // The cap of 40 frames is above the 26 expected, so a cure that fails to end shows up as a
    // wrong count and not as a hang.
    while (!life.expired() && frames < 40) {
      run({Frames(1)});
      ++frames;
    }
    // 25 frames are 0.3906 s and 26 are 0.40625 s, so the 26th is the first to pass 0.4 s.
    EXPECT_EQ(frames, 26);  // the frame passing 0.4 s
    const auto wind = New("wind_00");
    EXPECT_EQ(wind.size(), 9u);
    // A set drops equal values, so its size matches the nine parts only if every whirl has a
    // different first axis component.
    std::set<float> axes;
    // The cast is unchecked: it relies on the wind_00 parts of this effect being CPrimitive
    // objects, which carry the axis that a plain CBillboard pointer does not expose.
    for (CBillboard* w : wind) axes.insert(static_cast<CPrimitive*>(w)->axis[0]);
    EXPECT_EQ(axes.size(), wind.size());
    EXPECT_EQ(New("ball_03").size(), 32u);
    const auto crosses = New("cross_01");
    ASSERT_EQ(crosses.size(), large ? 2u : 1u);
    // Twice the size of 2.0 times the cross scale of 1.2 gives 4.8.
    EXPECT_FLOAT_EQ(crosses[0]->channels[CHANNEL_SIZE].a[0], 2.0f * 2.0f * 1.2f);
    EXPECT_EQ(crosses[0]->initial.color, 0xFFC86496u);
    EXPECT_EQ(New("circle_30").size(), large ? 1u : 0u);
    EXPECT_EQ(CueCount("ef014") + CueCount("ef228"), 0);  // 0.1 s late
    // Eight frames are 0.125 s, enough for the 0.1 s sound delay. The cure is already gone by
    // then, so the pending cue must not depend on it.
    run({Frames(8)});
    EXPECT_EQ(CueCount("ef014"), large ? 1 : 0);
    EXPECT_EQ(CueCount("ef228"), large ? 0 : 1);
  }
  // A cure on the stack is enough here, as no update runs. SetAlpha replaces the top byte only: C8
  // becomes 40 and the RGB stays.
  fx::CPointCure cure(kAt, 0xC8C86496u, false, 1.0f, 1.0f);
  cure.SetAlpha(0x40);
  EXPECT_EQ(cure.colour, 0x40C86496u);
}

TEST_P(Heals, ThePointCureIdsMatchTheirTable) {
  // Each row is what the dispatcher must pass to the cure for that id; raised marks the ids whose
  // cure is lifted, by 2.0 at the size of 2.0 used here, instead of standing on the requested
  // point.
  struct row_t {
    int id;
    std::uint32_t colour;
    bool large;
    float cross;
    bool raised;
  } rows[] = {{213, 0xC8C86496u, false, 1.0f, true},  {214, 0xC8C85032u, true, 1.0f, true},
              {685, 0xC864FA14u, false, 1.0f, false}, {686, 0xC864FA14u, true, 1.2f, false},
              {687, 0xC8FFD700u, false, 1.0f, false}, {688, 0xFFFF6446u, false, 1.0f, false},
              {689, 0xFFFF6446u, true, 1.2f, false}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.id);
    Restart();
    DispatchEffect(MakeEffectRequest(r.id, kAt, nullptr, 2.0f));
    const auto cures = Effects<fx::CPointCure>();
    // This has to be an ASSERT, since the lines below index the first element and would read past
    // an empty vector.
    ASSERT_EQ(cures.size(), 1u);
    EXPECT_EQ(cures[0]->colour, r.colour);
    EXPECT_EQ(cures[0]->large != 0, r.large);
    EXPECT_FLOAT_EQ(cures[0]->crossScale, r.cross);
    EXPECT_FLOAT_EQ(cures[0]->size, 2.0f);
    EXPECT_FLOAT_EQ(cures[0]->position[1], kAt[1] + (r.raised ? 2.0f : 0.0f));
  }
}

// ---- the bad-status cure ----

TEST_P(Heals, TheCureTicksItsPairsAndEndsAtSevenSeventeenths) {
  // A spread of 1 gives 17 pairs and a spread of 2 gives 51, three times as many. Both colours
  // whose RGB is zero expect kind 2, whatever their alpha; the green one expects kind 5.
  struct case_t {
    const char* name;
    std::uint32_t colour;
    float spread;
    int pairs, kind;
  } cases[] = {{"sphere", 0xA032C832u, 1.0f, 17, 5},
               {"disc", 0xA032C832u, 2.0f, 51, 5},
               {"black", 0xFF000000u, 1.0f, 17, 2},
               {"clear", 0x00000000u, 1.0f, 17, 2}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* cure = new fx::CCureBadStatus(kAt, c.colour, c.spread, 2.0f);
    const auto life = cure->LifeToken();
    run({Long(0.0)});
    int frames = 0, crosses = 0, balls = 0;
    while (!life.expired() && frames < 60) {
      run({Frames(1)});
      ++frames;
      for (CBillboard* b : New("cross_00")) {
        // The after-images carry the same texture but are not CBBAfter objects, so the cast gives
        // null for them. Without this filter they would be counted as new crosses.
        auto* after = dynamic_cast<CBBAfter*>(b);
        if (!after) continue;  // an after-image
        ++crosses;
        // The expected value is a float division widened to double. Writing 1.0 / 17.0 would give
        // a slightly different double and fail this exact comparison.
        EXPECT_EQ(after->spawnInterval, static_cast<double>(1.0f / 17.0f));
        EXPECT_EQ(after->afterLife, after->life);
        EXPECT_EQ(b->kind, c.kind);
      }
      // The other half of each pair is a ball, filtered from its own after-images in the same way.
      for (CBillboard* b : New("ball_03")) balls += dynamic_cast<CBBAfter*>(b) ? 1 : 0;
    }
    // The first 1/64 s frame at or past 7/17 s.
    EXPECT_EQ(frames, 27);
    EXPECT_EQ(crosses, c.pairs);
    EXPECT_EQ(balls, c.pairs);
    EXPECT_EQ(CueCount("ef109"), 1);
  }
}

TEST_P(Heals, TheCureRainDropsSixtyThenCuresLater) {
  fx::SpawnCureRain(kAt, 8.0f);
  const auto drops = PartsTextured("ball_02");
  ASSERT_EQ(drops.size(), 60u);
  double latest = 0.0;
  // A delayed part starts with negative elapsed time, so the smallest value belongs to the drop
  // that waits longest.
  for (CBillboard* d : drops) latest = std::min(latest, d->elapsed);
  EXPECT_DOUBLE_EQ(latest, -0.59);
  for (CBillboard* d : drops) EXPECT_FLOAT_EQ(d->channels[CHANNEL_POSITION].a[1], kAt[1]);  // falls to the foot
  const auto cures = Effects<fx::CCureBadStatus>();
  ASSERT_EQ(cures.size(), 1u);
  // The cure waits 0.6 s, just longer than the last drop's 0.59 s, so it never begins before the
  // rain has started in full.
  EXPECT_DOUBLE_EQ(cures[0]->elapsed, -0.6);
  EXPECT_FLOAT_EQ(cures[0]->spread, 8.0f);
  // The cure's size is a quarter of the rain's but at least 1: 8 / 4 = 2, and the quarter field
  // then holds 0.5. For the rain of 2 below, 0.5 is raised to 1, which gives 0.25.
  EXPECT_FLOAT_EQ(cures[0]->quarter, 0.5f);
  ClearEffects();
  fx::SpawnCureRain(kAt, 2.0f);
  EXPECT_FLOAT_EQ(Effects<fx::CCureBadStatus>().at(0)->quarter, 0.25f);  // size max(1, s / 4)
}

// ---- the revival ----

TEST_P(Heals, TheRevivalShowersFlashesAndWhirlsToItsEnd) {
  // 77 frames are 1.203 s. The last case covers 1.0 s in small frames and then jumps to 1.45 s, so
  // its four pairs and its sounds must come out right although 1.2 s falls inside one long frame.
  struct case_t {
    const char* name;
    int flashes;
    float flashSize;
    std::vector<testsupport::FxStep> toFlash;  // to just past 1.2 s
    int bigFlashes;
    bool sounds;
  } cases[] = {{"pairs and the large flash", 3, 2.0f, {Frames(77)}, 1, true},
               {"no pairs", 0, 2.0f, {Frames(77)}, 1, false},
               {"pairs only, one long frame", 4, 0.0f, {Frames(64), Long(0.45)}, 0, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* revival = new fx::CRevival(kAt, c.flashes, c.flashSize, true, 1.5f);
    const auto life = revival->LifeToken();
    // The pillars are asked for before any update, so the constructor itself has to build them.
    const auto pillars = New("effect01");
    ASSERT_EQ(pillars.size(), 2u);
    // The two pillars scroll their texture in opposite directions, by +0.5 and -0.5.
    EXPECT_FLOAT_EQ(pillars[0]->channels[CHANNEL_UV].a[0], 0.5f);
    EXPECT_FLOAT_EQ(pillars[1]->channels[CHANNEL_UV].a[0], -0.5f);
    EXPECT_FLOAT_EQ(pillars[0]->initial.position[1], kAt[1] + 9.6f * 1.5f);
    run({Long(0.0)});
    run(c.toFlash);
    EXPECT_EQ(New("cross_00").size(), 50u);
    int big = 0, pairs = 0;
    for (CBillboard* b : New("cross_01")) {
      // The flashes share a texture and are told apart by colour: the large one is white at alpha
      // C8, the pairs are opaque blue.
      if (b->initial.color == 0xC8FFFFFFu) ++big;
      if (b->initial.color == 0xFF6464C8u) ++pairs;
    }
    EXPECT_EQ(big, c.bigFlashes);
    EXPECT_EQ(pairs, 2 * c.flashes);
    // Both sounds belong to the pairs. With a flash count of 0 the large flash comes silently, and
    // with a flash size of 0 the sounds still play.
    EXPECT_EQ(CueCount("ef108"), c.sounds ? 1 : 0);
    EXPECT_EQ(CueCount("ef112"), c.sounds ? 1 : 0);
    int frames = 0;
    // Whirl parts made during the run up to the flash are counted first; the loop adds the rest
    // until the revival ends.
    std::size_t wind = New("wind_00").size();
    while (!life.expired() && frames < 200) {
      run({Frames(1)});
      ++frames;
      wind += New("wind_00").size();
    }
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(wind, 20u);  // ten whirl ticks
  }
}

TEST_P(Heals, TheRevivalsFlashCountIsClamped) {
  // The count is truncated and held to 0 through 64: 3.7 gives 3, -3 gives 0 and 1e9 gives 64. NaN
  // gives 0. In C++ converting NaN or an out-of-range double to int is undefined, so the limits
  // have to apply before the conversion.
  struct case_t {
    double value;
    int count;
  } cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0}, {1e9, 64}, {-3.0, 0}, {3.7, 3}, {64.0, 64}};
  for (const case_t& c : cases) EXPECT_EQ(fx::RevivalFlashCount(c.value), c.count) << c.value;
  EffectRequest r = MakeEffectRequest(25, kAt, nullptr, 1.0f);
  // For id 25 the flash count arrives through param1, so an oversized request must meet the same
  // clamp on its way through the dispatcher.
  r.param1 = 1e9f;
  DispatchEffect(r);
  ASSERT_EQ(Effects<fx::CRevival>().size(), 1u);
  EXPECT_EQ(Effects<fx::CRevival>()[0]->flashes, 64);
}

// ---- composites ----

TEST_P(Heals, TheComboAuraStepsInTheSlowGroupInItsSubKindsColours) {
  // Sub-kind 9 has no colours of its own and expects those of sub-kind 0.
  struct case_t {
    int subKind;
    std::uint32_t a, b;
  } cases[] = {{0, 0x46A0A0A0u, 0x54808080u}, {1, 0x64C85050u, 0x78C83232u}, {7, 0x646464C8u, 0x783232C8u},
               {9, 0x46A0A0A0u, 0x54808080u}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.subKind);
    ClearEffects();
    fx::SpawnComboAura(kAt, 1.0f, c.subKind);
    // The spawn flag is global, so it must read 0 again once the call returns. The combo itself
    // keeps update mask 2.
    EXPECT_EQ(EffectSpawnFlag, 0);
    const auto combos = Effects<fx::CCombo>();
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_EQ(combos[0]->updateMask, 2u);
    EXPECT_EQ(combos[0]->colour, c.a);
    EXPECT_EQ(combos[0]->colour2, c.b);
  }
}

TEST_P(Heals, TheHealRainDropsSparklesAndHealsLater) {
  fx::SpawnHealRain(kAt, 1.0f, 3.0f);
  EXPECT_EQ(PartsTextured("ball_02").size(), 40u);
  EXPECT_EQ(PartsTextured("cross_01").size(), 40u);
  const auto heals = Effects<fx::CHealing>();
  ASSERT_EQ(heals.size(), 1u);
  // The heal is already registered but waits 0.3 s. It has no sparkles, so by the grades above it
  // closes without flashes.
  EXPECT_DOUBLE_EQ(heals[0]->elapsed, -0.3);
  EXPECT_EQ(heals[0]->colour, 0xA050F0u);
  EXPECT_EQ(heals[0]->sparkles, 0);
}

TEST_P(Heals, TheHealIdsBuildTheirGrades) {
  // Only the ids with six sparkles get a large flash, 3.6 times the request's size of 2.0, or 7.2.
  // The heal's height comes from param1, and its colour is stored without alpha.
  struct row_t {
    int id;
    std::uint32_t rgb;
    int sparkles;
    float particleScale;
  } rows[] = {{20, 0x6464C8u, 0, 0.9f}, {21, 0x6464C8u, 4, 1.0f}, {22, 0x6464C8u, 6, 1.0f}, {24, 0xA050F0u, 0, 0.9f},
              {91, 0xC86496u, 0, 0.9f}, {691, 0x50C810u, 4, 1.0f}, {692, 0x50C810u, 6, 1.0f}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.id);
    ClearEffects();
    EffectRequest q = MakeEffectRequest(r.id, kAt, nullptr, 2.0f);
    q.param1 = 5.0f;
    DispatchEffect(q);
    const auto heals = Effects<fx::CHealing>();
    ASSERT_EQ(heals.size(), 1u);
    EXPECT_EQ(heals[0]->colour, r.rgb);
    EXPECT_EQ(heals[0]->sparkles, r.sparkles);
    EXPECT_FLOAT_EQ(heals[0]->particleSize, r.particleScale);
    EXPECT_FLOAT_EQ(heals[0]->height, 5.0f);
    EXPECT_FLOAT_EQ(heals[0]->flashSize, r.sparkles == 6 ? 3.6f * 2.0f : 0.0f);
  }
}

// ---- fortune ----

TEST_P(Heals, TheFortuneBuildsItsPillarsOnItsFirstUpdateAfterItsDelay) {
  fx::SpawnFortune(kAt, 1.0f);
  const auto fortunes = Effects<fx::CFortune>();
  ASSERT_EQ(fortunes.size(), 3u);
  EXPECT_EQ(fortunes[1]->elapsed, -0.3);
  EXPECT_EQ(fortunes[2]->elapsed, -0.6);
  // The constructors build no pillars: each fortune does so in its first update once its delay is
  // over, and nothing has been updated yet.
  EXPECT_TRUE(PartsTextured("effect01").empty());
  run({Long(0.0)});
  EXPECT_EQ(New("effect01").size(), 2u);
  // The second fortune waits 0.3 s. 19 frames are 0.2969 s, one frame too few, and the 20th brings
  // the time to 0.3125 s.
  run({Frames(19)});  // 0.297 s
  EXPECT_TRUE(New("effect01").empty());
  run({Frames(1)});  // the second one's delay has run out
  const auto second = New("effect01");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0]->initial.color, 0x503232C8u);
  EXPECT_FLOAT_EQ(second[0]->initial.position[1], kAt[1] + 1.6f * 1.5f);
  EXPECT_EQ(second[0]->channels[CHANNEL_COLOR].fn, &fx::LerpValue4);
  EXPECT_FLOAT_EQ(second[0]->channels[CHANNEL_COLOR].a[0], 200.0f / 255.0f);
  // The third fortune still waits for its 0.6 s, so only two have sounded.
  EXPECT_EQ(CueCount("ef107"), 2);
}

TEST_P(Heals, TheFortuneMixesRaisedColoursAndShowersUntil04) {
  // A raise of 0.3 × 255, about 77, is added to each mixed channel and the sum is held at 255.
  // From 0xC8 (200) upwards that always saturates, and from black it leaves exactly 77. The mixed
  // row checks only the range between those ends, as its blend is random.
  struct case_t {
    const char* name;
    std::uint32_t a, b;
    std::uint32_t low, high;  // each channel's byte bounds
  } cases[] = {{"saturating", 0x50C8C8C8u, 0x50FFFFFFu, 0xFFu, 0xFFu},
               {"dark", 0x50000000u, 0x50000000u, 77u, 77u},  // 0.3 × 255
               {"mixed", 0x50C83232u, 0x50969632u, 77u, 0xFFu}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* fortune = new fx::CFortune(kAt, c.a, c.b, 0.8, 1.0f);
    const auto life = fortune->LifeToken();
    run({Long(0.0)});
    int frames = 0;
    while (!life.expired() && frames < 60) {
      run({Frames(1)});
      ++frames;
    }
    EXPECT_EQ(frames, 26);  // the first frame past 0.4 s
    const auto crosses = New("cross_00");
    // 0.390625 / 0.02 = 19.53, so 19 ticks fit before the last frame; that frame ends the effect
    // without adding a cross.
    EXPECT_EQ(crosses.size(), 19u);  // ticks of 0.02 s up to 0.390625 s
    for (CBillboard* x : crosses) {
      EXPECT_EQ(x->initial.color >> 24, 0xC8u);
      for (int k = 0; k < 3; ++k) {
        // The shift is 16, 8 and 0 for k = 0, 1 and 2, which picks red, green and blue in turn.
        const std::uint32_t byte = (x->initial.color >> (16 - 8 * k)) & 0xFFu;
        EXPECT_GE(byte, c.low);
        EXPECT_LE(byte, c.high);
      }
    }
  }
}

TEST_P(Heals, TheCrossSparkleBurstThrowsItsSparksToTheCamerasSide) {
  const float* eye = g_d3dApp->eye;
  fx::SpawnCrossSparkleBurst(kAt, 2.0f);
  int sparks = 0;
  for (CBillboard* b : PartsTextured("cross_00")) {
    auto* after = dynamic_cast<CBBAfter*>(b);
    // No update has run, so there can be no after-images yet and every cross_00 part must be a
    // CBBAfter, unlike in the bad-status test.
    ASSERT_NE(after, nullptr);
    ++sparks;
    // The interval is the double 0.10000000149. Neither 0.1 nor 0.1f widened to double is close
    // enough to pass this comparison.
    EXPECT_DOUBLE_EQ(after->spawnInterval, 0.10000000149);
    const float* to = b->channels[CHANNEL_POSITION].a;
    float dot = 0.0f;
    for (int k = 0; k < 3; ++k) dot += (to[k] - kAt[k]) * (eye[k] - kAt[k]);
    // A dot product of zero or more puts the spark's end point in the half-space facing the
    // camera; the small negative bound allows for float rounding.
    EXPECT_GE(dot, -1e-3f);
    const float reach = std::sqrt((to[0] - kAt[0]) * (to[0] - kAt[0]) + (to[1] - kAt[1]) * (to[1] - kAt[1]) +
                                  (to[2] - kAt[2]) * (to[2] - kAt[2]));
    EXPECT_GE(reach, 1.6f - 1e-4f);
    EXPECT_LE(reach, 2.8f + 1e-4f);
  }
  EXPECT_EQ(sparks, 32);
  EXPECT_EQ(PartsTextured("circle_11").size(), 1u);
}

// ---- drain orbs ----

bool RefuseBeams() { return true; }

TEST_P(Heals, AnOrbFliesToItsTargetAndEndsTheUpdateAfterArriving) {
  const float target[3] = {kAt[0] + 3.0f, kAt[1], kAt[2]};
  auto* orb = new fx::CDrain(kAt, target, 0.3f, 0xC82828B4u, 0x78283CFFu, 0xA05050B4u, 1.0);
  EXPECT_GT(orb->launch[1], 0.0f);  // leaves upward
  const auto life = orb->LifeToken();
  run({Long(0.0)});  // a frame time of 0 moves nothing and never arrives
  // The first update makes the beam, even with no time passed. Its pointer is kept in a local
  // because the orb will be destroyed before the beam is checked for the last time.
  ASSERT_NE(orb->beam, nullptr);
  CEffectBeam* beam = orb->beam;
  EXPECT_EQ(beam->heads.size(), 1u);
  EXPECT_EQ(beam->PointCount(), 1);
  EXPECT_EQ(orb->arrived, 0);
  EXPECT_FLOAT_EQ(orb->position[0], kAt[0]);
  int frames = 0, sparkles = 0;
  // Reading the orb in this condition is valid only because it outlives its arrival by one update;
  // the loop must stop on the very frame that sets arrived.
  while (!orb->arrived && frames < 200) {
    const int points = beam->PointCount();
    const float before[3] = {orb->position[0], orb->position[1], orb->position[2]};
    run({Frames(1)});
    ++frames;
    // A frame adds at most one point to the trail, and likewise at most one sparkle.
    EXPECT_LE(beam->PointCount() - points, 1);
    const std::size_t made = New("ball_02").size();
    EXPECT_LE(made, 1u);
    sparkles += static_cast<int>(made);
    if (!orb->arrived) {
      const float step = std::hypot(orb->position[0] - before[0], orb->position[1] - before[1],
                                    orb->position[2] - before[2]);
      EXPECT_GT(step, 0.0f);
      // The bound is 1.6 units per 1/60 s, scaled to a 1/64 s frame: 1.6 × 60 / 64 = 1.5. The
      // arriving frame is left out.
      EXPECT_LT(step, 1.6f * 60.0f / 64.0f);
    }
  }
  ASSERT_EQ(orb->arrived, 1);
  EXPECT_FLOAT_EQ(orb->position[0], target[0]);
  EXPECT_GT(sparkles, 0);
  EXPECT_FALSE(life.expired());  // it ends on the update after
  // The head fades out over the trail life from now on.
  EXPECT_EQ(beam->heads[0]->channels[CHANNEL_ALPHA].fn, fx::FadeAlpha);
  run({Frames(1)});
  EXPECT_TRUE(life.expired());
  // From here on the orb pointer dangles; the beam has its own life and stays registered to let
  // its trail fade.
  EXPECT_TRUE(Registered(beam));  // the beam outlives the orb
}

TEST_P(Heals, OneLongUpdateMakesOneSparkleAndATargetAtTheSourceArrivesAtOnce) {
  auto* orb = new fx::CDrain(kAt, kAt, 0.3f, 0xC82828B4u, 0x78283CFFu, 0xA05050B4u, 1.0);
  const auto life = orb->LifeToken();
  run({Long(0.0)});
  // With no distance to cover the orb arrives even in a frame of 0 s, but it still makes its beam
  // first and ends one update later.
  EXPECT_EQ(orb->arrived, 1);
  ASSERT_NE(orb->beam, nullptr);
  EXPECT_EQ(orb->beam->heads.size(), 1u);
  run({Long(0.0)});
  EXPECT_TRUE(life.expired());
  ClearEffects();
  // The target is 50 units off so that the orb cannot arrive in 0.2 s: at the speed bound used
  // above it covers at most 19.2.
  const float far[3] = {kAt[0] + 50.0f, kAt[1], kAt[2]};
  new fx::CDrain(kAt, far, 0.3f, 0xC82828B4u, 0x78283CFFu, 0xA05050B4u, 1.0);
  run({Long(0.0), Long(0.2)});  // nine sparkle steps crossed
  EXPECT_EQ(PartsTextured("ball_02").size(), 1u);
}

TEST_P(Heals, AnOrbWithoutItsBeamStaysAndTriesAgain) {
  const float target[3] = {kAt[0] + 6.0f, kAt[1], kAt[2]};
  auto* orb = new fx::CDrain(kAt, target, 0.3f, 0xC82828B4u, 0x78283CFFu, 0xA05050B4u, 1.0);
  // The refusal must be in place before the first update, since that is where the orb asks for its
  // beam.
  fx::SetDrainBeamRefusal(RefuseBeams);
  run({Long(0.0), Frames(5)});
  EXPECT_EQ(orb->beam, nullptr);
  // Without a beam the orb neither moves nor sparkles; it waits at its source and asks again in
  // each update.
  EXPECT_FLOAT_EQ(orb->position[0], kAt[0]);
  EXPECT_TRUE(PartsTextured("ball_02").empty());
  // The hook is global, not part of the orb, so it has to be taken off again. The very next update
  // then makes the beam and moves the orb.
  fx::SetDrainBeamRefusal(nullptr);
  run({Frames(1)});
  ASSERT_NE(orb->beam, nullptr);
  EXPECT_NE(orb->position[0], kAt[0]);  // flies on with its beam
}

TEST_P(Heals, TheVolleysDelayTheirOrbs) {
  const float target[3] = {kAt[0] + 3.0f, kAt[1], kAt[2]};
  fx::SpawnDrainBlue(kAt, target, 2.0f);
  auto orbs = Effects<fx::CDrain>();
  ASSERT_EQ(orbs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(orbs[i]->elapsed, -0.1 * static_cast<double>(i));
    EXPECT_FLOAT_EQ(orbs[i]->size, 0.6f);
    EXPECT_EQ(orbs[i]->trailColour, 0xC82828B4u);
  }
  // 30 frames are 0.469 s, past the 0.2 s delay of the third orb, so each orb has sounded ef048,
  // while ef104 comes once for the volley.
  run({Frames(30)});
  EXPECT_EQ(CueCount("ef048"), 3);
  EXPECT_EQ(CueCount("ef104"), 1);
  ClearEffects();
  fx::SpawnDrainSwarm(kAt, 0.5f, 4.0f, 2.0f, 2.0f);
  orbs = Effects<fx::CDrain>();
  ASSERT_EQ(orbs.size(), 6u);
  EXPECT_DOUBLE_EQ(orbs[5]->rate, 2.0);
  EXPECT_FLOAT_EQ(orbs[5]->size, 0.3f);
  // The swarm runs inward: this orb starts 2 units out and 2 units up and flies back to the point.
  EXPECT_FLOAT_EQ(orbs[5]->position[0], kAt[0] + 2.0f);
  EXPECT_FLOAT_EQ(orbs[5]->position[1], kAt[1] + 2.0f);
  EXPECT_FLOAT_EQ(orbs[5]->target[0], kAt[0]);
}

TEST_P(Heals, RisingMotesTakeTheSquaredFadedAlpha) {
  fx::SpawnRisingMotes(kAt, 0xC8643296u, 2.0f, 5);
  const auto motes = PartsTextured("ball_02");
  ASSERT_EQ(motes.size(), 120u);
  double latest = 0.0;
  for (CBillboard* m : motes) {
    EXPECT_EQ(m->initial.color, 0x5D643296u);  // floor(200² / 255) × 0.6 = 93
    latest = std::min(latest, m->elapsed);
  }
  EXPECT_DOUBLE_EQ(latest, -1.19);
  EXPECT_EQ(CueCount("ef077b"), 1);
}

// ---- poison, blindness, failed items ----

TEST_P(Heals, ThePoisonSmokesThenBubblesByItsOwnClock) {
  // The counts fit a tick of 0.04 s: 0.2 s gives 5 bursts and 0.56 s gives 14, after which ticks
  // bubble instead. The 0.1 s that follows holds two ticks, so 2 bubbles, and the full run to 1.2
  // s has 14 + 16 = 30 ticks.
  struct case_t {
    const char* name;
    std::vector<testsupport::FxStep> frames;
    int bursts, bubbles;
  } cases[] = {{"1/64 s frames", {Frames(80)}, 14, 16}, {"one 0.2 s frame", {Long(0.2)}, 5, 0},
               {"0.56 s then 0.1 s: both ticks bubble", {Long(0.56), Long(0.1)}, 14, 2}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto* poison = new fx::CBatPoison(kAt, 0xA032C832u, 0x7832C832u, 5, 1.0f, 0.6f);
    const auto life = poison->LifeToken();
    run({Long(0.0)});
    int smokes = 0, bubbles = 0;
    for (const testsupport::FxStep& step : c.frames)
      for (int i = 0; i < step.count && !life.expired(); ++i) {
        run({Long(step.seconds)});
        smokes += static_cast<int>(New("smoke_00").size());
        bubbles += static_cast<int>(New("bubble_00").size());
      }
    EXPECT_EQ(smokes, 3 * c.bursts);
    EXPECT_EQ(bubbles, c.bubbles);
    if (c.bubbles == 16) { EXPECT_TRUE(life.expired()); }
  }
}

TEST_P(Heals, TheFailedItemSoundsOnceAndSmokesFor12Seconds) {
  auto* fail = new fx::CBatFailItem(kAt, 0xA0B4B4B4u, 0x78B4B4B4u, 1.0f, 0.8f);
  const auto life = fail->LifeToken();
  run({Long(0.0)});
  int smokes = 0, frames = 0;
  while (!life.expired() && frames < 100) {
    run({Frames(1)});
    ++frames;
    smokes += static_cast<int>(New("smoke_00").size());
  }
  // 77 frames are 1.203 s, the first to pass 1.2 s. Sixty bursts of three smokes in that time make
  // one burst every 0.02 s.
  EXPECT_EQ(frames, 77);
  EXPECT_EQ(smokes, 3 * 60);
  for (const char* cue : {"ef072", "ef103", "ef098"}) EXPECT_EQ(CueCount(cue), 1) << cue;
}

TEST_P(Heals, TheBlindingSmokeBurstsAtOnceThenOnceAFrameUntilItsTenth) {
  DispatchEffect(MakeEffectRequest(365, kAt, nullptr, 1.0f));
  const auto blinds = Effects<fx::CBatBlind>();
  ASSERT_EQ(blinds.size(), 1u);
  const auto life = blinds[0]->LifeToken();
  const std::vector<testsupport::FxStep> frames = {Long(0.0), Long(0.0), Long(0.5), Long(0.05), Long(0.05)};
  // The first update bursts with no time passed, the second does not. The 0.5 s frame gives one
  // burst and drops the ones it missed, or the 0.05 s frame after it would burst as well. Each
  // burst is four smokes.
  const int expected[] = {1, 0, 1, 0, 1};
  for (std::size_t f = 0; f < frames.size(); ++f) {
    run({frames[f]});
    EXPECT_EQ(static_cast<int>(FreshEffects<fx::CSmoke>().size()), 4 * expected[f]) << "frame " << f;
  }
  // Three bursts have come so far, and seven frames of 0.1 s bring the tenth, with which the
  // effect ends.
  for (int i = 0; i < 7; ++i) {
    EXPECT_FALSE(life.expired());
    run({Long(0.1)});
  }
  EXPECT_TRUE(life.expired());
}

TEST_P(Heals, TheBallStreamRisesFromAFadedAlphaToItsColour) {
  for (std::uint32_t colour : {0xC832C832u, 0x0032C832u}) {
    SCOPED_TRACE(colour);
    ClearEffects();
    fx::SpawnBallStream(kAt, colour, 1.0f, 5, 0.2);
    const auto balls = PartsTextured("ball_02");
    ASSERT_EQ(balls.size(), 30u);
    double latest = 0.0;
    for (CBillboard* b : balls) {
      // The balls start at 60 percent of the colour's alpha, 200 × 0.6 = 120, and their channel
      // takes them to the full 200. A colour with alpha 0 stays at 0 throughout.
      EXPECT_EQ(b->initial.color >> 24, static_cast<std::uint32_t>((colour >> 24) * 0.6f));
      EXPECT_FLOAT_EQ(b->channels[CHANNEL_COLOR].a[3], static_cast<float>(colour >> 24) / 255.0f);
      latest = std::min(latest, b->elapsed);
    }
    // The longest delay is the stream's own 0.29 s plus the 0.2 s passed in.
    EXPECT_DOUBLE_EQ(latest, -(0.29 + 0.2));
  }
}

TEST_P(Heals, WindSwirlsMirrorAtRandomAndTheSpiralMakes120) {
  EXPECT_TRUE(fx::SpawnWindSwirl(kAt, 1.0f, 2.0f, 0.5f, 0.0f, 1.0, 0.0));
  const auto swirl = PartsTextured("wind_00");
  ASSERT_EQ(swirl.size(), 1u);
  const float* uv = swirl[0]->initial.uv;
  // These hold whether or not an axis is mirrored, since 0 to 1 and 1 to 0 both satisfy them, so
  // the test does not depend on the random draw.
  EXPECT_EQ(uv[0], 1.0f - uv[2]);
  EXPECT_EQ(uv[1], 1.0f - uv[3]);
  EXPECT_EQ(swirl[0]->channels[CHANNEL_POSITION].fn, fx::OrbitMotion);
  // The refusal hook is global; the earlier one is kept and put back so that the spiral below can
  // attach its parts.
  const AttachRefusal previous = SetAttachRefusal([](const CBillboard*) { return true; });
  EXPECT_FALSE(fx::SpawnWindSwirl(kAt, 1.0f, 2.0f, 0.5f, 0.0f, 1.0, 0.0));
  SetAttachRefusal(previous);
  ClearEffects();
  ClearCues();
  fx::SpawnWindSpiral(kAt, 1.0f, 4.0f, 0.0);
  EXPECT_EQ(PartsTextured("wind_00").size(), 120u);
  for (const char* cue : {"ef073", "ef810", "ef098"}) EXPECT_EQ(CueCount(cue), 1) << cue;
}

// ---- falling leaves ----

// Leaves offered to the vertex manager, and whether it refuses them.
int gLeavesOffered = 0;
// The hook in the test below captures nothing, so it can reach the count and this switch only as
// globals.
bool gRefuseLeaves = false;

TEST_P(Heals, TheLeafShowerThrowsTenPerMarkUpToItsLimit) {
  struct case_t {
    const char* name;
    int limit;
    bool refuse;
    std::vector<int> perFrame;  // leaves thrown by each 0.01 s frame
  } cases[] = {{"limit 13", 13, false, {0, 10, 3}},
               {"refused leaves count", 13, true, {0, 10, 3}},
               {"limit 0 ends on the first leaf", 0, false, {0, 1}}};
  // A mark comes every 0.01 s and throws up to ten leaves, so a limit of 13 gives 10 and then 3. A
  // refused leaf still uses up the limit, or the shower would never finish. The limit is tested
  // after a throw, so a limit of 0 still throws one leaf.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    new fx::CSakura("sakura", kAt, 0.5f, 0xD2FFFFFFu, 4.0f, c.limit, kAt[1], 2, true, 2.0, 0.0);
    gLeavesOffered = 0;
    gRefuseLeaves = c.refuse;
    const AttachRefusal previous = SetAttachRefusal([](const CBillboard*) {
      ++gLeavesOffered;
      return gRefuseLeaves;
    });
    int offered = 0;
    for (std::size_t f = 0; f < c.perFrame.size(); ++f) {
      EXPECT_EQ(Effects<fx::CSakura>().size(), 1u) << "frame " << f;
      // Starting with half a step keeps each frame's end midway between two marks, at 0.005, 0.015
      // and 0.025 s, where rounding cannot shift a throw into another frame.
      run({Long(f == 0 ? 0.005 : 0.01)});
      EXPECT_EQ(gLeavesOffered - offered, c.perFrame[f]) << "frame " << f;
      offered = gLeavesOffered;
    }
    SetAttachRefusal(previous);
    EXPECT_TRUE(Effects<fx::CSakura>().empty());
    EXPECT_EQ(New("sakura").size(), c.refuse ? 0u : static_cast<std::size_t>(offered));
  }
}

TEST_P(Heals, LeavesStartOneUnitOutAboveThePointAndGlideByTheirFlag) {
  for (bool glide : {true, false}) {
    SCOPED_TRACE(glide ? "glide" : "no glide");
    Restart();
    new fx::CSakura("maple", kAt, 0.5f, 0xE1FFFFFFu, 4.0f, 40, -1.0f, 2, glide, 2.0, 0.0);
    // 0.04 s covers four marks of ten leaves, exactly the limit of 40.
    run({Long(0.0), Long(0.04)});
    const auto leaves = New("maple");
    ASSERT_EQ(leaves.size(), 40u);
    for (CBillboard* b : leaves) {
      const float* p = b->initial.position;
      const float d = std::sqrt((p[0] - kAt[0]) * (p[0] - kAt[0]) + (p[1] - kAt[1]) * (p[1] - kAt[1]) +
                                (p[2] - kAt[2]) * (p[2] - kAt[2]));
      EXPECT_NEAR(d, 1.0f, 1e-5f);
      EXPECT_GE(p[1], kAt[1]);
      EXPECT_EQ(b->channels[CHANNEL_POSITION].fn, glide ? &fx::SwayGlideA : &fx::SwayGlideB);
      EXPECT_EQ(b->channels[CHANNEL_SIZE].fn, glide ? &fx::FlutterValueA : &fx::FlutterValueB);
      EXPECT_FLOAT_EQ(b->channels[CHANNEL_POSITION].b[1], -1.0f);  // rests on the floor
      EXPECT_LT(b->channels[CHANNEL_POSITION].phase, 100);
    }
  }
}

TEST_P(Heals, TheLeafIdsBuildTheirShowers) {
  // In these rows param1 sets the duration of ids 711 to 713, while 710 with 0 runs 2.0 s and
  // takes its delay from param2. For 586 param1 is the delay instead. Ids 392 and 393 spawn
  // several showers, the second 0.2 s after the first.
  struct row_t {
    int id;
    float number, emphasis;
    const char* texture;
    std::uint32_t colour;
    float size;
    int showers;
    double duration, firstDelay;
  } rows[] = {{710, 0.0f, 0.5f, "sakura", 0xD2FFFFFFu, 1.0f, 1, 2.0, 0.5},
              {711, 3.0f, 0.0f, "maple", 0xE1FFFFFFu, 1.6f, 1, 3.0, 0.0},
              {712, 1.0f, 0.0f, "ginkgo", 0xE1FFFFFFu, 1.4f, 1, 1.0, 0.0},
              {713, 1.0f, 0.0f, "plume", 0xD2FFFFFFu, 1.6f, 1, 1.0, 0.0},
              {586, 0.4f, 0.0f, "sakura", 0xF0643296u, 0.39999998f, 1, 1.5, 0.4},
              {392, 2.0f, 0.0f, "leaf00", 0xD2FFFFFFu, 0.5f, 2, 3.0, 0.0},
              {393, 2.0f, 0.0f, "leaf00", 0xD2FFFFFFu, 0.5f, 3, 3.0, 0.0}};
  const float target[3] = {4.0f, 6.0f, 1.0f};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.id);
    Restart();
    EffectRequest q = MakeEffectRequest(r.id, kAt, target, 2.0f);
    q.param1 = r.number;
    q.param2 = r.emphasis;
    DispatchEffect(q);
    const auto showers = Effects<fx::CSakura>();
    ASSERT_EQ(static_cast<int>(showers.size()), r.showers);
    // This reference is good only until the run at the end of the loop body, in which the shower
    // destroys itself.
    const fx::CSakura& e = *showers[0];
    EXPECT_STREQ(e.texture, r.texture);
    EXPECT_EQ(e.colour, r.colour);
    EXPECT_FLOAT_EQ(e.leafSize, r.size);
    EXPECT_DOUBLE_EQ(e.duration, r.duration);
    // The delay comes from a float, and 0.4f is not exactly 0.4 once widened, so the comparison
    // needs a tolerance.
    EXPECT_NEAR(-e.elapsed, r.firstDelay, 1e-6);
    if (r.showers > 1) { EXPECT_NEAR(-showers[1]->elapsed, 0.2, 1e-9); }
    if (r.id == 586) {
      // This id falls around the target and not the source; its floor lies 5 below the target's
      // height, 6 - 5 = 1.
      EXPECT_FLOAT_EQ(e.floorHeight, target[1] - 5.0f);
      EXPECT_EQ(e.glide, 0);
      EXPECT_FLOAT_EQ(e.position[0], target[0]);
    }
    if (r.id == 392) {
      EXPECT_EQ(e.limit, 26);  // trunc(1.3 × 2 × 10)
      EXPECT_FLOAT_EQ(e.position[1], kAt[1] + 2.0f);
      EXPECT_FLOAT_EQ(e.floorHeight, kAt[1]);
      EXPECT_EQ(Effects<fx::CHealing>().size(), 1u);
    }
    if (r.id == 393) {
      EXPECT_EQ(e.limit, 18);  // trunc(0.9 × 2 × 10)
      EXPECT_EQ(Effects<fx::CAreaHealing>().size(), 1u);
    }
    // Every shower runs out and ends.
    run({Long(0.0), Frames(120)});
    EXPECT_TRUE(Effects<fx::CSakura>().empty());
  }
}

TEST_P(Heals, GoldenTraces) {
  const std::vector<NamedBuilder> builders = {
      {"CHealing", [this] {
         new fx::CHealing(kAt, 1.0f, 0xC86464C8u, 6, 3.6f, 1.0f, 2.0f);
         run({Long(0.0), Long(0.02)});
       }},
      {"CAreaHealing", [this] {
         new fx::CAreaHealing(kAt, 1.0f, 1.2f, 2.0f, 2.0f);
         run({Long(0.0), Long(0.01)});
       }},
      {"CPointCure", [this] {
         new fx::CPointCure(kAt, 0xC8C85032u, true, 1.0f, 1.0f);
         // The times add up to 0.41 s, past the burst at 0.4 s, so the trace holds both the whirl
         // and the burst.
         run({Long(0.0), Long(0.03), Long(0.38)});
       }},
      {"CCureBadStatus", [this] {
         new fx::CCureBadStatus(kAt, 0xA032C832u, 2.0f, 1.0f);
         run({Long(0.0), Long(0.024)});
       }},
      {"SpawnCureRain", [] { fx::SpawnCureRain(kAt, 1.0f); }},
      {"CRevival", [this] {
         new fx::CRevival(kAt, 1, 1.0f, false, 1.0f);
         // 0.02 + 1.19 = 1.21 s, just past the flash at 1.2 s.
         run({Long(0.0), Long(0.02), Long(1.19)});
       }},
      {"SpawnHealRain", [] { fx::SpawnHealRain(kAt, 1.0f, 2.0f); }},
      {"SpawnFortune", [this] {
         fx::SpawnFortune(kAt, 1.0f);
         run({Long(0.0), Long(0.03)});
       }},
      {"SpawnCrossSparkleBurst", [] { fx::SpawnCrossSparkleBurst(kAt, 1.0f); }},
      {"SpawnDrainPurple2", [this] {
         const float to[3] = {kAt[0] + 4.0f, kAt[1] + 1.0f, kAt[2]};
         fx::SpawnDrainPurple2(kAt, to, 1.0f);
         run({Long(0.0), Long(0.05)});
       }},
      {"SpawnRisingMotesViolet", [] { fx::SpawnRisingMotesViolet(kAt, 1.0f); }},
      {"CBatPoison", [this] {
         new fx::CBatPoison(kAt, 0xA032C832u, 0x7832C832u, 5, 1.0f, 0.6f);
         // The steps reach 0.65 s, so the trace has smoke from the first 0.56 s and bubbles after
         // it.
         run({Long(0.0), Long(0.05), Long(0.6)});
       }},
      {"CBatFailItem", [this] {
         new fx::CBatFailItem(kAt, 0xA0C86432u, 0x78C86432u, 1.0f, 0.8f);
         run({Long(0.0), Long(0.03)});
       }},
      {"SpawnBallStream", [] { fx::SpawnBallStream(kAt, 0x7832C832u, 1.0f, 5, 0.0); }},
      {"SpawnPoisonPool", [] { fx::SpawnPoisonPool(kAt, 1.0f); }},
      {"SpawnWindSpiral", [] { fx::SpawnWindSpiral(kAt, 1.0f, 4.4f, 0.0); }},
      {"SpawnPoisonStrike", [] { fx::SpawnPoisonStrike(kAt, 1.0f); }},
      {"CSakura", [this] {
         new fx::CSakura("sakura", kAt, 0.5f, 0xD2FFFFFFu, 4.0f, 12, kAt[1], 2, true, 2.0, 0.0);
         run({Long(0.0), Long(0.01)});
       }},
      {"SpawnComboAura", [] { fx::SpawnComboAura(kAt, 1.0f, 3); }},
      {"SpawnImpactCombo", [] { fx::SpawnImpactCombo(kAt, 1.0f, 0.5f); }},
      {"SpawnMagicHitBlueSet", [] { fx::SpawnMagicHitBlueSet(kAt, 1.0f, 0.5f); }},
      {"SpawnMagicHitOrange", [] { fx::SpawnMagicHitOrange(kAt, 1.0f, 0.5f); }},
      {"SpawnMagicHitOrangeSet", [] { fx::SpawnMagicHitOrangeSet(kAt, 1.0f, 0.5f); }}};
  // The stored text depends on every argument and frame time in the table, so changing one changes
  // its trace.
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("data/effect/golden", "heals", TraceEach(builders)));
}

TEST_P(Heals, TheIdsBuiltHereAnswerOnTheBuiltCatalogue) {
  for (int id : {5, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25, 27, 28, 89, 91, 213, 214, 317, 366, 367, 368, 369, 370, 371,
                 29, 30, 31, 32, 33, 34, 35, 37, 72, 81, 82, 92, 360, 361, 362, 364, 365, 395, 582, 155, 311, 313, 314, 315, 316, 399, 566, 390, 392, 393, 416, 417, 418, 586, 589, 710, 711, 712, 713, 722, 515, 518, 523, 613, 614, 615, 630, 631, 685, 686, 687, 688, 689, 690, 691, 692}) {
    EffectRequest r = MakeEffectRequest(id, kAt, nullptr, 1.0f);
    r.param1 = 2.0f;
    DispatchEffect(r);
    run({Long(1.0 / 60.0)});
  }
  // Another 2.5 s lets delayed children start, so that whatever they log is in the lines read
  // below.
  run({Frames(160)});
  for (const std::string& l : lines) {
    const std::size_t p = l.find("not built yet: ");
    cat::Builder builder;
    // The marker is 15 characters long, and the name runs from there to the next space or line
    // end. With no such end the length becomes huge and substr stops at the end of the line. Names
    // that FindBuilder does not know are passed over.
    if (p != std::string::npos &&
        cat::FindBuilder(l.substr(p + 15, l.find_first_of(" \r\n", p + 15) - p - 15), &builder)) {
      // A builder logged as not built must not also claim to answer.
      EXPECT_FALSE(cat::BuiltAnswers(builder)) << l;
    }
  }
  for (const char* name : {"CHealing", "CPointCure", "CCureBadStatus", "CRevival", "SpawnAreaHealing", "SpawnCureRain"}) {
    cat::Builder builder;
    // The ASSERT stops the test before a builder that was never filled in is used.
    ASSERT_TRUE(cat::FindBuilder(name, &builder)) << name;
    EXPECT_TRUE(cat::BuiltAnswers(builder)) << name;
  }
}

// TEST_P bodies run only through an instantiation; this one gives them the Null backend, which
// suits tests that read objects and cues rather than pixels.
INSTANTIATE_TEST_SUITE_P(Null, Heals, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
