// D3DObject's animation: cross-fades on two tracks, the fixed 1/30 s
// steps, set lookup, callback keys (sounds, user events, the end of a
// play-once set), duplicates and their shared event tables, and the
// system-memory retry of a load.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/sound.h"
#include "render/d3d_object.h"
#include "render/d3dx_anim.h"
#include "sys/audio.h"
#include "sys/timer.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/render/render_test_app.h"
#include "tests/render/x_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using xtest::ObjectHolder;

// One callback as the tests compare it; set is a copy of the name, so it does not depend on the
// caller's string after the callback returns.
struct Call {
  std::string set;
  DWORD kind;   // ~0u: the end key (no data)
  DWORD value;
};

// Records the user event callback's calls.
struct Recorder {
  std::vector<Call> calls;
  static void Callback(D3DObject*, const char* setName, void* data, std::uintptr_t value) {
    // The callback is a plain function, so the recorder travels as the integer that Attach stored
    // in eventCallbackValue.
    auto* self = reinterpret_cast<Recorder*>(value);
    if (!data) {
      self->calls.push_back({setName, ~0u, 0});
    } else {
      // An event's data starts with two DWORDs, its kind and its value.
      const auto* words = static_cast<const DWORD*>(data);
      self->calls.push_back({setName, words[0], words[1]});
    }
  }
  // The object keeps only the address, so the recorder must live as long as the object is updated.
  void Attach(D3DObject* o) {
    o->eventCallback = Callback;
    o->eventCallbackValue = reinterpret_cast<std::uintptr_t>(this);
  }
};

// Returns a reference to the live frame matrix, which changes with the next Update; copy it to
// compare two moments. The frame must exist, as the result of the search is not checked.
const D3DXMATRIX& BodyOf(const D3DObject& o) { return D3DXFrameFind(o.root, "Body")->TransformationMatrix; }

// Loads walker.x afresh for each test and looks up its sets by name, so the tests need not depend
// on their order in the file.
class MeshAnimation : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may use walker
    // without checking it.
    ASSERT_EQ(xtest::Load(xtest::TextPath("walker.x"), &walker), S_OK) << log.utf8();
    walk = walker->FindAnimationSet("Walk");
    jump = walker->FindAnimationSet("Jump");
    sway = walker->FindAnimationSet("Sway");
    spin = walker->FindAnimationSet("Spin");
    ASSERT_GE(walk, 0);
  }
  // Returns a snapshot: call it again after each Update. The zeroed record is what a failed query
  // would leave.
  D3DXTRACK_DESC Track(UINT t) const {
    D3DXTRACK_DESC d{};
    walker->controller->GetTrackDesc(t, &d);
    return d;
  }

  // Declared before walker and so destroyed after it: messages from the object's release are still
  // captured.
  testsupport::LogCapture log;
  ObjectHolder walker;
  int walk = -1, jump = -1, sway = -1, spin = -1;
};

TEST_F(MeshAnimation, SetsAreFoundIgnoringAsciiCaseOnly) {
  EXPECT_EQ(walk, 0);
  EXPECT_EQ(jump, 1);
  EXPECT_EQ(sway, 2);
  EXPECT_EQ(spin, 3);
  // The names with the lead byte 83 check that a two-byte character is compared as a whole.
  // Folding byte by byte would turn the trail byte 61 into 41 and wrongly find set 4.
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"walk", 0}, {"WALK", 0}, {"wAlK", 0},
               {"\x83\x41Walk", 4}, {"\x83\x41walk", 4}, {"\x83\x41WALK", 4},
               {"\x83\x61walk", -1},  // the trail byte 41 is not a letter here
               {"Run", -1}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(walker->FindAnimationSet(c.name), c.index) << c.name;
  EXPECT_EQ(walker->setCount, 5u);
}

TEST_F(MeshAnimation, PeriodsComeFromTheLastKeyAndMinusOneMeansTheCurrentSet) {
  // -1 with no current set gives 0, while an index out of range gives -1, so the two cases can be
  // told apart.
  EXPECT_EQ(walker->GetAnimationPeriod(-1), 0.0);  // no set chosen yet
  EXPECT_DOUBLE_EQ(walker->GetAnimationPeriod(walk), 1.0);
  EXPECT_DOUBLE_EQ(walker->GetAnimationPeriod(jump), 0.5);
  EXPECT_NEAR(walker->GetAnimationPeriod(sway), 0.2, 1e-9);
  EXPECT_EQ(walker->GetAnimationPeriod(99), -1.0);
  ASSERT_EQ(walker->SetAnimation(jump, 0.0), S_OK);
  EXPECT_DOUBLE_EQ(walker->GetAnimationPeriod(-1), 0.5);
}

