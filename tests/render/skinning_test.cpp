// Skinning: the worker pool's size and life, queued jobs, and the skinned
// positions against a linear blend worked out here.
#include "render/skinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/environment.h"
#include "render/d3d_object.h"
#include "tests/render/x_fixture.h"

namespace VARUNE_TEST_NS {

using xtest::ObjectHolder;

// The pool, the queue depth and the environment override are global, so both ends of a test reset
// them; otherwise one test's workers would set the thread counts seen by the next.
class Skinning : public ::testing::Test {
 protected:
  void SetUp() override {
    StopSkinningWorkers();
    AsyncSkinningDepth = 0;
  }
  void TearDown() override {
    // Must come before the wait: a test that stops at a failed ASSERT can leave the workers paused
    // with a job still queued, and WaitSkinning waits for that job.
    PauseSkinningWorkersForTest(false);
    WaitSkinning();
    StopSkinningWorkers();
    // UseCores handed over the address of environment_, which dies with this fixture.
    SetSkinningEnvironmentForTest(nullptr);
    AsyncSkinningDepth = 0;
  }
  void UseCores(std::uint32_t cores) {
    environment_.physical_cores = cores;
    SetSkinningEnvironmentForTest(&environment_);
  }
  static MeshContainer* StripOf(const D3DObject& o) { return xtest::ContainerOf(o, "Bip01"); }

  EnvironmentInfo environment_;
};

// The expected size is one less than the cores, held between 2 and 8: 3 cores give 2 workers, 4
// give 3, 9 give 8 and 16 still 8. An unknown count of 0 gives the minimum.
TEST_F(Skinning, PoolSizeFollowsTheCoreCount) {
  struct Case {
    std::uint32_t cores;
    unsigned workers;
  };
  ObjectHolder strip;
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &strip), S_OK);
  for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 2}, Case{4, 3}, Case{9, 8}, Case{10, 8},
                        Case{16, 8}}) {
    SCOPED_TRACE(c.cores);
    EXPECT_EQ(SkinningWorkersFor(c.cores), c.workers);
    UseCores(c.cores);
    AsyncSkinningDepth = 1;
    ASSERT_EQ(strip->QueueSkinning(StripOf(*strip)), S_OK);
    AsyncSkinningDepth = 0;
    EXPECT_EQ(SkinningWorkerCount(), c.workers);
    EXPECT_TRUE(SkinningPending());
    WaitSkinning();
    EXPECT_FALSE(SkinningPending());
    // The next case needs a new pool, since the size is checked after the first queued job has
    // started the workers.
    StopSkinningWorkers();
    EXPECT_EQ(SkinningWorkerCount(), 0u);
  }
  EXPECT_EQ(strip->refCount.load(), 1);
}

TEST_F(Skinning, AtDepthZeroAContainerIsSkinnedAtOnceWithoutThreads) {
  ObjectHolder strip;
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &strip), S_OK);
  // Both counters run on across tests, so they are compared with their values from just before the
  // call.
  const std::uint64_t now = SkinnedNow(), workers = SkinnedByWorkers();
  ASSERT_EQ(strip->QueueSkinning(StripOf(*strip)), S_OK);
  EXPECT_EQ(SkinnedNow(), now + 1);
  EXPECT_EQ(SkinnedByWorkers(), workers);
  EXPECT_EQ(SkinningWorkerCount(), 0u);
  EXPECT_FALSE(SkinningPending());
  // Unskinned and null containers are nothing to do.
  ObjectHolder cube;
  ASSERT_EQ(xtest::Load(xtest::TextPath("cube.x"), &cube), S_OK);
  // With a depth above zero a real job would be queued and start the pool, so the zero worker
  // count below shows that these two calls return before that.
  AsyncSkinningDepth = 1;
  EXPECT_EQ(cube->QueueSkinning(xtest::ContainerOf(*cube, "Box")), S_OK);
  EXPECT_EQ(cube->QueueSkinning(nullptr), S_OK);
  EXPECT_FALSE(SkinningPending());
  EXPECT_EQ(SkinningWorkerCount(), 0u);
}

TEST_F(Skinning, WaitingWithoutWorkersReturnsAndClearsPending) {
  WaitSkinning();
  EXPECT_FALSE(SkinningPending());
  EXPECT_EQ(SkinningWorkerCount(), 0u);
}

