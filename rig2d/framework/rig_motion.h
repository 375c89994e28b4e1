/*
 * Splits playback in two: a motion holds what to write into a model and how it fades, while a
 * queue entry holds the clock times and fade state of one run. A queue passes both to the
 * non-virtual UpdateWithFade with its own absolute clock, and the subclass supplies the parameter
 * writes through ApplyParameters. RigMotion keeps its keyframes in flat lists of curves, segments
 * and points that refer to one another by index. Fired events, last weight and model opacity sit
 * in the motion itself, so entries that play the same motion share them.
 */
#pragma once
// Motions: the fading base `ARigMotion`, the keyframe motion `RigMotion`
// read from a motion document, and the queue entry that carries one playing
// instance of a motion.
#include <cstddef>
#include <cstdint>

#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_model.h"

namespace rig2d {

class ARigMotion;
class RigMotionQueueEntry;

using RigMotionQueueEntryHandle = void*;
// What EnqueueMotion answers for a missing motion.
inline RigMotionQueueEntryHandle const InvalidRigMotionQueueEntryHandleValue =
    reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));

using RigMotionFinishedCallback = void (*)(ARigMotion* motion);

// 0 below 0, 1 above 1, a half cosine between.
float EaseSine(float x);

class ARigMotion {
 public:
  ARigMotion() = default;
  // RigMotion holds its data through a raw pointer, so a copy would leave two motions with one
  // data_.
  ARigMotion(const ARigMotion&) = delete;
  ARigMotion& operator=(const ARigMotion&) = delete;

  // -1 cannot be a real length, so a motion that overrides neither getter can be told apart from
  // one of zero seconds.
  virtual float GetDuration() { return -1.0f; }
  virtual float GetLoopDuration() { return -1.0f; }
  // The values of the events with before < time <= now.
  virtual const rigVector<const rigString*>& CollectFiredEvents(float before_seconds, float now_seconds);
  virtual bool HasModelOpacityCurve() { return false; }
  // -1 here and the null id below both mean that there is no opacity curve.
  virtual int GetModelOpacityCurveIndex() { return -1; }
  virtual RigIdHandle GetModelOpacityCurveId(int /*curve_index*/) { return nullptr; }
  virtual float GetModelOpacityValue() { return 1.0f; }
  // DeleteMotion destroys through a base pointer, so the destructor must be virtual for ~RigMotion
  // to run.
  virtual ~ARigMotion() = default;

  static void DeleteMotion(ARigMotion* motion) { RigDelete(motion); }

  // Takes the queue's clock, not the seconds since the motion began: with the clock at 12 and an
  // entry started at 10, the motion is 2 seconds in.
  void UpdateWithFade(RigModel* model, RigMotionQueueEntry* entry, float user_seconds);

  void SetFadeInSeconds(float seconds) { fade_in_seconds_ = seconds; }
  void SetFadeOutSeconds(float seconds) { fade_out_seconds_ = seconds; }
  float GetFadeInSeconds() const { return fade_in_seconds_; }
  float GetFadeOutSeconds() const { return fade_out_seconds_; }
  void SetWeight(float weight) { weight_ = weight; }
  float GetWeight() const { return weight_; }
  void SetOffsetSeconds(float seconds) { offset_seconds_ = seconds; }
  float GetOffsetSeconds() const { return offset_seconds_; }
  void SetFinishedCallback(RigMotionFinishedCallback callback) { finished_callback_ = callback; }
  RigMotionFinishedCallback GetFinishedCallback() const { return finished_callback_; }

 protected:
  virtual void ApplyParameters(RigModel* model, float user_seconds, float fade_weight,
                               RigMotionQueueEntry* entry) = 0;

  // A negative default marks a fade length nobody has set, since 0 is a usable length.
  float fade_in_seconds_ = -1.0f;
  float fade_out_seconds_ = -1.0f;
  float weight_ = 1.0f;
  float offset_seconds_ = 0.0f;
  // Holds pointers only, so the strings have to outlive every use of the list.
  rigVector<const rigString*> fired_event_values_;
  RigMotionFinishedCallback finished_callback_ = nullptr;
};

struct RigMotionPoint {
  float Time = 0.0f;
  float Value = 0.0f;
};

using RigMotionSegmentEvaluator = float (*)(const RigMotionPoint* points, float time);

