// Loading X files into frames and mesh containers: the fixtures against
// their manifests in both encodings, material names and textures, the
// program's own templates, refused meshes and files, and the operations on
// a loaded tree (alpha, bone binding, frame search, copies).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/shell_settings.h"
#include "render/d3d_object.h"
#include "render/mesh_hierarchy.h"
#include "render/render_state.h"
#include "render/skinning.h"
#include "render/texture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/render/x_fixture.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using xtest::ObjectHolder;

// The manifest is checked against the text form only; the binary form is then held to the same
// dump as the text form, so a difference in either reader shows up. Both holders end with each
// pass of the loop.
TEST(MeshLoad, FixturesMatchTheirManifestsInBothEncodings) {
  testsupport::LogCapture log;
  for (const char* name : {"cube", "strip", "materials", "unnamed", "bad_templates", "walker"}) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name) + ".x";
    ObjectHolder text, binary;
    ASSERT_EQ(xtest::Load(xtest::TextPath(file), &text), S_OK) << log.utf8();
    ASSERT_EQ(xtest::Load(xtest::BinaryPath(file), &binary), S_OK) << log.utf8();
    const std::string manifest = xtest::ReadFile(xtest::TextPath(std::string(name) + ".manifest"));
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(xtest::Describe(*text), manifest);
    EXPECT_EQ(xtest::Dump(*binary), xtest::Dump(*text));
  }
  // The holders are gone by now, so a count above zero would mean a reference or container left
  // behind by one of the loads.
  EXPECT_EQ(D3DObjectCount(), 0u);
  EXPECT_EQ(MeshContainerCount(), 0u);
}

TEST(MeshLoad, MeshesAreBuiltAsD3DXBuildsThem) {
  ObjectHolder cube;
  ASSERT_EQ(xtest::Load(xtest::TextPath("cube.x"), &cube), S_OK);
  MeshContainer* box = xtest::ContainerOf(*cube, "Box");
  ASSERT_NE(box, nullptr);
  ID3DXMesh* mesh = box->DrawnMesh();
  EXPECT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
  // Each side's normal splits the corners: the copies come after the eight
  // positions, and each copy keeps its position and texture coordinate.
  const float* v = nullptr;
  // The lock call wants a plain void pointer to fill in. The casts drop the const for the call
  // only, and the data is just read, as the lock flag promises.
  mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<float**>(&v)));
  // Counted in floats, not bytes: three for the position, three for the normal and two for the
  // texture coordinate, as the FVF above lays them out.
  const int stride = 8;
  for (int i = 0; i < 24; ++i) {
    const float* p = v + i * stride;
    EXPECT_EQ(std::fabs(p[0]), 0.5f);
    // For a unit normal the absolute parts add up to 1 only if it lies along an axis. An averaged
    // corner normal of 0.577 in each part would give about 1.73.
    EXPECT_EQ(std::fabs(p[3]) + std::fabs(p[4]) + std::fabs(p[5]), 1.0f) << "normal of vertex " << i;
  }
  // Vertex 0 is used by the front (normal -z) first.
  EXPECT_EQ(v[5], -1.0f);
  mesh->UnlockVertexBuffer();
  DWORD n = 0;
  // The call with a null table only reports the number of ranges. It has to be one before the
  // second call, since there is room for a single range.
  mesh->GetAttributeTable(nullptr, &n);
  ASSERT_EQ(n, 1u);
  D3DXATTRIBUTERANGE range{};
  mesh->GetAttributeTable(&range, &n);
  EXPECT_EQ(range.FaceCount, 12u);
  EXPECT_EQ(range.VertexStart, 0u);
  EXPECT_EQ(range.VertexCount, 24u);
  // A closed cube: every face has three neighbours.
  ASSERT_EQ(box->adjacencyStore.size(), 36u);
  // An edge without a neighbour is marked 0xFFFFFFFF, so any value below 12 names a real face.
  for (DWORD a : box->adjacencyStore) EXPECT_LT(a, 12u);
  // Materials: ambient follows diffuse.
  EXPECT_EQ(box->pMaterials[0].MatD3D.Ambient.r, 1.0f);
  EXPECT_EQ(box->pMaterials[0].MatD3D.Power, 10.0f);
  EXPECT_EQ(box->pMaterials[0].MatD3D.Specular.g, 0.5f);
}

