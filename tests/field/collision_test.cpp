// The walk mesh: its build (adjacency over positions, floors, outline loops),
// its failures, and moves of a probe over small fixture rooms.
#include "field/collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "render/d3dx_mesh.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tools/common/walk_grid.h"

namespace VARUNE_TEST_NS {

using olvast::Collision;
using olvast::CollisionProbe;

std::string WalkPath(const std::string& name) {
  return testsupport::source_path("data/field/walk/" + name).string();
}

// Loads a fixture; released at the end of the test.
class Walk : public ::testing::Test {
 protected:
  // Beyond the releases this checks that no other collision stays registered. The lifetime test
  // below counts live collisions from an empty list, so a leftover would upset it too.
  void TearDown() override {
    for (Collision* c : loaded_) olvast::Collision_Release(c);
    EXPECT_TRUE(olvast::LiveCollisions().empty());
  }
  // A failed load is reported but still returns null, as the fatal assertions cannot be used in a
  // function with a result. Callers assert on the pointer before using it.
  Collision* Load(const std::string& name) {
    Collision* c = nullptr;
    EXPECT_EQ(olvast::Collision_Load(&c, WalkPath(name).c_str()), S_OK) << name;
    if (c) loaded_.push_back(c);
    return c;
  }
  // Only filled in, not yet standing on a face; Place has to find one before the probe is moved.
  static CollisionProbe Probe(float x, float y, float z, float radius = 0.5f) {
    return CollisionProbe::Make(D3DXVECTOR3(x, y, z), radius, 2.0f);
  }
  // A probe placed at the point (asserted).
  static CollisionProbe Placed(Collision* c, float x, float z, float radius = 0.5f) {
    // Starts at height 1, above the floor, and lets Place bring it down. A negative result means
    // that no face was found.
    CollisionProbe p = Probe(x, 1.0f, z, radius);
    EXPECT_GE(c->Place(&p, D3DXVECTOR3(x, 1.0f, z)), 0);
    return p;
  }
  std::vector<Collision*> loaded_;
};

// Counts of corners turning inward (> 0) and outward (< 0) of each loop.
std::vector<std::pair<int, int>> LoopCorners(const Collision& c) {
  std::vector<std::pair<int, int>> out;
  for (const auto& loop : c.OutlineLoops()) {
    std::pair<int, int> n{0, 0};
    // A loop lists indices into outline(), not the points themselves. A point with a corner of
    // exactly 0 lies on a straight run and is counted on neither side.
    for (std::uint32_t p : loop) {
      if (c.outline()[p].corner > 0.0f) ++n.first;
      if (c.outline()[p].corner < 0.0f) ++n.second;
    }
    out.push_back(n);
  }
  // Sorted because the order in which the loops are found is not part of what is tested; {0, 4}
  // for a hole therefore comes before {4, 0} for the rim.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Walk, OutlineLoopsOfTheFixtureRooms) {
  // An L-shaped room has five corners turning inward and one outward. The pillar adds a second
  // loop with outward corners only. A closed box has no edge without a neighbour and so no
  // outline.
  const struct {
    const char* file;
    std::vector<std::pair<int, int>> loops;
  } cases[] = {
      {"square.x", {{4, 0}}},
      {"lroom.x", {{5, 1}}},
      {"pillar.x", {{0, 4}, {4, 0}}},
      {"box.x", {}},
  };
  for (const auto& c : cases) {
    Collision* col = Load(c.file);
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(LoopCorners(*col), c.loops) << c.file;
  }
}

TEST_F(Walk, LoopsFollowTheEdgesAndCloseOnThemselves) {
  Collision* c = Load("pillar.x");
  ASSERT_NE(c, nullptr);
  for (const auto& loop : c->OutlineLoops()) {
    // Asserted first, since the neighbours below are computed modulo 4.
    ASSERT_EQ(loop.size(), 4u);
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const auto& p = c->outline()[loop[i]];
      EXPECT_EQ(p.next, loop[(i + 1) % 4]);
      // Adding 3 modulo 4 is one step back without going below zero at i = 0.
      EXPECT_EQ(p.previous, loop[(i + 3) % 4]);
      // The in-normal is the previous point's out-normal.
      const auto& prev = c->outline()[p.previous];
      EXPECT_FLOAT_EQ(p.in_angle, prev.out_angle);
    }
  }
}

