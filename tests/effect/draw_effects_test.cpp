// DrawEffects: the layer states in order on the recording device, layer 3
// drawn through layers 2 and 5, the world transform put back, nothing done
// for empty layers; and the layer states in a picture on the OpenGL device.
#include <cstring>

#include "effect/engine/effect.h"
#include "effect/engine/effect_scene.h"
#include "render/d3d_transform.h"
#include "tests/effect/effect_fixture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/support/golden_image.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

class DrawEffectsTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    EngineTest::Reset();
  }
  void TearDown() override {
    EngineTest::Reset();
    rendertest::AppTest::TearDown();
  }
  // The state calls of the log; an effect's draw shows as "draw <id>".
  static std::vector<std::string> StateCalls() {
    std::vector<std::string> out;
    for (const std::string& line : sys::gfx::TakeCallLog()) {
      for (const char* kind : {"SetRenderState(", "SetTextureStageState(", "SetTransform(", "GetTransform("}) {
        if (line.rfind(kind, 0) == 0) out.push_back(line);
      }
    }
    return out;
  }
  static std::string Set(D3DRENDERSTATETYPE s, DWORD v) {
    char t[64];
    std::snprintf(t, sizeof t, "SetRenderState(%u, 0x%x)", static_cast<unsigned>(s), static_cast<unsigned>(v));
    return t;
  }
  static std::string Stage(D3DTEXTURESTAGESTATETYPE s, DWORD v) {
    char t[64];
    std::snprintf(t, sizeof t, "SetTextureStageState(0, %u, 0x%x)", static_cast<unsigned>(s), static_cast<unsigned>(v));
    return t;
  }
  // An effect whose draw cuts the log: what came before it is kept in `before`.
  TestEffect* Drawing(int id, int layer) {
    auto* e = new TestEffect(id, layer, 1, 0.0, 1);
    e->onDraw = [this](TestEffect& self) {
      for (auto& line : StateCalls()) calls.push_back(line);
      calls.push_back("draw " + std::to_string(self.id));
    };
    return e;
  }
  std::vector<std::string> Finish() {
    for (auto& line : StateCalls()) calls.push_back(line);
    return calls;
  }
  std::vector<std::string> calls;
};

TEST_P(DrawEffectsTest, LayerZeroSetsTheAlphaStatesAndRestoresThemInReverse) {
  device->SetRenderState(D3DRS_ALPHAREF, 0x40);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  Drawing(1, 0);
  UpdateEffects(0.0);
  sys::gfx::TakeCallLog();
  DrawEffects(0, 0xFFFFFFFFu);
  const std::vector<std::string> expected = {
      "GetTransform(256)",
      Set(D3DRS_ALPHAREF, 8),
      Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL),
      Set(D3DRS_ALPHATESTENABLE, TRUE),
      Set(D3DRS_ALPHABLENDENABLE, TRUE),
      Set(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
      Set(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
      "draw 1",
      Set(D3DRS_DESTBLEND, D3DBLEND_ZERO),
      Set(D3DRS_SRCBLEND, D3DBLEND_ONE),
      Set(D3DRS_ALPHABLENDENABLE, FALSE),
      Set(D3DRS_ALPHATESTENABLE, FALSE),
      Set(D3DRS_ALPHAFUNC, D3DCMP_LESS),
      Set(D3DRS_ALPHAREF, 0x40),
      "SetTransform(256)",
  };
  EXPECT_EQ(Finish(), expected);
}

TEST_P(DrawEffectsTest, LayerFiveModulatesTwiceThenDrawsLayerThreeWithTheOperationRestored) {
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Drawing(3, 3);
  Drawing(5, 5);
  UpdateEffects(0.0);
  sys::gfx::TakeCallLog();
  DrawEffects(5, 0xFFFFFFFFu);
  const std::vector<std::string> expected = {
      "GetTransform(256)", Stage(D3DTSS_COLOROP, D3DTOP_MODULATE2X), "draw 5", Stage(D3DTSS_COLOROP, D3DTOP_MODULATE),
      "draw 3", "SetTransform(256)",
  };
  EXPECT_EQ(Finish(), expected);
  EXPECT_EQ(EffectDrawLayer, 5);
}

TEST_P(DrawEffectsTest, LayerTwoDrawsLayerThreeEvenWithoutEffectsOfItsOwn) {
  Drawing(3, 3);
  UpdateEffects(0.0);
  sys::gfx::TakeCallLog();
  DrawEffects(2, 0xFFFFFFFFu);
  EXPECT_EQ(Finish(), (std::vector<std::string>{"GetTransform(256)", "draw 3", "SetTransform(256)"}));
}

TEST_P(DrawEffectsTest, ALayerWithoutLiveEffectsMakesNoDeviceCall) {
  Drawing(1, 8);
  UpdateEffects(0.0);
  sys::gfx::TakeCallLog();
  for (int layer : {0, 2, 5, 6, 16, -1, 17}) {
    DrawEffects(layer, 0xFFFFFFFFu);
    EXPECT_TRUE(sys::gfx::TakeCallLog().empty()) << layer;
  }
  // A mask no effect shares draws nothing but still restores the world.
  DrawEffects(8, 0x10u);
  EXPECT_EQ(Finish(), (std::vector<std::string>{"GetTransform(256)", "SetTransform(256)"}));
}

TEST_P(DrawEffectsTest, TheWorldTransformComesBackOnTheDeviceAndInTheCache) {
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
  SetDeviceTransform(D3DTS_WORLD, &world);
  auto* e = Drawing(1, 6);
  e->onDraw = [](TestEffect&) {
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 9.0f, 9.0f, 9.0f);
    SetDeviceTransform(D3DTS_WORLD, &moved);
  };
  UpdateEffects(0.0);
  DrawEffects(6, 0xFFFFFFFFu);
  D3DMATRIX onDevice{};
  device->GetTransform(D3DTS_WORLD, &onDevice);
  EXPECT_EQ(std::memcmp(&onDevice, &world, sizeof onDevice), 0);
  EXPECT_TRUE(g_d3dApp->world == world);
  EXPECT_EQ(CEffectScene::Get().applied, 0);

  // When the world cannot be read, nothing is restored.
  e->onDraw = nullptr;
  sys::gfx::FailCall("GetTransform", E_FAIL, 1);
  sys::gfx::TakeCallLog();
  DrawEffects(6, 0xFFFFFFFFu);
  for (const std::string& line : sys::gfx::TakeCallLog()) EXPECT_NE(line.rfind("SetTransform(256", 0), 0u) << line;
}

