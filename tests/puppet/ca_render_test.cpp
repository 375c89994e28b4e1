// Drawing articulated figures: call order and states on the recording
// device, pictures on OpenGL (flat frames of the demo figure, and standing
// in a 3-D scene behind a wall).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "puppet/articulated/articulated.h"
#include "puppet/articulated/ca_cache.h"
#include "tests/puppet/articulated_fixture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/support/device_snapshot.h"
#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using articulated::CArticulated;
using namespace catest;

// Observe adds one entry to both vectors for each draw, so index i in draws and in addressU means
// the same draw. Begin empties both, and the tests then count from zero.
struct Seen {
  std::vector<sys::gfx::DrawObservation> draws;
  std::vector<DWORD> addressU;  // sampler 0 at each draw
  IDirect3DDevice9Ex* device = nullptr;
};
// Runs inside the draw call, so the sampler state it reads is the one that draw used; reading it
// after the figure is drawn could show a state already put back. With no device, u stays 0 and is
// still pushed, which keeps the two vectors the same length.
void Observe(const sys::gfx::DrawObservation& draw, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->draws.push_back(draw);
  DWORD u = 0;
  if (seen->device) seen->device->GetSamplerState(0, D3DSAMP_ADDRESSU, &u);
  seen->addressU.push_back(u);
}

// Copies the bytes out with memcpy because the recorded buffer is raw and need not be aligned for
// the struct. The index must lie within the vertices recorded for that draw.
articulated::ArticulatedVertex VertexOf(const sys::gfx::DrawObservation& d, int i) {
  articulated::ArticulatedVertex v;
  std::memcpy(&v, d.vertices.data() + i * sizeof v, sizeof v);
  return v;
}

// Reads from the folder above the one source_path gives. A file that can't be opened yields an
// empty string, not an error.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(testsupport::source_path("").string() + "../" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CaRenderTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    const char* old = std::getenv("VARUNE_PROGRAM_DIR");
    hadSaved = old != nullptr;
    // The text is copied before setenv runs, because changing the variable may invalidate the
    // pointer that getenv returned.
    if (old) saved = old;
    setenv("VARUNE_PROGRAM_DIR", dir.path().c_str(), 1);
    // A 64 x 64 sheet with a 16 x 8 block of its own colour at the top left, so a picture shows
    // whether a cell was cut from the right place.
    rendertest::WritePng(dir, "articulated/cells.png", 64, 64, [](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
      return x < 16 && y < 8 ? 0xFFE03020u : 0xFF2040E0u;
    });
    // The demo figure is copied under its own file names, so CArticulated::Create("figure") finds
    // it in the temporary folder.
    for (const char* name : {"figure.capj", "figure.caap", "figure.cacm", "figure.png"}) {
      dir.write(std::string("articulated/") + name, ReadSource(std::string("demo/src/pak/articulated/") + name));
    }
    // The base SetUp has made the device by now. It is stored before the observer is installed, so
    // the first recorded draw can already read sampler state.
    seen.device = device;
    sys::gfx::SetDrawObserverForTest(Observe, &seen);
  }
  void TearDown() override {
    // The observer goes first because it holds a pointer to seen. The caches are purged while the
    // base class still has the device, and the base TearDown comes last.
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    articulated::shared::PurgeCaches();
    // An unset variable is not the same as an empty one, so hadSaved decides between restoring the
    // text and removing the variable.
    if (hadSaved) setenv("VARUNE_PROGRAM_DIR", saved.c_str(), 1);
    else unsetenv("VARUNE_PROGRAM_DIR");
    rendertest::AppTest::TearDown();
  }
  // A figure of the given parts (pack "fig", animation "a") at (x, y).
  std::shared_ptr<CArticulated> Figure(const std::string& parts, const std::string& animes, float x, float y,
                                       const std::string& cells = Cells()) {
    // The number makes the pack and project names differ within a test: the first call writes
    // fig1.capj and fig10.caap, the second fig2.capj and fig20.caap. The file cells.cacm keeps its
    // name and is overwritten by each call.
    const std::string name = "fig" + std::to_string(++made);
    dir.write("articulated/cells.cacm", cells);
    dir.write("articulated/" + name + "0.caap", Pack("fig", parts, Anime("a", 10, 10, animes)));
    dir.write("articulated/" + name + ".capj", Project({name + "0.caap"}));
    auto figure = CArticulated::Create(name.c_str());
    // A failed load is reported here with the logged lines, but a null pointer is still returned,
    // so callers have to assert before they use the figure.
    EXPECT_TRUE(figure) << LinesText();
    if (figure) {
      figure->placement.position[0] = x;
      figure->placement.position[1] = y;
      figure->Advance(0);
    }
    return figure;
  }
  // Opens a scene that the caller must close with EndScene or Crop. The records are emptied last,
  // so seen holds just the draws made after this call.
  void Begin() {
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF202020u, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    seen.draws.clear();
    seen.addressU.clear();
  }
  // The picture of (x, y, w, h) of the back buffer.
  std::vector<std::uint32_t> Crop(int x0, int y0, int w, int h) {
    // Ends the scene before reading the pixels, so a test that calls Crop must not call EndScene
    // itself and must have finished drawing.
    device->EndScene();
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<std::uint32_t> pixels, out;
    UINT bw = 0, bh = 0;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(device, back, &pixels, &bw, &bh));
    // GetBackBuffer adds a reference. Keeping it would make a later Reset of the device fail.
    back->Release();
    for (int y = y0; y < y0 + h; ++y) {
      // Rows are bw pixels apart, not w. On a 1280-wide buffer, Crop(512, 140, ...) starts at 140
      // * 1280 + 512 = 179712.
      for (int x = x0; x < x0 + w; ++x) out.push_back(pixels[static_cast<std::size_t>(y) * bw + x]);
    }
    return out;
  }
  // Compares whole lines, so the text must match the log's spelling exactly; RenderState builds it
  // for render states.
  int Calls(const std::string& call) const {
    int n = 0;
    for (const auto& l : log) n += l == call;
    return n;
  }
  // Follows the log's form, the state in decimal and the value in hex: D3DRS_DESTBLEND with
  // D3DBLEND_ONE becomes "SetRenderState(20, 0x2)".
  static std::string RenderState(D3DRENDERSTATETYPE state, DWORD value) {
    char text[64];
    std::snprintf(text, sizeof text, "SetRenderState(%u, 0x%x)", static_cast<unsigned>(state), value);
    return text;
  }

  testsupport::TempDir dir;
  Seen seen;
  std::vector<std::string> log;
  std::string saved;
  bool hadSaved = false;
  int made = 0;
};

