#pragma once
// The effect scene (a snapshot of the device's camera, projection, viewport
// and fog, so that effects can project and fog their own vertices), the
// effect camera path with its keys, the easing curves and the part
// callbacks that billboards and effect models share.
#include <array>
#include <cstdint>
#include <vector>

#include "vlib/d3dx_math.h"

struct EffectFog {
  std::uint8_t active = 0;   // 0 when fog is off or a read failed
  std::uint32_t modeState = 0;  // FOGVERTEXMODE with range fog, else FOGTABLEMODE
  std::uint32_t mode = 0;    // 1 EXP, 2 EXP2, 3 LINEAR
  float start = 0.0f;        // the density for modes 1 and 2
  float end = 0.0f;
  std::uint32_t color = 0;
};

class CEffectScene {
 public:
  // Reads the fog, the viewport and the camera; sets `applied`. True.
  static bool Apply();
  // The one scene.
  static CEffectScene& Get();

  bool ReadFog();
  // c with its alpha byte replaced by the fog factor at distance d × 255
  // (modes 1..3; other modes return c). Linear fog with end = start gives 1
  // up to the start and 0 beyond; a NaN factor counts as 1.
  std::uint32_t FogFactor(float d, std::uint32_t c) const;
  // View direction, distance, angles, right vector, pixel scale and
  // view × projection from the device wrapper's camera.
  void UpdateCamera();
  // Clears `applied` and the byte after it (the fog's `active`).
  void ClearFlags();

  std::uint8_t applied = 0;
  EffectFog fog;
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
  float viewDir[3] = {0.0f, 0.0f, 1.0f};
  float right[3] = {1.0f, 0.0f, 0.0f};
  float distance = 0.0f;
  D3DXMATRIX viewProj;
  float pixelScale = 0.0f;
  float halfWidth = 0.0f, halfHeight = 0.0f;
  float offsetX = 0.0f, offsetY = 0.0f;
};

// 14 floats: look-at point, three further values, up vector, yaw, pitch,
// one further value, distance, and a 14th value that interpolation leaves
// alone. Key arithmetic works on the first 13.
struct CameraKey {
  static constexpr int kInterpolated = 13;
  std::array<float, 14> v{};

  float* LookAt() { return v.data(); }
  float* Up() { return v.data() + 6; }
  float& Yaw() { return v[9]; }
  float& Pitch() { return v[10]; }
  float& Distance() { return v[12]; }
  const float* LookAt() const { return v.data(); }
  const float* Up() const { return v.data() + 6; }
  float Yaw() const { return v[9]; }
  float Pitch() const { return v[10]; }
  float Distance() const { return v[12]; }

  static void Scale(CameraKey* out, const CameraKey& a, float k);
  static void Add(CameraKey* out, const CameraKey& a, const CameraKey& b);
  static void Subtract(CameraKey* out, const CameraKey& a, const CameraKey& b);
};

using EaseFunction = float (*)(double t);

struct EffectCameraPath {
  std::vector<CameraKey> keys;
  std::vector<float> extra;  // filled by the effects that fly the camera
  double total = 0.0;        // 0: the path shows its last key
  std::vector<double> keyTimes;
  CameraKey current;
  double duration = 0.0;  // tween length; 0 = no tween running
  double clock = 0.0;
  EaseFunction easing = nullptr;
  int users = 0;  // effects flying the camera; drives the device camera while not 0

  static EffectCameraPath& Get();
  // Moves the device camera to `current` while users fly it.
  void Apply();
  // The tween: clock += dt; current = the key at the (eased) fraction; a
  // fraction of 1 or more ends the tween.
  void Step(double dt);
  // The key at path parameter x (InterpolateCameraKey).
  static void Sample(const EffectCameraPath& path, double x, CameraKey* out);
  // Keys, the extra list and key times emptied; total, duration, users 0.
  void Reset();
};

// The key at a fraction of the path: the last key when fraction >= 1 or
// total is 0, the first when fraction <= 0 or with one key, a straight
// blend with two, else the segment of keyTimes holding the fraction (the
// last key when none). An empty path leaves `out` unchanged.
void InterpolateCameraKey(const EffectCameraPath& path, CameraKey* out, double fraction);

// The easing curves (t in 0..1).
float EaseLinear(double t);
float EaseSineHalf(double t);
float EaseSineArch(double t);
float EaseSineArchAbs(double t);
float EaseSineBounce2(double t);
float EaseSineBounce4(double t);
float EaseRoot2(double t);
float EaseRoot4(double t);
float EaseRoot8(double t);
float EaseRoot16(double t);
float EaseSquare(double t);
float EaseCube(double t);
// One step of the program-wide xorshift: 0 when bit 0 of the value is set, else t.
float EaseFlicker(double t);
extern const EaseFunction EaseCurves[13];

// Part callbacks: (out, start, elapsed s, duration s, easing, operand A,
// operand B) → true. A null easing is the identity.
// One float: g = f/A while f < A, 1 while f < B, else (1 - f)/(1 - B) with
// f = elapsed/duration; out = start × ease(g).
bool FadeWindow(float* out, const float* start, double elapsed, double duration, EaseFunction ease,
                const float* a, const float* b);
// Three floats: out = start + A·e + B·e²/2 with e = ease(elapsed).
bool MoveBallistic(float* out, const float* start, double elapsed, double duration, EaseFunction ease,
                   const float* a, const float* b);
// One float: out = start + A·ease(elapsed).
bool MoveByRate(float* out, const float* start, double elapsed, double duration, EaseFunction ease,
                const float* a, const float* b);
// Three floats: out = start + A·ease(elapsed).
bool MoveByVelocity(float* out, const float* start, double elapsed, double duration, EaseFunction ease,
                    const float* a, const float* b);
// Three floats: out = start + (A − start)·ease(elapsed/duration).
bool MoveToTarget(float* out, const float* start, double elapsed, double duration, EaseFunction ease,
                  const float* a, const float* b);
