// Field frame rendering: the shared targets and effects prepared for the
// settings and the machine, the colour scaling and the appliers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "render/d3d_transform.h"
#include "render/field/field_frame.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/field/field_resources.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "tests/render/field/field_shaders.h"
#include "tests/render/render_test_app.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

// Checks the field frame by its bookkeeping on the null device, not by pixels. FieldFrame looks at
// the targets, effects and device states made for given settings. FieldFrameDraw adds a phase hook
// and a draw observer, which append what the frame submits to file-wide lists that are cleared
// before a run is judged. The map made in SetUp owns the shared render state, so its release in
// TearDown has to come before the app goes down. The global options are saved and put back around
// each test.
class FieldFrame : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    shaders = std::make_unique<fieldtest::ShaderFolder>(dir);
    // TearDown reads these by index, so both lists must keep the same order.
    kept = {BumpEnable,  ReflectLevel, FieldReduce, ShadowEnable,
            GlareEnable, ShaderEnable, varune::graphic::shader_path_flag};
    ShaderEnable = varune::graphic::shader_path_flag = 1;
    map = new CFieldMap;  // owns the shared state; its release frees what was made
    InitFieldSettings(&settings);
  }
  // Works backwards through SetUp: the map frees its targets and effects while the device still
  // exists, and the app goes last.
  void TearDown() override {
    map->Release();
    BumpEnable = kept[0], ReflectLevel = kept[1], FieldReduce = kept[2], ShadowEnable = kept[3];
    GlareEnable = kept[4], ShaderEnable = kept[5], varune::graphic::shader_path_flag = kept[6];
    shaders.reset();
    rendertest::AppTest::TearDown();
  }
  // A missing target counts as 0, so a table row can state a size or the absence of the target in
  // one number.
  static UINT Side(const D3DTexture* t) { return t ? t->width : 0; }

  testsupport::TempDir dir;
  std::unique_ptr<fieldtest::ShaderFolder> shaders;
  std::vector<int> kept;
  // A counted object, given up with Release in TearDown and not with delete.
  CFieldMap* map = nullptr;
  SFieldSettings settings;
};

TEST_P(FieldFrame, TargetsFollowTheBaseSizeReflectLevelAndReduction) {
  ASSERT_EQ(g_d3dApp->present.BackBufferWidth, 1280u);
  ASSERT_EQ(g_d3dApp->present.BackBufferHeight, 720u);
  settings.glare_directions = 1;
  settings.glare_steps = 2;
  settings.shadowmap_strength = 0.5f;
  // With shadows off, the material effect in the table depends on bump mapping alone, even though
  // a shadow strength is set.
  ShadowEnable = 0;
  GlareEnable = 1;
  // The rows run one after another on the same state, so they also test the change from one to the
  // next: row three halves the targets of row one, and row four has to drop the two water targets.
  struct Case {
    int bump, level, reduce;
    UINT reflect, under, glare;
    bool effect;
  } cases[] = {
      {1, 1, 0, 256, 512, 128, true}, {1, 2, 0, 512, 1024, 128, true}, {1, 1, 1, 128, 256, 64, true},
      {1, 0, 0, 0, 0, 128, true},     {0, 1, 0, 0, 0, 128, false},     {0, 2, 0, 0, 0, 128, false},
  };
  SFieldRenderState& state = FieldRenderState();
  for (const Case& c : cases) {
    BumpEnable = c.bump, ReflectLevel = c.level, FieldReduce = c.reduce;
    // Set anew for each row because preparing can clear feature bits, as the strength 0 case below
    // shows.
    state.features = std::uint32_t{MaterialFlag::Reflect | MaterialFlag::WaterSecond | MaterialFlag::NormalMap} |
                     FieldFeature::Glare;
    PrepareFieldResources(&settings, map);
    SCOPED_TRACE(testing::Message() << c.bump << " " << c.level << " " << c.reduce);
    // The base size stays 1024 even in the row with reduction. There reflection goes from 256 to
    // 128, under from 512 to 256 and glare from 128 to 64.
    EXPECT_EQ(FieldBaseSize(), 1024u);
    EXPECT_EQ(Side(state.reflect_target), c.reflect);
    EXPECT_EQ(Side(state.under_target), c.under);
    if (state.reflect_target) {
      EXPECT_EQ(state.reflect_target->height, c.reflect);
    }
    EXPECT_EQ(Side(state.glare_target), c.glare);
    ASSERT_NE(state.scene_target, nullptr);
    EXPECT_EQ(state.scene_target->width, 1280u);
    EXPECT_EQ(state.scene_target->height, 720u);
    EXPECT_EQ(state.material_effect != nullptr, c.effect);
    // This global has to read 1 again after each row, the reduced one included.
    EXPECT_EQ(TextureLoadDivisor, 1);
  }
  if (state.reflect_target) {
    EXPECT_STREQ(state.reflect_target->name, "REFLECT");
  }

  // Shadows alone still make the material effect.
  BumpEnable = 0;
  ShadowEnable = 1;
  ReflectLevel = 1;
  // Reflection is still asked for, but bump mapping is off, so its target must not come back.
  state.features = std::uint32_t{MaterialFlag::Reflect} | FieldFeature::ShadowCast | FieldFeature::ShadowReceive;
  PrepareFieldResources(&settings, map);
  EXPECT_EQ(state.reflect_target, nullptr);
  ASSERT_NE(state.shadow, nullptr) << LinesText();
  EXPECT_EQ(state.shadow->shadow_texture->width, 1024u);
  EXPECT_EQ(state.shadow->strength, 0.5f);
  EXPECT_NE(state.material_effect, nullptr);
  // No glare wanted: both glare targets go.
  GlareEnable = 0;
  // The features word is not touched here; switching the option off is enough to drop both
  // targets.
  PrepareFieldResources(&settings, map);
  EXPECT_EQ(state.scene_target, nullptr);
  EXPECT_EQ(state.glare_target, nullptr);
  // Strength 0 clears the shadow features and the map.
  settings.shadowmap_strength = 0.0f;
  // Bump mapping is off as well, so once the shadow bits are cleared nothing needs the material
  // effect and it goes too.
  PrepareFieldResources(&settings, map);
  EXPECT_EQ(state.shadow, nullptr);
  EXPECT_EQ(state.features & (FieldFeature::ShadowCast | FieldFeature::ShadowReceive), 0u);
  EXPECT_EQ(state.material_effect, nullptr);
}