// Two triangles over six vertices (each its own copies, as uv seams make
// them); the second pair of shared points is offset by `shift` in x.
ID3DXMesh* SplitSquare(float shift, DWORD options = D3DXMESH_SYSTEMMEM) {
  ID3DXMesh* m = nullptr;
  EXPECT_EQ(D3DXCreateMeshFVF(2, 6, options, D3DFVF_XYZ, nullptr, &m), D3D_OK);
  // A square from -5 to 5. Vertices 0 and 3 share one end of the diagonal, 2 and 4 the other, and
  // the shift moves only 3 and 4.
  const float p[6][3] = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {-5 + shift, 0, -5}, {5 + shift, 0, 5}, {5, 0, -5}};
  void* v = nullptr;
  m->LockVertexBuffer(0, &v);
  std::memcpy(v, p, sizeof p);
  m->UnlockVertexBuffer();
  void* i = nullptr;
  m->LockIndexBuffer(0, &i);
  // The index type must match the buffer the option created: 16-bit values in a 32-bit buffer
  // would be read in pairs as single, far too large indices.
  if (options & D3DXMESH_32BIT) {
    const std::uint32_t idx[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(i, idx, sizeof idx);
  } else {
    const std::uint16_t idx[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(i, idx, sizeof idx);
  }
  m->UnlockIndexBuffer();
  return m;
}

TEST(MeshAdjacency, JoinsSplitVerticesAtEqualPositions) {
  // An epsilon of 0 joins only equal positions. A gap of 1e-4 closes under 1e-3, while one of 0.1
  // does not.
  const struct {
    float shift, epsilon;
    bool joined;
  } cases[] = {{0.0f, 0.0f, true}, {1e-4f, 0.0f, false}, {1e-4f, 1e-3f, true}, {0.1f, 1e-3f, false}};
  for (const auto& c : cases) {
    ID3DXMesh* m = SplitSquare(c.shift);
    // Three entries a face, one for the edge starting at each corner.
    DWORD adj[6];
    ASSERT_EQ(m->GenerateAdjacency(c.epsilon, adj), D3D_OK);
    // Face 0's edge 2 (corner 2 to corner 0) is the diagonal.
    EXPECT_EQ(adj[2], c.joined ? 1u : 0xFFFFFFFFu) << c.shift << " " << c.epsilon;
    // The same diagonal seen from face 1, whose edge 0 runs from vertex 3 to 4: the link has to
    // hold in both directions.
    EXPECT_EQ(adj[3], c.joined ? 0u : 0xFFFFFFFFu);
    // Edge 0 of face 0 lies on the rim; 0xFFFFFFFF stands for no neighbour.
    EXPECT_EQ(adj[0], 0xFFFFFFFFu);
    m->Release();
  }
}

TEST(MeshFromX, JoinsTheMeshesOfAFileByTheirFrames) {
  const std::string one =
      " Mesh { 3; 0.0;0.0;0.0;, 0.0;0.0;1.0;, 1.0;0.0;0.0;; 1; 3;0,1,2;;"
      "  MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;"
      "   TextureFilename { \"a.png\"; } } } }";
  const std::string two =
      " Mesh { 3; 0.0;0.0;0.0;, 0.0;0.0;1.0;, 1.0;0.0;0.0;; 1; 3;0,1,2;;"
      "  MeshMaterialList { 2; 1; 1;; Material { 0.0;1.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }"
      "   Material { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } } }";
  // Frame B sits inside A, and the last row of its matrix moves it by (10, 2, 0). Both meshes have
  // the same local points, so only the frame can set them apart.
  const std::string text = "xof 0303txt 0032\nFrame A { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }" +
                           one + " Frame B { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,2,0,1;; }" + two +
                           " } }\n";
  std::vector<D3DXMATERIAL> materials;
  std::vector<std::string> names;
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(text.data(), static_cast<DWORD>(text.size()), D3DXMESH_SYSTEMMEM, nullptr,
                                      &materials, &names, &mesh),
            D3D_OK);
  ASSERT_EQ(mesh->GetNumFaces(), 2u);
  // One material from the first mesh and two from the second are appended in order. The face that
  // used material 1 of its own mesh therefore ends up with 1 + 1 = 2.
  ASSERT_EQ(materials.size(), 3u);
  EXPECT_STREQ(materials[0].pTextureFilename, "a.png");
  EXPECT_EQ(materials[1].pTextureFilename, nullptr);
  DWORD* attributes = nullptr;
  mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
  EXPECT_EQ(attributes[0], 0u);
  EXPECT_EQ(attributes[1], 2u) << "the second mesh's material 1 comes after the first mesh's one";
  mesh->UnlockAttributeBuffer();
  const D3DXVECTOR3* v = nullptr;
  mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<D3DXVECTOR3**>(&v)));
  // The loader chooses the vertex layout, so the step between positions is taken from the mesh;
  // the position is read from the first three floats.
  const std::size_t stride = mesh->GetNumBytesPerVertex() / sizeof(float);
  const float* f = reinterpret_cast<const float*>(v);
  bool moved = false;
  for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
    // The second mesh's corner at its local origin lands exactly on the frame's translation.
    if (f[i * stride] == 10.0f && f[i * stride + 1] == 2.0f && f[i * stride + 2] == 0.0f) moved = true;
  }
  mesh->UnlockVertexBuffer();
  EXPECT_TRUE(moved) << "the second mesh is placed by its frame";
  mesh->Release();
  // 17 bytes are the header line alone, with no mesh in it. The pointer still holds the mesh just
  // released, so the check for null shows that a failure clears it.
  EXPECT_NE(D3DXLoadMeshFromXInMemory("xof 0303txt 0032\n", 17, 0, nullptr, nullptr, nullptr, &mesh), D3D_OK);
  EXPECT_EQ(mesh, nullptr);
}

