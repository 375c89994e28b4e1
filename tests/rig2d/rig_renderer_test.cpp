// The renderer's start-up checks, its mask layout and grouping, and the
// command-buffer rotation, on the recording device.
#include "rig2d/framework/rig_renderer_d3d9.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>

#include "rig2d/framework/rig_clipping.h"
#include "tests/rig2d/rig_renderer_fixture.h"

namespace rigtest {
namespace VARUNE_TEST_NS {

using rig2d::Rendering::RigClippingContext;
using rig2d::Rendering::RigClippingManager_DX9;
using rig2d::Rendering::RigRenderer;

class RigRendererSetupTest : public RigRendererTest {};

TEST_P(RigRendererSetupTest, InitialisationNeedsTheSettingsAndMakesAtLeastOneMaskTexture) {
  rig2d::RigModel* model = Model(M3());
  ASSERT_NE(model, nullptr);
  {
    Renderer renderer;
    renderer.InitializeRenderer(model, 1);
    EXPECT_EQ(framework.log(), "[RIG][E]ContextNum has not been set.\n");
    EXPECT_EQ(renderer.GetModel(), nullptr);
  }
  framework.clear();
  {
    Renderer::SetConstantSettings(1, nullptr);
    Renderer renderer;
    renderer.InitializeRenderer(model, 1);
    EXPECT_EQ(framework.log(), "[RIG][E]Device has not been set.\n");
  }
  framework.clear();
  Start();
  for (int count : {0, -3}) {
    Renderer renderer;
    renderer.InitializeRenderer(model, count);
    EXPECT_EQ(framework.log(),
              "[RIG][W]The number of render textures must be an integer greater than or equal to 1. Set the number "
              "of render textures to 1.\n");
    framework.clear();
    EXPECT_EQ(renderer.GetModel(), model);
    ASSERT_NE(renderer.GetClippingManager(), nullptr);
    EXPECT_EQ(renderer.GetClippingManager()->GetRenderTextureCount(), 1);
    ASSERT_NE(renderer.GetMaskFrame(0, 0), nullptr);
    EXPECT_EQ(renderer.GetMaskFrame(0, 1), nullptr);
    EXPECT_EQ(renderer.GetMaskFrame(0, 0)->GetBufferWidth(), 256u);
  }
  // A model without masks has no clipping manager and no frames.
  Renderer plain;
  plain.InitializeRendererSingle(Model(M1()));
  EXPECT_EQ(plain.GetClippingManager(), nullptr);
  EXPECT_EQ(plain.GetMaskFrame(0, 0), nullptr);
  plain.DrawMeshGeneric(0, 6, 4, nullptr, nullptr, nullptr, 1.0f, 0, false);
  EXPECT_EQ(framework.log(), "[RIG][W]Use 'DrawMeshDX9' function\n");
}

TEST_P(RigRendererSetupTest, DrawablesWithTheSameMaskSetShareAContextWhateverTheOrder) {
  const int set35[] = {3, 5}, set53[] = {5, 3}, set3[] = {3};
  const int* masks[] = {nullptr, set35, set53, set3, nullptr};
  const int counts[] = {0, 2, 2, 1, 0};
  RigClippingManager_DX9 manager;
  rig2d::RigModel* model = Model(M1());
  manager.BuildContexts(*model, 5, masks, counts, 1);
  ASSERT_EQ(manager.GetClippingContextListForMask().GetSize(), 2);
  EXPECT_EQ(manager.GetClippingContextForDraw(0), nullptr);
  EXPECT_EQ(manager.GetClippingContextForDraw(1), manager.GetClippingContextForDraw(2));
  EXPECT_NE(manager.GetClippingContextForDraw(3), manager.GetClippingContextForDraw(1));
  EXPECT_EQ(manager.GetClippingContextForDraw(4), nullptr);
  const RigClippingContext* shared = manager.GetClippingContextForDraw(1);
  ASSERT_EQ(shared->_clippedDrawableIndexList->GetSize(), 2);
  EXPECT_EQ((*shared->_clippedDrawableIndexList)[0], 1);
  EXPECT_EQ((*shared->_clippedDrawableIndexList)[1], 2);

  // On M3: B and C share {A}; D has {A, E}.
  RigClippingManager_DX9 m3;
  rig2d::RigModel* model3 = Model(M3());
  m3.BuildContexts(*model3, model3->GetDrawableCount(), model3->GetDrawableMasks(),
                   model3->GetDrawableMaskCounts(), 1);
  EXPECT_EQ(m3.GetClippingContextListForMask().GetSize(), 2);
  EXPECT_EQ(m3.GetClippingContextForDraw(1), m3.GetClippingContextForDraw(2));
  EXPECT_NE(m3.GetClippingContextForDraw(3), m3.GetClippingContextForDraw(1));
}

// Layout: (buffer, channel, x, y, width, height) per context in order.
using Tile = std::tuple<int, int, float, float, float, float>;

TEST_P(RigRendererSetupTest, MaskSetsAreLaidOutOnChannelsAndTiles) {
  const float h = 0.5f, t = 0.33333334f;
  struct Case {
    int sets, textures;
    std::vector<Tile> tiles;  // empty: every context on channel 0 of texture 0 over the whole texture
    std::string log;
  };
  const std::vector<Case> cases = {
      {4, 1, {{0, 0, 0, 0, 1, 1}, {0, 1, 0, 0, 1, 1}, {0, 2, 0, 0, 1, 1}, {0, 3, 0, 0, 1, 1}}, ""},
      {5, 1, {{0, 0, 0, 0, h, 1}, {0, 0, h, 0, h, 1}, {0, 1, 0, 0, 1, 1}, {0, 2, 0, 0, 1, 1}, {0, 3, 0, 0, 1, 1}}, ""},
      {9, 2,
       {{0, 0, 0, 0, 1, 1}, {0, 1, 0, 0, h, 1}, {0, 1, h, 0, h, 1}, {0, 2, 0, 0, 1, 1}, {0, 3, 0, 0, 1, 1},
        {1, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 1, 1}, {1, 2, 0, 0, 1, 1}, {1, 3, 0, 0, 1, 1}},
       ""},
      {37, 1, {}, "[RIG][E]not supported mask count : 1\n[Details] render texture count : 1\n, mask count : 37\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sets) + " sets on " + std::to_string(c.textures));
    framework.clear();
    rig2d::RigModel* model = Model(MaskSets(c.sets));
    ASSERT_NE(model, nullptr);
    RigClippingManager_DX9 manager;
    manager.BuildContexts(*model, model->GetDrawableCount(), model->GetDrawableMasks(),
                          model->GetDrawableMaskCounts(), c.textures);
    const auto& contexts = manager.GetClippingContextListForMask();
    ASSERT_EQ(contexts.GetSize(), c.sets);
    for (RigClippingContext* x : contexts) x->_isUsing = true;
    manager.LayOutMasks(c.sets);
    EXPECT_EQ(framework.log(), c.log);
    for (int i = 0; i < c.sets; ++i) {
      const RigClippingContext* x = contexts[i];
      const Tile actual{x->_bufferIndex,    x->_layoutChannelNo,     x->_layoutBounds->X,
                        x->_layoutBounds->Y, x->_layoutBounds->Width, x->_layoutBounds->Height};
      const Tile expected = c.tiles.empty() ? Tile{0, 0, 0, 0, 1, 1} : c.tiles[i];
      EXPECT_EQ(actual, expected) << "context " << i;
    }
  }
  // Nine on one channel take a 3 x 3 grid.
  rig2d::RigModel* model = Model(MaskSets(36));
  RigClippingManager_DX9 manager;
  manager.BuildContexts(*model, model->GetDrawableCount(), model->GetDrawableMasks(), model->GetDrawableMaskCounts(),
                        1);
  for (RigClippingContext* x : manager.GetClippingContextListForMask()) x->_isUsing = true;
  manager.LayOutMasks(36);
  const RigClippingContext* last = manager.GetClippingContextListForMask()[35];
  EXPECT_EQ(last->_layoutChannelNo, 3);
  EXPECT_EQ(last->_layoutBounds->X, 2 * t);
  EXPECT_EQ(last->_layoutBounds->Y, 2 * t);
  EXPECT_EQ(last->_layoutBounds->Width, t);
}

// M3 (A; B and C clipped by {A}; D by {A, E}; E) with the meshes whose
// indices are listed carrying no vertices.
Bytes M3WithEmptyMeshes(const std::vector<int>& empty) {
  using namespace detail_rig_models;
  rmd3builder::Builder b(4);
  b.canvas = Canvas400();
  const int none = b.AddBindingSet({});
  std::vector<rmd3builder::ArtMesh> meshes = {
      QuadMesh("A", none, -1, -1, 1, 1, 100), QuadMesh("B", none, -2, -2, 0, 0, 200),
      QuadMesh("C", none, 0, -2, 2, 0, 300), QuadMesh("D", none, -2, 0, 0, 2, 400),
      QuadMesh("E", none, -1.5f, 0.5f, -0.5f, 1.5f, 500)};
  meshes[1].masks = meshes[2].masks = {0};
  meshes[3].masks = {0, 4};
  for (int i : empty) {
    meshes[i].uvs.clear();
    meshes[i].indices.clear();
    meshes[i].keys[0].positions.clear();
  }
  for (const rmd3builder::ArtMesh& m : meshes) b.AddArtMesh(m);
  b.AddGroup({{{0, 0, -1}, {0, 1, -1}, {0, 2, -1}, {0, 3, -1}, {0, 4, -1}}, 0, 1000, -1});
  return b.Build();
}

// A mask set whose clipped drawables have no vertices this frame takes no
// tile and draws no mask; the sets in use are laid out as if it were not
// there, and no matrix is made from its empty bounds.
TEST_P(RigRendererSetupTest, AMaskSetWithNothingToClipTakesNoTileAndDrawsNoMask) {
  Start();
  struct Case {
    const char* what;
    std::vector<int> empty;
    bool in_use[2];  // {A} (B, C), {A, E} (D)
    std::size_t draws;  // masks of the sets in use, then the drawables with vertices
  };
  const Case cases[] = {
      {"B and C empty", {1, 2}, {false, true}, 2 + 3},
      {"D empty", {3}, {true, false}, 1 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig2d::RigModel* model = Model(M3WithEmptyMeshes(c.empty));
    ASSERT_NE(model, nullptr) << framework.log();
    Renderer renderer;
    renderer.InitializeRenderer(model, 1);
    const rig2d::RigMatrix44 mvp = Mvp400();
    renderer.SetMvpMatrix(&mvp);
    renderer.BindTexture(0, Texture(M1Texture(), 4, 4));
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    sys::gfx::TakeCallLog();
    renderer.DrawModel();
    const std::size_t draws = Calls(sys::gfx::TakeCallLog(), {"DrawIndexedPrimitiveUP("}).size();
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(draws, c.draws);
    const auto& contexts = renderer.GetClippingManager()->GetClippingContextListForMask();
    ASSERT_EQ(contexts.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
      const RigClippingContext* x = contexts[i];
      EXPECT_EQ(x->_isUsing, c.in_use[i]) << "context " << i;
      for (const float* m : {x->_matrixForMask.GetArray(), x->_matrixForDraw.GetArray()}) {
        EXPECT_TRUE(std::all_of(m, m + 16, [](float v) { return std::isfinite(v); })) << "context " << i;
      }
      if (!c.in_use[i]) continue;
      const Tile tile{x->_bufferIndex,    x->_layoutChannelNo,     x->_layoutBounds->X,
                      x->_layoutBounds->Y, x->_layoutBounds->Width, x->_layoutBounds->Height};
      EXPECT_EQ(tile, (Tile{0, 0, 0, 0, 1, 1})) << "the one set in use has the red channel to itself";
    }
  }
}

TEST_P(RigRendererSetupTest, TwoCommandBufferSetsAlternateBetweenDraws) {
  Start(2);
  rig2d::RigModel* model = Model(M3());
  Renderer renderer;
  renderer.InitializeRenderer(model, 1);
  ASSERT_NE(renderer.GetMaskFrame(1, 0), nullptr);
  EXPECT_NE(renderer.GetMaskFrame(0, 0), renderer.GetMaskFrame(1, 0));
  const rig2d::RigMatrix44 mvp = Mvp400();
  renderer.SetMvpMatrix(&mvp);
  renderer.BindTexture(0, Texture(M1Texture(), 4, 4));
  // The first target each draw sets is level 0 of its set's mask frame.
  std::string targets[2];
  for (int set = 0; set < 2; ++set) {
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(renderer.GetMaskFrame(set, 0)->GetTexture()->GetSurfaceLevel(0, &level), D3D_OK);
    char text[64];
    std::snprintf(text, sizeof text, "SetRenderTarget(0, %p)", static_cast<void*>(level));
    targets[set] = text;
    level->Release();
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(renderer.GetCurrentCommandBuffer(), i % 2);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    sys::gfx::TakeCallLog();
    renderer.DrawModel();
    const auto calls = Calls(sys::gfx::TakeCallLog(), {"SetRenderTarget("});
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], targets[i % 2]) << "draw " << i;
    ASSERT_EQ(dev->EndScene(), D3D_OK);
  }
  EXPECT_EQ(renderer.GetCurrentCommandBuffer(), 0);
}

TEST_P(RigRendererSetupTest, ADrawableWhoseIndicesPassItsVerticesIsNeverDrawn) {
  Start();
  rig2d::RigModel* model = Model(M1());
  ASSERT_NE(model, nullptr);
  const rig2d::RigMatrix44 mvp = Mvp400();
  auto draws = [&](Renderer& renderer) {
    renderer.BindTexture(0, Texture(M1Texture(), 4, 4));
    renderer.SetMvpMatrix(&mvp);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    sys::gfx::TakeCallLog();
    renderer.DrawModel();
    const size_t n = Calls(sys::gfx::TakeCallLog(), {"DrawIndexedPrimitiveUP("}).size();
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    return n;
  };
  {
    Renderer renderer;
    renderer.InitializeRenderer(model, 1);
    EXPECT_EQ(framework.log(), "");
    EXPECT_EQ(draws(renderer), 1u);
  }
  // Files cannot carry such an index past the check: change it in memory.
  auto* indices = const_cast<std::uint16_t*>(model->GetDrawableVertexIndices(0));
  const std::uint16_t kept = indices[4];
  indices[4] = 4;  // the quad has vertices 0..3
  {
    Renderer renderer;
    renderer.InitializeRenderer(model, 1);
    EXPECT_EQ(framework.log(), "[RIG][E]Drawable 0 has a vertex index (4) past its 4 vertices; not drawn.\n");
    EXPECT_FALSE(renderer.IsDrawableDrawable(0));
    EXPECT_EQ(draws(renderer), 0u);
  }
  indices[4] = kept;
}

TEST_P(RigRendererSetupTest, ShadersAreReleasedBeforeAResetAndMadeAgainByTheNextFrame) {
  Start();
  ID3DXEffect* effect = Renderer::GetShaderManager()->GetShaderEffect();
  ASSERT_NE(effect, nullptr);
  IDirect3DTexture9* texture = Texture(M1Texture(), 4, 4);
  effect->SetTexture("mainTexture", texture);
  effect->SetTexture("maskTexture", texture);
  Renderer::UnbindEffectTextures();
  for (const char* name : {"mainTexture", "maskTexture"}) {
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    ASSERT_EQ(effect->GetTexture(name, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr) << name;
    if (bound) bound->Release();
  }
  Renderer::ReleaseShaders();
  EXPECT_EQ(Renderer::GetShaderManager()->GetShaderEffect(), nullptr);
  EXPECT_EQ(Renderer::GetShaderManager()->GetVertexDeclaration(), nullptr);
  Renderer::UnbindEffectTextures();  // nothing to unbind
  Renderer::StartFrame(dev, 400, 400);
  EXPECT_NE(Renderer::GetShaderManager()->GetShaderEffect(), nullptr);
  EXPECT_EQ(framework.log(), "");
}

// A mask frame without its depth surface is not valid: the masks are drawn
// into whatever target is current, and the model is still drawn.
TEST_P(RigRendererSetupTest, MasksOfAFrameThatFailedGoToTheCurrentTarget) {
  Start();
  Renderer renderer;
  // Every try fails (DrawAll makes a frame of the wrong size again).
  sys::gfx::FailCall("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY, 100);
  renderer.InitializeRenderer(Model(M3()), 1);
  ASSERT_NE(renderer.GetMaskFrame(0, 0), nullptr);
  EXPECT_FALSE(renderer.GetMaskFrame(0, 0)->IsValid());
  const rig2d::RigMatrix44 mvp = Mvp400();
  renderer.SetMvpMatrix(&mvp);
  renderer.BindTexture(0, Texture(M1Texture(), 4, 4));
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  sys::gfx::TakeCallLog();
  renderer.DrawModel();
  const auto log = sys::gfx::TakeCallLog();
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_TRUE(Calls(log, {"SetRenderTarget(", "SetDepthStencilSurface(", "EndScene("}).empty());
  EXPECT_GT(Calls(log, {"DrawIndexedPrimitiveUP("}).size(), 5u) << "masks and drawables";
  sys::gfx::ClearFailures();
}

// Initialised again (another model), a renderer drops what it held: the old
// mask frames and stores go, the new model is drawn.
TEST_P(RigRendererSetupTest, InitialisingAgainReplacesTheStores) {
  Start();
  Renderer renderer;
  renderer.InitializeRenderer(Model(M3()), 2);
  ASSERT_NE(renderer.GetClippingManager(), nullptr);
  ASSERT_NE(renderer.GetMaskFrame(0, 1), nullptr);
  renderer.InitializeRenderer(Model(M1()), 1);
  EXPECT_EQ(renderer.GetClippingManager(), nullptr) << "M1 has no masks";
  EXPECT_EQ(renderer.GetMaskFrame(0, 0), nullptr);
  const rig2d::RigMatrix44 mvp = Mvp400();
  renderer.SetMvpMatrix(&mvp);
  renderer.BindTexture(0, Texture(M1Texture(), 4, 4));
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  sys::gfx::TakeCallLog();
  renderer.DrawModel();
  EXPECT_EQ(Calls(sys::gfx::TakeCallLog(), {"DrawIndexedPrimitiveUP("}).size(), 1u);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(framework.log(), "");
}

// Once the cache is warm, a drawable costs the program, its two stage
// textures and the draw; the caller's textures and program are read once
// before the model and put back once after it.
TEST_P(RigRendererSetupTest, ADrawableCostsFourDeviceCallsOnceTheStatesAreCached) {
  Start();
  Renderer renderer;
  renderer.InitializeRenderer(Model(M3()), 1);
  const rig2d::RigMatrix44 mvp = Mvp400();
  renderer.SetMvpMatrix(&mvp);
  renderer.BindTexture(0, Texture(M1Texture(), 4, 4));
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  renderer.DrawModel();
  sys::gfx::TakeCallLog();
  renderer.DrawModel();
  const auto log = sys::gfx::TakeCallLog();
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  auto count = [&](const char* prefix) { return Calls(log, {prefix}).size(); };
  const size_t draws = count("DrawIndexedPrimitiveUP(");
  ASSERT_GT(draws, 4u);
  EXPECT_EQ(count("SetEffectProgram("), draws + 1);
  EXPECT_EQ(count("SetTexture("), 2 * draws + 2);
  EXPECT_EQ(count("GetTexture("), 2u);
  // From the first draw to the last nothing is read back and no sampler
  // state is sent again.
  size_t first = log.size(), last = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("DrawIndexedPrimitiveUP(", 0) != 0) continue;
    first = std::min(first, i);
    last = i;
  }
  for (size_t i = first; i < last; ++i) {
    EXPECT_NE(log[i].rfind("Get", 0), 0u) << log[i];
    EXPECT_NE(log[i].rfind("SetSamplerState(", 0), 0u) << log[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RigRendererSetupTest, ::testing::Values(sys::gfx::Backend::Null), RigBackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace rigtest
