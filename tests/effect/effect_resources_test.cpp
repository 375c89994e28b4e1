// The effect loaders: texture names and paths, shared textures, the reduced
// load divisor, the image format table, effect meshes, the resource record,
// and the alpha and gradient re-colouring of a model.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "effect/engine/effect_resources.h"
#include "platform/shell_settings.h"
#include "render/d3d_object.h"
#include "render/mesh_hierarchy.h"
#include "render/texture.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "tests/effect/effect_fixture.h"
#include "tests/render/field/field_fixture.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"
#include "tests/sys/scoped_env.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

bool EndsWith(const std::string& s, const std::string& tail) {
  // The length is compared first: with a tail longer than s the unsigned subtraction would wrap
  // around.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string SourceFile(const std::string& relative) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // so the test fails later, when the loader gets it.
  std::ifstream in(testsupport::source_path(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test an empty temporary folder as the program's data folder, so the loaders find just
// what the test writes there. FieldReduce is a global that outlives a test, so SetUp saves it and
// TearDown puts it back.
class EffectResourcesTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    savedReduce = FieldReduce;
  }
  void TearDown() override {
    FieldReduce = savedReduce;
    rendertest::AppTest::TearDown();
  }
  testsupport::TempDir dir;
  // Must stay below dir: members are built in the order they are declared, and this one takes the
  // path of that folder.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  int savedReduce = 0;
};

TEST_P(EffectResourcesTest, TextureNamesBecomePathsUnlessTheyAreOne) {
  EXPECT_TRUE(EndsWith(EffectTexturePath("x"), "bmp/effect/x.png")) << EffectTexturePath("x");
  // This name and the next are paths already, one from a leading backslash and one with a drive,
  // so neither folder nor extension is added.
  EXPECT_EQ(EffectTexturePath("\\a\\b.png"), "\\a\\b.png");
  EXPECT_EQ(EffectTexturePath("c:b.png"), "c:b.png");
  // Starts out as a made-up pointer that is not null, to show that a failed load clears it. It is
  // never followed.
  D3DTexture* none = reinterpret_cast<D3DTexture*>(0x1);
  EXPECT_FALSE(LoadEffectTexture(none, "missing"));
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(LoadEffectTexture(none, nullptr));
}

TEST_P(EffectResourcesTest, TheSameTextureTwiceIsOneObjectAndReducedLoadsUseTheDivisor) {
  rendertest::WritePng(dir, "bmp/effect/spark.png", 16, 16, rendertest::Solid(0xFF20A040u));
  FieldReduce = 2;
  D3DTexture* first = nullptr;
  D3DTexture* second = nullptr;
  ASSERT_TRUE(LoadEffectTexture(first, "spark")) << LinesText();
  // Back at 1 after the load, so that later textures of other kinds are not reduced too.
  EXPECT_EQ(TextureLoadDivisor, 1);
  EXPECT_EQ(first->width, 4u);  // 16 / 2^2
  ASSERT_TRUE(LoadEffectTexture(second, "spark"));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->refCount, 3) << "two users and the loader's own";
  CEffectResources resources;
  resources.textures = {first, second};
  const std::size_t before = TextureCount();
  resources.Clear();
  EXPECT_TRUE(resources.textures.empty());
  EXPECT_EQ(TextureCount(), before);
  // The list held the same texture twice and gave back one reference for each entry, 3 − 2 = 1.
  // The loader's own is left, which is why the texture is still listed and first may still be
  // read.
  EXPECT_EQ(first->refCount, 1);
}

TEST_P(EffectResourcesTest, ALoadedTextureIsKeptByNameUntilTheTextureListEnds) {
  rendertest::WritePng(dir, "bmp/effect/glint.png", 8, 8, rendertest::Solid(0xFFFFFFFFu));
  D3DTexture* first = nullptr;
  ASSERT_TRUE(LoadEffectTexture(first, "glint"));
  first->Release();
  // Kept after its last user let go: the same texture, not a new one.
  const std::size_t count = TextureCount();
  D3DTexture* again = nullptr;
  ASSERT_TRUE(LoadEffectTexture(again, "glint"));
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->refCount, 2);
  EXPECT_EQ(TextureCount(), count);
  // Released by more users than took it: a listed texture is handed out.
  again->Release();
  // The count was 2, so the second release gives away the loader's own reference. The loader still
  // knows the name and must not hand out the texture that went with it.
  again->Release();
  D3DTexture* next = nullptr;
  ASSERT_TRUE(LoadEffectTexture(next, "glint"));
  EXPECT_TRUE(TextureListed(next));
  next->Release();
  // The list's end (the device's) drops what was kept.
  ReleaseAllTextures();
  EXPECT_EQ(TextureCount(), 0u);
  ASSERT_TRUE(LoadEffectTexture(next, "glint"));
  EXPECT_TRUE(TextureListed(next));
  // A fresh load after the list has ended: one reference for this caller and one for the loader
  // again.
  EXPECT_EQ(next->refCount, 2);
  next->Release();
}

