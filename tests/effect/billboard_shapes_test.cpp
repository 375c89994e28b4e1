// The billboard shapes: sprite-sheet frames and cells (with empty sheets
// and run-out durations), after-images, the orientations of a flat world
// quad, and the fixed pixel size of a screen plane.
#include <cmath>

#include "tests/effect/billboard_fixture.h"

namespace effecttest {
namespace VARUNE_TEST_NS {

TEST(SpriteSheetFrames, FramesFollowTheEasedFractionAndTheModeOnceRunOut) {
  SpriteSheet s;
  s.duration = 1.0;
  s.columns = 4;
  s.frameCount = 4;
  s.easing = EaseLinear;
  struct Case {
    int mode;
    double elapsed;
    std::uint32_t frame;
  };
  const Case cases[] = {
      {1, 0.0, 0}, {1, 0.2, 1}, {1, 0.4, 2}, {1, 0.6, 3}, {1, 0.8, 3}, {1, 1.0, 3},
      {1, 1.5, 1},  // fmod(1.5, 1) × 3.5
      {2, 1.5, 3}, {0, 1.5, 0}, {1, 1.99, 3},
  };
  for (const Case& c : cases) {
    s.mode = c.mode;
    EXPECT_EQ(SpriteSheetFrame(s, c.elapsed), c.frame) << "mode " << c.mode << " at " << c.elapsed;
  }
  // A run-out duration (0 or less, NaN) takes the mode's run-out frame.
  for (double d : {0.0, -1.0, std::nan("")}) {
    s.duration = d;
    s.mode = 2;
    EXPECT_EQ(SpriteSheetFrame(s, 0.3), 3u) << d;
    s.mode = 1;
    EXPECT_EQ(SpriteSheetFrame(s, 0.3), 0u) << d;
  }
  // No frames: frame 0.
  s.duration = 1.0;
  s.frameCount = 0;
  EXPECT_EQ(SpriteSheetFrame(s, 0.5), 0u);
}

TEST(SpriteSheetFrames, TheCellTakesTheUvRectangleAsRelative) {
  SpriteSheet s;
  s.duration = 1.0;
  s.columns = 4;
  s.frameCount = 4;
  s.firstFrame = 4;  // the second row
  s.cellSize[0] = s.cellSize[1] = 0.25f;
  float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  ApplySpriteSheet(s, 0.2, uv);  // frame 1 + 4 = 5: column 1, row 1
  EXPECT_EQ(std::vector<float>(uv, uv + 4), (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));
  float half[4] = {0.5f, 0.0f, 1.0f, 0.5f};
  ApplySpriteSheet(s, 0.0, half);  // frame 4: column 0, row 1
  EXPECT_EQ(std::vector<float>(half, half + 4), (std::vector<float>{0.125f, 0.25f, 0.25f, 0.375f}));
  // No columns count as one: frame 5 is row 5.
  s.columns = 0;
  float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  ApplySpriteSheet(s, 0.2, whole);
  EXPECT_EQ(std::vector<float>(whole, whole + 4), (std::vector<float>{0.0f, 1.25f, 0.25f, 1.5f}));
}

class ShapesTest : public BillboardTest {};

TEST_P(ShapesTest, ASpriteBillboardShowsItsCellAsTheManagerAgesIt) {
  auto* b = new CBBSprite(Param(0.0f, 0.0f, 0.0f), 5, 2.0);
  b->sheet.duration = 1.0;
  b->sheet.columns = 4;
  b->sheet.frameCount = 4;
  b->sheet.cellSize[0] = b->sheet.cellSize[1] = 0.25f;
  b->sheet.mode = 2;
  CVertexMgr::AddBillboard(b);
  CVertexMgr* m = EffectVertexMgrs[5];
  std::vector<float> lefts;
  for (int i = 0; i < 7; ++i) {
    m->Update(0.25);
    lefts.push_back(b->current.uv[0]);
  }
  // Elapsed 0, .25 … 1.5: frames 0, 1, 2, 3, 3 (f = 1), then held at 3.
  EXPECT_EQ(lefts, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 0.75f, 0.75f, 0.75f}));
  // A sheet without frames or columns draws frame 0.
  auto* empty = new CPRSprite(Param(0.0f, 0.0f, 0.0f), 5, 0, nullptr, 0, 2.0);
  empty->sheet.columns = 0;
  empty->sheet.frameCount = 0;
  empty->sheet.cellSize[0] = empty->sheet.cellSize[1] = 0.5f;
  CVertexMgr::AddBillboard(empty);
  m->Update(0.25);
  m->Update(0.25);
  EXPECT_EQ(std::vector<float>(empty->current.uv, empty->current.uv + 4),
            (std::vector<float>{0.0f, 0.0f, 0.5f, 0.5f}));
}