TEST_P(DrawEffectsTest, TheRarelyUsedLayersGetOnePassWithTheirStates) {
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  Drawing(1, 1);
  Drawing(3, 3);
  Drawing(4, 4);
  Drawing(7, 7);
  UpdateEffects(0.0);
  sys::gfx::TakeCallLog();
  DrawEffects(1, 0xFFFFFFFFu);
  DrawEffects(4, 0xFFFFFFFFu);
  DrawEffects(7, 0xFFFFFFFFu);
  const std::vector<std::string> expected = {
      "GetTransform(256)", "draw 1", "SetTransform(256)",
      "GetTransform(256)", Stage(D3DTSS_COLOROP, D3DTOP_MODULATE2X), "draw 4", Stage(D3DTSS_COLOROP, D3DTOP_MODULATE),
      "SetTransform(256)",
      "GetTransform(256)", Set(D3DRS_SPECULARENABLE, FALSE), Set(D3DRS_FOGENABLE, FALSE), Set(D3DRS_LIGHTING, FALSE),
      "draw 7", Set(D3DRS_LIGHTING, TRUE), Set(D3DRS_FOGENABLE, FALSE), Set(D3DRS_SPECULARENABLE, TRUE),
      "SetTransform(256)",
  };
  EXPECT_EQ(Finish(), expected);
}

INSTANTIATE_TEST_SUITE_P(Null, DrawEffectsTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

// --- The picture ---

struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// A screen quad drawn by its effect's Draw, fogged by the effect scene at
// the distances of its left and right edges.
class QuadEffect : public CEffect {
 public:
  QuadEffect(int layer_, float x, float y, D3DCOLOR colour, IDirect3DTexture9* texture, float nearDistance,
             float farDistance)
      : CEffect(layer_, 1, 1, 0.0, 1), x_(x), y_(y), colour_(colour), texture_(texture), near_(nearDistance),
        far_(farDistance) {}
  bool Update(double) override { return true; }
  bool Draw() override {
    const CEffectScene& scene = CEffectScene::Get();
    auto fog = [&](float d) { return scene.fog.active ? scene.FogFactor(d, 0) : 0xFF000000u; };
    const float w = 200.0f, h = 120.0f;
    ScreenVertex q[4] = {
        {x_, y_, 0.5f, 1.0f, colour_, fog(near_), 0.0f, 0.0f},
        {x_ + w, y_, 0.5f, 1.0f, colour_, fog(far_), 1.0f, 0.0f},
        {x_, y_ + h, 0.5f, 1.0f, colour_, fog(near_), 0.0f, 1.0f},
        {x_ + w, y_ + h, 0.5f, 1.0f, colour_, fog(far_), 1.0f, 1.0f},
    };
    IDirect3DDevice9* d = g_d3dApp->device;
    d->SetTexture(0, texture_);
    d->SetFVF(kScreenFvf);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex));
    d->SetTexture(0, nullptr);
    return true;
  }

 private:
  float x_, y_;
  D3DCOLOR colour_;
  IDirect3DTexture9* texture_;
  float near_, far_;
};

