// Drawing mesh objects: the calls the recording device sees, failures, and
// the lit, textured, skinned strip drawn by the OpenGL device.
#include <gtest/gtest.h>

#include <cmath>

#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/skinning.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/render/x_fixture.h"
#include "tests/support/golden_image.h"

namespace VARUNE_TEST_NS {

using xtest::ObjectHolder;

// Each call test loads an object, updates it, empties the recorded call log and then compares what
// Render leaves there with a literal list. Taking the log empties it, so two draws in one test can
// be compared separately.
class MeshDrawCalls : public rendertest::AppTest {
 protected:
  // Calls of the kinds a mesh draw makes, pointers left out.
  static std::vector<std::string> DrawCalls() {
    std::vector<std::string> out;
    for (const std::string& line : sys::gfx::TakeCallLog()) {
      // The open parenthesis in "SetTexture(" keeps SetTextureStageState lines out. 256 is
      // D3DTS_WORLD, so view and projection changes are not listed.
      for (const char* kind : {"SetTransform(256", "SetMaterial", "SetTexture(", "SetFVF", "SetVertexDeclaration",
                               "SetStreamSource", "SetIndices", "DrawIndexedPrimitive(", "CreateVertexBuffer",
                               "CreateIndexBuffer"}) {
        // Searching backwards from position 0 can match only there, which makes this a starts-with
        // test.
        if (line.rfind(kind, 0) != 0) continue;
        // Creation, FVF, world transform and draw lines are compared with their arguments. The
        // others are cut at the parenthesis, because pointer values differ from run to run.
        const bool whole = line.rfind("DrawIndexed", 0) == 0 || line.rfind("SetFVF", 0) == 0 ||
                           line.rfind("Create", 0) == 0 || line.rfind("SetTransform", 0) == 0;
        out.push_back(whole ? line : line.substr(0, line.find('(')));
      }
    }
    return out;
  }
};

TEST_P(MeshDrawCalls, ACubeDrawsItsSubsetWithItsMaterialAndTexture) {
  testsupport::TempDir dir;
  dir.write("cube.x", xtest::ReadFile(xtest::TextPath("cube.x")));
  // The texture is looked up beside the X file, so both go into the same temporary folder.
  rendertest::WritePng(dir, "cube.png", 8, 8, rendertest::Solid(0xFF336699u));
  ObjectHolder cube;
  ASSERT_EQ(xtest::Load((dir.path() / "cube.x").string(), &cube), S_OK) << LinesText();
  cube->Update(0.0);
  // Drops the calls made by loading and updating, so that the list below begins with the draw.
  sys::gfx::TakeCallLog();
  ASSERT_EQ(cube->Render(), S_OK) << LinesText();
  // The vertex buffer is 24 vertices of 32 bytes, 768 in all, and the index buffer 36 indices of 2
  // bytes, 72 in all. FVF 0x112 is position, normal and one texture coordinate set; the draw
  // covers 24 vertices and 12 triangles.
  const std::vector<std::string> first = {
      "SetTransform(256)", "SetMaterial", "SetTexture",
      "CreateVertexBuffer(768, 0x8, 0x112, 2)", "CreateIndexBuffer(72, 0x8, 101, 2)",
      "SetFVF(0x112)", "SetStreamSource", "SetIndices", "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)"};
  EXPECT_EQ(DrawCalls(), first);
  // The box frame is half a unit up: its combined matrix is the world.
  EXPECT_EQ(g_d3dApp->world._42, 0.5f);
  // The buffers are kept; an unskinned mesh is not uploaded again.
  ASSERT_EQ(cube->Render(), S_OK);
  const std::vector<std::string> again = {"SetTransform(256)", "SetMaterial",     "SetTexture",
                                          "SetFVF(0x112)",     "SetStreamSource", "SetIndices",
                                          "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)"};
  EXPECT_EQ(DrawCalls(), again);
}

TEST_P(MeshDrawCalls, AFailingCallEndsTheDrawWithItsLogLines) {
  ObjectHolder cube;
  ASSERT_EQ(xtest::Load(xtest::TextPath("cube.x"), &cube), S_OK);
  cube->Update(0.0);
  // The count of 1 spends the failure on a single call, which is why the last Render of this test
  // succeeds without any reset.
  sys::gfx::FailCall("SetTexture", D3DERR_INVALIDCALL, 1);
  lines.clear();
  EXPECT_EQ(cube->Render(), D3DERR_INVALIDCALL);
  // The innermost function logs first and hands its code up, so the order of the lines is part of
  // the check.
  EXPECT_EQ(lines, (std::vector<std::string>{"D3D_SetTexture: D3DERR_INVALIDCALL", "D3DMesh::Draw: D3DERR_INVALIDCALL",
                                             "D3DObject::Render: D3DERR_INVALIDCALL"}));
  sys::gfx::FailCall("DrawIndexedPrimitive", D3DERR_INVALIDCALL, 1);
  lines.clear();
  EXPECT_EQ(cube->Render(), D3DERR_INVALIDCALL);
  // One line fewer than for the texture: the draw call's failure is first logged by Draw itself.
  EXPECT_EQ(lines, (std::vector<std::string>{"D3DMesh::Draw: D3DERR_INVALIDCALL",
                                             "D3DObject::Render: D3DERR_INVALIDCALL"}));
  EXPECT_EQ(cube->Render(), S_OK);
}

TEST_P(MeshDrawCalls, ASkinnedMeshIsPosedAndUploadedAtEveryDraw) {
  ObjectHolder strip;
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &strip), S_OK);
  strip->Update(0.0);
  // The counter keeps running over the whole program, so only the difference counts.
  const std::uint64_t skinned = SkinnedNow();
  ASSERT_EQ(strip->Render(), S_OK);
  ASSERT_EQ(strip->Render(), S_OK);
  // Two draws with no Update between them still skin twice, so the posing belongs to Render and
  // not to Update.
  EXPECT_EQ(SkinnedNow(), skinned + 2);
  // A skinned container draws with the identity world.
  EXPECT_TRUE(D3DXMatrixIsIdentity(&g_d3dApp->world));
}