TEST_P(ShapesTest, AfterImagesComeOncePerFrameAndStandWhereTheyWereLeft) {
  auto* b = new CBBAfter(Param(0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu), 5, 1.0);
  EXPECT_EQ(b->spawnInterval, 0.10000000149011612);
  static const float velocity[3] = {4.0f, 0.0f, 0.0f};
  b->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseLinear, velocity, nullptr, 3);
  static const float fade[2] = {0.0f, 0.0f};
  b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &fade[0], &fade[1], 1);
  b->afterLife = 0.6;
  CVertexMgr::AddBillboard(b);
  CVertexMgr* m = EffectVertexMgrs[5];
  m->Update(0.25);  // starts it: nothing spawned
  EXPECT_EQ(m->LiveCount(), 1);
  for (int frame = 1; frame <= 3; ++frame) {
    m->Update(0.25);  // 2.5 intervals pass each frame: one after-image all the same
    EXPECT_EQ(m->LiveCount(), 1 + frame) << frame;
  }
  std::vector<float> xs;
  for (CBillboard* a : m->billboards) {
    if (a && a != b) {
      EXPECT_EQ(a->life, 0.6);
      EXPECT_EQ(a->holdMask, 0u);
      EXPECT_TRUE(a->channels[CHANNEL_POSITION].IsDefault());
      EXPECT_FALSE(a->channels[CHANNEL_ALPHA].IsDefault());
      xs.push_back(a->current.position[0]);
    }
  }
  // Spawned at elapsed .25, .5 and .75 and left there: the first one has
  // been stepped twice more since, the last one not yet.
  EXPECT_EQ(xs, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(b->current.position[0], 3.0f);
  // The original ends at elapsed 1.0 without a last after-image; the copies
  // end with their own life of 0.6 s.
  m->Update(0.25);
  EXPECT_EQ(m->LiveCount(), 2);  // the first copy (elapsed .75) and the original went
  m->Update(0.25);
  m->Update(0.25);
  EXPECT_EQ(m->LiveCount(), 0);
}

// The unit normal of a written world quad: (v0 − v2) × (v1 − v0), the
// local +y of the shape.
D3DXVECTOR3 Normal(const WorldSpaceVertex* v) {
  const D3DXVECTOR3 height(v[0].x - v[2].x, v[0].y - v[2].y, v[0].z - v[2].z);
  const D3DXVECTOR3 width(v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z);
  D3DXVECTOR3 n;
  D3DXVec3Cross(&n, &height, &width);
  D3DXVec3Normalize(&n, &n);
  return n;
}
D3DXVECTOR3 Edge(const WorldSpaceVertex& a, const WorldSpaceVertex& b) {
  return D3DXVECTOR3(b.x - a.x, b.y - a.y, b.z - a.z);
}

