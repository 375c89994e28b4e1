#pragma once
// The effect lights: point lights owned by the effect registry, put on the
// device by CLight::ApplyAll before the scenes draw their 3-D content or
// step their effects. CAutoLight drives one through fade-in and hold, then
// hands its fade-out to the light, which ends after it.
//
// Main thread only.
#include <memory>
#include <vector>

#include "effect/engine/effect.h"
#include "effect/engine/effect_scene.h"
#include "render/d3d_app.h"

namespace efEffect {

class CLight : public CEffect {
 public:
  // Dark (no range, infinite attenuation), at `position`, coloured
  // `rgba` in all three colours; appended to EffectLightList.
  CLight(const float position[3], const float rgba[4], float intensity, double fadeIn);
  // Leaves EffectLightList and frees its device slot.
  ~CLight() override;

  // Fades the power in or out; false once faded out when asked to end.
  bool Update(double dt) override;
  // Fades out over `time` seconds from the level reached, then ends; with a
  // time of 0 or less (or not finite) it is dark at once and ends at its
  // next update.
  void FadeOutAndEnd(double time);

  // Puts every listed light on the device: its own slot, else the first
  // free one from 1 up (slot 0 is the scene's light); a light for which no
  // slot is free, or whose device calls fail, waits for the next frame.
  static void ApplyAll();

  D3DLIGHT9 light{};
  int deviceIndex = -1;
  float intensity = 0.0f;
  float attenuationRatio = 1.0f;
  float level = 0.0f;
  double fadeIn = 0.0;
  double fadeOut = 0.0;
  std::uint8_t endAfterFade = 0;
  EaseFunction ease = EaseLinear;

 private:
  void Dark();
};

// Every effect light, in creation order.
extern std::vector<CLight*> EffectLightList;

class CAutoLight : public CEffect {
 public:
  // A light of that colour (R, G, B, A) and power that fades in, holds and
  // fades out.
  CAutoLight(const float position[3], const float rgba[4], float intensity, double fadeIn, double hold,
             double fadeOut);

  // True until fade-in + hold; then the light fades out from the level it
  // reached and ends, and so does the driver.
  bool Update(double dt) override;

  CLight* light = nullptr;
  double fadeOutAt = 0.0;
  double fadeOutTime = 0.0;

 private:
  std::weak_ptr<const void> lightLife_;
};

}  // namespace efEffect
