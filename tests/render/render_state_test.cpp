// Render-state records and guards: blend presets, the single-state family,
// the drawing-state records against a full snapshot of the device, the
// transform and light guards, and the strided copy.
#include "render/render_state.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/shell_settings.h"
#include "render/d3d_transform.h"
#include "render/field/field_material.h"
#include "render/shader_caps.h"
#include "render/shell_values.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

using namespace varune::graphic;

// A guard with a fixed value can be made without an argument. The depth function has no such
// value, so leaving it out has to be a compile error.
static_assert(std::is_default_constructible_v<render_state_guard<D3DRS_STENCILPASS>>);
static_assert(!std::is_default_constructible_v<render_state_guard<D3DRS_ZFUNC>>);

// Everything the records touch, read back from the device.
struct Snapshot {
  std::vector<DWORD> render, sampler, stage;
  DWORD fvf = 0;
  // The pointers are kept for comparison alone and are not followed after Take has released them.
  IDirect3DBaseTexture9* texture0 = nullptr;
  IDirect3DVertexBuffer9* stream0 = nullptr;
  UINT offset0 = 0, stride0 = 0;
  IDirect3DIndexBuffer9* indices = nullptr;
  D3DLIGHT9 light0{};
  BOOL light0On = FALSE;
  D3DMATRIX world{};

  static Snapshot Take(IDirect3DDevice9* d) {
    Snapshot s;
    for (DWORD r = 0; r < kRenderStateCount; ++r) {
      // The marker gives v a known value before each read. If a read fails and leaves v alone,
      // both snapshots hold the same number and compare equal.
      DWORD v = 0xDEADBEEF;
      d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(r), &v);
      s.render.push_back(v);
    }
    for (DWORD u = 0; u < 3; ++u) {
      // The sampler and texture stage enumerations start at 1, so there is nothing to read at 0.
      for (DWORD t = 1; t < kSamplerStateCount; ++t) {
        DWORD v = 0xDEADBEEF;
        d->GetSamplerState(u, static_cast<D3DSAMPLERSTATETYPE>(t), &v);
        s.sampler.push_back(v);
      }
      for (DWORD t = 1; t < kTextureStageStateCount; ++t) {
        DWORD v = 0xDEADBEEF;
        d->GetTextureStageState(u, static_cast<D3DTEXTURESTAGESTATETYPE>(t), &v);
        s.stage.push_back(v);
      }
    }
    d->GetFVF(&s.fvf);
    d->GetTexture(0, &s.texture0);
    d->GetStreamSource(0, &s.stream0, &s.offset0, &s.stride0);
    d->GetIndices(&s.indices);
    d->GetLight(0, &s.light0);
    d->GetLightEnable(0, &s.light0On);
    d->GetTransform(D3DTS_WORLD, &s.world);
    // Identity is what matters; the references go at once.
    if (s.texture0) s.texture0->Release();
    if (s.stream0) s.stream0->Release();
    if (s.indices) s.indices->Release();
    return s;
  }
  // The light and the matrix are compared byte by byte. Both consist of 4-byte members without
  // padding, so this is exact, and 0.0 differs from -0.0.
  bool operator==(const Snapshot& o) const {
    return render == o.render && sampler == o.sampler && stage == o.stage && fvf == o.fvf &&
           texture0 == o.texture0 && stream0 == o.stream0 && offset0 == o.offset0 && stride0 == o.stride0 &&
           indices == o.indices && std::memcmp(&light0, &o.light0, sizeof(light0)) == 0 &&
           light0On == o.light0On && std::memcmp(&world, &o.world, sizeof(world)) == 0;
  }
};