TEST_P(ShapesTest, AFlatPrimitiveLiesInItsXZPlaneAndTurnsByTheOrientationTable) {
  BillboardParam p = Param(10.0f, 2.0f, 0.0f);
  p.size[0] = 2.0f;  // half width along x
  p.size[1] = 1.0f;  // half height along z
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const float side[3] = {1.0f, 0.0f, 0.0f};
  WorldSpaceVertex v[4];

  // Rotation 0, orient 0: flat at the position, width on x, height on z.
  CPrimitive flat(p, 5, 0, side, 0, 1.0);
  ASSERT_EQ(flat.WriteVertices(v), 4);
  const float corners[4][3] = {{8.0f, 2.0f, 1.0f}, {12.0f, 2.0f, 1.0f}, {8.0f, 2.0f, -1.0f}, {12.0f, 2.0f, -1.0f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(v[i].x, corners[i][0], 1e-5) << i;
    EXPECT_NEAR(v[i].y, corners[i][1], 1e-5) << i;
    EXPECT_NEAR(v[i].z, corners[i][2], 1e-5) << i;
    EXPECT_EQ(v[i].specular, 0u);
  }
  EXPECT_EQ(flat.GetFVF(), 450u);
  EXPECT_EQ(flat.GetStride(), 28u);

  // Orient 1: the normal lies on the axis (flat again for (0, 1, 0)).
  const float slanted[3] = {1.0f, 1.0f, 0.0f};
  for (const float* axis : {side, up, slanted}) {
    CPrimitive turned(p, 5, 1, axis, 0, 1.0);
    turned.WriteVertices(v);
    D3DXVECTOR3 a(axis[0], axis[1], axis[2]);
    D3DXVec3Normalize(&a, &a);
    const D3DXVECTOR3 n = Normal(v);
    EXPECT_NEAR(D3DXVec3Dot(&n, &a), 1.0f, 1e-5) << axis[0] << " " << axis[1];
    const D3DXVECTOR3 centre((v[0].x + v[3].x) / 2, (v[0].y + v[3].y) / 2, (v[0].z + v[3].z) / 2);
    EXPECT_NEAR(centre.x, 10.0f, 1e-4);
    EXPECT_NEAR(centre.y, 2.0f, 1e-4);
  }

  // A rotation with orient 0 turns the quad about its axis: flat, width on z.
  p.rotation = 3.14159265f / 2.0f;
  CPrimitive spun(p, 5, 0, up, 0, 1.0);
  spun.WriteVertices(v);
  const D3DXVECTOR3 width = Edge(v[0], v[1]);
  EXPECT_NEAR(std::fabs(width.z), 4.0f, 1e-4);
  EXPECT_NEAR(width.x, 0.0f, 1e-4);
  EXPECT_NEAR(width.y, 0.0f, 1e-4);
  // With orient 1 it turns about (0, 1, 0) first, then onto the axis: the
  // normal is on the axis and the width turned off the plain turn's.
  CPrimitive both(p, 5, 1, side, 0, 1.0);
  both.WriteVertices(v);
  const D3DXVECTOR3 n = Normal(v);
  EXPECT_NEAR(n.x, 1.0f, 1e-5);
  p.rotation = 0.0f;
  CPrimitive plain(p, 5, 1, side, 0, 1.0);
  WorldSpaceVertex w[4];
  plain.WriteVertices(w);
  const D3DXVECTOR3 bothWidth = Edge(v[0], v[1]), plainWidth = Edge(w[0], w[1]);
  EXPECT_NEAR(std::fabs(D3DXVec3Dot(&bothWidth, &plainWidth)), 0.0f, 1e-4);
}

TEST_P(ShapesTest, AFaceCameraPrimitiveKeepsItsHeightOnTheAxisAndFacesTheEye) {
  BillboardParam p = Param(30.0f, 0.0f, 10.0f);
  p.size[0] = 2.0f;
  p.size[1] = 3.0f;
  const float up[3] = {0.0f, 1.0f, 0.0f};
  CPrimitive facing(p, 5, 0, up, 0, 1.0);
  facing.faceCamera = 1;
  WorldSpaceVertex v[4];
  ASSERT_EQ(facing.WriteVertices(v), 4);
  const D3DXVECTOR3 height = Edge(v[2], v[0]);
  EXPECT_NEAR(height.y, 6.0f, 1e-4);  // the full height, on the axis
  EXPECT_NEAR(height.x, 0.0f, 1e-4);
  EXPECT_NEAR(height.z, 0.0f, 1e-4);
  D3DXVECTOR3 toEye(0.0f - 30.0f, 0.0f, -100.0f - 10.0f);
  D3DXVec3Normalize(&toEye, &toEye);
  const D3DXVECTOR3 n = Normal(v);
  EXPECT_NEAR(D3DXVec3Dot(&n, &toEye), 1.0f, 1e-4);
}

TEST_P(ShapesTest, AScreenPlaneHasAFixedPixelSizeWhateverTheCamera) {
  BillboardParam p = Param(640.0f, 360.0f, 0.5f);
  p.size[0] = 64.0f;
  p.size[1] = 32.0f;
  C2DPlane plane(p, 5, 1.0);
  for (float z : {-100.0f, -400.0f}) {
    SetCamera(50.0f, 20.0f, z);
    ScreenSpaceVertex v[4];
    ASSERT_EQ(plane.WriteVertices(v), 4);
    EXPECT_EQ(v[0].x, 576.0f);
    EXPECT_EQ(v[0].y, 328.0f);
    EXPECT_EQ(v[3].x, 704.0f);
    EXPECT_EQ(v[3].y, 392.0f);
    for (const auto& x : v) {
      EXPECT_EQ(x.rhw, 1.0f);
      EXPECT_EQ(x.z, 0.5f);
    }
  }
  // Projected: the world point's screen position, nothing when behind.
  SetCamera(0.0f, 0.0f, -100.0f);
  C2DPlane projected(Param(10.0f, 5.0f, 0.0f), 5, 1.0);
  projected.project = 1;
  projected.current.size[0] = projected.current.size[1] = 4.0f;
  ScreenSpaceVertex v[4];
  ASSERT_EQ(projected.WriteVertices(v), 4);
  float sx, sy;
  const float at[3] = {10.0f, 5.0f, 0.0f};
  Project(at, &sx, &sy);
  EXPECT_NEAR(v[0].x, sx - 4.0f, 1e-3);
  EXPECT_NEAR(v[0].y, sy - 4.0f, 1e-3);
  projected.current.position[2] = -200.0f;
  EXPECT_EQ(projected.WriteVertices(v), 0);
}

TEST_P(ShapesTest, WorldQuadsBatchWithTheirOwnStrideAndFormat) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  CVertexMgr::AddBillboard(new CPrimitive(Param(0.0f, 0.0f, 0.0f), 5, 0, up, 0, 1.0));
  CVertexMgr::AddBillboard(new CPrimitive(Param(1.0f, 0.0f, 0.0f), 5, 0, up, 0, 1.0));
  CVertexMgr::AddBillboard(new CBillboard(Param(0.0f, 0.0f, 0.0f), 5, 1.0));
  UpdateEffects(0.0);
  sys::gfx::TakeCallLog();
  EffectDrawMask = 0xFFFFFFFFu;
  EffectVertexMgrs[5]->Draw();
  const auto log = sys::gfx::TakeCallLog();
  EXPECT_EQ(Lines(log, "DrawIndexedPrimitiveUP("),
            (std::vector<std::string>{"DrawIndexedPrimitiveUP(4, 0, 8, 4, 101, 28)",
                                      "DrawIndexedPrimitiveUP(4, 0, 4, 2, 101, 32)"}));
  EXPECT_EQ(Lines(log, "SetFVF("), (std::vector<std::string>{"SetFVF(0x1c2)", "SetFVF(0x1c4)"}));
}

INSTANTIATE_TEST_SUITE_P(Null, ShapesTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
}  // namespace effecttest