INSTANTIATE_TEST_SUITE_P(Null, MeshDrawCalls, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

class MeshDrawPicture : public rendertest::AppTest {};

TEST_P(MeshDrawPicture, TheLitTexturedSkinnedStripWithItsHandTurned) {
  testsupport::TempDir dir;
  dir.write("strip.x", xtest::ReadFile(xtest::TextPath("strip.x")));
  const std::uint32_t left = 0xFFC87828u, right = 0xFF28A0DCu, background = 0xFF202040u;
  // The texture is split down the middle: columns 0 to 7 are left, 8 to 15 right.
  rendertest::WritePng(dir, "strip.png", 16, 16, [&](std::uint32_t x, std::uint32_t) { return x < 8 ? left : right; });
  ObjectHolder strip;
  ASSERT_EQ(xtest::Load((dir.path() / "strip.x").string(), &strip), S_OK) << LinesText();
  MeshFrame* hand = FindFrameBySuffix(strip->root, "hand");
  D3DXMATRIX turn, up;
  D3DXMatrixRotationZ(&turn, 60.0f * 0.017453292f);
  D3DXMatrixTranslation(&up, 0.0f, 1.0f, 0.0f);
  // With row vectors the left factor acts first: the hand turns about its own origin and is then
  // moved up by one. It is set before Update so that the drawn pose includes it.
  hand->TransformationMatrix = turn * up;
  strip->Update(0.0);

  const float eye[3] = {0.0f, 1.0f, -4.0f}, at[3] = {0.0f, 1.0f, 0.0f}, upVector[3] = {0.0f, 1.0f, 0.0f};
  ASSERT_EQ(SetLookAt(eye, at, upVector), D3D_OK);
  ASSERT_EQ(SetPerspectiveFov(0.7853982f, 1280.0f / 720.0f, 0.1f, 100.0f), D3D_OK);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  // The light shines along +z, the same way the camera looks from z = -4, so surfaces facing the
  // camera get the full diffuse light.
  light.Direction = {0.0f, 0.0f, 1.0f};
  ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
  ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  // Without ambient light the colours checked below come from the directional light alone.
  device->SetRenderState(D3DRS_AMBIENT, 0);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(strip->Render(), S_OK) << LinesText();
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const rendertest::Pixels shot = rendertest::ReadBackBuffer(device);
  ASSERT_EQ(shot.width, 1280u);

  // Finds the pixel of a world point on the plane z = 0, using the matrices the strip was drawn
  // with. The identity serves as world matrix because the points are already in world space.
  auto pixelOf = [&](float x, float y) {
    D3DXVECTOR3 p(x, y, 0.0f), s;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVec3Project(&s, &p, &g_d3dApp->viewport, &g_d3dApp->projection, &g_d3dApp->view, &identity);
    return shot.at(static_cast<UINT>(std::lround(s.x)), static_cast<UINT>(std::lround(s.y)));
  };
  // Compares blue, green and red with a tolerance of 8 each and leaves alpha out: 0xC8 against
  // 0xC0 passes, against 0xBF it does not.
  auto near = [](std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d < -8 || d > 8) return false;
    }
    return true;
  };
  // Lit head-on: the texture's own colour.
  const std::uint32_t lit = pixelOf(-0.12f, 0.25f);
  EXPECT_TRUE(near(lit, left)) << std::hex << lit;
  EXPECT_TRUE(near(pixelOf(0.12f, 0.25f), right)) << std::hex << pixelOf(0.12f, 0.25f);
  // The tip turned 60 degrees about the hand: (0, 2) went to (-0.87, 1.5).
  EXPECT_NE(pixelOf(-0.8f, 1.45f), background);
  // Just below the place of the unturned tip, which must now be empty. Alpha is masked off, so
  // only the colour counts.
  EXPECT_EQ(pixelOf(0.0f, 1.9f) & 0xFFFFFF, background & 0xFFFFFF);

  // The whole picture around the strip against the golden one.
  const UINT x0 = 400, y0 = 120, size = 480;
  // Row by row from the top left, 480 by 480 pixels centred on the 1280 by 720 picture. At
  // distance 4 and 45 degrees one unit is about 217 pixels, so the crop spans roughly 2.2 units
  // around (0, 1).
  std::vector<std::uint32_t> crop;
  for (UINT y = y0; y < y0 + size; ++y) {
    for (UINT x = x0; x < x0 + size; ++x) crop.push_back(shot.at(x, y));
  }
  testsupport::GoldenOptions options;
  options.tolerance = 4;
  EXPECT_TRUE(testsupport::MatchesGolden("data/render/golden/skinned_strip", crop, size, size, options));
}

INSTANTIATE_TEST_SUITE_P(OpenGL, MeshDrawPicture, ::testing::Values(sys::gfx::Backend::OpenGL),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
