// The model layer's view and drawing on OpenGL headless: the view's
// constants, a model drawn through the shared offscreen frame and
// composited at its opacity, the fallback frame size, missing textures, and
// device resets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "rig2d/app/app_allocator.h"
#include "rig2d/app/app_model.h"
#include "rig2d/app/app_view.h"
#include "rig2d/core/rig_core.h"
#include "sys/gfx/direct3d.h"
#include "tests/rig2d/rig_app_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

// The logic model with M1's four-colour texture: a 400 x 400 canvas whose
// quad fills it, red and green above, blue and yellow below.
rigfolder::ModelFolder ColouredFolder(bool with_texture = true) {
  // The settings name tex.png in both variants. With with_texture false no pixels go with that
  // name, so a model of the folder asks for a texture it can't load.
  rigfolder::ModelFolder f = rigtest::LogicFolder();
  f.settings.textures = {"tex.png"};
  if (with_texture) {
    const rigtest::Bytes rgba = rigtest::M1Texture();
    rigfolder::ModelFolder::Texture t;
    t.width = t.height = 4;
    // Four RGBA bytes become one 0xAARRGGBB word, the layout that Read returns too: the bytes 255,
    // 0, 0, 255 give 0xFFFF0000.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
      t.pixels.push_back(std::uint32_t{rgba[i + 3]} << 24 | std::uint32_t{rgba[i]} << 16 |
                         std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]);
    f.textures["tex.png"] = t;
  }
  return f;
}

