#pragma once
// A device with a known camera for the billboard tests, the small effect
// pictures ("ball_02", "firefly", a 4 × 4 sprite sheet) written into a data
// folder of the test, and a billboard that reports its deletion.
#include <cmath>
#include <string>

#include "effect/engine/billboard.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_resources.h"
#include "render/d3d_transform.h"
#include "render/texture.h"
#include "tests/effect/effect_fixture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/sys/scoped_env.h"
#include "vlib/global_xorshift.h"

namespace effecttest {

// Pictures of the demo's effect folder, as pixel functions.
// A soft round ball: white, alpha falling from the centre to the rim.
inline rendertest::PixelFunction BallPicture(std::uint32_t size) {
  return [size](std::uint32_t x, std::uint32_t y) {
    const double c = (size - 1) / 2.0;
    const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / (size / 2.0);
    const double a = d >= 1.0 ? 0.0 : (1.0 - d) * (1.0 - d);
    return (static_cast<std::uint32_t>(a * 255.0 + 0.5) << 24) | 0xFFFFFFu;
  };
}
// A firefly: a small yellow-green core in a faint halo.
inline rendertest::PixelFunction FireflyPicture(std::uint32_t size) {
  return [size](std::uint32_t x, std::uint32_t y) {
    const double c = (size - 1) / 2.0;
    const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / (size / 2.0);
    const double a = d >= 1.0 ? 0.0 : (d < 0.3 ? 1.0 : 0.35 * (1.0 - d) / 0.7);
    return (static_cast<std::uint32_t>(a * 255.0 + 0.5) << 24) | 0xE0FF80u;
  };
}
// 4 × 4 cells of `cell` pixels; cell k has its own colour (red from the
// column, green from the row, blue 255 for odd cells) and a white bar k
// pixels long along its top edge.
inline rendertest::PixelFunction SheetPicture(std::uint32_t cell) {
  return [cell](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t column = x / cell, row = y / cell, k = row * 4 + column;
    if (y % cell < 2 && x % cell < k) return 0xFFFFFFFFu;
    return 0xFF000000u | ((40u + column * 70u) << 16) | ((40u + row * 70u) << 8) | (k % 2 ? 0xFFu : 0x20u);
  };
}

// Billboards that write "gone <id>" into the journal when deleted.
class CountedBillboard : public CBillboard {
 public:
  CountedBillboard(int id_, const BillboardParam& p, int kind_, double life_) : CBillboard(p, kind_, life_), id(id_) {}
  ~CountedBillboard() override { Journal().push_back("gone " + std::to_string(id)); }
  int id;
};

inline BillboardParam Param(float x, float y, float z, float half = 1.0f, std::uint32_t colour = 0xFFFFFFFFu) {
  BillboardParam p;
  const float pos[3] = {x, y, z}, size[2] = {half, half}, uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  InitBillboardParam(&p, 0.0f, pos, size, colour, uv);
  return p;
}

// The recording device (or the OpenGL one) with the camera at (0, 0, −100)
// looking at the origin, 60° field of view, 1280 × 720, the effect scene
// applied and the registry empty.
class BillboardTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    EngineTest::Reset();
    varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
    SetCamera(0.0f, 0.0f, -100.0f);
  }
  void TearDown() override {
    EngineTest::Reset();
    for (D3DTexture* t : textures) ReleaseListedTexture(t);
    rendertest::AppTest::TearDown();
  }
  void SetCamera(float x, float y, float z) {
    const float eye[3] = {x, y, z}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(3.14159265f / 3.0f, 1280.0f / 720.0f, 1.0f, 2000.0f);
    CEffectScene::Apply();
  }
  // A texture of the data folder's "bmp/effect/<name>.png", loaded as the
  // effects load theirs; released by the fixture.
  D3DTexture* Picture(const std::string& name, std::uint32_t w, std::uint32_t h,
                      const rendertest::PixelFunction& f) {
    rendertest::WritePng(dir, "bmp/effect/" + name + ".png", w, h, f);
    D3DTexture* t = nullptr;
    EXPECT_TRUE(LoadEffectTexture(t, name.c_str())) << name;
    if (t) textures.push_back(t);
    return t;
  }
  // The screen point of a world point by the effect scene's formula.
  static void Project(const float p[3], float* sx, float* sy) {
    const CEffectScene& s = CEffectScene::Get();
    D3DXVECTOR4 t;
    const D3DXVECTOR3 v(p[0], p[1], p[2]);
    D3DXVec3Transform(&t, &v, &s.viewProj);
    *sx = (t.x / t.w + s.offsetX) * s.halfWidth;
    *sy = (s.offsetY - t.y / t.w) * s.halfHeight;
  }
  static std::vector<std::string> Lines(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : log) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

  testsupport::TempDir dir;
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  std::vector<D3DTexture*> textures;
};

}  // namespace effecttest
