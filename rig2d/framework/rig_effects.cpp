// BreathEx and EyeBlinkEx.
#include "rig2d/framework/rig_effects.h"

#include <algorithm>
#include <cmath>

#include "rig2d/framework/model_setting.h"
#include "rig2d/framework/rig_model.h"
#include "vlib/rng.h"

namespace rig2d {

// Sways and blinks a model by writing its parameters on each update. Breathing adds offset plus
// peak times a sine of the summed time for each entry, and leaves the fade entry out while its
// fade is off. Blinking steps a state machine whose openness factor multiplies values captured
// beforehand, so CaptureParameterValues has to run before the updates that should respect the
// model's own openness.
void BreathEx::UpdateParameters(RigModel* model, float delta_seconds) {
  current_time_ += delta_seconds;
  float fade = 0.0f;
  if (fade_active_) {
    fade_elapsed_ = std::min(fade_duration_, fade_elapsed_ + delta_seconds);
    // With a duration of 2 s, 0.5 s elapsed and a scale of 1, the fade is 0.25; the min above
    // stops it growing past the scale.
    fade = fade_elapsed_ / fade_duration_ * weight_scale_;
  }
  const float phase = current_time_ * 2.0f * 3.14159f;
  for (const BreathParameterData& entry : entries_) {
    const bool is_fade = entry.ParameterId && fade_parameter_ &&
                         entry.ParameterId->GetString() == fade_parameter_->GetString();
    float weight;
    if (!is_fade) {
      weight = entry.Weight * weight_scale_;
    } else {
      if (!fade_active_) continue;
      weight = fade * entry.Weight;
    }
    const float value =
        static_cast<float>(std::sin(static_cast<double>(phase / entry.Cycle))) * entry.Peak + entry.Offset;
    model->AddParameterValue(entry.ParameterId, value, weight);
  }
}

EyeBlinkEx::EyeBlinkEx(IRigModelSetting* settings) {
  if (!settings) return;
  for (int i = 0; i < settings->GetEyeBlinkParameterCount(); ++i)
    parameter_ids_.PushBack(settings->GetEyeBlinkParameterId(i));
}

double EyeBlinkEx::DefaultRandom() {
  static varune::xorshift64_t engine = [] {
    varune::xorshift64_t e;
    varune::seed_from_program_source(e);
    return e;
  }();
  return static_cast<double>(engine.next()) / 4294967295.0;
}

float EyeBlinkEx::DrawNextBlinkTime() const {
  const double r = random_ ? random_() : 0.0;
  // The interval of 4 gives gaps from 0 to 7 s: r = 0.5 puts the next blink 3.5 s after now.
  return user_time_ + static_cast<float>((2.0f * blink_interval_ - 1.0f) * r);
}

void EyeBlinkEx::CaptureParameterValues(RigModel* model) {
  const int n = parameter_ids_.GetSize();
  if (n == 0) {
    saved_values_.Clear();
    return;
  }
  saved_values_.Resize(n, 0.0f);
  for (int i = 0; i < n; ++i) saved_values_[i] = model->GetParameterValue(parameter_ids_[i]);
}

void EyeBlinkEx::UpdateParameters(RigModel* model, float delta_seconds) {
  if (!enabled_) return;
  user_time_ += delta_seconds;
  float blink = 1.0f;
  switch (state_) {
    case kWaiting:
      if (user_time_ > next_blink_time_) {
        state_ = kClosing;
        state_start_time_ = user_time_;
      }
      blink = 1.0f;
      break;
    case kClosing: {
      float t = (user_time_ - state_start_time_) / closing_time_;
      // The clamp makes the last closing update write exactly 0. Time beyond the closing time is
      // not carried over; the closed phase starts at this update.
      if (t >= 1.0f) {
        t = 1.0f;
        state_ = kClosed;
        state_start_time_ = user_time_;
      }
      blink = 1.0f - t;
      break;
    }
    case kClosed: {
      const float t = (user_time_ - state_start_time_) / closed_time_;
      if (t >= 1.0f) {
        state_ = kOpening;
        state_start_time_ = user_time_;
      }
      blink = 0.0f;
      break;
    }
    case kOpening: {
      float t = (user_time_ - state_start_time_) / opening_time_;
      if (t >= 1.0f) {
        t = 1.0f;
        state_ = kWaiting;
        next_blink_time_ = DrawNextBlinkTime();
      }
      blink = t;
      break;
    }
    default:
      // A new or restarted blinker enters here: this update draws the first gap and leaves the
      // eyes open.
      state_ = kWaiting;
      next_blink_time_ = DrawNextBlinkTime();
      blink = 1.0f;
      break;
  }
  for (int i = 0; i < parameter_ids_.GetSize(); ++i) {
    float v = blink;
    // With 0.8 captured, a half-closed eye gets 0.4; without a capture the bare factor is written.
    if (i < saved_values_.GetSize()) v *= saved_values_[i];
    model->SetParameterValue(parameter_ids_[i], v);
  }
}

}  // namespace rig2d