// Runs the model layer on a headless 1280 x 720 OpenGL device. A test makes a model from a folder
// on disk, places it, draws a frame and samples the pixels read back. The framework, the display
// rectangle, the screen scale and the frame size are shared between tests, so both SetUp and
// TearDown put them back.
class RigStageView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the framework starts, so that TearDown can put the same handler back.
    previous_handler_ = rigGetLogHandler();
    rig2d::RigFramework::ResetForTesting();
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
    ASSERT_TRUE(D3DApplication::Create(false));
    D3DPRESENT_PARAMETERS present{};
    present.BackBufferWidth = 1280;
    present.BackBufferHeight = 720;
    present.BackBufferFormat = D3DFMT_X8R8G8B8;
    present.BackBufferCount = 1;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.Windowed = 1;
    present.EnableAutoDepthStencil = 1;
    present.AutoDepthStencilFormat = D3DFMT_D24S8;
    present.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
    ASSERT_EQ(g_d3dApp->SetDevice(&present, D3DDEVTYPE_HAL), D3D_OK);
    // The view takes its constants from these two globals when it is set up, so they are set
    // before StartRig2D.
    DrawingRectangle = {0, 0, 1280, 720};
    ScreenScale = 1.0;
    // A failed texture creation shrinks this shared size to the screen's, and the tests expect to
    // begin at 2048 x 2048.
    rig2d::ResetRenderTargetSize();
    rig2d::StartRig2D(g_d3dApp->device);
    view = rig2d::AppAllocator::GetInstance()->GetModelView();
  }
  void TearDown() override {
    // Failures and the device state a test has simulated are lifted first, or the shutdown below
    // would run into them.
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    // Shut down while the device still exists, as the model layer holds objects made on it.
    rig2d::ShutdownRig2D();
    rig2d::RigFramework::ResetForTesting();
    rigSetLogHandler(previous_handler_);
    rig2d::ResetRenderTargetSize();
    DrawingRectangle = {0, 0, 1280, 720};
    ScreenScale = 1.0;
    // TearDown also runs after an ASSERT in SetUp has failed, so there may be no application here.
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }

  // A running model of the folder (owned by the manager), its pose updated.
  rig2d::AppModel* Model(const rigfolder::ModelFolder& folder, const std::string& sub = "m") {
    const std::filesystem::path dir = temp.path() / sub;
    EXPECT_TRUE(rigfolder::WriteModelFolder(dir.string(), folder));
    auto* m = new rig2d::AppModel();
    if (!m->LoadAssets((dir / (folder.name + ".rig.json")).string().c_str())) {
      delete m;
      return nullptr;
    }
    // Frame draws without updating, so the motion is started and the pose made here, through the
    // manager.
    m->StartNamedMotion("idle", 2);
    rig2d::AppRig2DManager::GetInstance()->OnUpdate(0.02);
    return m;
  }

  // One frame of the model over black, read back as 0xAARRGGBB rows.
  std::vector<std::uint32_t> Frame(rig2d::AppModel* m) {
    IDirect3DDevice9Ex* dev = g_d3dApp->device;
    // Black with full alpha: a pixel nothing has drawn on is zero in its lower 24 bits, which the
    // "outside the quad" checks rely on.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev->BeginScene();
    m->Draw();
    dev->EndScene();
    // Read without a Present, since D3DSWAPEFFECT_DISCARD doesn't keep the back buffer's contents
    // past one.
    return Read(nullptr);
  }
  // The back buffer, or the surface given.
  std::vector<std::uint32_t> Read(IDirect3DSurface9* surface) {
    IDirect3DDevice9Ex* dev = g_d3dApp->device;
    IDirect3DSurface9* s = surface;
    // GetBackBuffer adds a reference, released below. A surface passed in keeps the caller's
    // reference untouched.
    if (!s) dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
    std::vector<std::uint32_t> pixels;
    UINT w = 0, h = 0;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(dev, s, &pixels, &w, &h));
    // At finds its rows by this width, so it must be given pixels of the same width as the last
    // surface read.
    width_ = w;
    if (!surface && s) s->Release();
    return pixels;
  }
  std::uint32_t At(const std::vector<std::uint32_t>& p, int x, int y) const {
    // Rows follow each other without padding: (560, 280) in a 1280 wide image is 280 * 1280 + 560
    // = 358960. An index past the end gives 0xDEADBEEF, which fails the checks for black.
    const std::size_t i = static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
    return i < p.size() ? p[i] : 0xDEADBEEFu;
  }
  static int Red(std::uint32_t c) { return static_cast<int>(c >> 16 & 255); }
  static int Green(std::uint32_t c) { return static_cast<int>(c >> 8 & 255); }
  static int Blue(std::uint32_t c) { return static_cast<int>(c & 255); }
  // The four quadrants of a model of scale 0.25 centred on the screen
  // (its quad spans 480..800 x 200..520).
  void ExpectQuadrants(const std::vector<std::uint32_t>& p, int level) {
    // The samples are the middles of the quadrants, such as 560 between 480 and 640, so blending
    // at the edges can't reach them. The tolerance of 3 allows for rounding in the composition.
    EXPECT_NEAR(Red(At(p, 560, 280)), level, 3) << std::hex << At(p, 560, 280);
    EXPECT_EQ(Green(At(p, 560, 280)), 0);
    EXPECT_NEAR(Green(At(p, 720, 280)), level, 3) << std::hex << At(p, 720, 280);
    EXPECT_EQ(Red(At(p, 720, 280)), 0);
    EXPECT_NEAR(Blue(At(p, 560, 440)), level, 3) << std::hex << At(p, 560, 440);
    EXPECT_NEAR(Red(At(p, 720, 440)), level, 3);
    EXPECT_NEAR(Green(At(p, 720, 440)), level, 3);
    EXPECT_EQ(At(p, 400, 360) & 0xFFFFFF, 0u) << "outside the quad";
    EXPECT_EQ(At(p, 640, 560) & 0xFFFFFF, 0u) << "outside the quad";
  }
  // Puts the quad's centre at the middle of the 1280 x 720 screen, where ExpectQuadrants looks for
  // it. Call it before drawing a frame for that check.
  void Place(rig2d::AppModel* m) {
    m->SetAnchor(0, 0);
    m->SetPosition(640, 360);
    m->SetScale(0.25f, 0.25f);
  }
  // Counts the view's registrations by removing them until none is left, then adds the same number
  // back, so that later resets still reach the view.
  int ResetCallbacks() {
    int n = 0;
    while (RemoveDeviceResetCallback(&rig2d::ModelView::ResetCallback, view)) ++n;
    for (int i = 0; i < n; ++i) AddDeviceResetCallback(&rig2d::ModelView::ResetCallback, view);
    return n;
  }

  rigLogFunction previous_handler_ = nullptr;
  testsupport::LogCapture log;
  testsupport::TempDir temp;
  // Borrowed from the allocator; the fixture doesn't delete it.
  rig2d::ModelView* view = nullptr;
  UINT width_ = 0;
};

