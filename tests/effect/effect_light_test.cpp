// The effect lights on the recording device: their power over the fade-in
// and fade-out, the device slots ApplyAll gives them (slot 0 stays the
// scene's; a light without a free slot waits), the slot freed by a light
// that goes, and the auto light's hand-over of its fade-out.
#include "effect/engine/effect_light.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "effect/engine/engine_port.h"
#include "tests/effect/billboard_fixture.h"
#include "vlib/effect_port.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

class EffectLightTest : public BillboardTest {
 protected:
  // The slot each light holds, in list order.
  static std::vector<int> Slots() {
    std::vector<int> out;
    for (const efEffect::CLight* l : efEffect::EffectLightList) out.push_back(l->deviceIndex);
    return out;
  }
  const float at[3] = {1.0f, 2.0f, 3.0f};
  const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
};

TEST_P(EffectLightTest, PowerSetsRangeAndAttenuationAndZeroIsDark) {
  auto* l = new efEffect::CLight(at, colour, 2.0f, 1.0);
  EXPECT_EQ(l->light.Type, D3DLIGHT_POINT);
  EXPECT_EQ(l->light.Range, 0.0f);
  EXPECT_EQ(l->light.Attenuation1, FLT_MAX);
  EXPECT_EQ(l->light.Diffuse.g, 0.5f);
  EXPECT_EQ(l->light.Position.z, 3.0f);
  struct case_t {
    double elapsed;
    float range;
  };
  const float kPi = 3.1415927f;
  // Half-way in: power 1; full: power 2 (range 2 pi squared, linear
  // attenuation pi / 2); at 0: dark.
  for (const case_t c : {case_t{0.5, kPi * kPi}, case_t{1.0, 2.0f * kPi * kPi}, case_t{0.0, 0.0f}}) {
    SCOPED_TRACE(c.elapsed);
    l->elapsed = c.elapsed;
    l->elapsedBefore = l->elapsed - (0.0);
    EXPECT_TRUE(l->Update(0.0));
    EXPECT_NEAR(l->light.Range, c.range, 1e-4);
    if (c.range == 0.0f) {
      EXPECT_EQ(l->light.Attenuation0, FLT_MAX);
      EXPECT_EQ(l->light.Attenuation2, FLT_MAX);
    } else {
      const float x = c.range / (kPi * kPi);
      EXPECT_EQ(l->light.Attenuation0, 1.0f);
      EXPECT_NEAR(l->light.Attenuation1, 2.0f * kPi / (x * x), 1e-5);
      EXPECT_EQ(l->light.Attenuation2, l->light.Attenuation1);
    }
  }
  delete l;
}

TEST_P(EffectLightTest, ApplyAllGivesFreeSlotsFromOneAndALeavingLightFreesItsSlot) {
  // The device has 8 slots; slot 0 is the scene's, slot 2 is lit by
  // someone else.
  D3DLIGHT9 other{};
  other.Type = D3DLIGHT_DIRECTIONAL;
  ASSERT_EQ(device->SetLight(2, &other), D3D_OK);
  ASSERT_EQ(device->LightEnable(2, TRUE), D3D_OK);
  std::vector<efEffect::CLight*> lights;
  for (int i = 0; i < 7; ++i) lights.push_back(new efEffect::CLight(at, colour, 1.0f, 0.0));
  efEffect::CLight::ApplyAll();
  EXPECT_EQ(Slots(), (std::vector<int>{1, 3, 4, 5, 6, 7, -1}));
  BOOL on = FALSE;
  ASSERT_EQ(device->GetLightEnable(3, &on), D3D_OK);
  EXPECT_TRUE(on);
  D3DLIGHT9 read{};
  ASSERT_EQ(device->GetLight(3, &read), D3D_OK);
  EXPECT_EQ(read.Type, D3DLIGHT_POINT);
  // The light in slot 4 goes: its slot is switched off at once and taken
  // by the waiting light on the next frame.
  delete lights[2];
  ASSERT_EQ(device->GetLightEnable(4, &on), D3D_OK);
  EXPECT_FALSE(on);
  efEffect::CLight::ApplyAll();
  EXPECT_EQ(Slots(), (std::vector<int>{1, 3, 5, 6, 7, 4}));
}