TEST(CollisionBuild, AttributesComeFromTheTableOrAreZero) {
  D3DXMATERIAL materials[2] = {};
  materials[1].MatD3D.Diffuse = {1.0f, 0.0f, 0.0f, 1.0f};
  ID3DXMesh* m = SplitSquare(0.0f);
  Collision c;
  ASSERT_EQ(c.SetFromMesh(m, materials, 2), S_OK);
  EXPECT_EQ(c.face_attributes(), (std::vector<std::uint32_t>{0, 0})) << "no attribute table";
  // The fields are attribute, first face, face count, first vertex, vertex count: face 0 gets 5
  // and face 1 gets 1. The 5 is kept although there are only two materials.
  const D3DXATTRIBUTERANGE table[2] = {{5, 0, 1, 0, 3}, {1, 1, 1, 3, 3}};
  m->SetAttributeTable(table, 2);
  // Building again on the same object replaces the earlier result, so the attribute list has two
  // entries and not four.
  ASSERT_EQ(c.SetFromMesh(m, materials, 2), S_OK);
  EXPECT_EQ(c.face_attributes(), (std::vector<std::uint32_t>{5, 1}));
  m->Release();
}

TEST(CollisionBuild, ThirtyTwoBitIndicesReadInTheirWidth) {
  ID3DXMesh* m = SplitSquare(0.0f, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT);
  D3DXMATERIAL material = {};
  Collision c;
  ASSERT_EQ(c.SetFromMesh(m, &material, 1), S_OK);
  // Read as 16-bit values the indices would come out as 0, 0, 1, 0, 2, 0, and the two faces would
  // not meet at the diagonal.
  EXPECT_EQ(c.adjacency()[2], 1u);
  CollisionProbe p = CollisionProbe::Make(D3DXVECTOR3(1, 3, 1), 0.5f, 2.0f);
  EXPECT_GE(c.Place(&p, D3DXVECTOR3(1, 3, 1)), 0);
  EXPECT_FLOAT_EQ(p.position.y, 0.0f);
  m->Release();
}

