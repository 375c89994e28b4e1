/*
 * Checks the life of the Direct3D application object: making the device and logging its
 * description, resetting it, and taking it down with its resources. Most tests run once on the
 * OpenGL backend and once on the null one; failures are injected by naming the call that is to
 * fail. Callbacks and hooks write into static lists, from which the order of a reset or a teardown
 * is read back. The application object, the callback list and the resource hooks are program-wide,
 * so a test that changes them has to put them back.
 */
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "platform/system_library.h"
#include "render/d3d_app.h"
#include "render/effect.h"
#include "render/font.h"
#include "render/plane.h"
#include "render/texture.h"
#include "tests/render/render_test_app.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

TEST_P(AppTest, SetDeviceLogsTheAdapterDriverAndModes) {
  const std::string text = LinesText();
  bool driver = false;
  // The prefix is 21 characters long, so a longer line means that the name is not empty.
  for (const auto& l : lines) driver |= l.rfind("Display Driver Name: ", 0) == 0 && l.size() > 21;
  EXPECT_TRUE(driver) << text;
  // llvmpipe is Mesa's software renderer, so the OpenGL runs expect to be on it and not on a
  // graphics card.
  if (Gl()) {
    EXPECT_NE(text.find("Display Driver Name: llvmpipe"), std::string::npos) << text;
  }
  EXPECT_TRUE(Logged("Device Type: HAL")) << text;
  EXPECT_TRUE(Logged("Behavior: Hardware vp")) << text;
  EXPECT_TRUE(Logged("Pixel Shader: 3.0")) << text;
  EXPECT_TRUE(Logged("Vertex Shader: 3.0")) << text;
  EXPECT_TRUE(Logged("Backend: Direct3D 9")) << text;
  EXPECT_TRUE(Logged("Back Buffer:  1280x720(X8R8G8B8)")) << text;
  EXPECT_TRUE(Logged("Depth Buffer: 1280x720(D16)")) << text;
  // Whole-line matches of "Desktop: WxHx32(NHz)", the mode change line and
  // the four-part driver version.
  bool sawDesktop = false, sawChanged = false, sawVersion = false;
  for (const auto& l : lines) {
    unsigned w = 0, h = 0, bits = 0, hz = 0, a = 0, b = 0, c = 0, d = 0;
    // sscanf writes %n only when it gets that far and does not count it in its result. Starting
    // from 0 makes a line that breaks off after the fourth number fail the length check, and a
    // longer line fails it too.
    int end = 0;
    if (std::sscanf(l.c_str(), "Desktop: %ux%ux%u(%uHz)%n", &w, &h, &bits, &hz, &end) == 4 &&
        static_cast<std::size_t>(end) == l.size()) {
      sawDesktop |= w > 0 && h > 0 && bits == 32 && hz > 0;
    }
    // Set back each time, as the value of the previous pattern could happen to equal the line's
    // length.
    end = 0;
    if (std::sscanf(l.c_str(), "\r\nChanged windowed mode: %ux%ux%u:%uHz%n", &w, &h, &bits, &hz, &end) == 4 &&
        static_cast<std::size_t>(end) == l.size()) {
      sawChanged |= w == 1280 && h == 720 && bits == 32 && hz > 0;
    }
    end = 0;
    if (std::sscanf(l.c_str(), "Driver Version: %u.%u.%u.%u%n", &a, &b, &c, &d, &end) == 4 &&
        static_cast<std::size_t>(end) == l.size()) {
      sawVersion |= l.size() >= 27;  // the minor parts are zero-padded to 2, 2 and 4 digits
    }
  }
  EXPECT_TRUE(sawDesktop) << text;
  EXPECT_TRUE(sawChanged) << text;
  EXPECT_TRUE(sawVersion) << text;
  EXPECT_EQ(g_d3dApp->modeFlags, 3u);
  // Asks the device as well as the application's stored copy, since the two could differ.
  D3DVIEWPORT9 vp{};
  ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 1280u);
  EXPECT_EQ(g_d3dApp->viewport.Height, 720u);
}