TEST_P(EffectResourcesTest, ANameThatDidNotLoadIsNotLookedForAgainUntilTheTextureListEnds) {
  D3DTexture* t = nullptr;
  EXPECT_FALSE(LoadEffectTexture(t, "late"));
  // The first failure leaves its lines in the log. A second search would add more, so an unchanged
  // text shows that none was made.
  const std::string once = LinesText();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(LoadEffectTexture(t, "late"));
  EXPECT_EQ(LinesText(), once) << "no second search";
  // Written afterwards: found once the list has ended (the device's end).
  rendertest::WritePng(dir, "bmp/effect/late.png", 8, 8, rendertest::Solid(0xFFFFFFFFu));
  // The file exists by now, yet the remembered miss still answers. Only the end of the texture
  // list makes the loader look again.
  EXPECT_FALSE(LoadEffectTexture(t, "late"));
  ReleaseAllTextures();
  ASSERT_TRUE(LoadEffectTexture(t, "late")) << LinesText();
  EXPECT_EQ(t->width, 8u);
  t->Release();
}

TEST(EffectImageFormat, OneTableOverDisplayAndImageFormats) {
  struct Row {
    std::vector<D3DFORMAT> displays;
    std::vector<D3DFORMAT> images;
    D3DFORMAT result;
  };
  const std::vector<D3DFORMAT> wide = {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8,
                                       D3DFMT_X8B8G8R8};
  const std::vector<D3DFORMAT> narrow = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                                         D3DFMT_X4R4G4B4};
  // On a wide display deep and palette images become 32-bit with alpha. On a narrow one the image
  // decides: without alpha it becomes 5-6-5, with alpha 4-4-4-4, and a plain palette 1-5-5-5. The
  // last row shows that palette images turn into 32-bit for displays that are in neither group.
  const std::vector<Row> rows = {
      {wide, {D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16, D3DFMT_A8P8, D3DFMT_P8}, D3DFMT_A8R8G8B8},
      {narrow, {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_X8B8G8R8}, D3DFMT_R5G6B5},
      {narrow,
       {D3DFMT_A8R8G8B8, D3DFMT_A2B10G10R10, D3DFMT_A8B8G8R8, D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16, D3DFMT_A8P8},
       D3DFMT_A4R4G4B4},
      {narrow, {D3DFMT_P8}, D3DFMT_A1R5G5B5},
      {{D3DFMT_UNKNOWN, D3DFMT_A16B16G16R16}, {D3DFMT_A8P8, D3DFMT_P8}, D3DFMT_A8R8G8B8},
  };
  for (const Row& row : rows) {
    // Every display of a row is paired with every image of it, so one row stands for up to 30
    // pairs.
    for (D3DFORMAT d : row.displays) {
      for (D3DFORMAT i : row.images) EXPECT_EQ(MapEffectImageFormat(d, i), row.result) << d << " " << i;
    }
  }
  // Every other pair keeps the image's own format.
  EXPECT_EQ(MapEffectImageFormat(D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8), D3DFMT_A8R8G8B8);
  EXPECT_EQ(MapEffectImageFormat(D3DFMT_R5G6B5, D3DFMT_DXT1), D3DFMT_DXT1);
  EXPECT_EQ(MapEffectImageFormat(D3DFMT_UNKNOWN, D3DFMT_X8R8G8B8), D3DFMT_X8R8G8B8);
  EXPECT_EQ(EffectImageFormatFromBytes("not a picture", 13, D3DFMT_X8R8G8B8), D3DFMT_UNKNOWN);
  EXPECT_EQ(EffectImageFormatFromBytes(nullptr, 0, D3DFMT_X8R8G8B8), D3DFMT_UNKNOWN);
}