TEST_F(MeshAnimation, TheFirstChangeNeverFadesAndLaterOnesFadeAtMostOnePeriod) {
  // A fade of 0.3 s is asked for, but there is no earlier pose to fade from, so the set starts at
  // full weight at once.
  ASSERT_EQ(walker->SetAnimation(walk, 0.3), S_OK);
  EXPECT_EQ(walker->controller->PendingEventCount(), 0u);  // no fade at all
  const UINT first = walker->currentTrack;
  EXPECT_TRUE(Track(first).Enable);
  EXPECT_EQ(Track(first).Weight, 1.0f);
  // The two tracks are 0 and 1, so ^ 1 gives the other one.
  EXPECT_FALSE(Track(first ^ 1).Enable);
  EXPECT_EQ(walker->trackActive[first], 1u);

  walker->Update(0.5);
  // The fade is cut to the shorter of the request and the new set's period: min(0.3, 0.2) = 0.2 s.
  ASSERT_EQ(walker->SetAnimation(sway, 0.3), S_OK);  // the period of Sway is 0.2 s
  const UINT second = walker->currentTrack;
  EXPECT_EQ(second, first ^ 1);
  EXPECT_EQ(walker->trackActive[first], 0u);
  EXPECT_EQ(walker->trackActive[second], 1u);
  EXPECT_EQ(Track(first).Speed, 0.0f);  // the old pose freezes
  walker->Update(0.1);
  EXPECT_TRUE(Track(first).Enable);
  // 0.1 s of a 0.2 s fade has passed, so the weights meet at one half.
  EXPECT_NEAR(Track(first).Weight, 0.5f, 1e-4);
  EXPECT_NEAR(Track(second).Weight, 0.5f, 1e-4);
  // The two updates stop at 0.199 s and 0.201 s, close on either side of the end of the fade.
  walker->Update(0.099);
  EXPECT_TRUE(Track(first).Enable);  // still fading just before 0.2 s
  walker->Update(0.002);
  EXPECT_FALSE(Track(first).Enable);  // done at 0.2 s, not 0.3 s
  EXPECT_EQ(Track(second).Weight, 1.0f);
  // The events that ran the fade are used up; one left behind could still act on a track that a
  // later change uses again.
  EXPECT_EQ(walker->controller->PendingEventCount(), 0u);
}

TEST_F(MeshAnimation, AFrameAdvancesInThirtiethsOfASecondAndTheRest) {
  std::vector<double> steps;
  // The controller writes through this pointer to a local vector, so it must be set back to null
  // before the test returns, as walker outlives steps.
  walker->controller->advanceLog = &steps;
  walker->Update(0.05);
  // 0.05 s is one full step of 1/30 s and a rest of 1/60 s.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_DOUBLE_EQ(steps[0], 1.0 / 30.0);
  EXPECT_NEAR(steps[1], 1.0 / 60.0, 1e-12);
  steps.clear();
  walker->Update(1.0 / 60.0);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_NEAR(steps[0], 1.0 / 60.0, 1e-12);
  steps.clear();
  // With the flag cleared and no time to pass, Update must not advance the controller at all.
  walker->flags &= ~D3DObject::kApplyAnimation;
  walker->Update(0.0);  // nothing to apply
  EXPECT_TRUE(steps.empty());
  walker->controller->advanceLog = nullptr;
}