TEST(CollisionBuild, RefusedMeshesAndTheirLogLines) {
  testsupport::LogCapture log;
  Collision c;
  // No points or faces.
  EXPECT_EQ(c.SetFromMesh(nullptr, nullptr, 0), static_cast<HRESULT>(0x80004005u));
  EXPECT_TRUE(log.contains("Collision: SetCollisionFromMesh: : invalid mesh-data.")) << log.utf8();
  // A position element that ends past the vertex.
  const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                    {0, 8, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_POSITION, 0},
                                    D3DDECL_END()};
  ID3DXMesh* narrow = nullptr;
  ASSERT_EQ(D3DXCreateMesh(1, 3, D3DXMESH_SYSTEMMEM, decl, nullptr, &narrow), D3D_OK);
  ASSERT_EQ(narrow->GetNumBytesPerVertex(), 12u);
  // Emptied so that the prefix found below comes from this refusal and not from the first one.
  log.clear();
  EXPECT_EQ(c.SetFromMesh(narrow, nullptr, 0), E_FAIL);
  EXPECT_TRUE(log.contains("Collision: SetCollisionFromMesh: ")) << log.utf8();
  narrow->Release();
  // An index past the vertices.
  ID3DXMesh* wild = SplitSquare(0.0f);
  void* i = nullptr;
  wild->LockIndexBuffer(0, &i);
  // The six vertices are numbered 0 to 5, so 6 is the first index out of range.
  static_cast<std::uint16_t*>(i)[4] = 6;
  wild->UnlockIndexBuffer();
  EXPECT_EQ(c.SetFromMesh(wild, nullptr, 0), E_FAIL);
  wild->Release();
}

TEST_F(Walk, LoadFailuresAndWarnings) {
  testsupport::LogCapture log;
  Collision* c = nullptr;
  const std::string missing = WalkPath("nothere.x");
  EXPECT_EQ(olvast::Collision_Load(&c, missing.c_str()), E_FAIL);
  // A failed load leaves the pointer null and nothing in the live list, so there is nothing to
  // release.
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(log.contains("Collision: Collision_Load: : loading error. " + missing)) << log.utf8();
  EXPECT_TRUE(olvast::LiveCollisions().empty());
  log.clear();
  ASSERT_NE(Load("broken.x"), nullptr);
  EXPECT_TRUE(log.contains("Collision: CreatePointInfo: : warning: The outline has run out.")) << log.utf8();
  // The sliver leaves the outline 0-1-2 ending at 2 (run out, so short of
  // its start too) and 3-0 meeting the walked 0-1 (short of its start).
  std::vector<std::string> warnings;
  std::istringstream lines(log.utf8());
  for (std::string line; std::getline(lines, line);) {
    // getline splits at the line feed only, so a carriage return from the log would otherwise stay
    // at the end and spoil the comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t at = line.find("warning: ");
    // Nine characters are the length of the search text itself; what follows it is the message.
    if (at != std::string::npos) warnings.push_back(line.substr(at + 9));
  }
  const std::vector<std::string> said = {"The outline is not going around.", "The outline has run out.",
                                         "The outline is not going around."};
  EXPECT_EQ(warnings, said);
}

TEST_F(Walk, WithoutMaterialsNothingIsFound) {
  testsupport::LogCapture log;
  // The load still succeeds when no materials are there: the errors are logged, and the mesh that
  // results answers every search here with -1.
  Collision* c = Load("nomat.x");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(log.contains("Collision: CreateFaceInfo: : error.")) << log.utf8();
  EXPECT_TRUE(log.contains("Collision: CreatePointInfo: : error.")) << log.utf8();
  CollisionProbe p = Probe(0, 1, 0);
  EXPECT_EQ(c->Place(&p, D3DXVECTOR3(0, 1, 0)), -1);
  // Place has found no face, so one is set by hand. Otherwise the -1 from Move could be put down
  // to the probe and not to the mesh.
  p.face = 0;
  EXPECT_EQ(c->Move(&p, D3DXVECTOR3(1, 0, 0)), -1);
  olvast::Collision_MoveStepped(c, &p, D3DXVECTOR3(1, 0, 0));
  EXPECT_FLOAT_EQ(p.position.x, 0.0f) << "the probe stays";
}

TEST_F(Walk, PlaceLandsOnTheFloor) {
  Collision* c = Load("square.x");
  ASSERT_NE(c, nullptr);
  CollisionProbe p = Probe(0, 5, 0);
  ASSERT_GE(c->Place(&p, D3DXVECTOR3(0, 5, 0)), 0);
  EXPECT_FLOAT_EQ(p.position.y, 0.0f);
  EXPECT_FLOAT_EQ(p.position.x, 0.0f);
  // Outside the room: onto the nearest point one radius inside.
  CollisionProbe out = Probe(9, 0, 0);
  ASSERT_GE(c->Place(&out, D3DXVECTOR3(9, 0, 0)), 0);
  // The wall is at x = 5 and the radius is 0.5, so the nearest allowed point is 4.5.
  EXPECT_NEAR(out.position.x, 4.5f, 1e-5f);
  EXPECT_NEAR(out.position.z, 0.0f, 1e-5f);
}

