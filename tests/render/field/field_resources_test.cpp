// The shadow map and the material effect: the demo's effect files, the
// technique choice, the shader parameters taken from the device, the
// shadow map's formats, fit and depth pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d_transform.h"
#include "render/effect.h"
#include "render/field/field_map.h"
#include "render/field/field_resources.h"
#include "render/texture.h"
#include "tests/render/field/field_shaders.h"
#include "tests/render/render_test_app.h"
#include "tests/render/x_fixture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

// Effect files of a shader folder in a program folder of the test's own.
class FieldResources : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    // ShaderFolder writes ShadowMap.fx and NormalMap.fx into dir and points VARUNE_PROGRAM_DIR at
    // it, so it has to exist before a test's first LoadFieldEffect.
    shaders = std::make_unique<fieldtest::ShaderFolder>(dir);
  }
  void TearDown() override {
    // The shadow map and the effect holder hang on state that outlives the test, so they are
    // destroyed before the base class takes the device down. Both pointers are nulled so that the
    // next test doesn't find a dangling one.
    SFieldRenderState& state = FieldRenderState();
    DestroyShadowMap(state.shadow);
    state.shadow = nullptr;
    DestroyMaterialEffect(state.material_effect);
    state.material_effect = nullptr;
    // Puts VARUNE_PROGRAM_DIR back to its former value, or unsets it if it had none.
    shaders.reset();
    rendertest::AppTest::TearDown();
  }
  // The material effect holder on the shared state with the named effect.
  SMaterialEffect* MaterialEffect(const char* name = "NormalMap") {
    // The shared state owns the holder and TearDown destroys it. The old pointer is simply
    // overwritten, so a test that wants a second holder must call DestroyMaterialEffect first.
    auto* holder = new SMaterialEffect;
    FieldRenderState().material_effect = holder;
    EXPECT_EQ(LoadFieldEffect(name, &holder->effect), S_OK) << LinesText();
    return holder;
  }
  std::vector<float> Floats(const char* parameter, UINT n) {
    // The filler -99 makes a parameter that was never written stand out from a real zero. GetValue
    // takes its size in bytes, hence n * 4.
    std::vector<float> v(n, -99.0f);
    EXPECT_EQ(FieldRenderState().material_effect->effect->effect->GetValue(parameter, v.data(), n * 4), D3D_OK)
        << parameter;
    return v;
  }
  bool HasTexture(const char* parameter) {
    IDirect3DBaseTexture9* t = nullptr;
    FieldRenderState().material_effect->effect->effect->GetTexture(parameter, &t);
    // GetTexture hands out a reference of its own, which is given back here. Afterwards the
    // pointer is only compared with null, not followed.
    if (t) t->Release();
    return t != nullptr;
  }

  testsupport::TempDir dir;
  std::unique_ptr<fieldtest::ShaderFolder> shaders;
};

TEST_P(FieldResources, TheDemoEffectsLoadWithTheirTechniquesAndParameters) {
  D3DEffect* shadow = nullptr;
  D3DEffect* material = nullptr;
  ASSERT_EQ(LoadFieldEffect("ShadowMap", &shadow), S_OK) << LinesText();
  ASSERT_EQ(LoadFieldEffect("NormalMap", &material), S_OK) << LinesText();
  ID3DXEffect* s = shadow->effect;
  ASSERT_NE(s->GetTechniqueByName("RenderShadowScene"), nullptr);
  EXPECT_EQ(s->Desc().techniques[0].passes.size(), 2u);
  for (const char* p : {"mP", "mWVP", "mWV", "mLVP", "mTex0", "ShadowTex", "TexSize", "Bias", "SceneTex",
                        "LightAmbient"}) {
    EXPECT_NE(s->GetParameterByName(nullptr, p), nullptr) << p;
  }
  ID3DXEffect* m = material->effect;
  // Ties the index that SelectMaterialTechnique takes to a technique in the effect file: a name
  // missing from NormalMap.fx shows up here with its number.
  for (int t = 0; t < kMaterialTechniques; ++t) {
    EXPECT_NE(m->GetTechniqueByName(MaterialTechniqueName(t)), nullptr) << t;
  }
  for (const char* p : {"mP", "mWV", "vEyePos", "AmbientColor", "LightObj", "Material", "LightSpecular", "Power",
                        "vFog", "DecaleTex", "mTex0", "mTex1", "NormalMap", "WaterWave", "ReflectMap",
                        "ReflectEnable", "CubeMap", "CubeEnable", "UnderMap", "UnderWave", "HeightScale", "Aspect"}) {
    EXPECT_NE(m->GetParameterByName(nullptr, p), nullptr) << p;
  }
  // A second load shares the effect.
  D3DEffect* again = nullptr;
  ASSERT_EQ(LoadFieldEffect("NormalMap", &again), S_OK);
  EXPECT_EQ(again, material);
  // The shared effect still counts one reference for each load, so again and material are both
  // released although they are the same pointer.
  again->Release();
  shadow->Release();
  material->Release();
}

