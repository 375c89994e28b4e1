// The showcase scene "fades and lights": a lit ball turning over a
// chequered picture, warmed by a red and a blue effect light that fade in,
// hold and fade out one after the other, and a white screen fade that comes
// and goes over the whole picture, all from the effect registry.
#include <cmath>
#include <memory>
#include <vector>

#include "app/showcase.h"
#include "effect/catalog/a/catalog_a.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_light.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "vlib/global_xorshift.h"

namespace varune::app::showcase {

namespace detail_showcase_fades_lights {

struct lit_vertex_t {
  float x, y, z;
  float nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

// A unit sphere as a triangle list.
std::vector<lit_vertex_t> Sphere(int slices, int stacks) {
  constexpr float kPi = 3.14159265f;
  auto at = [&](int i, int j) {
    const float theta = kPi * static_cast<float>(j) / static_cast<float>(stacks);
    const float phi = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(slices);
    const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
    return lit_vertex_t{x, y, z, x, y, z};
  };
  std::vector<lit_vertex_t> v;
  for (int j = 0; j < stacks; ++j) {
    for (int i = 0; i < slices; ++i) {
      const lit_vertex_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
      v.insert(v.end(), {a, c, b, b, c, d});
    }
  }
  return v;
}

class fades_lights_t : public scene_t {
 public:
  fades_lights_t() : ball_(Sphere(32, 16)) {
    ClearEffects();
    global_xorshift_seed(7u, 7u, 7u, 7u);
    Camera();
    const float red[4] = {1.0f, 0.35f, 0.2f, 1.0f}, blue[4] = {0.25f, 0.45f, 1.0f, 1.0f};
    const float left[3] = {-2.2f, 1.6f, -1.8f}, right[3] = {2.2f, 1.0f, -1.8f};
    // Power 8: a reach of about 79 units, half strength at about 2.7.
    new efEffect::CAutoLight(left, red, 8.0f, 0.6, 1.6, 0.8);
    // The blue one starts later; its light starts with its driver.
    auto* late = new efEffect::CAutoLight(right, blue, 8.0f, 0.6, 1.6, 0.8);
    late->elapsed = late->light->elapsed = -1.2;
    auto* fade = new efEffect::CScreenFade(0xB0FFFFFFu, 2.0, 0.25, 0.6);
    fade->elapsed = -0.6;
    UpdateEffects(0.0);
  }
  ~fades_lights_t() override { ClearEffects(); }

  void advance(double seconds) override {
    while (seconds > 0.0) {
      const double dt = std::min(seconds, 1.0 / 60.0);
      seconds -= dt;
      time_ += dt;
      UpdateEffects(dt);
    }
  }

  void draw() override {
    IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
    if (!device) return;
    Camera();
    Chequers();
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    Ball(*device);
    DrawEffects(8, 0xFFFFFFFFu);
  }

 private:
  static void Camera() {
    const float eye[3] = {0.0f, 1.5f, -7.0f}, at[3] = {0.0f, 0.2f, 0.0f};
    SetEffectCamera(eye, at);
  }

  // The picture under it all: dark blue and violet squares.
  static void Chequers() {
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 16; ++x) {
        const float r[4] = {80.0f * x, 80.0f * y, 80.0f * (x + 1), 80.0f * (y + 1)};
        D3D_ColorFill(r, (x + y) % 2 ? 0xFF20284Au : 0xFF3A2450u);
      }
    }
  }

  // The ball, lit by a dim scene light in slot 0 and the effect lights.
  void Ball(IDirect3DDevice9Ex& device) {
    using namespace varune::graphic;
    light0_guard sceneLight(0);
    render_state_guard_t lighting(D3DRS_LIGHTING, TRUE);
    render_state_guard_t ambient(D3DRS_AMBIENT, 0xFF101010u);
    render_state_guard_t zEnable(D3DRS_ZENABLE, TRUE);
    render_state_guard_t zWrite(D3DRS_ZWRITEENABLE, TRUE);
    render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, FALSE);
    D3DLIGHT9 dim{};
    dim.Type = D3DLIGHT_DIRECTIONAL;
    dim.Diffuse = {0.25f, 0.25f, 0.28f, 1.0f};
    dim.Direction = {0.3f, -0.6f, 1.0f};
    device.SetLight(0, &dim);
    device.LightEnable(0, TRUE);
    efEffect::CLight::ApplyAll();
    D3DMATERIAL9 m{};
    m.Diffuse = {0.9f, 0.9f, 0.9f, 1.0f};
    m.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device.SetMaterial(&m);
    D3DXMATRIX turn, lift, world;
    D3DXMatrixRotationY(&turn, static_cast<float>(time_ * 0.8));
    D3DXMatrixTranslation(&lift, 0.0f, 0.2f, 0.0f);
    D3DXMatrixMultiply(&world, &turn, &lift);
    SetDeviceTransform(D3DTS_WORLD, &world);
    device.SetTexture(0, nullptr);
    device.SetFVF(kLitFvf);
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(ball_.size() / 3), ball_.data(),
                           sizeof(lit_vertex_t));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetDeviceTransform(D3DTS_WORLD, &identity);
  }

  std::vector<lit_vertex_t> ball_;
  double time_ = 0.0;
};

}  // namespace detail_showcase_fades_lights

std::unique_ptr<scene_t> MakeFadesLightsScene() {
  return std::make_unique<detail_showcase_fades_lights::fades_lights_t>();
}

}  // namespace varune::app::showcase