const std::string kShown = Attr("CELL", CellKey(0, "a")) + Attr("HIDE", Key(0, "0"));

TEST_P(CaRenderTest, TransparentFiguresDrawNothingAndCallNoHook) {
  auto figure = Figure(Part("p", 0, -1), PartAnime("p", kShown), 100, 100);
  ASSERT_TRUE(figure);
  // The count is not reset between cases, so the two cases that expect no call have to come before
  // the one that expects two.
  int hooks = 0;
  figure->BlendHook = [&](const std::shared_ptr<CArticulated>&, int, bool) { ++hooks; };
  // Either alpha alone hides the figure: a scale of 0 with an opaque colour, or a scale of 1 with
  // a colour whose top byte is 0.
  struct Case {
    float alphaScale;
    std::uint32_t color;
    std::size_t draws;
  } cases[] = {{0, 0xFFFFFFFFu, 0}, {1, 0x00FFFFFFu, 0}, {1, 0xFFFFFFFFu, 2}};
  for (const Case& c : cases) {
    Begin();
    figure->decoder.alphaScale = c.alphaScale;
    figure->decoder.color = c.color;
    {
      // The inner block destroys the context while the scene is still open, so anything it does at
      // its end happens before EndScene.
      articulated::CRenderPreprocess context(nullptr, 0);
      figure->Draw(context, {});
    }
    device->EndScene();
    EXPECT_EQ(seen.draws.size(), c.draws) << c.alphaScale << " " << c.color;  // mask and colour pass
    EXPECT_EQ(hooks, c.draws ? 2 : 0);
  }
}