TEST_P(FieldFrame, WithoutFloatTargetsThereIsNoShadowMap) {
  ShadowEnable = 1;
  BumpEnable = 0;
  settings.shadowmap_strength = 0.7f;
  SFieldRenderState& state = FieldRenderState();
  struct Case {
    // How many format checks are made to fail. One failure rejects the first choice and leaves
    // R32F; two reject R32F as well, and there is no third choice.
    int failures;
    D3DFORMAT format;  // UNKNOWN: no shadow map
  } cases[] = {{1, D3DFMT_R32F}, {2, D3DFMT_UNKNOWN}};
  for (const Case& c : cases) {
    // The map from the row before has to go, so that the format is really chosen again.
    DestroyShadowMap(state.shadow);
    state.shadow = nullptr;
    state.features = FieldFeature::ShadowCast | FieldFeature::ShadowReceive;
    sys::gfx::ClearFailures();
    sys::gfx::FailCall("CheckDeviceFormat", D3DERR_NOTAVAILABLE, c.failures);
    PrepareFieldResources(&settings, map);
    // Cleared straight away, so that an injected failure left unused cannot hit a later call.
    sys::gfx::ClearFailures();
    if (c.format == D3DFMT_UNKNOWN) {
      EXPECT_EQ(state.shadow, nullptr);
      EXPECT_EQ(state.features & (FieldFeature::ShadowCast | FieldFeature::ShadowReceive), 0u);
    } else {
      ASSERT_NE(state.shadow, nullptr);
      EXPECT_EQ(state.shadow->shadow_texture->format, c.format);
      EXPECT_NE(state.features & FieldFeature::ShadowCast, 0u);
    }
  }
  // Without pixel shader 2.0 the shader features go as well.
  ShaderEnable = 0;
  state.features = std::uint32_t{MaterialFlag::Reflect | MaterialFlag::NormalMap} | FieldFeature::ShadowCast |
                   FieldFeature::Glare;
  PrepareFieldResources(&settings, map);
  // Reflection, normal map and shadow casting are dropped; glare is the one feature of the three
  // kinds that stays without shaders.
  EXPECT_EQ(state.features, static_cast<std::uint32_t>(FieldFeature::Glare));
  EXPECT_EQ(state.shadow, nullptr);
}

TEST_P(FieldFrame, ColoursScaleAndTheAppliersSetTheDevice) {
  // All four channels are scaled, alpha too, then rounded and held to 0 to 255. At 2.0 the 80
  // becomes 256 and is cut to FF; at 0.5 the FF becomes 127.5 and rounds up to 80; a negative
  // factor ends at 0.
  EXPECT_EQ(ScaleFieldColour(0x80402010u, 1.0f), 0x80402010u);
  EXPECT_EQ(ScaleFieldColour(0xFF804000u, 2.0f), 0xFFFF8000u);
  EXPECT_EQ(ScaleFieldColour(0xFF804000u, 0.5f), 0x80402000u);
  EXPECT_EQ(ScaleFieldColour(0xFFFFFFFFu, -1.0f), 0u);

  settings.color_scale = 0.5f;
  settings.ambient = 0xFF808080u;
  // Light 2 is used, not 0, so that an applier that ignored the index would be found out.
  settings.light_enabled[2] = 1;
  settings.lights[2].Type = D3DLIGHT_DIRECTIONAL;
  settings.lights[2].Diffuse = {1.0f, 0.8f, 0.6f, 1.0f};
  settings.lights[2].Direction = {0, -1, 0};
  settings.fog_on = 1;
  settings.fog_start = 5.0f;
  settings.fog_end = 50.0f;
  settings.fog_camera_offset = 10.0f;
  settings.camera.zoom = 30.0f;
  ApplyFieldLights(&settings);
  ApplyFieldAmbient(&settings);
  ApplyFieldFog(&settings);
  DWORD v = 0;
  device->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, 1u);
  D3DLIGHT9 light{};
  ASSERT_EQ(device->GetLight(2, &light), D3D_OK);
  // The diffuse 0.8 times the colour scale 0.5.
  EXPECT_FLOAT_EQ(light.Diffuse.g, 0.4f);
  BOOL enabled = FALSE;
  device->GetLightEnable(2, &enabled);
  EXPECT_TRUE(enabled);
  device->GetRenderState(D3DRS_AMBIENT, &v);
  // The ambient colour goes through the same scaling as above: FF to 80 in alpha, 80 to 40 in the
  // rest.
  EXPECT_EQ(v, 0x80404040u);
  float f = 0.0f;
  device->GetRenderState(D3DRS_FOGSTART, &v);
  // Float render states travel as the bits of the float in a DWORD. A cast would convert the
  // number instead of reading it.
  std::memcpy(&f, &v, 4);
  EXPECT_FLOAT_EQ(f, 25.0f) << "zoom - offset + start";
  device->GetRenderState(D3DRS_FOGEND, &v);
  std::memcpy(&f, &v, 4);
  // The end moves by the same amount as the start: 30 - 10 + 50.
  EXPECT_FLOAT_EQ(f, 70.0f);
  device->GetRenderState(D3DRS_FOGVERTEXMODE, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DFOG_LINEAR));
}