enum RigMotionSegmentType : std::int32_t {
  RigMotionSegmentType_Linear = 0,
  RigMotionSegmentType_Bezier = 1,
  RigMotionSegmentType_Stepped = 2,
  RigMotionSegmentType_InverseStepped = 3
};

enum RigMotionCurveTarget : std::int32_t {
  RigMotionCurveTarget_Model = 0,
  RigMotionCurveTarget_Parameter = 1,
  RigMotionCurveTarget_PartOpacity = 2
};

struct RigMotionSegment {
  // The evaluators declared below share one signature, so sampling needs no switch on the type. It
  // is null until set and must be assigned before the segment is sampled.
  RigMotionSegmentEvaluator Evaluate = nullptr;
  // Index into RigMotionData::Points; the evaluator receives the address of that element, not of
  // the whole list.
  std::int32_t BasePointIndex = 0;
  std::int32_t SegmentType = 0;
};

// A slice of the shared lists: with BaseSegmentIndex 4 and SegmentCount 3 the curve covers
// Segments 4, 5 and 6. Indices stay right when a list grows and moves its storage, which pointers
// would not.
struct RigMotionCurve {
  std::int32_t Type = RigMotionCurveTarget_Model;
  RigIdHandle Id = nullptr;
  std::int32_t SegmentCount = 0;
  std::int32_t BaseSegmentIndex = 0;
  // The curve's first point, -1 when it has none.
  std::int32_t BasePointIndex = -1;
  float FadeInTime = -1.0f;
  float FadeOutTime = -1.0f;
};

struct RigMotionEvent {
  float FireTime = 0.0f;
  rigString Value;
};

struct RigMotionData {
  float Duration = 0.0f;
  std::int16_t Loop = 0;
  // Sixteen bits, so a motion can count at most 32767 curves.
  std::int16_t CurveCount = 0;
  std::int32_t EventCount = 0;
  float Fps = 0.0f;
  rigVector<RigMotionCurve> Curves;
  rigVector<RigMotionSegment> Segments;
  rigVector<RigMotionPoint> Points;
  rigVector<RigMotionEvent> Events;
};

// Segment evaluators (the points start at the segment's first point).
float EvaluateLinear(const RigMotionPoint* points, float time);
float EvaluateBezier(const RigMotionPoint* points, float time);
float EvaluateBezierSolved(const RigMotionPoint* points, float time);
float EvaluateStepped(const RigMotionPoint* points, float time);
float EvaluateInverseStepped(const RigMotionPoint* points, float time);
// The root of a*t^3 + b*t^2 + c*t + d in [0, 1].
float SolveBezierCubic(float a, float b, float c, float d);

class RigMotion : public ARigMotion {
 public:
  // A motion read from a document, owned by the caller (DeleteMotion).
  static RigMotion* Create(const std::uint8_t* buffer, std::size_t size,
                           RigMotionFinishedCallback finished_callback = nullptr);

  RigMotion() = default;
  ~RigMotion() override;

  float GetDuration() override;
  float GetLoopDuration() override { return loop_duration_seconds_; }
  const rigVector<const rigString*>& CollectFiredEvents(float before_seconds, float now_seconds) override;
  bool HasModelOpacityCurve() override;
  int GetModelOpacityCurveIndex() override;
  RigIdHandle GetModelOpacityCurveId(int curve_index) override;
  float GetModelOpacityValue() override { return model_opacity_; }

  void SetEffectIds(const rigVector<RigIdHandle>& eye_blink_ids, const rigVector<RigIdHandle>& lip_sync_ids);
  // Setter and getter share one name: IsLoop(false) writes the flag and IsLoop() reads it.
  void IsLoop(bool loop) { loop_ = loop; }
  bool IsLoop() const { return loop_; }
  void IsLoopFadeIn(bool loop_fade_in) { loop_fade_in_ = loop_fade_in; }
  bool IsLoopFadeIn() const { return loop_fade_in_; }
  float GetLastWeight() const { return last_weight_; }
  float GetSourceFrameRate() const { return source_frame_rate_; }
  // Null while no data has been read. The pointer stays tied to the motion, so a caller must not
  // use it after the motion is gone.
  const RigMotionData* GetData() const { return data_; }

  // The curve's value at `time` (seconds from the motion's start).
  float EvaluateCurveAt(int curve_index, float time) const;

