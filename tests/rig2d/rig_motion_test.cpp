// Motions: curve evaluation, the motion-document reader, fades, the queue
// with its priorities and events, over writer-made documents and model M1.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rig2d/framework/rig_motion.h"
#include "rig2d/framework/rig_motion_queue.h"
#include "rig2d/framework/rig_rmd.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/rig2d/rig_models.h"
#include "tools/common/rig_folder.h"

namespace VARUNE_TEST_NS {

using namespace rig2d;
using rigtest::FrameworkScope;

// Owns a motion parsed from a document or from raw JSON text and deletes it with the object. It
// suits tests that call the motion directly. A motion that a queue is to free comes from NewMotion
// instead, or it would be deleted twice.
struct Motion {
  explicit Motion(const rigfolder::MotionDocument& doc) : Motion(doc.Write()) {}
  // The text is often a temporary made by the constructor above and is gone once construction
  // ends, so the created motion must not depend on these bytes later.
  explicit Motion(const std::string& text)
      : motion(RigMotion::Create(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {}
  ~Motion() { ARigMotion::DeleteMotion(motion); }
  RigMotion* operator->() const { return motion; }
  RigMotion* motion;
};

// Revives M1 and makes one model from it. If Create fails, both pointers stay null, which is why
// the fade test asserts on model before using it.
struct Model {
  Model() {
    const rigtest::Bytes bytes = rigtest::M1();
    rmd = RigRmd::Create(bytes.data(), bytes.size(), true);
    if (rmd) model = rmd->CreateModel();
  }
  ~Model() {
    // The model goes first, because it is deleted through the rmd that created it.
    if (rmd) rmd->DeleteModel(model);
    RigRmd::Delete(rmd);
  }
  // M1 declares only "ParamX", so "P", "EyeL" and the other ids read in these tests are not in its
  // file. The tests rely on the model keeping a value for such an id: what a motion writes can be
  // read back here, and an id nobody wrote reads 0.
  float Get(const char* id) { return model->GetParameterValue(GetRigId(id)); }
  RigRmd* rmd = nullptr;
  RigModel* model = nullptr;
};

// Builds a 10 second document with one curve on parameter "P". The two nullopt values leave the
// curve without fade times of its own, so the document's fades decide its weight.
rigfolder::MotionDocument OneCurve(std::vector<double> segments, bool restricted = false) {
  rigfolder::MotionDocument m;
  m.duration = 10;
  m.beziers_restricted = restricted;
  m.curves.push_back({"Parameter", "P", std::move(segments), std::nullopt, std::nullopt});
  return m;
}

TEST(RigMotionCurve, SegmentKindsTable) {
  FrameworkScope framework;
  struct Case {
    const char* name;
    // A flat list: the time and value of the first point, then for each segment its type followed
    // by its points. Types 0 (linear), 2 (stepped) and 3 (inverse stepped) take one point, type 1
    // (bezier) takes three. {1, 2, 0, 2, 4} is a line from value 2 at time 1 to value 4 at time 2.
    std::vector<double> segments;
    bool restricted;
    float time, expected;
  } cases[] = {
      {"linear middle", {0, 0, 0, 1, 10}, false, 0.5f, 5.0f},
      {"linear at end", {0, 0, 0, 1, 10}, false, 1.0f, 10.0f},
      {"linear after end", {0, 0, 0, 1, 10}, false, 3.0f, 10.0f},
      {"linear before start", {1, 2, 0, 2, 4}, false, 0.0f, 2.0f},
      {"bezier restricted", {0, 0, 1, 1 / 3.0, 0, 2 / 3.0, 1, 1, 1}, true, 0.5f, 0.5f},
      {"bezier solved", {0, 0, 1, 1 / 3.0, 0, 2 / 3.0, 1, 1, 1}, false, 0.5f, 0.5f},
      {"stepped", {0, 3, 2, 1, 7}, false, 0.5f, 3.0f},
      {"inverse stepped", {0, 3, 3, 1, 7}, false, 0.5f, 7.0f},
      {"second segment", {0, 0, 0, 1, 10, 0, 2, 30}, false, 1.5f, 20.0f},
  };
  // Outside its points a curve holds the nearest end value: 10 at time 3, and 2 at time 0 for a
  // curve starting at time 1. The two bezier rows agree because control times of 1/3 and 2/3 make
  // time linear in t; at t = 0.5 the value is 3 * 0.5 * 0.25 * 1 + 0.125 = 0.5 with or without
  // solving for t.
  for (const Case& c : cases) {
    Motion m(OneCurve(c.segments, c.restricted));
    EXPECT_NEAR(m->EvaluateCurveAt(0, c.time), c.expected, 1e-5f) << c.name;
  }
}

// Q has one point and no segment, R has no numbers at all. Curve 0 comes first with points of its
// own, so an answer taken from the start of the shared point list would give 1 or 2 instead of 42.
TEST(RigMotionCurve, CurvesWithoutSegmentsAnswerTheirOwnFirstPointOrZero) {
  FrameworkScope framework;
  rigfolder::MotionDocument doc = OneCurve({0, 1, 0, 1, 2});
  doc.curves.push_back({"Parameter", "Q", {0, 42}, std::nullopt, std::nullopt});
  doc.curves.push_back({"Parameter", "R", {}, std::nullopt, std::nullopt});
  Motion m(doc);
  ASSERT_EQ(m->GetData()->Curves.GetSize(), 3);
  EXPECT_FLOAT_EQ(m->EvaluateCurveAt(1, 0.5f), 42.0f);
  EXPECT_FLOAT_EQ(m->EvaluateCurveAt(2, 0.5f), 0.0f);
}

TEST(RigMotionCurve, SolveBezierCubicRootsStayInTheUnitRange) {
  struct Case {
    const char* name;
    float a, b, c, d;
  } cases[] = {
      {"one real root", 1, 0, 1, -0.5f},                  // discriminant > 0
      {"three real roots", 1, -1.6f, 0.73f, -0.09f},      // (t-.2)(t-.5)(t-.9)
      {"triple root", 1, -1.5f, 0.75f, -0.125f},          // (t-.5)^3, discriminant 0
      {"quadratic", 0, -1, 0, 0.25f},                     // t^2 = .25
      {"linear", 0, 0, 2, -1},                            // 2t = 1
      {"root above one", 1, 0, 0, -8},                    // t = 2, clamped
  };
  for (const Case& c : cases) {
    const float t = SolveBezierCubic(c.a, c.b, c.c, c.d);
    EXPECT_GE(t, 0.0f) << c.name;
    EXPECT_LE(t, 1.0f) << c.name;
    // The clamped case is left out because t = 1 is not a root there: 1 - 8 = -7. For the others
    // any root in range passes, so "three real roots" may answer 0.2, 0.5 or 0.9.
    if (std::string(c.name) != "root above one") {
      EXPECT_NEAR(((c.a * t + c.b) * t + c.c) * t + c.d, 0.0f, 1e-4f) << c.name;
    }
  }
  EXPECT_FLOAT_EQ(SolveBezierCubic(1, 0, 0, -8), 1.0f);
  // The residual check above says little about a triple root: (t - 0.5)^3 stays under 1e-4 even
  // when t is off by 0.046. Here t itself is compared.
  EXPECT_NEAR(SolveBezierCubic(1, -1.5f, 0.75f, -0.125f), 0.5f, 1e-6f);
}

TEST(RigMotionReader, CurveKindsUnknownTargetsAndWrongTotals) {
  FrameworkScope framework(0);
  rigfolder::MotionDocument doc;
  doc.curves.push_back({"Model", "EyeBlink", {0, 1}, std::nullopt, std::nullopt});
  doc.curves.push_back({"Foo", "Odd", {0, 1}, std::nullopt, std::nullopt});
  doc.curves.push_back({"Parameter", "P", {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0, 4, 4}, 0.5, std::nullopt});
  doc.curves.push_back({"PartOpacity", "Part", {0, 1, 2, 1, 0}, std::nullopt, std::nullopt});
  // These totals are too small on purpose. The curves really hold 4 + 1 = 5 segments and 1 + 1 + 5
  // + 2 = 9 points, and the reader has to go by what it finds.
  doc.total_segment_count = 1;
  doc.total_point_count = 2;
  doc.curve_count = 1;
  Motion m(doc);
  const RigMotionData& d = *m->GetData();
  ASSERT_EQ(d.Curves.GetSize(), 4);
  EXPECT_EQ(d.Curves[0].Type, RigMotionCurveTarget_Model);
  EXPECT_EQ(d.Curves[1].Type, RigMotionCurveTarget_Model);
  EXPECT_EQ(d.Curves[2].Type, RigMotionCurveTarget_Parameter);
  EXPECT_EQ(d.Curves[3].Type, RigMotionCurveTarget_PartOpacity);
  EXPECT_EQ(d.Curves[2].SegmentCount, 4);
  EXPECT_FLOAT_EQ(d.Curves[2].FadeInTime, 0.5f);
  EXPECT_FLOAT_EQ(d.Curves[2].FadeOutTime, -1.0f);
  EXPECT_EQ(d.Segments.GetSize(), 5);
  EXPECT_EQ(d.Points.GetSize(), 9);
  // Time 3.5 lies in the curve's fourth segment, well beyond the single segment and two points the
  // document declares, so this fails if storage is cut to the declared totals.
  EXPECT_FLOAT_EQ(m->EvaluateCurveAt(2, 3.5f), 3.5f);
  // The whole log is compared: one warning in all, so the wrong totals must not add lines of their
  // own.
  EXPECT_EQ(framework.log(),
            "[RIG][W]Warning : Unable to get segment type from Curve! The number of \"CurveCount\" may be "
            "incorrect!\n");
  // Defaults: no fade times in the document mean one second each.
  EXPECT_FLOAT_EQ(m->GetFadeInSeconds(), 1.0f);
  EXPECT_FLOAT_EQ(m->GetFadeOutSeconds(), 1.0f);
}

TEST(RigMotionReader, UnknownSegmentTypesAndHostileNumbersStopTheCurve) {
  FrameworkScope framework(0);
  const std::vector<std::vector<double>> hostile = {
      {0, 0, 0, 1, 1, 7, 2, 2, 0, 3, 3},  // unknown type after one segment
      {0, 0, -1, 1, 1},                   // negative type
      {0, 0, 1e30, 1, 1},                 // huge type
      {0, 0, 1, 1, 1},                    // bezier cut short
      {0, 0, 0},                          // a type without its point
  };
  for (const auto& segments : hostile) {
    rigfolder::MotionDocument doc = OneCurve(segments);
    // A negative and an enormous total on top of the broken curve: neither may decide how much is
    // allocated or read.
    doc.total_segment_count = -5;
    doc.total_point_count = 1e9;
    Motion m(doc);
    ASSERT_EQ(m->GetData()->Curves.GetSize(), 1);
    const float v = m->EvaluateCurveAt(0, 0.5f);
    EXPECT_TRUE(std::isfinite(v));
  }
  // Type 7 ends the curve after its first segment. The valid linear segment behind it is not
  // picked up again, since the length of an unknown segment cannot be known.
  Motion first(OneCurve(hostile[0]));
  EXPECT_EQ(first->GetData()->Curves[0].SegmentCount, 1);
  EXPECT_NE(framework.log().find("Unable to get segment type"), std::string::npos);
}

// Returns a motion without an owner. The tests enqueue it with true as the second argument, after
// which the queue frees it together with its entry; a caller that does not enqueue it has to
// delete it.
RigMotion* NewMotion(const rigfolder::MotionDocument& doc) {
  const std::string text = doc.Write();
  return RigMotion::Create(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(RigMotionFade, EaseSineAndFadeInWeight) {
  EXPECT_EQ(EaseSine(-1.0f), 0.0f);
  EXPECT_EQ(EaseSine(2.0f), 1.0f);
  EXPECT_NEAR(EaseSine(0.5f), 0.5f, 1e-6f);

  FrameworkScope framework;
  Model model;
  ASSERT_NE(model.model, nullptr);
  rigfolder::MotionDocument doc = OneCurve({0, 10, 0, 10, 10});
  doc.fade_in = 0.5;
  doc.fade_out = 0;
  RigMotionManager manager;
  RigMotionQueueEntryHandle handle = manager.EnqueueMotion(NewMotion(doc), true, 0);
  // A motion starts at the clock of its first update, so this update of zero length puts the start
  // at 0 and the next one lands 0.2 s into the fade.
  manager.UpdateMotions(model.model, 0.0f);
  manager.UpdateMotions(model.model, 0.2f);
  RigMotionQueueEntry* entry = manager.GetMotionQueueEntry(handle);
  ASSERT_NE(entry, nullptr);
  // 0.2 of a 0.5 s fade is 0.4, and 0.5 - 0.5 * cos(0.4 * pi) = 0.3454915. The curve is a constant
  // 10 and "P" starts at 0, so the parameter shows the weight times 10.
  EXPECT_NEAR(entry->GetStateWeight(), 0.3454915f, 1e-6f);
  EXPECT_NEAR(model.Get("P"), 10.0f * 0.3454915f, 1e-4f);
}

// Follows the first motion's end time through a fade-out. Enqueuing the second motion only marks
// the first; its end moves from 10.25 to 1.0 in the next update. The steps are multiples of 0.25,
// which floats hold exactly, so the end times can be compared with EXPECT_EQ.
TEST(RigMotionQueue, StartingAnotherMotionFadesOutTheFirst) {
  FrameworkScope framework;
  Model model;
  rigfolder::MotionDocument doc = OneCurve({0, 1, 0, 10, 1});
  doc.fade_in = 0;
  doc.fade_out = 0.5;
  RigMotionManager manager;
  RigMotionQueueEntryHandle a = manager.EnqueueMotion(NewMotion(doc), true, 0);
  manager.UpdateMotions(model.model, 0.25f);
  EXPECT_EQ(manager.GetMotionQueueEntry(a)->GetEndTime(), 10.25f);  // started at 0.25, 10 s long
  manager.EnqueueMotion(NewMotion(doc), true, 0);
  EXPECT_TRUE(manager.GetMotionQueueEntry(a)->IsTriggeredFadeOut());
  manager.UpdateMotions(model.model, 0.25f);
  EXPECT_EQ(manager.GetMotionQueueEntry(a)->GetEndTime(), 1.0f);  // now 0.5 + fade-out 0.5
  manager.UpdateMotions(model.model, 0.25f);
  EXPECT_NEAR(manager.GetMotionQueueEntry(a)->GetStateWeight(), EaseSine(0.25f / 0.5f), 1e-6f);
  manager.UpdateMotions(model.model, 0.25f);  // now 1.0: not past the end yet
  EXPECT_EQ(manager.GetEntryCount(), 2);
  manager.UpdateMotions(model.model, 0.25f);  // 1.25: its last update, then removed
  EXPECT_EQ(manager.GetEntryCount(), 1);
  EXPECT_EQ(manager.GetMotionQueueEntry(a), nullptr);
}

TEST(RigMotionQueue, PrioritiesAndTheEndOfTheQueue) {
  FrameworkScope framework;
  Model model;
  RigMotionManager manager;
  // A reservation succeeds only above both the reserved and the current priority. Enqueuing with
  // priority 2 turns the reservation into the current priority, so 2 is still refused afterwards
  // while 3 is accepted.
  EXPECT_TRUE(manager.ReservePriority(2));
  EXPECT_FALSE(manager.ReservePriority(2));
  EXPECT_FALSE(manager.ReservePriority(1));
  rigfolder::MotionDocument doc = OneCurve({0, 1, 0, 0.5, 1});
  doc.duration = 0.5;
  doc.fade_in = 0;
  doc.fade_out = 0;
  EXPECT_NE(manager.EnqueueMotionWithPriority(NewMotion(doc), true, 2), InvalidRigMotionQueueEntryHandleValue);
  EXPECT_EQ(manager.GetReservePriority(), 0);
  EXPECT_EQ(manager.GetCurrentPriority(), 2);
  EXPECT_FALSE(manager.ReservePriority(2));
  EXPECT_TRUE(manager.ReservePriority(3));
  manager.SetReservePriority(0);

  EXPECT_TRUE(manager.UpdateMotions(model.model, 0.0f));
  EXPECT_TRUE(manager.UpdateMotions(model.model, 0.25f));
  EXPECT_EQ(manager.GetCurrentPriority(), 2);
  // The clock is now 0.5, equal to the duration, and that is enough to finish. A fade-out end
  // differs: in the test above, the entry survives the update that lands exactly on it. The call
  // still returns true because it updated a motion; the next one finds the queue empty and returns
  // false.
  EXPECT_TRUE(manager.UpdateMotions(model.model, 0.25f));  // reaches its duration: finished and removed
  EXPECT_EQ(manager.GetCurrentPriority(), 0);
  EXPECT_EQ(manager.GetEntryCount(), 0);
  EXPECT_FALSE(manager.UpdateMotions(model.model, 0.25f));
  EXPECT_EQ(manager.EnqueueMotion(nullptr, false, 0), InvalidRigMotionQueueEntryHandleValue);
}

TEST(RigMotionQueue, EventsFireOncePerWindow) {
  FrameworkScope framework;
  Model model;
  rigfolder::MotionDocument doc = OneCurve({0, 1, 0, 10, 1});
  doc.events.push_back({1.0, "voice"});
  doc.events.push_back({5.0, "later"});
  Motion m(doc);
  // The window excludes its start and includes its end: an event at 1.0 belongs to (0.9, 1.0] and
  // not to (1.0, 1.1]. Adjoining windows therefore neither repeat nor lose an event.
  EXPECT_EQ(m->CollectFiredEvents(0.9f, 1.0f).GetSize(), 1);
  EXPECT_EQ(*m->CollectFiredEvents(0.9f, 1.0f)[0], "voice");
  EXPECT_EQ(m->CollectFiredEvents(1.0f, 1.1f).GetSize(), 0);

  RigMotionManager manager;
  std::vector<std::string> fired;
  manager.SetEventCallback(
      [](const RigMotionQueueManager*, const rigString& value, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(value.GetRawString());
      },
      &fired);
  manager.EnqueueMotion(NewMotion(doc), true, 0);
  // The motion starts at the first update, clock 0.125, so its time 1.0 is reached in the ninth
  // update. The remaining three must not repeat "voice", and "later" at 5.0 is out of reach.
  for (int i = 0; i < 12; ++i) manager.UpdateMotions(model.model, 0.125f);
  EXPECT_EQ(fired, std::vector<std::string>{"voice"});
}

// What a callback does to its own queue on the event "stop".
struct Reentry {
  enum Action { kStop, kStopAndEnqueue, kUpdate };
  Action action;
  RigMotionManager* manager;
  RigModel* model;
  rigfolder::MotionDocument next;
  std::vector<std::string> fired;
  // Both start as true so that the EXPECT_FALSE checks pass only if the callback really ran and
  // stored its results.
  bool nested_update = true;
  bool nested_finished = true;
};

// Two motions with the same two events are in the queue when the callback interferes. Both start
// at clock 0.125 and reach their events in the ninth of ten updates, so the tenth also shows that
// the queue still works afterwards.
TEST(RigMotionQueue, CallbacksMayStopOrUpdateTheirOwnQueue) {
  FrameworkScope framework;
  Model model;
  rigfolder::MotionDocument doc = OneCurve({0, 1, 0, 10, 1});
  doc.events.push_back({1.0, "stop"});
  doc.events.push_back({1.0, "after"});
  doc.fade_out = 2;  // the first motion still fades out when the events come
  rigfolder::MotionDocument next = OneCurve({0, 7, 0, 10, 7});
  // Without a fade-in the new motion has full weight at once; the default second of fading would
  // keep "P" below 7 in the few updates left.
  next.fade_in = 0;

  for (Reentry::Action action : {Reentry::kStop, Reentry::kStopAndEnqueue, Reentry::kUpdate}) {
    SCOPED_TRACE(static_cast<int>(action));
    RigMotionManager manager;
    Reentry r{action, &manager, model.model, next, {}};
    manager.SetEventCallback(
        [](const RigMotionQueueManager*, const rigString& value, void* data) {
          Reentry& r = *static_cast<Reentry*>(data);
          r.fired.push_back(value.GetRawString());
          if (r.fired.back() != "stop") return;
          if (r.action == Reentry::kUpdate) {
            r.nested_update = r.manager->UpdateMotions(r.model, 0.125f);
            r.nested_finished = r.manager->IsQueueFinished();
            return;
          }
          r.manager->StopAllMotions();  // frees the entry being walked, and its motion
          if (r.action == Reentry::kStopAndEnqueue) r.manager->EnqueueMotion(NewMotion(r.next), true, 0);
        },
        &r);
    manager.EnqueueMotion(NewMotion(doc), true, 0);
    manager.EnqueueMotion(NewMotion(doc), true, 0);  // the first one now fades out behind it
    for (int i = 0; i < 10; ++i) manager.UpdateMotions(model.model, 0.125f);

    switch (action) {
      case Reentry::kStop:
        // Stopping drops the rest of the walk: neither "after" of the same motion nor the events
        // of the second motion may arrive.
        EXPECT_EQ(r.fired, std::vector<std::string>{"stop"});
        EXPECT_EQ(manager.GetEntryCount(), 0);
        break;
      case Reentry::kStopAndEnqueue:
        // The motion enqueued by the callback plays from the same update on.
        EXPECT_EQ(r.fired, std::vector<std::string>{"stop"});
        EXPECT_EQ(manager.GetEntryCount(), 1);
        EXPECT_FLOAT_EQ(model.Get("P"), 7.0f);
        break;
      case Reentry::kUpdate:
        // An update from inside an update does nothing; the walk goes on.
        EXPECT_EQ(r.fired, (std::vector<std::string>{"stop", "after", "stop", "after"}));
        EXPECT_FALSE(r.nested_update);
        EXPECT_FALSE(r.nested_finished);
        EXPECT_EQ(manager.GetEntryCount(), 2);
        break;
    }
  }
}

// The finished callback receives only the motion and captures nothing, so it reaches its manager
// through this pointer. It must be set before a motion can finish, as the callback does not check
// it.
RigMotionManager* stopped_on_finish = nullptr;

TEST(RigMotionQueue, FinishedCallbackMayStopTheQueue) {
  FrameworkScope framework;
  Model model;
  rigfolder::MotionDocument doc = OneCurve({0, 1, 0, 10, 1});
  doc.duration = 0.5;
  RigMotionManager manager;
  stopped_on_finish = &manager;
  for (int i = 0; i < 2; ++i) {
    RigMotion* motion = NewMotion(doc);
    motion->SetFinishedCallback([](ARigMotion*) { stopped_on_finish->StopAllMotions(); });
    manager.EnqueueMotionWithPriority(motion, true, 1);
  }
  // Both motions start at 0.125 and last 0.5 s, so they are due in the fifth update. The first
  // callback empties the queue in the middle of that walk, and the last three updates run on the
  // empty queue.
  for (int i = 0; i < 8; ++i) manager.UpdateMotions(model.model, 0.125f);
  EXPECT_EQ(manager.GetEntryCount(), 0);
  EXPECT_EQ(manager.GetCurrentPriority(), 0);
  stopped_on_finish = nullptr;
}

TEST(RigMotionApply, LoopingMotionWrapsItsTime) {
  FrameworkScope framework;
  Model model;
  rigfolder::MotionDocument doc = OneCurve({0, 0, 0, 2, 20});
  doc.duration = 2;
  RigMotion* motion = NewMotion(doc);
  motion->IsLoop(true);
  motion->SetFadeInSeconds(0);
  motion->SetOffsetSeconds(4.5f);
  EXPECT_EQ(motion->GetDuration(), -1.0f);
  RigMotionManager manager;
  manager.EnqueueMotion(motion, true, 0);
  // The first update starts the motion, so its time is the offset alone: 4.5 wraps to 4.5 - 2 * 2
  // = 0.5, and the curve rises by 10 per second, giving 5.
  manager.UpdateMotions(model.model, 1.0f);
  EXPECT_NEAR(model.Get("P"), 5.0f, 1e-5f);

  // A looping motion of no length is never wrapped.
  rigfolder::MotionDocument empty = OneCurve({0, 0, 0, 2, 20});
  empty.duration = 0;
  RigMotion* still = NewMotion(empty);
  still->IsLoop(true);
  still->SetFadeInSeconds(0);
  still->SetOffsetSeconds(1e30f);
  RigMotionManager other;
  other.EnqueueMotion(still, true, 0);
  // With a length of 0 there is nothing to wrap by, so the time stays at 1e30, far past the last
  // point, and the curve holds its end value of 20.
  other.UpdateMotions(model.model, 1.0f);
  EXPECT_FLOAT_EQ(model.Get("P"), 20.0f);
}

TEST(RigMotionApply, EyeBlinkAndLipSyncCurvesDriveTheirParameters) {
  FrameworkScope framework(0);
  Model model;
  rigfolder::MotionDocument doc;
  doc.duration = 10;
  doc.fade_in = 0;
  doc.fade_out = 0;
  doc.curves.push_back({"Model", "EyeBlink", {0, 0.5}, std::nullopt, std::nullopt});
  doc.curves.push_back({"Model", "LipSync", {0, 0.25}, std::nullopt, std::nullopt});
  doc.curves.push_back({"Parameter", "EyeL", {0, 0.8}, std::nullopt, std::nullopt});
  doc.curves.push_back({"Parameter", "Mouth", {0, 0.5}, std::nullopt, std::nullopt});
  RigMotion* motion = NewMotion(doc);
  rigVector<RigIdHandle> eyes, lips;
  eyes.PushBack(GetRigId("EyeL"));
  eyes.PushBack(GetRigId("EyeR"));
  lips.PushBack(GetRigId("Mouth"));
  lips.PushBack(GetRigId("Jaw"));
  // Names the parameters that the "EyeBlink" and "LipSync" curves drive. One id of each pair also
  // has a curve in the motion and the other has none, which covers both ways of applying the
  // value.
  motion->SetEffectIds(eyes, lips);
  model.model->SetParameterValue(GetRigId("EyeR"), 1.0f);
  RigMotionManager manager;
  manager.EnqueueMotion(motion, true, 0);
  manager.UpdateMotions(model.model, 0.5f);
  EXPECT_NEAR(model.Get("EyeL"), 0.8f * 0.5f, 1e-6f);  // multiplied
  EXPECT_NEAR(model.Get("EyeR"), 0.5f, 1e-6f);         // not in the motion: takes the blink value
  EXPECT_NEAR(model.Get("Mouth"), 0.75f, 1e-6f);       // added
  EXPECT_NEAR(model.Get("Jaw"), 0.25f, 1e-6f);
  EXPECT_EQ(framework.log(), "");

  // Brings the eye list to 2 + 63 = 65 ids, one more than the 64 that take part. "Extra61" is the
  // 64th and "Extra62" the 65th. The motion pointer is still valid here because its 10 seconds are
  // not over and the queue still holds it.
  for (int i = 0; i < 63; ++i) eyes.PushBack(GetRigId(("Extra" + std::to_string(i)).c_str()));
  motion->SetEffectIds(eyes, lips);
  manager.UpdateMotions(model.model, 0.5f);
  EXPECT_EQ(framework.log(), "[RIG][D]too many eye blink targets : 65\n");
  EXPECT_NEAR(model.Get("Extra61"), 0.5f, 1e-6f);  // the 64th id
  EXPECT_FLOAT_EQ(model.Get("Extra62"), 0.0f);     // the 65th takes no part
}

}  // namespace VARUNE_TEST_NS