class RenderStateTest : public AppTest {
 protected:
  void SetUp() override {
    // The base class has to run first, since the lines below need its device.
    AppTest::SetUp();
    // Bindings and values unlike anything the records set.
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(28 * 8, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    device->SetTexture(0, texture);
    // The offset of 28 skips one vertex. A record that restored the buffer but forgot its offset
    // would put back 0 and be noticed.
    device->SetStreamSource(0, vb, 28, 28);
    device->SetIndices(ib);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 77);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF112233);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    // Filter and anisotropy both differ from the device defaults, so a record that merely resets
    // them fails the comparison.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 8);
    device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    light.Range = 40.0f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 3, 4, 5);
    // This helper also updates the matrix cached in g_d3dApp, which the transform guards are
    // checked against. A direct SetTransform would leave the cache behind.
    SetDeviceTransform(D3DTS_WORLD, &world);
  }
  void TearDown() override {
    // The resources go before the base class ends, while the device still exists.
    if (texture) texture->Release();
    if (vb) vb->Release();
    if (ib) ib->Release();
    // The filter settings are globals and would otherwise carry over into the next test.
    TextureFilterMin = TextureFilterMag = 1;
    AppTest::TearDown();
  }
  DWORD Render(D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    device->GetRenderState(s, &v);
    return v;
  }
  DWORD Sampler(DWORD u, D3DSAMPLERSTATETYPE t) {
    DWORD v = 0;
    device->GetSamplerState(u, t, &v);
    return v;
  }
  IDirect3DTexture9* texture = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
};

TEST_P(RenderStateTest, CapturedBlendStatesFindTheirPreset) {
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  auto b = raw_blend_t::capture();
  EXPECT_EQ(b->mode, 1);  // never the default record
  // Comparing the pointers shows that a match hands out the shared preset itself and not a new
  // record with equal values.
  EXPECT_EQ(b.get(), raw_blend(1).get());
  // The source blend is still SRCALPHA, and together with these two it makes preset 6.
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  EXPECT_EQ(raw_blend_t::capture()->mode, 6);
  // No preset has this destination, so the capture returns a record with mode -1 that carries the
  // values it read.
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
  b = raw_blend_t::capture();
  EXPECT_EQ(b->mode, -1);
  EXPECT_EQ(b->dest, static_cast<DWORD>(D3DBLEND_DESTALPHA));
  raw_blend(4)->apply();
  EXPECT_EQ(Render(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVDESTCOLOR));
  // A failed read counts as 0; the extended capture reports the failure
  // and leaves the holder alone.
  sys::gfx::FailCall("GetRenderState", D3DERR_INVALIDCALL);
  b = raw_blend_t::capture();
  // The holder starts out with the default record, so mode 0 further down proves that the failed
  // capture did not replace it.
  std::shared_ptr<raw_blend_ex_t> kept = default_raw_blend_ex();
  EXPECT_FALSE(raw_blend_ex_t::capture(&kept));
  sys::gfx::ClearFailures();
  EXPECT_EQ(b->mode, -1);
  EXPECT_EQ(b->src, 0u);
  EXPECT_EQ(kept->mode, 0);
  // The extended records: every preset is found again after it is applied;
  // the default's values give preset 1.
  for (int mode = 0; mode <= 5; ++mode) {
    raw_blend_ex(mode)->apply();
    std::shared_ptr<raw_blend_ex_t> holder;
    ASSERT_TRUE(raw_blend_ex_t::capture(&holder));
    // Mode 0 and preset 1 hold the same values, and the search answers with the preset.
    EXPECT_EQ(holder->mode, mode == 0 ? 1 : mode);
  }
  // The device now holds what the last round, preset 5, left behind.
  EXPECT_EQ(Render(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
  DWORD op = 0;
  device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_BLENDCURRENTALPHA));
  // Changing one separate-alpha value is enough to match no preset. The new record takes the
  // value, and the shared default has to stay at mode 0.
  device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCCOLOR);
  std::shared_ptr<raw_blend_ex_t> other;
  ASSERT_TRUE(raw_blend_ex_t::capture(&other));
  EXPECT_EQ(other->mode, -1);
  EXPECT_EQ(other->srcBlendAlpha, static_cast<DWORD>(D3DBLEND_SRCCOLOR));
  EXPECT_EQ(default_raw_blend_ex()->mode, 0);
}

