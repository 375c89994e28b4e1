// Textured planes: the vertex transform with pivot, scale, mirror and the
// dirty bits, vertex formats, drawing by primitive type, surfaces that
// survive a reset, and the creation functions.
#include "render/plane.h"

#include <cstring>
#include <vector>

#include "render/texture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

// One vertex takes 28 bytes: 16 of position, 4 of colour, 8 of texture coordinates. The field
// order has to match kFvfTex1, because these structs are handed to CreateVB as raw vertex data.
struct TV {
  float x, y, z, rhw;
  D3DCOLOR c;
  float u, v;
};

class PlaneTest : public AppTest {
 protected:
  // The list is checked after the base class has finished, so a plane still registered at the end
  // fails the test that made it.
  void TearDown() override {
    AppTest::TearDown();
    EXPECT_TRUE(PlaneList().empty());
  }
  // The vertices as they are in the buffer.
  std::vector<TV> Buffer(D3DPlane* p) {
    std::vector<TV> out(p->vertexCount);
    void* data = nullptr;
    EXPECT_EQ(p->vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    // The step is the plane's own stride while the copy stays at 28 bytes. For a 36-byte vertex
    // the second coordinate pair is skipped and the rest still lands in the right fields.
    for (UINT i = 0; i < p->vertexCount; ++i) std::memcpy(&out[i], static_cast<std::uint8_t*>(data) + i * p->stride, 28);
    p->vertexBuffer->Unlock();
    return out;
  }
  int Draws(const std::string& call) {
    int n = 0;
    for (const auto& l : sys::gfx::TakeCallLog()) n += l == call;
    return n;
  }
  // Pixels that no plane covers read back as 0xFF000000 after this clear. The cull mode is not set
  // here, so tests whose winding may turn round set it themselves.
  void Prepare() {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  }
  testsupport::TempDir dir;
};

TEST_P(PlaneTest, ANegativeScaleMirrorsAPlaneAboutItsPivot) {
  // 32 x 16: left half red, right half green.
  const std::string path = WritePng(dir, "half.png", 32, 16, [](std::uint32_t x, std::uint32_t) {
    return x < 16 ? 0xFFFF0000u : 0xFF00FF00u;
  });
  D3DPlane* p = nullptr;
  ASSERT_EQ(CreatePlaneFromFile(path.c_str(), &p, true, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_EQ(p->width, 32u);
  EXPECT_STREQ(p->name, "half.png");
  Prepare();
  // Mirroring turns the triangles' winding round: the caller draws without culling.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The bit moves the quad by half a pixel. Pivot 16 at x 116 puts the left edge at 100, stored as
  // 99.5, so the quad covers the centres of pixels 100 to 131.
  p->flags |= D3DPlane::kPixelCentres;
  p->SetPivot(16, 8);
  p->SetTranslate(116, 58, 0);
  ASSERT_EQ(p->Draw(false), D3D_OK);
  // The same plane mirrored lands on the same pixels, halves swapped.
  p->SetTranslate(116, 98, 0);
  p->SetScale(-1, 1);
  ASSERT_EQ(p->Draw(false), D3D_OK);
  // The bounds belong to the second draw. With scale -1 the vertex that was on the left ends up on
  // the right, yet min and max stay in order: 116 - 16 - 0.5 = 99.5 and 116 + 16 - 0.5 = 131.5.
  // Vertically 98 - 8 - 0.5 gives 89.5.
  EXPECT_FLOAT_EQ(p->boundsMin[0], 99.5f);
  EXPECT_FLOAT_EQ(p->boundsMax[0], 131.5f);
  EXPECT_FLOAT_EQ(p->boundsMin[1], 89.5f);
  if (Gl()) {
    // The first draw fills rows 50 to 65 and the mirrored one rows 90 to 105. In the mirrored one
    // green takes columns 100 to 115 and red 116 to 131, so 115 and 116 pin the seam, while 99 and
    // 132 pin the outer edges.
    const Pixels px = ReadBackBuffer(device);
    EXPECT_EQ(px.at(100, 50), 0xFFFF0000u);
    EXPECT_EQ(px.at(131, 50), 0xFF00FF00u);
    EXPECT_EQ(px.at(100, 90), 0xFF00FF00u);
    EXPECT_EQ(px.at(131, 90), 0xFFFF0000u);
    EXPECT_EQ(px.at(99, 90), 0xFF000000u);
    EXPECT_EQ(px.at(132, 90), 0xFF000000u);
    EXPECT_EQ(px.at(115, 105), 0xFF00FF00u);
    EXPECT_EQ(px.at(116, 105), 0xFFFF0000u);
  }
  p->Release();
}

TEST_P(PlaneTest, TheColourBitRewritesOnlyTheDiffuseColour) {
  const TV quad[4] = {{0, 0, 0, 1, 0xFF112233, 0, 0},
                      {8, 0, 0, 1, 0xFF445566, 1, 0},
                      {0, 8, 0, 1, 0xFF778899, 0, 1},
                      {8, 8, 0, 1, 0xFFAABBCC, 1, 1}};
  auto* p = new D3DPlane();
  ASSERT_EQ(p->CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFvfTex1, quad, 4, 0, D3DPOOL_SYSTEMMEM), D3D_OK);
  const std::vector<TV> before = Buffer(p);
  // A position change written without its dirty bit, then the colour bit.
  p->translate[0] = 50;
  // Only the setter raises a dirty bit. The 50 written straight into translate has to stay out of
  // the buffer, which proves that the colour path does not recompute positions.
  p->SetColour(0x80FF0000);
  ASSERT_EQ(p->Draw(true), D3D_OK);
  std::vector<TV> after = Buffer(p);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(after[i].x, before[i].x);
    EXPECT_EQ(after[i].u, before[i].u);
    EXPECT_EQ(after[i].c, 0x80FF0000u);
  }
  // The draw clears the bit once the colour is written, so a later transform does not write it
  // again.
  EXPECT_EQ(p->flags & D3DPlane::kDirtyColour, 0u);
  // The alpha bit keeps each vertex's own colour.
  p->SetAlpha(0x40);
  ASSERT_EQ(p->Transform(false), D3D_OK);
  after = Buffer(p);
  EXPECT_EQ(after[1].c, 0x40445566u);
  EXPECT_EQ(after[3].c, 0x40AABBCCu);
  EXPECT_EQ(after[0].x, 0.0f);
  // Now the position bit moves them.
  p->SetTranslate(50, 0, 0);
  ASSERT_EQ(p->Transform(false), D3D_OK);
  EXPECT_EQ(Buffer(p)[0].x, 50.0f);
  EXPECT_EQ(Buffer(p)[0].c, 0x40112233u);  // the colour bits were cleared
  p->Release();
}

TEST_P(PlaneTest, AnUnknownVertexFormatIsRefusedWithTwoLines) {
  auto* p = new D3DPlane();
  ASSERT_EQ(p->SetName("panel"), D3D_OK);
  const TV quad[4] = {};
  // Earlier lines are dropped so that the count below covers the refused call alone.
  lines.clear();
  EXPECT_EQ(p->CreateVB(D3DPT_TRIANGLESTRIP, 0x142, quad, 4, 0, D3DPOOL_SYSTEMMEM), E_INVALIDARG);
  ASSERT_EQ(lines.size(), 2u) << LinesText();
  EXPECT_EQ(lines[0], "D3DPlane::CreateVB: invalid fvf format.");
  EXPECT_EQ(lines[1].rfind("D3DPlane::CreateVB: ", 0), 0u);
  // The last 8 characters are a space, two quotes and the five letters of the name, so the second
  // line has to end with the plane's name.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 8), " \"panel\"");
  // A refusal leaves the plane as it was before the call: no flag and no buffer, and it can still
  // be released in the usual way.
  EXPECT_EQ(p->flags & D3DPlane::kHasVertexBuffer, 0u);
  EXPECT_EQ(p->vertexBuffer, nullptr);
  // A null name counts as a failed copy, and the former name is gone afterwards.
  EXPECT_EQ(p->SetName(nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(p->name, nullptr);
  p->Release();
}

TEST_P(PlaneTest, PrimitivesAreCountedByTypeAndTooFewVerticesDrawNothing) {
  struct Case {
    D3DPRIMITIVETYPE type;
    UINT vertices, primitives;
  };
  // Strips and fans give n - 2, line strips n - 1, lists n / 3 or n / 2 with the remainder
  // dropped. Five list vertices therefore make one triangle. Counts are unsigned, so one strip
  // vertex has to give 0 and not a wrapped 1 - 2.
  const Case cases[] = {{D3DPT_TRIANGLESTRIP, 3, 1}, {D3DPT_TRIANGLESTRIP, 2, 0}, {D3DPT_TRIANGLESTRIP, 1, 0},
                        {D3DPT_TRIANGLEFAN, 5, 3},   {D3DPT_TRIANGLELIST, 6, 2},  {D3DPT_TRIANGLELIST, 5, 1},
                        {D3DPT_TRIANGLELIST, 2, 0},  {D3DPT_LINELIST, 5, 2},      {D3DPT_LINESTRIP, 4, 3},
                        {D3DPT_LINESTRIP, 1, 0},     {D3DPT_POINTLIST, 1, 1}};
  // Six vertices are enough for the longest case. They all coincide, because the test looks at the
  // recorded calls and not at pixels.
  std::vector<TV> vertices(6, TV{10, 10, 0, 1, 0xFFFFFFFF, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.vertices));
    EXPECT_EQ(PrimitiveCount(c.type, c.vertices), c.primitives);
    auto* p = new D3DPlane();
    ASSERT_EQ(p->CreateVB(c.type, D3DPlane::kFvfTex1, vertices.data(), c.vertices, 0, D3DPOOL_SYSTEMMEM), D3D_OK);
    sys::gfx::SetCallRecording(true);
    // Taking the log here throws away what CreateVB recorded, so the next one holds the calls of
    // Draw alone.
    sys::gfx::TakeCallLog();
    EXPECT_EQ(p->Draw(false), D3D_OK);
    const std::string call = "DrawPrimitive(" + std::to_string(c.type) + ", 0, " + std::to_string(c.primitives) + ")";
    const auto log = sys::gfx::TakeCallLog();
    // Two counters are needed: one for any DrawPrimitive call, one for the exact call expected.
    // Both at 1 mean one draw with the right arguments and no other. The bracket in the prefix
    // keeps DrawPrimitiveUP from matching.
    int draws = 0, wanted = 0;
    for (const auto& l : log) {
      draws += l.rfind("DrawPrimitive(", 0) == 0;
      wanted += l == call;
    }
    EXPECT_EQ(draws, c.primitives ? 1 : 0);
    EXPECT_EQ(wanted, c.primitives ? 1 : 0);
    // Recording goes back to on where Gl() is false and off where it is true, also before the next
    // case.
    sys::gfx::SetCallRecording(!Gl());
    p->Release();
  }
  EXPECT_EQ(PrimitiveCount(D3DPT_TRIANGLESTRIP, 0), 0u);
}

TEST_P(PlaneTest, AThreeVertexStripDrawsOneTriangle) {
  // A right triangle over pixels x 10..29, y 10..29 below the diagonal.
  const TV tri[3] = {{9.5f, 9.5f, 0, 1, 0xFF00FFFF, 0, 0},
                     {29.5f, 29.5f, 0, 1, 0xFF00FFFF, 0, 0},
                     {9.5f, 29.5f, 0, 1, 0xFF00FFFF, 0, 0}};
  auto* p = new D3DPlane();
  ASSERT_EQ(p->CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFvfTex1, tri, 3, 0, D3DPOOL_DEFAULT), D3D_OK);
  Prepare();
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(p->Draw(false), D3D_OK);
  if (Gl()) {
    const Pixels px = ReadBackBuffer(device);
    // The first point lies below the diagonal (y 27 > x 12) and is filled. Its mirror image lies
    // above it, and 31 is past the edge at 29.5, so both stay black.
    EXPECT_EQ(px.at(12, 27), 0xFF00FFFFu);
    EXPECT_EQ(px.at(27, 12), 0xFF000000u);
    EXPECT_EQ(px.at(31, 31), 0xFF000000u);
  }
  p->Release();
}

TEST_P(PlaneTest, TexturesForPlanesAndTheirQuads) {
  // A blank texture: the quad's coordinates stop at the used part.
  auto* p = new D3DPlane();
  ASSERT_EQ(p->CreateTexture(20, 10, 0, D3DFMT_A8R8G8B8, true), D3D_OK);
  EXPECT_EQ(p->flags & D3DPlane::kBlankTexture, D3DPlane::kBlankTexture);
  EXPECT_EQ(p->width, 20u);
  ASSERT_EQ(p->vertexCount, 4u);
  std::vector<TV> v = Buffer(p);
  // The right edge is the width less half a pixel, 20 - 0.5, and the bottom edge 10 - 0.5.
  EXPECT_EQ(v[1].x, 19.5f);
  EXPECT_EQ(v[3].y, 9.5f);
  EXPECT_EQ(v[3].u, 1.0f);
  // Loading with the mirror flag exchanges the u values.
  const std::string path = WritePng(dir, "tex.png", 16, 8, Solid(0xFFFFFFFF));
  // Loading into a plane that already has a texture replaces both texture and quad: the width
  // falls from 20 to 16. Mirroring touches u alone, so the right edge is still at 16 - 0.5.
  ASSERT_EQ(p->LoadTexture(path.c_str(), D3DPlane::kMirrorU, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_EQ(p->flags & D3DPlane::kMirrorU, D3DPlane::kMirrorU);
  v = Buffer(p);
  EXPECT_EQ(v[0].u, 1.0f);
  EXPECT_EQ(v[1].u, 0.0f);
  EXPECT_EQ(v[1].x, 15.5f);
  EXPECT_EQ(p->width, 16u);
  // Four-coordinate vertices repeat the first pair.
  ASSERT_EQ(p->RemakeVB_TVertex2(), D3D_OK);
  EXPECT_EQ(p->fvf, D3DPlane::kFvfTex2);
  EXPECT_EQ(p->stride, 36u);
  void* data = nullptr;
  ASSERT_EQ(p->vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  float uv[4];
  // This skips the first 36-byte vertex, then the 20 bytes of position and colour in the second,
  // and reads four floats. The first is 0 because the mirrored quad has u 0 on its right side.
  std::memcpy(uv, static_cast<std::uint8_t*>(data) + 36 + 20, 16);
  p->vertexBuffer->Unlock();
  EXPECT_EQ(uv[0], 0.0f);
  EXPECT_EQ(uv[0], uv[2]);
  EXPECT_EQ(uv[1], uv[3]);
  EXPECT_EQ(p->RemakeVB_TVertex2(), D3D_OK);  // already
  // A plane over part of a texture made elsewhere holds one reference.
  D3DTexture* t = p->texture;
  // Columns 4 to 12 of a texture 16 wide give u 4/16 = 0.25 and 12/16 = 0.75. The quad is 8 wide
  // and ends at 7.5.
  const RECT part{4, 0, 12, 8};
  D3DPlane* q = nullptr;
  ASSERT_EQ(CreatePlaneFromTexture(t, &q, &part), D3D_OK);
  // One reference belongs to p and one to q. Releasing q gives back its own, and the texture lives
  // on through p.
  EXPECT_EQ(t->refCount, 2);
  EXPECT_EQ(q->flags & D3DPlane::kExternalTexture, D3DPlane::kExternalTexture);
  v = Buffer(q);
  EXPECT_EQ(v[0].u, 0.25f);
  EXPECT_EQ(v[1].u, 0.75f);
  EXPECT_EQ(v[1].x, 7.5f);
  q->Release();
  EXPECT_EQ(t->refCount, 1);
  p->Release();
}

TEST_P(PlaneTest, SurfacesLoadAndSurviveAReset) {
  const std::string path = WritePng(dir, "surface.png", 12, 6, Quadrants(12, 6));
  D3DPlane* p = nullptr;
  ASSERT_EQ(CreatePlaneFromFile(path.c_str(), &p, false, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED), D3D_OK);
  EXPECT_EQ(p->flags & D3DPlane::kHasSurface, D3DPlane::kHasSurface);
  // The managed pool is asked for, but the surface lands in the default pool, whose contents a
  // reset loses. The system-memory copy checked next is what a reset can refill it from.
  EXPECT_EQ(p->surfacePool, D3DPOOL_DEFAULT);
  ASSERT_NE(p->sysSurface, nullptr);
  const Pixels before = ReadSurface(device, p->surface);
  EXPECT_EQ(before.at(9, 1), 0xFF00FF00u);
  IDirect3DSurface9* old = p->surface;
  // The serial is taken before the reset, since the old surface may not be touched afterwards.
  // Comparing pointers would prove little, as a new object can get the old address.
  const std::uint64_t serial = sys::gfx::NativeSerial(old);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK) << LinesText();
  ASSERT_NE(p->surface, nullptr);
  if (Gl()) {
    EXPECT_NE(sys::gfx::NativeSerial(p->surface), serial);
  }
  EXPECT_EQ(ReadSurface(device, p->surface).px, before.px);
  // A restore that fails names the plane and ends the reset.
  lines.clear();
  // One failure is armed, and the reset has to hand back that same error code.
  sys::gfx::FailCall("CreateOffscreenPlainSurface", D3DERR_OUTOFVIDEOMEMORY, 1);
  EXPECT_EQ(g_d3dApp->Reset(nullptr), D3DERR_OUTOFVIDEOMEMORY);
  bool named = false;
  for (const auto& l : lines) named |= l.rfind("D3DPlane::RestoreSurface: ", 0) == 0 && l.find("\"surface.png\"") != std::string::npos;
  EXPECT_TRUE(named) << LinesText();
  p->Release();
}

TEST_P(PlaneTest, LoadFailuresLeaveThePlaneWithTheCaller) {
  D3DPlane* p = nullptr;
  const std::string missing = (dir.path() / "gone.png").string();
  lines.clear();
  EXPECT_EQ(CreatePlaneFromFile(missing.c_str(), &p, false, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), E_FAIL);
  // The plane is handed out even though the call failed, so the caller has to release it on the
  // error path too.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->flags & D3DPlane::kHasSurface, 0u);
  bool named = false;
  for (const auto& l : lines) named |= l.rfind("D3DPlane::LoadSurface: ", 0) == 0 && l.find("\"" + missing + "\"") != std::string::npos;
  EXPECT_TRUE(named) << LinesText();
  // A plane without vertices draws nothing and says nothing.
  lines.clear();
  EXPECT_EQ(p->Draw(true), D3D_OK);
  EXPECT_TRUE(lines.empty()) << LinesText();
  p->Release();
  D3DPlane* q = nullptr;
  // The texture path follows the same rule: an error result, a plane without a texture, and a
  // caller who still owns it.
  EXPECT_NE(CreatePlaneFromFile(missing.c_str(), &q, true, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->texture, nullptr);
  q->Release();
}

TEST_P(PlaneTest, UpdateCallsTheCallbackAndReportsARefusal) {
  auto* p = new D3DPlane();
  EXPECT_EQ(p->Update(0.016), D3D_OK);  // none
  struct State {
    double seen = 0;
    BOOL result = TRUE;
  } state;
  // The plane keeps the address of state and passes it back as user, so state has to outlive the
  // updates. FALSE from the callback becomes E_FAIL plus one line; TRUE becomes D3D_OK.
  p->SetUpdateCallback(
      [](D3DPlane*, double t, void* user) {
        auto* s = static_cast<State*>(user);
        s->seen = t;
        return s->result;
      },
      &state);
  EXPECT_EQ(p->Update(0.25), D3D_OK);
  EXPECT_EQ(state.seen, 0.25);
  state.result = FALSE;
  lines.clear();
  EXPECT_EQ(p->Update(0.5), E_FAIL);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("D3DPlane::Update: ", 0), 0u) << LinesText();
  // The device wrapper's end drops every plane, held or not.
  p->AddRef();
  // The plane holds two references here and still leaves the list. After this call p must not be
  // used, which is why no Release follows.
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  EXPECT_TRUE(PlaneList().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, PlaneTest, ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null),
                         BackendName);

}  // namespace
}  // namespace rendertest