TEST_P(FieldResources, TechniquesOutsideTheRangeOrMissingDoNotBeginTheEffect) {
  SMaterialEffect* holder = MaterialEffect();
  // One index below the range and two past its end.
  for (int t : {-1, 8, 100}) {
    EXPECT_EQ(SelectMaterialTechnique(t), E_FAIL) << t;
    // A fresh holder starts at technique 2, so reading 2 after each refusal shows that the
    // rejected index was not stored.
    EXPECT_EQ(holder->technique, 2) << "nothing changes";
    EXPECT_EQ(CurrentEffect(), nullptr);
  }
  ASSERT_EQ(SelectMaterialTechnique(6), S_OK);
  EXPECT_EQ(CurrentEffect(), holder->effect);
  // A successful select has already begun the effect and its pass 0, so each one needs a matching
  // EndMaterialEffect, which closes both and clears CurrentEffect.
  EXPECT_EQ(holder->effect->effect->CurrentPass(), 0);
  EXPECT_EQ(EndMaterialEffect(), S_OK);
  EXPECT_EQ(CurrentEffect(), nullptr);
  EXPECT_FALSE(holder->effect->effect->InBegin());

  // An effect that has only the plain technique.
  dir.write("shader/Plain.fx",
            "effect 1\nparameter float4x4 mWV\ntechnique DefaultMap\npass P0\nvertex <<<\nvoid main() { gl_Position = "
            "DevicePosition(mWV * vec4(aPos.xyz, 1.0)); }\n>>>\nfragment <<<\nvoid main() { fragColor = vec4(1.0); }\n"
            ">>>\n");
  DestroyMaterialEffect(FieldRenderState().material_effect);
  holder = MaterialEffect("Plain");
  // Index 3 is within the range, but this effect has no technique of that name. The refusal must
  // come before the effect is begun, or CurrentEffect and InBegin would show it left open.
  EXPECT_EQ(SelectMaterialTechnique(3), E_FAIL);
  EXPECT_EQ(CurrentEffect(), nullptr);
  EXPECT_FALSE(holder->effect->effect->InBegin());
  // Index 0 stands for DefaultMap, the one technique in the file. Its success also shows that the
  // failed select left the effect usable.
  EXPECT_EQ(SelectMaterialTechnique(0), S_OK);
  EXPECT_EQ(EndMaterialEffect(), S_OK);
}