// A mesh with its own vertex colours, written for the test.
std::string ColouredTriangle() {
  // Each colour entry is a vertex index followed by red, green, blue and alpha. Vertex 0 has
  // fractional parts and vertex 2 is wholly zero, which covers rounding and an alpha that no
  // scaling can change.
  return "xof 0303txt 0032\nFrame F { Mesh Tri {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 1; 3;0,1,2;;\n"
         " MeshVertexColors { 3; 0; 0.0;0.5;1.0;0.75;;, 1; 1;1;1;1;;, 2; 0;0;0;0;;; }\n"
         " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n} }\n";
}

// Reads the packed colour of each vertex in vertex order, as 0xAARRGGBB. Offset and stride come
// from the mesh's own declaration, so it works wherever the colour element sits, also in meshes
// that have no FVF form.
std::vector<std::uint32_t> Colours(ID3DXMesh* mesh) {
  const int element = mesh->FindElement(D3DDECLUSAGE_COLOR, 0);
  EXPECT_GE(element, 0);
  // A failed EXPECT does not leave the function, so a mesh without colours has to stop here before
  // -1 is used as an index into the declaration.
  if (element < 0) return {};
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  mesh->GetDeclaration(decl);
  const std::uint8_t* v = nullptr;
  mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<std::uint8_t**>(&v)));
  std::vector<std::uint32_t> out(mesh->GetNumVertices());
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::memcpy(&out[i], v + i * mesh->GetNumBytesPerVertex() + decl[element].Offset, 4);
  }
  mesh->UnlockVertexBuffer();
  return out;
}

// Material names, textures and flags: which file, which container, what it
// must end up with ("" for no texture).
struct MaterialCase {
  const char* file;
  const char* frame;
  // Counts from 0 among the containers of the named frame.
  int container;
  // The three lists run in parallel, one entry per material, and the length of this one is the
  // number of materials expected.
  std::vector<const char*> names;  // null: no name
  // Bare file names; the test puts the temporary folder in front before it compares.
  std::vector<const char*> textures;
  // In the cases below a flag of 1 goes only with the texture whose file name begins with "@".
  std::vector<DWORD> flags;
};

class MaterialNames : public rendertest::AppTest {};