class EffectLayersPicture : public DrawEffectsTest {};

TEST_P(EffectLayersPicture, LayerStatesFogAndTheAlphaCutShowInThePicture) {
  // Grey opaque texels for layers 3 and 5; white texels with alpha 0..15
  // (one per texel) for layer 0.
  auto make = [&](UINT width, auto texel) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device->CreateTexture(width, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    auto* row = static_cast<std::uint32_t*>(lr.pBits);
    for (UINT x = 0; x < width; ++x) row[x] = texel(x);
    t->UnlockRect(0);
    return t;
  };
  IDirect3DTexture9* grey = make(4, [](UINT) { return 0xFF808080u; });
  IDirect3DTexture9* ramp = make(16, [](UINT x) { return (static_cast<std::uint32_t>(x) << 24) | 0xFFFFFFu; });
  ASSERT_TRUE(grey && ramp);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const float start = 10.0f, end = 110.0f;
  DWORD bits;
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(D3DRS_FOGEND, bits);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF2050C0u);

  // Layer 0: white blended by alpha 0..15 onto black, cut below alpha 8.
  new QuadEffect(0, 40.0f, 40.0f, 0xFFFFFFFFu, ramp, 5.0f, 5.0f);
  // Layer 2: fog from none (left) to full (right).
  new QuadEffect(2, 280.0f, 40.0f, 0xFFFFFFFFu, nullptr, 5.0f, 110.0f);
  // Layers 3 and 5: the same grey texture; layer 5 doubles it.
  new QuadEffect(3, 40.0f, 200.0f, 0xFFFFFFFFu, grey, 5.0f, 5.0f);
  new QuadEffect(5, 280.0f, 200.0f, 0xFFFFFFFFu, grey, 5.0f, 5.0f);
  UpdateEffects(0.0);

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Layer 3 is drawn by layer 2's pass (texture stage untouched) and again by
  // layer 5's (after its colour operation is restored).
  DrawEffects(0, 0xFFFFFFFFu);
  DrawEffects(2, 0xFFFFFFFFu);
  DrawEffects(5, 0xFFFFFFFFu);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const rendertest::Pixels shot = rendertest::ReadBackBuffer(device);
  grey->Release();
  ramp->Release();

  // The alpha cut: texel 7 (alpha 7) leaves the black as it is, texel 8
  // blends white in at 8/255. Each texel is 12.5 pixels wide.
  EXPECT_EQ(shot.at(40 + 7 * 25 / 2 + 6, 100) & 0xFFFFFF, 0u);
  EXPECT_NEAR(static_cast<int>(shot.at(40 + 8 * 25 / 2 + 6, 100) & 0xFF), 8, 1);
  EXPECT_NEAR(static_cast<int>(shot.at(40 + 15 * 25 / 2 + 6, 100) & 0xFF), 15, 1);
  // The brightening: layer 5's grey is about twice layer 3's.
  const int grey3 = static_cast<int>(shot.at(235, 260) & 0xFF);
  const int grey5 = static_cast<int>(shot.at(475, 260) & 0xFF);
  EXPECT_GT(grey5, grey3 * 3 / 2) << grey3 << " " << grey5;
  // The fog: white on the left of the layer-2 quad, the fog colour on the right.
  EXPECT_GE(static_cast<int>((shot.at(282, 100) >> 16) & 0xFF), 0xF8);
  EXPECT_NEAR(static_cast<int>(shot.at(477, 100) & 0xFF), 0xC0, 8);

  std::vector<std::uint32_t> crop;
  const UINT x0 = 0, y0 = 0, w = 520, h = 360;
  for (UINT y = y0; y < y0 + h; ++y) {
    for (UINT x = x0; x < x0 + w; ++x) crop.push_back(shot.at(x, y));
  }
  EXPECT_TRUE(testsupport::MatchesGolden("data/effect/golden/layers", crop, w, h));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, EffectLayersPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