TEST_F(MeshAnimation, PosesFollowLoopOncePingPongAndMatrixKeys) {
  // Walk moves 3 units a second, so 1.25 s is 0.25 s into the second loop: x = 0.75. Sway moves 5
  // units a second and turns at 0.2 s: 0.25 s reads as 0.15 s on the way back, z = 0.75, and 0.45
  // s is 0.05 s into the next round, z = 0.25.
  struct Case {
    int* set;
    double at;
    float x, y, z;  // Body's translation
  } cases[] = {
      {&walk, 0.5, 1.5f, 0.0f, 0.0f},  {&walk, 1.25, 0.75f, 0.0f, 0.0f},  // loops
      {&jump, 0.4, 0.0f, 0.8f, 0.0f},  {&jump, 0.45, 0.0f, 0.9f, 0.0f},   // once, before its end
      {&sway, 0.15, 0.0f, 0.0f, 0.75f}, {&sway, 0.25, 0.0f, 0.0f, 0.75f},  // ping-pong: forth and back
      {&sway, 0.45, 0.0f, 0.0f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << *c.set << " at " << c.at);
    // No fade, so the pose of the case before does not mix into this one.
    ASSERT_EQ(walker->SetAnimation(*c.set, 0.0), S_OK);
    walker->Update(c.at);
    const D3DXMATRIX& m = BodyOf(*walker);
    EXPECT_NEAR(m._41, c.x, 1e-4);
    EXPECT_NEAR(m._42, c.y, 1e-4);
    EXPECT_NEAR(m._43, c.z, 1e-4);
  }
  ASSERT_EQ(walker->SetAnimation(spin, 0.0), S_OK);
  walker->Update(0.5);  // halfway through a quarter turn about y
  const D3DXMATRIX& m = BodyOf(*walker);
  // Halfway through 90 degrees is 45, where sine and cosine are both the root of one half; the
  // signs below are those of a turn about y for row vectors.
  const float c = std::sqrt(0.5f);
  EXPECT_NEAR(m._11, c, 1e-4);
  EXPECT_NEAR(m._13, -c, 1e-4);
  EXPECT_NEAR(m._31, c, 1e-4);
  EXPECT_NEAR(m._22, 1.0f, 1e-4);
}

TEST_F(MeshAnimation, ACrossFadeBlendsTheFrozenOldPoseWithTheNewOne) {
  ASSERT_EQ(walker->SetAnimation(walk, 0.0), S_OK);
  walker->Update(0.5);  // Body at x 1.5
  ASSERT_EQ(walker->SetAnimation(sway, 0.2), S_OK);
  walker->Update(0.1);  // weights 0.5 each; Sway at z 0.5
  // x = 1.5 * 0.5 and z = 0.5 * 0.5. Had Walk gone on, it would stand at 1.8 and give x = 0.9
  // instead of 0.75.
  const D3DXMATRIX& m = BodyOf(*walker);
  EXPECT_NEAR(m._41, 0.75f, 1e-3);
  EXPECT_NEAR(m._43, 0.25f, 1e-3);
}

TEST_F(MeshAnimation, CallbackKeysReachTheUserInTimeOrderEveryLoop) {
  Recorder r;
  r.Attach(walker.object);
  ASSERT_EQ(walker->SetAnimation(walk, 0.0), S_OK);
  // Still before the first event, which lies at 0.2 s.
  walker->Update(0.15);
  EXPECT_TRUE(r.calls.empty());
  walker->Update(1.0);  // to 1.15 s: one loop's keys, in order
  // This single update spans several keys and the wrap to the second loop, and each key must be
  // reported once: events 42, 7 and 9, then the end key.
  ASSERT_EQ(r.calls.size(), 4u);
  EXPECT_EQ(r.calls[0].kind, 1u);
  EXPECT_EQ(r.calls[0].value, 42u);
  EXPECT_EQ(r.calls[1].kind, 0u);  // sound 7 without a sound device: the user hears of it
  EXPECT_EQ(r.calls[1].value, 7u);
  EXPECT_EQ(r.calls[2].value, 9u);
  EXPECT_EQ(r.calls[3].kind, ~0u);  // the end key of a looping set
  for (const Call& c : r.calls) EXPECT_EQ(c.set, "Walk");
  // 1.25 s is 0.25 s into the second loop, just past the event at 0.2 s.
  walker->Update(0.1);  // 1.25 s: the kind-1 event of the second loop
  ASSERT_EQ(r.calls.size(), 5u);
  EXPECT_EQ(r.calls[4].value, 42u);
  EXPECT_DOUBLE_EQ(walker->GetAnimationPeriod(-1), 1.0);
  EXPECT_TRUE(Track(walker->currentTrack).Enable);  // a loop goes on
}