TEST_P(FieldResources, ParametersComeFromTheFixedFunctionState) {
  MaterialEffect();
  D3DTexture* decal = nullptr;
  D3DTexture* normal = nullptr;
  D3DTexture* reflect = nullptr;
  D3DTexture* under = nullptr;
  for (D3DTexture** t : {&decal, &normal, &reflect, &under}) {
    ASSERT_EQ(CreateBlankTexture(t, 8, 8, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), S_OK);
  }
  // The world moves by (10, 0, 0): object-space lights follow.
  D3DXMATRIX world;
  // Object space is world space minus 10 in x: the lamp at x = 12 is expected at 2, and an eye at
  // x = 0 at -10.
  D3DXMatrixTranslation(&world, 10.0f, 0.0f, 0.0f);
  SetDeviceTransform(D3DTS_WORLD, &world);
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {0.5f, 0.6f, 0.7f, 1.0f};
  sun.Specular = {0.2f, 0.3f, 0.4f, 1.0f};
  // Deliberately of length 2, so that the -1 expected further down can only come from normalising.
  sun.Direction = {0.0f, -2.0f, 0.0f};
  D3DLIGHT9 lamp{};
  lamp.Type = D3DLIGHT_POINT;
  lamp.Diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
  lamp.Position = {12.0f, 1.0f, 0.0f};
  lamp.Attenuation0 = 1.0f;
  lamp.Range = 50.0f;
  device->SetLight(0, &sun);
  device->SetLight(1, &lamp);
  // Slots 2 and 3 repeat the first two lights and are enabled as well, so only the MaxActiveLights
  // of 2 set below can keep them out of the effect.
  device->SetLight(2, &sun);
  device->SetLight(3, &lamp);
  for (DWORD i = 0; i < 4; ++i) device->LightEnable(i, TRUE);
  g_d3dApp->caps.MaxActiveLights = 2;
  D3DMATERIAL9 material{};
  material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Power = 12.0f;
  device->SetMaterial(&material);
  // The colour is packed as ARGB: red is 0x33 (51 / 255 = 0.2) and blue is 0x99 (153 / 255 = 0.6),
  // the values expected in AmbientColor[0] and [2].
  device->SetRenderState(D3DRS_AMBIENT, 0x00336699u);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);

  ASSERT_EQ(SelectMaterialTechnique(4), S_OK);
  ASSERT_EQ(SetMaterialEffectParams(decal, normal, reflect, nullptr, under, 0.25f, 0.5f, 0.04f), D3D_OK);
  // 208 floats are 8 slots of 26, laid out like D3DLIGHT9: type at 0, diffuse at 1, specular at 5,
  // ambient at 9, position at 13, direction at 16, range at 19, falloff at 20, attenuation at 21
  // to 23, theta at 24 and phi at 25. Field k of light i is therefore lights[i * 26 + k].
  std::vector<float> lights = Floats("LightObj", 208);
  auto type = [&](int i) {
    std::uint32_t w;
    // The type is an integer stored in a float array, so its bits are copied rather than its value
    // converted. The mark of an empty slot, 0x7FFFFFFF, would be a NaN as a float and equal
    // nothing.
    std::memcpy(&w, &lights[static_cast<std::size_t>(i) * 26], 4);
    return w;
  };
  EXPECT_EQ(type(0), 3u);
  EXPECT_EQ(type(1), 1u);
  EXPECT_EQ(type(2), 0x7FFFFFFFu) << "beyond MaxActiveLights";
  EXPECT_EQ(type(3), 0x7FFFFFFFu);
  EXPECT_EQ(type(4), 0x7FFFFFFFu) << "not enabled";
  const float count = Floats("LightCount", 1)[0];
  std::int32_t used;
  // LightCount is also an integer read through the float helper, so its bits are copied in the
  // same way.
  std::memcpy(&used, &count, 4);
  EXPECT_EQ(used, 2) << "the effect's light loop ends after the last slot in use";
  EXPECT_FLOAT_EQ(lights[2 * 26 + 21], 1.0f) << "an empty slot's attenuation (1, 0, 0)";
  EXPECT_FLOAT_EQ(lights[17], -1.0f) << "the direction normalised";
  EXPECT_FLOAT_EQ(lights[24], 1.0f) << "directional theta 1 with lighting";
  EXPECT_FLOAT_EQ(lights[26 + 13], 2.0f) << "the point light in object space";
  // The lamp was set with a range of 50; the effect gets a fixed 1 instead.
  EXPECT_FLOAT_EQ(lights[26 + 19], 1.0f) << "point range 1";
  const std::vector<float> ambient = Floats("AmbientColor", 4);
  EXPECT_NEAR(ambient[0], 0x33 / 255.0f, 1e-6);
  EXPECT_NEAR(ambient[2], 0x99 / 255.0f, 1e-6);
  // The green part of the sun's specular colour, so LightSpecular is taken from light 0; the
  // lamp's own specular is zero.
  EXPECT_FLOAT_EQ(Floats("LightSpecular", 4)[1], 0.3f);
  EXPECT_FLOAT_EQ(Floats("Power", 1)[0], 12.0f);
  EXPECT_EQ(Floats("vFog", 4), std::vector<float>(4, 0.0f));
  EXPECT_FLOAT_EQ(Floats("vEyePos", 4)[0], -10.0f) << "the eye in object space";
  EXPECT_TRUE(HasTexture("NormalMap"));
  EXPECT_TRUE(HasTexture("ReflectMap"));
  EXPECT_TRUE(HasTexture("UnderMap"));
  EXPECT_FLOAT_EQ(Floats("Aspect", 1)[0], 1.0f);
  EXPECT_FLOAT_EQ(Floats("WaterWave", 1)[0], 0.25f);
  EXPECT_FLOAT_EQ(Floats("HeightScale", 1)[0], 0.04f);
  EndMaterialEffect();

  // Lighting off, fog on; technique 0 in a fresh holder.
  DestroyMaterialEffect(FieldRenderState().material_effect);
  MaterialEffect();
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  const float start = 10.0f, end = 30.0f;
  DWORD bits;
  // SetRenderState takes a DWORD, and the fog distances are passed as the bits of a float. A plain
  // cast would store the integer 10 instead.
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(D3DRS_FOGEND, bits);
  ASSERT_EQ(SelectMaterialTechnique(0), S_OK);
  ASSERT_EQ(SetMaterialEffectParams(decal, normal, reflect, nullptr, under, 0.25f, 0.5f, 0.04f), D3D_OK);
  lights = Floats("LightObj", 208);
  // Floats 1 to 12 of slot 0: diffuse is all ones, while specular and ambient are all zeros,
  // although the sun still has its own colours on the device.
  EXPECT_EQ((std::vector<float>(lights.begin() + 1, lights.begin() + 13)),
            (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}))
      << "a used light is white without specular or ambient";
  EXPECT_FLOAT_EQ(lights[25], 1.0f) << "directional phi 1 without lighting";
  EXPECT_EQ(Floats("AmbientColor", 4), std::vector<float>(4, 0.0f));
  EXPECT_EQ(Floats("LightSpecular", 4), std::vector<float>(4, 0.0f));
  EXPECT_EQ(Floats("Power", 1)[0], 0.0f);
  const std::vector<float> fog = Floats("vFog", 4);
  // The two numbers make fog linear in distance: 30 / (30 - 10) = 1.5 and -1 / (30 - 10) = -0.05.
  // At distance 10 this gives 1.5 - 0.5 = 1, and at 30 it gives 1.5 - 1.5 = 0.
  EXPECT_FLOAT_EQ(fog[0], 1.5f);
  EXPECT_FLOAT_EQ(fog[1], -0.05f);
  EXPECT_FALSE(HasTexture("NormalMap")) << "techniques 0 and 1 take no normal map";
  EXPECT_FALSE(HasTexture("ReflectMap"));
  EXPECT_FALSE(HasTexture("UnderMap"));
  EXPECT_EQ(Floats("HeightScale", 1)[0], 0.0f);
  EXPECT_EQ(Floats("WaterWave", 1)[0], 0.0f);
  EndMaterialEffect();
  EXPECT_EQ(SetMaterialEffectParams(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0), E_FAIL)
      << "a decal is required";
  for (D3DTexture* t : {decal, normal, reflect, under}) t->Release();
}