TEST_P(FieldFrame, ReadFogStateTakesTheModeOfTheRangeSetting) {
  auto setFloat = [&](D3DRENDERSTATETYPE s, float f) {
    DWORD v;
    std::memcpy(&v, &f, 4);
    device->SetRenderState(s, v);
  };
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFF102030u);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  // The vertex and table modes differ on purpose, so the mode read back tells which of the two was
  // used.
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
  setFloat(D3DRS_FOGSTART, 5.0f);
  setFloat(D3DRS_FOGEND, 30.0f);
  setFloat(D3DRS_FOGDENSITY, 0.25f);
  SFogState fog;
  device->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  ASSERT_EQ(ReadFogState(&fog), S_OK);
  EXPECT_TRUE(fog.on);
  EXPECT_EQ(fog.mode, static_cast<DWORD>(D3DFOG_LINEAR)) << "the vertex mode with range fog";
  EXPECT_EQ(fog.start, 5.0f);
  EXPECT_EQ(fog.end, 30.0f);
  EXPECT_EQ(fog.colour, 0xFF102030u);
  device->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
  ASSERT_EQ(ReadFogState(&fog), S_OK);
  EXPECT_EQ(fog.mode, static_cast<DWORD>(D3DFOG_EXP2)) << "the table mode without";
  EXPECT_EQ(fog.density, 0.25f);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  // The same struct is filled again without a reset. With fog off the mode still has to read EXP2,
  // so a caller must look at the flag first.
  ASSERT_EQ(ReadFogState(&fog), S_OK);
  EXPECT_FALSE(fog.on);
  EXPECT_EQ(fog.mode, static_cast<DWORD>(D3DFOG_EXP2)) << "only the flag is cleared";
  EXPECT_EQ(ReadFogState(nullptr), E_FAIL);
}

