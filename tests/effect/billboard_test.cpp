// Billboards and their managers on the recording device: batching into
// indexed draws, the draw states and their restoring, lifetimes with start
// delays, time scales and held channels, managers made and ended per kind,
// external billboards, and the vertices a billboard writes.
#include <cmath>
#include <limits>

#include "render/d3d_app.h"
#include "tests/effect/billboard_fixture.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

class VertexMgrTest : public BillboardTest {};

TEST_P(VertexMgrTest, ThreeHundredBillboardsOfOneTextureMakeTwoIndexedDraws) {
  D3DTexture* ball = Picture("ball_02", 16, 16, BallPicture(16));
  ASSERT_TRUE(ball);
  for (int i = 0; i < 300; ++i) {
    auto* b = new CBillboard(Param(static_cast<float>(i % 20) - 10.0f, static_cast<float>(i / 20) - 7.0f, 0.0f), 5, 10.0);
    b->SetTexture(ball);
    ASSERT_EQ(CVertexMgr::AddBillboard(b), b);
  }
  CVertexMgr* m = EffectVertexMgrs[5];
  ASSERT_TRUE(m);
  EXPECT_EQ(m->layer, 5);
  EXPECT_EQ(m->LiveCount(), 300);
  UpdateEffects(0.0);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 5.0f, 6.0f, 7.0f);
  SetDeviceTransform(D3DTS_WORLD, &moved);
  sys::gfx::TakeCallLog();
  EffectDrawMask = 0xFFFFFFFFu;
  ASSERT_TRUE(m->Draw());
  const auto log = sys::gfx::TakeCallLog();
  EXPECT_EQ(Lines(log, "DrawIndexedPrimitiveUP("),
            (std::vector<std::string>{"DrawIndexedPrimitiveUP(4, 0, 1024, 512, 101, 32)",
                                      "DrawIndexedPrimitiveUP(4, 0, 176, 88, 101, 32)"}));
  // The states: set in order, the batch's depth test before each draw,
  // restored in reverse order.
  std::vector<std::string> states;
  for (const auto& l : log) {
    if (l.rfind("SetSamplerState(", 0) == 0 || l.rfind("SetRenderState(", 0) == 0) states.push_back(l);
  }
  const std::vector<std::string> expected = {
      "SetSamplerState(0, 1, 0x1)", "SetSamplerState(0, 2, 0x1)", "SetRenderState(7, 0x0)",
      "SetRenderState(137, 0x0)",   "SetRenderState(7, 0x1)",     "SetRenderState(7, 0x1)",
      "SetRenderState(137, 0x1)",   "SetRenderState(7, 0x1)",     "SetSamplerState(0, 2, 0x2)",
      "SetSamplerState(0, 1, 0x3)",
  };
  EXPECT_EQ(states, expected);
  // The index table: quad i uses 4i, 4i+1, 4i+2, 4i+2, 4i+1, 4i+3.
  for (int i : {0, 1, 100, 255}) {
    const std::uint16_t q = static_cast<std::uint16_t>(4 * i);
    const std::uint16_t want[6] = {q, static_cast<std::uint16_t>(q + 1), static_cast<std::uint16_t>(q + 2),
                                   static_cast<std::uint16_t>(q + 2), static_cast<std::uint16_t>(q + 1),
                                   static_cast<std::uint16_t>(q + 3)};
    EXPECT_EQ(std::memcmp(EffectQuadIndices + 6 * i, want, sizeof want), 0) << i;
  }
  // The world is the identity on the device and in the cache.
  D3DMATRIX onDevice{};
  device->GetTransform(D3DTS_WORLD, &onDevice);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(std::memcmp(&onDevice, &identity, sizeof onDevice), 0);
  EXPECT_TRUE(g_d3dApp->world == identity);
}

