// The draw pass: the plain path for one layer, the stencil passes for
// several, on the recording device; the layered picture on OpenGL.
#include <gtest/gtest.h>

#include "render/texture.h"
#include "sys/gfx/window.h"
#include "tests/support/golden_image.h"
#include "tests/widget/widget_fixture.h"
#include "tests/support/present_params.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;

// A device of a back end with a chosen depth format, as the shell makes it.
class DrawPass : public WidgetTest {
 protected:
  // An ASSERT that fails in this helper returns only from the helper, not from the test. The
  // window is made for OpenGL only, so on the Null back end the present parameters are built with
  // a null window.
  void MakeDevice(sys::gfx::Backend backend, D3DFORMAT depth) {
    sys::gfx::SelectBackend(backend);
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    if (backend == sys::gfx::Backend::OpenGL) {
      window = sys::gfx::CreateRenderWindow("widget test", 1280, 720, false);
      ASSERT_NE(window, nullptr);
    }
    ASSERT_TRUE(D3DApplication::Create(false));
    D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(depth, window);
    present.Flags = 3;
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
    ASSERT_EQ(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType), D3D_OK);
    device = g_d3dApp->device;
    // Taking the log empties it, so the calls made while creating the device do not show up in the
    // first Draws() or Shape() of a test.
    sys::gfx::TakeCallLog();
  }
  // Injected failures go first so that none of them hits the calls made by Destroy. The window
  // outlives the application object that presents to it, and the log is emptied last so that the
  // next test starts without these calls.
  void TearDown() override {
    sys::gfx::ClearFailures();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    if (window) sys::gfx::DestroyRenderWindow(window);
    sys::gfx::TakeCallLog();
    WidgetTest::TearDown();
  }
  // One frame of the widget pass, as the frame step runs it.
  void Frame() {
    // Draw stamps drawnFrame with the counter as it stood before this call, so a test that checks
    // the stamp has to read currentFrame before Frame().
    widgets()->Draw();
    widgets()->AdvanceFrame();
  }
  // The clears and probe draws of a frame's call log.
  std::vector<std::string> Draws() {
    // Call this once per frame: the log is consumed, and a second call would find nothing. rfind
    // with position 0 can match only at the start of the line, which makes it a prefix test.
    std::vector<std::string> out;
    for (const std::string& line : sys::gfx::TakeCallLog()) {
      if (line.rfind("Clear(", 0) == 0 || line.rfind("Probe ", 0) == 0) out.push_back(line);
    }
    return out;
  }
  // The call log of a frame, only the lines that show the pass's shape.
  std::vector<std::string> Shape() {
    // Like Draws(), this consumes the log. The depth function is kept only for the values never
    // (0x1) and always (0x8), while the four stencil states are kept whatever value they are set
    // to.
    std::vector<std::string> out;
    for (const std::string& line : sys::gfx::TakeCallLog()) {
      const bool wanted = line.rfind("Clear(", 0) == 0 || line.rfind("Probe ", 0) == 0 ||
                          line == "SetRenderState(23, 0x1)" || line == "SetRenderState(23, 0x8)" ||
                          line.rfind("SetRenderState(57, ", 0) == 0 || line.rfind("SetRenderState(54, ", 0) == 0 ||
                          line.rfind("SetRenderState(56, ", 0) == 0 || line.rfind("SetRenderState(52, ", 0) == 0;
      if (wanted) out.push_back(line);
    }
    return out;
  }

  // Owned by the fixture and destroyed in TearDown; stays null unless the back end is OpenGL.
  HWND window = nullptr;
  // Borrowed from g_d3dApp and not released here, so it must not be used once the application
  // object is destroyed.
  IDirect3DDevice9Ex* device = nullptr;
};

TEST_F(DrawPass, OneLayerTakesThePlainPath) {
  // The format has stencil bits, so the plain path seen below comes from the single layer and not
  // from a lack of stencil.
  MakeDevice(sys::gfx::Backend::Null, D3DFMT_D24S8);
  auto a = MakeProbe("a", {100, 100, 300, 200});
  auto b = MakeProbe("b", {150, 150, 350, 250});
  // Taken before the frame and compared after it: an empty Diff means that the pass left the
  // device state as it found it.
  const auto before = testsupport::DeviceSnapshot::Take(device);
  const std::uint32_t frame = widgets()->currentFrame;
  Frame();
  EXPECT_EQ(Draws(), (std::vector<std::string>{"Probe a Draw(0)", "Probe b Draw(0)"}));
  EXPECT_EQ(a->drawnFrame, frame);
  EXPECT_EQ(b->drawnFrame, frame);
  EXPECT_EQ(before.Diff(testsupport::DeviceSnapshot::Take(device)), "");
  // Invisible widgets are not drawn, nor stamped.
  b->visible = false;
  Frame();
  EXPECT_EQ(Draws(), (std::vector<std::string>{"Probe a Draw(0)"}));
  EXPECT_EQ(b->drawnFrame, frame);
}

