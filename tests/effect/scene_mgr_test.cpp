// The scene manager: warm-up steps by kind, spawn counts by density, the
// camera's turn (at once, halfway, held while inactive), the particle pool
// (rebuilt in place, bounded), the screen's matrices put back, its draws,
// and the scene-effect port the scripts drive it through.
#include <cmath>
#include <limits>

#include "effect/engine/scene_mgr.h"
#include "render/d3d_app.h"
#include "script/LuaScript.h"
#include "script/scene_state.h"
#include "tests/effect/billboard_fixture.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

class SceneMgrTest : public BillboardTest {
 protected:
  void SetUp() override {
    BillboardTest::SetUp();
    varune::scene::state() = varune::scene::scene_state_t{};
  }
  void TearDown() override {
    BillboardTest::TearDown();
    varune::scene::state() = varune::scene::scene_state_t{};
  }
  static void Describe(int kind, float speed, float size, double density) {
    varune::scene::description_t& d = varune::scene::state().info;
    d.type = kind;
    d.value_a = speed;
    d.value_b = size;
    d.value_c = density;
    d.texture.clear();
    d.extent_x = d.extent_z = 50.0f;
    d.top = 50.0f;
    d.bottom = -50.0f;
  }
  static int Alive(const CSceneMgr& m) {
    int n = 0;
    for (const CBillboard* b : m.particles) n += b && (b->flags & CBillboard::BILLBOARD_ATTACHED) ? 1 : 0;
    return n;
  }
  static varune::scene::camera_t& Camera() { return varune::scene::state().camera; }
};

TEST_P(SceneMgrTest, PrewarmRunsTheKindsStepsOfATenthOfASecond) {
  struct Case {
    int kind;
    bool prewarm;
    double seconds;
  };
  for (const Case& c : {Case{1, true, 5.0}, Case{0, true, 15.0}, Case{3, true, 1.0}, Case{5, true, 0.0},
                        Case{1, false, 0.0}}) {
    ClearEffects();
    Describe(c.kind, 1.0f, 1.0f, 0.0);
    Camera() = {};
    Camera().time = 1000.0;  // the camera clock counts the active update time
    do_SceneExec(c.prewarm);
    ASSERT_TRUE(CSceneMgr::Current());
    EXPECT_NEAR(Camera().elapsed, c.seconds, 1e-9) << c.kind;
    EXPECT_TRUE(CSceneMgr::Current()->Active());
    EXPECT_TRUE(CSceneMgr::Current()->Visible());
  }
  // The registry owns it: ClearEffects deletes it and the record says so.
  ClearEffects();
  EXPECT_EQ(CSceneMgr::Current(), nullptr);
  EXPECT_FALSE(varune::scene::state().exists);
}

TEST_P(SceneMgrTest, DensityTwoSpawnsFourFlakesATenthOfASecondAndEightyInTwoSeconds) {
  Describe(0, 1.0f, 1.0f, 2.0);
  auto* m = new CSceneMgr();
  m->SetActive(true);
  m->Step(0.1);
  EXPECT_EQ(Alive(*m), 4);
  std::vector<int> perFrame;
  for (int i = 1; i < 20; ++i) {
    const int before = Alive(*m);
    m->Step(0.1);
    perFrame.push_back(Alive(*m) - before);
  }
  EXPECT_EQ(Alive(*m), 80);
  for (int n : perFrame) EXPECT_TRUE(n >= 3 && n <= 5) << n;
  for (const CBillboard* b : m->particles) {
    EXPECT_EQ(b->kind, 5);
    EXPECT_EQ(b->texture, nullptr);
    EXPECT_GE(b->current.color >> 24, 102u);
    EXPECT_LT(b->current.color >> 24, 204u);
    EXPECT_EQ(b->current.color & 0xFFFFFFu, 0xFFFFFFu);
  }
  // Inactive, or a step of no time: nothing moves, nothing spawns.
  m->SetActive(false);
  m->Step(0.1);
  m->SetActive(true);
  m->Step(0.0);
  EXPECT_EQ(Alive(*m), 80);
}

