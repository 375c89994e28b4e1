#pragma once
// The walk mesh: a triangle mesh turned into a walkable surface for one
// upright cylinder (a probe). The build keeps the triangles with their
// adjacency, marks which faces are floor (not facing down) and walks the
// open edges into closed outline loops. Moves follow the floor height,
// slide along the outline one radius inside it, stop in inner corners and
// round the corners that jut into the walkable area; an airborne probe flies
// freely until it passes a floor. Searches flood from the probe's face over
// the faces within reach. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "render/d3d.h"
#include "render/d3dx_hierarchy.h"
#include "vlib/d3dx_math.h"

namespace olvast {

namespace ProbeFlag {
enum : std::uint32_t { Airborne = 0x1 };
}

// A vertical cylinder standing at its foot point.
struct CollisionProbe {
  D3DXVECTOR3 position;
  D3DXVECTOR3 floor_point;
  float radius = 0.0f;
  float height = 0.0f;
  std::int32_t face = -1;
  std::int32_t wall_face = -1;  // face of the outline edge last hit
  std::int32_t wall_edge = -1;
  std::uint32_t flags = 0;

  static CollisionProbe Make(const D3DXVECTOR3& position, float radius, float height);
};

// One vertex of an outline loop.
struct OutlinePoint {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // > 0 the outline turns inward (an inner corner of the walkable area),
  // < 0 outward (a corner jutting into it), 0 straight.
  float corner = 0.0f;
  float in_angle = 0.0f;   // of the in-edge normal, [0, 2π)
  float out_angle = 0.0f;  // of the out-edge normal
  D3DXVECTOR3 to_previous;  // unit, in x-z
  D3DXVECTOR3 to_next;
  std::uint32_t previous = kNone;
  std::uint32_t next = kNone;
  std::uint32_t out_face = 0;
  std::uint32_t out_edge = 0;
  D3DXVECTOR3 in_normal;
  D3DXVECTOR3 out_normal;
  bool on_outline = false;
};

class Collision {
 public:
  Collision();
  ~Collision();
  Collision(const Collision&) = delete;
  Collision& operator=(const Collision&) = delete;

  // (Re)builds everything from the mesh; the materials (diffuse colours)
  // tell holes apart. E_FAIL for a mesh without points or faces or without
  // a usable position element.
  HRESULT SetFromMesh(ID3DXMesh* mesh, const D3DXMATERIAL* materials, DWORD count);
  // The per-face data; logs and builds nothing without indices, positions
  // or materials. True.
  bool CreateFaceInfo();
  // The outline loops; logs and builds nothing without face data. True.
  bool CreatePointInfo();
  // Replaces the adjacency (3 per face; values past the faces mean none)
  // and walks the outline again: for tools that bring their own.
  void ReplaceAdjacency(std::vector<std::uint32_t> adjacency);

  // Puts the probe on the surface nearest to the point: its face, or -1
  // (probe unchanged) when there is no surface.
  int Place(CollisionProbe* probe, const D3DXVECTOR3& point);
  // Moves the probe by the vector: its face, or -1.
  int Move(CollisionProbe* probe, const D3DXVECTOR3& move);
  // The same in steps of 0.9 × radius (at most 1,024 and a remainder); a
  // radius of 0 or less moves once, a non-finite move not at all. The
  // number of moves made.
  int MoveStepped(CollisionProbe* probe, const D3DXVECTOR3& move);

  int refs = 1;

  // What the build made, for tests and tools.
  std::size_t face_count() const { return indices_.size() / 3; }
  const std::vector<std::uint32_t>& face_attributes() const { return attributes_; }
  const std::vector<std::uint32_t>& adjacency() const { return adjacency_; }
  const std::vector<OutlinePoint>& outline() const { return outline_; }
  // Each loop's points in walk order, by point id.
  std::vector<std::vector<std::uint32_t>> OutlineLoops() const;
  bool IsFloor(std::size_t face) const;
  // Faces looked at by the searches since the last reset.
  std::uint64_t faces_touched = 0;

