// The crush block on the recording device: its rise, landing debris,
// break and fade, the states its fading draw sets and gives back, the
// release of its mesh, in both X encodings of "crush_break".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "render/d3d_object.h"
#include "render/d3dx_hierarchy.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/fx_stage.h"
#include "tests/support/temp_dir.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

using testsupport::Frames;
using testsupport::FxStage;
using testsupport::Long;
namespace fx = efEffect;

const float kAt[3] = {1.0f, 0.5f, -2.0f};
const float kUnit[3] = {1.0f, 1.0f, 1.0f};

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int g_destroyed = 0;
void CountDestroy(D3DObject*, std::uintptr_t) { ++g_destroyed; }

class Crush : public FxStage {
 protected:
  // The mesh in the program's obj folder, in the text or binary encoding.
  void InstallMesh(bool binary) {
    const std::filesystem::path from =
        binary ? testsupport::binary_path("effect_xbin") / "crush_break.x"
               : testsupport::source_path("data/effect/x/crush_break.x");
    data.write("mesh/obj/crush_break.x", ReadAll(from));
  }
  // One frame: the update, then layer 0's draw (where the block lives).
  static void Step(double dt) {
    UpdateEffects(dt);
    DrawEffects(0, 0xFFFFFFFFu);
  }
  // The parts made since the last update (not yet started by one).
  static D3DXVECTOR3 PieceOffset(const D3DObject& mesh) {
    const D3DXFRAME* f = D3DXFrameFind(mesh.root, "Piece0");
    if (!f) return {NAN, NAN, NAN};
    return {f->TransformationMatrix._41, f->TransformationMatrix._42, f->TransformationMatrix._43};
  }
  static int ContainerAlpha(const D3DObject& mesh) {
    const D3DXFRAME* f = D3DXFrameFind(mesh.root, "Piece0");
    return f && f->pMeshContainer ? static_cast<int>(static_cast<MeshContainer*>(f->pMeshContainer)->alpha) : -1;
  }
};

TEST_P(Crush, RisesLandsBreaksFadesAndLetsItsMeshGo) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    ClearEffects();
    ClearCues();
    InstallMesh(binary);
    g_destroyed = 0;
    auto* crush = new fx::CCrush(kAt, kUnit);
    const auto life = crush->LifeToken();
    ASSERT_TRUE(crush->LoadMesh()) << "the mesh from the obj folder";
    ASSERT_NE(crush->mesh, nullptr);
    crush->mesh->destroyCallback = CountDestroy;
    EXPECT_EQ(crush->layer, 0);
    // The ground flash and three dust rings come with it.
    EXPECT_EQ(PartsTextured("circle_18").size(), 1u);
    EXPECT_EQ(Effects<CEffectModel>().size(), 3u);

    // Rising: −2.6, −2.1, −0.6 below the point at 0, 0.075 and 0.15 s.
    const double rise[][2] = {{0.0, -2.6}, {0.075, -2.1}, {0.075, -0.6}};
    for (const auto& r : rise) {
      Step(r[0]);
      EXPECT_NEAR(crush->mesh->position[1] - kAt[1], r[1], 1e-5) << "at " << crush->elapsed;
      EXPECT_FLOAT_EQ(crush->mesh->scale[1], 1.2f);
    }
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef073", "ef060"})) << "once, in the frame passing 0.01 s";
    EXPECT_EQ(Fresh("ball_02"), 24) << "the landing debris at 0.15 s";
    Step(1.0 / 64.0);
    EXPECT_EQ(Fresh("ball_02"), 0) << "the landing comes once";

    // Still whole until the break at 0.95 s.
    while (crush->elapsed + 1.0 / 64.0 < 0.95) Step(1.0 / 64.0);
    EXPECT_EQ(crush->broken, 0);
    const D3DXVECTOR3 still = PieceOffset(*crush->mesh);
    EXPECT_EQ(std::vector<float>({still.x, still.y, still.z}), std::vector<float>({0.0f, 0.0f, 0.0f}));
    Step(1.0 / 64.0);
    EXPECT_EQ(crush->broken, 1);
    EXPECT_EQ(Fresh("ball_02"), 12) << "the break's debris";
    EXPECT_EQ(Fresh("circle_11"), 1) << "the break's ring";
    EXPECT_EQ(Cues(), (std::vector<std::string>{"ef073", "ef060", "ef060", "ef061"}));
    // The break animation runs on its own clock: half its second after the
    // break the first piece is at its middle key.
    for (int i = 0; i < 32; ++i) Step(1.0 / 64.0);
    EXPECT_DOUBLE_EQ(crush->breakClock, 0.5);
    const D3DXVECTOR3 mid = PieceOffset(*crush->mesh);
    EXPECT_NEAR(mid.x, -0.5f, 1e-4f);
    EXPECT_NEAR(mid.y, 0.3f, 1e-4f);
    EXPECT_NEAR(mid.z, -0.4f, 1e-4f);

    // Opaque up to 1.95 s, half faded at 2.2 s.
    Step(1.95 - crush->elapsed);
    EXPECT_EQ(ContainerAlpha(*crush->mesh), 255);
    Step(0.25);
    EXPECT_EQ(ContainerAlpha(*crush->mesh), 127);

    // At 2.45 s the mesh goes; the effect ends at the next update.
    Step(2.45 - crush->elapsed);
    EXPECT_EQ(crush->mesh, nullptr);
    EXPECT_EQ(g_destroyed, 1) << "the last reference was the block's";
    EXPECT_FALSE(life.expired());
    Step(1.0 / 64.0);
    EXPECT_TRUE(life.expired());
  }
}