TEST_P(SceneMgrTest, TheCameraTurnsFromTheStartToTheEndAnglesOverItsDuration) {
  const float quarter = 3.14159265f / 2.0f;
  auto direction = [](float yaw) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, 0.0f, 0.0f);
    return D3DXVECTOR3(m._13, m._23, m._33);
  };
  Describe(5, 0.0f, 0.0f, 0.0);
  auto* m = new CSceneMgr();
  m->SetActive(true);
  // Duration 0: the end angles at once.
  Camera().to[0] = quarter;
  Camera().time = 0.0;
  D3DXVECTOR3 d = CSceneMgr::CameraDirection();
  EXPECT_NEAR(d.x, direction(quarter).x, 1e-5);
  EXPECT_NEAR(d.z, direction(quarter).z, 1e-5);
  // Two seconds: halfway after one second of active time.
  Camera().time = 2.0;
  m->Step(0.5);
  m->Step(0.5);
  d = CSceneMgr::CameraDirection();
  EXPECT_NEAR(d.x, direction(quarter / 2).x, 1e-5);
  EXPECT_NEAR(d.z, direction(quarter / 2).z, 1e-5);
  // Not while inactive; held at the end once the duration is over.
  m->SetActive(false);
  m->Step(0.5);
  EXPECT_EQ(Camera().elapsed, 1.0);
  m->SetActive(true);
  for (int i = 0; i < 4; ++i) m->Step(0.5);
  EXPECT_EQ(Camera().elapsed, 2.0);
  d = CSceneMgr::CameraDirection();
  EXPECT_NEAR(d.x, direction(quarter).x, 1e-5);

  // While it draws, the view looks from the origin along that direction
  // with the scene's field of view; afterwards the screen's camera is back.
  const float eye[3] = {1.0f, 2.0f, 3.0f}, at[3] = {4.0f, 5.0f, 6.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(0.7f, 1.5f, 2.0f, 500.0f);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 7.0f, 8.0f, 9.0f);
  SetDeviceTransform(D3DTS_WORLD, &world);
  const D3DXMATRIX view = g_d3dApp->view, projection = g_d3dApp->projection;
  m->SetVisible(true);
  m->Step(0.5);
  EffectDrawMask = 0xFFFFFFFFu;
  m->Draw();
  EXPECT_TRUE(g_d3dApp->view == view);
  EXPECT_TRUE(g_d3dApp->projection == projection);
  EXPECT_TRUE(g_d3dApp->world == world);
  EXPECT_EQ(g_d3dApp->eye[0], 1.0f);
  for (auto [type, want] : {std::pair{D3DTS_VIEW, view}, std::pair{D3DTS_PROJECTION, projection},
                            std::pair{D3DTS_WORLD, world}}) {
    D3DMATRIX onDevice{};
    device->GetTransform(type, &onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &want, sizeof onDevice), 0) << type;
  }
}

TEST_P(SceneMgrTest, DeadParticlesAreRebuiltInPlace) {
  Describe(0, 1000.0f, 1.0f, 0.5);  // one flake a tenth of a second, living about 0.03 s
  auto* m = new CSceneMgr();
  m->SetActive(true);
  m->Step(0.1);
  ASSERT_EQ(m->particles.size(), 1u);
  CBillboard* first = m->particles[0];
  EXPECT_EQ(Alive(*m), 0);  // already over
  const float y0 = first->initial.position[1];
  for (int i = 0; i < 5; ++i) m->Step(0.1);
  EXPECT_EQ(m->particles.size(), 1u);
  EXPECT_EQ(m->particles[0], first);
  EXPECT_NE(first->initial.position[0], 0.0f);
  EXPECT_EQ(first->initial.position[1], y0);  // the box top, rebuilt from its own values
}