TEST_F(Walk, MovesAgainstTheWallsOfTheSquare) {
  Collision* c = Load("square.x");
  ASSERT_NE(c, nullptr);
  // Against one wall only the part of the move pointing into it is lost: from x = 4 by (1, 0, 1)
  // the probe stops at 4.5 but keeps its full 1 along z. In the corner both parts are cut.
  const struct {
    const char* name;
    D3DXVECTOR3 from, move, expected;
    bool wall;
  } cases[] = {
      {"free", {0, 0, 0}, {2, 0, 1}, {2, 0, 1}, false},
      {"into the wall", {0, 0, 0}, {20, 0, 0}, {4.5f, 0, 0}, true},
      {"45 degrees slides", {4, 0, 0}, {1, 0, 1}, {4.5f, 0, 1}, true},
      {"into the corner", {0, 0, 0}, {20, 0, 20}, {4.5f, 0, 4.5f}, true},
      {"along the far wall past the corner: nudged", {4, 0, 4.6f}, {1, 0, 0}, {4.5f, 0, 4.33f}, true},
  };
  for (const auto& k : cases) {
    CollisionProbe p = Placed(c, k.from.x, k.from.z);
    // Place may shift a start that is too close to a wall, such as z = 4.6 with the wall at 5 and
    // a radius of 0.5. The exact start is put back afterwards, while the face it found is kept.
    p.position = k.from;
    ASSERT_GE(c->Move(&p, k.move), 0) << k.name;
    EXPECT_NEAR(p.position.x, k.expected.x, 1e-4f) << k.name;
    EXPECT_NEAR(p.position.y, k.expected.y, 1e-4f) << k.name;
    EXPECT_NEAR(p.position.z, k.expected.z, 1e-4f) << k.name;
    // Face and edge of the touched wall are recorded together, and stay negative after a move that
    // met none.
    EXPECT_EQ(p.wall_face >= 0, k.wall) << k.name;
    EXPECT_EQ(p.wall_edge >= 0, k.wall) << k.name;
  }
  // The recorded wall is the edge at x = 5.
  CollisionProbe p = Placed(c, 0, 0);
  c->Move(&p, D3DXVECTOR3(20, 0, 0));
  ASSERT_GE(p.wall_face, 0);
  // A wall is an edge without a neighbour. The adjacency has three entries a face, so edge e of
  // face f is at f * 3 + e, and the marker for no neighbour is not below the face count.
  ASSERT_FALSE(c->adjacency()[static_cast<std::size_t>(p.wall_face) * 3 + p.wall_edge] < c->face_count());
}

TEST_F(Walk, PassingThePillarFollowsTheArcAboutItsCorner) {
  Collision* c = Load("pillar.x");
  ASSERT_NE(c, nullptr);
  // At z = 1.2 the probe is only 0.2 above the pillar's side at z = 1, less than its radius, so
  // walking toward -x must meet the corner at (1, 1) and be led around it.
  CollisionProbe p = Placed(c, 2.0f, 1.2f);
  const D3DXVECTOR3 corner(1, 0, 1);
  int onArc = 0;
  // Unhindered, the 60 moves of 0.05 would cover 3 units and end at x = -1.
  for (int i = 0; i < 60; ++i) {
    c->Move(&p, D3DXVECTOR3(-0.05f, 0, 0));
    const float dx = p.position.x - corner.x, dz = p.position.z - corner.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // Picks the positions that lie diagonally off the corner and touch it. The bound is slightly
    // above the radius so that rounding does not drop them before the exact check.
    if (dx > 0.0f && dz > 0.0f && d < 0.501f) {
      EXPECT_NEAR(d, 0.5f, 1e-5f) << "step " << i;
      ++onArc;
    }
    // Never inside the pillar grown by the radius.
    const float gx = std::max(std::fabs(p.position.x) - 1.0f, 0.0f), gz = std::max(std::fabs(p.position.z) - 1.0f, 0.0f);
    EXPECT_GE(std::sqrt(gx * gx + gz * gz), 0.5f - 1e-4f) << "step " << i;
  }
  // Without this the arc check could pass by not being reached at all.
  EXPECT_GT(onArc, 0);
  EXPECT_LT(p.position.x, -0.5f) << "the probe got past the pillar";
}