TEST_P(RenderStateTest, SingleStateGuardsSetAlwaysButRestoreOnlyWhatTheyRead) {
  const DWORD before = Render(D3DRS_ZFUNC);
  {
    render_state_guard<D3DRS_ZFUNC> outer(D3DCMP_LESS);
    EXPECT_EQ(Render(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESS));
    {
      // Each guard saves what it finds when it is made. The inner one found LESS and puts that
      // back; the outer one found the fixture's GREATER. This works because scopes end in reverse
      // order.
      render_state_guard<D3DRS_ZFUNC> inner(D3DCMP_ALWAYS);
      EXPECT_EQ(Render(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_ALWAYS));
    }
    EXPECT_EQ(Render(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESS));
  }
  EXPECT_EQ(Render(D3DRS_ZFUNC), before);
  // A failed read: the value is set all the same and stays.
  {
    // The single failure is used up by the guard's own read, so the reads below work again.
    sys::gfx::FailCall("GetRenderState", D3DERR_INVALIDCALL, 1);
    render_state_guard<D3DRS_ZFUNC> g(D3DCMP_NEVER);
    // An unarmed guard has no old value to put back, so its destructor leaves NEVER in place.
    EXPECT_FALSE(g.armed);
    EXPECT_EQ(Render(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_NEVER));
  }
  EXPECT_EQ(Render(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_NEVER));
  // Members with a fixed value.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  {
    render_state_guard<D3DRS_STENCILPASS> pass;
    render_state_guard<D3DRS_LIGHTING> lighting;
    render_state_guard<D3DRS_ALPHABLENDENABLE> blend;
    EXPECT_EQ(Render(D3DRS_STENCILPASS), static_cast<DWORD>(D3DSTENCILOP_KEEP));
    EXPECT_EQ(Render(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), 1u);
  }
  EXPECT_EQ(Render(D3DRS_STENCILPASS), static_cast<DWORD>(D3DSTENCILOP_INCR));
  EXPECT_EQ(Render(D3DRS_LIGHTING), 1u);
  // The filter pair.
  {
    // The pair covers sampler 0. Minification returns to the fixture's ANISOTROPIC and
    // magnification to POINT, which the fixture left alone, so the two are saved separately.
    filter_guard_t f(D3DTEXF_LINEAR);
    EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(Sampler(0, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  }
  EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
  EXPECT_EQ(Sampler(0, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));
}

TEST_P(RenderStateTest, TheFlatRecordSetsTheTwoDimensionalDefaultsAndLeavesEverythingAsItWas) {
  // The fixture's unusual values are part of this snapshot, so the comparison at the end fails if
  // the record misses any state it changed.
  const Snapshot before = Snapshot::Take(device);
  {
    flat_draw_state_t flat;
    DWORD fvf = 0;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // A second snapshot is used for the bindings because Take already gives back the references
    // that the getters add.
    const Snapshot inside = Snapshot::Take(device);
    EXPECT_EQ(inside.texture0, nullptr);
    EXPECT_EQ(inside.stream0, nullptr);
    EXPECT_EQ(inside.indices, nullptr);
    EXPECT_EQ(Render(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(Render(D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(Render(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(Render(D3DRS_ALPHATESTENABLE), 1u);
    // GREATER with reference 0 drops fully transparent pixels and keeps any with alpha 1 or more.
    // The fixture's reference of 77 would cut far more.
    EXPECT_EQ(Render(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
    EXPECT_EQ(Render(D3DRS_ALPHAREF), 0u);
    EXPECT_EQ(Render(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(Render(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    // Screen scale 1: point sampling on sampler 0, clamped; sampler 1 wraps.
    EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(Sampler(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    // The fixture had MIRROR here, so this shows that sampler 1 is set as well, and differently
    // from sampler 0.
    EXPECT_EQ(Sampler(1, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(Sampler(0, D3DSAMP_MAXANISOTROPY), 1u);
    DWORD op = 0;
    device->GetTextureStageState(2, D3DTSS_ALPHAOP, &op);
    EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_DISABLE));
  }
  // The record's destructor has run by now, so everything it changed has to be back.
  EXPECT_TRUE(Snapshot::Take(device) == before);
}

TEST_P(RenderStateTest, TheMeshRecordAppliesTheFilterSettingsAndLeavesEverythingAsItWas) {
  // Setting 3 means anisotropic and 1 means linear. The larger of the two decides the anisotropy:
  // 1 to 1, 2 to 2, 3 to 4, so sampler 0 gets 4 below.
  TextureFilterMin = 3;
  TextureFilterMag = 1;
  const Snapshot before = Snapshot::Take(device);
  {
    mesh_draw_state_t mesh;
    EXPECT_EQ(Render(D3DRS_LIGHTING), 1u);
    EXPECT_EQ(Render(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
    EXPECT_EQ(Render(D3DRS_FOGENABLE), 1u);  // saved, not set
    EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(Sampler(0, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(Sampler(0, D3DSAMP_MAXANISOTROPY), 4u);
    // The settings reach sampler 0 alone; sampler 1 keeps point filtering.
    EXPECT_EQ(Sampler(1, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    // Light changes inside are undone by the light guards.
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Direction = {0, -1, 0};
    // The fixture's point light in slot 0 is overwritten and switched off, so both the light's
    // data and its enable flag have to be restored.
    device->SetLight(0, &l);
    device->LightEnable(0, FALSE);
    // The blend entry only captures.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  }
  // Fog and source blend were not set by the record, yet a change made to the blend inside is
  // undone, so saving and setting are separate matters.
  EXPECT_TRUE(Snapshot::Take(device) == before);
}

TEST_P(RenderStateTest, RecordEntriesThatCannotReadSetNothing) {
  // Every read fails: the flat record changes nothing, and restores nothing.
  const Snapshot before = Snapshot::Take(device);
  // These failures have no count, so they cover all the reads the record makes while it is being
  // built.
  sys::gfx::FailCall("GetRenderState", D3DERR_INVALIDCALL);
  sys::gfx::FailCall("GetSamplerState", D3DERR_INVALIDCALL);
  sys::gfx::FailCall("GetFVF", D3DERR_INVALIDCALL);
  sys::gfx::FailCall("GetTexture", D3DERR_INVALIDCALL);
  sys::gfx::FailCall("GetStreamSource", D3DERR_INVALIDCALL);
  sys::gfx::FailCall("GetIndices", D3DERR_INVALIDCALL);
  sys::gfx::FailCall("GetTextureStageState", D3DERR_INVALIDCALL);
  {
    flat_draw_state_t flat;
    // Reads work again before the scope ends. If the destructor still restores nothing, that comes
    // from entries left unarmed, not from calls that fail.
    sys::gfx::ClearFailures();
    // The blend capture could not read: it reports so and applies nothing.
    EXPECT_EQ(Render(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_DESTCOLOR));
    EXPECT_EQ(Render(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    // These two values are written so that a wrong restore would show: each has to survive the end
    // of the scope.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  }
  const Snapshot after = Snapshot::Take(device);
  EXPECT_EQ(after.render[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_CW));  // never restored
  EXPECT_EQ(after.render[D3DRS_SRCBLEND], static_cast<DWORD>(D3DBLEND_ONE));
  // A record that wrote its bindings without having read them would have left null here.
  EXPECT_EQ(after.texture0, before.texture0);
  EXPECT_EQ(after.stream0, before.stream0);
}

TEST_P(RenderStateTest, TheInvertedStagesTurnShadersOffMeanwhile) {
  // The guard lowers this flag and raises it again, so the test needs it at 1 to see either step.
  ASSERT_EQ(shader_path_flag, 1);
  const Snapshot before = Snapshot::Take(device);
  {
    auto_invert_texture01_t invert;
    EXPECT_EQ(shader_path_flag, 0);
    DWORD v = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_SUBTRACT));
    // The constant is the white from which stage 0 subtracts the texture.
    device->GetTextureStageState(0, D3DTSS_CONSTANT, &v);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    device->GetTextureStageState(1, D3DTSS_ALPHAARG2, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTA_DIFFUSE));
    if (Gl()) {
      // White minus the texture's colour, times the vertex colour.
      D3DLOCKED_RECT lr{};
      IDirect3DTexture9* tex = nullptr;
      ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
      tex->LockRect(0, &lr, nullptr, 0);
      for (int y = 0; y < 2; ++y) {
        // Rows are found through Pitch, since a driver may pad them beyond two pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        row[0] = row[1] = 0xFF204060;
      }
      tex->UnlockRect(0);
      // The flat record is made inside the inverted stages, and the colour below shows that these
      // still hold. It is also destroyed first, giving back what it found before the inverted
      // stages give back theirs.
      flat_draw_state_t flat;
      // Texture and format come after the flat record, which clears the texture and sets a format
      // without texture coordinates.
      device->SetTexture(0, tex);
      device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      struct V {
        float x, y, z, rhw;
        D3DCOLOR c;
        float u, v;
      };
      // Edges at -0.5 and 7.5 cover the centres of pixels 0 to 7, so 3, 3 is well inside.
      const V q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                      {7.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                      {-0.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                      {7.5f, 7.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
      // Channel by channel: FF - 20 = DF, FF - 40 = BF, FF - 60 = 9F. The white vertex colour then
      // leaves the result as it is.
      EXPECT_EQ(ReadBackBuffer(device).at(3, 3), 0xFFDFBF9Fu);
      // The texture is unbound before its release, so the device holds no reference to it any
      // more.
      device->SetTexture(0, nullptr);
      tex->Release();
    }
  }
  EXPECT_EQ(shader_path_flag, 1);
  EXPECT_TRUE(Snapshot::Take(device) == before);
}

// The inverted stages hold for the field renderer's shader tests too: its
// feature limits drop the shader-only bits while they live.
TEST_P(RenderStateTest, TheInvertedStagesSuspendTheShaderTestsOfTheFieldRenderer) {
  ASSERT_EQ(ShaderEnable, 1);
  constexpr std::uint32_t kShaderOnly = MaterialFlag::Reflect | MaterialFlag::NormalMap | MaterialFlag::CubeMap;
  ASSERT_TRUE(HasPixelShader2());
  ASSERT_TRUE(HasVertexShader2());
  // All the bits pass before the guard exists, so losing them below can be put down to the guard
  // and not to the device's limits.
  ASSERT_EQ(LimitMaterialFlags(kShaderOnly | MaterialFlag::Opaque), kShaderOnly | MaterialFlag::Opaque);
  {
    auto_invert_texture01_t invert;
    EXPECT_FALSE(HasPixelShader2());
    EXPECT_FALSE(HasVertexShader2());
    // Opaque needs no shader and has to come through, which shows that single bits are removed and
    // not the whole set.
    EXPECT_EQ(LimitMaterialFlags(kShaderOnly | MaterialFlag::Opaque), MaterialFlag::Opaque);
  }
  EXPECT_TRUE(HasPixelShader2());
  EXPECT_TRUE(HasVertexShader2());
}

TEST_P(RenderStateTest, TransformAndLightGuardsPutBackWhatTheyFound) {
  // This is the fixture's translation by 3, 4, 5.
  const D3DXMATRIX saved = g_d3dApp->world;
  {
    world_transform_guard_t g;
    // Making the guard is enough to set identity, and it does so in the cache and on the device.
    // The device's _41 drops from 3 to 0.
    EXPECT_TRUE(D3DXMatrixIsIdentity(&g_d3dApp->world));
    D3DMATRIX onDevice{};
    device->GetTransform(D3DTS_WORLD, &onDevice);
    EXPECT_EQ(onDevice._41, 0.0f);
    D3DXMATRIX other;
    D3DXMatrixScaling(&other, 2, 2, 2);
    // The guard has to bring back the saved matrix whatever was set in between, not just undo its
    // own identity.
    SetDeviceTransform(D3DTS_WORLD, &other);
  }
  EXPECT_TRUE(g_d3dApp->world == saved);
  D3DMATRIX onDevice{};
  device->GetTransform(D3DTS_WORLD, &onDevice);
  EXPECT_EQ(onDevice._41, 3.0f);
  // The shared identity is never written.
  EXPECT_TRUE(D3DXMatrixIsIdentity(identity_matrix_ptr().get()));
  // A light guard over an empty slot restores nothing.
  {
    // Slot 5 has had no light set, so the read fails and the guard stays unarmed. Writing a light
    // back on the way out would create one, which the failing GetLight below rules out.
    light_guard_t g(5);
    EXPECT_FALSE(g.armed);
  }
  D3DLIGHT9 l{};
  EXPECT_NE(device->GetLight(5, &l), D3D_OK);
}

TEST_P(RenderStateTest, ViewProjectionAndViewportGuardsRestoreTheDeviceAndTheCache) {
  struct case_t {
    D3DTRANSFORMSTATETYPE type;
    // Points at the matrix in g_d3dApp that goes with this transform, so one loop can check both.
    D3DXMATRIX* cache;
  };
  const case_t cases[] = {{D3DTS_VIEW, &g_d3dApp->view}, {D3DTS_PROJECTION, &g_d3dApp->projection}};
  for (const case_t& c : cases) {
    D3DXMATRIX first, second;
    D3DXMatrixTranslation(&first, 1, 2, 3);
    D3DXMatrixScaling(&second, 4, 4, 4);
    SetDeviceTransform(c.type, &first);
    {
      // The two guards are different types, so there is a pointer for each and one of them stays
      // null. The closing brace destroys the guard that was made.
      std::unique_ptr<view_transform_guard_t> view;
      std::unique_ptr<projection_transform_guard_t> projection;
      if (c.type == D3DTS_VIEW) view = std::make_unique<view_transform_guard_t>();
      else projection = std::make_unique<projection_transform_guard_t>();
      EXPECT_TRUE(view ? view->armed : projection->armed);
      SetDeviceTransform(c.type, &second);
    }
    D3DMATRIX on_device{};
    device->GetTransform(c.type, &on_device);
    // The two matrices differ in both elements: the translation has _41 = 1 and _11 = 1, the
    // scaling 0 and 4. A guard that restored nothing would fail on both lines.
    EXPECT_EQ(on_device._41, 1.0f) << c.type;
    EXPECT_EQ(on_device._11, 1.0f) << c.type;
    EXPECT_TRUE(*c.cache == first) << "the cache equals the restored matrix";
  }

  D3DVIEWPORT9 small{10, 20, 100, 50, 0.0f, 1.0f};
  SetDeviceViewport(&small);
  {
    viewport_guard_t g;
    EXPECT_TRUE(g.armed);
    D3DVIEWPORT9 other{0, 0, 8, 8, 0.0f, 1.0f};
    // The helper changes device and cache together, so after the guard X and Width are read from
    // the device and Height from the cache.
    SetDeviceViewport(&other);
  }
  D3DVIEWPORT9 now{};
  device->GetViewport(&now);
  EXPECT_EQ(now.X, 10u);
  EXPECT_EQ(now.Width, 100u);
  EXPECT_EQ(g_d3dApp->viewport.Height, 50u);
  EXPECT_EQ(default_viewport().get(), default_viewport().get()) << "one record for the program";
}

// A plain struct with a Release method is enough here, so no device is needed.
TEST(RenderState, ReleaseComDropsOneReferenceAndLeavesThePointer) {
  struct counted_t {
    int refs = 2;
    void Release() { --refs; }
  };
  counted_t object;
  counted_t* held = &object;
  release_com(held);
  EXPECT_EQ(object.refs, 1);
  // The pointer is not set to null. A caller that keeps the variable has to clear it before it
  // could be released again.
  EXPECT_EQ(held, &object);
  counted_t* none = nullptr;
  release_com(none);  // nothing to release
}

TEST(RenderState, CopyStridedCopiesTheCommonPartAndZeroFillsTheRest) {
  struct Case {
    UINT destStride, srcStride, element;
    std::vector<std::uint8_t> want;  // the first two destination slots
  };
  std::vector<std::uint8_t> src(72);
  // Source bytes run from 1 to 72, so none is 0 and a filled zero cannot be mistaken for a copied
  // byte.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i + 1);
  auto range = [&](std::size_t from, std::size_t n) {
    return std::vector<std::uint8_t>(src.begin() + static_cast<std::ptrdiff_t>(from),
                                     src.begin() + static_cast<std::ptrdiff_t>(from + n));
  };
  auto cat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::uint8_t> zeros8(8, 0);
  const Case cases[] = {
      // 36-byte vertices into 28-byte ones: 28 bytes each, nothing filled.
      {28, 36, 36, cat(range(0, 28), range(36, 28))},
      // 28 into 36: 28 bytes and 8 zeros.
      {36, 28, 36, cat(cat(range(0, 28), zeros8), cat(range(28, 28), zeros8))},
      // Equal strides: one copy.
      {36, 36, 36, range(0, 72)},
      // An element smaller than both strides.
      {36, 36, 20, cat(cat(range(0, 20), std::vector<std::uint8_t>(16, 0xEE)), cat(range(36, 20), std::vector<std::uint8_t>(16, 0xEE)))},
  };
  for (const Case& c : cases) {
    // The 0xEE marks bytes that the copy did not write. In the last case 20 bytes are copied into
    // slots of 36, and the other 16 keep the mark: zero filling stops at the element size, not at
    // the stride.
    std::vector<std::uint8_t> dest(c.destStride * 2, 0xEE);
    CopyStrided(dest.data(), src.data(), 2, c.destStride, c.srcStride, c.element);
    EXPECT_EQ(dest, c.want) << c.destStride << " " << c.srcStride << " " << c.element;
  }
  std::vector<std::uint8_t> same = src;
  // With source and destination the same, nothing may move, even though the strides of 28 and 36
  // would shift the second vertex.
  CopyStrided(same.data(), same.data(), 2, 28, 36, 36);
  EXPECT_EQ(same, src);
  std::vector<std::uint8_t> untouched(36, 0xEE);
  // A count of 0 writes nothing, not even the zero fill.
  CopyStrided(untouched.data(), src.data(), 0, 36, 36, 36);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(36, 0xEE));
}

TEST_P(RenderStateTest, FilterSettingsBecomeFiltersAndAnisotropy) {
  struct Case {
    int min, mag;
    DWORD minFilter, magFilter, anisotropy;
  };
  // The larger setting gives the anisotropy: 2 with 4 gives 8, 5 with 1 gives 16, and 0 or 1 leave
  // it at 1. The filters are chosen separately, so 5 with 1 is anisotropic for minification and
  // linear for magnification.
  const Case cases[] = {{0, 0, D3DTEXF_POINT, D3DTEXF_POINT, 1},
                        {1, 0, D3DTEXF_LINEAR, D3DTEXF_POINT, 1},
                        {2, 4, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 8},
                        {5, 1, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, 16}};
  for (const Case& c : cases) {
    // The first argument is the last sampler to change, counted from 0, so samplers 0 and 1 are
    // set and 2 is left alone.
    ApplyTextureFilters(1, c.min, c.mag);
    for (DWORD s : {0u, 1u}) {
      EXPECT_EQ(Sampler(s, D3DSAMP_MINFILTER), c.minFilter) << c.min;
      EXPECT_EQ(Sampler(s, D3DSAMP_MAGFILTER), c.magFilter) << c.mag;
      EXPECT_EQ(Sampler(s, D3DSAMP_MAXANISOTROPY), c.anisotropy);
    }
    EXPECT_EQ(Sampler(2, D3DSAMP_MAXANISOTROPY), 1u);  // beyond the last sampler
  }
}

// The device tests run once per backend. State checks hold for both, while the pixel comparison in
// the inverted-stage test depends on Gl().
INSTANTIATE_TEST_SUITE_P(Backends, RenderStateTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null), BackendName);

}  // namespace
}  // namespace rendertest