TEST_P(SceneMgrTest, ThePoolAndTheSpawnsStayBoundedAndOddSettingsSpawnNothing) {
  // Speed 0: every flake lives for ever; the pool stops at 8,192.
  Describe(0, 0.0f, 1.0f, 100.0);
  auto* m = new CSceneMgr();
  m->SetActive(true);
  for (int i = 0; i < 100; ++i) m->Step(0.1);  // 200 a step
  EXPECT_EQ(m->particles.size(), static_cast<std::size_t>(CSceneMgr::kMaxParticles));
  int full = 0;
  for (const auto& l : lines) full += l == "scene: 8192 particles alive, spawns skipped" ? 1 : 0;
  EXPECT_EQ(full, 1);
  for (const CBillboard* b : m->particles) {
    ASSERT_TRUE(std::isfinite(b->current.position[1]));
  }
  delete m;

  // A huge density spawns at most 512 a step.
  Describe(2, 1.0f, 1.0f, 1e9);
  m = new CSceneMgr();
  m->SetActive(true);
  m->Step(0.1);
  EXPECT_EQ(Alive(*m), CSceneMgr::kMaxSpawnsPerUpdate);
  delete m;

  // Size 0: the sway has no amplitude (no 0/0); the flakes stay finite.
  Describe(0, 1.0f, 0.0f, 2.0);
  m = new CSceneMgr();
  m->SetActive(true);
  for (int i = 0; i < 3; ++i) m->Step(0.1);
  ASSERT_EQ(Alive(*m), 12);
  for (const CBillboard* b : m->particles) {
    for (float v : b->current.position) EXPECT_TRUE(std::isfinite(v));
  }
  delete m;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Odd {
    float speed, size;
    double density;
  };
  for (const Odd& o : {Odd{nan, 1.0f, 2.0}, Odd{1.0f, -1.0f, 2.0}, Odd{1.0f, 1.0f, -2.0},
                       Odd{1.0f, 1.0f, std::numeric_limits<double>::infinity()}}) {
    Describe(1, o.speed, o.size, o.density);
    m = new CSceneMgr();
    m->SetActive(true);
    m->Step(0.1);
    EXPECT_TRUE(m->particles.empty()) << o.speed << " " << o.size << " " << o.density;
    delete m;
  }
}

TEST_P(SceneMgrTest, EachKindBuildsItsParticles) {
  struct Case {
    int kind;
    std::uint32_t rgb;
    bool ballistic;
  };
  for (const Case& c : {Case{1, 0xFFFFFFu, true}, Case{2, 0xC86428u, false}, Case{3, 0x6464C8u, false},
                        Case{4, 0x64C832u, false}}) {
    Describe(c.kind, 1.0f, 1.0f, 1.0);
    auto* m = new CSceneMgr();
    m->SetActive(true);
    m->Step(0.2);
    ASSERT_FALSE(m->particles.empty()) << c.kind;
    const CBillboard* b = m->particles[0];
    EXPECT_EQ(b->current.color & 0xFFFFFFu, c.rgb) << c.kind;
    EXPECT_EQ(b->channels[CHANNEL_POSITION].fn == MoveBallistic, c.ballistic);
    EXPECT_EQ(!b->channels[CHANNEL_ALPHA].IsDefault(), c.ballistic);  // fireflies fade in and out
    if (c.kind >= 2) {
      EXPECT_GT(b->current.size[1], b->current.size[0]) << c.kind;  // streaks and embers are tall
    }
    delete m;
  }
}