TEST_F(Walk, HeightFollowsTheRamp) {
  Collision* c = Load("ramp.x");
  ASSERT_NE(c, nullptr);
  CollisionProbe p = Probe(2, 1, 1);
  ASSERT_GE(c->Place(&p, D3DXVECTOR3(2, 1, 1)), 0);
  // The ramp rises 0.3 for each unit of x, so x = 2 gives 0.6. The move below has no vertical
  // part, yet ends at x = -1 with a height of -0.3.
  EXPECT_NEAR(p.position.y, 0.6f, 1e-5f);
  ASSERT_GE(c->Move(&p, D3DXVECTOR3(-3, 0, 0)), 0);
  EXPECT_NEAR(p.position.x, -1.0f, 1e-5f);
  EXPECT_NEAR(p.position.y, -0.3f, 1e-5f);
}

TEST_F(Walk, SteppedMoves) {
  Collision* c = Load("square.x");
  ASSERT_NE(c, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // At radius 0.5 a step is 0.45 long, so a length of 1 takes 0.45 + 0.45 + 0.1, three moves. A
  // million units would need over two million steps; the limit of 1024 cuts that short. A NaN
  // length makes no move at all.
  const struct {
    float radius, length;
    int moves;
    float travelled;
  } cases[] = {
      {0.5f, 0.44999999f, 1, 0.45f},  // one step long
      {0.5f, 1.0f, 3, 1.0f},          // two steps and the remainder
      {0.0f, 1.0f, 1, 1.0f},          // no step at radius 0
      {0.5f, 1e6f, 1024, 4.5f},       // bounded; stopped by the wall
      {0.5f, nan, 0, 0.0f},           // nothing
  };
  for (const auto& k : cases) {
    CollisionProbe p = Placed(c, 0, 0, k.radius);
    EXPECT_EQ(olvast::Collision_MoveStepped(c, &p, D3DXVECTOR3(k.length, 0, 0)), k.moves) << k.length;
    EXPECT_NEAR(p.position.x, k.travelled, 1e-5f) << k.length;
  }
}

TEST_F(Walk, AirborneProbes) {
  Collision* c = Load("red.x");
  ASSERT_NE(c, nullptr);
  // Landing takes a floor crossed on the way down: from 1 to -1 passes 0, from -1 to -2 does not.
  // In the air walls are not tested, and the red face does not count as a floor.
  const struct {
    const char* name;
    D3DXVECTOR3 from, move, expected;
    bool airborne;
  } cases[] = {
      {"above the floor: free, through the wall", {0, 3, 0}, {20, 0, 0}, {20, 3, 0}, true},
      {"passing the floor: lands", {-2, 1, 2}, {0, -2, 0}, {-2, 0, 2}, false},
      {"over the red face: falls through", {2, 1, -2}, {0, -2, 0}, {2, -1, -2}, true},
      {"already below: stays in the air", {-2, -1, 2}, {0, -1, 0}, {-2, -2, 2}, true},
  };
  for (const auto& k : cases) {
    CollisionProbe p = Placed(c, k.from.x, k.from.z);
    // Place has put the probe on the ground. The height of the case and the airborne flag are set
    // over that, while the face it found is kept as the start of the search.
    p.position = k.from;
    p.flags = olvast::ProbeFlag::Airborne;
    ASSERT_GE(c->Move(&p, k.move), 0) << k.name;
    EXPECT_NEAR(p.position.x, k.expected.x, 1e-5f) << k.name;
    EXPECT_NEAR(p.position.y, k.expected.y, 1e-5f) << k.name;
    EXPECT_NEAR(p.position.z, k.expected.z, 1e-5f) << k.name;
    // Landing clears the flag; otherwise the probe goes on in the air.
    EXPECT_EQ((p.flags & olvast::ProbeFlag::Airborne) != 0, k.airborne) << k.name;
    if (!k.airborne) {
      EXPECT_NEAR(p.floor_point.y, 0.0f, 1e-5f) << k.name;
    }
  }
}

// Every walk mesh in the binary encoding (written by xconv at build time)
// builds as its text: faces, attributes, adjacency, floors, outline loops,
// the log lines, and a probe walked the same way ends at the same point.
TEST_F(Walk, BinaryFixturesBuildAsTheirText) {
#ifndef VARUNE_WALK_X_FIXTURES
  GTEST_SKIP() << "this build writes no binary walk meshes";
#else
  const char* const files[] = {"square.x", "lroom.x", "pillar.x", "ramp.x",
                               "box.x",    "red.x",   "nomat.x",  "broken.x"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string binary = testsupport::binary_path("field_xbin/walk").string() + "/" + file;
    {
      // The inner block closes the file before the mesh is loaded from it.
      std::ifstream in(binary, std::ios::binary);
      char head[16] = {};
      ASSERT_TRUE(in.read(head, sizeof head)) << binary;
      // Bytes 8 to 11 of an .x header name the encoding. A text file under this path would make
      // the comparison pass without testing the binary reader.
      ASSERT_EQ(std::string(head + 8, 4), "bin ") << "the fixture is in the binary encoding";
    }
    testsupport::LogCapture text_log;
    Collision* text = Load(file);
    // Copied before the second capture starts, so each string holds the lines of one load only.
    const std::string text_lines = text_log.utf8();
    testsupport::LogCapture binary_log;
    Collision* bin = nullptr;
    ASSERT_EQ(olvast::Collision_Load(&bin, binary.c_str()), S_OK);
    // Load builds paths to the text fixtures only, so this one is handed to TearDown by hand.
    loaded_.push_back(bin);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(binary_log.utf8(), text_lines);
    ASSERT_EQ(bin->face_count(), text->face_count());
    EXPECT_EQ(bin->face_attributes(), text->face_attributes());
    EXPECT_EQ(bin->adjacency(), text->adjacency());
    for (std::size_t f = 0; f < text->face_count(); ++f) EXPECT_EQ(bin->IsFloor(f), text->IsFloor(f)) << f;
    EXPECT_EQ(LoopCorners(*bin), LoopCorners(*text));
    // The second probe is a copy, so both meshes start from the same state and a difference at the
    // end can only come from the meshes.
    CollisionProbe a = Probe(-4.0f, 3.0f, -4.0f), b = a;
    const int placed = text->Place(&a, a.position);
    EXPECT_EQ(bin->Place(&b, b.position), placed);
    // Without a face to stand on, as in the mesh without materials, there is nothing to walk; that
    // both results agree has been checked.
    if (placed < 0) continue;
    // Long enough to run into a wall of a small room, so that sliding is compared as well and not
    // just free movement.
    olvast::Collision_MoveStepped(text, &a, D3DXVECTOR3(30.0f, 0.0f, 12.0f));
    olvast::Collision_MoveStepped(bin, &b, D3DXVECTOR3(30.0f, 0.0f, 12.0f));
    EXPECT_EQ(b.face, a.face);
    EXPECT_FLOAT_EQ(b.position.x, a.position.x);
    EXPECT_FLOAT_EQ(b.position.y, a.position.y);
    EXPECT_FLOAT_EQ(b.position.z, a.position.z);
  }
#endif
}

TEST(CollisionLifetime, ReleaseCountsAndTheCurrentFallsBack) {
  Collision* a = nullptr;
  Collision* b = nullptr;
  ASSERT_EQ(olvast::Collision_Load(&a, WalkPath("square.x").c_str()), S_OK);
  ASSERT_EQ(olvast::Collision_Load(&b, WalkPath("lroom.x").c_str()), S_OK);
  // The collision loaded last becomes the current one.
  EXPECT_EQ(olvast::CurrentCollision(), b);
  // Raises the count by hand to stand for a second owner, so the first release must leave the
  // collision alive.
  b->refs = 2;
  olvast::Collision_Release(b);
  EXPECT_EQ(olvast::LiveCollisions().size(), 2u) << "a count of 2 only decrements";
  EXPECT_EQ(b->refs, 1);
  olvast::Collision_Release(b);
  // From here on b is gone and must not be touched; only the list and the current collision are
  // looked at.
  EXPECT_EQ(olvast::LiveCollisions(), std::vector<Collision*>{a});
  EXPECT_EQ(olvast::CurrentCollision(), a) << "the newest one alive";
  // A null collision moves on the current one.
  CollisionProbe p = CollisionProbe::Make(D3DXVECTOR3(0, 1, 0), 0.5f, 2.0f);
  ASSERT_GE(a->Place(&p, D3DXVECTOR3(0, 1, 0)), 0);
  // A move of 0.3 is shorter than one step at this radius, hence a single move.
  EXPECT_EQ(olvast::Collision_MoveStepped(nullptr, &p, D3DXVECTOR3(0.3f, 0, 0)), 1);
  EXPECT_NEAR(p.position.x, 0.3f, 1e-6f);
  olvast::Collision_Release(a);
  // With the last one released there is nothing to fall back on, and a pointer to a dead collision
  // must not remain.
  EXPECT_EQ(olvast::CurrentCollision(), nullptr);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// On the large grid, the flooded searches of a move find what the searches
// over every face find, and look at a small part of the mesh.
TEST(CollisionGrid, FloodedSearchesAgreeWithBruteForceAndStayLocal) {
  const walkgrid::Grid grid = walkgrid::MakeGrid();
  ID3DXMesh* mesh = walkgrid::MakeMesh(grid);
  const D3DXMATERIAL white = walkgrid::WhiteMaterial();
  Collision c;
  ASSERT_EQ(c.SetFromMesh(mesh, &white, 1), S_OK);
  // The collision keeps its own copy of what it needs, so the mesh can go before the first search.
  mesh->Release();
  ASSERT_GT(c.face_count(), 19000u);
  // The rim and one loop per hole; the holes of the last row and column
  // open into the rim.
  EXPECT_EQ(c.OutlineLoops().size(), 1u + 8u * 8u);
  CollisionProbe p = CollisionProbe::Make(D3DXVECTOR3(0.5f, 1, 0.5f), 0.5f, 2.0f);
  ASSERT_GE(c.Place(&p, p.position), 0);
  // A fixed seed makes the walk the same on every run, so a failing move number can be reproduced.
  std::uint32_t seed = 12345;
  const auto next = [&] {
    // The unsigned product wraps on purpose. Its upper 24 bits divided by 2 to the 24th give a
    // value from 0 to just below 1 that a float holds exactly.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  // Reset after Place, so that only the moves are counted.
  c.faces_touched = 0;
  std::vector<CollisionProbe> path;
  for (int i = 0; i < 300; ++i) {
    // The two draws are separate declarators and so run in a fixed order; as arguments of one call
    // their order would be open and the walk could differ between compilers.
    const float a = next() * 6.2831853f, l = next() * 2.0f;
    olvast::Collision_MoveStepped(&c, &p, D3DXVECTOR3(std::cos(a) * l, 0, std::sin(a) * l));
    path.push_back(p);
  }
  // The moves looked at a small part of the mesh (a search over every
  // face would look at all of them, several times a move).
  EXPECT_LT(c.faces_touched / path.size(), c.face_count() / 20);
  // The grid is centred on the origin and its cells are one unit wide, so adding half its size and
  // rounding down turns a position into cell numbers.
  const float half = grid.size * 0.5f;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const CollisionProbe& q = path[i];
    ASSERT_GE(q.face, 0) << "move " << i;
    // Standing on the floor the brute-force search finds there.
    const Collision::Hit floor = c.FindFloorBrute(q.position);
    ASSERT_GE(floor.face, 0) << "move " << i;
    EXPECT_NEAR(q.position.y, floor.point.y, 1e-4f) << "move " << i;
    // Never in a hole grown by the radius.
    for (float dx : {-0.49f, 0.0f, 0.49f}) {
      for (float dz : {-0.49f, 0.0f, 0.49f}) {
        // Drops the four diagonal samples, as 0.49² + 0.49² lies outside the circle; the centre
        // and the four sides remain. Testing at 0.49 and not 0.5 leaves room for rounding when the
        // probe rests against a hole's edge.
        if (dx * dx + dz * dz > 0.49f * 0.49f) continue;
        const int ci = static_cast<int>(std::floor(q.position.x + dx + half));
        const int cj = static_cast<int>(std::floor(q.position.z + dz + half));
        EXPECT_FALSE(walkgrid::Grid::Hole(ci, cj)) << "move " << i;
      }
    }
  }
}

}  // namespace VARUNE_TEST_NS