TEST_F(MeshAnimation, APlayOnceSetEndsOneFrameEarlyAndHoldsItsLastPose) {
  Recorder r;
  r.Attach(walker.object);
  ASSERT_EQ(walker->SetAnimation(jump, 0.0), S_OK);
  // The end key lies at about 0.467 s: 0.45 s stops short of it, and the next update reaches 0.48
  // s.
  walker->Update(0.45);
  EXPECT_TRUE(r.calls.empty());  // the end key is at 0.5 - 1/30 s
  EXPECT_TRUE(Track(walker->currentTrack).Enable);
  walker->Update(0.03);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].kind, ~0u);
  EXPECT_EQ(r.calls[0].set, "Jump");
  const D3DXTRACK_DESC d = Track(walker->currentTrack);
  EXPECT_FALSE(d.Enable);
  // Only 0.48 s have passed, but the end key moves the track to the full period, so the pose held
  // is the last one and not the one at 0.48 s.
  EXPECT_DOUBLE_EQ(d.Position, 0.5);
  EXPECT_EQ(walker->trackActive[walker->currentTrack], 0u);
  EXPECT_NEAR(BodyOf(*walker)._42, 1.0f, 1e-5);  // the last pose
  // The track is disabled, so more time neither moves the pose nor reports the end again.
  walker->Update(1.0);
  EXPECT_NEAR(BodyOf(*walker)._42, 1.0f, 1e-5);
  EXPECT_EQ(r.calls.size(), 1u);
}

TEST_F(MeshAnimation, APingPongSetPassesItsEndKeyGoingForthAndBack) {
  Recorder r;
  r.Attach(walker.object);
  ASSERT_EQ(walker->SetAnimation(sway, 0.0), S_OK);  // 0.2 s; the end key at 1/6 s
  struct Step {
    double seconds;
    // The running total of callbacks. Forth passes 1/6 s between 0.15 and 0.20 s, and back passes
    // it at about 0.233 s. The next way forth meets it at 0.4 + 0.167 = 0.567 s, so 0.55 s still
    // counts 2 and 0.60 s counts 3.
    std::size_t calls;
  } steps[] = {{0.15, 0}, {0.05, 1}, {0.05, 2}, {0.3, 2}, {0.05, 3}};
  double at = 0.0;
  for (const Step& s : steps) {
    walker->Update(s.seconds);
    at += s.seconds;
    EXPECT_EQ(r.calls.size(), s.calls) << "at " << at;
  }
  EXPECT_TRUE(Track(walker->currentTrack).Enable);  // only a play-once set stops
}

TEST_F(MeshAnimation, AFailedChangeKeepsThePreviousSetAndNamesObjectAndIndex) {
  ASSERT_EQ(walker->SetAnimation(walk, 0.0), S_OK);
  const UINT track = walker->currentTrack;
  // Drops what loading and the first change logged, so the text found below comes from the failed
  // change.
  log.clear();
  EXPECT_TRUE(FAILED(walker->SetAnimation(99, 0.2)));
  EXPECT_TRUE(log.contains("D3DObject::SetAnimation: ")) << log.utf8();
  EXPECT_TRUE(log.contains("\"walker.x:99\"")) << log.utf8();
  // The failure must leave the whole state alone: the set, the track and its enabled flag, so Walk
  // plays on to x = 1.5 at 0.5 s.
  EXPECT_EQ(walker->currentSetIndex, walk);
  EXPECT_EQ(walker->currentTrack, track);
  EXPECT_TRUE(Track(track).Enable);
  walker->Update(0.5);
  EXPECT_NEAR(BodyOf(*walker)._41, 1.5f, 1e-4);
}