TEST_P(MaterialNames, ComeFromTextureNamesMaterialObjectsAndNameObjects) {
  testsupport::TempDir dir;
  // X files and pictures share one folder, because textures are expected to be found beside the X
  // file.
  for (const char* f : {"materials.x", "unnamed.x"}) dir.write(f, xtest::ReadFile(xtest::TextPath(f)));
  for (const char* png : {"wall.png", "plain.png", "@glow.png", "moss.png"}) {
    rendertest::WritePng(dir, png, 4, 4, rendertest::Solid(0xFF808080u));
  }
  const std::vector<MaterialCase> cases = {
      {"materials.x", "Materials", 0, {"stone", "glass", nullptr, nullptr},
       {"wall.png", "", "plain.png", "@glow.png"}, {0, 0, 0, 1}},
      {"materials.x", "Materials", 1, {"Brick", "Moss"}, {"wall.png", "moss.png"}, {0, 0}},
      {"materials.x", "Materials", 2, {"First", "Second"}, {"", ""}, {0, 0}},
      {"materials.x", "Materials", 3, {"Only", "Q", "R"}, {"", "", ""}, {0, 0, 0}},
      {"materials.x", "Materials", 4, {"Single"}, {""}, {0}},
      {"materials.x", "Materials", 5, {"left", "right"}, {"plain.png", "plain.png"}, {0, 0}},
      {"unnamed.x", "Holder", 0, {"TopA", "TopB"}, {"", ""}, {0, 0}},
      {"unnamed.x", "Holder", 1, {"TopB"}, {""}, {0}},
  };
  ObjectHolder materials, unnamed;
  ASSERT_EQ(xtest::Load((dir.path() / "materials.x").string(), &materials), S_OK) << LinesText();
  ASSERT_EQ(xtest::Load((dir.path() / "unnamed.x").string(), &unnamed), S_OK) << LinesText();
  for (const MaterialCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " container " + std::to_string(c.container));
    const D3DObject& o = std::string(c.file) == "materials.x" ? *materials : *unnamed;
    MeshContainer* m = xtest::ContainerOf(o, c.frame, c.container);
    ASSERT_NE(m, nullptr);
    // Must hold before the loop, which uses the expected names to index the container's own lists.
    ASSERT_EQ(m->NumMaterials, c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      SCOPED_TRACE("material " + std::to_string(i));
      // A null name stands for a material that must have no name at all, which is not the same as
      // an empty one.
      if (c.names[i]) {
        ASSERT_TRUE(m->materialNames[i].has_value());
        EXPECT_EQ(*m->materialNames[i], c.names[i]);
      } else {
        EXPECT_FALSE(m->materialNames[i].has_value());
      }
      const std::string texture = c.textures[i];
      if (texture.empty()) {
        EXPECT_EQ(m->textures[i], nullptr);
      } else {
        ASSERT_NE(m->textures[i], nullptr);
        // Beside the X file, whatever folder the texture file name gave.
        EXPECT_EQ(std::string(m->textures[i]->path), (dir.path() / texture).string());
      }
      EXPECT_EQ(m->materialFlags[i], c.flags[i]);
    }
  }
  // Both meshes that name wall.png share one texture.
  EXPECT_EQ(xtest::ContainerOf(*materials, "Materials", 0)->textures[0],
            xtest::ContainerOf(*materials, "Materials", 1)->textures[0]);
}

// Every file is tried as text and as binary. A refusal must leave the pointer null and log from
// the inside out: the step that failed, then LoadObject and Load with the path. The counts at the
// end show that half-built objects were cleared away.
TEST_P(MaterialNames, RefusedMeshesFailTheLoadWithALogLine) {
  struct Case {
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"short_names.x", "D3DObjLoadUserData::LoadMeshChildData: E_FAIL"},
      {"patch.x", "AllocateHierarchy::CreateMeshContainer: E_FAIL"},
      {"pmesh.x", "AllocateHierarchy::CreateMeshContainer: E_FAIL"},
  };
  for (const Case& c : cases) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (binary ? " (binary)" : " (text)"));
      // Several cases expect the same line, so one left over from an earlier pass would hide a
      // missing one.
      lines.clear();
      const std::string path = binary ? xtest::BinaryPath(c.file) : xtest::TextPath(c.file);
      // A plain pointer instead of a holder: on failure it must stay null, and there is nothing to
      // release.
      D3DObject* o = nullptr;
      EXPECT_EQ(CreateD3DObject(&o, path.c_str(), 0), E_FAIL);
      EXPECT_EQ(o, nullptr);
      EXPECT_TRUE(Logged(c.line)) << LinesText();
      EXPECT_TRUE(Logged("D3DObject::LoadObject: E_FAIL \"" + path + "\"")) << LinesText();
      EXPECT_TRUE(Logged("D3DObject::Load: E_FAIL \"" + path + "\"")) << LinesText();
    }
  }
  EXPECT_EQ(D3DObjectCount(), 0u);
  EXPECT_EQ(MeshContainerCount(), 0u);
}