TEST_P(SceneMgrTest, ItDrawsItsLiveParticlesInBatchesWithItsTexture) {
  Describe(0, 1.0f, 4.0f, 40.0);  // about 80 flakes a step
  varune::scene::state().info.top = -5.0f;  // the box below the eye
  varune::scene::state().info.bottom = -60.0f;
  auto* m = new CSceneMgr();
  rendertest::WritePng(dir, "bmp/effect/ball_02.png", 16, 16, BallPicture(16));
  varune::scene::state().info.texture = "ball_02";
  do_SceneExec(false);
  ASSERT_EQ(CSceneMgr::Current(), m);
  ASSERT_TRUE(m->texture);
  // Look down into the box: every flake in front of the eye.
  Camera().to[1] = -3.14159265f / 2.0f;
  for (int i = 0; i < 5; ++i) m->Step(0.1);
  const int alive = Alive(*m);
  ASSERT_GT(alive, 256);
  sys::gfx::TakeCallLog();
  m->Draw();
  const auto log = sys::gfx::TakeCallLog();
  const auto draws = Lines(log, "DrawIndexedPrimitiveUP(");
  EXPECT_EQ(Lines(log, "SetFVF("), std::vector<std::string>{"SetFVF(0x1c4)"});
  int vertices = 0;
  for (const auto& d : draws) {
    unsigned type, min, count, prims, format, stride;
    ASSERT_EQ(std::sscanf(d.c_str(), "DrawIndexedPrimitiveUP(%u, %u, %u, %u, %u, %u)", &type, &min, &count, &prims,
                          &format, &stride),
              6);
    EXPECT_LE(count, 1024u);
    EXPECT_EQ(prims, count / 2);
    EXPECT_EQ(stride, 32u);
    vertices += static_cast<int>(count);
  }
  EXPECT_EQ(static_cast<int>(draws.size()), (4 * alive + 1023) / 1024);
  EXPECT_EQ(vertices, 4 * alive);
  // Hidden: no draw at all.
  m->SetVisible(false);
  m->Draw();
  EXPECT_TRUE(Lines(sys::gfx::TakeCallLog(), "DrawIndexedPrimitiveUP(").empty());
}

TEST_P(SceneMgrTest, TheScriptPortMakesLoadsWarmsAndReleasesTheOneSceneManager) {
  const varune::bind::ScriptPorts ports = WithSceneEffectPort({});
  varune::bind::SceneEffectPort& port = *ports.scene;
  Describe(1, 1.0f, 1.0f, 1.0);
  Camera().time = 100.0;
  port.create();
  CSceneMgr* m = CSceneMgr::Current();
  ASSERT_TRUE(m);
  port.create();
  EXPECT_EQ(CSceneMgr::Current(), m);
  port.load_texture(std::nullopt);
  EXPECT_EQ(m->texture, nullptr);
  port.load_texture(std::string_view("missing/none.png"));
  EXPECT_EQ(m->texture, nullptr);
  m->SetActive(true);
  port.warm_up(3);
  EXPECT_NEAR(Camera().elapsed, 0.3, 1e-9);
  EXPECT_EQ(m->layer, 5);
  EXPECT_EQ(m->updateMask, 0x80000000u);
  EXPECT_EQ(m->drawMask, 0x80000000u);
  port.destroy();
  EXPECT_EQ(CSceneMgr::Current(), nullptr);
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
}

TEST_P(SceneMgrTest, TheScriptFunctionsDriveItThroughThePort) {
  const varune::bind::ScriptPorts previous = varune::bind::install_script_ports(WithSceneEffectPort({}));
  create_script_stack();
  ASSERT_TRUE(open_script_libraries());
  lua_State* L = script_stack()->state;
  auto run = [L](const char* chunk) {
    const bool ok = luaL_loadbuffer(L, chunk, std::strlen(chunk), "=chunk") == 0 && lua_pcall(L, 0, 0, 0) == 0;
    if (!ok) lua_pop(L, 1);
    return ok;
  };
  rendertest::WritePng(dir, "bmp/effect/firefly.png", 16, 16, FireflyPicture(16));
  ASSERT_TRUE(run("_SceneSetInfo(1, 1, 1, 1, ''); _SceneSetCamera(0, 0, -30, 0); _SceneExec(true)"));
  CSceneMgr* m = CSceneMgr::Current();
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->texture);  // "firefly" for kind 1
  EXPECT_GT(Alive(*m), 10);  // five seconds of fireflies already
  ASSERT_TRUE(run("_SceneSetActive(false)"));
  EXPECT_FALSE(m->Active());
  ASSERT_TRUE(run("_SceneRelease()"));
  EXPECT_EQ(CSceneMgr::Current(), nullptr);
  EXPECT_EQ(EffectRegistry::LiveCount(), 0);
  destroy_script_stack();
  varune::bind::install_script_ports(previous);
}

INSTANTIATE_TEST_SUITE_P(Null, SceneMgrTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
