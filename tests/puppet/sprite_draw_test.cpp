// Drawing sprites: the 2-D quads and the 3-D draw with a fixed camera, seen
// by the draw observer on the recording device and as pictures on OpenGL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "render/d3d_transform.h"
#include "tests/puppet/sprite_fixture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/support/golden_image.h"

namespace VARUNE_TEST_NS {

using spritetest::SpriteHolder;

// Sprites are built from short text descriptions, drawn, and checked through what reached the
// device. The fixture writes two textures into a temporary program directory and registers
// Observe, which copies every draw and the material in force into Seen; the tests then decode
// vertices from those copies. The 2-D tests call Draw or BuildQuads, while the 3-D ones must first
// set a fixed camera, and the lit ones also give the device the same transforms. Two tests compare
// whole pictures and run on OpenGL only.
struct Seen {
  std::vector<sys::gfx::DrawObservation> draws;
  IDirect3DDevice9Ex* device = nullptr;
  std::vector<D3DMATERIAL9> materials;  // in force at each draw
};
// The context is the Seen passed at registration. One material is stored per draw, zeroed if no
// device is set, so both vectors share their indices.
void Observe(const sys::gfx::DrawObservation& draw, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->draws.push_back(draw);
  D3DMATERIAL9 m{};
  // The material is read during the draw because the lit draw puts the old one back before it
  // returns.
  if (seen->device) seen->device->GetMaterial(&m);
  seen->materials.push_back(m);
}

// Vertex i of a draw in the pre-transformed format.
SpriteQuad::Vertex VertexOf(const sys::gfx::DrawObservation& d, int i) {
  SpriteQuad::Vertex v;
  // The observation holds raw bytes, so the vertex is copied out rather than reached through a
  // cast pointer. This holds only for draws in the pre-transformed format; the lit draw uses
  // another layout, and its test reads plain floats.
  std::memcpy(&v, d.vertices.data() + i * sizeof(SpriteQuad::Vertex), sizeof v);
  return v;
}

class SpriteDrawTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    const char* old = std::getenv("VARUNE_PROGRAM_DIR");
    hadSaved = old != nullptr;
    // The value is copied before setenv, which may invalidate the pointer from getenv. hadSaved
    // separates an unset variable from an empty one, so that TearDown can restore either.
    if (old) saved = old;
    setenv("VARUNE_PROGRAM_DIR", dir.path().c_str(), 1);
    // Left half red, right half blue, a white top row: mirroring shows.
    rendertest::WritePng(dir, "sprite/sheet.png", 64, 32, [](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
      // The pattern repeats every 32 pixels: each 32-pixel cell has 16 red columns and then 16
      // blue ones.
      if (y < 2) return 0xFFFFFFFFu;
      return x % 32 < 16 ? 0xFFE03020u : 0xFF2040E0u;
    });
    rendertest::WritePng(dir, "sprite/glow.png", 64, 32, [](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
      const int dx = static_cast<int>(x % 32) - 16, dy = static_cast<int>(y) - 16;
      // Alpha falls with the squared distance from the cell's centre: 255 in the middle, 155 at 10
      // pixels, 0 from 16 on. Without the clamp a corner would give 255 - 512 = -257, which would
      // wrap to a wrong alpha when shifted.
      const int a = std::max(0, 255 - (dx * dx + dy * dy));
      return (static_cast<std::uint32_t>(a) << 24) | 0x40FF80u;
    });
    // The device goes in before the observer is registered, so even the first draw records its
    // material.
    seen.device = device;
    sys::gfx::SetDrawObserverForTest(Observe, &seen);
  }
  void TearDown() override {
    // The observer holds a pointer to this fixture's seen, so it is removed before anything else
    // is taken down. The camera is cleared as well, since it is set outside the fixture and would
    // carry over to the next test.
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    SetFixedSpriteCamera(nullptr);
    if (hadSaved) setenv("VARUNE_PROGRAM_DIR", saved.c_str(), 1);
    else unsetenv("VARUNE_PROGRAM_DIR");
    rendertest::AppTest::TearDown();
  }
  // sprite\<name>.spr with textures sheet (mode sheetBlend) and glow.
  ISprite* Make(const std::string& name, const std::string& body, int sheetBlend = 0) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    // The header lists the sheet as texture 0 and the glow, in blend mode 2, as texture 1; the
    // first number of a part line picks between them. A failed encode is reported but does not
    // stop the function.
    EXPECT_TRUE(sprpack::Encode("version SPA5\ntexture sheet.png " + std::to_string(sheetBlend) +
                                    "\ntexture glow.png 2\n" + body,
                                &bytes, &message))
        << message;
    dir.write("sprite/" + name + ".spr", std::string(bytes.begin(), bytes.end()));
    // The sprite is looked up by name, so its file must be written first. The caller owns the
    // result and must test it for null, because the check below does not end the test.
    ISprite* s = ISprite::Create(name.c_str(), 1);
    EXPECT_NE(s, nullptr) << LinesText();
    return s;
  }
  // Opens the scene that BackBuffer closes, so the two are used as a pair. With the depth test
  // off, sprites cover each other in the order they are drawn.
  void Begin() {
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
  }
  std::vector<std::uint32_t> BackBuffer() {
    // The scene must end before its pixels are read.
    device->EndScene();
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<std::uint32_t> pixels;
    UINT w = 0, h = 0;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(device, back, &pixels, &w, &h));
    // GetBackBuffer adds a reference, which has to be given back.
    back->Release();
    return pixels;
  }
  // A camera at (0, 2, -10) looking at (0, 0, 0), 1280 x 720, depth 1 .. 100.
  static SpriteCamera Camera() {
    SpriteCamera cam;
    D3DXMATRIX view, projection, viewport, m;
    const D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, 1280.0f / 720.0f, 1.0f, 100.0f);
    D3DXMatrixIdentity(&viewport);
    // Maps x from -1 .. 1 to 0 .. 1280 and turns y over, so 1 becomes row 0 and -1 row 720. The
    // offsets sit in the last row and are multiplied by w, so they come out right only after the
    // division by w.
    viewport.m[0][0] = 640;
    viewport.m[1][1] = -360;
    viewport.m[3][0] = 640;
    viewport.m[3][1] = 360;
    // Vectors are rows here, so the matrices apply from left to right: view, projection, then
    // viewport.
    D3DXMatrixMultiply(&m, &view, &projection);
    D3DXMatrixMultiply(&cam.worldToScreen, &m, &viewport);
    cam.eye[0] = 0;
    cam.eye[1] = 2;
    cam.eye[2] = -10;
    // The step from eye to target is (0, -2, 10), whose squared length is 4 + 100 = 104.
    const D3DXVECTOR3 dir = D3DXVECTOR3(0, -2, 10) * (1.0f / std::sqrt(104.0f));
    cam.viewDir[0] = dir.x;
    cam.viewDir[1] = dir.y;
    cam.viewDir[2] = dir.z;
    // The height in pixels of one world unit at view depth 1. The projection's factor is about
    // 2.414 for this angle, so focal is about 869; at the origin, some 10.2 units away, a unit
    // covers about 85 pixels.
    cam.focal = projection.m[1][1] * 360;
    return cam;
  }
  // The device's transforms match the camera (for the lit draw).
  void MatchDevice() {
    const D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view, projection, identity;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, 1280.0f / 720.0f, 1.0f, 100.0f);
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &identity);
    D3DVIEWPORT9 vp{0, 0, 1280, 720, 0.0f, 1.0f};
    device->SetViewport(&vp);
  }

  testsupport::TempDir dir;
  Seen seen;
  std::string saved;
  bool hadSaved = false;
};