// The shape pass runs with depth never, so each pixel fails the depth test and the depth-fail
// operation writes the layer's reference. Where b covers a the stencil ends at 255, and a's colour
// draw fails there because 254 >= 255 is false. Outside b it holds 254 and a passes. The front
// layer needs no test and draws with always.
TEST_F(DrawPass, TwoLayersDrawShapesThenColours) {
  MakeDevice(sys::gfx::Backend::Null, D3DFMT_D24S8);
  auto a = MakeProbe("a", {100, 100, 300, 200});
  auto b = MakeProbe("b", {150, 150, 350, 250});
  widgets()->PutOnNewLayer(b.get());
  const auto before = testsupport::DeviceSnapshot::Take(device);
  const unsigned divisor = 2;
  // The pass has to load textures at full size whatever the current divisor is: it is 2 here, must
  // read 1 inside a's draws, and must be 2 again after the frame.
  SetTextureLoadDivisor(&divisor);
  a->on_draw = [](bool) { EXPECT_EQ(TextureLoadDivisor, 1); };
  const std::uint32_t frame = widgets()->currentFrame;
  Frame();
  EXPECT_EQ(TextureLoadDivisor, 2);
  const unsigned one = 1;
  // The divisor is global, so it is set to 1 again to keep the 2 out of later tests.
  SetTextureLoadDivisor(&one);
  // 23 ZFUNC, 52 STENCILENABLE, 54 STENCILZFAIL, 56 STENCILFUNC, 57 STENCILREF.
  EXPECT_EQ(Shape(), (std::vector<std::string>{
                         "SetRenderState(23, 0x8)",     // draw state: depth always
                         "SetRenderState(52, 0x0)",     // stencil off
                         "SetRenderState(57, 0x0)",     // reference 0
                         "SetRenderState(56, 0x8)",     // function always
                         "SetRenderState(54, 0x1)",     // depth-fail keep
                         "Clear(0, 0x4, 0x00000000, 1, 0)",
                         "SetRenderState(23, 0x1)",     // depth never
                         "SetRenderState(52, 0x1)",     // stencil on
                         "SetRenderState(56, 0x8)",
                         "SetRenderState(54, 0x3)",     // depth-fail replace
                         "SetRenderState(57, 0xfe)",    // the lower layer: 254
                         "Probe a Draw(1)",
                         "SetRenderState(57, 0xff)",    // the front layer: 255
                         "Probe b Draw(1)",
                         "SetRenderState(23, 0x8)",
                         "SetRenderState(54, 0x1)",
                         "SetRenderState(56, 0x7)",     // greater or equal
                         "SetRenderState(57, 0xfe)",
                         "Probe a Draw(0)",
                         "SetRenderState(56, 0x8)",     // always
                         "Probe b Draw(0)",
                         "Clear(0, 0x4, 0x00000000, 1, 0)",
                         "SetRenderState(54, 0x1)",     // the restores
                         "SetRenderState(56, 0x8)",
                         "SetRenderState(57, 0x0)",
                         "SetRenderState(52, 0x0)",
                         "SetRenderState(23, 0x8)",
                         "SetRenderState(54, 0x1)",     // the draw state's restores
                         "SetRenderState(56, 0x8)",
                         "SetRenderState(57, 0x0)",
                         "SetRenderState(52, 0x0)",
                     }));
  // One entry per Draw call, holding its flag: the shape pass (true) has to come before the colour
  // pass (false).
  EXPECT_EQ(a->draws, std::vector<bool>({true, false}));
  EXPECT_EQ(a->drawnFrame, frame);
  EXPECT_EQ(before.Diff(testsupport::DeviceSnapshot::Take(device)), "");
}

// The stencil references expected in the shape pass, in drawing order from the lower layer to the
// front one.
struct ReferenceCase {
  D3DFORMAT depth;
  DWORD lower, front;
};