TEST_P(CaRenderTest, OverlayPaintsTheSilhouetteScaledByBothAlphas) {
  auto figure = Figure(Part("p", 0, -1), PartAnime("p", kShown), 100, 100);
  ASSERT_TRUE(figure);
  // The overlay's alpha is multiplied by alphaScale and its colour is kept: 0x80 * 0.5 = 0x40, so
  // 0x80FF0000 gives 0x40FF0000. An overlay with alpha 0 gives no fan and does not bring the
  // colour pass back, which leaves one draw.
  struct Case {
    std::uint32_t overlay;
    std::uint32_t expected;  // the fan's colour, 0 = no fan
  } cases[] = {{0x80FF0000u, 0x40FF0000u}, {0x0000FF00u, 0}};
  for (const Case& c : cases) {
    Begin();
    figure->decoder.overlayColor = c.overlay;
    figure->decoder.alphaScale = 0.5f;
    {
      articulated::CExternalTransformRenderPreprocess3D context(nullptr, 0);
      float bounds[4];
      figure->GetBounds(bounds, nullptr, {});
      // The rectangle is made from the figure's bounds before Draw, which needs it for the
      // overlay. In the first case 92.5 - 2 = 90.5, and the rectangle holds 90.
      context.MakeStencilRect(bounds);
      if (c.expected) {
        EXPECT_EQ(context.rect[0], 90);  // 92.5 - 2 (later draws snap the vertices)
      }
      figure->Draw(context, {});
    }
    device->EndScene();
    // The mask pass draws the part; the colour pass is replaced by the fan.
    std::vector<const sys::gfx::DrawObservation*> fans;
    for (const auto& d : seen.draws) {
      // The fan is told from the part by its vertex format: screen position and colour, with no
      // texture coordinates.
      if (d.fvf == (D3DFVF_XYZRHW | D3DFVF_DIFFUSE)) fans.push_back(&d);
    }
    EXPECT_EQ(seen.draws.size(), c.expected ? 2u : 1u);
    ASSERT_EQ(fans.size(), c.expected ? 1u : 0u);
    if (c.expected) {
      std::uint32_t colour = 0;
      // The colour follows x, y, z and rhw, four floats of 4 bytes, hence offset 16.
      std::memcpy(&colour, fans[0]->vertices.data() + 16, 4);
      EXPECT_EQ(colour, c.expected);
      // The equal test confines the fan to pixels whose stencil value the mask pass has set, so
      // the overlay takes the figure's shape.
      EXPECT_EQ(fans[0]->stencilFunc, static_cast<DWORD>(D3DCMP_EQUAL));
    }
  }
}

TEST_P(CaRenderTest, StatesAreSetOnlyWhenTheyChangeAndPutBackAtTheEnd) {
  const std::string add = "<alphaBlendType>add</alphaBlendType>";
  // Two parts that add come before one that multiplies. The second needs no new blend state, and
  // the third does.
  auto figure = Figure(Part("a1", 0, -1, add) + Part("a2", 1, -1, add) + Part("m", 2, -1, "<alphaBlendType>mul</alphaBlendType>"),
                       PartAnime("a1", kShown) + PartAnime("a2", kShown) + PartAnime("m", kShown), 100, 100);
  ASSERT_TRUE(figure);
  Begin();
  const auto before = testsupport::DeviceSnapshot::Take(device);
  // The result is dropped on purpose: taking the log empties it, so the calls counted below come
  // from the figure and its context alone.
  sys::gfx::TakeCallLog();
  {
    articulated::CRenderPreprocess context(nullptr, 0);
    // Without the stencil there is no mask pass, so three parts make exactly three draws.
    context.stencilMode = false;
    figure->Draw(context, {});
  }
  log = sys::gfx::TakeCallLog();
  // Taken after the context is gone, so states put back by its destruction count as restored.
  const auto after = testsupport::DeviceSnapshot::Take(device);
  device->EndScene();
  ASSERT_EQ(seen.draws.size(), 3u);
  EXPECT_EQ(seen.draws[0].destBlend, static_cast<DWORD>(D3DBLEND_ONE));
  EXPECT_EQ(seen.draws[1].destBlend, static_cast<DWORD>(D3DBLEND_ONE));
  EXPECT_EQ(seen.draws[2].destBlend, static_cast<DWORD>(D3DBLEND_SRCCOLOR));
  // The call count is checked on the recording device alone. One call for two adding parts proves
  // that the repeated state was skipped.
  if (!Gl()) {
    EXPECT_EQ(Calls(RenderState(D3DRS_DESTBLEND, D3DBLEND_ONE)), 1);
  }
  EXPECT_EQ(before.Diff(after), "");
  // With the stencil silhouette and an overlay on a flat context as well.
  Begin();
  const auto before2 = testsupport::DeviceSnapshot::Take(device);
  figure->decoder.overlayColor = 0xFF00FF00u;
  {
    articulated::detail::CRenderPreprocess3D context(nullptr, 8);
    figure->Draw(context, {});
  }
  const auto after2 = testsupport::DeviceSnapshot::Take(device);
  device->EndScene();
  EXPECT_EQ(before2.Diff(after2), "");
}