// A mirrored part reflects about the sprite's position, not about its own middle. With x 100,
// offset -4 and width 16 the left edge is 96; with 0x2 it is 100 - (-4 + 16) = 88. The texture
// edges are swapped as well, so the image turns with its place.
TEST_P(SpriteDrawTest, MirrorFlagsSwapEdgesAndCorners) {
  SpriteHolder s(Make("m", "part 0 0 0 0 16 16 -4 -10\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  s->x = 100;
  s->y = 50;
  struct Case {
    int flags;
    float l, t, r, b, u0, v0, u1, v1;
  } cases[] = {
      {0, 96, 40, 112, 56, 0, 0, 0.25f, 0.5f},
      {0x2, 88, 40, 104, 56, 0.25f, 0, 0, 0.5f},
      {0x4, 96, 44, 112, 60, 0, 0.5f, 0.25f, 0},
      {0x6, 88, 44, 104, 60, 0.25f, 0.5f, 0, 0},
  };
  for (const Case& c : cases) {
    // Emptied for each case so that index 0 is the current draw.
    seen.draws.clear();
    s->flags = c.flags;
    s->Draw(true);
    ASSERT_EQ(seen.draws.size(), 1u) << c.flags;
    // Vertices 0 and 3 are opposite corners of the quad, which is enough to fix all four edges.
    const SpriteQuad::Vertex tl = VertexOf(seen.draws[0], 0), br = VertexOf(seen.draws[0], 3);
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad is moved by half a pixel to
    // line texels up with pixels. GetRect below reports the edges without that shift.
    EXPECT_FLOAT_EQ(tl.x, c.l - 0.5f) << c.flags;
    EXPECT_FLOAT_EQ(tl.y, c.t - 0.5f) << c.flags;
    EXPECT_FLOAT_EQ(br.x, c.r - 0.5f) << c.flags;
    EXPECT_FLOAT_EQ(br.y, c.b - 0.5f) << c.flags;
    EXPECT_FLOAT_EQ(tl.u, c.u0) << c.flags;
    EXPECT_FLOAT_EQ(tl.v, c.v0) << c.flags;
    EXPECT_FLOAT_EQ(br.u, c.u1) << c.flags;
    EXPECT_FLOAT_EQ(br.v, c.v1) << c.flags;
    RECT r;
    s->GetRect(&r);
    EXPECT_EQ(r.left, static_cast<LONG>(c.l));
    EXPECT_EQ(r.bottom, static_cast<LONG>(c.b));
  }
}

TEST_P(SpriteDrawTest, FractionsAreKeptOnlyWithTheFlag) {
  SpriteHolder s(Make("f", "part 0 0 0 0 16 16 -5 -5\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  s->x = 10.7f;
  s->y = 20.25f;
  s->scaleX = s->scaleY = 1.5f;
  std::vector<SpriteQuad> q;
  s->BuildQuads(&q);
  ASSERT_EQ(q.size(), 1u);
  // Each term truncated: 10 + trunc(-7.5) and 10 + trunc(16.5).
  EXPECT_EQ(q[0].dest[0], 3.0f);
  // This edge shows that the terms are truncated one by one: truncating the sum 10.7 + 16.5 = 27.2
  // would give 27, not 26. The top edge does the same, with 13 instead of 12.
  EXPECT_EQ(q[0].dest[2], 26.0f);
  EXPECT_EQ(q[0].dest[1], 13.0f);
  s->flags = 0x40000;
  // BuildQuads replaces the contents of the vector, so index 0 is the new quad each time. The
  // flags are assigned, not added, so each check runs with one flag alone.
  s->BuildQuads(&q);
  EXPECT_FLOAT_EQ(q[0].dest[0], 3.2f);
  EXPECT_FLOAT_EQ(q[0].dest[2], 27.2f);
  EXPECT_FLOAT_EQ(q[0].dest[1], 12.75f);
  // The depth field becomes the quads' z with 0x20000.
  s->flags = 0x20000;
  s->depth = 0.25f;
  s->BuildQuads(&q);
  EXPECT_EQ(q[0].v[0].z, 0.25f);
}

TEST_P(SpriteDrawTest, RotationTurnsAboutTheFirstPartsCentreOrThePivot) {
  SpriteHolder s(Make("r", "part 0 0 0 0 16 16 -8 -16\npart 0 0 0 0 16 16 -8 -32\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  s->x = 100;
  s->y = 100;
  s->rotation = static_cast<float>(M_PI / 2);
  s->Draw(true);
  ASSERT_EQ(seen.draws.size(), 2u);
  // The first part's centre (100, 92) stays; its top-left corner (92, 84)
  // turns to (108, 84).
  const SpriteQuad::Vertex tl = VertexOf(seen.draws[0], 0);
  // Rotated corners carry no half-pixel shift, unlike the unrotated quads. On a screen with y
  // pointing down, the offset (-8, -8) turns by 90 degrees to (8, -8).
  EXPECT_NEAR(tl.x, 108, 1e-3);
  EXPECT_NEAR(tl.y, 84, 1e-3);
  // The second part turns about the same centre: its top-left (92, 68)
  // goes to (124, 84).
  const SpriteQuad::Vertex tl2 = VertexOf(seen.draws[1], 0);
  EXPECT_NEAR(tl2.x, 124, 1e-3);
  EXPECT_NEAR(tl2.y, 84, 1e-3);
  // A pivot of 4 px above the origin (scale 2): centre (100, 92).
  seen.draws.clear();
  // The pivot is scaled with the sprite: 4 x 2 puts the centre 8 above y 100, at 92. The first
  // part's own centre would now be at 84, so the result shows which of the two was used.
  s->pivot = 4;
  s->scaleX = s->scaleY = 2;
  s->Draw(true);
  ASSERT_EQ(seen.draws.size(), 2u);
  // Top-left (84, 68) about (100, 92) by 90 degrees: (124, 76).
  const SpriteQuad::Vertex p = VertexOf(seen.draws[0], 0);
  EXPECT_NEAR(p.x, 124, 1e-3);
  EXPECT_NEAR(p.y, 76, 1e-3);
}

// One mirror reverses the sense of a turn and two cancel out, so a tilted part has to change its
// sign with exactly one flag.
TEST_P(SpriteDrawTest, PartRotationsFlipTheirSignsWithTheFlags) {
  SpriteHolder s(Make("pr", "part 0 0 0 0 16 16 0 0\nextra 0 0 0 0 0.5 1 1 1\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  float ys[4];
  for (int flags : {0, 0x2, 0x4, 0x6}) {
    std::vector<SpriteQuad> q;
    s->flags = flags;
    s->BuildQuads(&q);
    ASSERT_EQ(q.size(), 1u);
    // The part's own angle makes the quad count as rotated even though the sprite's rotation is
    // left alone.
    ASSERT_TRUE(q[0].rotated);
    // The flags 0, 2, 4 and 6 halve to the indices 0 to 3. A negative slope means that the right
    // end of the top edge is higher, as y grows downwards.
    ys[flags / 2] = q[0].v[1].y - q[0].v[0].y;  // the top edge's slope
  }
  // Roll is negated when both or neither flag is set.
  EXPECT_LT(ys[0], 0);
  EXPECT_GT(ys[1], 0);
  EXPECT_GT(ys[2], 0);
  EXPECT_LT(ys[3], 0);
}

TEST_P(SpriteDrawTest, BlendModesSetTheirStates) {
  // mode belongs to the texture and spriteMode to the sprite. With spriteMode 5 the texture's mode
  // decides; a sprite mode of 2 replaces texture mode 0. With spriteMode 0, texture mode 3 keeps
  // its factors while mode 4 falls back to ordinary alpha blending.
  struct Case {
    int mode, spriteMode;
    DWORD src, dst;
  } cases[] = {
      {2, 5, D3DBLEND_SRCALPHA, D3DBLEND_ONE},        {3, 5, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
      {4, 5, D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR},   {0, 5, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {0, 2, D3DBLEND_SRCALPHA, D3DBLEND_ONE},        {3, 0, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
      {4, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case its own sprite file, since the texture mode is stored in the
    // file.
    SpriteHolder s(Make("b" + std::to_string(n++), "part 0 0 0 0 16 16 0 0\nanim a p0\n", c.mode));
    ASSERT_NE(s.get(), nullptr);
    s->blendMode = c.spriteMode;
    seen.draws.clear();
    s->Draw(true);
    ASSERT_EQ(seen.draws.size(), 1u);
    EXPECT_EQ(seen.draws[0].srcBlend, c.src) << c.mode << " " << c.spriteMode;
    EXPECT_EQ(seen.draws[0].destBlend, c.dst) << c.mode << " " << c.spriteMode;
  }
}

TEST_P(SpriteDrawTest, BoundsSpanEveryPart) {
  SpriteHolder s(Make("bd", "part 0 0 0 0 16 16 -8 -16\npart 1 0 0 0 8 8 20 4\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  s->x = 50;
  s->y = 60;
  EXPECT_EQ(s->drawn, 0);
  s->Draw(false);
  RECT r;
  s->GetRect(&r);
  // The first part gives the left and top edges, 50 - 8 and 60 - 16. The second gives the right
  // and bottom ones, 50 + 20 + 8 = 78 and 60 + 4 + 8 = 72.
  EXPECT_EQ(r.left, 42);
  EXPECT_EQ(r.top, 44);
  EXPECT_EQ(r.right, 78);
  EXPECT_EQ(r.bottom, 72);
  EXPECT_EQ(s->drawn, 1);
}

TEST_P(SpriteDrawTest, SheetOfMirroredRotatedAndBlendedSprites) {
  if (!Gl()) GTEST_SKIP() << "pictures on OpenGL only";
  std::vector<ISprite*> sprites;
  const std::string parts = "part 0 0 0 0 32 32 -16 -32\npart 1 0 0 0 32 32 -16 -48\nanim a p0\n";
  for (int i = 0; i < 6; ++i) {
    // Each of the six sprites shows one effect beside the plain first one. The last differs by its
    // sheet's blend mode, which has to be chosen when the file is made and not on the sprite.
    ISprite* s = Make("sheet" + std::to_string(i), parts, i == 5 ? 3 : 0);
    ASSERT_NE(s, nullptr);
    s->x = 100.0f + 200.0f * i;
    s->y = 400;
    s->scaleX = s->scaleY = 3;
    sprites.push_back(s);
  }
  sprites[1]->flags = 0x2;
  sprites[2]->flags = 0x4;
  sprites[3]->rotation = 0.6f;
  sprites[4]->blendMode = 2;
  sprites[4]->colour = 0xFFFFFF80u;
  Begin();
  for (ISprite* s : sprites) s->Draw(true);
  const std::vector<std::uint32_t> pixels = BackBuffer();
  EXPECT_TRUE(testsupport::MatchesGolden("data/puppet/golden/sprites-2d", pixels, 1280, 720));
  // These are plain pointers kept in a vector, so they are deleted by hand.
  for (ISprite* s : sprites) delete s;
}

// --- 3-D ---

TEST_P(SpriteDrawTest, LaterPartsLieNearerTheCamera) {
  // The two parts are identical, so any difference in depth can come only from their order.
  SpriteHolder s(Make("l", "part 0 0 0 0 16 16 -8 -16\npart 0 0 0 0 16 16 -8 -16\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  const SpriteCamera cam = Camera();
  SetFixedSpriteCamera(&cam);
  s->layerSpacing = 0.5f;
  s->scaleZ = 0;
  s->Draw3D(5);
  ASSERT_EQ(seen.draws.size(), 2u);
  EXPECT_EQ(seen.draws[0].fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // The top rows of both parts: same row height, z 1.75 x 0.5 apart.
  const SpriteQuad::Vertex a = VertexOf(seen.draws[0], 0), b = VertexOf(seen.draws[1], 0);
  EXPECT_LT(b.z, a.z);
  // A part of 16 pixels is 16 / 64 = 0.25 world units high and stands fully above the anchor, so
  // its top row lies at 0.25.
  const float row = 0.0f - (-0.5f - 0.5f) * 16.0f / 64.0f;  // W'y - top x H
  D3DXVECTOR4 p0, p1;
  // The second part's z is 0.875 smaller. The camera stands at z -10 looking towards positive z,
  // so a smaller z is nearer.
  const D3DXVECTOR3 w0(0, row, 0.15f * 0.5f * row), w1(0, row, 0.15f * 0.5f * row - 1.75f * 0.5f);
  D3DXVec3Transform(&p0, &w0, &cam.worldToScreen);
  D3DXVec3Transform(&p1, &w1, &cam.worldToScreen);
  // The vertices are already transformed, so they must hold z / w and 1 / w themselves.
  EXPECT_NEAR(a.z, p0.z / p0.w, 1e-5);
  EXPECT_NEAR(b.z, p1.z / p1.w, 1e-5);
  EXPECT_NEAR(a.rhw, 1 / p0.w, 1e-5);
}

TEST_P(SpriteDrawTest, FarAnchorsAreSkippedUnlessKept) {
  SpriteHolder s(Make("far", "part 0 0 0 0 16 16 -8 -16\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  const SpriteCamera cam = Camera();
  SetFixedSpriteCamera(&cam);
  // depth places the anchor in world z, here about 206 units along the view and so past the far
  // limit of 100.
  s->depth = 200;
  s->Draw3D(5);
  EXPECT_TRUE(seen.draws.empty());
  // drawn rises although nothing reached the device, so it does not prove that a sprite was
  // visible.
  EXPECT_EQ(s->drawn, 1);
  s->flags = 0x10000;
  s->Draw3D(5);
  EXPECT_EQ(seen.draws.size(), 1u);
}

TEST_P(SpriteDrawTest, PassesPickPartsByBlendMode) {
  // Part 0 on the sheet (mode 0), part 1 on the glow (mode 2).
  SpriteHolder s(Make("pass", "part 0 0 0 0 16 16 -8 -16\npart 1 0 0 0 16 16 -8 -16\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  const SpriteCamera cam = Camera();
  SetFixedSpriteCamera(&cam);
  s->blendMode = 4;  // overrides mode 0, not mode 2
  struct Case {
    int pass;
    // Part 0 ends up in mode 4 and part 1 in mode 2. Pass 5 takes both, passes 2 and 4 take one
    // each, and 0 and 3 find nothing.
    std::size_t draws;
  } cases[] = {{5, 2}, {2, 1}, {4, 1}, {0, 0}, {3, 0}};
  for (const Case& c : cases) {
    seen.draws.clear();
    s->Draw3D(c.pass);
    EXPECT_EQ(seen.draws.size(), c.draws) << c.pass;
  }
  seen.draws.clear();
  s->Draw3D(2);
  ASSERT_EQ(seen.draws.size(), 1u);
  // The count alone would not tell the parts apart; the texture shows that pass 2 took the glow.
  EXPECT_EQ(seen.draws[0].texture0, s->data->textures[1]->texture);
}

TEST_P(SpriteDrawTest, UprightPartsAboveTheAnchorMakeThreeRows) {
  // The part is 32 pixels high and begins 24 above the anchor, so 8 pixels hang below it. The
  // upright form is split at the anchor.
  SpriteHolder s(Make("up", "part 0 0 0 0 16 32 -8 -24\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  const SpriteCamera cam = Camera();
  SetFixedSpriteCamera(&cam);
  s->flags = 0x400;
  s->Draw3D(5);
  ASSERT_EQ(seen.draws.size(), 1u);
  EXPECT_EQ(seen.draws[0].primitives, 4u);
  // Three rows of two vertices make two stacked quads, or four triangles. Indices 0, 2 and 4
  // therefore begin the rows.
  ASSERT_EQ(seen.draws[0].vertices.size(), 6 * sizeof(SpriteQuad::Vertex));
  const SpriteQuad::Vertex top = VertexOf(seen.draws[0], 0), mid = VertexOf(seen.draws[0], 2),
                           bottom = VertexOf(seen.draws[0], 4);
  EXPECT_LT(top.y, mid.y);
  EXPECT_LT(mid.y, bottom.y);
  // v at the anchor: 24 of 32 rows lie above it.
  EXPECT_NEAR(mid.v, 0.75f, 1e-5);
  // Rotated: one quad.
  seen.draws.clear();
  s->rotation = 0.3f;
  s->Draw3D(5);
  ASSERT_EQ(seen.draws.size(), 1u);
  EXPECT_EQ(seen.draws[0].primitives, 2u);
}

TEST_P(SpriteDrawTest, LitSpritesFaceTheCameraWithoutLightsAndRestoreStates) {
  SpriteHolder s(Make("lit", "part 0 0 0 0 16 16 -8 -16\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  const SpriteCamera cam = Camera();
  SetFixedSpriteCamera(&cam);
  MatchDevice();
  D3DMATERIAL9 before{};
  // These values are set only to be found again: the lit draw changes the material and states for
  // itself and must put them back.
  before.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
  device->SetMaterial(&before);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, 2);
  // With no light enabled the normal has nothing to follow but the camera, which is what this test
  // relies on.
  for (DWORD i = 0; i < 8; ++i) device->LightEnable(i, FALSE);
  s->flags = 0x800;
  s->colour = 0x80FF8040u;
  s->brightness = 0.5f;
  s->Draw3D(5);
  ASSERT_EQ(seen.draws.size(), 1u);
  EXPECT_EQ(seen.draws[0].fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  // The lit layout is eight floats: position, normal, then texture coordinates, so the normal is
  // at 3 to 5.
  float v[8];
  std::memcpy(v, seen.draws[0].vertices.data(), sizeof v);
  const float n = std::sqrt(104.0f);
  EXPECT_NEAR(v[3], 0, 1e-5);
  // The normal points from the origin to the eye: (0, 2, -10) divided by its length.
  EXPECT_NEAR(v[4], 2 / n, 1e-5);
  EXPECT_NEAR(v[5], -10 / n, 1e-5);
  D3DMATERIAL9 after{};
  device->GetMaterial(&after);
  EXPECT_EQ(after.Diffuse.b, 0.3f);
  DWORD cull = 0, mip = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  device->GetSamplerState(0, D3DSAMP_MIPFILTER, &mip);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
  EXPECT_EQ(mip, 2u);
  // The material in force while drawing: colour x brightness / 255.
  ASSERT_EQ(seen.materials.size(), 1u);
  EXPECT_FLOAT_EQ(seen.materials[0].Diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(seen.materials[0].Diffuse.g, 128 * 0.5f / 255);
  EXPECT_FLOAT_EQ(seen.materials[0].Diffuse.b, 64 * 0.5f / 255);
  // Brightness scales red, green and blue but not alpha: 128 / 255 is not halved.
  EXPECT_FLOAT_EQ(seen.materials[0].Diffuse.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(seen.materials[0].Ambient.r, 0.5f);
}

TEST_P(SpriteDrawTest, LightsOfEqualWeightKeepSlotOrder) {
  SpriteHolder s(Make("eq", "part 0 0 0 0 16 16 -8 -16\nanim a p0\n"));
  ASSERT_NE(s.get(), nullptr);
  const SpriteCamera cam = Camera();
  SetFixedSpriteCamera(&cam);
  MatchDevice();
  // All three channels get the same r, so lights with equal r weigh the same and only their slots
  // can order them.
  auto light = [&](DWORD slot, float x, float y, float z, float r) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {r, r, r, 1};
    l.Direction = {x, y, z};
    device->SetLight(slot, &l);
    device->LightEnable(slot, TRUE);
  };
  // Three lights of one weight: the fold depends on their order.
  for (DWORD i = 0; i < 8; ++i) device->LightEnable(i, FALSE);
  light(2, 1, 0, 0, 1);
  light(3, 0, -1, 0, 1);
  light(5, 0, 0, 1, 1);
  s->flags = 0x800;
  s->Draw3D(5);
  ASSERT_EQ(seen.draws.size(), 1u);
  float first[8];
  std::memcpy(first, seen.draws[0].vertices.data(), sizeof first);
  // Same lights in the other slots: the fold starts from the other one.
  for (DWORD i = 0; i < 8; ++i) device->LightEnable(i, FALSE);
  light(2, 0, 0, 1, 1);
  light(3, 0, -1, 0, 1);
  light(5, 1, 0, 0, 1);
  seen.draws.clear();
  s->Draw3D(5);
  ASSERT_EQ(seen.draws.size(), 1u);
  float second[8];
  std::memcpy(second, seen.draws[0].vertices.data(), sizeof second);
  // Swapping slots 2 and 5 exchanges the x and z directions, so the change shows in those parts of
  // the normal. A fold that ignored order would give zero here.
  EXPECT_GT(std::fabs(first[3] - second[3]) + std::fabs(first[5] - second[5]), 1e-3);
  // The first order folded by hand: lights 2 and 3 halfway, then light 5.
  const D3DXVECTOR3 W(0, 0, 0), eye(0, 2, -10);
  D3DXVECTOR3 D, h[3], H;
  // The sprite stands at the origin, so the eye's position is also the direction towards it.
  D3DXVec3Normalize(&D, &eye);
  const D3DXVECTOR3 dirs[3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    // Each light contributes the halfway vector between its direction and the line from eye to
    // sprite.
    const D3DXVECTOR3 d = dirs[i] - D;
    D3DXVec3Normalize(&h[i], &d);
  }
  D3DXVECTOR3 mid = h[0] + (h[1] - h[0]) * 0.5f;
  D3DXVec3Normalize(&H, &mid);
  // The third light is again blended in by half, not by a third, so the last light counts for more
  // than the first two. That is why the order matters.
  mid = H + (h[2] - H) * 0.5f;
  D3DXVec3Normalize(&H, &mid);
  // The halfway vectors point away from the viewer, so the normal is their negative.
  EXPECT_NEAR(first[3], -H.x, 1e-5);
  EXPECT_NEAR(first[4], -H.y, 1e-5);
  EXPECT_NEAR(first[5], -H.z, 1e-5);
}

TEST_P(SpriteDrawTest, UprightAndBillboardInALitScene) {
  if (!Gl()) GTEST_SKIP() << "pictures on OpenGL only";
  SpriteHolder upright(Make("su", "part 0 0 0 0 32 32 -16 -32\nanim a p0\n"));
  SpriteHolder board(Make("sb", "part 0 0 32 0 32 32 -16 -32\npart 1 0 0 0 32 32 -16 -16\nanim a p0\n"));
  ASSERT_NE(upright.get(), nullptr);
  ASSERT_NE(board.get(), nullptr);
  const SpriteCamera cam = Camera();
  SetFixedSpriteCamera(&cam);
  MatchDevice();
  Begin();
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {1, 0.9f, 0.8f, 1};
  l.Direction = {0.3f, -0.5f, 1};
  device->SetLight(0, &l);
  device->LightEnable(0, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  upright->x = -2;
  // Combines the upright form with lighting, which the tests above try one at a time.
  upright->flags = 0x400 | 0x800;
  upright->scaleX = upright->scaleY = 2;
  board->x = 2;
  board->scaleX = board->scaleY = 2;
  // Lighting is switched on for the upright sprite alone, so the billboard keeps its own colours
  // beside it.
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  upright->Draw3D(5);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The billboard is drawn in two passes, with the blend factors set between them: alpha blending
  // for pass 0, then additive for pass 2, the mode of the glow texture.
  board->Draw3D(0);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  board->Draw3D(2);
  const std::vector<std::uint32_t> pixels = BackBuffer();
  EXPECT_TRUE(testsupport::MatchesGolden("data/puppet/golden/sprites-3d", pixels, 1280, 720));
}

// Every test above runs once per backend. The picture tests skip themselves on the null one, where
// the recorded draws are the only evidence.
INSTANTIATE_TEST_SUITE_P(Backends, SpriteDrawTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