TEST_P(MaterialNames, TexturePathsLongerThanMaxPathAreNotCut) {
  testsupport::TempDir dir;
  // The two folder names alone make 301 characters, past the 260 of MAX_PATH, while each stays
  // within the usual limit of 255 for a single name.
  const std::string deep = std::string(150, 'a') + "/" + std::string(150, 'b');
  const std::string x = dir.write(deep + "/cube.x", xtest::ReadFile(xtest::TextPath("cube.x"))).string();
  ASSERT_GT(x.size(), 300u);
  std::filesystem::create_directories(dir.path() / deep);
  rendertest::WritePng(dir, deep + "/cube.png", 4, 4, rendertest::Solid(0xFF102030u));
  ObjectHolder cube;
  ASSERT_EQ(xtest::Load(x, &cube), S_OK) << LinesText();
  D3DTexture* t = xtest::ContainerOf(*cube, "Box")->textures[0];
  ASSERT_NE(t, nullptr) << LinesText();
  // The whole path is compared, so a cut anywhere in it, even one that still named some file,
  // would show.
  EXPECT_EQ(std::string(t->path), (dir.path() / deep / "cube.png").string());
}

// Tests of this suite defined further down are run too, because gtest pairs tests with values only
// when the run starts.
INSTANTIATE_TEST_SUITE_P(Null, MaterialNames, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

TEST_P(MaterialNames, AMeshWithoutAnFvfFormIsCopiedByItsDeclaration) {
  const int shaders = ShaderEnable;
  ShaderEnable = 1;
  ObjectHolder cube;
  ASSERT_EQ(xtest::Load(xtest::TextPath("cube.x"), &cube), S_OK);
  MeshContainer* box = xtest::ContainerOf(*cube, "Box");
  // On the shader path the colour goes after the texture coordinates: no
  // FVF says that.
  ASSERT_TRUE(PixelShader20PathUsable());
  // The cube has no vertex colours, so setting an alpha makes the mesh gain a colour element.
  ASSERT_EQ(box->SetAlpha(128), S_OK);
  EXPECT_EQ(box->DrawnMesh()->GetFVF(), 0u);
  // The 32 bytes of position, normal and texture coordinate plus 4 for the added colour.
  EXPECT_EQ(box->DrawnMesh()->GetNumBytesPerVertex(), 36u);
  // Off the shader path a copy still keeps every element.
  varune::graphic::auto_invert_texture01_t noShaders;
  // ShaderEnable is still 1 here; the object declared above is what turns the path off for the
  // rest of the test.
  ASSERT_FALSE(PixelShader20PathUsable());
  MeshContainer* copy = box->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->DrawnMesh()->GetNumBytesPerVertex(), 36u);
  // Equal sizes alone would not show that the colours were carried over, so the values are
  // compared as well.
  EXPECT_EQ(Colours(copy->DrawnMesh()), Colours(box->DrawnMesh()));
  AllocateHierarchy alloc(nullptr);
  // The clone belongs to the test and hangs on no frame, so nothing else would free it.
  alloc.DestroyMeshContainer(copy);
  ShaderEnable = shaders;
}