  // The searches (exposed for tests and the benchmark's baseline).
  struct Hit {
    int face = -1;
    float distance2 = 0.0f;
    D3DXVECTOR3 point;
  };
  Hit FindFloorBelow(const CollisionProbe& probe);
  Hit FindNearestOutlineEdge(const CollisionProbe& probe);
  Hit FindNearestSurface(const CollisionProbe& probe);
  int FindFloorUnder(const D3DXVECTOR3& point);
  Hit FindFloorFrom(const D3DXVECTOR3& target, float reach, int start);
  // The same over every face (no flood): the benchmark's baseline.
  Hit FindFloorBrute(const D3DXVECTOR3& target);

 private:
  struct Work;
  struct WallHit {
    int face = -1, edge = -1;
  };
  struct CornerHit {
    int face = -1;
    std::uint32_t point = OutlinePoint::kNone;
    D3DXVECTOR3 at;
  };
  void Clear();
  const D3DXVECTOR3& Corner(std::size_t face, int k) const { return positions_[indices_[face * 3 + k]]; }
  std::uint32_t PointId(std::size_t face, int k) const { return point_id_[indices_[face * 3 + k]]; }
  bool Open(std::size_t face, int k) const;
  bool HasFaceData() const { return !planes_.empty(); }
  bool IsHole(std::size_t face) const;
  // Next open edge around point `vertex` after leaving edge `skip` of face.
  bool NextOutlineEdge(std::uint32_t face, int skip, std::uint32_t vertex, std::uint32_t* out_face,
                       int* out_edge) const;
  void BeginFlood();
  template <class Visit>
  void Flood(int start, const D3DXVECTOR3& target, float reach, Visit&& visit);
  WallHit FindWallHit(const Work& w, const D3DXVECTOR3& start, const D3DXVECTOR3& dir, int face);
  CornerHit FindCornerHit(const Work& w, const D3DXVECTOR3& start, int face);
  D3DXVECTOR3 MovedEdgePoint(std::size_t face, int k, int end, float radius) const;

  std::vector<D3DXMATERIAL> materials_;
  std::vector<std::uint32_t> indices_;    // 3 per face, in range
  std::vector<std::uint32_t> adjacency_;  // 3 per face; >= face count: open
  std::vector<D3DXVECTOR3> positions_;
  std::vector<std::uint32_t> point_id_;   // vertex -> its point (vertices at one position share one)
  std::vector<std::uint32_t> attributes_;
  std::vector<D3DXVECTOR3> centroids_;
  std::vector<D3DXVECTOR3> box_centres_;
  std::vector<float> box_radii_;
  std::vector<D3DXVECTOR3> frames_;  // 4 per face: normal, edge normals 0..2
  std::vector<D3DXPLANE> planes_;
  std::vector<std::uint8_t> degenerate_;  // zero-area faces
  std::vector<OutlinePoint> outline_;     // by point id
  std::vector<std::uint32_t> face_mark_;  // flood visit stamps
  std::vector<std::uint32_t> edge_mark_;  // 3 per face
  std::vector<std::uint32_t> stack_;
  std::uint32_t stamp_ = 0;
  float best_ = 0.0f;
};

// Loads a walk mesh (X file by path through the file layer). On success
// *out and the current collision are the new object.
HRESULT Collision_Load(Collision** out, const char* path);
// The newest live collision made current by a load (null: none).
Collision* CurrentCollision();
// Moves on the collision (null: the current one); the number of moves.
int Collision_MoveStepped(Collision* collision, CollisionProbe* probe, const D3DXVECTOR3& move);
// Drops one reference; the last destroys it, and the current collision
// falls back to the newest one left.
void Collision_Release(Collision* collision);
// Live collisions in creation order.
const std::vector<Collision*>& LiveCollisions();

}  // namespace olvast