// DrawPass already derives from the gtest Test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class StencilReferences : public DrawPass, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(StencilReferences, LowerAndFrontLayers) {
  MakeDevice(sys::gfx::Backend::Null, GetParam().depth);
  auto a = MakeProbe("a", {0, 0, 10, 10});
  auto b = MakeProbe("b", {0, 0, 10, 10});
  widgets()->PutOnNewLayer(b.get());
  struct Seen {
    std::vector<DWORD> refs;
  } seen;
  // The callback captures nothing and reaches the list through the context pointer, so the list
  // has to live until the observer is removed.
  sys::gfx::SetDrawObserverForTest(
      [](const sys::gfx::DrawObservation& d, void* context) {
        // Depth never is set only during the shape pass. The filter drops the colour draws, which
        // leaves one reference per probe.
        if (d.zFunc == D3DCMP_NEVER) static_cast<Seen*>(context)->refs.push_back(d.stencilRef);
      },
      &seen);
  Frame();
  // Removed before seen goes out of scope, since the device would otherwise keep a pointer to a
  // dead local.
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  EXPECT_EQ(seen.refs, (std::vector<DWORD>{GetParam().lower, GetParam().front}));
}

// The front layer gets the highest value the stencil bits can hold and the lower one gets one
// less: 8 bits give 255 and 254, 4 bits give 15 and 14, a single bit gives 1 and 0.
INSTANTIATE_TEST_SUITE_P(Formats, StencilReferences,
                         ::testing::Values(ReferenceCase{D3DFMT_D24S8, 254, 255},
                                           ReferenceCase{D3DFMT_D24X4S4, 14, 15},
                                           ReferenceCase{D3DFMT_D15S1, 0, 1}));

// References are counted down from the front layer, so a third layer pushes the lowest to 253 and
// the front one stays at 255.
TEST_F(DrawPass, ThreeLayersStepTheReferenceUp) {
  MakeDevice(sys::gfx::Backend::Null, D3DFMT_D24S8);
  auto a = MakeProbe("a", {0, 0, 10, 10});
  auto b = MakeProbe("b", {0, 0, 10, 10});
  auto c = MakeProbe("c", {0, 0, 10, 10});
  // The order of these two calls sets the stacking: b goes above a, then c above b.
  widgets()->PutOnNewLayer(b.get());
  widgets()->PutOnNewLayer(c.get());
  std::vector<DWORD> refs;
  sys::gfx::SetDrawObserverForTest(
      [](const sys::gfx::DrawObservation& d, void* context) {
        if (d.zFunc == D3DCMP_NEVER) static_cast<std::vector<DWORD>*>(context)->push_back(d.stencilRef);
      },
      &refs);
  Frame();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  EXPECT_EQ(refs, (std::vector<DWORD>{253, 254, 255}));
}

// The name becomes the test's suffix. With fail_surface set the format does have stencil bits, but
// asking for the surface fails.
struct PlainCase {
  const char* name;
  D3DFORMAT depth;
  bool fail_surface;
};

class PlainForLife : public DrawPass, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainForLife, NoUsableStencil) {
  MakeDevice(sys::gfx::Backend::Null, GetParam().depth);
  // Armed after MakeDevice, so that creating the device cannot run into the failure.
  if (GetParam().fail_surface) sys::gfx::FailCall("GetDepthStencilSurface", E_FAIL, 1);
  auto a = MakeProbe("a", {0, 0, 10, 10});
  auto b = MakeProbe("b", {0, 0, 10, 10});
  widgets()->PutOnNewLayer(b.get());
  const auto before = testsupport::DeviceSnapshot::Take(device);
  Frame();
  EXPECT_EQ(Draws(), (std::vector<std::string>{"Probe a Draw(0)", "Probe b Draw(0)"}));
  // The negative answer is stored in stencilState, which lets later frames go straight to the
  // plain path.
  EXPECT_EQ(widgets()->stencilState, -1);
  EXPECT_EQ(before.Diff(testsupport::DeviceSnapshot::Take(device)), "");
  // Not asked again.
  Frame();
  // Draws() already took the first frame's log, so a query found here would have been made after
  // that frame.
  for (const std::string& line : sys::gfx::TakeCallLog()) EXPECT_NE(line, "GetDepthStencilSurface()");
}