// Each case puts one wrong index or count into an otherwise valid one-triangle mesh, and the log
// must name the mesh and the numbers that disagree. Most of the wrong indices are just one past
// the end, such as vertex 3 of 3, where a check off by one would let them through.
TEST(MeshLoad, BadMeshDataIsRefusedWithALineSayingWhat) {
  struct Case {
    const char* what;
    // Only the body of the mesh; the loop wraps it in a frame and a mesh, both named M, which is
    // also the bone name in the last case.
    std::string mesh;
    const char* line;
  };
  const std::string tri = " 3; 0;0;0;, 1;0;0;, 0;1;0;;\n";
  const std::string material = "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }";
  const std::vector<Case> cases = {
      {"face vertex", tri + " 1; 3;0,1,3;;", "face 0 of mesh \"M\" uses vertex 3 of 3"},
      {"normal faces", tri + " 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; }",
       "mesh \"M\" has 1 faces and 2 normal faces"},
      {"normal index", tri + " 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; }",
       "normal face 0 of mesh \"M\" uses normal 1 of 1"},
      {"material index", tri + " 1; 3;0,1,2;; MeshMaterialList { 1; 1; 1;; " + material + " }",
       "face 0 of mesh \"M\" uses material 1 of 1"},
      {"material count", tri + " 1; 3;0,1,2;; MeshMaterialList { 2; 1; 0;; " + material + " }",
       "the material list of mesh \"M\" names 2 materials and holds 1"},
      {"bone vertex",
       tri + " 1; 3;0,1,2;; SkinWeights { \"M\"; 1; 7; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }",
       "bone \"M\" of mesh \"M\" weighs vertex 7 of 3"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("bad.x", "xof 0303txt 0032\nFrame M { Mesh M {\n" + c.mesh + "\n} }\n").string();
    // A new capture for each case, so a line logged for an earlier one cannot satisfy the check.
    testsupport::LogCapture log;
    D3DObject* o = nullptr;
    // Only failure as such is asked for here, without a particular code; the text of the log line
    // tells the cases apart.
    EXPECT_TRUE(FAILED(CreateD3DObject(&o, path.c_str(), 0)));
    EXPECT_TRUE(log.contains(std::string("X file: ") + c.line)) << log.utf8();
  }
  // A file's own template of the mesh GUID whose data runs short.
  const std::string path = dir.write("short.x", "xof 0303txt 0032\n"
                                                "template Few { <3D82AB44-62DA-11cf-AB39-0020AF71E433> DWORD n; }\n"
                                                "Frame F { Few M { 5; } }\n").string();
  testsupport::LogCapture log;
  D3DObject* o = nullptr;
  // The object holds nothing but the number 5, which is read as the vertex count with no vertices
  // behind it.
  EXPECT_EQ(CreateD3DObject(&o, path.c_str(), 0), D3DXFERR_BADVALUE);
  EXPECT_TRUE(log.contains("X file: mesh \"M\" is shorter than its counts")) << log.utf8();
  EXPECT_EQ(MeshContainerCount(), 0u);
}

TEST(MeshLoad, FramesRepeatedThroughReferencesAreBoundedByTheFileSize) {
  // Every frame refers twice to the one before: 2^40 frames if followed.
  std::string text = "xof 0303txt 0032\nFrame L0 { }\n";
  // The text grows by one line a step while the tree doubles: L1 holds two frames, L2 holds two of
  // L1 and so four of L0, and L3 eight of L0.
  for (int i = 1; i <= 40; ++i) {
    text += "Frame L" + std::to_string(i) + " { { L" + std::to_string(i - 1) + " } { L" + std::to_string(i - 1) +
            " } }\n";
  }
  testsupport::TempDir dir;
  const std::string path = dir.write("loop.x", text).string();
  testsupport::LogCapture log;
  D3DObject* o = nullptr;
  // The load has to give up with an error early on; following every reference would use up memory
  // and time long before L40 was complete.
  EXPECT_EQ(CreateD3DObject(&o, path.c_str(), 0), D3DXFERR_BADDATAREFERENCE);
  EXPECT_TRUE(log.contains("X file: more frames and meshes than the file can hold")) << log.utf8();
  EXPECT_TRUE(log.contains("AllocateHierarchy::LoadMaterialNames: D3DXFERR_BADDATAREFERENCE")) << log.utf8();
}

TEST(MeshLoad, ObjectTransformSetsTheBaseMatrix) {
  ObjectHolder cube;
  ASSERT_EQ(xtest::Load(xtest::TextPath("cube.x"), &cube), S_OK);
  D3DXMATRIX s, ry, rx, rz, t;
  D3DXMatrixScaling(&s, 2.0f, 2.0f, 2.0f);
  D3DXMatrixRotationY(&ry, 90.0f * 0.017453292f);
  D3DXMatrixRotationX(&rx, 0.0f);
  D3DXMatrixRotationZ(&rz, 0.0f);
  D3DXMatrixTranslation(&t, 1.0f, 2.0f, 3.0f);
  // Row vectors meet the factors from left to right: scale, then the turns about y, x and z, then
  // the translation. The turns about x and z are zero in this file but keep their place in the
  // product.
  const D3DXMATRIX expected = s * ry * rx * rz * t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(cube->baseMatrix(r, c), expected(r, c), 1e-6) << r << "," << c;
  }
  // Scale 2 and a quarter turn: x goes to -z, doubled; the translation last.
  D3DXVECTOR3 x(1.0f, 0.0f, 0.0f), out;
  D3DXVec3TransformCoord(&out, &x, &cube->baseMatrix);
  // Traced by hand: (1, 0, 0) doubles to (2, 0, 0), turns to (0, 0, -2) and moves by (1, 2, 3) to
  // (1, 2, 1).
  EXPECT_NEAR(out.x, 1.0f, 1e-5);
  EXPECT_NEAR(out.y, 2.0f, 1e-5);
  EXPECT_NEAR(out.z, 1.0f, 1e-5);
}