TEST_P(EffectLightTest, TheAutoLightFadesInHoldsAndHandsItsFadeOutOver) {
  auto* driver = new efEffect::CAutoLight(at, colour, 2.0f, 0.5, 1.0, 0.4);
  ASSERT_NE(driver->light, nullptr);
  std::weak_ptr<const void> lightLife = driver->light->LifeToken(), driverLife = driver->LifeToken();
  efEffect::CLight* light = driver->light;
  ASSERT_EQ(efEffect::EffectLightList.size(), 1u);
  // The effect port's lights are the engine's.
  InstallEffectEngine();
  UpdateEffects(0.0);  // both start
  UpdateEffects(0.25);
  varune::effect_port::apply_lights();
  EXPECT_NEAR(light->level, 0.5f, 1e-6);
  EXPECT_GE(light->deviceIndex, 1);
  UpdateEffects(1.0);  // 1.25 s: held at full
  EXPECT_EQ(light->level, 1.0f);
  // 1.5 s: the driver hands over and ends; the light, stepped after it in
  // the same frame, is a quarter second into its fade-out.
  UpdateEffects(0.25);
  EXPECT_TRUE(driverLife.expired());
  ASSERT_FALSE(lightLife.expired());
  EXPECT_EQ(light->fadeOut, 0.4);
  EXPECT_EQ(light->endAfterFade, 1);
  EXPECT_NEAR(light->level, 0.375f, 1e-6);
  UpdateEffects(0.1);
  EXPECT_NEAR(light->level, 0.125f, 1e-6);
  UpdateEffects(0.1);  // past its fade-out: it ends, frees its slot and leaves the list
  EXPECT_TRUE(lightLife.expired());
  EXPECT_TRUE(efEffect::EffectLightList.empty());
  varune::effect_port::install(nullptr);
}

TEST_P(EffectLightTest, TenLightsTakeSevenSlotsAndTheRestAskEveryFrame) {
  std::vector<efEffect::CLight*> lights;
  for (int i = 0; i < 10; ++i) lights.push_back(new efEffect::CLight(at, colour, 1.0f, 0.0));
  for (int frame = 0; frame < 2; ++frame) {
    efEffect::CLight::ApplyAll();
    EXPECT_EQ(Slots(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, -1, -1, -1})) << frame;
  }
  // A slot freed by a light that goes is taken by the first one waiting.
  delete lights[0];
  efEffect::CLight::ApplyAll();
  EXPECT_EQ(Slots(), (std::vector<int>{2, 3, 4, 5, 6, 7, 1, -1, -1}));
  for (std::size_t i = 1; i < lights.size(); ++i) delete lights[i];
}

TEST_P(EffectLightTest, AFailedDeviceCallKeepsTheLightOffForThatFrameOnly) {
  for (const char* call : {"SetLight", "LightEnable"}) {
    SCOPED_TRACE(call);
    auto* l = new efEffect::CLight(at, colour, 1.0f, 0.0);
    efEffect::CLight::ApplyAll();
    ASSERT_EQ(l->deviceIndex, 1);
    sys::gfx::FailCall(call, D3DERR_INVALIDCALL, 1);
    efEffect::CLight::ApplyAll();
    EXPECT_EQ(l->deviceIndex, -1);
    BOOL on = TRUE;
    ASSERT_EQ(device->GetLightEnable(1, &on), D3D_OK);
    EXPECT_FALSE(on) << "its old values must not show";
    efEffect::CLight::ApplyAll();
    EXPECT_EQ(l->deviceIndex, 1);
    ASSERT_EQ(device->GetLightEnable(1, &on), D3D_OK);
    EXPECT_TRUE(on);
    delete l;
  }
}

TEST_P(EffectLightTest, AHandOverWithoutAFadeOutLeavesTheLightDarkAndEnded) {
  InstallEffectEngine();
  for (const double fadeOut : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(fadeOut);
    ClearEffects();  // the driver takes the slot before its light's
    auto* driver = new efEffect::CAutoLight(at, colour, 2.0f, 0.25, 0.25, fadeOut);
    std::weak_ptr<const void> lightLife = driver->light->LifeToken();
    efEffect::CLight* light = driver->light;
    UpdateEffects(0.0);
    UpdateEffects(0.25);
    varune::effect_port::apply_lights();
    ASSERT_GE(light->deviceIndex, 1);
    const int slot = light->deviceIndex;
    UpdateEffects(0.25);  // hand-over; the light, stepped after its driver, ends
    EXPECT_TRUE(lightLife.expired());
    EXPECT_TRUE(efEffect::EffectLightList.empty());
    BOOL on = TRUE;
    ASSERT_EQ(device->GetLightEnable(static_cast<DWORD>(slot), &on), D3D_OK);
    EXPECT_FALSE(on);
  }
  // Handed over directly, it is dark at once.
  auto* l = new efEffect::CLight(at, colour, 2.0f, 0.5);
  l->elapsed = 0.5;
  l->elapsedBefore = l->elapsed - (0.0);
  l->Update(0.0);
  EXPECT_GT(l->light.Range, 0.0f);
  l->FadeOutAndEnd(0.0);
  EXPECT_EQ(l->light.Range, 0.0f);
  EXPECT_EQ(l->light.Attenuation0, FLT_MAX);
  EXPECT_FALSE(l->Update(0.0));
  delete l;
  varune::effect_port::install(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Null, EffectLightTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
