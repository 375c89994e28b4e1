#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/overlay.h"
#include "platform/file_path.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "sys/image.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/allocation_count.h"
#include "tests/support/present_params.h"

namespace apptest {
namespace VARUNE_TEST_NS {

class OverlayTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InstallFilePathTables();
    saved_rect = DrawingRectangle;
  }
  void TearDown() override {
    ReleaseFpsOverlayFont();
    ReleaseAllFonts();
    GdiplusTerm();
    DrawingRectangle = saved_rect;
    GetScreenshotEnvironment().local_time = [] { return sys::UtcTime(); };
    GetFrameEnvironment() = DefaultFrameEnvironment();
    ShellTest::TearDown();
  }
  // The frame step's pointer seam.
  void MouseAt(int x, int y) {
    GetFrameEnvironment().get_cursor = [x, y](int* px, int* py) {
      *px = x;
      *py = y;
      return true;
    };
  }
  std::filesystem::path Shots() { return root.path() / "documents" / "QuillfenWorks" / "brevane_1" / "ss"; }
  DrawingRect saved_rect{};
};

TEST_F(OverlayTest, TextRightAfterStart) {
  MakeDirect3D(true);
  Shell().present.BackBufferWidth = 1280;
  Shell().present.BackBufferHeight = 720;
  g_d3dApp->present = Shell().present;
  MouseAt(37, 21);
  char text[512];
  FormatFpsText(text, sizeof text);
  EXPECT_STREQ(text, "FPS=100.00\r\n1280x720(Win:60Hz)\r\nX8R8G8B8(D24S8)\r\n(37,21)");
  testsupport::EventInjector keys(window);
  keys.Press(SDLK_SCROLLLOCK);
  FormatFpsText(text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 16), "FPS=100.00 REC\r\n");
  keys.Press(SDLK_SCROLLLOCK);
  FormatFpsText(text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 12), "FPS=100.00\r\n");
  // A measured window: frames over its length.
  GetFrameState().fps_last_frames = 59;
  GetFrameState().fps_last_length = 1.0;
  FormatFpsText(text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 11), "FPS=59.00\r\n");
}

TEST_F(OverlayTest, FontHeight) {
  EXPECT_EQ(FpsFontHeight(1920), 15);
  EXPECT_EQ(FpsFontHeight(1280), 13);
  EXPECT_EQ(FpsFontHeight(640), 13);
}

struct Draws {
  std::vector<std::uint32_t> colours;  // first vertex colour of each draw
  std::vector<float> x, y;             // its first vertex
};
void Observe(const sys::gfx::DrawObservation& d, void* context) {
  auto* draws = static_cast<Draws*>(context);
  if (d.vertices.size() < 20) return;
  float x = 0, y = 0;
  std::uint32_t colour = 0;
  std::memcpy(&x, d.vertices.data(), 4);
  std::memcpy(&y, d.vertices.data() + 4, 4);
  std::memcpy(&colour, d.vertices.data() + 16, 4);  // XYZRHW then the diffuse colour
  draws->colours.push_back(colour);
  draws->x.push_back(x);
  draws->y.push_back(y);
}

// On the headless OpenGL device: black at +2, +2, then green; after the
// font exists a frame allocates nothing.
TEST_F(OverlayTest, DrawOrderAndNoAllocations) {
  sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  ASSERT_TRUE(D3DApplication::Create(false));
  D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
  ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
  ASSERT_EQ(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL), D3D_OK);
  DrawingRectangle = {0, 0, 1280, 720};
  Shell().fps_overlay = true;
  GdiplusInit();
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  Draws draws;
  device->BeginScene();
  sys::gfx::SetDrawObserverForTest(&Observe, &draws);
  DrawFpsOverlay();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  device->EndScene();
  ASSERT_NE(FpsOverlayFont(), nullptr);
  ASSERT_GE(draws.colours.size(), 2u);
  EXPECT_EQ(draws.colours.front(), 0xFF000000u);
  EXPECT_EQ(draws.colours.back(), 0xFF00FF00u);
  const std::size_t half = draws.colours.size() / 2;
  EXPECT_FLOAT_EQ(draws.x[0] - draws.x[half], 2.0f) << "the shadow is 2 pixels right";
  // At the left edge, below the battle HUD's gauges (the lowest valet gauge
  // ends at row 156), and in the upper half, clear of the battle log.
  EXPECT_LT(*std::min_element(draws.x.begin(), draws.x.end()), 40.0f);
  EXPECT_GT(*std::min_element(draws.y.begin(), draws.y.end()), 156.0f);
  EXPECT_LT(*std::max_element(draws.y.begin(), draws.y.end()), 360.0f);

  if (testsupport::AllocationCount() == ~0ull) GTEST_SKIP() << "allocations are counted in sanitizer builds";
  // Whole frames, so that the device's own per-frame lists are emptied;
  // the overlay's part is counted. Every digit is drawn once first: the rate
  // shown changes with the machine's load, and a glyph's first draw caches it.
  device->BeginScene();
  DrawFpsOverlay();
  ASSERT_NE(FpsOverlayFont(), nullptr);
  FpsOverlayFont()->Draw(0, 0, "0123456789.,-() REC");
  device->EndScene();
  device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
  // Each counted frame starts with the driver idle (a read-back waits for
  // it): how far behind the rasteriser runs on a busy machine would
  // otherwise decide whether the driver copies a buffer still in use.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* idle = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &idle, nullptr),
            D3D_OK);
  std::uint64_t counted = 0;
  for (int i = 0; i < 101; ++i) {
    ASSERT_EQ(device->GetRenderTargetData(back, idle), D3D_OK);
    device->BeginScene();
    const std::uint64_t start = testsupport::AllocationCount();
    DrawFpsOverlay();
    if (i > 0) counted += testsupport::AllocationCount() - start;
    device->EndScene();
    device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
  }
  idle->Release();
  back->Release();
  EXPECT_EQ(counted, 0u);
}