TEST_F(MeshAnimation, ADuplicatePlaysNothingUntilItsOwnerChoosesASet) {
  ASSERT_EQ(walker->SetAnimation(walk, 0.0), S_OK);
  walker->Update(0.5);
  D3DObject* copy = walker->Duplicate();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->controller, nullptr);
  EXPECT_EQ(D3DObjectCount(), 2u);
  // The source is in the middle of Walk, so a plainly cloned controller would have an enabled
  // track.
  for (UINT t = 0; t < copy->controller->GetMaxNumTracks(); ++t) {
    D3DXTRACK_DESC d{};
    copy->controller->GetTrackDesc(t, &d);
    EXPECT_FALSE(d.Enable) << t;
  }
  EXPECT_EQ(copy->trackActive[0] + copy->trackActive[1], 0u);
  Recorder r;
  r.Attach(copy);
  // A copy by value; a reference would compare the matrix with itself after the update.
  const D3DXMATRIX before = BodyOf(*copy);
  copy->Update(2.0);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(BodyOf(*copy) == before);
  // The duplicate starts Walk from its beginning: 0.25 s gives x = 0.75, whatever time its source
  // has reached.
  ASSERT_EQ(copy->SetAnimation(copy->FindAnimationSet("walk"), 0.0), S_OK);
  copy->Update(0.25);
  EXPECT_NEAR(BodyOf(*copy)._41, 0.75f, 1e-4);
  EXPECT_EQ(r.calls.size(), 1u);  // the kind-1 event at 0.2 s
  EXPECT_NEAR(BodyOf(*walker)._41, 1.5f, 1e-4);  // the source did not move
  copy->Release();
}

TEST_F(MeshAnimation, ADuplicateWhoseControllerCannotBeClonedKeepsItsFramesOnly) {
  ASSERT_EQ(walker->SetAnimation(walk, 0.0), S_OK);
  FailAnimationControllerClones(E_OUTOFMEMORY, 1);
  D3DObject* copy = walker->Duplicate();
  // Switched off before the first ASSERT, so that a failing test does not leave the fault on for
  // the next one.
  FailAnimationControllerClones(S_OK, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->root, nullptr);
  // The frames are the duplicate's own, so posing one object does not move the other.
  EXPECT_NE(copy->root, walker->root);
  EXPECT_EQ(copy->controller, nullptr);
  EXPECT_EQ(copy->currentSetIndex, -1);
  EXPECT_EQ(copy->trackActive[0], 0u);
  EXPECT_EQ(copy->trackActive[1], 0u);
  // Without a controller an update still succeeds; there is just no animation to advance.
  EXPECT_EQ(copy->Update(0.5), S_OK);
  copy->Release();
  EXPECT_EQ(D3DObjectCount(), 1u);
}

TEST_F(MeshAnimation, ALookupByNameFindsTheObjectMadeFirstOfThatName) {
  // Duplicates carry the source's name; the field models duplicate what a
  // lookup finds, so it must be the source while it lives.
  D3DObject* older = walker->Duplicate();
  D3DObject* newer = walker->Duplicate();
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  for (const char* name : {"walker.x", "WALKER.X", "Walker.x"}) EXPECT_EQ(FindD3DObject(name), walker.object) << name;
  walker.object->Release();
  // The reference was given up by hand, so the fixture's holder must not keep the pointer.
  walker.object = nullptr;
  EXPECT_EQ(FindD3DObject("walker.x"), older) << "then the oldest duplicate";
  // Releasing in order of age shows that the lookup moves on to the next oldest object each time,
  // and ends with null when none is left.
  older->Release();
  EXPECT_EQ(FindD3DObject("walker.x"), newer);
  newer->Release();
  EXPECT_EQ(FindD3DObject("walker.x"), nullptr);
  EXPECT_EQ(D3DObjectCount(), 0u);
}

// The event sounds on the sound device, pulled by hand.
class MeshEventSound : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both switches come before Initialize: sound data then moves only when a test pulls it, and
    // time does not depend on the real clock.
    sys::SetAudioManualPull(true);
    sys::SetTimerTestClock(true);
    ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x5000)), sys::S_OK);
    // Only sound 7 gets a file, so sound 9 has nothing to load. The file must be there before a
    // test loads walker.x, as the events have their sounds by the end of the load.
    program.write("sound/se007.ogg", wavefixture::OggVorbis(1, 22050, 2205, 440.0));
  }
  void TearDown() override {
    DirectSound::Shutdown();
    sys::SetTimerTestClock(false);
    sys::SetAudioManualPull(false);
  }
  // Asks the buffer itself for its status, so a sound counts as playing only if it was really
  // started.
  static bool Playing(DSSound* s) {
    DWORD status = 0;
    s->buffer->GetStatus(&status);
    return (status & sys::DSBSTATUS_PLAYING) != 0;
  }
  // Finds the first event of Walk with this value, or null. The pointer leads into the object's
  // event table, not to a copy, and is of no use once the table is gone.
  static AnimationEventCopy* Event(D3DObject* o, DWORD value) {
    for (AnimationEventCopy& e : (*o->eventTables)["Walk"]->events) {
      if (e.value == value) return &e;
    }
    return nullptr;
  }

  testsupport::TempDir program;
  // Takes its value from program, so it has to be declared after it.
  testsupport::ScopedEnv env{"VARUNE_PROGRAM_DIR", program.path().string()};
  testsupport::LogCapture log;
};