TEST_P(AppTest, AFailingAdapterQueryIsLoggedAndReturned) {
  lines.clear();
  // The 1 limits the failure to one call, so the SetDevice further down gets through.
  sys::gfx::FailCall("GetDeviceCaps", D3DERR_NOTAVAILABLE, 1);
  EXPECT_EQ(g_d3dApp->SetDevice(nullptr, D3DDEVTYPE_HAL), D3DERR_NOTAVAILABLE);
  EXPECT_TRUE(Logged(": D3DERR_NOTAVAILABLE")) << LinesText();
  // The failure is logged twice, once where the query failed and once by SetDevice, which also
  // returns the code unchanged.
  EXPECT_TRUE(Logged("D3DApp::SetDevice: D3DERR_NOTAVAILABLE")) << LinesText();
  EXPECT_EQ(g_d3dApp->device, nullptr);
  // The stored present parameters bring the device back.
  lines.clear();
  EXPECT_EQ(g_d3dApp->SetDevice(nullptr, D3DDEVTYPE_HAL), D3D_OK);
  EXPECT_TRUE(Logged("Back Buffer:  1280x720(X8R8G8B8)")) << LinesText();
  // This failure comes at a later step, when the adapter has been queried and the device itself is
  // to be made.
  sys::gfx::FailCall("CreateDeviceEx", D3DERR_OUTOFVIDEOMEMORY, 1);
  EXPECT_EQ(g_d3dApp->SetDevice(nullptr, D3DDEVTYPE_HAL), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_TRUE(Logged("D3DApp::SetDevice: D3DERR_OUTOFVIDEOMEMORY")) << LinesText();
}

// The memory report of the start-up log: the device's texture memory, then
// one row per kind of video memory, each with its total and free bytes or
// the reason the driver gives none.
TEST_P(AppTest, TheMemoryReportGivesTheTextureMemoryAndAVideoMemoryRowPerKind) {
  lines.clear();
  D3D_DispInfo();
  char texture[96];
  // The name is padded to 24 characters so that the values line up, and the rows below use the
  // same width.
  std::snprintf(texture, sizeof texture, "\r\n%-24s: %s", "AvailableTextureMem",
                ByteCountText(device->GetAvailableTextureMem()));
  // One texture memory line and four rows. It has to be an ASSERT, because the lines are indexed
  // below.
  ASSERT_EQ(lines.size(), 5u) << LinesText();
  EXPECT_EQ(lines[0], texture);
  const char* const names[] = {"Video Memory", "Local Video Memory", "Non-Local Video Memory", "Texture Memory"};
  for (int i = 0; i < 4; ++i) {
    char head[40];
    std::snprintf(head, sizeof head, "%-24s: ", names[i]);
    const std::string& l = lines[static_cast<std::size_t>(i) + 1];
    // rfind from position 0 matches only at the start of the line.
    ASSERT_EQ(l.rfind(head, 0), 0u) << LinesText();
    const std::string rest = l.substr(std::strlen(head));
    const bool figures = rest.find("(free: ") != std::string::npos && rest.back() == ')';
    EXPECT_TRUE(figures || rest == "E_NOTIMPL") << l;
    if (!Gl()) {
      EXPECT_EQ(rest, "E_NOTIMPL") << "the null device has no driver to ask";
    }
  }
}

TEST(D3DApplicationCreate, AFailedCreationLeavesNoObject) {
  sys::gfx::SelectBackend(sys::gfx::Backend::Null);
  sys::gfx::FailCall("Direct3DCreate9Ex", E_FAIL, 1);
  // After a failed creation the global pointer must be null, as other code reaches the object
  // through it. The failure is used up by then, so the next Create succeeds.
  EXPECT_FALSE(D3DApplication::Create(true));
  EXPECT_EQ(g_d3dApp, nullptr);
  ASSERT_TRUE(D3DApplication::Create(true));
  D3DApplication* first = g_d3dApp;
  ASSERT_TRUE(D3DApplication::Create(false));  // replaces the first
  EXPECT_NE(g_d3dApp, nullptr);
  (void)first;
  // Destroy is followed by clearing the pointer by hand, here and in the other tests that end the
  // application themselves.
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  // Injected failures are program-wide and would otherwise reach the next test.
  sys::gfx::ClearFailures();
}

// Does nothing, as only its address is needed to register and remove it.
void ForgottenResetCallback(int, int, void*) {}

// A program-wide object removes its callback while the program ends, after
// the statics made before it are gone.
TEST(DeviceResetCallbacks, ACallbackRemovedAtExitFindsTheListStillThere) {
  // Runs the check in a newly started process, so the static objects are made from the beginning
  // there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit handlers run in reverse order. This one is set before the first callback is added, so a
  // list created on that first use and destroyed at exit would be gone when the handler runs. The
  // second pair is still registered at the end, so the list is not empty then. Exit code 0 means
  // that the removal went through.
  EXPECT_EXIT(
      {
        std::atexit([] { RemoveDeviceResetCallback(&ForgottenResetCallback, nullptr); });
        AddDeviceResetCallback(&ForgottenResetCallback, nullptr);
        AddDeviceResetCallback(&ForgottenResetCallback, reinterpret_cast<void*>(1));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(D3DFormatNameTable, NamesAndBitsPerPixel) {
  struct Case {
    D3DFORMAT format;
    const char* name;
    UINT bits;
  };
  // Formats without a single size per pixel, such as DXT5 or vertex data, report 0 bits, and so do
  // values not in the table. Those also get the name "Unknown".
  const Case cases[] = {
      {D3DFMT_R8G8B8, "R8G8B8", 24},         {D3DFMT_X8R8G8B8, "X8R8G8B8", 32},
      {D3DFMT_R5G6B5, "R5G6B5", 16},         {D3DFMT_A8, "A8", 8},
      {D3DFMT_A16B16G16R16, "A16B16G16R16", 64}, {D3DFMT_A4L4, "A4L4", 8},
      {D3DFMT_D16, "D16", 16},               {D3DFMT_D24S8, "D24S8", 32},
      {D3DFMT_D15S1, "D15S1", 16},           {D3DFMT_VERTEXDATA, "VERTEXDATA", 0},
      {D3DFMT_INDEX32, "INDEX32", 32},       {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 128},
      {D3DFMT_CxV8U8, "CxV8U8", 16},         {D3DFMT_DXT5, "DXT5", 0},
      {D3DFMT_MULTI2_ARGB8, "MULTI2_ARGB8", 0}, {D3DFMT_G8R8_G8B8, "G8R8_G8B8", 32},
      {D3DFMT_R8G8_B8G8, "R8G8_B8G8", 32},   {D3DFMT_UNKNOWN, "Unknown", 0},
      {static_cast<D3DFORMAT>(12345), "Unknown", 0},
  };
  for (const Case& c : cases) {
    // A value no format has, so a result of 0 proves that the function wrote it.
    UINT bits = 999;
    EXPECT_STREQ(D3DFormatName(c.format, &bits), c.name);
    EXPECT_EQ(bits, c.bits) << c.name;
  }
  // The bit count is optional: null may be passed when only the name is wanted.
  EXPECT_STREQ(D3DFormatName(D3DFMT_A8R8G8B8, nullptr), "A8R8G8B8");
}

// --- Reset ---

struct CallRecord {
  // Phase is 0 before the reset and 1 after it. ok is 0 in the first call and tells in the second
  // whether the reset worked.
  int phase, ok;
  void* context;
};
// One list for all tests, made on first use. Each test clears it before it resets.
std::vector<CallRecord>& Calls() {
  static std::vector<CallRecord> calls;
  return calls;
}
void RecordA(int phase, int ok, void* context) { Calls().push_back({phase, ok, context}); }
// Adds 10 to the phase so that its records can be told from those of RecordA: 10 before and 11
// after.
void RecordB(int phase, int ok, void* context) { Calls().push_back({phase + 10, ok, context}); }

// Three pairs are registered, two of them with the same function and different contexts. The
// phases must come as 0, 10, 0 and then 1, 11, 1: both rounds go in order of registration, not the
// second one backwards.
TEST_P(AppTest, ResetCallsCallbacksBeforeAndAfterInRegistrationOrder) {
  int a = 0, b = 0;
  Calls().clear();
  AddDeviceResetCallback(RecordA, &a);
  AddDeviceResetCallback(RecordB, &b);
  AddDeviceResetCallback(RecordA, &b);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  ASSERT_EQ(Calls().size(), 6u);
  EXPECT_EQ(Calls()[0].phase, 0);
  EXPECT_EQ(Calls()[0].context, &a);
  EXPECT_EQ(Calls()[1].phase, 10);
  EXPECT_EQ(Calls()[2].context, &b);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Calls()[i].ok, 0);
  EXPECT_EQ(Calls()[3].phase, 1);
  EXPECT_EQ(Calls()[3].ok, 1);
  EXPECT_EQ(Calls()[4].phase, 11);
  EXPECT_EQ(Calls()[5].ok, 1);
  // Removal takes the first pair equal in both values only.
  EXPECT_EQ(RemoveDeviceResetCallback(RecordA, &b), 1);
  EXPECT_EQ(RemoveDeviceResetCallback(RecordA, &b), 0);
  // Both values are registered, but not together, so there is no such pair to remove.
  EXPECT_EQ(RemoveDeviceResetCallback(RecordB, &a), 0);
  Calls().clear();
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  ASSERT_EQ(Calls().size(), 4u);
  EXPECT_EQ(Calls()[0].context, &a);
  EXPECT_EQ(Calls()[1].phase, 10);
  // The contexts are local variables. A pair left in the list would be called with a dead address
  // at the next reset.
  EXPECT_EQ(RemoveDeviceResetCallback(RecordA, &a), 1);
  EXPECT_EQ(RemoveDeviceResetCallback(RecordB, &b), 1);
}

TEST_P(AppTest, ALostDeviceRefusesTheResetAndCallsNothing) {
  int a = 0;
  Calls().clear();
  AddDeviceResetCallback(RecordA, &a);
  D3DSurface* s = new D3DSurface;
  ASSERT_EQ(s->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, "test"), D3D_OK);
  // Kept to show below that the refused reset gave up no surface.
  IDirect3DSurface9* before = s->surface;
  lines.clear();
  sys::gfx::SimulateDeviceState(D3DERR_DEVICELOST);
  EXPECT_EQ(g_d3dApp->Reset(nullptr), D3DERR_DEVICELOST);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Logged("D3DApplication::Reset: D3DERR_DEVICELOST")) << LinesText();
  // The state is checked before anything is released. Otherwise a refused reset would leave the
  // surfaces lost with no device to make them on.
  EXPECT_EQ(s->surface, before);  // nothing released
  // Not reset yet: the reset runs and brings the device back.
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  EXPECT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  // Two calls, before and after, both from this second reset.
  EXPECT_EQ(Calls().size(), 2u);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(RemoveDeviceResetCallback(RecordA, &a), 1);
  s->Release();
}

TEST_P(AppTest, ResetWithNullUsesTheStoredParametersAndNewOnesAreKept) {
  D3DPRESENT_PARAMETERS p = present;
  p.BackBufferWidth = 640;
  p.BackBufferHeight = 360;
  ASSERT_EQ(g_d3dApp->Reset(&p), D3D_OK);
  EXPECT_EQ(g_d3dApp->present.BackBufferWidth, 640u);
  lines.clear();
  // Without parameters the reset takes those of the previous one. The size in the log is 640x360
  // for the depth buffer as well, although only the back buffer's size was given.
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  EXPECT_TRUE(Logged("Back Buffer:  640x360(X8R8G8B8)")) << LinesText();
  EXPECT_TRUE(Logged("Depth Buffer: 640x360(D16)")) << LinesText();
}

TEST_P(AppTest, DefaultPoolSurfacesAreMadeAgainWithTheSameDescription) {
  D3DSurface* rt = new D3DSurface;
  rt->SetName("target");
  ASSERT_EQ(rt->CreateRenderTarget(256, 128, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, "test"), D3D_OK);
  D3DSurface* depth = new D3DSurface;
  depth->SetName("SHADOWDEPTH");
  ASSERT_EQ(depth->CreateDepthStencilSurface(256, 128, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE,
                                             "D3DSurface::CreateDepthStencilSurface"),
            D3D_OK);
  D3DSurface* plain = new D3DSurface;
  ASSERT_EQ(plain->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, "test"), D3D_OK);
  EXPECT_EQ(rt->lockable, TRUE);
  // Each kind of surface keeps only the flag it was created with: lockable for a render target,
  // discard for a depth surface. The other one is -1.
  EXPECT_EQ(rt->discard, -1);
  EXPECT_EQ(depth->discard, TRUE);
  EXPECT_EQ(depth->lockable, -1);
  // Copied before the reset, since restoring the surfaces may write to the records.
  const D3DSURFACE_DESC rtDesc = rt->desc, depthDesc = depth->desc;
  IDirect3DSurface9* plainSurface = plain->surface;
  const std::uint64_t rtSerial = sys::gfx::NativeSerial(rt->surface);
  const std::uint32_t rtName = sys::gfx::NativeName(rt->surface);
  const std::uint32_t depthName = sys::gfx::NativeName(depth->surface);

  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  ASSERT_NE(rt->surface, nullptr);
  ASSERT_NE(depth->surface, nullptr);
  D3DSURFACE_DESC d{};
  ASSERT_EQ(rt->surface->GetDesc(&d), D3D_OK);
  // Compares the whole description byte by byte, so a change in format, usage, pool or size would
  // show.
  EXPECT_EQ(std::memcmp(&d, &rtDesc, sizeof(d)), 0);
  ASSERT_EQ(depth->surface->GetDesc(&d), D3D_OK);
  EXPECT_EQ(std::memcmp(&d, &depthDesc, sizeof(d)), 0);
  EXPECT_EQ(plain->surface, plainSurface);  // system memory: untouched
  // Only on OpenGL are the native objects compared. Different names and serials prove that the
  // surfaces were really made again and not just kept.
  if (Gl()) {
    EXPECT_NE(sys::gfx::NativeName(rt->surface), rtName);
    EXPECT_NE(sys::gfx::NativeName(depth->surface), depthName);
    EXPECT_NE(sys::gfx::NativeSerial(rt->surface), rtSerial);
    EXPECT_NE(rtName, 0u);
  }
  // The restored surfaces work.
  EXPECT_EQ(device->SetRenderTarget(0, rt->surface), D3D_OK);
  EXPECT_EQ(device->SetDepthStencilSurface(depth->surface), D3D_OK);
  // Drawing to both surfaces at once also requires that they still fit each other.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  rt->Release();
  depth->Release();
  plain->Release();
}