TEST_F(Skinning, AContainerQueuedTwiceIsSkinnedOnceWithTheLatestReference) {
  ObjectHolder first, second;
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &first), S_OK);
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &second), S_OK);
  MeshContainer* c = StripOf(*first);
  UseCores(4);
  // Held back so that the first job is still in the queue when the second arrives. Running workers
  // could finish it in between, and both the queue length and the reference counts would depend on
  // timing.
  PauseSkinningWorkersForTest(true);
  AsyncSkinningDepth = 1;
  ASSERT_EQ(first->QueueSkinning(c), S_OK);
  EXPECT_EQ(first->refCount.load(), 2);
  // The queue is keyed by container: the waiting job swaps its object, so the count of first goes
  // 1, 2, 1 while that of second goes 1, 2 and back to 1 once the job is done.
  ASSERT_EQ(second->QueueSkinning(c), S_OK);
  AsyncSkinningDepth = 0;
  EXPECT_EQ(SkinningQueueLengthForTest(), 1u);
  EXPECT_EQ(first->refCount.load(), 1);
  EXPECT_EQ(second->refCount.load(), 2);
  const std::uint64_t before = SkinnedByWorkers();
  PauseSkinningWorkersForTest(false);
  WaitSkinning();
  EXPECT_EQ(SkinnedByWorkers(), before + 1);
  EXPECT_EQ(SkinningQueueLengthForTest(), 0u);
  EXPECT_EQ(second->refCount.load(), 1);
}

TEST_F(Skinning, AnObjectAJobHoldsLivesUntilTheJobIsDone) {
  D3DObject* o = nullptr;
  ASSERT_EQ(CreateD3DObject(&o, xtest::TextPath("strip.x").c_str(), 0), S_OK);
  UseCores(2);
  PauseSkinningWorkersForTest(true);
  AsyncSkinningDepth = 1;
  ASSERT_EQ(o->QueueSkinning(StripOf(*o)), S_OK);
  AsyncSkinningDepth = 0;
  // Gives up the test's own reference. The job's is then the last one, so the object and its
  // containers go when the worker drops it.
  o->Release();
  EXPECT_EQ(D3DObjectCount(), 1u);
  PauseSkinningWorkersForTest(false);
  WaitSkinning();
  EXPECT_EQ(D3DObjectCount(), 0u);
  EXPECT_EQ(MeshContainerCount(), 0u);
}

// p x offset x combined, blended by the file's weights.
D3DXVECTOR3 Blend(const D3DXVECTOR3& p, const std::vector<std::pair<const D3DXMATRIX*, float>>& bones) {
  // The weights are used as given and not normalised, so the caller passes weights that add up to
  // 1.
  D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
  for (const auto& [m, w] : bones) {
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &p, m);
    sum = sum + q * w;
  }
  return sum;
}

TEST_F(Skinning, TheTwoBoneStripBlendsLinearly) {
  ObjectHolder strip;
  ASSERT_EQ(xtest::Load(xtest::TextPath("strip.x"), &strip), S_OK);
  MeshFrame* hand = FindFrameBySuffix(strip->root, "hand");
  D3DXMATRIX turn, up;
  D3DXMatrixRotationZ(&turn, 60.0f * 0.017453292f);
  D3DXMatrixTranslation(&up, 0.0f, 1.0f, 0.0f);
  // D3DX transforms row vectors, so the left matrix acts first: the hand turns about its own
  // origin and is then moved up by one.
  hand->TransformationMatrix = turn * up;
  strip->flags |= D3DObject::kUpdateFrames;
  strip->Update(0.0);
  MeshContainer* c = StripOf(*strip);
  ASSERT_EQ(SkinMeshContainerNow(c), S_OK);

  // The reference: pelvis offset identity at the origin, hand offset one
  // unit down, hand combined = turn x up.
  D3DXMATRIX pelvis, handOffset, handBone;
  D3DXMatrixIdentity(&pelvis);
  D3DXMatrixTranslation(&handOffset, 0.0f, -1.0f, 0.0f);
  // The offset takes a vertex into the hand's space, then come the turn and the move. A point (0,
  // 2) becomes (0, 1), then (-0.866, 0.5), then (-0.866, 1.5).
  handBone = handOffset * turn * up;
  const float weights[10][2] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                {0, 1}, {0, 1}, {0, 1}, {0, 1}};
  const float* bind = nullptr;
  const float* posed = nullptr;
  c->bindPoseMesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<float**>(&bind)));
  c->DrawnMesh()->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<float**>(&posed)));
  const int stride = 8;  // position, normal, uv
  for (int v = 0; v < 10; ++v) {
    SCOPED_TRACE(v);
    const D3DXVECTOR3 p(bind[v * stride], bind[v * stride + 1], bind[v * stride + 2]);
    std::vector<std::pair<const D3DXMATRIX*, float>> bones;
    if (weights[v][0] > 0) bones.emplace_back(&pelvis, weights[v][0]);
    if (weights[v][1] > 0) bones.emplace_back(&handBone, weights[v][1]);
    const D3DXVECTOR3 expected = Blend(p, bones);
    EXPECT_NEAR(posed[v * stride], expected.x, 1e-5);
    EXPECT_NEAR(posed[v * stride + 1], expected.y, 1e-5);
    EXPECT_NEAR(posed[v * stride + 2], expected.z, 1e-5);
    // The normal turns about z and stays (0, 0, -1); uvs are copied.
    EXPECT_NEAR(posed[v * stride + 5], -1.0f, 1e-6);
    EXPECT_EQ(posed[v * stride + 6], bind[v * stride + 6]);
    EXPECT_EQ(posed[v * stride + 7], bind[v * stride + 7]);
  }
  // The tip went left and down: (0, 2) about (0, 1) by 60 degrees.
  EXPECT_NEAR(posed[8 * stride], -0.25f * 0.5f - std::sin(60.0f * 0.017453292f), 1e-5);
  c->DrawnMesh()->UnlockVertexBuffer();
  c->bindPoseMesh->UnlockVertexBuffer();

  // After vertex colours are added the skin follows the new layout.
  ASSERT_EQ(c->SetAlpha(128), S_OK);
  ASSERT_EQ(SkinMeshContainerNow(c), S_OK);
  const int element = c->DrawnMesh()->FindElement(D3DDECLUSAGE_COLOR, 0);
  ASSERT_GE(element, 0);
  c->DrawnMesh()->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<float**>(&posed)));
  // The added colour makes a vertex longer than eight floats, so from here on the stride and the
  // colour's offset are asked of the mesh.
  const UINT bytes = c->DrawnMesh()->GetNumBytesPerVertex();
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  c->DrawnMesh()->GetDeclaration(decl);
  std::uint32_t colour = 0;
  std::memcpy(&colour, reinterpret_cast<const std::uint8_t*>(posed) + 9 * bytes + decl[element].Offset, 4);
  // The alpha 128 is 0x80 in the top byte, over white.
  EXPECT_EQ(colour, 0x80FFFFFFu);
  const float* tip = reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(posed) + 9 * bytes);
  // Vertex 9 mirrors vertex 8 at x = 0.25: 0.125 - 0.866 = -0.741.
  EXPECT_NEAR(tip[0], 0.25f * 0.5f - std::sin(60.0f * 0.017453292f), 1e-5);
  c->DrawnMesh()->UnlockVertexBuffer();
}

