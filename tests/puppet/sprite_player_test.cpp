// The sprite player: starting, advancing, moves, looping, callbacks and the
// program-wide pass.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/puppet/sprite_fixture.h"

namespace VARUNE_TEST_NS {

using spritetest::SpriteHolder;

// The tests start sprites with 0x8 for running, which the player clears when it stops, 0x10 added
// to loop, 0x2 and 0x4 to mirror moves, and 0x1 to be shown. Advance takes seconds and returns
// false when a callback answered 0.
class SpritePlayerTest : public spritetest::SpriteTest {
 protected:
  // A sprite of one animation "a" with the script, started with the flags.
  ISprite* Start(const std::string& version, const std::string& script, int flags, double start = 0) {
    // A file of its own: sprites of one path share their data.
    const std::string name = "p" + std::to_string(++files);
    // Only frame 0 has a part. The player still steps through the other frame numbers, and
    // currentFrame is what the tests read. The caller deletes the sprite.
    Write(name, "version " + version + "\ntexture t.png 0\npart 0 0 0 0 8 8 0 0\nanim a " + script + "\n");
    ISprite* s = ISprite::Create(name.c_str(), 1);
    EXPECT_NE(s, nullptr);
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so null is kept out by hand.
    if (s) {
      EXPECT_TRUE(s->SetAnimationByName("a", flags, start));
    }
    return s;
  }
  int files = 0;
};

TEST_F(SpritePlayerTest, FramesFollowTheirDurationDividedBySpeed) {
  SpriteHolder s(Start("SPA4", "s50 p0-3 p7", 0x8));
  // The first frame of a list shows at once.
  EXPECT_EQ(s->currentFrame, 0);
  // The times add up to 0.049, 0.051, 0.100, 0.102, 0.152, 0.192 and 0.201. Each frame lasts 0.05
  // s, so the first list ends at 0.2 s and frame 7 appears just after it.
  struct Step {
    double dt;
    int frame;
  } table[] = {{0.049, 0}, {0.002, 1}, {0.049, 1}, {0.002, 2}, {0.05, 3}, {0.04, 3}, {0.009, 7}};
  for (const Step& step : table) {
    EXPECT_TRUE(s->Advance(step.dt));
    EXPECT_EQ(s->currentFrame, step.frame) << step.dt;
  }
  SpriteHolder fast(Start("SPA4", "s50 p0-3", 0x8));
  fast->speed = 2;
  // 0.026 s at double speed count as 0.052 s, just past the first frame. totalTime holds the
  // scaled time.
  EXPECT_TRUE(fast->Advance(0.026));
  EXPECT_EQ(fast->currentFrame, 1);
  EXPECT_NEAR(fast->totalTime, 0.052, 1e-9);
}

TEST_F(SpritePlayerTest, LoopingWrapsWithinOneAdvanceAndCarriesTheLeftover) {
  SpriteHolder s(Start("SPA4", "s50 p0-1 p2", 0x18));
  EXPECT_TRUE(s->Advance(0.16));  // the script lasts 0.15 s
  EXPECT_EQ(s->currentFrame, 0);
  // 0.16 - 0.15 leaves 0.01 s, which goes into the new round: 0.041 s more make 0.051 and reach
  // frame 1.
  EXPECT_NEAR(s->listTime, 0.01, 1e-9);
  EXPECT_NEAR(s->totalTime, 0.01, 1e-9);
  EXPECT_TRUE(s->flags & 0x8);
  EXPECT_TRUE(s->Advance(0.041));
  EXPECT_EQ(s->currentFrame, 1);
}

TEST_F(SpritePlayerTest, NonLoopingStopsOnItsLastFrame) {
  SpriteHolder s(Start("SPA4", "p0-2", 0x8));
  EXPECT_TRUE(s->Advance(1.0));
  EXPECT_EQ(s->currentFrame, 2);
  EXPECT_FALSE(s->flags & 0x8);
  // Advancing a stopped sprite is no error: it returns true and changes no frame.
  EXPECT_TRUE(s->Advance(1.0));
  EXPECT_EQ(s->currentFrame, 2);
}

TEST_F(SpritePlayerTest, StartTimeBeyondTheFirstListShowsItsLastFrame) {
  // The first list lasts 4 * 0.05 = 0.2 s. A start at 0.25 does not run on into the second list
  // but stays on frame 3.
  SpriteHolder s(Start("SPA4", "s50 p0-3 p7,8", 0x18, 0.25));
  EXPECT_EQ(s->currentFrame, 3);
}

TEST_F(SpritePlayerTest, ZeroDurationLoopEndsItsCatchUp) {
  SpriteHolder s(Start("SPA4", "s0 p1-3", 0x18));
  // A round that takes no time never uses up the time to catch up on, so the loop has to give up
  // after showing its last frame.
  EXPECT_TRUE(s->Advance(0.1));
  EXPECT_EQ(s->currentFrame, 3);
  EXPECT_TRUE(s->Advance(10.0));
  EXPECT_EQ(s->currentFrame, 3);
  // The same case without a single frame: a looping script with nothing but a duration.
  SpriteHolder empty(Start("SPX4", "s20", 0x18));
  EXPECT_TRUE(empty->Advance(0.5));
}

TEST_F(SpritePlayerTest, SpaMovesAreTruncatedPerStep) {
  // m10,0 over four frames: 2.5 per step, 2 px each when applied one by one.
  SpriteHolder s(Start("SPA4", "p0-3 m10,0 p9", 0x8));
  EXPECT_EQ(s->x, 2.0f);
  // The start has already taken the first step, so three more make 4 * 2 = 8, not the 10 of the
  // script.
  for (int i = 1; i < 4; ++i) s->Advance(0.021);
  EXPECT_EQ(s->x, 8.0f);
  // Mirrored: to the left.
  SpriteHolder m(Start("SPA4", "p0-3 m10,-6", 0x8 | 0x2 | 0x4));
  EXPECT_EQ(m->x, -2.0f);
  EXPECT_EQ(m->y, 1.0f);
  // Steps left over when the list is no longer walked are applied at once:
  // 4 x 2.5 = 10, then the next list takes its first step of 2.
  SpriteHolder once(Start("SPA4", "p0-3 m10,0 p9", 0x8));
  // Sets by hand the state of a list that was left with none of its four steps taken.
  once->inList = 0;
  once->moveStepsDone = 0;
  once->x = 0;
  once->Advance(0.081);
  EXPECT_EQ(once->x, 12.0f);
  EXPECT_EQ(once->currentFrame, 9);
}

TEST_F(SpritePlayerTest, SpxMovesGoToTheMoveOffset) {
  SpriteHolder s(Start("SPX4", "p0-3 m1,2,-4", 0x8));
  s->Advance(1.0);
  // The move is the total over the list: four steps of 0.25 make 1, with no truncation as in SPA
  // files. The sprite's own position stays as it was.
  EXPECT_FLOAT_EQ(s->moveX, 1.0f);
  EXPECT_FLOAT_EQ(s->moveY, 2.0f);
  EXPECT_FLOAT_EQ(s->moveZ, -4.0f);
  EXPECT_EQ(s->x, 0.0f);
}

struct Events {
  std::vector<int> seen;
  int answer = 1;
  int stopAt = -1;
};
int RecordEvent(ISprite*, std::uint8_t event, void* user) {
  auto* e = static_cast<Events*>(user);
  // Recorded before the answer is chosen, so the event that stops the sprite is in the list too.
  e->seen.push_back(event);
  return event == e->stopAt ? 0 : e->answer;
}

TEST_F(SpritePlayerTest, LargeStepsFireEventsInOrderAndApplyAllMoves) {
  Write("p", "version SPA4\ntexture t.png 0\nanim a p0-3 m8,4 p4,a,b,5 c\n");
  SpriteHolder s(ISprite::Create("p", 1));
  ASSERT_NE(s.get(), nullptr);
  Events events;
  s->eventCallback = RecordEvent;
  s->eventUser = &events;
  // The callback is in place before the start, because starting can already pass events.
  ASSERT_TRUE(s->SetAnimationByName("a", 0x8, 0));
  // One call runs through the whole script. The letters a, b and c arrive as 0, 1 and 2, whether
  // they stand in a list or alone.
  EXPECT_TRUE(s->Advance(5.0));
  EXPECT_EQ(events.seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(s->currentFrame, 5);
  // 4 steps of (2, 1) in the first list, 2 steps in the second.
  EXPECT_EQ(s->x, 12.0f);
  EXPECT_EQ(s->y, 6.0f);
  EXPECT_FALSE(s->flags & 0x8);
}

TEST_F(SpritePlayerTest, EventAnsweringZeroStopsTheSprite) {
  Write("p", "version SPA4\ntexture t.png 0\nanim a p0,a,1,b,2\n");
  SpriteHolder s(ISprite::Create("p", 1));
  ASSERT_NE(s.get(), nullptr);
  Events events;
  events.stopAt = 1;
  s->eventCallback = RecordEvent;
  s->eventUser = &events;
  ASSERT_TRUE(s->SetAnimationByName("a", 0x18, 0));
  EXPECT_TRUE(s->Advance(0.021));
  EXPECT_EQ(events.seen, (std::vector<int>{0}));
  EXPECT_FALSE(s->Advance(0.021));  // event "b" (1) answers 0
  EXPECT_EQ(events.seen, (std::vector<int>{0, 1}));
  EXPECT_FALSE(s->flags & 0x8);
  const int frame = s->currentFrame;
  // Once stopped the sprite is idle, so Advance returns true again. False belongs only to the call
  // in which the event answered 0.
  EXPECT_TRUE(s->Advance(1.0));
  EXPECT_EQ(s->currentFrame, frame);
  // Stopped during the start: SetAnimation reports it.
  events.stopAt = 0;
  EXPECT_FALSE(s->SetAnimationByName("a", 0x18, 0.05));
}

struct Ends {
  int calls = 0;
  int answer = 0;
};
int RecordEnd(ISprite*, double, void* user) {
  auto* e = static_cast<Ends*>(user);
  ++e->calls;
  return e->answer;
}

TEST_F(SpritePlayerTest, EndAnsweringZeroIsAskedAgain) {
  SpriteHolder s(Start("SPA4", "p0,1", 0x18));
  Ends ends;
  s->endCallback = RecordEnd;
  s->endUser = &ends;
  // The two frames are over within 0.05 s. While the answer is 0 the sprite neither loops nor
  // forgets its end, so the next Advance asks again; 1 lets the loop go on.
  EXPECT_FALSE(s->Advance(0.05));
  EXPECT_EQ(ends.calls, 1);
  EXPECT_FALSE(s->Advance(0.05));
  EXPECT_EQ(ends.calls, 2);
  ends.answer = 1;
  EXPECT_TRUE(s->Advance(0.05));
  EXPECT_EQ(ends.calls, 3);
  EXPECT_TRUE(s->flags & 0x8);
}

struct Killer {
  ISprite* victim = nullptr;
};
int KillOther(ISprite*, double, void* user) {
  auto* k = static_cast<Killer*>(user);
  delete k->victim;
  // The callback runs on every later pass as well, and a null victim makes the second delete
  // harmless.
  k->victim = nullptr;
  return 1;
}

// The sprites are plain pointers because the callback of a deletes b in the middle of the pass,
// which must then go on without touching b.
TEST_F(SpritePlayerTest, UpdateAllSkipsOwnerAdvancedAndDestroyedSprites) {
  ISprite* a = Start("SPA4", "s50 p0-3", 0x18);
  ISprite* owned = Start("SPA4", "s50 p0-3", 0x18);
  ISprite* b = Start("SPA4", "s50 p0-3", 0x18);
  owned->ownerAdvanced = 1;
  Killer killer{b};
  a->timeCallback = KillOther;
  a->timeUser = &killer;
  a->drawn = owned->drawn = 1;
  ISprite::UpdateAll(0.06);
  EXPECT_EQ(killer.victim, nullptr);
  EXPECT_EQ(a->currentFrame, 1);
  EXPECT_EQ(owned->currentFrame, 0);
  // The pass clears the drawn mark of owner-advanced sprites too, although it does not advance
  // them.
  EXPECT_EQ(a->drawn, 0);
  owned->drawn = 1;
  ISprite::UpdateAll(0);  // clears the drawn marks only
  EXPECT_EQ(owned->drawn, 0);
  EXPECT_EQ(a->currentFrame, 1);
  delete a;
  delete owned;
}

TEST_F(SpritePlayerTest, TheFrameStepDrawsOnlyShownSprites) {
  ISprite* shown = Start("SPA4", "p0", 0x19);
  ISprite* hidden = Start("SPA4", "p0", 0x18);
  ISprite* owned = Start("SPA4", "p0", 0x19);
  ISprite* done = Start("SPA4", "p0", 0x19);
  ISprite empty;
  empty.flags = 0x1;
  owned->ownerAdvanced = 1;
  done->drawn = 1;
  // Had it been drawn again, its rectangle would lie near 500. A right side of 0 shows that no
  // drawing took place.
  done->x = 500;
  ISprite::DrawShown();
  EXPECT_EQ(shown->drawn, 1);
  EXPECT_EQ(hidden->drawn, 0);
  EXPECT_EQ(owned->drawn, 0);
  RECT r;
  done->GetRect(&r);
  EXPECT_EQ(r.right, 0) << "not drawn again";
  EXPECT_EQ(empty.drawn, 0);
  for (ISprite* s : {shown, hidden, owned, done}) delete s;
}

TEST_F(SpritePlayerTest, NeedsFiltering) {
  ISprite s;
  EXPECT_FALSE(s.NeedsFiltering());
  s.x = 1.5f;
  EXPECT_TRUE(s.NeedsFiltering());
  // Back to a whole number, so that the scale alone has to ask for filtering.
  s.x = 1;
  s.scaleY = 2;
  EXPECT_TRUE(s.NeedsFiltering());
}

}  // namespace VARUNE_TEST_NS