TEST_P(AppTest, AFailedRestoreEndsTheResetAndTellsTheCallbacks) {
  int a = 0;
  Calls().clear();
  AddDeviceResetCallback(RecordA, &a);
  D3DSurface* depth = new D3DSurface;
  depth->SetName("SHADOWDEPTH");
  ASSERT_EQ(depth->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, "x"), D3D_OK);
  lines.clear();
  // Hits the restore inside the reset, as the surface itself has already been made above.
  sys::gfx::FailCall("CreateDepthStencilSurface", E_OUTOFMEMORY, 1);
  EXPECT_EQ(g_d3dApp->Reset(nullptr), E_OUTOFMEMORY);
  // The record stays in the list with a null surface. That is why the next reset can make the
  // surface again from the stored description.
  EXPECT_EQ(depth->surface, nullptr);
  EXPECT_TRUE(Logged("D3DSurface::Restore: E_OUTOFMEMORY \"SHADOWDEPTH\"")) << LinesText();
  EXPECT_TRUE(Logged("D3DApplication::Reset: E_OUTOFMEMORY")) << LinesText();
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].phase, 1);
  // The second call still comes after a failure, with ok 0, so a callback that gave something up
  // in the first call learns that the device is not ready.
  EXPECT_EQ(Calls()[1].ok, 0);
  // The next reset makes it again.
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  EXPECT_NE(depth->surface, nullptr);
  EXPECT_EQ(RemoveDeviceResetCallback(RecordA, &a), 1);
  depth->Release();
}