TEST_P(FieldResources, TheShadowMapFallsBackToR32FThenToNone) {
  // Each case names how many CheckDeviceFormat calls fail: none leaves R16F, one moves on to R32F,
  // and two use up both formats so that Create reports D3DERR_NOTAVAILABLE.
  struct Case {
    int failures;
    HRESULT result;
    D3DFORMAT format;
  } cases[] = {{0, S_OK, D3DFMT_R16F}, {1, S_OK, D3DFMT_R32F}, {2, D3DERR_NOTAVAILABLE, D3DFMT_UNKNOWN}};
  for (const Case& c : cases) {
    sys::gfx::ClearFailures();
    if (c.failures) sys::gfx::FailCall("CheckDeviceFormat", D3DERR_NOTAVAILABLE, c.failures);
    CShadowMap map;
    EXPECT_EQ(map.Create(128, 128), c.result) << c.failures;
    if (FAILED(c.result)) {
      // A failed Create must not leave half a shadow map behind: neither the texture nor the depth
      // surface is set.
      EXPECT_EQ(map.shadow_texture, nullptr);
      EXPECT_EQ(map.shadow_depth, nullptr);
      continue;
    }
    ASSERT_NE(map.shadow_texture, nullptr);
    EXPECT_EQ(map.shadow_texture->format, c.format);
    EXPECT_STREQ(map.shadow_texture->name, "SHADOWMAP");
    ASSERT_NE(map.shadow_depth, nullptr);
    EXPECT_EQ(map.shadow_depth->desc.Format, D3DFMT_D16);
    EXPECT_EQ(map.shadow_depth->desc.Width, 128u);
    EXPECT_STREQ(map.shadow_depth->name, "SHADOWDEPTH");
  }
  // The injected failures live outside the test's own objects, so they are cleared here to keep
  // them from reaching later tests.
  sys::gfx::ClearFailures();
}

