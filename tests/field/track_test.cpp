// Motion tracks: interpolating keys from the base with a running base,
// one-shot keys firing once, the end key, zero durations, script curves and
// tracks of objects that are gone.
#include <lua.hpp>

#include <cmath>
#include <limits>

#include "script/LuaScript.h"
#include "tests/field/field_fixture.h"

namespace VARUNE_TEST_NS {

using namespace olvast;

// Marks a component that a key leaves alone: the blend keeps the base value there instead of
// moving towards a target.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fills just the timing and the first three values. A fourth value, a curve name or the payload of
// a one-shot key has to be set on the result.
TrackKey Key(int kind, double start, double duration, float x = kNaN, float y = kNaN, float z = kNaN) {
  TrackKey k;
  k.kind = kind;
  k.start = start;
  k.duration = duration;
  k.values[0] = x;
  k.values[1] = y;
  k.values[2] = z;
  return k;
}

// An object that records its animation requests.
class Actor : public CObject {
 public:
  Actor() : CObject(ObjectDesc{}) {}
  void ResetAnimation() override { calls.push_back("reset"); }
  void SetAnimation(const char* name, bool loop, double start) override {
    char text[96];
    // Two decimals turn the start time into text that compares exactly, so 0.7 - 0.5 reads "0.20"
    // despite rounding. A longer text would be cut at the buffer's end.
    std::snprintf(text, sizeof text, "%s %d %.2f", name, loop ? 1 : 0, start);
    calls.push_back(text);
  }
  std::vector<std::string> calls;
};

class Tracks : public ::testing::Test {
 protected:
  // Objects, tracks and field settings are global, so they are reset on both sides of a test.
  void SetUp() override { fieldtest::ResetFieldState(); }
  void TearDown() override { fieldtest::ResetFieldState(); }
  // The global list becomes a second owner. Dropping the returned pointer alone therefore does not
  // end the object's life.
  std::shared_ptr<Actor> Listed() {
    auto a = std::make_shared<Actor>();
    ObjectList().push_back(a);
    return a;
  }
};

TEST_F(Tracks, PositionKeysBlendFromTheBaseAndALaterKeyStartsFromTheEarlierTarget) {
  auto a = Listed();
  a->SetPosition(0.0f, 3.0f, 0.0f);
  // Halfway through the two seconds x is 0 + (10 - 0) × 0.5 = 5.
  AddObjectTrack(a, {Key(kTrackPosition, 0.0, 2.0, 10.0f, kNaN, 0.0f)});
  EXPECT_TRUE(StepObjectTrack(a, 1.0));
  EXPECT_FLOAT_EQ(a->position.x, 5.0f);
  EXPECT_EQ(a->position.y, 3.0f) << "a NaN target keeps the base";
  RemoveObjectTrack(a.get());
  a->SetPosition(0.0f, 0.0f, 0.0f);
  // At time 1 the first key has x at 5, but the second blends from that key's target 10. Blending
  // from the current 5 would give 12.5.
  AddObjectTrack(a, {Key(kTrackPosition, 0.0, 2.0, 10.0f), Key(kTrackPosition, 0.5, 1.0, 20.0f)});
  a->Update(1.0);  // the update steps the track
  EXPECT_FLOAT_EQ(a->position.x, 15.0f) << "10 + (20 - 10) × 0.5 while the first still runs";
  // Time 3 is past both keys, and the last target stays in force.
  a->Update(2.0);
  EXPECT_FLOAT_EQ(a->position.x, 20.0f);
  // Scale, rotation and colour alike, from the same base each step.
  RemoveObjectTrack(a.get());
  // At time 0.75 a component going from 1 to 0 stands at 0.25, while the NaN one stays 1. Two
  // steps are taken because a base read again at 0.5 would give scale 2 + (3 - 2) × 0.75 = 2.75
  // instead of 2.5.
  TrackKey colour = Key(kTrackColour, 0.0, 1.0, 0.0f, kNaN, 0.0f);
  colour.values[3] = 0.0f;
  AddObjectTrack(a, {Key(kTrackScale, 0.0, 1.0, 3.0f, 3.0f, 3.0f), Key(kTrackRotation, 0.0, 1.0, kNaN, 2.0f), colour});
  a->Update(0.5);
  a->Update(0.25);
  EXPECT_FLOAT_EQ(a->scale.x, 2.5f);
  EXPECT_FLOAT_EQ(a->rotation.y, 1.5f);
  EXPECT_EQ(std::vector<float>({a->colour.x, a->colour.y, a->colour.z, a->colour.w}),
            std::vector<float>({0.25f, 1.0f, 0.25f, 0.25f}));
}

TEST_F(Tracks, OneShotKeysFireOnceInTheStepThatCrossesTheirStart) {
  auto a = Listed();
  TrackKey hide = Key(kTrackVisible, 0.5, 0.0);
  hide.on = 0;
  TrackKey slow = Key(kTrackTimeScale, 0.5, 0.0);
  slow.number = 0.5;
  TrackKey parameter = Key(kTrackParameter, 0.5, 0.0);
  // The first number is the index and the second the value. The list grows to reach index 3, with
  // zeros in front.
  parameter.numbers[0] = 3;
  parameter.numbers[1] = 42;
  TrackKey run = Key(kTrackAnimation, 0.5, 0.0);
  run.animation = "RUN";
  run.loop = 1;
  AddObjectTrack(a, {hide, slow, parameter, run});
  StepObjectTrack(a, 0.25);
  StepObjectTrack(a, 0.25);  // time 0.5: not begun yet
  EXPECT_TRUE(a->flags & ObjectFlag::Visible);
  // Time goes from 0.5 to 0.7. A key begins once the time is past its start, and the animation is
  // told the 0.2 s already gone since then.
  StepObjectTrack(a, 0.2);
  EXPECT_FALSE(a->flags & ObjectFlag::Visible);
  EXPECT_EQ(a->GetTimeScale(), 0.5);
  EXPECT_EQ(a->parameters, (std::vector<std::int32_t>{0, 0, 0, 42}));
  EXPECT_EQ(a->calls, (std::vector<std::string>{"reset", "RUN 1 0.20"}));
  // Undoing the effects by hand makes a second firing visible, since repeating the same values
  // would otherwise go unnoticed.
  a->flags |= ObjectFlag::Visible;
  a->SetTimeScale(1.0);
  StepObjectTrack(a, 0.2);
  EXPECT_TRUE(a->flags & ObjectFlag::Visible) << "once only";
  EXPECT_EQ(a->GetTimeScale(), 1.0);
  EXPECT_EQ(a->calls.size(), 2u);
}

TEST_F(Tracks, TheEndKeyRemovesTheTrackAndZeroDurationsGiveTheFullValue) {
  auto a = Listed();
  AddObjectTrack(a, {Key(kTrackOffset, 0.0, 0.0, 4.0f, 5.0f, 6.0f), Key(kTrackEnd, 1.0, 0.0)});
  EXPECT_TRUE(StepObjectTrack(a, 0.5));
  EXPECT_EQ(fieldtest::V(a->offset), fieldtest::V(D3DXVECTOR3(4.0f, 5.0f, 6.0f)));
  EXPECT_TRUE(StepObjectTrack(a, 0.5));  // time 1.0: the end key has not begun
  ASSERT_NE(FindObjectTrack(a.get()), nullptr);
  // The step that reaches the end key still returns true although it removes the track; the next
  // one finds no track and returns false.
  EXPECT_TRUE(StepObjectTrack(a, 0.1));
  EXPECT_EQ(FindObjectTrack(a.get()), nullptr);
  EXPECT_EQ(fieldtest::V(a->offset), fieldtest::V(D3DXVECTOR3(4.0f, 5.0f, 6.0f))) << "the object keeps its values";
  EXPECT_FALSE(StepObjectTrack(a, 0.1));
  // A track without keys goes at its first step.
  AddObjectTrack(a, {});
  EXPECT_FALSE(StepObjectTrack(a, 0.1));
  EXPECT_TRUE(ObjectTracks().empty());
  EXPECT_FALSE(RemoveObjectTrack(a.get()));
}

TEST_F(Tracks, ScriptCurvesGiveTheirNumberOrZeroAndTheLineWithoutAHost) {
  EXPECT_EQ(RunLuaCurve("", 0.25), 0.25f);
  EXPECT_EQ(RunLuaCurve("f", 0.25), 0.25f) << "no script host";
  ScriptStack& stack = create_script_stack();
  stack.state = luaL_newstate();
  luaL_openlibs(stack.state);
  ASSERT_EQ(luaL_dostring(stack.state, "function f(u) return 'x' end\nfunction g(u) return u * u end"), 0);
  // A result that is no number counts as 0, whereas a missing function falls back to the straight
  // line and returns its input.
  EXPECT_EQ(RunLuaCurve("f", 0.5), 0.0f);
  EXPECT_EQ(RunLuaCurve("g", 0.5), 0.25f);
  EXPECT_EQ(RunLuaCurve("h", 0.5), 0.5f) << "no such function";
  auto a = Listed();
  // The curve turns progress 0.5 into 0.25, so x is 8 × 0.25 = 2, where a straight blend would
  // give 4.
  TrackKey k = Key(kTrackPosition, 0.0, 1.0, 8.0f);
  k.curve_name = "g";
  AddObjectTrack(a, {k});
  StepObjectTrack(a, 0.5);
  EXPECT_FLOAT_EQ(a->position.x, 2.0f);
  // The host is global too; a later test that expects none would otherwise find this one.
  destroy_script_stack();
}

TEST_F(Tracks, ATrackWhoseObjectIsGoneIsSkipped) {
  auto gone = Listed();
  auto kept = Listed();
  AddObjectTrack(gone, {Key(kTrackPosition, 0.0, 1.0, 1.0f)});
  AddObjectTrack(kept, {Key(kTrackPosition, 0.0, 1.0, 2.0f)});
  // Both owners must let go, the list's entry (the first one listed) and the local pointer, before
  // the object is really gone.
  ObjectList().erase(ObjectList().begin());
  gone.reset();
  EXPECT_FALSE(StepObjectTrack(nullptr, 0.5));
  EXPECT_TRUE(StepObjectTrack(kept, 0.5));
  EXPECT_FLOAT_EQ(kept->position.x, 1.0f);
  // The orphaned entry stays in the list; stepping another object's track does not clear it away.
  EXPECT_EQ(ObjectTracks().size(), 2u);
}

TEST_F(Tracks, ASavedCameraPoseComesBackAndTheTrackGoesOnFromIt) {
  std::shared_ptr<CCameraObj> camera = CCameraObj::Create();
  FieldSettings().camera = SFieldCamera{{1.0f, 2.0f, 3.0f}, 0.5f, 0.25f, 40.0f};
  AddObjectTrack(camera, {Key(kTrackSavePose, 0.0, 0.0), Key(kTrackRestorePose, 1.0, 0.0)});
  StepObjectTrack(camera, 0.1);
  // Settings and target are both overwritten between the two keys, so the old pose can come back
  // only from what the first key saved.
  FieldSettings().camera = SFieldCamera{};
  camera->SetTarget(9.0f, 9.0f, 9.0f);
  StepObjectTrack(camera, 1.0);
  EXPECT_EQ(fieldtest::V(*camera->GetTarget()), fieldtest::V(D3DXVECTOR3(1.0f, 2.0f, 3.0f)));
  EXPECT_EQ(*camera->GetDistance(), 40.0f);
  EXPECT_EQ(camera->GetYaw(), 0.5f);
}

}  // namespace VARUNE_TEST_NS
