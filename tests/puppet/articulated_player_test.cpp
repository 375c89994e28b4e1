// The articulated player: creation, finding animations, the clock with its
// slices, loops and end hooks.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/puppet/articulated_fixture.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using articulated::CArticulated;
using namespace catest;

// Pack "alpha": walk (20 fps, 10 frames), run (1 fps, 1 frame), empty (0
// frames); pack "beta": walk, jump; pack "jump": leap alone.
std::vector<std::string> ThreePacks() {
  // The names overlap: walk is in two packs, and jump is both an animation of beta and the name of
  // a pack. The lookup rules are told apart by these clashes.
  const std::string part = Part("p", 0, -1);
  return {Pack("alpha", part, Anime("walk", 20, 10) + Anime("run", 1, 1) + Anime("empty", 30, 0)),
          Pack("beta", part, Anime("walk", 10, 10) + Anime("jump", 10, 5)),
          Pack("jump", part, Anime("leap", 10, 20))};
}

class ArticulatedPlayerTest : public ArticulatedTest {};

TEST_F(ArticulatedPlayerTest, CreateFindsTheFirstAnimationAndStartsItLooping) {
  auto figure = Make("three", ThreePacks());
  ASSERT_TRUE(figure);
  // Create only marks the start; playing turns true in the first Advance.
  EXPECT_TRUE(figure->cursor.pendingStart);
  EXPECT_FALSE(figure->cursor.playing);
  EXPECT_EQ(figure->cursor.animation->name, "walk");
  figure->Advance(0.62);  // past the end of a 0.5 s animation: it loops
  EXPECT_TRUE(figure->cursor.playing);
  EXPECT_TRUE(figure->cursor.loop);
  // 0.62 s less one round of 0.5 s leaves 0.12 s, and 0.12 * 20 fps = 2.4 gives frame 2.
  EXPECT_NEAR(figure->cursor.time, 0.12, 1e-12);
  EXPECT_EQ(figure->cursor.frame, 2);
}

TEST_F(ArticulatedPlayerTest, CreateLogsAndFailsCleanly) {
  testsupport::LogCapture log;
  EXPECT_FALSE(CArticulated::Create(nullptr));
  EXPECT_FALSE(CArticulated::Create(""));
  EXPECT_TRUE(log.contains("articulated::CArticulated::Create: error: path is null.")) << log.utf8();
  log.clear();
  EXPECT_FALSE(CArticulated::Create("nothing"));
  // Neither ".capj" nor ".bpj" exists: the fallback is what was tried.
  EXPECT_TRUE(log.contains("articulated::shared::GetProject: error: Articulated project load error. \"" +
                           (dir.path() / "articulated/nothing.bpj").string() + "\""))
      << log.utf8();
  // A ".bpj" is read by the same loader, and fails cleanly when not XML.
  dir.write("articulated/old0.caap", ThreePacks()[0]);
  // No old.capj exists, so the lookup falls through to this file.
  dir.write("articulated/old.bpj", Project({"old0.caap"}));
  auto old = CArticulated::Create("old");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->cursor.pack->name, "alpha");
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  dir.write("articulated/bin.bpj", std::string("\x01\x02\x03\x00 binary", 10));
  // Drops the earlier failures, so the line found below must belong to "bin".
  log.clear();
  EXPECT_FALSE(CArticulated::Create("bin"));
  EXPECT_TRUE(log.contains("Articulated project load error.")) << log.utf8();
}

TEST_F(ArticulatedPlayerTest, PlayersShareTheProjectByAnySpelling) {
  // Held to the end of the test. The cache shares a project just as long as a player still owns
  // it.
  auto a = Make("three", ThreePacks());
  auto b = CArticulated::Create((dir.path() / "articulated/./THREE.capj").string().c_str());
  auto c = CArticulated::Create("Three");
  ASSERT_TRUE(a && c);
  // Differs from the first name in letter case alone and still finds the loaded project.
  EXPECT_EQ(a->Project, c->Project);
  // The upper-cased absolute spelling names no file on this system.
  EXPECT_TRUE(!b || b->Project == a->Project);
}