// The view's width is the unit here: x runs from -1 to 1 and y to 720 / 1280 = 0.5625 either way.
TEST_F(RigStageView, TheViewAtTheDefaultDisplayAndAfterAModeChange) {
  const rig2d::RigViewMatrix* v = view->GetViewMatrix();
  EXPECT_FLOAT_EQ(v->GetScreenLeft(), -1.0f);
  EXPECT_FLOAT_EQ(v->GetScreenRight(), 1.0f);
  EXPECT_FLOAT_EQ(v->GetScreenBottom(), -0.5625f);
  EXPECT_FLOAT_EQ(v->GetScreenTop(), 0.5625f);
  // Display pixels into view units, y upward.
  EXPECT_FLOAT_EQ(view->GetDeviceToScreen()->TransformX(0), -1.0f);
  EXPECT_FLOAT_EQ(view->GetDeviceToScreen()->TransformX(1280), 1.0f);
  EXPECT_FLOAT_EQ(view->GetDeviceToScreen()->TransformY(0), 0.5625f);
  std::uint32_t w = 0, h = 0;
  rig2d::GetRenderTargetSize(&w, &h);
  EXPECT_EQ(w, 2048u);
  EXPECT_EQ(h, 2048u);
  const rig2d::CompositeSprite* s = view->GetSprite();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->dy, 0.0f);
  EXPECT_EQ(s->left, 0.0f);
  EXPECT_EQ(s->right, 1280.0f);
  EXPECT_EQ(s->top, 0.0f);
  EXPECT_EQ(s->bottom, 720.0f);

  // 1440 x 900: a 1440 x 810 display with bars of 45 above and below. The
  // constants follow when the device objects are made again.
  DrawingRectangle = {0, 45, 1440, 855};
  // 1440 / 1280 = 1.125, the display's width over the default one.
  ScreenScale = 1.125;
  view->Initialize();
  view->CreateDeviceObjects();
  EXPECT_FLOAT_EQ(view->GetViewMatrix()->GetScreenRight(), 1280.0f / 1440.0f);
  EXPECT_EQ(view->GetSprite()->dy, -180.0f);
  EXPECT_EQ(view->GetSprite()->top, 45.0f);
  EXPECT_EQ(view->GetSprite()->bottom, 855.0f);
  // The first set came from SetUp, the second from the call above.
  EXPECT_EQ(ResetCallbacks(), 1) << "made twice, registered once";
}

TEST_F(RigStageView, AModelIsDrawnThroughTheFrameAtItsOpacity) {
  rig2d::AppModel* m = Model(ColouredFolder());
  ASSERT_NE(m, nullptr) << log.utf8();
  Place(m);
  ExpectQuadrants(Frame(m), 255);

  m->SetOpacity(0.5f);
  // Half of 255 is 127.5, within the tolerance of 128.
  ExpectQuadrants(Frame(m), 128);
  // The frame itself holds the model at full opacity.
  IDirect3DSurface9* level = nullptr;
  // GetSurfaceLevel adds a reference, released once the pixels are copied.
  ASSERT_EQ(view->GetFrame().GetTexture()->GetSurfaceLevel(0, &level), D3D_OK);
  const std::vector<std::uint32_t> frame = Read(level);
  level->Release();
  int opaque = 0;
  // Alpha stays 255 in the frame while the screen shows half the level, so the opacity is applied
  // at the composition and not a second time in the drawing.
  for (std::uint32_t c : frame) opaque += (c >> 24) == 255 ? 1 : 0;
  EXPECT_GT(opaque, 1000) << "opaque model pixels in the frame";

  m->SetOpacity(0.0f);
  const std::vector<std::uint32_t> none = Frame(m);
  EXPECT_EQ(At(none, 560, 280) & 0xFFFFFF, 0u) << "opacity 0 draws nothing";

  // A released model composites an empty frame.
  m->SetOpacity(1.0f);
  m->SetReleased(true);
  const std::vector<std::uint32_t> empty = Frame(m);
  EXPECT_EQ(At(empty, 560, 280) & 0xFFFFFF, 0u);
  EXPECT_EQ(At(empty, 720, 440) & 0xFFFFFF, 0u);
  m->SetReleased(false);

  // Moved and scaled: the quad's centre follows the position.
  m->SetPosition(320, 360);
  const std::vector<std::uint32_t> moved = Frame(m);
  // Centred on 320 the quad spans 160..480, so red's middle moves from 560 to 240 and the old
  // sample point lies outside.
  EXPECT_NEAR(Red(At(moved, 240, 280)), 255, 3);
  EXPECT_EQ(At(moved, 560, 280) & 0xFFFFFF, 0u);
}