TEST(MeshLoad, MisfitOwnTemplatesAreIgnoredWithALogLineOrReadAsFarAsTheyGo) {
  testsupport::LogCapture log;
  ObjectHolder o;
  // Records that do not fit must not fail the load; they are only reported and skipped.
  ASSERT_EQ(xtest::Load(xtest::TextPath("bad_templates.x"), &o), S_OK) << log.utf8();
  EXPECT_TRUE(log.contains("D3DObjLoadUserData::LoadTopLevelData: object transform of 24 bytes ignored (36 needed)"))
      << log.utf8();
  EXPECT_TRUE(log.contains(
      "D3DObjLoadUserData::LoadTopLevelData: animation events of \"Walk\" ignored (68 bytes needed, 32 present)"))
      << log.utf8();
  // The short transform is dropped whole. Had its 24 bytes been applied in part, the base matrix
  // would no longer be the identity.
  EXPECT_TRUE(D3DXMatrixIsIdentity(&o->baseMatrix));
  EXPECT_EQ(o->eventTables, nullptr);
  // Names: the manifest has them ("Solo" of three, "Raw!" without its end).
  EXPECT_EQ(*xtest::ContainerOf(*o, "Misfits", 1)->materialNames[0], "Raw!");
}

TEST(MeshLoad, ACompressedFileIsRefusedWithOneLineNamingItsFormat) {
  testsupport::TempDir dir;
  // A 16-byte header naming the compressed format, then 40 filler bytes that are no real
  // compressed data.
  const std::string path = dir.write("packed.x", std::string("xof 0303tzip0032") + std::string(40, '\x11')).string();
  testsupport::LogCapture log;
  D3DObject* o = nullptr;
  EXPECT_EQ(CreateD3DObject(&o, path.c_str(), 0), D3DXFERR_BADFILETYPE);
  EXPECT_EQ(o, nullptr);
  const std::string text = log.utf8();
  const std::string line = "X file: compressed X file (\"tzip\") is not read";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // First and last occurrence coincide, so the format is named exactly once in the whole log.
  EXPECT_EQ(text.find("tzip"), text.rfind("tzip")) << text;
}

