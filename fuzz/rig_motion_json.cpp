// Fuzz target of the motion-document reader: every getter, curves and
// events by the counts the document declares and by the arrays it holds,
// and one past the end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/rig_session.h"
#include "rig2d/framework/rig_json_readers.h"
#include "rig2d/framework/rig_motion_queue.h"
#include "tools/common/rig_folder.h"

// Uses the input twice: first through the document reader, whose getters are called directly, then
// as a motion that is evaluated curve by curve and played on a model through a queue. The reader
// is deleted before the motion is built, so the two passes share only the input bytes and the
// framework session. Results go into a sum or through a volatile, which keeps the compiler from
// removing the calls.
static void keep_result(float value) {
  volatile float keep = value;
  (void)keep;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;
  fuzz_rig::Session session;
  auto* m = rig2d::RigNew<rig2d::RigMotionJson>(data, size);
  float sink = m->GetMotionDuration() + m->GetMotionFps() + m->GetMotionFadeInTime() + m->GetMotionFadeOutTime();
  sink += static_cast<float>(m->IsMotionLoop() + m->GetEvaluationOptionFlag(0) + m->GetEvaluationOptionFlag(1) +
                             m->IsExistMotionFadeInTime() + m->IsExistMotionFadeOutTime());
  sink += static_cast<float>(m->GetMotionTotalSegmentCount()) + static_cast<float>(m->GetMotionTotalPointCount());
  // The count comes from the document and may be negative or huge. After clamping, the inclusive
  // loop reads index 0 even for a count of -5, and stops at index 256 for a count of a million.
  const int curves = std::clamp(m->GetMotionCurveCount(), 0, 256);
  for (int c = 0; c <= curves; ++c) {
    // Passing the target to strlen requires a real string even for a curve that does not exist,
    // while the id below may be null.
    sink += static_cast<float>(std::strlen(m->GetMotionCurveTarget(c)));
    sink += m->GetMotionCurveId(c) != nullptr;
    sink += m->GetMotionCurveFadeInTime(c) + m->GetMotionCurveFadeOutTime(c);
    sink += static_cast<float>(m->IsExistMotionCurveFadeInTime(c) + m->IsExistMotionCurveFadeOutTime(c));
    // Only the upper end needs a limit: a negative count makes the loop run zero times, and a
    // count of 0 still reads one value.
    const int values = std::min(m->GetMotionCurveSegmentCount(c), 4096);
    for (int p = 0; p <= values; ++p) sink += m->GetMotionCurveSegment(c, p);
  }
  const int events = std::clamp(m->GetEventCount(), 0, 256);
  for (int e = 0; e <= events; ++e) {
    sink += m->GetEventTime(e);
    sink += static_cast<float>(std::strlen(m->GetEventValue(e)));
  }
  volatile float keep = sink;
  (void)keep;
  rig2d::RigDelete(m);

  // The motion itself, played through a queue at a few times.
  fuzz_rig::WriterModel model;
  // The model and the manager declared later are destroyed before the session, which they need for
  // their release.
  if (!model.get()) return 0;
  rig2d::RigMotion* motion = rig2d::RigMotion::Create(data, size);
  rig2d::rigVector<rig2d::RigIdHandle> eyes, lips;
  // Both ids are parameters of the model, so eye and lip effects have something to act on.
  eyes.PushBack(rig2d::GetRigId("ParamAngle"));
  lips.PushBack(rig2d::GetRigId("ParamBend"));
  motion->SetEffectIds(eyes, lips);
  // The parity of the input's length picks looping, so inputs of both kinds occur without spending
  // any byte of the document on the choice.
  motion->IsLoop(size % 2 == 0);
  // Curves are evaluated before the motion is handed to the queue, while this function still owns
  // it. The limit of 64 bounds documents with many curves.
  for (int c = 0; c < motion->GetData()->Curves.GetSize() && c < 64; ++c) keep_result(motion->EvaluateCurveAt(c, 0.5f));
  // The queue owns the motion from here on.
  rig2d::RigMotionManager manager;
  manager.SetEventCallback([](const rig2d::RigMotionQueueManager*, const rig2d::rigString&, void*) {});
  manager.EnqueueMotionWithPriority(motion, true, 2);
  // The steps add up to 0, 0.3, 1, 2.5 and 5, so a motion of 2.5 as in the seeds is played to its
  // end and past it.
  for (float dt : {0.0f, 0.3f, 0.7f, 1.5f, 2.5f}) sink += static_cast<float>(manager.UpdateMotions(model.get(), dt));
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  rigfolder::MotionDocument m;
  m.duration = 2.5;
  m.loop = true;
  m.beziers_restricted = true;
  m.fade_in = 0.5;
  m.curves.push_back({"Parameter", "ParamAngleX", {0, 0, 0, 1, 30, 1, 1.5, 30, 2, 0, 2.5, -30}, 0.25, 0.5});
  m.curves.push_back({"PartOpacity", "PartArm", {0, 1, 2, 2.5, 0, 3, 3, 1}, std::nullopt, std::nullopt});
  m.events.push_back({1.25, "voice_01"});
  rigfolder::MotionDocument wrong = m;
  // The document still holds two curves and one event but declares five and three, so reading by
  // the declared counts runs past the arrays.
  wrong.curve_count = 5;
  wrong.event_count = 3;
  wrong.total_point_count = 1;
  rigfolder::MotionDocument odd = m;
  odd.total_segment_count = 1;
  // These two curves add an unknown target and the effect names EyeBlink and LipSync to the two
  // good curves.
  odd.curves.push_back({"Foo", "EyeBlink", {0, 1, 7, 1, 1, 0, 2, 2}, std::nullopt, std::nullopt});
  odd.curves.push_back({"Model", "LipSync", {0, 0.5, 1, 0.2, 0, 0.5, 1, 1, 0.3}, std::nullopt, std::nullopt});
  return {fuzz_rig::Bytes(m.Write()), fuzz_rig::Bytes(wrong.Write()), fuzz_rig::Bytes(rigfolder::MotionDocument().Write()),
          fuzz_rig::Bytes(odd.Write())};
}