TEST_F(RigStageView, AFrameTooBigFallsBackToTheScreenSize) {
  rig2d::AppModel* m = Model(ColouredFolder());
  ASSERT_NE(m, nullptr);
  Place(m);
  // Set after the model has loaded, so that the one failure meets the frame's texture and not the
  // model's own.
  sys::gfx::FailCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
  ExpectQuadrants(Frame(m), 255);
  std::uint32_t w = 0, h = 0;
  // The smaller size is kept in the shared setting too, not just in this frame.
  rig2d::GetRenderTargetSize(&w, &h);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 720u);
  EXPECT_EQ(view->GetFrame().GetBufferWidth(), 1280u);
}

TEST_F(RigStageView, AMissingTextureIsLoggedAndTheModelStillDraws) {
  rig2d::AppModel* m = Model(ColouredFolder(false));
  ASSERT_NE(m, nullptr);
  EXPECT_NE(log.utf8().find("Texture Load Error : "), std::string::npos) << log.utf8();
  EXPECT_NE(log.utf8().find("tex.png"), std::string::npos);
  // The failed texture leaves no entry behind, not even an empty one.
  EXPECT_EQ(m->GetTextureIds().GetSize(), 0);
  Place(m);
  // No pixels are checked: the drawing has to get through without a texture, whatever it shows.
  Frame(m);
}

TEST_F(RigStageView, DeviceResetsMakeEverythingAgainAndRegisterOnce) {
  rig2d::AppModel* m = Model(ColouredFolder());
  ASSERT_NE(m, nullptr);
  Place(m);
  ExpectQuadrants(Frame(m), 255);
  // Several rounds, because a callback or texture id added again at each reset would pile up and
  // show in the counts.
  for (int i = 0; i < 3; ++i) {
    sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
    ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
    ASSERT_NE(m->GetRenderer(), nullptr);
    ASSERT_NE(view->GetSprite(), nullptr);
    ASSERT_NE(rig2d::AppAllocator::GetInstance()->GetCompositeEffect(), nullptr);
    // Still one after each reset: the new id replaces the old one and isn't appended to it.
    EXPECT_EQ(m->GetTextureIds().GetSize(), 1);
    ExpectQuadrants(Frame(m), 255);
  }
  EXPECT_EQ(ResetCallbacks(), 1);
}

TEST_F(RigStageView, LeavingDropsTheDeviceObjectsUntilTheNextComposition) {
  rig2d::AppModel* m = Model(ColouredFolder());
  ASSERT_NE(m, nullptr);
  Place(m);
  // Drawn once first, so that the device objects are in use when they are dropped.
  Frame(m);
  view->DropForLeave();
  EXPECT_EQ(view->GetSprite(), nullptr);
  EXPECT_EQ(rig2d::AppAllocator::GetInstance()->GetCompositeEffect(), nullptr);
  EXPECT_EQ(m->GetRenderer(), nullptr);
  // With no callback left, a device reset in between wouldn't reach the view.
  EXPECT_EQ(ResetCallbacks(), 0);
  // A model made afterwards brings the objects back with its first draw.
  rig2d::AppModel* next = Model(ColouredFolder(), "n");
  ASSERT_NE(next, nullptr);
  Place(next);
  // The drawing itself has to make the sprite, the effect and the frame again; nothing here calls
  // CreateDeviceObjects.
  ExpectQuadrants(Frame(next), 255);
  EXPECT_NE(view->GetSprite(), nullptr);
  EXPECT_EQ(ResetCallbacks(), 1);
}

}  // namespace VARUNE_TEST_NS
