// Motion fading, keyframe curves and their evaluation, the motion-document
// reader and the queue entry.
#include "rig2d/framework/rig_motion.h"

#include <cmath>
#include <cstring>

#include "rig2d/framework/rig_json_readers.h"

namespace rig2d {

namespace detail_rig_motion {
constexpr float kPi = 3.1415927f;
// Marks "no value" for the eye blink and lip sync curves. It is compared exactly, so it must only
// be assigned, never computed.
constexpr float kLargest = 3.4028235e38f;
// ApplyParameters keeps one bit per effect id in a 64-bit mask, so a larger limit would shift past
// the mask's width.
constexpr int kMaxEffectIds = 64;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Repeated linear interpolation between four consecutive points: three blends, then two, then one.
// Only values are used here; finding t from the time is the caller's task.
float BezierValue(const RigMotionPoint* p, float t) {
  const float p01 = Lerp(p[0].Value, p[1].Value, t);
  const float p12 = Lerp(p[1].Value, p[2].Value, t);
  const float p23 = Lerp(p[2].Value, p[3].Value, t);
  return Lerp(Lerp(p01, p12, t), Lerp(p12, p23, t), t);
}

// A segment type number as an integer; -1 for anything outside 0..3.
int SegmentTypeOf(float number) {
  // Written as a negated range test so that NaN fails too. The conversion below is then defined,
  // and a fraction is dropped: 2.7 becomes 2.
  if (!(number >= 0.0f && number < 4.0f)) return -1;
  return static_cast<int>(number);
}

float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// Index of `id` among the first 64 of `ids`, or -1.
int EffectIndex(const rigVector<RigIdHandle>& ids, RigIdHandle id) {
  const int n = ids.GetSize() < kMaxEffectIds ? ids.GetSize() : kMaxEffectIds;
  for (int i = 0; i < n; ++i)
    if (ids[i] == id) return i;
  return -1;
}
}  // namespace detail_rig_motion

// Smooth step from 0 to 1 along half a cosine wave, flat at both ends: 0.25 gives about 0.15 and
// 0.5 gives 0.5. Input outside 0..1 is clamped, so callers can pass elapsed time over fade length
// unchecked.
float EaseSine(float x) {
  if (x < 0.0f) return 0.0f;
  if (x > 1.0f) return 1.0f;
  return 0.5f - 0.5f * std::cos(x * detail_rig_motion::kPi);
}

// ---- ARigMotion ----

const rigVector<const rigString*>& ARigMotion::CollectFiredEvents(float, float) {
  // A motion without events answers with an emptied list, never with leftovers of an earlier call.
  fired_event_values_.Resize(0, nullptr);
  return fired_event_values_;
}

// Runs one frame of a queued motion: starts the entry on its first update, works out the fade
// weight, lets ApplyParameters write the model, then checks for the end. Unavailable or finished
// entries are skipped.
void ARigMotion::UpdateWithFade(RigModel* model, RigMotionQueueEntry* entry, float now) {
  if (!entry->IsAvailable() || entry->IsFinished()) return;
  if (!entry->IsStarted()) {
    entry->IsStarted(true);
    // The offset moves the start into the past, so playback begins that far into the motion, while
    // the fade-in still counts from now.
    entry->SetStartTime(now - offset_seconds_);
    entry->SetFadeInStartTime(now);
    // An end time that is already set, for example by StartFadeOut before the first update, is
    // kept. A duration of 0 or less, as a looping motion reports, leaves -1, meaning no planned
    // end.
    if (entry->GetEndTime() < 0.0f) {
      const float duration = GetDuration();
      entry->SetEndTime(duration <= 0.0f ? -1.0f : entry->GetStartTime() + duration);
    }
  }
  const float fade_in =
      fade_in_seconds_ == 0.0f ? 1.0f : EaseSine((now - entry->GetFadeInStartTime()) / fade_in_seconds_);
  // Counts down to the end time. With an end at 14 and a fade-out of 1 second, the factor is 1
  // until 13, 0.5 at 13.5 and 0 at 14. Without an end time there is nothing to fade towards.
  const float fade_out = (fade_out_seconds_ == 0.0f || entry->GetEndTime() < 0.0f)
                             ? 1.0f
                             : EaseSine((entry->GetEndTime() - now) / fade_out_seconds_);
  const float fade_weight = weight_ * fade_in * fade_out;
  entry->SetState(now, fade_weight);
  ApplyParameters(model, now, fade_weight, entry);
  // Checked after applying, so the frame that passes the end time still writes its values. Ending
  // here does not call the finished callback; only ApplyParameters does that.
  if (entry->GetEndTime() > 0.0f && now > entry->GetEndTime()) entry->IsFinished(true);
}

// ---- Segment evaluation ----

float EvaluateLinear(const RigMotionPoint* p, float time) {
  // There is no upper clamp because EvaluateCurveAt picks a segment only when its end lies after
  // time. A time before the first point holds that point's value.
  float f = (time - p[0].Time) / (p[1].Time - p[0].Time);
  if (f < 0.0f) f = 0.0f;
  return p[0].Value + (p[1].Value - p[0].Value) * f;
}

float EvaluateBezier(const RigMotionPoint* p, float time) {
  // Takes t straight from the share of time between the end points and ignores the times of the
  // two control points. That is exact only when those lie at one third and two thirds of the span.
  float f = (time - p[0].Time) / (p[3].Time - p[0].Time);
  if (f < 0.0f) f = 0.0f;
  return detail_rig_motion::BezierValue(p, f);
}

float EvaluateBezierSolved(const RigMotionPoint* p, float time) {
  // Expands the curve's time as a polynomial in t, minus the wanted time, so its root is the t to
  // evaluate. For point times 0, 1, 2, 3 and time 1.5 this gives a = 0, b = 0, c = 3, d = -1.5,
  // hence t = 0.5.
  const float a = p[3].Time - 3.0f * p[2].Time + 3.0f * p[1].Time - p[0].Time;
  const float b = 3.0f * p[2].Time - 6.0f * p[1].Time + 3.0f * p[0].Time;
  const float c = 3.0f * p[1].Time - 3.0f * p[0].Time;
  const float d = p[0].Time - time;
  return detail_rig_motion::BezierValue(p, SolveBezierCubic(a, b, c, d));
}

float EvaluateStepped(const RigMotionPoint* p, float) { return p[0].Value; }
float EvaluateInverseStepped(const RigMotionPoint* p, float) { return p[1].Value; }

// Finds a root of a*t^3 + b*t^2 + c*t + d for use as a curve parameter, clamped to 0..1. Where
// several real roots exist, the first within 0.51 of 0.5, that is in about -0.01..1.01, is taken,
// so rounding at the ends does not reject a valid root.
float SolveBezierCubic(float a, float b, float c, float d) {
  using detail_rig_motion::Clamp01;
  constexpr float kEpsilon = 0.00001f;
  constexpr float kCenter = 0.5f;
  constexpr float kThreshold = 0.51f;
  // The general method divides by a, so an almost zero a has to be handled as a lower-degree
  // equation first.
  if (std::fabs(a) < kEpsilon) {
    if (std::fabs(b) < kEpsilon) return Clamp01(std::fabs(c) < kEpsilon ? -d : -d / c);
    return Clamp01(-(c + std::sqrt(c * c - 4.0f * b * d)) / (2.0f * b));
  }
  // Divides by a and substitutes t = x - B/3, which removes the square term and leaves x^3 + p*x +
  // q. That is why B/3 is subtracted from each root below.
  const float B = b / a, C = c / a, D = d / a;
  const float p = (3.0f * C - B * B) / 3.0f;
  const float q = (2.0f * B * B * B - 9.0f * B * C + 27.0f * D) / 27.0f;
  const float discriminant = (q / 2.0f) * (q / 2.0f) + (p / 3.0f) * (p / 3.0f) * (p / 3.0f);
  // A negative discriminant means three real roots, found by cosines. For point times 0, 0, 1, 1
  // and time 0.5 they are about 1.366, -0.366 and 0.5; the first two fail the range test and 0.5
  // is returned.
  if (discriminant < 0.0f) {
    const float mp3 = -p / 3.0f;
    const float r = std::sqrt(mp3 * mp3 * mp3);
    float cosine = -q / (2.0f * r);
    // Rounding can push the ratio slightly outside -1..1, where acos would return NaN.
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    const float phi = std::acos(cosine);
    const float k = 2.0f * std::cbrt(r);
    const float root1 = k * std::cos(phi / 3.0f) - B / 3.0f;
    if (std::fabs(root1 - kCenter) < kThreshold) return Clamp01(root1);
    const float root2 = k * std::cos((phi + 6.2831855f) / 3.0f) - B / 3.0f;
    if (std::fabs(root2 - kCenter) < kThreshold) return Clamp01(root2);
    return Clamp01(k * std::cos((phi + 12.566371f) / 3.0f) - B / 3.0f);
  }
  // Two of the roots coincide here: 2u is the single one and -u the double one, before the shift.
  if (discriminant == 0.0f) {
    const float u = q / 2.0f < 0.0f ? std::cbrt(-q / 2.0f) : -std::cbrt(q / 2.0f);
    const float root1 = 2.0f * u - B / 3.0f;
    if (std::fabs(root1 - kCenter) < kThreshold) return Clamp01(root1);
    return Clamp01(-u - B / 3.0f);
  }
  // A positive discriminant leaves one real root, so there is nothing to choose between.
  const float s = std::sqrt(discriminant);
  return Clamp01(std::cbrt(s - q / 2.0f) - std::cbrt(s + q / 2.0f) - B / 3.0f);
}

// ---- RigMotion ----

RigMotion* RigMotion::Create(const std::uint8_t* buffer, std::size_t size, RigMotionFinishedCallback callback) {
  RigMotion* motion = RigNew<RigMotion>();
  motion->ReadMotionDocument(buffer, size);
  motion->source_frame_rate_ = motion->data_->Fps;
  motion->loop_duration_seconds_ = motion->data_->Duration;
  motion->finished_callback_ = callback;
  return motion;
}

RigMotion::~RigMotion() { RigDelete(data_); }

// A looping motion reports -1, so UpdateWithFade plans no end time and therefore no fade-out until
// one is requested.
float RigMotion::GetDuration() { return loop_ ? -1.0f : loop_duration_seconds_; }

void RigMotion::SetEffectIds(const rigVector<RigIdHandle>& eye_blink_ids, const rigVector<RigIdHandle>& lip_sync_ids) {
  eye_blink_parameter_ids_ = eye_blink_ids;
  lip_sync_parameter_ids_ = lip_sync_ids;
}

// Turns the document into flat arrays: curves refer to a range of segments, and segments refer to
// points by index. Indices are used because the arrays may move while they grow. Earlier data is
// released first.
void RigMotion::ReadMotionDocument(const std::uint8_t* buffer, std::size_t size) {
  RigDelete(data_);
  data_ = RigNew<RigMotionData>();
  RigMotionJson json(buffer, size);
  RigMotionData& d = *data_;
  d.Duration = json.GetMotionDuration();
  d.Loop = json.IsMotionLoop() ? 1 : 0;
  const int declared_curves = json.GetMotionCurveCount();
  const int curve_entries = json.GetMotionCurveEntryCount();
  // The list's real length is used, not the declared count, and is capped at 32767 because the
  // field has 16 bits.
  d.CurveCount = static_cast<std::int16_t>(curve_entries > 32767 ? 32767 : curve_entries);
  d.Fps = json.GetMotionFps();
  d.EventCount = json.GetEventEntryCount();
  const bool restricted = json.GetEvaluationOptionFlag(0);
  // A missing or negative fade time becomes 1 second, while an explicit 0 is kept and means no
  // fade.
  fade_in_seconds_ = json.IsExistMotionFadeInTime() && json.GetMotionFadeInTime() >= 0.0f
                         ? json.GetMotionFadeInTime()
                         : 1.0f;
  fade_out_seconds_ = json.IsExistMotionFadeOutTime() && json.GetMotionFadeOutTime() >= 0.0f
                          ? json.GetMotionFadeOutTime()
                          : 1.0f;

  // Declared totals only reserve room, never more than the data could fill
  // (every segment and point takes at least two numbers of the document).
  const auto reserve = [size](int declared) {
    // A 100-byte document reserves at most 51 entries, whatever total it declares; a negative
    // total reserves none.
    const long long bound = static_cast<long long>(size / 2) + 1;
    if (declared < 0) return 0;
    return static_cast<int>(declared < bound ? declared : bound);
  };
  d.Curves.PrepareCapacity(curve_entries);
  (void)declared_curves;
  d.Segments.PrepareCapacity(reserve(json.GetMotionTotalSegmentCount()));
  d.Points.PrepareCapacity(reserve(json.GetMotionTotalPointCount()));
  d.Events.PrepareCapacity(d.EventCount);

  for (int c = 0; c < d.CurveCount; ++c) {
    RigMotionCurve curve;
    const char* target = json.GetMotionCurveTarget(c);
    if (std::strcmp(target, "Model") == 0) {
      curve.Type = RigMotionCurveTarget_Model;
    } else if (std::strcmp(target, "Parameter") == 0) {
      curve.Type = RigMotionCurveTarget_Parameter;
    } else if (std::strcmp(target, "PartOpacity") == 0) {
      curve.Type = RigMotionCurveTarget_PartOpacity;
    } else {
      // The curve is still added below, so curve indices keep matching the document's list.
      RigLogPrint(RigLogLevel_Warning,
                  "[RIG][W]Warning : Unable to get segment type from Curve! The number of \"CurveCount\" may be "
                  "incorrect!\n");
    }
    curve.Id = json.GetMotionCurveId(c);
    curve.BaseSegmentIndex = d.Segments.GetSize();
    // -1 marks a curve without its own fade, which tells ApplyParameters to use the motion's.
    curve.FadeInTime = json.IsExistMotionCurveFadeInTime(c) ? json.GetMotionCurveFadeInTime(c) : -1.0f;
    curve.FadeOutTime = json.IsExistMotionCurveFadeOutTime(c) ? json.GetMotionCurveFadeOutTime(c) : -1.0f;

    const int numbers = json.GetMotionCurveSegmentCount(c);
    int position = 0;
    // The numbers form one flat list: a start point (time, value), then for each segment a type
    // followed by one point, or three for a Bezier. A start, a linear and a Bezier segment take 2
    // + 3 + 7 = 12 numbers.
    while (position < numbers) {
      if (position == 0) {
        curve.BasePointIndex = d.Points.GetSize();
        d.Points.PushBack({json.GetMotionCurveSegment(c, 0), json.GetMotionCurveSegment(c, 1)});
        position += 2;
        continue;
      }
      RigMotionSegment segment;
      // A segment begins at the last point already stored, so neighbours share it and only the new
      // points are added.
      segment.BasePointIndex = d.Points.GetSize() - 1;
      segment.SegmentType = detail_rig_motion::SegmentTypeOf(json.GetMotionCurveSegment(c, position));
      int point_count = 1;
      switch (segment.SegmentType) {
        case RigMotionSegmentType_Linear: segment.Evaluate = &EvaluateLinear; break;
        case RigMotionSegmentType_Bezier:
          // Restricted curves can use the direct time ratio; the others need the cubic solved at
          // each evaluation.
          segment.Evaluate = restricted ? &EvaluateBezier : &EvaluateBezierSolved;
          point_count = 3;
          break;
        case RigMotionSegmentType_Stepped: segment.Evaluate = &EvaluateStepped; break;
        case RigMotionSegmentType_InverseStepped: segment.Evaluate = &EvaluateInverseStepped; break;
        default: point_count = 0; break;
      }
      if (point_count == 0) {
        // An unknown type cannot be stepped over: the rest of the curve is lost.
        RigLogPrint(RigLogLevel_Warning,
                    "[RIG][W]Warning : Unable to get segment type from Curve! The number of \"CurveCount\" may be "
                    "incorrect!\n");
        break;
      }
      for (int i = 0; i < point_count; ++i)
        d.Points.PushBack({json.GetMotionCurveSegment(c, position + 1 + 2 * i),
                           json.GetMotionCurveSegment(c, position + 2 + 2 * i)});
      d.Segments.PushBack(segment);
      ++curve.SegmentCount;
      position += 1 + 2 * point_count;
    }
    d.Curves.PushBack(curve);
  }

  for (int e = 0; e < d.EventCount; ++e) {
    RigMotionEvent event;
    event.FireTime = json.GetEventTime(e);
    event.Value = json.GetEventValue(e);
    d.Events.PushBack(event);
  }
}

// Finds the segment that contains time by walking the curve from its start, and after the last
// point holds its value. A curve with no segments gives its single point's value, or 0 if it has
// no point.
float RigMotion::EvaluateCurveAt(int curve_index, float time) const {
  const RigMotionCurve& curve = data_->Curves[curve_index];
  const RigMotionPoint* points = data_->Points.GetPtr();
  if (curve.SegmentCount == 0) return curve.BasePointIndex < 0 ? 0.0f : points[curve.BasePointIndex].Value;
  int last = 0;
  for (int i = 0; i < curve.SegmentCount; ++i) {
    const RigMotionSegment& segment = data_->Segments[curve.BaseSegmentIndex + i];
    last = segment.BasePointIndex + (segment.SegmentType == RigMotionSegmentType_Bezier ? 3 : 1);
    // The comparison is strict, so a time exactly on a shared point belongs to the following
    // segment. A stepped curve therefore shows its new value at the key itself.
    if (points[last].Time > time) return segment.Evaluate(points + segment.BasePointIndex, time);
  }
  return points[last].Value;
}

const rigVector<const rigString*>& RigMotion::CollectFiredEvents(float before, float now) {
  fired_event_values_.Resize(0, nullptr);
  // The interval excludes before and includes now. Passing the previous now as the next before
  // reports an event once: with calls (0, 1) and (1, 2), an event at 1 fires only in the first.
  // The pointers refer to this motion's data and the list is reused by the next call.
  for (const RigMotionEvent& event : data_->Events)
    if (before < event.FireTime && event.FireTime <= now) fired_event_values_.PushBack(&event.Value);
  return fired_event_values_;
}

bool RigMotion::HasModelOpacityCurve() { return GetModelOpacityCurveIndex() != -1; }

// Looks for a model curve with the id text "Opacity" and gives the first match, or -1.
int RigMotion::GetModelOpacityCurveIndex() {
  for (int c = 0; c < data_->Curves.GetSize(); ++c) {
    const RigMotionCurve& curve = data_->Curves[c];
    if (curve.Type == RigMotionCurveTarget_Model && curve.Id && curve.Id->GetString() == "Opacity") return c;
  }
  return -1;
}

RigIdHandle RigMotion::GetModelOpacityCurveId(int curve_index) {
  if (curve_index < 0 || curve_index >= data_->Curves.GetSize()) return nullptr;
  const RigMotionCurve& curve = data_->Curves[curve_index];
  if (curve.Type != RigMotionCurveTarget_Model || !curve.Id || !(curve.Id->GetString() == "Opacity")) return nullptr;
  return GetRigId("Opacity");
}

// Evaluates the curves at the current time and writes them to the model. One cursor runs through
// three loops, so curves must be ordered model, parameter, part opacity; a curve placed after one
// of a later group is not applied.
void RigMotion::ApplyParameters(RigModel* model, float now, float fade_weight, RigMotionQueueEntry* entry) {
  using namespace detail_rig_motion;
  if (!eye_blink_curve_id_) eye_blink_curve_id_ = GetRigId("EyeBlink");
  if (!lip_sync_curve_id_) lip_sync_curve_id_ = GetRigId("LipSync");
  if (!opacity_curve_id_) opacity_curve_id_ = GetRigId("Opacity");

  float time_offset = now - entry->GetStartTime();
  if (time_offset < 0.0f) time_offset = 0.0f;
  if (eye_blink_parameter_ids_.GetSize() > kMaxEffectIds)
    RigLogPrint(RigLogLevel_Debug, "[RIG][D]too many eye blink targets : %d\n", eye_blink_parameter_ids_.GetSize());
  if (lip_sync_parameter_ids_.GetSize() > kMaxEffectIds)
    RigLogPrint(RigLogLevel_Debug, "[RIG][D]too many lip sync targets : %d\n", lip_sync_parameter_ids_.GetSize());

  // The motion's fades are computed again, without the weight, for parameter curves that set only
  // one of their two fades and take the other from here.
  const float motion_fade_in =
      fade_in_seconds_ <= 0.0f ? 1.0f : EaseSine((now - entry->GetFadeInStartTime()) / fade_in_seconds_);
  const float motion_fade_out = (fade_out_seconds_ <= 0.0f || entry->GetEndTime() < 0.0f)
                                    ? 1.0f
                                    : EaseSine((entry->GetEndTime() - now) / fade_out_seconds_);

  float time = time_offset;
  const float duration = data_->Duration;
  // Wrapped once with fmod: the same as subtracting the duration until it
  // fits, without looping forever on a tiny duration.
  if (loop_ && duration > 0.0f && time > duration) {
    time = std::fmod(time, duration);
    // Keeps an exact multiple at the end of the motion: with duration 4, time 9 becomes 1, but
    // time 8 becomes 4, not 0.
    if (time == 0.0f) time = duration;
  }

  const int curve_count = data_->Curves.GetSize();
  // Model curves come first because their eye blink and lip sync values are needed while the
  // parameter curves are applied.
  float eye_blink_value = kLargest, lip_sync_value = kLargest;
  int c = 0;
  for (; c < curve_count && data_->Curves[c].Type == RigMotionCurveTarget_Model; ++c) {
    const float value = EvaluateCurveAt(c, time);
    const RigIdHandle id = data_->Curves[c].Id;
    if (id == eye_blink_curve_id_) {
      eye_blink_value = value;
    } else if (id == lip_sync_curve_id_) {
      lip_sync_value = value;
    } else if (id == opacity_curve_id_) {
      model_opacity_ = value;
      model->SetModelOpacity(GetModelOpacityValue());
    }
  }

  std::uint64_t eye_blink_overridden = 0, lip_sync_overridden = 0;
  for (; c < curve_count && data_->Curves[c].Type == RigMotionCurveTarget_Parameter; ++c) {
    const RigMotionCurve& curve = data_->Curves[c];
    // An id the model lacks gets an extra slot here, so its curve is still evaluated and stored.
    const int index = model->GetParameterIndex(curve.Id);
    if (index < 0) continue;
    const float source = model->GetParameterValue(index);
    float value = EvaluateCurveAt(c, time);
    if (eye_blink_value != kLargest) {
      const int k = EffectIndex(eye_blink_parameter_ids_, curve.Id);
      if (k >= 0) {
        // Eye blink scales the curve's value, while lip sync below is added to it. The bit records
        // that this parameter is done, so apply_rest does not write it again.
        value *= eye_blink_value;
        eye_blink_overridden |= std::uint64_t{1} << k;
      }
    }
    if (lip_sync_value != kLargest) {
      const int k = EffectIndex(lip_sync_parameter_ids_, curve.Id);
      if (k >= 0) {
        value += lip_sync_value;
        lip_sync_overridden |= std::uint64_t{1} << k;
      }
    }
    float v;
    if (curve.FadeInTime < 0.0f && curve.FadeOutTime < 0.0f) {
      // Moves from the model's present value towards the curve's: present 10, curve 30 and weight
      // 0.25 give 15. Whatever was written earlier in the frame shows through while the motion
      // fades.
      v = source + (value - source) * fade_weight;
    } else {
      // A curve's own fade replaces the motion's instead of multiplying with it: negative takes
      // the motion's factor, 0 means no fade. That is why weight_ is used below and not
      // fade_weight, which already contains the motion's fades.
      float fade_in, fade_out;
      if (curve.FadeInTime < 0.0f) {
        fade_in = motion_fade_in;
      } else if (curve.FadeInTime == 0.0f) {
        fade_in = 1.0f;
      } else {
        fade_in = EaseSine((now - entry->GetFadeInStartTime()) / curve.FadeInTime);
      }
      if (curve.FadeOutTime < 0.0f) {
        fade_out = motion_fade_out;
      } else if (curve.FadeOutTime == 0.0f || entry->GetEndTime() < 0.0f) {
        fade_out = 1.0f;
      } else {
        fade_out = EaseSine((entry->GetEndTime() - now) / curve.FadeOutTime);
      }
      v = source + (value - source) * (weight_ * fade_in * fade_out);
    }
    // Full weight, because the blend is already done; a smaller weight here would fade twice.
    model->SetParameterValue(index, v, 1.0f);
  }

  // Handles effect ids that have no parameter curve in this motion: they move towards the effect
  // value itself. Ids beyond the first 64 are left alone.
  const auto apply_rest = [&](const rigVector<RigIdHandle>& ids, std::uint64_t overridden, float effect) {
    const int n = ids.GetSize() < kMaxEffectIds ? ids.GetSize() : kMaxEffectIds;
    for (int i = 0; i < n; ++i) {
      if (overridden & (std::uint64_t{1} << i)) continue;
      const float source = model->GetParameterValue(ids[i]);
      model->SetParameterValue(ids[i], source + (effect - source) * fade_weight, 1.0f);
    }
  };
  if (eye_blink_value != kLargest) apply_rest(eye_blink_parameter_ids_, eye_blink_overridden, eye_blink_value);
  if (lip_sync_value != kLargest) apply_rest(lip_sync_parameter_ids_, lip_sync_overridden, lip_sync_value);

  for (; c < curve_count && data_->Curves[c].Type == RigMotionCurveTarget_PartOpacity; ++c) {
    const int index = model->GetParameterIndex(data_->Curves[c].Id);
    if (index < 0) continue;
    // Goes to the parameter that has the part's id, an extra one if the model has none, and not to
    // the part opacities. No fade is applied.
    model->SetParameterValue(index, EvaluateCurveAt(c, time), 1.0f);
  }

  // Uses the unwrapped time. A looping motion restarts from now, and its fade-in repeats only if
  // loop_fade_in_ is set. A motion that does not loop and has duration 0 finishes on its first
  // frame.
  if (time_offset >= duration) {
    if (loop_) {
      entry->SetStartTime(now);
      if (loop_fade_in_) entry->SetFadeInStartTime(now);
    } else {
      // The callback runs before the entry is marked finished. Both the entry and this motion are
      // used afterwards, so the callback must not delete either.
      if (finished_callback_) finished_callback_(this);
      entry->IsFinished(true);
    }
  }
  last_weight_ = fade_weight;
}

// ---- RigMotionQueueEntry ----

RigMotionQueueEntry::~RigMotionQueueEntry() {
  // The motion is deleted only when the entry owns it; otherwise someone else must keep it alive
  // while the entry is in use.
  if (auto_delete_ && motion_) ARigMotion::DeleteMotion(motion_);
}

// Only records the request and its length; the end time stays as it is until StartFadeOut.
void RigMotionQueueEntry::SetFadeOut(float seconds) {
  fade_out_seconds_ = seconds;
  fade_out_triggered_ = true;
}

void RigMotionQueueEntry::StartFadeOut(float seconds, float user_seconds) {
  // Here user_seconds is the current time. The end can only move earlier: with an end at 10, a 1
  // second fade requested at 4 ends at 5, but one requested at 9.5 keeps 10. A negative end time
  // means none was set, so the new one is taken.
  const float new_end = user_seconds + seconds;
  fade_out_triggered_ = true;
  if (end_time_ < 0.0f || new_end < end_time_) end_time_ = new_end;
}

}  // namespace rig2d
