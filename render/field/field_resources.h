#pragma once
// The two effect-driven helpers of the field passes that the shared field
// state keeps: the light-space perspective shadow map (its float target,
// depth surface, the "ShadowMap" effect and the matrices fitted each frame
// to what the camera sees) and the holder of the "NormalMap" material
// effect with its eight techniques. Matrices use row vectors (p x M).
// Render thread only.
#include <vector>

#include "render/d3d.h"
#include "vlib/d3dx_math.h"

class D3DTexture;
class D3DSurface;
class D3DEffect;

class CShadowMap {
 public:
  CShadowMap();
  CShadowMap(const CShadowMap&) = delete;
  CShadowMap& operator=(const CShadowMap&) = delete;
  ~CShadowMap();  // releases the texture, the depth surface and the effect

  // The map (R16F, else R32F; neither: the check's error and nothing made)
  // named "SHADOWMAP" and its D16 depth surface "SHADOWDEPTH".
  HRESULT Create(UINT width, UINT height);
  int SetLight(const D3DLIGHT9* light);
  // Saves eleven render states, widens the scene box by the eye, fits the
  // matrices and begins the effect.
  HRESULT BeginFrame();
  // Puts the saved states back and ends the effect.
  HRESULT EndFrame();
  // Renders into the map (cleared to 0x00FFFFFF, depth 1) until the end
  // restores the target, depth surface and viewport.
  HRESULT BeginDepthPass();
  HRESULT EndDepthPass();
  // Multiplies the frame by the light left at each receiver pixel.
  HRESULT BeginReceivePass();
  HRESULT EndReceivePass();
  // Per-draw matrices of the open pass.
  int SetObjectMatrices(bool depth_pass, bool receive_pass);

  D3DTexture* shadow_texture = nullptr;
  D3DSurface* shadow_depth = nullptr;
  D3DEffect* effect = nullptr;  // one reference
  float strength = 0.7f;
  float bias = 0.01f;
  D3DLIGHT9 light{};
  // Empty (min above max) until receivers or the eye widen it.
  float scene_min[3];
  float scene_max[3];
  D3DXMATRIX light_projection, light_view, pass_view, pass_projection, pass_view_projection;
};

// The part of the camera's frustum inside the scene box (as clipped by the
// box's absolute extents), with every point also carried away from the
// light to where it leaves the true box.
std::vector<D3DXVECTOR3> ComputeFocusBody(const float scene_min[3], const float scene_max[3],
                                          const float light_dir[3]);

// Near and far distance of the perspective warp for sin(gamma) between the
// view and the light and the focus body's light-space height d, in double.
void ShadowWarpDistances(double sin_gamma, double d, double* n, double* f);

// The matrices fitted to a frame: light_view, and light_projection = warp x
// orthographic fit. A light (nearly) parallel to the view, or an empty
// body, gives a plain orthographic fit of the scene box; every extent is
// kept above zero so the matrices stay finite.
struct ShadowFit {
  D3DXMATRIX light_view;
  D3DXMATRIX light_projection;
  bool warped = false;
  double n = 0.0, f = 0.0, d = 0.0;
};
ShadowFit FitShadowMatrices(const D3DXVECTOR3& eye, const D3DXVECTOR3& view_dir, const D3DXVECTOR3& light_dir,
                            const std::vector<D3DXVECTOR3>& body, const float scene_min[3],
                            const float scene_max[3]);

// Techniques of the material effect, by number.
constexpr int kMaterialTechniques = 8;
const char* MaterialTechniqueName(int technique);

struct SMaterialEffect {
  D3DEffect* effect = nullptr;  // one reference
  int technique = 2;
};

// On SFieldRenderState::material_effect. A number outside 0..7 or a
// technique the effect lacks: E_FAIL and the effect is not begun.
// Otherwise the technique, the effect and its pass 0 begin.
HRESULT SelectMaterialTechnique(int technique);
// Every parameter from the device's fixed-function state, then committed.
// decal is required; techniques 0 and 1 take no normal, reflection, cube or
// under-water values.
HRESULT SetMaterialEffectParams(D3DTexture* decal, D3DTexture* normal, D3DTexture* reflect, D3DTexture* cube,
                                D3DTexture* under, float water_wave, float under_wave, float height_scale);
HRESULT EndMaterialEffect();

// The effect of the shader folder by name ("ShadowMap", "NormalMap"): the
// loaded one with one more reference, or a new one.
HRESULT LoadFieldEffect(const char* name, D3DEffect** out);