std::vector<std::string>& HookCalls() {
  static std::vector<std::string> calls;
  return calls;
}

// Each kind of resource has three functions: one for losing, one for restoring and one for
// releasing. The test replaces the libraries' own with ones that only write down their call, and
// the texture one reports a failure.
TEST_P(AppTest, OtherResourceKindsAreLostRestoredAndReleasedInOrder) {
  HookCalls().clear();
  SetDeviceResourceHooks(DeviceResourceKind::Effects,
                         {[] { HookCalls().push_back("effects lost"); },
                          [] {
                            HookCalls().push_back("effects reset");
                            return D3D_OK;
                          },
                          [] { HookCalls().push_back("effects released"); }});
  SetDeviceResourceHooks(DeviceResourceKind::Planes,
                         {[] { HookCalls().push_back("planes lost"); },
                          [] {
                            HookCalls().push_back("planes restored");
                            return D3D_OK;
                          },
                          [] { HookCalls().push_back("planes released"); }});
  SetDeviceResourceHooks(DeviceResourceKind::Textures,
                         {[] { HookCalls().push_back("textures backed up"); },
                          [] {
                            HookCalls().push_back("textures restored");
                            return D3DERR_OUTOFVIDEOMEMORY;
                          },
                          [] { HookCalls().push_back("textures released"); }});
  // Fonts take no part in a reset: their first two functions are null and must be skipped.
  SetDeviceResourceHooks(DeviceResourceKind::Fonts, {nullptr, nullptr, [] { HookCalls().push_back("fonts"); }});
  // The hook's error comes back unchanged as the result of the reset.
  EXPECT_EQ(g_d3dApp->Reset(nullptr), D3DERR_OUTOFVIDEOMEMORY);
  const std::vector<std::string> resetOrder = {"effects lost",  "planes lost",       "textures backed up",
                                               "effects reset", "textures restored"};
  EXPECT_EQ(HookCalls(), resetOrder);  // planes are not restored after the failure
  HookCalls().clear();
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  const std::vector<std::string> destroyOrder = {"fonts", "effects released", "planes released",
                                                 "textures released"};
  // Taking the application down runs only the release functions, fonts first and textures last.
  // The failed reset before it does not keep any kind from being released.
  EXPECT_EQ(HookCalls(), destroyOrder);
  // The libraries' own hooks again, for the tests after this one (each
  // library sets its hooks once).
  SetDeviceResourceHooks(DeviceResourceKind::Effects, {LoseEffects, RestoreEffects, ReleaseAllEffects});
  SetDeviceResourceHooks(DeviceResourceKind::Planes, {LosePlanes, RestorePlanes, ReleaseAllPlanes});
  SetDeviceResourceHooks(DeviceResourceKind::Textures, {LoseTextures, RestoreTextures, ReleaseAllTextures});
  SetDeviceResourceHooks(DeviceResourceKind::Fonts, {nullptr, nullptr, ReleaseAllFonts});
}

TEST_P(AppTest, DestroyReleasesEveryListedSurface) {
  D3DSurface* s = new D3DSurface;
  ASSERT_EQ(s->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, "x"), D3D_OK);
  // The test never releases the surface itself, so after Destroy the pointer must not be used.
  s->AddRef();  // two references: Destroy drops both
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  // No leak report under the sanitizer means the record and the surface went.
}

// Without this line the TEST_P cases above would have no backend to run on. BackendName makes the
// suffix that tells the two runs apart.
INSTANTIATE_TEST_SUITE_P(Backends, AppTest, ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null),
                         BackendName);

}  // namespace
}  // namespace rendertest