TEST_P(VertexMgrTest, AlternatingTexturesFlushOncePerBillboardAndDepthTestSplitsBatches) {
  D3DTexture* ball = Picture("ball_02", 16, 16, BallPicture(16));
  D3DTexture* firefly = Picture("firefly", 16, 16, FireflyPicture(16));
  ASSERT_TRUE(ball && firefly);
  for (int i = 0; i < 300; ++i) {
    auto* b = new CBillboard(Param(0.0f, 0.0f, 0.0f), 5, 10.0);
    b->SetTexture(i % 2 ? firefly : ball);
    CVertexMgr::AddBillboard(b);
  }
  UpdateEffects(0.0);
  sys::gfx::TakeCallLog();
  EffectDrawMask = 0xFFFFFFFFu;
  EffectVertexMgrs[5]->Draw();
  EXPECT_EQ(Lines(sys::gfx::TakeCallLog(), "DrawIndexedPrimitiveUP(").size(), 300u);

  // One texture, every third billboard without the depth test.
  ClearEffects();
  for (int i = 0; i < 9; ++i) {
    auto* b = new CBillboard(Param(0.0f, 0.0f, 0.0f), 2, 10.0);
    b->SetTexture(ball);
    b->depthTest = i % 3 == 2 ? 0 : 1;
    CVertexMgr::AddBillboard(b);
  }
  UpdateEffects(0.0);
  sys::gfx::TakeCallLog();
  EffectVertexMgrs[2]->Draw();
  EXPECT_EQ(Lines(sys::gfx::TakeCallLog(), "DrawIndexedPrimitiveUP("),
            (std::vector<std::string>{
                "DrawIndexedPrimitiveUP(4, 0, 8, 4, 101, 32)", "DrawIndexedPrimitiveUP(4, 0, 4, 2, 101, 32)",
                "DrawIndexedPrimitiveUP(4, 0, 8, 4, 101, 32)", "DrawIndexedPrimitiveUP(4, 0, 4, 2, 101, 32)",
                "DrawIndexedPrimitiveUP(4, 0, 8, 4, 101, 32)", "DrawIndexedPrimitiveUP(4, 0, 4, 2, 101, 32)"}));
}