TEST_F(MeshEventSound, SoundSevenPlaysAtItsTimeInEveryLoop) {
  ObjectHolder walker;
  ASSERT_EQ(xtest::Load(xtest::TextPath("walker.x"), &walker), S_OK) << log.utf8();
  AnimationEventCopy* seven = Event(walker.object, 7);
  ASSERT_NE(seven, nullptr);
  ASSERT_NE(seven->sound, nullptr) << log.utf8();
  EXPECT_EQ(Event(walker.object, 9)->sound, nullptr);  // "sound\se009" does not exist: a silent event
  Recorder r;
  r.Attach(walker.object);
  ASSERT_EQ(walker->SetAnimation(walker->FindAnimationSet("walk"), 0.0), S_OK);
  // 0.45 s and 0.55 s lie on either side of sound 7's time.
  walker->Update(0.45);
  EXPECT_FALSE(Playing(seven->sound));
  walker->Update(0.1);  // 0.55 s
  EXPECT_TRUE(Playing(seven->sound));
  // Stopped by hand, so that finding it playing at 1.55 s proves a new start and not the first one
  // still running.
  seven->sound->Stop();
  walker->Update(0.9);  // 1.45 s
  EXPECT_FALSE(Playing(seven->sound));
  walker->Update(0.1);  // 1.55 s: the next loop's
  EXPECT_TRUE(Playing(seven->sound));
  // Two channels of 512 samples each.
  std::vector<std::int16_t> out(2 * 512);
  DirectSound::Instance()->sound->Pull(out.data(), 512);
  bool heard = false;
  for (std::int16_t v : out) heard = heard || v != 0;
  EXPECT_TRUE(heard);
  for (const Call& c : r.calls) EXPECT_NE(c.value, 7u);  // a played sound is not the user's
}

TEST_F(MeshEventSound, ADuplicateOutlivesItsSourceAndStillPlaysTheSharedSounds) {
  D3DObject* source = nullptr;
  ASSERT_EQ(CreateD3DObject(&source, xtest::TextPath("walker.x").c_str(), 0), S_OK);
  D3DObject* copy = source->Duplicate();
  ASSERT_NE(copy, nullptr);
  // Taken from the source's table; the duplicate plays this very sound because both objects share
  // the tables.
  DSSound* sound = Event(source, 7)->sound;
  ASSERT_NE(sound, nullptr);
  source->Release();
  EXPECT_EQ(D3DObjectCount(), 1u);
  ASSERT_EQ(copy->SetAnimation(copy->FindAnimationSet("walk"), 0.0), S_OK);
  copy->Update(0.55);
  EXPECT_TRUE(Playing(sound));
  // One buffer serves both objects: duplicating does not load the sound again.
  EXPECT_EQ(DirectSound::Instance()->buffers.size(), 1u);
  copy->Release();
  EXPECT_EQ(DirectSound::Instance()->buffers.size(), 0u);  // the last holder let the sound go
}

TEST_F(MeshEventSound, ShutdownTearsDownPlayingObjectsAndTheirDuplicatesWithTheirSounds) {
  D3DObject* source = nullptr;
  ASSERT_EQ(CreateD3DObject(&source, xtest::TextPath("walker.x").c_str(), 0), S_OK);
  ASSERT_EQ(source->SetAnimation(0, 0.0), S_OK);
  // 0.6 s is past sound 7's time, so the shutdown below meets a sound that has been started.
  source->Update(0.6);
  D3DObject* copy = source->Duplicate();
  ASSERT_NE(copy, nullptr);
  // This reference is paid back by the second of the two releases of copy at the end.
  copy->AddRef();  // a second owner
  ASSERT_EQ(copy->SetAnimation(1, 0.0), S_OK);
  copy->Update(0.1);
  EXPECT_EQ(DirectSound::Instance()->buffers.size(), 1u);
  // Takes the containers and sounds from objects that still have owners; the objects themselves
  // remain until their last release.
  ShutdownMeshes();
  EXPECT_EQ(MeshContainerCount(), 0u);
  EXPECT_EQ(DirectSound::Instance()->buffers.size(), 0u);
  // The owners end after the device: their releases free the emptied objects.
  source->Release();
  copy->Release();
  copy->Release();
  EXPECT_EQ(D3DObjectCount(), 0u);
}