TEST_P(EffectResourcesTest, ImageInfoReadsTheFileOfTheDataFolders) {
  const std::string png = rendertest::WritePng(dir, "bmp/effect/info.png", 8, 8, rendertest::Solid(0x80FFFFFFu));
  EXPECT_EQ(GetEffectImageInfo(png.c_str()), D3DFMT_A8R8G8B8);
  EXPECT_EQ(GetEffectImageInfo((dir.path() / "missing.png").string().c_str()), D3DFMT_UNKNOWN);
}

TEST_P(EffectResourcesTest, MeshesLoadFromEitherFolderAndShareByKey) {
  dir.write("mesh/enemy/cube.x", SourceFile("data/render/x/cube.x"));
  rendertest::WritePng(dir, "mesh/enemy/cube.png", 8, 8, rendertest::Solid(0xFF336699u));
  D3DObject* first = nullptr;
  D3DObject* second = nullptr;
  ASSERT_TRUE(LoadEffectMesh(first, "cube", "crate")) << LinesText();
  EXPECT_EQ(TextureLoadDivisor, 1);
  ASSERT_TRUE(LoadEffectMesh(second, "cube", "crate"));
  EXPECT_EQ(first, second);
  // Two users and no third reference: unlike the textures, a mesh is not kept by its loader.
  EXPECT_EQ(first->refCount.load(), 2);
  D3DObject* missing = reinterpret_cast<D3DObject*>(0x1);
  EXPECT_FALSE(LoadEffectMesh(missing, "nothing", nullptr));
  EXPECT_EQ(missing, nullptr);
  CEffectResources resources;
  resources.meshes = {first, second};
  resources.Destroy();
  // Both entries gave back their reference, which was the last, and the key is free again.
  EXPECT_EQ(FindD3DObject("crate"), nullptr);
}

// Alpha bytes of every vertex colour of the model, with the vertex heights.
std::vector<std::pair<float, int>> Alphas(const EffectFieldModel& model) {
  std::vector<std::pair<float, int>> out;
  // The callback is a plain function, so the list goes through its argument pointer.
  ForEachMeshContainer(
      model.Root(),
      [](MeshContainer* c, void* argument) -> HRESULT {
        auto* list = static_cast<std::vector<std::pair<float, int>>*>(argument);
        ID3DXMesh* mesh = c->DrawnMesh();
        const int colour = mesh->FindElement(D3DDECLUSAGE_COLOR, 0);
        // A mesh without a colour element is passed over. Returning S_OK lets the walk go on to
        // the next one.
        if (colour < 0) return S_OK;
        D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
        mesh->GetDeclaration(decl);
        std::uint8_t* v = nullptr;
        mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
        for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
          const std::uint8_t* vertex = v + static_cast<std::size_t>(i) * mesh->GetNumBytesPerVertex();
          float p[3];
          // The position is taken from the first 12 bytes of a vertex, and p[1] is its height.
          std::memcpy(p, vertex, sizeof p);
          // A D3DCOLOR lies in memory as blue, green, red, alpha, so the alpha is byte 3 of the
          // element.
          list->push_back({p[1], vertex[decl[colour].Offset + 3]});
        }
        mesh->UnlockVertexBuffer();
        return S_OK;
      },
      &out);
  return out;
}

// A field of two upright quads, 0..1 and 0..2 high, so the bounds span the
// whole model rather than one mesh part.
std::string TwoQuadField() {
  fieldtest::Quad low{"Low", "", false, 0.0f};
  fieldtest::Quad high{"High", "", false, 0.0f};
  high.size = 2.0f;
  return fieldtest::FieldX({low, high}, 3.0f);
}

