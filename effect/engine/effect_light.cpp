/*
 * Runs point lights as effects: the registry steps their fades, and ApplyAll copies the results
 * into the device's light slots. Update changes only the D3D light structure, so a new brightness
 * reaches the device with the next ApplyAll. EffectLightList holds each CLight from its
 * constructor to its destructor without owning it. CAutoLight adds a timer that starts a light's
 * fade-out and then ends itself, leaving the light to finish alone.
 */
#include "effect/engine/effect_light.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace efEffect {

std::vector<CLight*> EffectLightList;

namespace detail_effect_light {

constexpr float kPiSquared = 9.869605f;
constexpr float kTwoPi = 6.2831855f;

IDirect3DDevice9Ex* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// Sets the light into its slot and enables it. When either call fails the
// slot is switched off (it would show the light's old values) and given up:
// the light is dark this frame and looks for a slot again the next.
void Show(CLight& l, IDirect3DDevice9Ex& device) {
  const DWORD index = static_cast<DWORD>(l.deviceIndex);
  if (SUCCEEDED(device.SetLight(index, &l.light)) && SUCCEEDED(device.LightEnable(index, TRUE))) return;
  device.LightEnable(index, FALSE);
  l.deviceIndex = -1;
}

}  // namespace detail_effect_light

CLight::CLight(const float position[3], const float rgba[4], float power, double fadeInTime)
    : CEffect(16, 1, 1, 0.0, 1), intensity(power), fadeIn(fadeInTime) {
  light.Type = D3DLIGHT_POINT;
  light.Falloff = 1.0f;
  Dark();
  light.Position = {position[0], position[1], position[2]};
  const D3DCOLORVALUE c{rgba[0], rgba[1], rgba[2], rgba[3]};
  light.Diffuse = light.Specular = light.Ambient = c;
  // Sets the clock to the moment the fade-in reaches the present level: level 0.25 of a 2 second
  // fade is 0.5.
  elapsed = static_cast<double>(level) * fadeIn;
  EffectLightList.push_back(this);
}

CLight::~CLight() {
  EffectLightList.erase(std::remove(EffectLightList.begin(), EffectLightList.end(), this), EffectLightList.end());
  // The device keeps a light enabled until told otherwise, so the slot is switched off and becomes
  // free for another light.
  if (deviceIndex >= 0) {
    if (IDirect3DDevice9Ex* device = detail_effect_light::Device())
      device->LightEnable(static_cast<DWORD>(deviceIndex), FALSE);
    deviceIndex = -1;
  }
}

void CLight::Dark() {
  // Attenuation is a divisor, so the largest float leaves practically no light, and range 0
  // reaches nothing.
  light.Range = 0.0f;
  light.Attenuation0 = light.Attenuation1 = light.Attenuation2 = FLT_MAX;
}

bool CLight::Update(double) {
  // Asked to end without a fade-out to run: dark already, it ends now.
  if (endAfterFade && !(fadeOut > 0.0 && std::isfinite(fadeOut))) {
    level = 0.0f;
    Dark();
    return false;
  }
  level = 0.0f;
  // A fade-out takes precedence over a fade-in. With fadeOut 2 and elapsed 0.5 the level is 0.75.
  if (fadeOut != 0.0) {
    if (elapsed > fadeOut) return endAfterFade == 0;
    level = static_cast<float>(1.0 - std::min(1.0, elapsed / fadeOut));
  } else if (fadeIn != 0.0) {
    level = static_cast<float>(std::min(1.0, elapsed / fadeIn));
  } else {
    return true;
  }
  const float x = (ease ? ease(level) : level) * intensity;
  if (light.Type == D3DLIGHT_DIRECTIONAL) return true;
  // Also keeps the division by x * x below from dividing by zero.
  if (x == 0.0f) {
    Dark();
    return true;
  }
  light.Attenuation0 = 1.0f;
  // Brightness is expressed through reach and falloff, not colour: x = 2 gives a range of about
  // 19.7 and an Attenuation1 of about 1.57.
  light.Range = x * detail_effect_light::kPiSquared;
  light.Attenuation1 = detail_effect_light::kTwoPi / (x * x);
  light.Attenuation2 = light.Attenuation1 * attenuationRatio;
  return true;
}

void CLight::ApplyAll() {
  IDirect3DDevice9Ex* device = detail_effect_light::Device();
  if (!device) return;
  D3DCAPS9 caps{};
  // When the caps cannot be read no new slot is handed out, but lights that already have one are
  // still set.
  const DWORD slots = SUCCEEDED(device->GetDeviceCaps(&caps)) ? caps.MaxActiveLights : 0;
  for (CLight* l : EffectLightList) {
    if (l->deviceIndex < 0) {
      // The search begins at 1 and leaves slot 0 alone.
      for (DWORD i = 1; i < slots; ++i) {
        BOOL on = FALSE;
        const HRESULT hr = device->GetLightEnable(i, &on);
        // Direct3D reports an invalid call for an index that was never set, which counts as free
        // here.
        if (hr == D3DERR_INVALIDCALL || (SUCCEEDED(hr) && !on)) {
          l->deviceIndex = static_cast<int>(i);
          break;
        }
      }
      if (l->deviceIndex < 0) continue;
    }
    // Enabling the light before the next one searches is what marks its slot as taken.
    detail_effect_light::Show(*l, *device);
  }
}

CAutoLight::CAutoLight(const float position[3], const float rgba[4], float power, double fadeInTime, double hold,
                       double fadeOutTime_)
    : CEffect(16, 1, 1, 0.0, 1), fadeOutAt(fadeInTime + hold), fadeOutTime(fadeOutTime_) {
  // The light registers itself and belongs to the registry, not to this object, so only its token
  // tells whether the pointer is still good.
  light = new CLight(position, rgba, power, fadeInTime);
  lightLife_ = light->LifeToken();
}

bool CAutoLight::Update(double) {
  // With a fade-in of 1 and a hold of 2 this waits until elapsed reaches 3.
  if (fadeOutAt > elapsed) return true;
  if (!lightLife_.expired()) light->FadeOutAndEnd(fadeOutTime);
  return false;
}

void CLight::FadeOutAndEnd(double time) {
  fadeOut = time;
  endAfterFade = 1;
  if (time > 0.0 && std::isfinite(time)) {
    // Starts the fade-out at the present level to avoid a jump: level 0.75 over 4 seconds sets the
    // clock to 1, where Update computes 1 - 1/4 = 0.75.
    elapsed = (1.0 - static_cast<double>(level)) * time;
    return;
  }
  // Nothing to fade over: dark at once, ended at its next update.
  level = 0.0f;
  Dark();
}

}  // namespace efEffect
