// The render-state cache: skipped unchanged states, forced ones, the mip
// filter that is never sent, and saving and restoring the caller's states.
#include "rig2d/framework/rig_render_state.h"

#include <functional>

#include "tests/rig2d/rig_device_fixture.h"
#include "tests/support/device_snapshot.h"

namespace rigtest {
namespace VARUNE_TEST_NS {

using rig2d::RigRenderState_D3D9;

// Checks a cache that stands between the renderer and the device's states by looking at the calls
// that get through and at the values the device ends up with. Each Apply method handles a group of
// states: an unchanged group is skipped, while a changed or forced one is sent whole. SaveState
// and RestoreState bracket the drawing, and restoring also refreshes the cache. The fixture's one
// state object is shared by Sets and Sampler checks within a test, so each step builds on the
// cache left by the one before.
class RigRenderStateTest : public RigDeviceTest {
 protected:
  // Taking the log also empties it, so each call to Sets reports just what was sent since the last
  // one. Calling it twice for the same step would find nothing the second time.
  std::vector<std::string> Sets() {
    return Calls(sys::gfx::TakeCallLog(), {"SetRenderState(", "SetSamplerState(", "SetViewport("});
  }
  DWORD Sampler(DWORD stage, D3DSAMPLERSTATETYPE type) {
    DWORD v = 0;
    dev->GetSamplerState(stage, type, &v);
    return v;
  }
  RigRenderState_D3D9 state;
};

TEST_P(RigRenderStateTest, UnchangedValuesAreSkippedAndForceOrAnyChangeSendsTheGroup) {
  struct Case {
    const char* name;
    // Variants 0 and 1 differ in a single argument, which is enough to show whether one change
    // sends the whole group.
    std::function<void(RigRenderState_D3D9&, IDirect3DDevice9*, int variant, bool force)> apply;
    size_t calls;  // device calls of one send
  };
  const std::vector<Case> cases = {
      {"blend",
       [](RigRenderState_D3D9& s, IDirect3DDevice9* d, int v, bool f) {
         // Eight values, each sent by a call of its own.
         s.ApplyBlend(d, true, true, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD,
                      v ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA, f);
       },
       8},
      {"viewport",
       [](RigRenderState_D3D9& s, IDirect3DDevice9* d, int v, bool f) {
         s.ApplyViewport(d, 0, 0, 256, v ? 128 : 256, 0.0f, 1.0f, f);
       },
       1},
      {"colour mask", [](RigRenderState_D3D9& s, IDirect3DDevice9* d, int v, bool f) { s.ApplyColorMask(d, v ? 7 : 15, f); }, 1},
      {"depth",
       [](RigRenderState_D3D9& s, IDirect3DDevice9* d, int v, bool f) {
         s.ApplyZEnable(d, FALSE, v ? D3DCMP_ALWAYS : D3DCMP_LESS, f);
       },
       2},
      {"cull", [](RigRenderState_D3D9& s, IDirect3DDevice9* d, int v, bool f) { s.ApplyCullMode(d, v ? D3DCULL_NONE : D3DCULL_CW, f); }, 1},
      {"filter",
       [](RigRenderState_D3D9& s, IDirect3DDevice9* d, int v, bool f) {
         // Four calls for the mag and min filters and the two address modes. The mip filter is not
         // sent, and an anisotropy of 0 adds nothing.
         s.ApplyTextureFilter(d, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
                              v ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP, 0.0f, f);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case with nothing remembered, so that the first apply has to reach the device.
    state.ResetCache();
    sys::gfx::TakeCallLog();
    c.apply(state, dev, 0, false);
    EXPECT_EQ(Sets().size(), c.calls);
    c.apply(state, dev, 0, false);
    EXPECT_TRUE(Sets().empty());
    // Force sends even though the values match the cache.
    c.apply(state, dev, 0, true);
    EXPECT_EQ(Sets().size(), c.calls);
    // One argument differs from the cached values, yet the count is that of the full group.
    c.apply(state, dev, 1, false);
    EXPECT_EQ(Sets().size(), c.calls);
    state.ResetCache();
    c.apply(state, dev, 1, false);
    EXPECT_EQ(Sets().size(), c.calls) << "a reset cache sends again";
  }
}

TEST_P(RigRenderStateTest, TwoCullModesWithTheSameModeIssueOneCall) {
  state.ApplyCullMode(dev, D3DCULL_CW);
  state.ApplyCullMode(dev, D3DCULL_CW);
  // 22 is D3DRS_CULLMODE and 0x2 is D3DCULL_CW: the first call went out and the second was
  // answered by the cache.
  EXPECT_EQ(Sets(), std::vector<std::string>{"SetRenderState(22, 0x2)"});
  state.ApplyCullMode(dev, D3DCULL_CW, true);
  state.ApplyCullMode(dev, D3DCULL_CW, true);
  EXPECT_EQ(Sets().size(), 2u);
}

TEST_P(RigRenderStateTest, TheMipArgumentIsNeverSentAndAnisotropyTurnsMipmapsOff) {
  // A value the calls below do not ask for, so that a mip filter sent by mistake would be seen.
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  sys::gfx::TakeCallLog();
  state.ApplyTextureFilter(dev, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,
                           D3DTADDRESS_CLAMP, 0.0f);
  // Sampler state 7 is D3DSAMP_MIPFILTER.
  for (const std::string& call : Sets()) EXPECT_EQ(call.find("SetSamplerState(0, 7,"), std::string::npos) << call;
  EXPECT_EQ(Sampler(0, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_ANISOTROPIC));

  state.ApplyTextureFilter(dev, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,
                           D3DTADDRESS_CLAMP, 4.7f);
  // Any anisotropy above 0, as here, overrides the mip argument with D3DTEXF_NONE; the 4.7 is cut
  // to 4 for the device.
  EXPECT_EQ(Sampler(0, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
  EXPECT_EQ(Sampler(0, D3DSAMP_MAXANISOTROPY), 4u);
  // A changed mip argument alone still counts as a change.
  sys::gfx::TakeCallLog();
  state.ApplyTextureFilter(dev, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, D3DTADDRESS_CLAMP,
                           D3DTADDRESS_CLAMP, 4.7f);
  // The usual four calls plus the anisotropy and the mip filter. The mip argument takes part in
  // the comparison even though its own value does not reach the device.
  EXPECT_EQ(Sets().size(), 6u);
}

TEST_P(RigRenderStateTest, SaveOnADeviceWithAnisotropyOneTurnsMipmapsOffAndRestoreDoesItAgain) {
  for (DWORD s = 0; s < 2; ++s) dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  // The test depends on this device default: an anisotropy of 1 is above 0, so it is enough to
  // turn mipmaps off.
  ASSERT_EQ(Sampler(0, D3DSAMP_MAXANISOTROPY), 1u);
  // Saving is not a pure read: it changes the mip filter of both stages.
  state.SaveState(dev);
  EXPECT_EQ(state.SavedCount(), 1);
  for (DWORD s = 0; s < 2; ++s) {
    EXPECT_EQ(Sampler(s, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
    // Turned on again, so that the value found after RestoreState can only be that call's doing.
    dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  }
  state.RestoreState(dev);
  EXPECT_EQ(state.SavedCount(), 0);
  for (DWORD s = 0; s < 2; ++s) EXPECT_EQ(Sampler(s, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
}

TEST_P(RigRenderStateTest, RestorePutsBackEveryStateTheCallerHad) {
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  // A part of the target with a narrowed depth range, so that falling back to a full viewport
  // would be noticed.
  D3DVIEWPORT9 vp{10, 20, 100, 50, 0.25f, 0.75f};
  dev->SetViewport(&vp);
  // Saving and restoring leave the mip filter at NONE while the anisotropy is 1. Starting from
  // NONE keeps that known change out of the comparison.
  for (DWORD s = 0; s < 2; ++s) dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  const testsupport::DeviceSnapshot before = testsupport::DeviceSnapshot::Take(dev);

  state.SaveState(dev);
  // From here on each group gets values other than the caller's, on both sampler stages.
  state.ApplyBlend(dev, true, true, D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO,
                   D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA);
  state.ApplyViewport(dev, 0, 0, 256, 256, 0.0f, 1.0f);
  state.ApplyColorMask(dev, 15);
  state.ApplyZEnable(dev, FALSE, D3DCMP_LESS);
  state.ApplyCullMode(dev, D3DCULL_NONE);
  for (int s = 0; s < 2; ++s) {
    state.ApplyTextureFilter(dev, s, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
                             D3DTADDRESS_WRAP, 0.0f);
  }
  // The states must really have changed first; otherwise the match after RestoreState would prove
  // nothing.
  EXPECT_NE(before.Diff(testsupport::DeviceSnapshot::Take(dev)), "");
  state.RestoreState(dev);
  const testsupport::DeviceSnapshot after = testsupport::DeviceSnapshot::Take(dev);
  EXPECT_EQ(before.Diff(after), "");
  // The cache holds what was restored: the same states again cost nothing.
  sys::gfx::TakeCallLog();
  // The cull mode and mask the caller had before SaveState, not the ones applied since. Had the
  // cache kept the latter, these calls would go out.
  state.ApplyCullMode(dev, D3DCULL_CCW);
  state.ApplyColorMask(dev, 7);
  EXPECT_TRUE(Sets().empty());
}

// The tests here do not branch on the backend: the same calls and values are expected from both.
INSTANTIATE_TEST_SUITE_P(Backends, RigRenderStateTest,
                         ::testing::Values(sys::gfx::Backend::Null, sys::gfx::Backend::OpenGL), RigBackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace rigtest