TEST_F(Skinning, EightWorkersSkinTwoHundredContainersAsTheCallerWould) {
  UseCores(9);
  std::vector<D3DObject*> objects(200);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    ASSERT_EQ(CreateD3DObject(&objects[i], xtest::TextPath("strip.x").c_str(), 0), S_OK);
    MeshFrame* hand = FindFrameBySuffix(objects[i]->root, "hand");
    D3DXMATRIX turn, up;
    // A different angle for each object, from 0 to 1.99 radians, so that results written to the
    // wrong container would show in the comparison.
    D3DXMatrixRotationZ(&turn, 0.01f * static_cast<float>(i));
    D3DXMatrixTranslation(&up, 0.0f, 1.0f, 0.0f);
    hand->TransformationMatrix = turn * up;
    objects[i]->Update(0.0);
  }
  const std::uint64_t before = SkinnedByWorkers();
  for (int frame = 0; frame < 3; ++frame) {
    AsyncSkinningDepth = 1;
    for (D3DObject* o : objects) ASSERT_EQ(o->QueueSkinning(StripOf(*o)), S_OK);
    AsyncSkinningDepth = 0;
    WaitSkinning();
  }
  EXPECT_EQ(SkinningWorkerCount(), 8u);
  // Each container is skinned at least once and at most once per frame, 3 x 200 = 600. The range
  // leaves open whether an unchanged pose is skinned again.
  EXPECT_GE(SkinnedByWorkers(), before + 200);
  EXPECT_LE(SkinnedByWorkers(), before + 600);
  for (D3DObject* o : objects) {
    MeshContainer* c = StripOf(*o);
    // The workers' result is cloned first because skinning on this thread writes into the same
    // mesh; without the copy the mesh would be compared with itself.
    ID3DXMesh* copy = nullptr;
    ASSERT_EQ(c->DrawnMesh()->CloneMeshFVF(c->DrawnMesh()->GetOptions(), c->DrawnMesh()->GetFVF(), nullptr, &copy),
              S_OK);
    ASSERT_EQ(SkinMeshContainerNow(c), S_OK);
    const void* a = nullptr;
    const void* b = nullptr;
    copy->LockVertexBuffer(D3DLOCK_READONLY, const_cast<void**>(&a));
    c->DrawnMesh()->LockVertexBuffer(D3DLOCK_READONLY, const_cast<void**>(&b));
    // Compared byte for byte, with no tolerance: both paths must do the same arithmetic in the
    // same order.
    EXPECT_EQ(std::memcmp(a, b, copy->GetNumVertices() * copy->GetNumBytesPerVertex()), 0);
    copy->Release();
    EXPECT_EQ(o->refCount.load(), 1);
    o->Release();
  }
}

}  // namespace VARUNE_TEST_NS