TEST_F(ArticulatedPlayerTest, FindAnimationRules) {
  auto figure = Make("three", ThreePacks());
  ASSERT_TRUE(figure);
  const auto& packs = figure->Project->animePacks;
  articulated::CaAnimePack* alpha = packs[0].get();
  articulated::CaAnimePack* beta = packs[1].get();
  articulated::CaAnimePack* jump = packs[2].get();
  // Pack and animation are checked apart because a lookup can succeed by half: "beta:run" returns
  // the pack beta with a null animation, while "gamma:walk" returns null for both.
  struct Case {
    const char* name;
    articulated::CaAnimePack* pack;
    const articulated::CaAnimation* animation;
  } cases[] = {
      {"beta:walk", beta, &beta->animations[0]},
      {"BETA:Jump", beta, &beta->animations[1]},
      {"beta:run", beta, nullptr},  // a found pack without it
      {"gamma:walk", nullptr, nullptr},
      {"walk", alpha, &alpha->animations[0]},  // the current pack first
      {"wAlK", alpha, &alpha->animations[0]},
      {"jump", jump, &jump->animations[0]},    // a one-animation pack of that name
      {"leap", jump, &jump->animations[0]},    // project order
      {"nothing", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = figure->FindAnimation(c.name);
    EXPECT_EQ(found.first, c.pack);
    EXPECT_EQ(found.second, c.animation);
  }
  ASSERT_TRUE(figure->Play(figure->FindAnimation("beta:walk"), 0, false));
  // Play made beta the current pack, so the bare name now means beta's walk and no longer alpha's.
  EXPECT_EQ(figure->FindAnimation("walk").first, beta);
  // A null pair is refused and leaves the cursor where it was.
  EXPECT_FALSE(figure->Play({nullptr, nullptr}, 0, true));
  EXPECT_EQ(figure->cursor.pack, beta);
}

// Advance(1.0) on walk (0.5 s, not looping) with the hooks of each row.
TEST_F(ArticulatedPlayerTest, ClockSlicesEndHooksAndChains) {
  auto figure = Make("three", ThreePacks());
  ASSERT_TRUE(figure);
  const auto walk = figure->FindAnimation("walk");
  const auto leap = figure->FindAnimation("leap");  // 2 s
  enum Hook { kNone, kStop, kChain };
  for (Hook hook : {kNone, kStop, kChain}) {
    SCOPED_TRACE(static_cast<int>(hook));
    std::vector<double> leftovers;
    // Removes the hook of the previous row, since the same player runs through all three.
    figure->EndHook = nullptr;
    if (hook != kNone) {
      // hook is captured by value because it changes with the loop; leftovers is a reference so
      // that the test can read what was passed in.
      figure->EndHook = [&, hook](const std::shared_ptr<CArticulated>& self, double leftover) {
        EXPECT_EQ(self, figure);
        leftovers.push_back(leftover);
        // Starting an animation inside the hook replaces the one that just ended, and the rest of
        // the same Advance runs on it.
        if (hook == kChain) self->Play(leap, 0, true);
      };
    }
    ASSERT_TRUE(figure->Play(walk, 0, false));
    figure->Advance(1.0);
    if (hook == kNone) {
      EXPECT_FALSE(figure->cursor.playing);
      // The time stops at the last double below 0.5. At 0.5 itself the frame would be 0.5 * 20 =
      // 10, one past the last frame, 9.
      EXPECT_EQ(figure->cursor.time, std::nextafter(0.5, 0.0));
      EXPECT_EQ(figure->cursor.frame, 9);
      continue;
    }
    ASSERT_EQ(leftovers.size(), 1u);
    // Advance cuts the step into slices of 1/15 s. Seven slices reach 0.467 s and the eighth 0.533
    // s, which leaves about 0.033 s for the hook.
    EXPECT_NEAR(leftovers[0], 8.0 / 15.0 - 0.5, 1e-12);  // the eighth slice passed the end
    if (hook == kStop) {
      EXPECT_FALSE(figure->cursor.playing);
      EXPECT_EQ(figure->cursor.animation, walk.second);
      EXPECT_EQ(figure->cursor.frame, 9);
    } else {
      EXPECT_TRUE(figure->cursor.playing);
      EXPECT_EQ(figure->cursor.animation, leap.second);
      // Eight of the fifteen slices went to walk, so seven are left for leap. The leftover is not
      // added by itself. Frame: 0.467 * 10 = 4.67, cut to 4.
      EXPECT_NEAR(figure->cursor.time, 7.0 / 15.0, 1e-9);
      EXPECT_EQ(figure->cursor.frame, 4);
    }
  }
}

TEST_F(ArticulatedPlayerTest, StartTimesDurationsAndSpeeds) {
  auto figure = Make("three", ThreePacks());
  ASSERT_TRUE(figure);
  const auto run = figure->FindAnimation("run");  // 1 s
  // A looping start wraps: 1.25 s into a 1 s animation is 0.25 s.
  ASSERT_TRUE(figure->Play(run, 1.25, true));
  EXPECT_DOUBLE_EQ(figure->cursor.time, 0.25);
  EXPECT_TRUE(figure->cursor.playing);
  // Without looping the same start is held at the end, 1.0, and the player is stopped from the
  // outset, though Play still returns true.
  ASSERT_TRUE(figure->Play(run, 1.25, false));
  EXPECT_EQ(figure->cursor.time, 1.0);
  EXPECT_FALSE(figure->cursor.playing);

  ASSERT_TRUE(figure->Play(figure->FindAnimation("empty"), 0, true));
  EXPECT_EQ(figure->cursor.lastFrame, 0);
  // The smallest normal double instead of 0: an animation without frames keeps a positive
  // duration.
  EXPECT_EQ(figure->cursor.duration, 2.2250738585072014e-308);
  figure->Advance(0.5);
  EXPECT_EQ(figure->cursor.frame, 0);

  ASSERT_TRUE(figure->Play(figure->FindAnimation("leap"), 0.5, true));
  // Zero and negative speeds both hold the clock; there is no playing backwards.
  for (double speed : {0.0, -1.0}) {
    figure->cursor.speed = speed;
    figure->Advance(0.25);
    EXPECT_EQ(figure->cursor.time, 0.5) << speed;
  }
  figure->cursor.speed = 2.0;
  // 0.25 s at double speed adds 0.5 s to the 0.5 s where the clock stood.
  figure->Advance(0.25);
  EXPECT_DOUBLE_EQ(figure->cursor.time, 1.0);
  // A disabled cursor keeps its time even with the speed still at 2.
  figure->cursor.enabled = false;
  figure->Advance(0.25);
  EXPECT_DOUBLE_EQ(figure->cursor.time, 1.0);
}

TEST_F(ArticulatedPlayerTest, OutOfRangeDepthMeasuresNothingWhileTheClockRuns) {
  dir.write("articulated/one0.caap",
            Pack("one", Part("p", 0, -1),
                 Anime("a", 10, 10, PartAnime("p", Attr("CELL", CellKey(0, "a")) + Attr("HIDE", Key(0, "0"))))));
  dir.write("articulated/one.capj", Project({"one0.caap"}));
  auto figure = CArticulated::Create("one");
  ASSERT_TRUE(figure);
  figure->placement.position[0] = 100;
  figure->placement.position[1] = 50;
  // 1.5 is out of range for the depth and the 0.5 set later is inside it. The x and y of the
  // position stay the same for both measurements.
  figure->placement.position[2] = 1.5f;
  figure->Advance(0.35);
  // 0.35 * 10 = 3.5 gives frame 3: the clock does not depend on the depth.
  EXPECT_EQ(figure->cursor.frame, 3);
  float bounds[4];
  figure->GetBounds(bounds, nullptr, {});
  // With nothing measured the rectangle shrinks to the position itself.
  EXPECT_EQ(bounds[0], 100);
  EXPECT_EQ(bounds[3], 50);
  EXPECT_TRUE(figure->decoder.decodeDirty);  // nothing evaluated
  figure->placement.position[2] = 0.5f;
  figure->GetBounds(bounds, nullptr, {});
  EXPECT_FALSE(figure->decoder.decodeDirty);
  // Cell a is 16 x 8, centred on the position.
  EXPECT_EQ(bounds[0], 92.5f);
  // Half of 16 x 8 around (100, 50) gives 92 to 108 and 46 to 54. The result lies half a pixel
  // further on both axes, and its size is still 16 x 8.
  EXPECT_EQ(bounds[1], 46.5f);
  EXPECT_EQ(bounds[2], 108.5f);
  EXPECT_EQ(bounds[3], 54.5f);
}

TEST_F(ArticulatedPlayerTest, APreAdvanceHookThatDropsTheLastOwnerEndsTheStep) {
  auto figure = Make("three", ThreePacks());
  ASSERT_TRUE(figure);
  std::weak_ptr<CArticulated> watch = figure;
  std::shared_ptr<CArticulated>* owner = &figure;
  // The hook holds a plain pointer to the test's owner. A captured shared_ptr would make the
  // player own itself, and it would never expire.
  figure->PreAdvanceHook = [owner](const std::shared_ptr<CArticulated>&, double) { owner->reset(); };
  CArticulated* raw = figure.get();
  // Called through raw because figure is emptied during the call. Afterwards raw may dangle, so
  // only watch is asked.
  raw->Advance(0.1);
  EXPECT_TRUE(watch.expired());
}

}  // namespace VARUNE_TEST_NS
