// Field materials: the join with the extension text, the machine's limits,
// animation frames, water data, see-through fading and the subset draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_map.h"
#include "render/field/field_material.h"
#include "render/field/field_model.h"
#include "render/field/field_resources.h"
#include "render/render_state.h"
#include "render/shader_caps.h"
#include "render/texture.h"
#include "tests/render/field/field_fixture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

using fieldtest::FieldX;
using fieldtest::Quad;

class FieldMaterials : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    // The default camera stands at z = -10 and looks along +z; tests that depend on the view set
    // their own.
    const float eye[3] = {0.5f, 0.5f, -10.0f}, at[3] = {0.5f, 0.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    SetLookAt(eye, at, up);
    SetPerspectiveFov(0.8f, 16.0f / 9.0f, 1.0f, 100.0f);
  }
  void TearDown() override {
    // The maps are released before the base class tears down what its SetUp made, so their
    // resources go while that environment still stands.
    for (CFieldMap* map : maps) map->Release();
    // Both switches are globals that outlive the test, so they are put back to 1 for whichever
    // test runs next.
    ShaderEnable = 1;
    varune::graphic::shader_path_flag = 1;
    rendertest::AppTest::TearDown();
  }
  // Returns the full path because LoadField needs one, while TempDir takes a name relative to its
  // directory. Writing a name again replaces the content, which the tilted water case relies on.
  std::string Write(const std::string& name, const std::string& text) {
    dir.write(name, text);
    return (dir.path() / name).string();
  }
  // The records of the model's first container.
  static std::vector<SMaterialDrawRecord>& Records(CModel* model) {
    // Only the root frame's container is looked at, and neither the model nor the container is
    // checked for null, so callers assert map->model first. The reference is to the live records:
    // flags changed by a later draw show up through it.
    return *MaterialRecords(static_cast<MeshContainer*>(model->object->root->pMeshContainer));
  }
  // Loads path as a field map with the text beside it (if any); the test
  // releases it, or TearDown does when an assertion ended the test early.
  CFieldMap* LoadField(const std::string& path) {
    auto* map = new CFieldMap;
    // Registered before Load, so a map whose load fails is still released in TearDown.
    maps.push_back(map);
    // The parsed text is destroyed when this function returns. Whatever the records need from it
    // later must therefore be taken over during Load.
    std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path.c_str());
    map->Load(path.c_str(), extend.get(), nullptr, nullptr, false, 0x10);
    return map;
  }
  testsupport::TempDir dir;
  std::vector<CFieldMap*> maps;
};