TEST(MeshLoad, SetAlphaScalesVertexAlphaAndRestoresItExactly) {
  ObjectHolder cube;
  ASSERT_EQ(xtest::Load(xtest::TextPath("cube.x"), &cube), S_OK);
  MeshContainer* box = xtest::ContainerOf(*cube, "Box");
  // The cube starts without vertex colours, so the first SetAlpha below has to add them.
  ASSERT_EQ(box->DrawnMesh()->FindElement(D3DDECLUSAGE_COLOR, 0), -1);
  struct Step {
    int alpha;
    std::uint32_t colour;
  };
  // Without colours: white is added first, then 255 x 128 / 255.
  for (const Step& s : {Step{128, 0x80FFFFFFu}, Step{255, 0xFFFFFFFFu}, Step{-5, 0x00FFFFFFu}, Step{300, 0xFFFFFFFFu}}) {
    SCOPED_TRACE(s.alpha);
    // Each step scales the stored alpha and not the result of the step before. Otherwise the 255
    // after 128 would stay at 0x80, and nothing could come back after the step that ends at 0.
    ASSERT_EQ(box->SetAlpha(s.alpha), S_OK);
    // The value kept is the clamped one: -5 becomes 0 and 300 becomes 255.
    EXPECT_EQ(box->alpha, static_cast<DWORD>(std::clamp(s.alpha, 0, 255)));
    for (std::uint32_t c : Colours(box->DrawnMesh())) EXPECT_EQ(c, s.colour);
  }
  // The other vertex data came along.
  EXPECT_EQ(box->DrawnMesh()->GetNumVertices(), 24u);
  EXPECT_NE(box->DrawnMesh()->FindElement(D3DDECLUSAGE_TEXCOORD, 0), -1);

  testsupport::TempDir dir;
  ObjectHolder tri;
  ASSERT_EQ(xtest::Load(dir.write("tri.x", ColouredTriangle()).string(), &tri), S_OK);
  MeshContainer* c = xtest::ContainerOf(*tri, "F");
  const std::vector<std::uint32_t> stored = Colours(c->DrawnMesh());
  // Parts are cut, not rounded: 0.75 x 255 = 191.25 gives 0xBF and 0.5 x 255 = 127.5 gives 0x7F.
  EXPECT_EQ(stored, (std::vector<std::uint32_t>{0xBF007FFFu, 0xFFFFFFFFu, 0x00000000u}));
  ASSERT_EQ(c->SetAlpha(128), S_OK);
  // Only alpha changes: 191 x 128 / 255 = 95.9 is cut to 0x5F, 255 becomes 0x80 and 0 stays 0.
  EXPECT_EQ(Colours(c->DrawnMesh()), (std::vector<std::uint32_t>{0x5F007FFFu, 0x80FFFFFFu, 0x00000000u}));
  // Alpha 0 wipes out the differences between the vertices in the drawn mesh, so the exact return
  // at 255 needs the file's own values to be kept elsewhere.
  ASSERT_EQ(c->SetAlpha(0), S_OK);
  ASSERT_EQ(c->SetAlpha(255), S_OK);
  EXPECT_EQ(Colours(c->DrawnMesh()), stored);
  // One call for a whole tree.
  int half = 128;
  // The walk hands the pointer on to the callback for each container, so half has to live until
  // the call returns.
  EXPECT_TRUE(ForEachMeshContainer(tri->root, SetMeshContainerAlpha, &half));
  EXPECT_EQ(c->alpha, 128u);
}

TEST(MeshLoad, BonesBindToFramesAndFramesAreFoundBySuffix) {
  ObjectHolder strip;
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &strip), S_OK);
  MeshContainer* c = xtest::ContainerOf(*strip, "Bip01");
  ASSERT_TRUE(c->Skinned());
  MeshFrame* hand = FindFrameBySuffix(strip->root, "hand");
  ASSERT_NE(hand, nullptr);
  EXPECT_STREQ(hand->Name, "Bip01_R_Hand");
  // Upper and lower case do not matter in the search.
  EXPECT_EQ(FindFrameBySuffix(strip->root, "R_HAND"), hand);
  EXPECT_STREQ(FindFrameBySuffix(strip->root, "pelvis")->Name, "Bip01_Pelvis");
  // An empty suffix fits every name, so the answer is the first frame looked at, the root.
  EXPECT_EQ(FindFrameBySuffix(strip->root, ""), strip->root);
  EXPECT_EQ(FindFrameBySuffix(strip->root, "Bip01_R_Hand_"), nullptr);
  ASSERT_EQ(c->boneMatrices.size(), 2u);
  // The container keeps pointers to the frames' combined matrices, not copies. A moved frame
  // therefore reaches the skinning without a new binding, but the frames must live as long as the
  // container uses them.
  EXPECT_EQ(c->boneMatrices[1], &hand->combined);

  // A bone whose name matches no frame fails the whole binding.
  delete[] hand->Name;
  const char renamed[] = "Elsewhere";
  // The frame owns its name as an array from new[], so the replacement is allocated the same way
  // and not freed here. The size includes the closing zero.
  hand->Name = new char[sizeof renamed];
  std::memcpy(hand->Name, renamed, sizeof renamed);
  EXPECT_EQ(BindBoneMatrices(strip->root), E_FAIL);
}