 protected:
  void ApplyParameters(RigModel* model, float user_seconds, float fade_weight, RigMotionQueueEntry* entry) override;

 private:
  void ReadMotionDocument(const std::uint8_t* buffer, std::size_t size);

  float source_frame_rate_ = 30.0f;
  float loop_duration_seconds_ = -1.0f;
  bool loop_ = false;
  bool loop_fade_in_ = true;
  float last_weight_ = 0.0f;
  RigMotionData* data_ = nullptr;
  rigVector<RigIdHandle> eye_blink_parameter_ids_;
  rigVector<RigIdHandle> lip_sync_parameter_ids_;
  RigIdHandle eye_blink_curve_id_ = nullptr;
  RigIdHandle lip_sync_curve_id_ = nullptr;
  RigIdHandle opacity_curve_id_ = nullptr;
  // Starts opaque, so a motion whose opacity is not written reports a neutral value.
  float model_opacity_ = 1.0f;
};

class RigMotionQueueEntry {
 public:
  RigMotionQueueEntry() = default;
  // handle_ is set to the entry's own address, and a copy would carry the address of the original.
  RigMotionQueueEntry(const RigMotionQueueEntry&) = delete;
  RigMotionQueueEntry& operator=(const RigMotionQueueEntry&) = delete;
  virtual ~RigMotionQueueEntry();

  ARigMotion* GetMotion() const { return motion_; }
  void SetMotion(ARigMotion* motion) { motion_ = motion; }
  bool IsAutoDelete() const { return auto_delete_; }
  void SetAutoDelete(bool auto_delete) { auto_delete_ = auto_delete; }
  RigMotionQueueEntryHandle GetHandle() const { return handle_; }

  bool IsAvailable() const { return available_; }
  void IsAvailable(bool available) { available_ = available; }
  bool IsFinished() const { return finished_; }
  void IsFinished(bool finished) { finished_ = finished; }
  bool IsStarted() const { return started_; }
  void IsStarted(bool started) { started_ = started; }
  float GetStartTime() const { return start_time_; }
  void SetStartTime(float seconds) { start_time_ = seconds; }
  float GetFadeInStartTime() const { return fade_in_start_time_; }
  void SetFadeInStartTime(float seconds) { fade_in_start_time_ = seconds; }
  float GetEndTime() const { return end_time_; }
  void SetEndTime(float seconds) { end_time_ = seconds; }
  float GetStateTime() const { return state_time_; }
  float GetStateWeight() const { return state_weight_; }
  void SetState(float time, float weight) {
    state_time_ = time;
    state_weight_ = weight;
  }
  // Lower bound of the next event search. UpdateQueue moves it to the current clock after each
  // pass, so an event at exactly that time belongs to the window that ends on it, not to the one
  // that starts there.
  float GetLastCheckEventTime() const { return last_event_check_time_; }
  void SetLastCheckEventTime(float seconds) { last_event_check_time_ = seconds; }
  float GetFadeOutSeconds() const { return fade_out_seconds_; }
  // SetFadeOut has no clock to work out an end from, so the request waits here until UpdateQueue
  // reads it after an update and calls StartFadeOut with the clock.
  bool IsTriggeredFadeOut() const { return fade_out_triggered_; }

  // Fades out from the next update on.
  void SetFadeOut(float seconds);
  // Brings the end forward to now + seconds (never later).
  void StartFadeOut(float seconds, float user_seconds);

 private:
  bool auto_delete_ = false;
  ARigMotion* motion_ = nullptr;
  bool available_ = true;
  bool finished_ = false;
  bool started_ = false;
  // Negative means not started; 0 could not serve, because the queue's clock itself starts at 0.
  float start_time_ = -1.0f;
  float fade_in_start_time_ = 0.0f;
  float end_time_ = -1.0f;
  float state_time_ = 0.0f;
  float state_weight_ = 0.0f;
  float last_event_check_time_ = 0.0f;
  float fade_out_seconds_ = 0.0f;
  bool fade_out_triggered_ = false;
  // The address is unique only while the entry lives, since the allocator may reuse it.
  // GetMotionQueueEntry compares it with the live entries and never dereferences it.
  RigMotionQueueEntryHandle handle_ = this;
};

}  // namespace rig2d