TEST_P(FieldMaterials, EntriesJoinByMaterialNameThenTextureName) {
  rendertest::WritePng(dir, "floor.png", 4, 4, rendertest::Solid(0xFF808080u));
  const std::string path = Write("join.x", FieldX({{"Floor", "floor.png"}, {"Other", "floor.png"}, {"Bare", ""}}, 0));
  // The texture entry stands before the material entry on purpose: Floor matches both and still
  // gets layer 3, so the kind of match decides and not the order in the text. Other matches by
  // texture alone and gets 5. Bare has no texture and can match only by its name.
  Write("join.txt", "@texture floor.png @layer 5\n@material Floor @layer 3\n@material Bare @blend alpha\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr) << LinesText();
  auto& r = Records(map->model);
  EXPECT_EQ(r[0].layer, 3) << "the material's own entry first";
  EXPECT_EQ(r[1].layer, 5) << "then its texture's";
  EXPECT_EQ(r[2].blend, 9);
  for (const auto& record : r) {
    ASSERT_NE(record.extension, nullptr);
    EXPECT_EQ(record.draw, DrawFieldMaterial);
  }
  // Without a text every material keeps the defaults.
  const std::string plain = Write("plain.x", FieldX({{"Floor", "floor.png"}}, 0));
  map = LoadField(plain);
  ASSERT_NE(map->model, nullptr);
  EXPECT_EQ(Records(map->model)[0].flags, 0x3001u);
  EXPECT_EQ(Records(map->model)[0].blend, 1);
  EXPECT_EQ(Records(map->model)[0].layer, 0);
}

TEST_P(FieldMaterials, MachineLimitsClearWhatCannotBeDrawn) {
  using namespace MaterialFlag;
  // Starts from the default flags 0x3001, so the expectations also show that unrelated bits
  // survive the limiting.
  const std::uint32_t waterNormal = 0x3001u | Water | WaterSecond | NormalMap;
  // The first expectation keeps WaterSecond and NormalMap, which needs pixel shader 2.0 on the
  // unchanged device.
  ASSERT_TRUE(HasPixelShader2());
  EXPECT_EQ(LimitMaterialFlags(waterNormal | Poket), waterNormal) << "no stencil in a D16 buffer";
  // From here the test edits the application's caps and buffer format in place. Each expectation
  // depends on the edits above it, so the steps cannot be reordered freely.
  g_d3dApp->present.AutoDepthStencilFormat = D3DFMT_D24S8;
  EXPECT_EQ(LimitMaterialFlags(Poket | Clip), Poket | Clip);
  g_d3dApp->caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
  // 0x3011 is 0x3001 with Water (0x10) added; WaterSecond and NormalMap are gone.
  EXPECT_EQ(LimitMaterialFlags(waterNormal), 0x3011u) << "only Water stays";
  // With every bit passed in, the result shows exactly what is cleared: 0x34000920, which includes
  // NormalMap (0x100). Poket and Clip stay because the depth format now has a stencil.
  EXPECT_EQ(LimitMaterialFlags(0xFFFFFFFFu), 0xcbfff6dfu);
  g_d3dApp->caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
  g_d3dApp->caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
  // Now only the vertex shader version is too low. The cleared set shrinks to 0x04000920, so the
  // two bits 0x30000000 depend on the pixel shader version and not on this one.
  EXPECT_EQ(LimitMaterialFlags(0xFFFFFFFFu), 0xfbfff6dfu) << "the shadow bits stay";
  g_d3dApp->present.AutoDepthStencilFormat = D3DFMT_D16;
  EXPECT_EQ(LimitMaterialFlags(Poket | Clip | Opaque), Opaque);
  // Through the preparation: without pixel shader 2.0 the water material
  // keeps only Water and is drawn by the fixed-function path.
  g_d3dApp->caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
  const std::string path = Write("limits.x", FieldX({{"Sea", ""}}, 0));
  Write("limits.txt", "@material Sea @water 0.1 0.05 @normalmap n.png\n");
  // The caps have to be lowered before this call, since the flags stored in the records are
  // already limited when the load returns.
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr);
  EXPECT_EQ(Records(map->model)[0].flags, 0x3011u);
  EXPECT_EQ(Records(map->model)[0].draw, DrawFieldMaterial);
}

// The vertex's float3 element of a usage in the drawn mesh.
D3DXVECTOR3 ElementOf(ID3DXMesh* mesh, BYTE usage, DWORD vertex) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  mesh->GetDeclaration(decl);
  // A value no test expects: if the mesh lacks the element or the lock fails, it is returned
  // unchanged and the comparison fails instead of passing by chance.
  D3DXVECTOR3 v(-9.0f, -9.0f, -9.0f);
  void* data = nullptr;
  // A declaration ends with an entry whose Stream is 0xFF, so the loop needs no count.
  for (int e = 0; decl[e].Stream != 0xFF; ++e) {
    if (decl[e].Usage != usage || decl[e].UsageIndex != 0) continue;
    if (SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) {
      // The element sits at vertex times stride plus its offset. With a stride of 32 and an offset
      // of 12, vertex 2 is read from byte 76. The copy takes 12 bytes, so the element has to be a
      // float3.
      std::memcpy(&v, static_cast<const unsigned char*>(data) + vertex * mesh->GetNumBytesPerVertex() + decl[e].Offset,
                  sizeof v);
      mesh->UnlockVertexBuffer();
    }
  }
  return v;
}