// Instantiation goes by class: these lines run the FieldFrame tests, and the derived
// FieldFrameDraw needs its own at the end.
INSTANTIATE_TEST_SUITE_P(Null, FieldFrame, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// The first and last vertex of a four-vertex quad, which are opposite corners, with the first u
// and the first colour. The texture is kept for comparing and holds no reference.
struct SeenDraw {
  IDirect3DBaseTexture9* texture;
  float x0, y0, x1, y1, u0;
  std::uint32_t colour;
};
// The lists are global because the observer and the hook are plain functions. They outlive a test,
// so SetUp clears them.
std::vector<SeenDraw> seenDraws;
std::vector<std::pair<int, std::uint32_t>> seenPhases;
// The phase at which the hook stops the scene; -1 matches none of the phases.
int stopAt = -1;

void SeeDraw(const sys::gfx::DrawObservation& draw, void*) {
  // Keeps quads of 28-byte vertices: position with rhw, colour at 16, u at 20. Other draws use
  // other strides; the landscape has 32 and the sky 24, with observers of their own.
  if (draw.stride != 28 || draw.vertices.size() < 4 * 28u) return;
  const auto f = [&](int vertex, int offset) {
    float v;
    std::memcpy(&v, draw.vertices.data() + vertex * 28 + offset, 4);
    return v;
  };
  std::uint32_t colour;
  std::memcpy(&colour, draw.vertices.data() + 16, 4);
  seenDraws.push_back({draw.texture0, f(0, 0), f(0, 4), f(3, 0), f(3, 4), f(0, 20), colour});
}

int SeePhase(int phase, std::uint32_t flags, CFieldMap*) {
  seenPhases.emplace_back(phase, flags);
  // A return of 0 tells the frame to stop, 1 to go on.
  return phase == stopAt ? 0 : 1;
}

class FieldFrameDraw : public FieldFrame {
 protected:
  void SetUp() override {
    FieldFrame::SetUp();
    seenDraws.clear();
    seenPhases.clear();
    stopAt = -1;
    // The hook sits in the shared render state, so it is set again for each test after the base
    // has made the map.
    FieldRenderState().phase_hook = SeePhase;
    sys::gfx::SetDrawObserverForTest(SeeDraw, nullptr);
  }
  void TearDown() override {
    // Taken off first, so the draws and releases of the teardown do not reach it.
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    FieldFrame::TearDown();
  }
  // Reflecting water under a sky picture: the mirrored pass draws the sky.
  static SFieldRenderState& WaterUnderASky() {
    BumpEnable = 1;
    ReflectLevel = 1;
    SFieldRenderState& state = FieldRenderState();
    // Assigned, not added, so no features from elsewhere bring in draws of their own.
    state.features =
        static_cast<std::uint32_t>(MaterialFlag::Reflect) | static_cast<std::uint32_t>(FieldFeature::SkyImage);
    // The water is the plane y = 0 with its normal pointing up.
    state.water_normal = D3DXVECTOR3(0, 1, 0);
    state.water_plane = D3DXPLANE(0, 1, 0, 0);
    // Not an ASSERT, since the function returns a value; the callers check the texture pointer
    // themselves. The texture is left to the shared state, so the tests do not release it.
    EXPECT_EQ(CreateBlankTexture(&state.sky_texture, 16, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
    return state;
  }
};

TEST_P(FieldFrameDraw, GlareDrawsGrowingGreyCopies) {
  GlareEnable = 1;
  BumpEnable = 0;
  settings.glare_directions = 1;
  settings.glare_steps = 2;
  settings.glare_intensity = 0.3f;
  settings.glare_length = 0.1f;
  FieldRenderState().features = FieldFeature::Glare;
  const RECT rect{0, 0, 1280, 720};
  DrawField(nullptr, &settings, &rect, map);
  SFieldRenderState& state = FieldRenderState();
  ASSERT_NE(state.glare_target, nullptr);
  std::vector<SeenDraw> glare;
  for (const SeenDraw& d : seenDraws) {
    // The frame submits other quads of this layout too. The copies are known by their source, the
    // glare target.
    if (d.texture == state.glare_target->texture) glare.push_back(d);
  }
  ASSERT_EQ(glare.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    // The intensity is shared between the two steps: 0.3 times 255 over 2 is 38, which is 26 in
    // hex.
    EXPECT_EQ(glare[k].colour, 0xFF262626u) << "grey 38";
    // Each step widens the copy evenly on both sides: 32 pixels for the first, 64 for the second.
    // With the half pixel offset the first runs from -32.5 to 1311.5.
    const float gx = 1280.0f * 0.1f * static_cast<float>(k + 1) / 2.0f * 0.5f;
    EXPECT_FLOAT_EQ(glare[k].x0, -gx - 0.5f);
    EXPECT_FLOAT_EQ(glare[k].x1, 1280.0f + gx - 0.5f);
  }
}

TEST_P(FieldFrameDraw, PhasesFollowThePassesAndTheHookCanStopThem) {
  BumpEnable = 1;
  ReflectLevel = 1;
  FieldRenderState().features = MaterialFlag::Reflect | MaterialFlag::WaterSecond;
  FieldRenderState().water_normal = D3DXVECTOR3(0, 1, 0);
  FieldRenderState().water_plane = D3DXPLANE(0, 1, 0, 0);
  DrawField(nullptr, &settings, nullptr, map);
  // The order of the phases within one scene. It is a fixed sequence, not sorted by number, so
  // moving a phase breaks this list.
  const std::vector<int> scene = {32, 1, 5, 8, 12, 6, 14, 9, 10, 13, 11};
  std::vector<int> expected;
  // The scene runs for the reflection, for the view under the water and for the picture itself.
  // With 11 phases each, the passes start at 0, 11 and 22, and phase 15 follows once at the end.
  for (int pass = 0; pass < 3; ++pass) expected.insert(expected.end(), scene.begin(), scene.end());
  expected.push_back(15);
  std::vector<int> phases;
  for (const auto& p : seenPhases) phases.push_back(p.first);
  EXPECT_EQ(phases, expected);
  ASSERT_EQ(seenPhases.size(), expected.size());
  EXPECT_EQ(seenPhases[0].second, static_cast<std::uint32_t>(FieldPass::Reflect));
  EXPECT_EQ(seenPhases[11].second, static_cast<std::uint32_t>(FieldPass::Under));
  EXPECT_EQ(seenPhases[22].second, 0u);
  // The flags must be back at 0, or the next plain scene would be taken for a water pass.
  EXPECT_EQ(FieldRenderState().pass_flags, 0u);

  seenPhases.clear();
  stopAt = 32;
  // Stopped at its first phase, the scene returns 0 and asks the hook about no further phase.
  EXPECT_EQ(DrawFieldScene(map), 0);
  ASSERT_EQ(seenPhases.size(), 1u);
}

TEST_P(FieldFrameDraw, WithoutSettingsNothingIsCleared) {
  // Taking the log also empties it, so the calls made by the set-up are not counted.
  sys::gfx::TakeCallLog();
  DrawField(nullptr, nullptr, nullptr, map);
  for (const std::string& line : sys::gfx::TakeCallLog()) EXPECT_NE(line.rfind("Clear(", 0), 0u) << line;
  DrawField(nullptr, &settings, nullptr, map);
  // The counter-check: the same log does show a Clear once settings are given, so its absence
  // above means something.
  bool cleared = false;
  for (const std::string& line : sys::gfx::TakeCallLog()) cleared = cleared || line.rfind("Clear(", 0) == 0;
  EXPECT_TRUE(cleared);
}

// The passes that cap the filters (stencil marks, shadow depth, mask, copym,
// alpha0) keep a point filter and turn a finer one into a linear one; the
// scene's end puts stage 0's filters back on both stages.
TEST_P(FieldFrameDraw, CappedFiltersKeepPointAndStopAnisotropy) {
  struct Case {
    DWORD filter, capped;
  };
  const Case cases[] = {{D3DTEXF_POINT, D3DTEXF_POINT},
                        {D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                        {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
  for (const Case& c : cases) {
    for (DWORD stage = 0; stage < 2; ++stage) {
      // Both stages start with the same filter, because the end of the scene copies stage 0's
      // filters to stage 1 as well.
      device->SetSamplerState(stage, D3DSAMP_MINFILTER, c.filter);
      device->SetSamplerState(stage, D3DSAMP_MAGFILTER, c.filter);
      device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 4);
    }
    sys::gfx::SetCallRecording(true);
    sys::gfx::TakeCallLog();
    FieldRenderState().pass_flags = 0;
    EXPECT_EQ(DrawFieldScene(map), 1);
    std::vector<DWORD> written;  // MINFILTER and MAGFILTER values, in order
    for (const std::string& line : sys::gfx::TakeCallLog()) {
      unsigned stage = 0, type = 0, value = 0;
      // Lines of other calls do not fill all three fields and are passed over. The value is logged
      // in hex, the other two in decimal.
      if (std::sscanf(line.c_str(), "SetSamplerState(%u, %u, 0x%x)", &stage, &type, &value) != 3) continue;
      if (type == D3DSAMP_MINFILTER || type == D3DSAMP_MAGFILTER) written.push_back(value);
    }
    sys::gfx::SetCallRecording(false);
    // Two filters on two stages make four writes to cap and four to put back. Only the first and
    // last four are compared, so passes between them may write more.
    ASSERT_GE(written.size(), 8u) << "capped, then put back, on stages 0 and 1";
    const std::vector<DWORD> capped(written.begin(), written.begin() + 4);
    EXPECT_EQ(capped, std::vector<DWORD>(4, c.capped)) << "filter " << c.filter;
    const std::vector<DWORD> back(written.end() - 4, written.end());
    EXPECT_EQ(back, std::vector<DWORD>(4, c.filter)) << "filter " << c.filter;
    DWORD v = 0;
    device->GetSamplerState(1, D3DSAMP_MAXANISOTROPY, &v);
    // The cap works through the filters alone; the anisotropy limit itself stays at 4.
    EXPECT_EQ(v, 4u);
  }
}

// The mirrored pass turns the winding over: its scene culls clockwise
// faces wherever the scene culls back faces, and never counter-clockwise.
TEST_P(FieldFrameDraw, TheMirroredSceneCullsTheOtherWinding) {
  struct Case {
    std::uint32_t pass;
    DWORD back, other;
  };
  const Case cases[] = {{0, D3DCULL_CCW, D3DCULL_CW}, {FieldPass::Reflect, D3DCULL_CW, D3DCULL_CCW}};
  // See-through materials are announced for both rows, so the scene has the same passes to go
  // through in either winding.
  FieldRenderState().features = MaterialFlag::Trans;
  for (const Case& c : cases) {
    sys::gfx::SetCallRecording(true);
    sys::gfx::TakeCallLog();
    // Set by hand because the scene is called directly here; in a full frame DrawField does it.
    FieldRenderState().pass_flags = c.pass;
    EXPECT_EQ(DrawFieldScene(map), 1);
    FieldRenderState().pass_flags = 0;
    int back = 0;
    for (const std::string& line : sys::gfx::TakeCallLog()) {
      unsigned state = 0, value = 0;
      if (std::sscanf(line.c_str(), "SetRenderState(%u, 0x%x)", &state, &value) != 2 || state != D3DRS_CULLMODE) continue;
      // Culling switched off is allowed anywhere; what must not turn up is the opposite winding.
      EXPECT_NE(value, c.other) << "pass " << c.pass;
      back += value == c.back ? 1 : 0;
    }
    sys::gfx::SetCallRecording(false);
    // At least four culled passes have to be seen, or the check inside the loop could hold for a
    // scene that culled nothing.
    EXPECT_GE(back, 4) << "pass " << c.pass;
  }
}

TEST_P(FieldFrameDraw, APipeBackgroundTurnsWithTheCamera) {
  SFieldRenderState& state = FieldRenderState();
  ASSERT_EQ(CreateBlankTexture(&state.bg_texture, 64, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
  // Form 1 is the pipe: a background whose u follows the heading of the camera.
  settings.bg_form = 1;
  settings.bg_scale_u = 2.0f;
  settings.perspective[0] = 0.8f;
  const float up[3] = {0, 1, 0}, eye[3] = {0, 0, 0};
  std::vector<float> u;
  // The two look-at points are exact opposites seen from the eye at the origin, so the camera
  // makes half a turn.
  for (const float at : {1.0f, -1.0f}) {
    const float lookAt[3] = {0.3f * at, 0.0f, at};
    SetLookAt(eye, lookAt, up);
    seenDraws.clear();
    DrawField(nullptr, &settings, nullptr, map);
    for (const SeenDraw& d : seenDraws) {
      if (d.texture == state.bg_texture->texture) u.push_back(d.u0);
    }
  }
  ASSERT_EQ(u.size(), 2u);
  // For an image width of 64, su is 2 and half a turn shifts u by 1. The comparison drops the
  // sign, so either direction of turning passes.
  const float su = static_cast<float>(state.bg_texture->imageWidth) / 64.0f * 2.0f;
  EXPECT_NEAR(std::fabs(u[1] - u[0]), su * 0.5f, 1e-4) << "half of su for a turn of 180 degrees";
}

// The four corners of the ground quad; the fog value is cut down to one byte from 0 to 255.
struct LandscapeDraw {
  float x[4], y[4], rhw[4];
  std::uint32_t fog[4];
};
std::vector<LandscapeDraw> landscapes;

void SeeLandscape(const sys::gfx::DrawObservation& draw, void*) {
  if (draw.stride != 32 || draw.vertices.size() < 4 * 32u) return;
  LandscapeDraw l{};
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* v = draw.vertices.data() + i * 32;
    std::memcpy(&l.x[i], v, 4);
    std::memcpy(&l.y[i], v + 4, 4);
    std::memcpy(&l.rhw[i], v + 12, 4);
    std::memcpy(&l.fog[i], v + 20, 4);
    // The DWORD at offset 20 is the specular colour, whose top byte carries the fog factor: 255 is
    // clear, 0 is all fog.
    l.fog[i] >>= 24;
  }
  landscapes.push_back(l);
}

// The ground plane from the horizon row down, fogged toward the horizon;
// nothing when the horizon is below the picture or lies behind the eye
// (its w is not positive: the row would be garbage).
TEST_P(FieldFrameDraw, ALandscapeStartsAtTheHorizonAndIsSkippedWhenItCannotBeSeen) {
  SFieldRenderState& state = FieldRenderState();
  ASSERT_EQ(CreateBlankTexture(&state.bg_texture, 64, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), S_OK);
  settings.bg_form = 3;
  settings.fog_on = 1;
  settings.fog_start = 10.0f;
  settings.fog_end = 40.0f;
  ApplyFieldFog(&settings);
  // Takes the place of the observer from SetUp; TearDown removes whichever is set.
  sys::gfx::SetDrawObserverForTest(SeeLandscape, nullptr);
  const float up[3] = {0, 1, 0};
  // The first call below goes straight to the landscape, outside a frame, so the projection must
  // already be in place.
  SetPerspectiveFov(0.8f, 16.0f / 9.0f, 0.5f, 100.0f);
  const RECT rect{0, 0, 1280, 720};
  struct Case {
    const char* name;
    float eye[3], at[3], ground;
    int drawn;
  };
  // The second view rises 29 over 10, far more than the half angle of 0.4 radians allows, so the
  // horizon falls below the picture. The third looks almost straight up, and its horizon point has
  // a depth of about -0.99 along the view, behind the eye.
  const Case cases[] = {
      {"ahead", {0, 5, 0}, {0, 0, 20}, 0.0f, 1},
      {"the sky only", {0, 1, 0}, {0, 30, 10}, 0.0f, 0},
      {"horizon behind the eye", {0, 1, 0}, {0, 30, 0.01f}, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.bg_form_value = c.ground;
    SetLookAt(c.eye, c.at, up);
    landscapes.clear();
    // The return value tells whether anything was drawn, and it has to agree with the number of
    // observed quads.
    EXPECT_EQ(DrawLandscapeBackground(&rect, state.bg_texture, 0xFFFFFFFFu, &settings), c.drawn);
    ASSERT_EQ(landscapes.size(), static_cast<size_t>(c.drawn));
    // Emptied between the two calls, so each count belongs to one of them.
    landscapes.clear();
    DrawField(nullptr, &settings, &rect, map);
    ASSERT_EQ(landscapes.size(), static_cast<size_t>(c.drawn)) << "the frame draws it the same way";
    if (!c.drawn) continue;
    const LandscapeDraw& l = landscapes[0];
    // The horizon point: the look-at plus the fog end (40) along the view.
    const D3DXVECTOR3 horizon(0.0f, 0.0f, 60.0f);
    D3DXVECTOR3 s;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DVIEWPORT9 vp{0, 0, 1280, 720, 0.0f, 1.0f};
    D3DXVec3Project(&s, &horizon, &vp, &g_d3dApp->projection, &g_d3dApp->view, &identity);
    // Adding 0.5 undoes the pixel offset of the vertices. One pixel of slack is left for rounding
    // the row.
    EXPECT_NEAR(l.y[0] + 0.5f, std::floor(s.y), 1.0f);
    EXPECT_GT(l.y[0], 0.0f);
    EXPECT_FLOAT_EQ(l.y[0], l.y[1]);
    EXPECT_FLOAT_EQ(l.y[2], 719.5f);
    EXPECT_FLOAT_EQ(l.x[0], -0.5f);
    EXPECT_FLOAT_EQ(l.x[1], 1279.5f);
    // A horizon at or behind the eye would give an infinite or negative rhw, which is what the
    // skipped cases avoid.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(l.rhw[i]) && l.rhw[i] > 0.0f);
    // The top corner lies at the fog end and is nearly 0. A little is allowed because the row is
    // rounded and so not exactly at the horizon.
    EXPECT_LE(l.fog[0], 2u) << "fogged at the horizon";
    EXPECT_EQ(l.fog[2], 255u) << "clear close by";
  }
}

// The vertices have no rhw, so the positions are in model space and go through the world
// transform.
struct SkyDraw {
  IDirect3DBaseTexture9* texture;
  float x0, y0, z0, u0, u3;
  std::uint32_t colour;
};
std::vector<SkyDraw> skies;

void SeeSky(const sys::gfx::DrawObservation& draw, void*) {
  // 24 bytes: position 12, colour 4, texture coordinates 8. The last vertex is read for its u
  // alone.
  if (draw.stride != 24 || draw.vertices.size() < 4 * 24u) return;
  SkyDraw d{draw.texture0, 0, 0, 0, 0, 0, 0};
  const std::uint8_t* v = draw.vertices.data();
  std::memcpy(&d.x0, v, 4);
  std::memcpy(&d.y0, v + 4, 4);
  std::memcpy(&d.z0, v + 8, 4);
  std::memcpy(&d.colour, v + 12, 4);
  std::memcpy(&d.u0, v + 16, 4);
  std::memcpy(&d.u3, v + 3 * 24 + 16, 4);
  skies.push_back(d);
}

// The mirrored pass draws the sky over the water with the averaged light
// and ambient colour, scrolled by the model time, and a fog-coloured
// half-transparent copy when fog is on; the world transform comes back.
TEST_P(FieldFrameDraw, TheMirroredPassDrawsTheSkyAndItsFog) {
  SFieldRenderState& state = WaterUnderASky();
  ASSERT_NE(state.sky_texture, nullptr);
  // The first two and the third extent give the first corner, -100, 30, -50; the fourth is how
  // often the picture repeats, so u grows by 4 across the quad.
  settings.sky_extent[0] = 100.0f, settings.sky_extent[1] = 30.0f, settings.sky_extent[2] = 50.0f;
  settings.sky_extent[3] = 4.0f;
  settings.sky_value1 = 0.5f;
  settings.light_enabled[0] = 1;
  settings.lights[0].Diffuse = {1.0f, 0.6f, 0.2f, 1.0f};
  settings.ambient = 0xFF000000u;
  settings.fog_on = 1;
  settings.fog_color = 0xFF405060u;
  settings.fog_start = 10.0f;
  settings.fog_end = 40.0f;
  ApplyFieldLights(&settings);
  ApplyFieldAmbient(&settings);
  ApplyFieldFog(&settings);
  // Read before the draw; the expected scroll of 0.5 times this value holds because the frame
  // works with the same time.
  const double time = ModelClock();
  D3DXMATRIX world;
  // Not the identity, so a transform that was reset instead of put back would be noticed.
  D3DXMatrixTranslation(&world, 1, 2, 3);
  SetDeviceTransform(D3DTS_WORLD, &world);
  sys::gfx::SetDrawObserverForTest(SeeSky, nullptr);
  skies.clear();
  DrawField(nullptr, &settings, nullptr, map);
  ASSERT_NE(state.reflect_target, nullptr);
  ASSERT_EQ(skies.size(), 2u);
  EXPECT_EQ(skies[0].texture, state.sky_texture->texture);
  EXPECT_EQ(skies[0].x0, -100.0f);
  EXPECT_EQ(skies[0].y0, 30.0f);
  EXPECT_EQ(skies[0].z0, -50.0f);
  // The light is FF, 99, 33 and the ambient is 0, so the averages, rounded down, are 7F, 4C and
  // 19. Alpha is FF in both and stays so.
  EXPECT_EQ(skies[0].colour, 0xFF7F4C19u) << std::hex << skies[0].colour;
  EXPECT_FLOAT_EQ(skies[0].u0, static_cast<float>(0.5 * time));
  EXPECT_FLOAT_EQ(skies[0].u3, static_cast<float>(0.5 * time) + 4.0f);
  // The fog copy has no texture: the fog colour with its alpha set to 80.
  EXPECT_EQ(skies[1].texture, nullptr);
  EXPECT_EQ(skies[1].colour, 0x80405060u);
  const D3DXMATRIX after = g_d3dApp->world;
  EXPECT_EQ(std::memcmp(&after, &world, sizeof world), 0);
  DWORD fog = 0;
  device->GetRenderState(D3DRS_FOGENABLE, &fog);
  EXPECT_EQ(fog, 1u);
}

// Without lighting or without the first light the light colour is white.
// The sky takes the byte-wise average, alpha included, of the light colour
// and the ambient colour as the device holds them, so the colour scale the
// owner applied shows in both.
TEST_P(FieldFrameDraw, TheReflectedSkyAveragesTheDevicesLightAndAmbient) {
  SFieldRenderState& state = WaterUnderASky();
  ASSERT_NE(state.sky_texture, nullptr);
  struct Case {
    BOOL light0;
    DWORD lighting;
    D3DCOLORVALUE diffuse;
    std::uint32_t ambient, expected;
  };
  const D3DCOLORVALUE orange{1.0f, 0.6f, 0.2f, 1.0f}, half{0.5f, 0.25f, 0.125f, 0.5f};
  // In row five the light FF FF 99 33 meets the ambient 80 21 41 61. Alpha gives 255 + 128 = 383,
  // halved to BF, and the other bytes give 90, 6D and 4A. The first three rows ignore the orange
  // and average with white.
  const Case cases[] = {
      {FALSE, TRUE, orange, 0xFF000000u, 0xFF7F7F7Fu},
      {FALSE, TRUE, orange, 0xFF214161u, 0xFF90A0B0u},
      {TRUE, FALSE, orange, 0xFF000000u, 0xFF7F7F7Fu},
      {TRUE, TRUE, orange, 0xFF000000u, 0xFF7F4C19u},
      {TRUE, TRUE, orange, 0x80214161u, 0xBF906D4Au},
      {TRUE, TRUE, half, 0x80404040u, 0x80604030u},
  };
  sys::gfx::SetDrawObserverForTest(SeeSky, nullptr);
  for (const Case& c : cases) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = c.diffuse;
    light.Direction = D3DVECTOR{0, -1, 0};
    // Set on the device and not in the settings, which shows where the sky takes its colours from.
    device->SetLight(0, &light);
    device->LightEnable(0, c.light0);
    device->SetRenderState(D3DRS_LIGHTING, c.lighting);
    device->SetRenderState(D3DRS_AMBIENT, c.ambient);
    skies.clear();
    DrawField(nullptr, &settings, nullptr, map);
    // Fog is off in this test, so the fog-coloured copy is missing and one draw remains.
    ASSERT_EQ(skies.size(), 1u);
    EXPECT_EQ(skies[0].colour, c.expected) << std::hex << skies[0].colour << " light 0 " << c.light0 << " lighting "
                                           << c.lighting;
  }
  // The owner's appliers scale both by the colour scale: the half case again.
  settings.color_scale = 0.5f;
  // Halved, this light is the half colour of the last row, and the ambient FF808080 becomes its
  // 80404040, so the same sky colour must come out.
  settings.light_enabled[0] = 1;
  settings.lights[0].Type = D3DLIGHT_DIRECTIONAL;
  settings.lights[0].Direction = D3DVECTOR{0, -1, 0};
  settings.lights[0].Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  settings.ambient = 0xFF808080u;
  ApplyFieldLights(&settings);
  ApplyFieldAmbient(&settings);
  skies.clear();
  DrawField(nullptr, &settings, nullptr, map);
  ASSERT_EQ(skies.size(), 1u);
  EXPECT_EQ(skies[0].colour, 0x80604030u) << std::hex << skies[0].colour;
}

TEST(FogFactor, ModesClampAndOff) {
  SFogState fog;
  fog.on = true;
  struct Case {
    DWORD mode;
    float density, start, end, z, expected;
  };
  // Linear fog at 25 between 10 and 40 gives 15 / 30 = 0.5. With start equal to end the division
  // would be by zero, so the result is a step: 1 before, 0 after. Both exponential rows have an
  // exponent of -1. The last z overflows a float when squared and must still give 0, not NaN.
  const Case cases[] = {
      {D3DFOG_LINEAR, 0, 10, 40, 25, 0.5f},  {D3DFOG_LINEAR, 0, 10, 40, 5, 1.0f},
      {D3DFOG_LINEAR, 0, 10, 40, 90, 0.0f},  {D3DFOG_LINEAR, 0, 40, 40, 39, 1.0f},
      {D3DFOG_LINEAR, 0, 40, 40, 41, 0.0f},  {D3DFOG_EXP, 0.1f, 0, 0, 10, 1.0f / 2.7182818f},
      {D3DFOG_EXP2, 0.1f, 0, 0, 10, 1.0f / 2.7182818f}, {D3DFOG_EXP2, 0.1f, 0, 0, 1e30f, 0.0f},
  };
  for (const Case& c : cases) {
    fog.mode = c.mode, fog.density = c.density, fog.start = c.start, fog.end = c.end;
    EXPECT_NEAR(FogFactor(fog, c.z), c.expected, 1e-5) << c.mode << " z " << c.z;
  }
  fog.on = false;
  // 1 means no fog at all, so with fog off the distance has no say.
  EXPECT_EQ(FogFactor(fog, 1000.0f), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Null, FieldFrameDraw, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