TEST(MeshLoad, ACopiedTreeChangesIndependentlyOfItsSource) {
  ObjectHolder strip;
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &strip), S_OK);
  // A dump of the source before anything is copied; comparing it again after the changes shows
  // whether the two trees share any data the dump covers.
  const std::string before = xtest::Dump(*strip);
  const std::size_t containers = MeshContainerCount();
  MeshFrame* copy = strip->root->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(MeshContainerCount(), containers + 1);
  // Gives the copy's bones the matrices of the copy's own frames, which the skinning below reads.
  ASSERT_EQ(BindBoneMatrices(copy), S_OK);
  auto* original = static_cast<MeshContainer*>(strip->root->pMeshContainer);
  auto* cloned = static_cast<MeshContainer*>(copy->pMeshContainer);
  EXPECT_NE(cloned->DrawnMesh(), original->DrawnMesh());
  EXPECT_NE(cloned->bindPoseMesh, original->bindPoseMesh);
  EXPECT_NE(cloned->pSkinInfo, original->pSkinInfo);
  EXPECT_EQ(cloned->attributeTable.size(), 1u);
  EXPECT_EQ(cloned->boneMatrices[1], &FindFrameBySuffix(copy, "hand")->combined);

  // Change the copy every way the program does.
  D3DXMatrixTranslation(&FindFrameBySuffix(copy, "hand")->TransformationMatrix, 5.0f, 0.0f, 0.0f);
  // This order matters: the combined matrices are worked out from the moved hand first, and only
  // then can the skinning read them through the bone pointers.
  UpdateFrameMatrices(copy, nullptr);
  ASSERT_EQ(SkinMeshContainerNow(cloned), S_OK);
  ASSERT_EQ(cloned->SetAlpha(10), S_OK);
  cloned->materialNames[0] = "Changed";
  EXPECT_EQ(xtest::Dump(*strip), before);

  AllocateHierarchy alloc(nullptr);
  // Frees the copied frames and, through the allocator, their containers, so the count returns to
  // what it was before the clone.
  D3DXFrameDestroy(copy, &alloc);
  EXPECT_EQ(MeshContainerCount(), containers);
}

TEST(MeshLoad, ShutdownTearsDownEveryObjectAndContainerAndTheHoldersReleaseThemLater) {
  D3DObject* a = nullptr;
  D3DObject* b = nullptr;
  ASSERT_EQ(CreateD3DObject(&a, xtest::TextPath("cube.x").c_str(), 0), S_OK);
  ASSERT_EQ(CreateD3DObject(&b, xtest::TextPath("strip.x").c_str(), 0), S_OK);
  // A second holder of the strip, paid back by the second b->Release() at the end.
  b->AddRef();
  EXPECT_EQ(FindD3DObject("STRIP.X"), b);
  // A copied tree that belongs to no object. It adds a third container but no third object, so the
  // shutdown cannot find it by going through the objects alone.
  MeshFrame* orphan = a->root->Clone();
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(D3DObjectCount(), 2u);
  EXPECT_EQ(MeshContainerCount(), 3u);
  ShutdownMeshes();
  EXPECT_EQ(MeshContainerCount(), 0u);
  // The object itself outlives the shutdown, emptied of its tree, so that holders can still
  // release it without touching freed frames.
  EXPECT_EQ(a->root, nullptr);
  EXPECT_EQ(FindD3DObject("STRIP.X"), nullptr) << "an emptied object is found no more";
  // Their holders let go later (a field map, a model after the device).
  EXPECT_EQ(D3DObjectCount(), 2u);
  a->Release();
  b->Release();
  b->Release();
  EXPECT_EQ(D3DObjectCount(), 0u);
  // The orphan's frames remain; their containers went with the shutdown.
  orphan->pMeshContainer = nullptr;
  for (MeshFrame* f = orphan; f;) {
    // The child is read and unhooked before the delete, so deleting a frame cannot reach the one
    // the loop visits next. The walk follows first children only and does not look at siblings.
    MeshFrame* child = f->FirstChild();
    f->pFrameFirstChild = nullptr;
    delete f;
    f = child;
  }
}

}  // namespace VARUNE_TEST_NS