TEST_P(FieldMaterials, NormalMapMeshesGetNormalsAndATangentFrame) {
  // A floor quad with texture coordinates (u along x, v along z) and no
  // normals.
  const std::string path = Write("bumpy.x",
                                 "xof 0303txt 0032\nMesh Floor {\n 4; 0;0;0;, 1;0;0;, 1;0;1;, 0;0;1;;\n"
                                 " 2; 3;0,2,1;, 3;0,3,2;;\n"
                                 " MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }\n"
                                 " MeshMaterialList { 1; 2; 0, 0;; Material Rock { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n}\n");
  Write("bumpy.txt", "@material Rock @normalmap rock_n.png\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr) << LinesText();
  ASSERT_NE(Records(map->model)[0].flags & 0x100u, 0u) << "NormalMap kept with shader 2.0";
  ID3DXMesh* mesh = static_cast<MeshContainer*>(map->model->object->root->pMeshContainer)->DrawnMesh();
  // Each component is compared on its own with a tolerance of 1e-4, since the vectors are computed
  // and not read from the file.
  auto near = [](const D3DXVECTOR3& a, float x, float y, float z) {
    return std::fabs(a.x - x) < 1e-4f && std::fabs(a.y - y) < 1e-4f && std::fabs(a.z - z) < 1e-4f;
  };
  for (DWORD v = 0; v < 4; ++v) {
    // Normal up; u grows along x and v along z; the frame then turns:
    // tangent = -(n x t) = +z, binormal = t = +x.
    const D3DXVECTOR3 n = ElementOf(mesh, D3DDECLUSAGE_NORMAL, v);
    const D3DXVECTOR3 t = ElementOf(mesh, D3DDECLUSAGE_TANGENT, v);
    const D3DXVECTOR3 b = ElementOf(mesh, D3DDECLUSAGE_BINORMAL, v);
    EXPECT_TRUE(near(n, 0, 1, 0)) << v << ": " << n.x << " " << n.y << " " << n.z;
    EXPECT_TRUE(near(t, 0, 0, 1)) << v << ": " << t.x << " " << t.y << " " << t.z;
    EXPECT_TRUE(near(b, 1, 0, 0)) << v << ": " << b.x << " " << b.y << " " << b.z;
  }
  // Both log checks must come before the next load, which provokes the tangent message on purpose.
  EXPECT_FALSE(Logged("D3DXComputeNormals: error."));
  EXPECT_FALSE(Logged("D3DXComputeTangent: error.")) << LinesText();
  // Without texture coordinates there are no tangents: logged, the mesh
  // keeps its normals.
  const std::string bare = Write("bare.x", FieldX({{"Rock", "", true, 0.0f}}, 0));
  Write("bare.txt", "@material Rock @normalmap rock_n.png\n");
  CFieldMap* second = LoadField(bare);
  ASSERT_NE(second->model, nullptr);
  EXPECT_TRUE(Logged("D3DXComputeTangent: error.")) << LinesText();
  ID3DXMesh* plain = static_cast<MeshContainer*>(second->model->object->root->pMeshContainer)->DrawnMesh();
  EXPECT_TRUE(near(ElementOf(plain, D3DDECLUSAGE_NORMAL, 0), 0, 1, 0));
}

TEST_P(FieldMaterials, AnimationFrameNamesKeepTheDigits) {
  // A number at the end of the name is where counting starts, and its width is kept: 03, 04, 05.
  // Without a number, counting starts at 0. The width grows when needed, as from w9 to w10, and a
  // name without an extension gets the number at its end.
  EXPECT_EQ(AnimationFrameNames("wave03.png", 3), (std::vector<std::string>{"wave03.png", "wave04.png", "wave05.png"}));
  EXPECT_EQ(AnimationFrameNames("wave.png", 2), (std::vector<std::string>{"wave0.png", "wave1.png"}));
  EXPECT_EQ(AnimationFrameNames("w9.dds", 2), (std::vector<std::string>{"w9.dds", "w10.dds"}));
  EXPECT_EQ(AnimationFrameNames("noext", 1), (std::vector<std::string>{"noext0"}));
  for (const char* name : {"wave03.png", "wave04.png", "wave05.png"}) {
    rendertest::WritePng(dir, name, 4, 4, rendertest::Solid(0xFF0000FFu));
  }
  const std::string path = Write("anim.x", FieldX({{"Sea", "wave03.png"}}, 0));
  Write("anim.txt", "@material Sea @anime 3 0.5\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr);
  // The material's own texture name supplies the first frame, so "@anime 3" on wave03.png has to
  // give frames 03 to 05.
  const auto& frames = Records(map->model)[0].extension->anime_frames;
  ASSERT_EQ(frames.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_NE(frames[k].get(), nullptr) << k;
    EXPECT_NE(std::string(frames[k].get()->path).find("wave0" + std::to_string(3 + k) + ".png"), std::string::npos);
  }
}

TEST_P(FieldMaterials, WaterDataIsAveragedOverFields) {
  // A reference to the shared state, which gathers water data over successive loads; the order of
  // the loads below is part of the test.
  SFieldRenderState& state = FieldRenderState();
  CFieldMap* dry = LoadField(Write("dry.x", FieldX({{"Floor", "", true, 0.0f}}, 0)));
  ASSERT_NE(dry->model, nullptr);
  EXPECT_EQ(state.water_normal.y, 0.0f) << "no water material, nothing set";
  // The true and the height make a quad that faces up at that y, so the Floor lies at 0 and the
  // Sea at -2.
  const std::string wet = Write("wet.x", FieldX({{"Floor", "", true, 0.0f}, {"Sea", "", true, -2.0f}}, 0));
  Write("wet.txt", "@material Sea @water\n");
  CFieldMap* first = LoadField(wet);
  ASSERT_NE(first->model, nullptr);
  EXPECT_EQ(state.water_point.y, -2.0f) << "the lowest vertex";
  // 2.5 is the centre of the second quad, the first one's being 0.5. Had the Floor's vertices been
  // counted too, the mean would be 1.5.
  EXPECT_FLOAT_EQ(state.water_point.x, 2.5f);
  EXPECT_EQ(state.water_normal.y, 1.0f);
  EXPECT_EQ(state.water_plane.b, 1.0f);
  // Points on the plane satisfy normal x point + d = 0; with the normal (0,1,0) and y = -2 that
  // gives d = 2.
  EXPECT_EQ(state.water_plane.d, 2.0f);
  // Copies, because state is a reference and would change along with the next load.
  const D3DXVECTOR3 point = state.water_point;
  const D3DXPLANE plane = state.water_plane;
  ASSERT_NE(LoadField(Write("dry2.x", FieldX({{"Floor", "", true, 1.0f}}, 0)))->model, nullptr);
  EXPECT_EQ(state.water_point.y, point.y) << "a field without water leaves it";
  EXPECT_EQ(state.water_plane.d, plane.d);
  // A second field with a tilted water surface: points and normals averaged.
  const std::string tilted = Write("tilted.x", FieldX({{"Sea", "", true, -4.0f}}, 0));
  Write("tilted.txt", "@material Sea @water\n");
  std::string text = FieldX({{"Sea", "", true, -4.0f}}, 0);
  // The replacement has the same length and no longer matches at its own position, so searching
  // again from there moves on and the loop ends.
  for (std::size_t at = text.find("0;1;0;"); at != std::string::npos; at = text.find("0;1;0;", at)) {
    text.replace(at, 6, "1;1;0;");
  }
  Write("tilted.x", text);
  CFieldMap* second = LoadField(tilted);
  ASSERT_NE(second->model, nullptr);
  // (-2 + -4) / 2. The two fields without water do not count in the average.
  EXPECT_FLOAT_EQ(state.water_point.y, -3.0f);
  EXPECT_FLOAT_EQ(state.water_point.x, (2.5f + 0.5f) * 0.5f);
  const float length = std::sqrt(state.water_normal.x * state.water_normal.x +
                                 state.water_normal.y * state.water_normal.y +
                                 state.water_normal.z * state.water_normal.z);
  // The normals are averaged but not normalised again. (0,1,0) and (0.707,0.707,0) give about
  // (0.354,0.854,0), whose length is 0.924.
  EXPECT_LT(length, 0.99f);
  EXPECT_NEAR(state.water_normal.y, (1.0f + 0.70710678f) * 0.5f, 1e-5f);
}

// Calls of the kinds the subset draws make.
std::vector<std::string> SubsetCalls() {
  std::vector<std::string> out;
  for (const std::string& line : sys::gfx::TakeCallLog()) {
    for (const char* kind : {"SetRenderState(22,", "SetRenderState(19,", "SetRenderState(20,", "SetRenderState(14,",
                             "DrawIndexedPrimitive("}) {
      if (line.rfind(kind, 0) == 0) out.push_back(line.rfind("Draw", 0) == 0 ? "Draw" : line);
    }
  }
  return out;
}

TEST_P(FieldMaterials, TwoScrolledStagesShareTheMaterialTexture) {
  rendertest::WritePng(dir, "river.png", 4, 4, rendertest::Solid(0xFF2060A0u));
  const std::string path = Write("river.x", FieldX({{"River", "river.png"}}, 0));
  Write("river.txt", "@material River @scroll 2 0.1 0.2\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr) << LinesText();
  auto& r = Records(map->model);
  MeshContainer* c = static_cast<MeshContainer*>(map->model->object->root->pMeshContainer);
  sys::gfx::SetCallRecording(true);
  // Throws away what was recorded earlier, so the log holds this draw alone.
  sys::gfx::TakeCallLog();
  DrawFieldMaterial(map->model, nullptr, c, &r[0], map);
  std::vector<std::string> stages;
  for (const std::string& line : sys::gfx::TakeCallLog()) {
    if (line.rfind("SetTextureStageState(", 0) == 0 || line.rfind("DrawIndexedPrimitive(", 0) == 0) {
      stages.push_back(line.rfind("Draw", 0) == 0 ? "Draw" : line);
    }
  }
  sys::gfx::SetCallRecording(false);
  // Texture transforms on both stages, stage 1 reading set 0 with both
  // alpha ops doubled around the draw, then everything back.
  const std::vector<std::string> expected = {
      "SetTextureStageState(0, 24, 0x2)", "SetTextureStageState(1, 24, 0x2)", "SetTextureStageState(1, 11, 0x0)",
      "SetTextureStageState(0, 4, 0x5)",  "SetTextureStageState(1, 4, 0x5)",  "SetTextureStageState(1, 1, 0x4)",
      "Draw",                             "SetTextureStageState(1, 11, 0x1)", "SetTextureStageState(1, 1, 0x1)",
      "SetTextureStageState(1, 4, 0x1)",  "SetTextureStageState(0, 4, 0x4)",  "SetTextureStageState(0, 24, 0x0)",
      "SetTextureStageState(1, 24, 0x0)"};
  EXPECT_EQ(stages, expected);
}

TEST_P(FieldMaterials, NormalMapsLoadReducedWhileTheEffectExists) {
  rendertest::WritePng(dir, "rock.png", 4, 4, rendertest::Solid(0xFF808080u));
  rendertest::WritePng(dir, "rock_n.png", 8, 8, rendertest::Solid(0xFF8080FFu));
  const std::string path = Write("rocks.x", FieldX({{"Rock", "rock.png"}, {"Lost", "rock.png"}}, 0));
  Write("rocks.txt", "@material Rock @normalmap rock_n.png\n@material Lost @normalmap missing_n.png\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr) << LinesText();
  auto& r = Records(map->model);
  MeshContainer* c = static_cast<MeshContainer*>(map->model->object->root->pMeshContainer);
  const int keptBump = BumpEnable, keptReduce = FieldReduce;
  // The list may still be shorter than the material count when nothing has been loaded, so an
  // index past its end counts as no texture.
  auto secondOf = [&](DWORD i) { return i < c->secondTextures.size() ? c->secondTextures[i] : nullptr; };
  // Without the material effect nothing loads.
  DrawFieldMaterial(map->model, nullptr, c, &r[0], map);
  EXPECT_EQ(secondOf(0), nullptr);
  // A default-constructed effect is enough, because the draw only needs one to exist before it
  // loads a normal map.
  FieldRenderState().material_effect = new SMaterialEffect;
  BumpEnable = 1;
  FieldReduce = 1;
  DrawFieldMaterial(map->model, nullptr, c, &r[0], map);
  ASSERT_NE(secondOf(0), nullptr);
  // The file is 8 texels wide and is loaded at half that size.
  EXPECT_EQ(secondOf(0)->width, 4u) << "halved by FieldReduce 1";
  // The divisor is global; left at a higher value, it would shrink textures loaded afterwards.
  EXPECT_EQ(TextureLoadDivisor, 1) << "the divisor goes back";
  // A normal map that does not load drops NormalMap from the material.
  DrawFieldMaterial(map->model, nullptr, c, &r[1], map);
  EXPECT_EQ(secondOf(1), nullptr);
  EXPECT_EQ(r[1].flags & 0x100u, 0u);
  // Normal maps switched off: the loaded one is released.
  BumpEnable = 0;
  // Changing the switch alone releases nothing; the next draw of the material does.
  DrawFieldMaterial(map->model, nullptr, c, &r[0], map);
  EXPECT_EQ(secondOf(0), nullptr);
  BumpEnable = keptBump;
  FieldReduce = keptReduce;
}

TEST_P(FieldMaterials, ZOnlyCullOrderAndReflectPasses) {
  const std::string path = Write("subset.x", FieldX({{"Only", ""}, {"Both", ""}, {"Mirror", ""}}, 0));
  Write("subset.txt", "@material Only @zwrite only\n@material Both @cull cw_ccw\n@material Mirror @reflect\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr);
  auto& r = Records(map->model);
  MeshContainer* c = static_cast<MeshContainer*>(map->model->object->root->pMeshContainer);
  // Sets a known cull mode before recording starts, so the 0x3 that closes the cull sequences
  // below is this value being put back.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  sys::gfx::SetCallRecording(true);
  sys::gfx::TakeCallLog();
  // Z write "only": blend ZERO/ONE, so no colour reaches the target; the
  // blend factors go back to the device defaults after.
  DrawFieldMaterial(map->model, nullptr, c, &r[0], map);
  // The target keeps its colour, as source x 0 + target x 1 is the target, while depth is still
  // written because state 14 is 1. The states are undone in reverse order.
  EXPECT_EQ(SubsetCalls(), (std::vector<std::string>{"SetRenderState(14, 0x1)", "SetRenderState(19, 0x1)",
                                                     "SetRenderState(20, 0x2)", "Draw", "SetRenderState(20, 0x1)",
                                                     "SetRenderState(19, 0x2)", "SetRenderState(14, 0x1)"}));
  // "cw_ccw": clockwise first, and the other way round in a Reflect pass.
  DrawFieldMaterial(map->model, nullptr, c, &r[1], map);
  EXPECT_EQ(SubsetCalls(), (std::vector<std::string>{"SetRenderState(22, 0x2)", "Draw", "SetRenderState(22, 0x3)",
                                                     "Draw", "SetRenderState(22, 0x3)"}));
  FieldRenderState().pass_flags = FieldPass::Reflect;
  DrawFieldMaterial(map->model, nullptr, c, &r[1], map);
  // Mirroring flips the winding, so the first draw now culls with 0x3 and the second with 0x2. The
  // closing 0x3 is then a real change back.
  EXPECT_EQ(SubsetCalls(), (std::vector<std::string>{"SetRenderState(22, 0x3)", "Draw", "SetRenderState(22, 0x2)",
                                                     "Draw", "SetRenderState(22, 0x3)"}));
  // A Reflect material is never drawn into the reflection.
  EXPECT_EQ(DrawFieldMaterial(map->model, nullptr, c, &r[2], map), 1);
  EXPECT_TRUE(SubsetCalls().empty());
  FieldRenderState().pass_flags = FieldPass::Under;
  DrawFieldMaterial(map->model, nullptr, c, &r[2], map);
  EXPECT_TRUE(SubsetCalls().empty());
  // Clears the shared pass flags, which also lets the last draw show that the material does appear
  // in an ordinary pass.
  FieldRenderState().pass_flags = 0;
  DrawFieldMaterial(map->model, nullptr, c, &r[2], map);
  EXPECT_EQ(SubsetCalls(), (std::vector<std::string>{"Draw"}));
  sys::gfx::SetCallRecording(false);
}

TEST_P(FieldMaterials, SeeThroughWallsFadeWhileInTheWay) {
  const std::string path = Write("wall.x", FieldX({{"Wall", ""}}, 0));
  Write("wall.txt", "@material Wall @trans\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr);
  SMaterialDrawRecord& wall = Records(map->model)[0];
  ASSERT_EQ(wall.update, UpdateSeeThrough);
  ASSERT_EQ(wall.draw, DrawSeeThrough);
  // Loading a see-through material also marks the feature in the shared state, not only in its own
  // record.
  EXPECT_NE(FieldRenderState().features & MaterialFlag::Trans, 0u);
  // The wall stands between the eye and the looked-at point.
  const float eye[3] = {0.5f, 0.5f, -10.0f}, behind[3] = {0.5f, 0.5f, 5.0f}, up[3] = {0, 1, 0};
  SetLookAt(eye, behind, up);
  UpdateAllModels(map, 0.1);
  // Opacity moves by 2 per second: 1.0 - 0.1 x 2 = 0.8.
  EXPECT_FLOAT_EQ(wall.extension->work_scale2, 0.8f);
  EXPECT_EQ(wall.blend, 9) << "drawn with the alpha class while faded";
  // Ten more steps would take the value to -1.2, so reaching 0.4 shows the lower limit holds. The
  // text gives "@trans" no number, which makes 0.4 the default.
  for (int i = 0; i < 10; ++i) UpdateAllModels(map, 0.1);
  EXPECT_FLOAT_EQ(wall.extension->work_scale2, 0.4f) << "down to trans_alpha";
  // The vertices carry the opacity in their colour's alpha (a colour was
  // added to the mesh by the preparation).
  ID3DXMesh* mesh = static_cast<MeshContainer*>(map->model->object->root->pMeshContainer)->DrawnMesh();
  const int colour = mesh->FindElement(D3DDECLUSAGE_COLOR, 0);
  // The index is used on the declaration below, so a missing colour element must stop the test
  // here.
  ASSERT_GE(colour, 0);
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  mesh->GetDeclaration(decl);
  void* data = nullptr;
  ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
  std::uint32_t c = 0;
  // Reads vertex 0. No draw has been made in this test, so the opacity was written by the update.
  std::memcpy(&c, static_cast<const unsigned char*>(data) + decl[colour].Offset, 4);
  mesh->UnlockVertexBuffer();
  EXPECT_EQ(c, 0x66FFFFFFu) << "0.4 x 255, white kept";
  // Looking at a point in front of it: back to opaque at the same pace.
  const float before[3] = {0.5f, 0.5f, -5.0f};
  SetLookAt(eye, before, up);
  UpdateAllModels(map, 0.25);
  // 0.4 + 0.25 x 2 = 0.9. The blend stays 9 until the wall is fully opaque.
  EXPECT_FLOAT_EQ(wall.extension->work_scale2, 0.9f);
  EXPECT_EQ(wall.blend, 9);
  UpdateAllModels(map, 0.25);
  // The next step would give 1.4 and is held at 1.0; only then does the blend go back to 1.
  EXPECT_EQ(wall.extension->work_scale2, 1.0f);
  EXPECT_EQ(wall.blend, 1);
}

TEST_P(FieldMaterials, ScrollMatricesAndLightFacingNormals) {
  const float speed[2] = {0.75f, -0.5f};
  D3DXMATRIX m;
  // Only the fraction of speed x time is kept, so the offset stays small however long the scene
  // runs. It goes in the third row, where a two-dimensional texture transform takes its
  // translation.
  ScrollTextureMatrix(&m, speed, false, false, 3.0);
  EXPECT_FLOAT_EQ(m._31, 0.25f) << "frac(2.25)";
  EXPECT_FLOAT_EQ(m._32, -0.5f) << "frac(-1.5) truncates toward zero";
  EXPECT_EQ(m._11, 1.0f);
  EXPECT_EQ(m._22, 1.0f);
  // The first switch adds a scale and a turn. The angle is 0.0628 even at time 0, so _11 is 0.6 x
  // 0.998 = 0.599 and not a plain 0.6.
  ScrollTextureMatrix(&m, speed, true, false, 0.0);
  EXPECT_NEAR(m._11, 0.6f * std::cos(0.06283186f), 1e-6f);
  EXPECT_NEAR(m._22, 0.5f * std::cos(0.06283186f), 1e-6f);
  // The second switch changes the scale of _11 from 0.6 to 0.98 and leaves the angle alone.
  ScrollTextureMatrix(&m, speed, true, true, 0.0);
  EXPECT_NEAR(m._11, 0.98f * std::cos(0.06283186f), 1e-6f);

  // A NormalLight material turns its normals to face light 0.
  const std::string path = Write("lit.x", FieldX({{"Lit", ""}, {"Plain", ""}}, 0));
  Write("lit.txt", "@material Lit @normal_light\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr);
  auto& r = Records(map->model);
  MeshContainer* c = static_cast<MeshContainer*>(map->model->object->root->pMeshContainer);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  // The light shines straight down, so a normal that faces it is the reversed direction, (0,1,0).
  light.Direction = {0.0f, -1.0f, 0.0f};
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  // Drawing rewrites the normals in the vertex buffer, which both materials share. Plain is drawn
  // as well, to show that its vertices 4 to 7 are left as loaded, facing -z.
  DrawFieldMaterial(map->model, nullptr, c, &r[0], map);
  DrawFieldMaterial(map->model, nullptr, c, &r[1], map);
  EXPECT_EQ(r[0].light_cache.y, 1.0f);
  ID3DXMesh* mesh = c->DrawnMesh();
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  mesh->GetDeclaration(decl);
  const int normal = decl[mesh->FindElement(D3DDECLUSAGE_NORMAL, 0)].Offset;
  void* data = nullptr;
  ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
  float lit[3], plain[3];
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::memcpy(lit, bytes + normal, sizeof lit);                                       // vertex 0: Lit
  std::memcpy(plain, bytes + 4 * mesh->GetNumBytesPerVertex() + normal, sizeof plain);  // vertex 4: Plain
  mesh->UnlockVertexBuffer();
  EXPECT_EQ(lit[1], 1.0f);
  EXPECT_EQ(plain[2], -1.0f) << "other materials keep theirs";
}

TEST_P(FieldMaterials, TracedMaterialsTurnTowardTheCameraWhileDrawn) {
  const std::string path = Write("trace.x", FieldX({{"Sign", ""}}, 0));
  Write("trace.txt", "@material Sign @trace 0 1 0\n");
  CFieldMap* map = LoadField(path);
  ASSERT_NE(map->model, nullptr);
  auto& r = Records(map->model);
  ASSERT_NE(r[0].flags & MaterialFlag::TraceY, 0u) << std::hex << r[0].flags;
  MeshContainer* c = static_cast<MeshContainer*>(map->model->object->root->pMeshContainer);
  // The camera looks along +x: the sign is drawn turned about y.
  const float eye[3] = {-5.0f, 0.0f, 0.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // Set before recording starts, so this call is not counted among the world transforms below.
  SetDeviceTransform(D3DTS_WORLD, &identity);
  sys::gfx::SetCallRecording(true);
  sys::gfx::TakeCallLog();
  DrawFieldMaterial(map->model, nullptr, c, &r[0], map);
  int worlds = 0;
  // 256 is D3DTS_WORLD. Each comparison adds 0 or 1, so the sum is the number of world changes.
  for (const std::string& line : sys::gfx::TakeCallLog()) worlds += line.rfind("SetTransform(256", 0) == 0;
  sys::gfx::SetCallRecording(false);
  EXPECT_EQ(worlds, 2) << "turned, then put back";
  // The application's own copy of the world matrix has to return as well. A quarter turn about y
  // left in place would show as _11 near 0 and _13 near 1 or -1.
  EXPECT_EQ(g_d3dApp->world._11, 1.0f);
  EXPECT_EQ(g_d3dApp->world._13, 0.0f);
}

// The TEST_P bodies run only through an instantiation; this one runs them on the Null backend.
INSTANTIATE_TEST_SUITE_P(Null, FieldMaterials, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