TEST_F(MeshEventSound, AnEventAfterTheSoundDeviceWasOpenedAgainIsSilent) {
  ObjectHolder walker;
  ASSERT_EQ(xtest::Load(xtest::TextPath("walker.x"), &walker), S_OK) << log.utf8();
  // The event must have a sound first, or the silence after the reopening would prove nothing.
  ASSERT_NE(Event(walker.object, 7)->sound, nullptr);
  // The shell opens the device again (its buffers went with the old one).
  ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x5000)), sys::S_OK);
  // live_sound gives null for a sound that belonged to the earlier device, where the field alone
  // would not tell.
  EXPECT_EQ(Event(walker.object, 7)->live_sound(), nullptr);
  ASSERT_EQ(walker->SetAnimation(walker->FindAnimationSet("walk"), 0.0), S_OK);
  walker->Update(0.55);  // sound 7's time
  // Passing the event's time neither plays nor loads anything on the new device.
  EXPECT_TRUE(DirectSound::Instance()->buffers.empty());
  // The walker's end releases nothing of the new device.
}

// A load that runs out of memory is tried once more in system memory.
class MeshLoadRetry : public rendertest::AppTest {
 protected:
  static HRESULT Fault(DWORD options) {
    // Recorded before the size is tested, so the first call sees 1 and fails, and later ones
    // succeed. Clearing seen therefore arms the fault again.
    seen.push_back(options);
    return seen.size() == 1 ? E_OUTOFMEMORY : S_OK;
  }
  void TearDown() override {
    // The hook would otherwise stay set for the tests that follow; it is removed before the base
    // class tears down.
    SetMeshLoadFaultForTest(nullptr);
    seen.clear();
    rendertest::AppTest::TearDown();
  }
  // Static because the hook is a plain function pointer without an object; TearDown clears it, as
  // it outlives each test.
  static inline std::vector<DWORD> seen;
};

TEST_P(MeshLoadRetry, OutOfMemoryRetriesOnceWithSystemMemoryBuffers) {
  SetMeshLoadFaultForTest(Fault);
  {
    D3DObject* o = nullptr;
    ASSERT_EQ(CreateD3DObject(&o, xtest::TextPath("cube.x").c_str(), D3DXMESH_WRITEONLY), S_OK);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], D3DXMESH_WRITEONLY);
    // The retry keeps the caller's options and only adds the two system-memory flags.
    EXPECT_EQ(seen[1], D3DXMESH_WRITEONLY | D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_SYSTEMMEM);
    MeshContainer* c = xtest::ContainerOf(*o, "Box");
    ASSERT_NE(c, nullptr);
    // Compared with the whole mask, so both system-memory bits must be set, not just one of them.
    EXPECT_EQ(c->DrawnMesh()->GetOptions() & 0x110u, 0x110u);
    o->Release();
  }
  // An empty list makes the next attempt fail like the first one did.
  seen.clear();
  D3DObject* o = nullptr;
  // Already in system memory: nothing to retry with.
  EXPECT_EQ(CreateD3DObject(&o, xtest::TextPath("cube.x").c_str(), 0), E_OUTOFMEMORY);
  EXPECT_EQ(o, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  // Options of 0 already arrive here as system memory, so a second attempt would repeat the same
  // call and is left out.
  EXPECT_EQ(seen[0], D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_SYSTEMMEM);
  EXPECT_TRUE(Logged("D3DObject::Load: E_OUTOFMEMORY \"" + xtest::TextPath("cube.x") + "\"")) << LinesText();
  // The failed load leaves no half-built object registered.
  EXPECT_EQ(D3DObjectCount(), 0u);
}

// Runs on the Null backend only; the options and the retry can be checked without a real device.
INSTANTIATE_TEST_SUITE_P(Null, MeshLoadRetry, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