TEST_P(FieldResources, TheDepthPassClearsTheMapAndPutsTheTargetBack) {
  auto* map = new CShadowMap;
  FieldRenderState().shadow = map;
  ASSERT_EQ(LoadFieldEffect("ShadowMap", &map->effect), S_OK) << LinesText();
  // The effect is loaded but Create has not run yet, so both passes must refuse to start.
  EXPECT_EQ(map->BeginDepthPass(), E_FAIL) << "no shadow texture";
  EXPECT_EQ(map->BeginReceivePass(), E_FAIL);
  EXPECT_EQ(map->EndDepthPass(), E_FAIL) << "no open depth pass";
  ASSERT_EQ(map->Create(256, 256), S_OK);

  // The empty scene box becomes the eye, then grows with its path.
  D3DLIGHT9 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Direction = {0.3f, -1.0f, 0.2f};
  map->SetLight(&sun);
  const float up[3] = {0, 1, 0};
  const float eye1[3] = {1, 2, 3}, at1[3] = {1, 2, 10};
  SetLookAt(eye1, at1, up);
  SetPerspectiveFov(0.8f, 16.0f / 9.0f, 1.0f, 100.0f);
  ASSERT_EQ(map->BeginFrame(), D3D_OK);
  // After the first BeginFrame the box is a single point, the eye at (1, 2, 3), so its minimum and
  // maximum agree on each axis.
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(map->scene_min[a], eye1[a]);
    EXPECT_EQ(map->scene_max[a], eye1[a]);
  }
  ASSERT_EQ(map->EndFrame(), D3D_OK);
  // With this eye the box has to span both positions: minimum (1, 0, -1) and maximum (4, 2, 3).
  // The checks after the next BeginFrame take one or more axes from each end.
  const float eye2[3] = {4, 0, -1}, at2[3] = {4, 0, 5};
  SetLookAt(eye2, at2, up);

  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
  ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
  // Offset from the origin and unlike the 256 x 256 map in size, so that a viewport left over from
  // the depth pass can't pass for the restored one.
  D3DVIEWPORT9 viewport{10, 20, 300, 200, 0.0f, 1.0f};
  SetDeviceViewport(&viewport);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  ASSERT_EQ(map->BeginFrame(), D3D_OK);
  EXPECT_EQ(map->scene_min[0], 1.0f);
  EXPECT_EQ(map->scene_max[0], 4.0f);
  EXPECT_EQ(map->scene_min[2], -1.0f);
  EXPECT_EQ(map->scene_max[1], 2.0f);
  sys::gfx::SetCallRecording(true);
  // Taking the log also empties it, so the later take holds only the calls made by BeginDepthPass.
  sys::gfx::TakeCallLog();
  ASSERT_EQ(map->BeginDepthPass(), D3D_OK);
  const std::vector<std::string> log = sys::gfx::TakeCallLog();
  // Goes back to recording only on a back end that is not OpenGL.
  sys::gfx::SetCallRecording(!Gl());
  bool cleared = false;
  for (const std::string& line : log) {
    if (line.rfind("Clear(", 0) == 0) {
      // Flags 0x3 clear colour and depth together; the D16 surface has no stencil to clear. White
      // puts 1 in the red channel, the only one the map's format stores, and depth is cleared to
      // 1, the far end.
      EXPECT_EQ(line, "Clear(0, 0x3, 0x00ffffff, 1, 0)");
      cleared = true;
    }
  }
  EXPECT_TRUE(cleared);
  D3DVIEWPORT9 inPass{};
  device->GetViewport(&inPass);
  EXPECT_EQ(inPass.Width, 256u);
  EXPECT_EQ(inPass.Height, 256u);
  // Starts at 1 so that the 0 expected below has to come from the device.
  DWORD fog = 1;
  device->GetRenderState(D3DRS_FOGENABLE, &fog);
  EXPECT_EQ(fog, 0u);
  ASSERT_EQ(map->EndDepthPass(), D3D_OK);
  IDirect3DSurface9* after = nullptr;
  IDirect3DSurface9* afterDepth = nullptr;
  device->GetRenderTarget(0, &after);
  device->GetDepthStencilSurface(&afterDepth);
  EXPECT_EQ(after, target);
  EXPECT_EQ(afterDepth, depth);
  D3DVIEWPORT9 back{};
  device->GetViewport(&back);
  EXPECT_EQ(back.X, 10u);
  EXPECT_EQ(back.Width, 300u);
  EXPECT_EQ(g_d3dApp->viewport.Width, 300u) << "the wrapper's viewport cache too";
  // The two ends restore different things: EndDepthPass has already put back the targets and the
  // viewport, while the saved render states, fog and culling among them, are checked only after
  // EndFrame.
  ASSERT_EQ(map->EndFrame(), D3D_OK);
  device->GetRenderState(D3DRS_FOGENABLE, &fog);
  EXPECT_EQ(fog, 1u) << "the frame's saved states come back";
  DWORD cull = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CW));
  // Each Get call added a reference, even where two pointers are equal, so all four are released.
  // The second pair was fetched without an assertion and may be null.
  for (IDirect3DSurface9* s : {target, depth, after, afterDepth}) {
    if (s) s->Release();
  }
}