TEST_P(Crush, TheFadingDrawSetsItsStatesAndGivesBackOnlyWhatItRead) {
  InstallMesh(false);
  auto* crush = new fx::CCrush(kAt, kUnit);
  ASSERT_TRUE(crush->LoadMesh());
  Step(0.0);
  Step(2.2);
  IDirect3DDevice9* dev = device;
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  const D3DRENDERSTATETYPE states[] = {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND,
                                       D3DRS_DESTBLEND, D3DRS_ZWRITEENABLE};
  auto values = [&] {
    std::vector<DWORD> v;
    for (D3DRENDERSTATETYPE s : states) {
      DWORD x = 0;
      dev->GetRenderState(s, &x);
      v.push_back(x);
    }
    return v;
  };
  const std::vector<DWORD> before = values();
  sys::gfx::TakeCallLog();
  crush->Draw();
  const std::vector<std::string> log = sys::gfx::TakeCallLog();
  auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  auto set = [](D3DRENDERSTATETYPE s, DWORD v) {
    char text[64];
    std::snprintf(text, sizeof text, "SetRenderState(%u, 0x%x)", static_cast<unsigned>(s), static_cast<unsigned>(v));
    return std::string(text);
  };
  // Each piece of the block is one indexed draw of its twelve triangles.
  const std::string piece = "DrawIndexedPrimitive(4, 0, 0, 8, 0, 12)";
  const long firstDraw = std::find(log.begin(), log.end(), piece) - log.begin();
  const long lastDraw = static_cast<long>(log.size()) - 1 - (std::find(log.rbegin(), log.rend(), piece) - log.rbegin());
  ASSERT_EQ(std::count(log.begin(), log.end(), piece), 4) << "four pieces drawn";
  const DWORD drawn[] = {TRUE, FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(states[i]);
    EXPECT_LT(at(set(states[i], drawn[i])), firstDraw) << "set before the draw";
    const auto back = std::find(log.rbegin(), log.rend(), set(states[i], before[i]));
    ASSERT_NE(back, log.rend());
    EXPECT_GT(log.rend() - back - 1, lastDraw) << "given back after it";
  }
  EXPECT_EQ(values(), before);

  // A state that cannot be read is neither set nor "restored".
  sys::gfx::FailCall("GetRenderState", D3DERR_INVALIDCALL);
  crush->Draw();
  sys::gfx::ClearFailures();
  for (const std::string& line : sys::gfx::TakeCallLog())
    for (D3DRENDERSTATETYPE s : states)
      EXPECT_NE(line.rfind("SetRenderState(" + std::to_string(s) + ",", 0), 0u) << line;
  EXPECT_EQ(values(), before);
}

TEST_P(Crush, WithoutAMeshItEndsAtItsFirstUpdate) {
  auto* crush = new fx::CCrush(kAt, kUnit);
  const auto life = crush->LifeToken();
  EXPECT_FALSE(crush->LoadMesh()) << "no crush_break in the data folders";
  Step(0.0);
  EXPECT_TRUE(life.expired());
}

TEST_P(Crush, TheCrushCaseRaisesTheBlockWithItsMesh) {
  InstallMesh(true);
  EffectRequest r = MakeEffectRequest(409, kAt, nullptr, 12.0f);
  DispatchEffect(r);
  std::vector<fx::CCrush*> blocks = Effects<fx::CCrush>();
  ASSERT_EQ(blocks.size(), 1u);
  const float k = 1.25f;
  EXPECT_FLOAT_EQ(blocks[0]->position[1], kAt[1] - k);
  EXPECT_FLOAT_EQ(blocks[0]->size[0], 2.0f * k);
  EXPECT_FLOAT_EQ(blocks[0]->size[1], 4.0f * k);
  EXPECT_NE(blocks[0]->mesh, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Null, Crush, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