TEST_P(VertexMgrTest, ABillboardLivesForItsScaledLifeAndHeldChannelsKeepItWhileActive) {
  struct Case {
    const char* name;
    double timeScale, delay;
    int framesAlive;  // frames of 0.125 s after which it is still there
  };
  // Life 0.5: four frames at scale 1 (elapsed 0, .125, .25, .375 are
  // drawn; the first update starts it without ageing it); two at scale 2;
  // a 0.5 s start delay lasts four frames at scale 1 and one at scale 2.
  const Case cases[] = {{"plain", 1.0, 0.0, 4},
                        {"scale 2", 2.0, 0.0, 2},
                        {"delay", 1.0, -0.5, 7},
                        {"delay at scale 2", 2.0, -0.5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEffects();
    Journal().clear();
    auto* b = new CountedBillboard(1, Param(0.0f, 0.0f, 0.0f), 5, 0.5);
    b->timeScale = c.timeScale;
    b->elapsed = c.delay;
    CVertexMgr::AddBillboard(b);
    CVertexMgr* m = EffectVertexMgrs[5];
    int frames = 0;
    while (Journal().empty() && frames < 20) {
      m->Update(0.125);
      if (Journal().empty()) ++frames;
    }
    EXPECT_EQ(frames, c.framesAlive);
  }

  // The colour channel held: the billboard stays while its function says so.
  ClearEffects();
  Journal().clear();
  static int framesLeft;
  framesLeft = 4;
  auto countdown = [](float* out, const float* in, double, double, EaseFunction, const float*, const float*) {
    for (int i = 0; i < 4; ++i) out[i] = in[i] * 0.5f;
    return --framesLeft > 0;
  };
  auto* held = new CountedBillboard(2, Param(0.0f, 0.0f, 0.0f, 1.0f, 0xFF804020u), 5, 0.25);
  held->channels[CHANNEL_COLOR].Set(countdown, EaseLinear);
  held->holdMask = HoldBit(CHANNEL_COLOR);
  CVertexMgr::AddBillboard(held);
  CVertexMgr* m = EffectVertexMgrs[5];
  m->Update(0.25);  // starts it (the first update does not age it); 3 left
  m->Update(0.25);  // life over: the held colour channel runs (2 left)
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(held->current.color, 0x7F402010u);
  m->Update(0.25);  // 1 left
  EXPECT_TRUE(Journal().empty());
  m->Update(0.25);  // the channel reports its end
  EXPECT_EQ(Journal(), std::vector<std::string>{"gone 2"});
}

TEST_P(VertexMgrTest, TheLastBillboardOfAKindEndsItsManagerAndTheNextMakesANewOne) {
  CVertexMgr::AddBillboard(new CBillboard(Param(0.0f, 0.0f, 0.0f), 8, 0.1));
  CVertexMgr* first = EffectVertexMgrs[8];
  ASSERT_TRUE(first);
  EXPECT_EQ(EffectLayerCounts[8], 1);
  EXPECT_EQ(first->updateMask, 0xFFFFFFFFu);
  UpdateEffects(0.2);  // starts the manager and the billboard
  UpdateEffects(0.2);  // the billboard ends, and with it the manager
  EXPECT_EQ(EffectVertexMgrs[8], nullptr);
  EXPECT_EQ(EffectLayerCounts[8], 0);
  auto* again = new CBillboard(Param(0.0f, 0.0f, 0.0f), 8, 0.1);
  CVertexMgr::AddBillboard(again);
  ASSERT_TRUE(EffectVertexMgrs[8]);
  EXPECT_EQ(EffectVertexMgrs[8]->billboards, std::vector<CBillboard*>{again});
  // Null and kinds outside 0..15 are refused; an attached one comes back as it is.
  EXPECT_EQ(CVertexMgr::AddBillboard(nullptr), nullptr);
  CBillboard outside(Param(0.0f, 0.0f, 0.0f), 16, 1.0);
  EXPECT_EQ(CVertexMgr::AddBillboard(&outside), nullptr);
  EXPECT_EQ(CVertexMgr::AddBillboard(again), again);
  EXPECT_EQ(EffectVertexMgrs[8]->LiveCount(), 1);
}

TEST_P(VertexMgrTest, FreedSlotsAreReusedLastFreedFirst) {
  CBillboard* b[4];
  for (int i = 0; i < 4; ++i) {
    b[i] = new CBillboard(Param(0.0f, 0.0f, 0.0f), 5, i == 1 || i == 2 ? 0.0 : 10.0);
    CVertexMgr::AddBillboard(b[i]);
  }
  CVertexMgr* m = EffectVertexMgrs[5];
  m->Update(0.1);
  m->Update(0.1);  // 1 and 2 end, freed in that order
  EXPECT_EQ(m->freeSlots, (std::vector<int>{1, 2}));
  auto* n = new CBillboard(Param(0.0f, 0.0f, 0.0f), 5, 1.0);
  CVertexMgr::AddBillboard(n);
  EXPECT_EQ(n->slot, 2);
  EXPECT_EQ(m->billboards.size(), 4u);
}

TEST_P(VertexMgrTest, ExternalBillboardsOutliveTheirManagerAndAttachedOnesDetachWhenDeleted) {
  // An external billboard that ends stays allocated, detached and started.
  auto* ext = new CountedBillboard(1, Param(0.0f, 0.0f, 0.0f), 5, 0.1);
  ext->flags |= CBillboard::BILLBOARD_EXTERNAL;
  auto* other = new CountedBillboard(2, Param(0.0f, 0.0f, 0.0f), 5, 10.0);
  CVertexMgr::AddBillboard(ext);
  CVertexMgr::AddBillboard(other);
  CVertexMgr* m = EffectVertexMgrs[5];
  m->Update(0.2);
  m->Update(0.2);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(ext->flags & (CBillboard::BILLBOARD_ATTACHED | CBillboard::BILLBOARD_STARTED),
            CBillboard::BILLBOARD_STARTED);
  EXPECT_EQ(m->billboards[0], nullptr);
  delete ext;
  EXPECT_EQ(Journal(), std::vector<std::string>{"gone 1"});

  // Deleting an attached billboard takes it out of its manager first.
  Journal().clear();
  delete other;
  EXPECT_EQ(m->LiveCount(), 0);
  EXPECT_EQ(m->billboards[1], nullptr);
  m->Update(0.1);  // nothing dangling to step
  EffectDrawMask = 0xFFFFFFFFu;
  m->Draw();

  // A manager's destructor deletes its billboards but leaves the external
  // ones alive and detached.
  auto* kept = new CountedBillboard(3, Param(0.0f, 0.0f, 0.0f), 6, 10.0);
  kept->flags |= CBillboard::BILLBOARD_EXTERNAL;
  CVertexMgr::AddBillboard(kept);
  CVertexMgr::AddBillboard(new CountedBillboard(4, Param(0.0f, 0.0f, 0.0f), 6, 10.0));
  Journal().clear();
  ClearEffects();
  EXPECT_EQ(Journal(), std::vector<std::string>{"gone 4"});
  EXPECT_EQ(kept->flags & CBillboard::BILLBOARD_ATTACHED, 0u);
  EXPECT_EQ(EffectVertexMgrs[6], nullptr);
  delete kept;
}

TEST_P(VertexMgrTest, ABillboardThatHasNotStartedIsUpdatedBeforeItsFirstDraw) {
  auto* b = new CBillboard(Param(0.0f, 0.0f, 0.0f), 5, 1.0);
  static float moved[3] = {3.0f, 0.0f, 0.0f};
  b->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseLinear, moved, nullptr, 3);
  b->elapsed = 0.5;
  CVertexMgr::AddBillboard(b);
  EffectDrawMask = 0xFFFFFFFFu;
  EffectVertexMgrs[5]->Draw();
  EXPECT_FLOAT_EQ(b->current.position[0], 1.5f);
  EXPECT_EQ(b->flags & CBillboard::BILLBOARD_STARTED, 0u);
  // A delayed billboard is not drawn; a draw mask that misses it neither.
  b->elapsed = -1.0;
  sys::gfx::TakeCallLog();
  EffectVertexMgrs[5]->Draw();
  EXPECT_TRUE(Lines(sys::gfx::TakeCallLog(), "DrawIndexedPrimitiveUP(").empty());
  b->elapsed = 0.0;
  EffectDrawMask = 2;
  EffectVertexMgrs[5]->Draw();
  EXPECT_TRUE(Lines(sys::gfx::TakeCallLog(), "DrawIndexedPrimitiveUP(").empty());
}