TEST_P(EffectResourcesTest, AGradientScalesTheStoredAlphaFromBottomToTop) {
  dir.write("mesh/map/glow.x", TwoQuadField());
  // The material-extension text beside the field is read with it.
  dir.write("mesh/map/glow.txt", "@material High @layer 2\n");
  const std::size_t before = FieldMapCount();
  EffectFieldModel model;
  ASSERT_TRUE(LoadEffectFieldModel(model, "glow", 22, false)) << LinesText();
  ASSERT_NE(model.Root(), nullptr);
  EXPECT_EQ(FindFieldMap((dir.path() / "mesh/map/glow.x").string().c_str()), model.map);
  // Finding the map by its path, as the line above does, adds no reference.
  EXPECT_EQ(model.map->ref_count, 1);
  const auto* records = MaterialRecords(static_cast<MeshContainer*>(model.Root()->pMeshContainer));
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].layer, 0);
  EXPECT_EQ((*records)[1].layer, 2) << "the text beside the field was not read";
  EXPECT_EQ(model.boundsMin[1], 0.0f);
  EXPECT_EQ(model.boundsMax[1], 2.0f);
  model.SetGradient(0.2f, 1.0f);
  EXPECT_EQ(model.axis, 1);
  const auto alphas = Alphas(model);
  ASSERT_EQ(alphas.size(), 8u);
  int bottom = 0, top = 0;
  for (const auto& [y, alpha] : alphas) {
    // The height is turned into a share of the bounds and then into the range from 0.2 to 1.0. At
    // y = 1 that is 0.5 × 0.8 + 0.2 = 0.6, an alpha of 153; the ends get 51 and 255.
    const int expected = static_cast<int>(255.0f * (y / 2.0f * 0.8f + 0.2f));
    EXPECT_NEAR(alpha, expected, 1) << y;
    if (y == 0.0f) {
      EXPECT_NEAR(alpha, 51, 1);
      ++bottom;
    }
    if (y == 2.0f) {
      EXPECT_EQ(alpha, 255);
      ++top;
    }
  }
  // Both quads stand on y = 0, which makes four lower corners. Only the taller one reaches 2, and
  // the other two vertices are at y = 1.
  EXPECT_EQ(bottom, 4);
  EXPECT_EQ(top, 2);
  // A plain alpha replaces the gradient.
  model.SetAlpha(0.5f);
  // Worked out from the stored alpha, not from what the gradient left: halving that would give 25
  // at the bottom, not 127.
  for (const auto& [y, alpha] : Alphas(model)) EXPECT_NEAR(alpha, 127, 1) << y;

  // A second holder shares the field map with one more reference; an
  // unshared one loads its own; releasing drops exactly one reference.
  {
    // Both holders end with this block, and their destructors let go of the maps, which the counts
    // after it rely on.
    EffectFieldModel shared, own;
    ASSERT_TRUE(LoadEffectFieldModel(shared, "glow", 22, false));
    EXPECT_EQ(shared.map, model.map);
    EXPECT_EQ(model.map->ref_count, 2);
    ASSERT_TRUE(LoadEffectFieldModel(own, "glow", 22, true));
    EXPECT_NE(own.map, model.map);
    EXPECT_EQ(model.map->ref_count, 2);
  }
  EXPECT_EQ(model.map->ref_count, 1);
  // The unshared map went with its only holder, so just the first one is left.
  EXPECT_EQ(FieldMapCount(), before + 1);
  EffectFieldModel missing;
  EXPECT_FALSE(LoadEffectFieldModel(missing, "nothing", 22, false));
  EXPECT_EQ(missing.map, nullptr);
  EXPECT_EQ(FieldMapCount(), before + 1);  // the failed map is gone again
  // Loading another name into a holder lets go of the map it held.
  EXPECT_FALSE(LoadEffectFieldModel(model, "nothing", 22, false));
  // The earlier map is let go of even though the new one fails, so the holder ends up empty and
  // not with the old field.
  EXPECT_EQ(model.map, nullptr);
  EXPECT_EQ(FieldMapCount(), before);
}

TEST_P(EffectResourcesTest, AFlatModelGetsTheLowAlphaEverywhere) {
  dir.write("mesh/map/glow.x", TwoQuadField());
  EffectFieldModel model;
  ASSERT_TRUE(LoadEffectFieldModel(model, "glow", 22, true));
  // Set by hand to reach the case where the height's share would be a division by zero. The low
  // alpha is used instead: 0.4 × 255 = 102.
  model.boundsMax[1] = model.boundsMin[1];  // no extent along y
  model.SetGradient(0.4f, 1.0f);
  const auto alphas = Alphas(model);
  ASSERT_FALSE(alphas.empty());
  for (const auto& [y, alpha] : alphas) EXPECT_NEAR(alpha, 102, 1) << y;
}

INSTANTIATE_TEST_SUITE_P(Null, EffectResourcesTest, ::testing::Values(sys::gfx::Backend::Null),
                         rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
