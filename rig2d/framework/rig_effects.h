#pragma once
// Breathing and eye blinking of a model. BreathEx sways parameters with
// sine waves and fades one of them in; EyeBlinkEx blinks at random gaps,
// scaled by the eye openness captured when blinking was switched on.
#include <cstdint>

#include "rig2d/framework/rig_framework.h"

namespace rig2d {

class IRigModelSetting;
class RigModel;

class BreathEx {
 public:
  struct BreathParameterData {
    BreathParameterData() = default;
    BreathParameterData(RigIdHandle id, float offset, float peak, float cycle, float weight)
        : ParameterId(id), Offset(offset), Peak(peak), Cycle(cycle), Weight(weight) {}
    virtual ~BreathParameterData() = default;
    RigIdHandle ParameterId = nullptr;
    float Offset = 0, Peak = 0, Cycle = 0, Weight = 0;
  };

  BreathEx() = default;
  virtual ~BreathEx() = default;

  void SetParameters(const rigVector<BreathParameterData>& entries) { entries_ = entries; }
  const rigVector<BreathParameterData>& GetParameters() const { return entries_; }
  void SetFadeParameter(RigIdHandle id) { fade_parameter_ = id; }
  void SetFadeActive(bool active) { fade_active_ = active; }
  void SetWeightScale(float scale) { weight_scale_ = scale; }
  void SetFadeDuration(float seconds) { fade_duration_ = seconds; }
  void SetFadeElapsed(float seconds) { fade_elapsed_ = seconds; }
  float GetFadeElapsed() const { return fade_elapsed_; }
  float GetCurrentTime() const { return current_time_; }

  void UpdateParameters(RigModel* model, float delta_seconds);

 private:
  rigVector<BreathParameterData> entries_;
  float current_time_ = 0;
  RigIdHandle fade_parameter_ = nullptr;
  bool fade_active_ = false;
  float weight_scale_ = 1.0f;
  float fade_duration_ = 0;
  float fade_elapsed_ = 0;
};

class EyeBlinkEx {
 public:
  enum State : std::int32_t { kInitial = 0, kWaiting = 1, kClosing = 2, kClosed = 3, kOpening = 4 };
  // r in [0, 1] for the gap before the next blink.
  using RandomSource = double (*)();

  explicit EyeBlinkEx(IRigModelSetting* settings);
  virtual ~EyeBlinkEx() = default;

  void CaptureParameterValues(RigModel* model);
  void UpdateParameters(RigModel* model, float delta_seconds);

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }
  // Back to the initial state with user time 0 (blinking switched on again).
  void Restart() {
    state_ = kInitial;
    state_start_time_ = 0;
    user_time_ = 0;
  }
  std::int32_t GetState() const { return state_; }
  float GetNextBlinkTime() const { return next_blink_time_; }
  float GetUserTime() const { return user_time_; }
  const rigVector<RigIdHandle>& GetParameterIds() const { return parameter_ids_; }
  const rigVector<float>& GetSavedValues() const { return saved_values_; }
  void SetRandomSource(RandomSource source) { random_ = source; }
  // The default source: the program's xorshift seeded from the seed source.
  static double DefaultRandom();

 private:
  float DrawNextBlinkTime() const;

  std::int32_t state_ = kInitial;
  rigVector<RigIdHandle> parameter_ids_;
  float next_blink_time_ = 0;
  float state_start_time_ = 0;
  float blink_interval_ = 4.0f;
  float closing_time_ = 0.1f;
  float closed_time_ = 0.05f;
  float opening_time_ = 0.15f;
  float user_time_ = 0;
  rigVector<float> saved_values_;
  bool enabled_ = true;
  RandomSource random_ = &EyeBlinkEx::DefaultRandom;
};

}  // namespace rig2d