// gtest needs unique suffixes made of letters, digits and underscores, so new case names must keep
// to that.
INSTANTIATE_TEST_SUITE_P(Cases, PlainForLife,
                         ::testing::Values(PlainCase{"D16", D3DFMT_D16, false},
                                           PlainCase{"Failing", D3DFMT_D24S8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawPass, TheDrawFloorHidesLowerLayersAndTheirInput) {
  MakeDevice(sys::gfx::Backend::Null, D3DFMT_D24S8);
  auto lower = MakeProbe("lower", {0, 0, 10, 10});
  auto menu = MakeProbe("menu", {0, 0, 10, 10});
  widgets()->PutOnNewLayer(menu.get());
  // Only the menu's layer is left to draw, so the pass takes the plain path, without clears or a
  // shape draw, although two layers exist.
  widgets()->drawFloorLayer = menu->layer;
  Frame();
  EXPECT_EQ(Draws(), (std::vector<std::string>{"Probe menu Draw(0)"}));
  // The system menu on top disables its own input; the lower layer still
  // gets nothing since it was not drawn.
  menu->enabled = false;
  // This lifts lower above the floor, so the only thing that can still keep input from it is that
  // no frame has drawn it there.
  widgets()->PutOnNewLayer(lower.get());
  Pass(0.015625);
  EXPECT_TRUE(lower->inputs.empty());
  // With the floor back at 0 the next frame draws lower, and the pass after it may then give it
  // input.
  widgets()->drawFloorLayer = 0;
  Frame();
  widgets()->rehoverPending = true;
  Pass(0.015625);
  EXPECT_FALSE(lower->inputs.empty());
}

// The stamp keeps Draw from drawing the widget a second time, yet it still counts as drawn. Input
// therefore reaches it, unlike the hidden layer in the test above.
TEST_F(DrawPass, AWidgetItsOwnerDrewIsSkippedButGetsInput) {
  MakeDevice(sys::gfx::Backend::Null, D3DFMT_D24S8);
  auto a = MakeProbe("a", {0, 0, 10, 10});
  a->drawnFrame = widgets()->currentFrame;  // drawn by its owner in this frame
  Frame();
  EXPECT_TRUE(Draws().empty());
  Pass(0.015625);
  EXPECT_FALSE(a->inputs.empty());
}

// Two translucent probes on two layers, the upper one with a hole: no pixel
// of the lower one inside the upper one's shape, and the hole does not mask.
TEST_F(DrawPass, LayersGoldenOnOpenGL) {
  MakeDevice(sys::gfx::Backend::OpenGL, D3DFMT_D24S8);
  auto lower = MakeProbe("lower", {200, 150, 700, 450}, 0x80FF4020u);
  auto upper = MakeProbe("upper", {450, 300, 1000, 600}, 0x802060FFu);
  // The probes overlap in x 450 to 700, y 300 to 450. The hole lies inside that area, so the lower
  // probe is behind all of it.
  upper->hole = {550, 350, 650, 450};
  widgets()->PutOnNewLayer(upper.get());
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF202020u, 1.0f, 0);
  // Frame() does not open a scene itself, and Direct3D draws belong between BeginScene and
  // EndScene.
  device->BeginScene();
  Frame();
  device->EndScene();
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  std::vector<std::uint32_t> px;
  UINT w = 0, h = 0;
  ASSERT_TRUE(sys::gfx::ReadSurfacePixels(device, bb, &px, &w, &h));
  // GetBackBuffer adds a reference that the caller must give back; one still held would make a
  // later device reset fail.
  bb->Release();
  ASSERT_EQ(w, 1280u);
  // Masks off the alpha byte, so only colours are compared. The background is one flat colour, so
  // equal layering gives equal pixels at any position.
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * w + x] & 0xFFFFFFu; };
  // The overlap shows the upper colour over the background only, as outside
  // the lower probe; the hole shows the lower probe.
  EXPECT_EQ(at(500, 400), at(900, 400));
  EXPECT_NE(at(600, 400), at(900, 400));
  // (600, 400) is in the hole and (300, 200) is covered by the lower probe alone. Equal colours
  // mean that the upper probe neither tinted nor masked the hole.
  EXPECT_EQ(at(600, 400), at(300, 200));
  EXPECT_TRUE(testsupport::MatchesGolden("data/widget/golden/layers", px, w, h));
}

}  // namespace VARUNE_TEST_NS