INSTANTIATE_TEST_SUITE_P(Null, FieldResources, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

// A suite of its own, so that OpenGL runs only the test below; the tests of FieldResources are
// instantiated for the Null back end alone.
class FieldEffectsOnGl : public FieldResources {};

TEST_P(FieldEffectsOnGl, BothEffectsCompileOnTheDevice) {
  D3DEffect* shadow = nullptr;
  D3DEffect* material = nullptr;
  EXPECT_EQ(LoadFieldEffect("ShadowMap", &shadow), S_OK) << LinesText();
  EXPECT_EQ(LoadFieldEffect("NormalMap", &material), S_OK) << LinesText();
  // The loads use EXPECT, so the test carries on after a failure and either pointer may still be
  // null.
  if (shadow) shadow->Release();
  if (material) material->Release();
}

INSTANTIATE_TEST_SUITE_P(OpenGL, FieldEffectsOnGl, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

// The fit itself: pure maths.
TEST(ShadowFit, RightAnglesGiveTheWarpDistancesOfTheMethod) {
  double n = 0, f = 0;
  // With a depth of 50, n = 10 + sqrt(600) = 10 + 24.4949 = 34.4949, and f lies that depth further
  // on: 34.4949 + 50 = 84.4949.
  ShadowWarpDistances(1.0, 50.0, &n, &f);
  EXPECT_NEAR(n, 10.0 + std::sqrt(600.0), 1e-9);
  EXPECT_NEAR(n, 34.4949, 1e-4);
  EXPECT_NEAR(f, 84.4949, 1e-4);

  // Looking along +z with the light straight down: light-space y is the
  // world's z, so a body 50 deep has d = 50.
  const D3DXVECTOR3 eye(0, 5, 0), view(0, 0, 1), light(0, -1, 0);
  std::vector<D3DXVECTOR3> body;
  for (float z : {0.0f, 50.0f}) {
    for (float x : {-10.0f, 10.0f}) {
      for (float y : {0.0f, 5.0f}) body.emplace_back(x, y, z);
    }
  }
  // The scene box has the same bounds as the body, so the fit below must find by itself the depth
  // of 50 that was passed in directly above, and arrive at the same n and f.
  const float lo[3] = {-10, 0, 0}, hi[3] = {10, 5, 50};
  const ShadowFit fit = FitShadowMatrices(eye, view, light, body, lo, hi);
  ASSERT_TRUE(fit.warped);
  EXPECT_NEAR(fit.d, 50.0, 1e-3);
  EXPECT_NEAR(fit.n, 34.4949, 1e-3);
  EXPECT_NEAR(fit.f, 84.4949, 1e-3);
  // Direct3D multiplies row vectors from the left, so the view matrix comes first.
  const D3DXMATRIX m = fit.light_view * fit.light_projection;
  for (const D3DXVECTOR3& p : body) {
    D3DXVECTOR3 q;
    // Divides by w, which the warped perspective needs before its result can be compared. The
    // limits are Direct3D's clip box, -1 to 1 in x and y and 0 to 1 in z, with 0.001 for float
    // rounding.
    D3DXVec3TransformCoord(&q, &p, &m);
    EXPECT_GE(q.x, -1.001f);
    EXPECT_LE(q.x, 1.001f);
    EXPECT_GE(q.y, -1.001f);
    EXPECT_LE(q.y, 1.001f);
    EXPECT_GE(q.z, -0.001f);
    EXPECT_LE(q.z, 1.001f);
  }
}

TEST(ShadowFit, ParallelLightsAndEmptyBodiesFitTheBoxOrthographically) {
  auto finite = [](const D3DXMATRIX& m) {
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        if (!std::isfinite(m.m[r][c])) return false;
      }
    }
    return true;
  };
  const D3DXVECTOR3 eye(0, 5, 0), view(0, 0, 1);
  const std::vector<D3DXVECTOR3> body = {{-1, 0, 2}, {1, 0, 2}, {-1, 1, 9}, {1, 1, 9}};
  const float lo[3] = {-20, -1, -20}, hi[3] = {20, 10, 20};
  // The angles close in on a light parallel to the view, where its sine goes to zero. Below 1e-3
  // the fit must give up the warp; from 2e-3 upwards only finite matrices are asked for, so either
  // kind of fit is accepted.
  for (double angle : {0.0, 1e-7, 1e-6, 1e-5, 1e-4, 5e-4, 2e-3, 0.01, 0.1}) {
    // The light turned from the view direction by angle.
    const D3DXVECTOR3 light(static_cast<float>(std::sin(angle)), 0.0f, static_cast<float>(std::cos(angle)));
    for (bool toward : {false, true}) {
      // Runs each angle both along and against the view direction, since the sine is just as small
      // at either end.
      const D3DXVECTOR3 l = toward ? light * -1.0f : light;
      const ShadowFit fit = FitShadowMatrices(eye, view, l, body, lo, hi);
      EXPECT_TRUE(finite(fit.light_view)) << angle;
      EXPECT_TRUE(finite(fit.light_projection)) << angle;
      if (angle < 1e-3) {
        EXPECT_FALSE(fit.warped) << angle;
      }
    }
  }
  const D3DXVECTOR3 down(0, -1, 0);
  // This light is at a right angle to the view, the best case for warping, so only the empty body
  // can be what turns the warp off.
  ShadowFit fit = FitShadowMatrices(eye, view, down, {}, lo, hi);
  EXPECT_FALSE(fit.warped) << "an empty body";
  EXPECT_TRUE(finite(fit.light_projection));
  // The scene box's corners land inside the orthographic fit.
  D3DXVECTOR3 q;
  const D3DXVECTOR3 corner(20, 10, -20);
  const D3DXMATRIX m = fit.light_view * fit.light_projection;
  D3DXVec3TransformCoord(&q, &corner, &m);
  EXPECT_LE(std::fabs(q.x), 1.001f);
  EXPECT_LE(std::fabs(q.y), 1.001f);
  // A box of one point (the eye at the first frame) still gives finite matrices.
  const float point[3] = {0, 5, 0};
  // Here the box has no extent on any axis, so a scale worked out by dividing by its size would
  // become infinite.
  fit = FitShadowMatrices(eye, view, down, {}, point, point);
  EXPECT_TRUE(finite(fit.light_projection));
}

}  // namespace VARUNE_TEST_NS