TEST_P(CaRenderTest, PointFilteringSnapsAndWrapModesAddress) {
  auto figure = Figure(Part("p", 0, -1), PartAnime("p", kShown), 18.3f, 100,
                       Cells("<overrideTexSettings>0</overrideTexSettings><wrapMode>repeat</wrapMode>"));
  auto other = Figure(Part("p", 0, -1), PartAnime("p", kShown), 18.7f, 100,
                      Cells("<wrapMode>clamp</wrapMode>"));
  ASSERT_TRUE(figure && other);
  Begin();
  // The filters must be set before the context is made, because pointFiltered is already expected
  // to be true before the first draw.
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  {
    articulated::CRenderPreprocess context(nullptr, 0);
    context.stencilMode = false;
    EXPECT_TRUE(context.pointFiltered);
    figure->Draw(context, {});
    other->Draw(context, {});
  }
  device->EndScene();
  ASSERT_EQ(seen.draws.size(), 2u);
  // The corner lies 8 left of the position: 18.3 gives 10.3 and 18.7 gives 10.7. They round to 10
  // and 11, and the half-pixel shift makes 9.5 and 10.5.
  EXPECT_EQ(VertexOf(seen.draws[0], 0).x, 9.5f);   // 10.3
  EXPECT_EQ(VertexOf(seen.draws[1], 0).x, 10.5f);  // 10.7
  EXPECT_EQ(seen.addressU[0], static_cast<DWORD>(D3DTADDRESS_WRAP));
  EXPECT_EQ(seen.addressU[1], static_cast<DWORD>(D3DTADDRESS_CLAMP));
}

TEST_P(CaRenderTest, TheStencilIsClearedAgainAfterItsLastReference) {
  auto figure = Figure(Part("p", 0, -1), PartAnime("p", kShown), 100, 100);
  ASSERT_TRUE(figure);
  // Each draw uses up one stencil reference, and 0 is the cleared value. Eight bits give 1 to 255,
  // so draw 256 needs a second clear; four bits give 15, so draw 16 does. D16 has no stencil bits,
  // and two draws count two clears.
  struct Case {
    D3DFORMAT format;
    int draws;
    int clears;
  } cases[] = {{D3DFMT_D24S8, 255, 1}, {D3DFMT_D24S8, 256, 2}, {D3DFMT_D16, 2, 2}, {D3DFMT_D24X4S4, 16, 2}};
  const D3DFORMAT savedFormat = g_d3dApp->present.AutoDepthStencilFormat;
  for (const Case& c : cases) {
    // Just the format in the application's record changes; the device is not reset. The context
    // takes its number of references from that record.
    g_d3dApp->present.AutoDepthStencilFormat = c.format;
    Begin();
    // One context serves all draws of a case, because the reference and the clear count carry on
    // from draw to draw within it.
    articulated::detail::CRenderPreprocess3D context(nullptr, 0);
    for (int i = 0; i < c.draws; ++i) figure->Draw(context, {});
    EXPECT_EQ(context.stencilClears, c.clears) << c.format << " " << c.draws;
    device->EndScene();
  }
  g_d3dApp->present.AutoDepthStencilFormat = savedFormat;
}