TEST_F(OverlayTest, ScreenshotNamesAndFormats) {
  sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  ASSERT_TRUE(D3DApplication::Create(false));
  D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
  p.BackBufferWidth = 320;
  p.BackBufferHeight = 240;
  ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
  ASSERT_EQ(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL), D3D_OK);
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  // Letterbox bars of 30 pixels above and below a red view.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  const RECT view{0, 30, 320, 210};
  device->Clear(1, &view, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  DrawingRectangle = {0, 30, 320, 210};
  GetScreenshotEnvironment().local_time = [] {
    sys::CalendarTime t;
    t.year = 2024, t.month = 1, t.day = 31, t.hour = 23, t.minute = 59, t.second = 59;
    return t;
  };
  CaptureFormat = 3;
  std::wstring path;
  for (const char* name : {"240131_235959.png", "240131_235959(1).png", "240131_235959(2).png"}) {
    ASSERT_TRUE(SaveScreenshot(&path));
    EXPECT_EQ(std::filesystem::path(path), Shots() / name);
  }
  std::ifstream in(Shots() / "240131_235959.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> pixels;
  sys::ImageInfo info;
  ASSERT_TRUE(sys::DecodeImage(bytes.data(), bytes.size(), &pixels, &info));
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.height, 180u) << "the bars are not saved";
  EXPECT_EQ(pixels.front() & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(pixels.back() & 0xFFFFFFu, 0xFF0000u);

  struct Case {
    int format;
    const char* name;
    bool saved;
    sys::ImageFileKind kind;
  };
  const Case cases[] = {{0, "240131_235959.bmp", true, sys::ImageFileKind::Bmp},
                        {1, "240131_235959.jpg", true, sys::ImageFileKind::Jpeg},
                        {6, "240131_235959.dib", true, sys::ImageFileKind::Bmp},
                        {4, "240131_235959.dds", false, sys::ImageFileKind::Unknown},
                        {2, "240131_235959.", false, sys::ImageFileKind::Unknown},
                        {9, "240131_235959.", false, sys::ImageFileKind::Unknown}};
  for (const Case& c : cases) {
    CaptureFormat = c.format;
    path.clear();
    EXPECT_EQ(SaveScreenshot(&path), c.saved) << c.format;
    EXPECT_EQ(std::filesystem::exists(Shots() / c.name), c.saved) << c.name;
    if (!c.saved) {
      EXPECT_TRUE(path.empty());
      continue;
    }
    std::ifstream f(Shots() / c.name, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(sys::DetectImageKind(data.data(), data.size()), c.kind) << c.name;
  }
  CaptureFormat = 3;
}

// The screenshot command: a saved picture goes on to the upload; a failed
// save (DDS, which the saver does not write) skips it.
TEST_F(OverlayTest, FailedSaveSkipsTheUpload) {
  class Parts : public ShellPartsService {
   public:
    void show_upload_dialog(sys::HWND, const std::string&) override { ++uploads; }
    void play_sound(const char*) override {}
    int uploads = 0;
  } shell;
  services().shell = &shell;
  MakeDirect3D(true);
  ConnectNetwork = 1;
  UserAccount.assign(8, 1);
  story.flags[13] = true;
  CaptureFormat = 3;
  sys::PostMessage(window, sys::WM_COMMAND, 41006, 0);
  Pump();
  EXPECT_EQ(shell.uploads, 1);
  CaptureFormat = 4;
  sys::PostMessage(window, sys::WM_COMMAND, 41006, 0);
  Pump();
  EXPECT_EQ(shell.uploads, 1);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Shots())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "no .dds file";
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