TEST_P(VertexMgrTest, ColoursArePackedPremultipliedForKindSixAndSafeForAnyChannelResult) {
  struct Case {
    int kind;
    std::uint32_t colour, expected;
  };
  for (const Case& c : {Case{6, 0x80FF0000u, 0x80800000u}, Case{6, 0x40FFFFFFu, 0x40404040u},
                        Case{5, 0x80FF0000u, 0x80FF0000u}}) {
    CBillboard b(Param(0.0f, 0.0f, 0.0f, 1.0f, c.colour), c.kind, 1.0);
    ScreenSpaceVertex v[4];
    ASSERT_EQ(b.WriteVertices(v), 4);
    for (const auto& x : v) EXPECT_EQ(x.diffuse, c.expected) << std::hex << c.colour;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float odd[4] = {nan, inf, -inf, 1e30f};
  EXPECT_EQ(PackColor(odd), 0u);
  const float normal[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  EXPECT_EQ(PackColor(normal), 0xFFFF7F3Fu);
  const float over[4] = {2.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(PackColor(over), 0x00FE0000u);  // 510: low 8 bits, no clamping

  // An alpha channel that returns NaN or a huge value stays defined.
  static float result;
  auto alpha = [](float* out, const float*, double, double, EaseFunction, const float*, const float*) {
    *out = result;
    return true;
  };
  for (float r : {nan, inf, 1e20f, 0.5f}) {
    result = r;
    CBillboard b(Param(0.0f, 0.0f, 0.0f, 1.0f, 0xFF102030u), 5, 1.0);
    b.channels[CHANNEL_ALPHA].Set(alpha, EaseLinear);
    b.Update(0.0);
    EXPECT_EQ(b.current.color & 0xFFFFFFu, 0x102030u);
    if (r == 0.5f) {
      EXPECT_EQ(b.current.color >> 24, 127u);
    }
  }
}

TEST_P(VertexMgrTest, VerticesFollowTheAnchorTheFogAndTheCamera) {
  const float at[3] = {10.0f, 5.0f, 20.0f};
  float sx, sy;
  Project(at, &sx, &sy);
  BillboardParam p = Param(at[0], at[1], at[2], 2.0f);
  p.anchor[0] = p.anchor[1] = -1.0f;
  CBillboard b(p, 5, 1.0);
  ScreenSpaceVertex v[4];
  ASSERT_EQ(b.WriteVertices(v), 4);
  EXPECT_NEAR(v[0].x, sx, 1e-3);  // the top-left corner sits on the position
  EXPECT_NEAR(v[0].y, sy, 1e-3);
  EXPECT_GT(v[3].x, sx);
  EXPECT_GT(v[3].y, sy);
  EXPECT_EQ(v[0].specular, 0u);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[3].v, 1.0f);

  // Linear fog: the specular alpha is the fog factor at w.
  const float start = 50.0f, end = 250.0f;
  DWORD bits;
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  std::memcpy(&bits, &start, 4);
  device->SetRenderState(D3DRS_FOGSTART, bits);
  std::memcpy(&bits, &end, 4);
  device->SetRenderState(D3DRS_FOGEND, bits);
  CEffectScene::Apply();
  ASSERT_EQ(b.WriteVertices(v), 4);
  const float w = 1.0f / v[0].rhw;
  EXPECT_NEAR(w, 120.0f, 1e-3);  // 100 from the eye to the origin plane, then 20 deeper
  EXPECT_EQ(v[0].specular, CEffectScene::Get().FogFactor(w, 0));
  EXPECT_EQ(v[0].specular >> 24, static_cast<std::uint32_t>((250.0 - w) / 200.0 * 255.0));

  // Behind the camera nothing is written.
  CBillboard behind(Param(0.0f, 0.0f, -150.0f), 5, 1.0);
  EXPECT_EQ(behind.WriteVertices(v), 0);
  EXPECT_FALSE(behind.DrawDirect());
}

TEST_P(VertexMgrTest, ATriangleWritesNothingWithAVertexBehindAndOneTriangleOtherwise) {
  const float axis[3] = {0.0f, 1.0f, 0.0f};
  CTriangle t(Param(0.0f, 0.0f, 0.0f, 1.0f, 0x80FFFFFFu), 5, 1.0, axis);
  const float corners[3][3] = {{-5.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}};
  std::memcpy(t.vertices, corners, sizeof corners);
  t.colors[0] = 0xFFFF0000u;
  t.colors[1] = 0x80FFFFFFu;
  t.texOffsets[2][0] = 0.5f;
  ScreenSpaceVertex v[4];
  ASSERT_EQ(t.WriteVertices(v), 4);
  EXPECT_EQ(std::memcmp(&v[3], &v[2], sizeof v[2]), 0);
  EXPECT_EQ(v[0].diffuse, 0x80FF0000u);  // alpha 255 × 128 / 255
  EXPECT_EQ(v[1].diffuse, 0x40FFFFFFu);  // 128 × 128 / 255
  EXPECT_EQ(v[2].u, 0.5f);
  float sx, sy;
  const float top[3] = {0.0f, 5.0f, 0.0f};
  Project(top, &sx, &sy);
  EXPECT_NEAR(v[2].x, sx, 1e-3);
  EXPECT_NEAR(v[2].y, sy, 1e-3);
  sys::gfx::TakeCallLog();
  EXPECT_TRUE(t.DrawDirect());
  EXPECT_EQ(Lines(sys::gfx::TakeCallLog(), "DrawPrimitiveUP("),
            std::vector<std::string>{"DrawPrimitiveUP(4, 1, 32)"});

  t.vertices[1][2] = -200.0f;  // one vertex behind the eye
  EXPECT_EQ(t.WriteVertices(v), 0);
}

INSTANTIATE_TEST_SUITE_P(Null, VertexMgrTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