TEST_P(CaRenderTest, DemoFigureFlat) {
  if (!Gl()) GTEST_SKIP() << "pictures on OpenGL only";
  auto figure = CArticulated::Create("figure");
  ASSERT_TRUE(figure) << LinesText();
  figure->placement.position[0] = 128;
  figure->placement.position[1] = 230;
  figure->placement.scale[0] = figure->placement.scale[1] = 2.5f;
  figure->Advance(0);
  for (int frame : {0, 5, 10}) {
    // Frames are a tenth of a second apart, so frame 5 is played at 0.5. The added 1e-9 keeps
    // rounding from landing just before the frame's start.
    ASSERT_TRUE(figure->Play(figure->FindAnimation("idle"), frame / 10.0 + 1e-9, true));
    Begin();
    // Repaints the colour alone in the grey of the stored pictures; depth and stencil stay as
    // Begin cleared them.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
    {
      articulated::CRenderPreprocess context(nullptr, 0);
      figure->Draw(context, {});
    }
    EXPECT_TRUE(testsupport::MatchesGolden("data/puppet/articulated/golden/flat-" + std::to_string(frame),
                                           Crop(0, 0, 256, 256), 256, 256));
  }
}

TEST_P(CaRenderTest, DemoFigureStandsBehindAWall) {
  if (!Gl()) GTEST_SKIP() << "pictures on OpenGL only";
  present.AutoDepthStencilFormat = D3DFMT_D24S8;
  // The scene needs depth for the wall and stencil for the silhouette, so the device is reset with
  // a format that has both. The fixture's device pointer is fetched again afterwards.
  ASSERT_EQ(g_d3dApp->Reset(&present), D3D_OK);
  device = g_d3dApp->device;
  auto figure = CArticulated::Create("figure");
  ASSERT_TRUE(figure) << LinesText();
  figure->Advance(0);
  // The fixed camera: from (0, 2, -10) toward the origin, 1280 x 720.
  articulated::ViewRecord view;
  view.viewport = {0, 0, 1280, 720, 0, 1};
  const D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view.view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&view.projection, 0.7853982f, 1280.0f / 720.0f, 1.0f, 100.0f);
  D3DXMatrixIdentity(&view.extra);
  // View comes first and projection second, the order for Direct3D's row vectors; swapped, the
  // figure would land elsewhere.
  D3DXMatrixMultiply(&view.combined, &view.view, &view.projection);
  // The figure stands at the point the camera looks at, so it appears around the middle column, x
  // = 640, where the wall ends.
  figure->SetWorldPosition(D3DXVECTOR3(0, 0, 0));
  figure->SetWorldUnitSize(D3DXVECTOR2(2, 2));
  Begin();
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
  // A wall nearer than the figure covers the left half of the picture.
  struct WallVertex {
    // These are screen pixels with a ready depth, so the camera does not move the wall. The
    // origin, about 10.2 from the eye, gets a depth near 0.91, far behind the wall's 0.2.
    float x, y, z, rhw;
    std::uint32_t color;
  } wall[4] = {{0, 0, 0.2f, 1, 0xFF306030u}, {640, 0, 0.2f, 1, 0xFF306030u}, {0, 720, 0.2f, 1, 0xFF306030u},
               {640, 720, 0.2f, 1, 0xFF306030u}};
  // The depth states are set explicitly, because the wall hides the figure only if its own depth
  // is written first.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetTexture(0, nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof(WallVertex));
  {
    articulated::CExternalTransformRenderPreprocess3D context(&view, 0);
    float bounds[4];
    figure->GetBounds(bounds, &view, {});
    context.MakeStencilRect(bounds);
    // Both checks together make sure the picture tests a hidden and a visible part of the figure.
    EXPECT_LT(bounds[0], 640);  // the figure crosses the wall's edge
    EXPECT_GT(bounds[2], 640);
    figure->Draw(context, {});
  }
  const auto pixels = Crop(512, 140, 256, 256);
  EXPECT_TRUE(testsupport::MatchesGolden("data/puppet/articulated/golden/standing", pixels, 256, 256));
  // Left of the wall's edge only the wall shows.
  for (int y = 0; y < 256; ++y) {
    // The crop starts at x = 512 and the wall ends at 640, so columns 0 to 127 are wall. Equality
    // is exact, so even a faint trace of the figure fails.
    for (int x = 0; x < 128; ++x) ASSERT_EQ(pixels[y * 256 + x], 0xFF306030u) << x << "," << y;
  }
}

// Each test runs once per backend. The two picture tests skip themselves on the recording device.
INSTANTIATE_TEST_SUITE_P(Backends, CaRenderTest,
                         ::testing::Values(sys::gfx::Backend::Null, sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
