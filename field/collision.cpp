/*
 * Moves a round probe over a triangle mesh, keeping its centre one radius inside the open edges of
 * the floor and putting it back on the floor after a step. SetFromMesh copies the mesh into
 * tables, then CreateFaceInfo derives normals and bounds, and CreatePointInfo, which needs those,
 * links the open edges into outlines. Move searches outward from the probe's current face for a
 * wall edge, then a corner, then the floor; Place finds a first spot and MoveStepped cuts long
 * moves into short ones. The searches share a stack, a best distance and a visit stamp, so one
 * must end before the next begins. Collision_Load makes the loaded mesh the default for callers
 * that pass none.
 */
#include "field/collision.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "render/d3dx_hierarchy.h"
#include "render/d3dx_mesh.h"
#include "render/geometry.h"
#include "sys/local_alloc.h"

namespace olvast {

namespace {

// A face is floor unless it faces down: its normal's y above cos(π/2) in
// single precision.
const float kFloorLimit = std::cos(1.5707964f);
// Steps stay below one radius, so a single step cannot carry the centre a whole radius past an
// edge.
constexpr float kStepFactor = 0.9f;
constexpr int kMaxSteps = 1024;
constexpr float kCornerNudge = 0.17f;

void Log(const char* step, const char* detail) { LogPrintf("Collision: %s: %s", step, detail); }

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length2(const D3DXVECTOR3& v) { return Dot(v, v); }
float Length2XZ(const D3DXVECTOR3& v) { return v.x * v.x + v.z * v.z; }
D3DXVECTOR3 Normalize(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}
D3DXVECTOR3 FlatUnit(const D3DXVECTOR3& v) { return Normalize(D3DXVECTOR3(v.x, 0.0f, v.z)); }

// atan2(z, x) brought into [0, 2π).
float AngleOf(const D3DXVECTOR3& v) {
  constexpr double kTwoPi = 6.2831854820251465;
  // The angle is taken in the x-z plane: (1, 0, 0) gives 0 and (0, 0, 1) gives π/2.
  double a = std::atan2(static_cast<double>(v.z), static_cast<double>(v.x));
  while (a < 0.0) a += kTwoPi;
  // A tiny negative angle plus 2π rounds to 2π itself; fmod turns that into 0.
  return static_cast<float>(std::fmod(a, kTwoPi));
}

// Where the vertical line at p meets the plane; false when it does not.
bool PlaneHeight(const D3DXPLANE& plane, const D3DXVECTOR3& p, D3DXVECTOR3* out) {
  // A vertical plane has b = 0 and no single height over p. The test of y below catches a b so
  // small that the division overflows.
  if (plane.b == 0.0f || !std::isfinite(plane.b)) return false;
  const float y = -(plane.a * p.x + plane.c * p.z + plane.d) / plane.b;
  if (!std::isfinite(y)) return false;
  *out = D3DXVECTOR3(p.x, y, p.z);
  return true;
}

// Rounds to the nearest of 256 levels, with NaN taken as 0. IsHole compares these bytes, so a red
// of 0.999 counts as 255 and a green of 0.001 as 0.
std::uint8_t ColourByte(float c) {
  if (c >= 1.0f) return 255;
  if (!(c > 0.0f)) return 0;
  return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

// Kept in order of creation: the destructor picks the last entry as the new current object when
// the current one goes.
std::vector<Collision*>& Live() {
  static std::vector<Collision*> live;
  return live;
}
Collision*& Current() {
  static Collision* current = nullptr;
  return current;
}

}  // namespace

// The values of one move.
struct Collision::Work {
  float radius = 0.0f, radius2 = 0.0f;
  D3DXVECTOR3 position, target, move, dir;
  float length = 0.0f, reach = 0.0f;

  Work(const CollisionProbe& p, const D3DXVECTOR3& to) {
    radius = p.radius;
    radius2 = radius * radius;
    position = p.position;
    target = to;
    move = to - p.position;
    length = std::sqrt(Length2(move));
    dir = Normalize(move);
    // The reach is measured round the target, so it includes the horizontal length of the move to
    // cover the way back to the start. Radius 2 and a move of (3, 0, 4) give 2 + 5 + 1 = 8.
    reach = radius + std::sqrt(Length2XZ(move)) + 1.0f;
  }
};

CollisionProbe CollisionProbe::Make(const D3DXVECTOR3& position, float radius, float height) {
  CollisionProbe p;
  p.position = position;
  p.radius = radius;
  p.height = height;
  return p;
}

Collision::Collision() { Live().push_back(this); }

Collision::~Collision() {
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (Current() == this) Current() = live.empty() ? nullptr : live.back();
}

void Collision::Clear() {
  materials_.clear();
  indices_.clear();
  adjacency_.clear();
  positions_.clear();
  point_id_.clear();
  attributes_.clear();
  centroids_.clear();
  box_centres_.clear();
  box_radii_.clear();
  frames_.clear();
  planes_.clear();
  degenerate_.clear();
  outline_.clear();
  face_mark_.clear();
  edge_mark_.clear();
  // The stamp restarts together with the marks. BeginFlood raises it to 1 before the first search,
  // so new marks of 0 read as not visited.
  stamp_ = 0;
}

// Copies what it needs, so the caller keeps the mesh and may release it afterwards. A failure
// clears the tables again, so no half-built data remains.
HRESULT Collision::SetFromMesh(ID3DXMesh* mesh, const D3DXMATERIAL* materials, DWORD count) {
  constexpr const char* kStep = "SetCollisionFromMesh: ";
  Clear();
  const DWORD vertices = mesh ? mesh->GetNumVertices() : 0, faces = mesh ? mesh->GetNumFaces() : 0;
  if (vertices == 0 || faces == 0) {
    Log(kStep, "invalid mesh-data.");
    return E_FAIL;
  }
  const auto fail = [&](HRESULT hr) {
    Log(kStep, GetErrorText(static_cast<std::uint32_t>(hr)));
    Clear();
    return hr;
  };
  DWORD ranges = 0;
  // The first call asks for the number of ranges, the second fills a table of that size.
  HRESULT hr = mesh->GetAttributeTable(nullptr, &ranges);
  if (FAILED(hr)) return fail(hr);
  std::vector<D3DXATTRIBUTERANGE> table(ranges);
  if (ranges > 0 && FAILED(hr = mesh->GetAttributeTable(table.data(), &ranges))) return fail(hr);
  if (materials && count > 0) materials_.assign(materials, materials + count);

  // Indices in their own width.
  void* ib = nullptr;
  if (FAILED(hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &ib))) return fail(hr);
  indices_.resize(static_cast<std::size_t>(faces) * 3);
  bool inRange = true;
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    std::uint32_t v = 0;
    if (mesh->Uses32BitIndices()) {
      std::memcpy(&v, static_cast<const std::uint8_t*>(ib) + i * 4, 4);
    } else {
      std::uint16_t w;
      std::memcpy(&w, static_cast<const std::uint8_t*>(ib) + i * 2, 2);
      v = w;
    }
    // A bad index is just remembered here, so the buffer is unlocked on one common path before the
    // failure is returned. The later code uses indices without testing them again.
    inRange = inRange && v < vertices;
    indices_[i] = v;
  }
  mesh->UnlockIndexBuffer();
  if (!inRange) {
    Clear();
    Log(kStep, "invalid mesh-data.");
    return E_FAIL;
  }

  // Positions: the POSITION element must lie within the vertex.
  const int element = mesh->FindElement(D3DDECLUSAGE_POSITION, 0);
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (element < 0 || FAILED(mesh->GetDeclaration(decl)) ||
      decl[element].Offset + 12u > mesh->GetNumBytesPerVertex()) {
    return fail(E_FAIL);
  }
  // The loop copies 12 bytes at this offset from each vertex, which the test above has shown to
  // fit within the stride.
  const std::size_t offset = decl[element].Offset, stride = mesh->GetNumBytesPerVertex();
  void* vb = nullptr;
  if (FAILED(hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &vb))) return fail(hr);
  positions_.resize(vertices);
  for (DWORD v = 0; v < vertices; ++v) {
    std::memcpy(&positions_[v], static_cast<const std::uint8_t*>(vb) + v * stride + offset, 12);
  }
  mesh->UnlockVertexBuffer();
  adjacency_.resize(indices_.size());
  // Both the adjacency and the joined point ids use a tolerance of 0, so faces are neighbours and
  // corners are one point by the same measure.
  if (FAILED(hr = mesh->GenerateAdjacency(0.0f, adjacency_.data()))) return fail(hr);
  point_id_ = JoinEqualPoints(positions_, 0.0f);
  // Whatever is not a face number becomes one value for no neighbour; the searches test for it
  // with >= face_count().
  for (std::uint32_t& a : adjacency_) {
    if (a >= faces) a = 0xFFFFFFFFu;
  }

  attributes_.assign(faces, 0);
  for (const D3DXATTRIBUTERANGE& r : table) {
    if (r.AttribId == 0xFFFFFFFFu) continue;
    // Added in 64 bits so that the sum cannot wrap, and cut to the face count. Faces that no range
    // covers keep attribute 0.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{r.FaceStart} + r.FaceCount, faces);
    for (std::uint64_t f = r.FaceStart; f < end; ++f) attributes_[f] = r.AttribId;
  }
  face_mark_.assign(faces, 0);
  edge_mark_.assign(static_cast<std::size_t>(faces) * 3, 0);
  // The order matters: the outline walk reads the edge normals and the degenerate flags made by
  // CreateFaceInfo.
  CreateFaceInfo();
  CreatePointInfo();
  return S_OK;
}

// Missing input, which includes an empty material list, is logged and leaves the tables as they
// were; the result is true either way.
bool Collision::CreateFaceInfo() {
  if (indices_.empty() || positions_.empty() || materials_.empty()) {
    Log("CreateFaceInfo: ", "error.");
    return true;
  }
  const std::size_t faces = face_count();
  centroids_.resize(faces);
  box_centres_.resize(faces);
  box_radii_.resize(faces);
  // Four vectors a face: the face normal at f * 4, then the horizontal normals of edges 0, 1 and
  // 2. Edge k runs from corner k to corner k + 1.
  frames_.resize(faces * 4);
  planes_.resize(faces);
  degenerate_.assign(faces, 0);
  for (std::size_t f = 0; f < faces; ++f) {
    const D3DXVECTOR3 &a = Corner(f, 0), &b = Corner(f, 1), &c = Corner(f, 2);
    centroids_[f] = (a + b + c) * 0.33333334f;
    const D3DXVECTOR3 lo(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}));
    const D3DXVECTOR3 hi(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}));
    box_centres_[f] = (lo + hi) * 0.5f;
    // Half the horizontal diagonal of the box, so a circle of this radius round the box centre
    // covers the face from above: a box 6 by 8 gives 5. Flood uses it to drop faces out of reach.
    box_radii_[f] = 0.5f * std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.z - lo.z) * (hi.z - lo.z));
    D3DXVECTOR3 e0 = a - b, e1 = b - c, cross;
    D3DXVec3Cross(&cross, &e0, &e1);
    const float area2 = Length2(cross);
    // Zero area, NaN and infinity all count as degenerate. IsFloor and Open refuse such a face by
    // this flag.
    degenerate_[f] = !(area2 > 0.0f) || !std::isfinite(area2);
    frames_[f * 4] = degenerate_[f] ? D3DXVECTOR3() : Normalize(cross);
    for (int k = 0; k < 3; ++k) {
      // For a face that faces up, this normal points into the face. Corners (0, 0, 0), (0, 0, 1),
      // (1, 0, 0) give edge 0 the direction (0, 0, -1) and the normal (1, 0, 0), toward the third
      // corner. Moving an edge along it thus shrinks the floor by the radius.
      const D3DXVECTOR3 e = Normalize(Corner(f, k) - Corner(f, (k + 1) % 3));
      // Zero edges get a zero normal and are never hit.
      frames_[f * 4 + 1 + static_cast<std::size_t>(k)] = Normalize(D3DXVECTOR3(-e.z, 0.0f, e.x));
    }
    D3DXPlaneFromPoints(&planes_[f], &a, &b, &c);
  }
  return true;
}

// A short list is filled up with no neighbour and a long one is cut, keeping three entries a face.
// The outline is rebuilt because open edges follow from the adjacency.
void Collision::ReplaceAdjacency(std::vector<std::uint32_t> adjacency) {
  adjacency.resize(indices_.size(), 0xFFFFFFFFu);
  for (std::uint32_t& a : adjacency) {
    if (a >= face_count()) a = 0xFFFFFFFFu;
  }
  adjacency_ = std::move(adjacency);
  CreatePointInfo();
}

// The limit lies a hair below 0 (about -4.4e-8), so a vertical face with a normal y of exactly 0
// passes. The floor searches still drop it, since PlaneHeight finds no height on a plane with b =
// 0.
bool Collision::IsFloor(std::size_t face) const {
  return face < degenerate_.size() && !degenerate_[face] && frames_[face * 4].y > kFloorLimit;
}

// A hole is a face whose diffuse colour rounds to pure red, with alpha ignored. Airborne probes do
// not land on one.
bool Collision::IsHole(std::size_t face) const {
  if (face >= attributes_.size() || attributes_[face] >= materials_.size()) return false;
  const D3DCOLORVALUE& d = materials_[attributes_[face]].MatD3D.Diffuse;
  const std::uint32_t argb = 0xFF000000u | (std::uint32_t{ColourByte(d.r)} << 16) |
                             (std::uint32_t{ColourByte(d.g)} << 8) | ColourByte(d.b);
  return argb == 0xFFFF0000u;
}

// An open edge is a border of the walkable surface and acts as a wall. An edge whose ends are the
// same point has no direction and is left out.
bool Collision::Open(std::size_t face, int k) const {
  return adjacency_[face * 3 + static_cast<std::size_t>(k)] >= face_count() && !degenerate_[face] &&
         PointId(face, k) != PointId(face, (k + 1) % 3);
}

// Turns round a vertex from face to face, leaving each face by its other edge at that vertex,
// until that edge is open. It fails when the chain of neighbours breaks, does not point back, or
// returns to the first face.
bool Collision::NextOutlineEdge(std::uint32_t face, int skip, std::uint32_t vertex, std::uint32_t* out_face,
                                int* out_edge) const {
  const std::size_t faces = face_count();
  std::uint32_t cur = face;
  // Every face at most once: inconsistent adjacency cannot cycle.
  for (std::size_t turn = 0; turn <= faces; ++turn) {
    int at = -1;
    for (int i = 0; i < 3 && at < 0; ++i) {
      if (PointId(cur, i) == vertex) at = i;
    }
    if (at < 0) return false;
    // The two edges touching the vertex: the one leaving it and the one
    // arriving at it.
    const int leaving = at, arriving = (at + 2) % 3;
    // skip is the edge the walk came in by; the other of the two edges at the vertex leads on.
    const int edge = skip == leaving ? arriving : leaving;
    if (Open(cur, edge)) {
      *out_face = cur;
      *out_edge = edge;
      return true;
    }
    const std::uint32_t next = adjacency_[cur * 3 + static_cast<std::size_t>(edge)];
    if (next >= faces || degenerate_[next]) return false;
    int back = -1;
    for (int j = 0; j < 3 && back < 0; ++j) {
      if (adjacency_[next * 3 + static_cast<std::size_t>(j)] == cur &&
          (PointId(next, j) == vertex || PointId(next, (j + 1) % 3) == vertex)) {
        back = j;
      }
    }
    if (back < 0 || next == face) return false;
    cur = next;
    skip = back;
  }
  return false;
}

// Follows each outline from open edge to open edge and stores at each point its neighbours, the
// normals and angles of its incoming and outgoing edges, and the kind of corner. A lone triangle
// is walked 0 to 1, 1 to 2, 2 to 0, and the walk ends on meeting edge 0 again.
bool Collision::CreatePointInfo() {
  const std::size_t faces = face_count();
  if (positions_.empty() || indices_.empty() || adjacency_.size() != faces * 3 || frames_.size() != faces * 4) {
    Log("CreatePointInfo: ", "error.");
    return true;
  }
  outline_.assign(positions_.size(), OutlinePoint{});
  std::vector<std::uint8_t> walked(faces * 3, 0);
  const auto normal = [&](std::size_t f, int k) { return frames_[f * 4 + 1 + static_cast<std::size_t>(k)]; };
  for (std::size_t f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      if (!Open(f, k) || walked[f * 3 + static_cast<std::size_t>(k)]) continue;
      walked[f * 3 + static_cast<std::size_t>(k)] = 1;
      const std::uint32_t a = PointId(f, k), b = PointId(f, (k + 1) % 3);
      OutlinePoint& pa = outline_[a];
      // A point holds one incoming and one outgoing edge. Where two outlines touch in a point, the
      // values of the later walk stand.
      pa = OutlinePoint{};
      pa.on_outline = true;
      pa.out_face = static_cast<std::uint32_t>(f);
      pa.out_edge = static_cast<std::uint32_t>(k);
      pa.out_normal = normal(f, k);
      pa.out_angle = AngleOf(pa.out_normal);
      pa.to_next = FlatUnit(positions_[b] - positions_[a]);
      pa.next = b;
      std::uint32_t prev = a, cur = b, face = static_cast<std::uint32_t>(f);
      int edge = k;
      bool ranOut = false;
      for (;;) {
        std::uint32_t g = 0;
        int j = 0;
        if (!NextOutlineEdge(face, edge, cur, &g, &j)) {
          ranOut = true;
          break;
        }
        if (walked[g * 3 + static_cast<std::size_t>(j)]) break;
        walked[g * 3 + static_cast<std::size_t>(j)] = 1;
        // The far end of the edge, whichever way round its face lists it.
        const std::uint32_t c = PointId(g, j) == cur ? PointId(g, (j + 1) % 3) : PointId(g, j);
        const OutlinePoint& pp = outline_[prev];
        OutlinePoint& pc = outline_[cur];
        pc.on_outline = true;
        pc.out_face = g;
        pc.out_edge = static_cast<std::uint32_t>(j);
        pc.in_angle = pp.out_angle;
        pc.in_normal = pp.out_normal;
        pc.out_normal = normal(g, j);
        pc.out_angle = AngleOf(pc.out_normal);
        pc.to_previous = FlatUnit(pp.to_next * -1.0f);
        pc.to_next = FlatUnit(positions_[c] - positions_[cur]);
        // The sign tells the kind of corner. Above 0, the previous point lies on the floor side of
        // the outgoing edge, so the floor narrows into the corner; below 0, the corner juts into
        // the floor and must be walked around.
        pc.corner = Dot(pc.out_normal, pc.to_previous);
        // A dot of 0 also arises when the outline folds straight back on itself. The normals are
        // then opposite, and the negative value taken here makes the tip count as jutting.
        if (pc.corner == 0.0f && Dot(pc.out_normal, pc.in_normal) < 0.0f) {
          pc.corner = Dot(pc.out_normal, pc.in_normal);
        }
        pc.previous = prev;
        pc.next = c;
        prev = cur;
        cur = c;
        face = g;
        edge = j;
      }
      // A walk that ran out also stopped short of its start: both are said.
      if (cur != a) Log("CreatePointInfo: ", "warning: The outline is not going around.");
      if (ranOut) Log("CreatePointInfo: ", "warning: The outline has run out.");
      // The first point had no incoming edge when the walk began; it gets one from the last point
      // now that the outline has closed.
      if (cur == a) {
        const OutlinePoint& last = outline_[prev];
        OutlinePoint& first = outline_[a];
        first.in_angle = last.out_angle;
        first.in_normal = last.out_normal;
        first.to_previous = FlatUnit(last.to_next * -1.0f);
        first.corner = Dot(first.out_normal, first.to_previous);
        if (first.corner == 0.0f && Dot(first.out_normal, first.in_normal) < 0.0f) {
          first.corner = Dot(first.out_normal, first.in_normal);
        }
        first.previous = prev;
      }
    }
  }
  return true;
}

std::vector<std::vector<std::uint32_t>> Collision::OutlineLoops() const {
  std::vector<std::vector<std::uint32_t>> loops;
  std::vector<std::uint8_t> seen(outline_.size(), 0);
  for (std::uint32_t p = 0; p < outline_.size(); ++p) {
    // A point whose previous was never set is the start of a walk that did not close, and begins
    // no loop.
    if (!outline_[p].on_outline || seen[p] || outline_[p].previous == OutlinePoint::kNone) continue;
    std::vector<std::uint32_t> loop;
    for (std::uint32_t q = p; q < outline_.size() && !seen[q] && outline_[q].on_outline; q = outline_[q].next) {
      seen[q] = 1;
      loop.push_back(q);
    }
    loops.push_back(std::move(loop));
  }
  return loops;
}

// --- searches ---------------------------------------------------------------

void Collision::BeginFlood() {
  best_ = FLT_MAX;
  // Raising the stamp makes all earlier marks stale without clearing them. When it wraps to 0 the
  // marks are cleared for real, or old ones could match again.
  if (++stamp_ == 0) {
    std::fill(face_mark_.begin(), face_mark_.end(), 0);
    std::fill(edge_mark_.begin(), edge_mark_.end(), 0);
    stamp_ = 1;
  }
}

// Visits the start face and then, across shared edges, each face whose circle comes within reach
// of the target in the x-z plane. Faces connected only through ones out of reach are not found.
// The visitor must not start another Flood, since stack_, stamp_ and best_ are shared.
template <class Visit>
void Collision::Flood(int start, const D3DXVECTOR3& target, float reach, Visit&& visit) {
  const std::size_t faces = face_count();
  if (start < 0 || static_cast<std::size_t>(start) >= faces || !HasFaceData()) return;
  BeginFlood();
  std::vector<std::uint32_t>& stack = stack_;
  stack.assign(1, static_cast<std::uint32_t>(start));
  face_mark_[static_cast<std::size_t>(start)] = stamp_;
  while (!stack.empty()) {
    const std::uint32_t f = stack.back();
    stack.pop_back();
    ++faces_touched;
    visit(f);
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t g = adjacency_[f * 3 + static_cast<std::size_t>(k)];
      if (g >= faces || face_mark_[g] == stamp_) continue;
      const D3DXVECTOR3 d = box_centres_[g] - target;
      const float limit = box_radii_[g] + reach;
      if (!(Length2XZ(d) <= limit * limit)) continue;
      // Marked when pushed rather than when visited, so a face with several visited neighbours
      // enters the stack once.
      face_mark_[g] = stamp_;
      stack.push_back(g);
    }
  }
}

// Despite the name the face may lie above the probe too: the smallest vertical distance wins in
// either direction.
Collision::Hit Collision::FindFloorBelow(const CollisionProbe& probe) {
  // The point handed back is the probe's own.
  Hit hit = FindFloorBrute(probe.position);
  hit.point = probe.position;
  return hit;
}

// One end of edge k (end 0 or 1) shifted level by the radius along the edge normal. The centre of
// a probe touching the wall lies on the line between the two shifted ends.
D3DXVECTOR3 Collision::MovedEdgePoint(std::size_t face, int k, int end, float radius) const {
  return Corner(face, (k + end) % 3) + frames_[face * 4 + 1 + static_cast<std::size_t>(k)] * radius;
}

// Looks at the whole mesh, so it works for a probe with no known face. Distances are to the moved
// edges and in all three axes.
Collision::Hit Collision::FindNearestOutlineEdge(const CollisionProbe& probe) {
  Hit hit;
  if (!HasFaceData()) return hit;
  float best = FLT_MAX;
  for (std::size_t f = 0; f < face_count(); ++f) {
    ++faces_touched;
    for (int k = 0; k < 3; ++k) {
      if (!Open(f, k)) continue;
      const D3DXVECTOR3 q0 = MovedEdgePoint(f, k, 0, probe.radius), q1 = MovedEdgePoint(f, k, 1, probe.radius);
      const D3DXVECTOR3 u = q1 - q0;
      const float uu = Length2(u);
      // The place along the edge is held to 0..1, so beyond an end the end itself is nearest; an
      // edge of no length uses q0.
      float t = uu > 0.0f ? Dot(probe.position - q0, u) / uu : 0.0f;
      t = std::clamp(std::isfinite(t) ? t : 0.0f, 0.0f, 1.0f);
      const D3DXVECTOR3 p = q0 + u * t;
      const float d2 = Length2(p - probe.position);
      if (d2 < best) {
        best = d2;
        hit = {static_cast<int>(f), d2, p};
      }
    }
  }
  return hit;
}

Collision::Hit Collision::FindNearestSurface(const CollisionProbe& probe) {
  const Hit floor = FindFloorBelow(probe), edge = FindNearestOutlineEdge(probe);
  Hit hit = floor;
  // The nearer of the two wins. With floor 3 below (9 squared) and a moved edge 2 away (4
  // squared), the edge is taken; a tie keeps the floor.
  if (floor.face < 0 || (edge.face >= 0 && edge.distance2 < floor.distance2)) hit = edge;
  if (hit.face < 0) return hit;
  const std::size_t f = static_cast<std::size_t>(hit.face);
  const float r = probe.radius, ny = frames_[f * 4].y;
  // Within a radius of an open edge of the face: onto the moved edge.
  for (int k = 0; k < 3; ++k) {
    if (!Open(f, k) || !(ny > 0.0f)) continue;
    const D3DXVECTOR3 n = frames_[f * 4 + 1 + static_cast<std::size_t>(k)];
    const D3DXVECTOR3 q0 = MovedEdgePoint(f, k, 0, r), q1 = MovedEdgePoint(f, k, 1, r);
    // A short segment from the point inward by one radius. If it crosses the moved edge, the point
    // is closer to the wall than a radius.
    const D3DXVECTOR3 s0 = hit.point + n * r, s1 = hit.point;
    D3DXVECTOR3 onEdge, onShort;
    float se = 0.0f, ss = 0.0f;
    if (!ClosestPointsOfLines(&onEdge, &onShort, &se, &ss, &q0, &q1, &s0, &s1)) continue;
    // The moved edge stays level while a sloping floor rises or falls beneath it by up to r·tan of
    // the slope. r / ny allows for that: at ny = 0.6 the change is 1.33 r and the limit 1.67 r.
    const float limit = r / ny;
    if (se >= 0.0f && se <= 1.0f && ss >= 0.0f && ss <= 1.0f && Length2(onEdge - onShort) <= limit * limit) {
      hit.point = D3DXVECTOR3(onShort.x, hit.point.y, onShort.z);
    }
  }
  // Out of the reach of a jutting corner.
  for (std::uint32_t p = 0; p < outline_.size(); ++p) {
    const OutlinePoint& o = outline_[p];
    if (!o.on_outline || !(o.corner < 0.0f)) continue;
    const D3DXVECTOR3 d(hit.point.x - positions_[p].x, 0.0f, hit.point.z - positions_[p].z);
    const float d2 = Length2XZ(d);
    // A point exactly on the corner has no direction to be pushed in, so it is left there.
    if (d2 < r * r && d2 > 0.0f) {
      const D3DXVECTOR3 out = positions_[p] + Normalize(d) * r;
      hit.point = D3DXVECTOR3(out.x, hit.point.y, out.z);
      break;
    }
  }
  return hit;
}

int Collision::FindFloorUnder(const D3DXVECTOR3& point) { return FindFloorBrute(point).face; }

// Finds floor connected to the start face, so another storey with no link within reach is not
// picked up by chance. Among faces over or under the target the nearest in height wins: for y = 1
// and floors at 0 and 5, it is the one at 0.
Collision::Hit Collision::FindFloorFrom(const D3DXVECTOR3& target, float reach, int start) {
  Hit hit;
  Flood(start, target, reach, [&](std::uint32_t f) {
    D3DXVECTOR3 m;
    if (!IsFloor(f) || !PointInTriangleXZ(&target, &Corner(f, 0), &Corner(f, 1), &Corner(f, 2)) ||
        !PlaneHeight(planes_[f], target, &m)) {
      return;
    }
    const float d2 = Length2(m - target);
    if (d2 < best_) {
      best_ = d2;
      hit = {static_cast<int>(f), d2, m};
    }
  });
  return hit;
}

// The same test as FindFloorFrom over the whole mesh, for when no valid face is known. Its cost
// grows with the mesh, not with the reach.
Collision::Hit Collision::FindFloorBrute(const D3DXVECTOR3& target) {
  Hit hit;
  if (!HasFaceData()) return hit;
  float best = FLT_MAX;
  for (std::size_t f = 0; f < face_count(); ++f) {
    ++faces_touched;
    D3DXVECTOR3 m;
    if (!IsFloor(f) || !PointInTriangleXZ(&target, &Corner(f, 0), &Corner(f, 1), &Corner(f, 2)) ||
        !PlaneHeight(planes_[f], target, &m)) {
      continue;
    }
    const float d2 = Length2(m - target);
    if (d2 < best) {
      best = d2;
      hit = {static_cast<int>(f), d2, m};
    }
  }
  return hit;
}

// Finds the first moved open edge that the line from start to the target crosses. The gaps these
// edges leave round jutting corners are covered by FindCornerHit.
Collision::WallHit Collision::FindWallHit(const Work& w, const D3DXVECTOR3& start, const D3DXVECTOR3& dir,
                                          int face) {
  WallHit hit;
  Flood(face, w.target, w.reach, [&](std::uint32_t f) {
    const float ny = frames_[f * 4].y;
    for (int k = 0; k < 3; ++k) {
      const std::size_t e = f * 3 + static_cast<std::size_t>(k);
      if (!Open(f, k) || edge_mark_[e] == stamp_) continue;
      edge_mark_[e] = stamp_;
      const D3DXVECTOR3 n = frames_[f * 4 + 1 + static_cast<std::size_t>(k)];
      // The normal points into the floor, so just a move against it can leave through this edge.
      // This also lets a probe standing at a wall walk away from it.
      if (!(Dot(n, dir) < 0.0f) || !(ny > 0.0f)) continue;
      const D3DXVECTOR3 q0 = MovedEdgePoint(f, k, 0, w.radius), q1 = MovedEdgePoint(f, k, 1, w.radius);
      D3DXVECTOR3 onSweep, onEdge;
      float s = 0.0f, t = 0.0f;
      if (!ClosestPointsOfLines(&onSweep, &onEdge, &s, &t, &start, &w.target, &q0, &q1)) continue;
      const float limit = w.radius / ny;
      // Both crossing points must lie within their segments, and their gap within the slope
      // allowance that FindNearestSurface also uses.
      if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f) || !(Length2(onSweep - onEdge) <= limit * limit)) {
        continue;
      }
      // The first edge along the sweep.
      const float d2 = Length2(onSweep - start);
      if (d2 < best_) {
        best_ = d2;
        hit = {static_cast<int>(f), k};
      }
    }
  });
  return hit;
}

// Finds the jutting corner that the path meets first with less than a radius of room. For a path
// from (0, 0) to (10, 0) in x-z, a corner at (4, 1) and radius 2, the nearest place is (4, 0), 1
// away, so it is a hit there.
Collision::CornerHit Collision::FindCornerHit(const Work& w, const D3DXVECTOR3& start, int face) {
  CornerHit hit;
  const D3DXVECTOR3 seg = w.target - start;
  const float segXZ = Length2XZ(seg);
  Flood(face, w.target, w.reach, [&](std::uint32_t f) {
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t p = PointId(f, k);
      const OutlinePoint& o = outline_[p];
      if (!o.on_outline || !(o.corner < 0.0f)) continue;
      const D3DXVECTOR3& v = positions_[p];
      float u = segXZ > 0.0f ? ((v.x - start.x) * seg.x + (v.z - start.z) * seg.z) / segXZ : 0.0f;
      u = std::clamp(std::isfinite(u) ? u : 0.0f, 0.0f, 1.0f);
      const D3DXVECTOR3 q = start + seg * u;
      const float dx = q.x - v.x, dz = q.z - v.z;
      if (!(dx * dx + dz * dz < w.radius2)) continue;
      const float d2 = Length2(q - start);
      if (d2 < best_) {
        best_ = d2;
        hit = {static_cast<int>(f), p, q};
      }
    }
  });
  return hit;
}

// --- moves ------------------------------------------------------------------

int Collision::Place(CollisionProbe* probe, const D3DXVECTOR3& point) {
  CollisionProbe c = *probe;
  c.position = point;
  const Hit surface = FindNearestSurface(c);
  if (surface.face < 0) return -1;
  const Work w(c, surface.point);
  const Hit floor = FindFloorFrom(surface.point, w.reach, surface.face);
  if (floor.face >= 0) {
    c.position = surface.point;
    c.face = floor.face;
  } else {
    c.position = centroids_[static_cast<std::size_t>(surface.face)];
    c.face = surface.face;
  }
  if (Move(&c, D3DXVECTOR3()) < 0) return -1;
  *probe = c;
  return c.face;
}

// Moves the probe by one step and returns its face, or -1. A wall slides the target along its
// moved edge, and a corner bends it round the radius; the result is then put on the floor. The
// caller's probe can be written before the end, so a later failure leaves the last stored state.
int Collision::Move(CollisionProbe* probe, const D3DXVECTOR3& move) {
  if (!HasFaceData()) return -1;
  CollisionProbe c = *probe;
  c.wall_face = c.wall_edge = -1;
  // A probe without a valid face restarts in the middle of the floor over or under it, and the
  // move is counted from there.
  if (c.face < 0 || static_cast<std::size_t>(c.face) >= face_count()) {
    const int f = FindFloorUnder(c.position);
    if (f < 0) return -1;
    c.position = centroids_[static_cast<std::size_t>(f)];
    c.face = f;
  }
  const D3DXVECTOR3 target = c.position + move;
  Work w(c, target);
  const bool cameAirborne = (c.flags & ProbeFlag::Airborne) != 0;
  // Cleared first and set again if the probe does not land. After landing, the same move goes on
  // through the wall and floor steps.
  c.flags &= ~ProbeFlag::Airborne;
  if (cameAirborne) {
    int f = FindFloorUnder(c.position);
    if (f < 0) f = FindNearestSurface(c).face;
    D3DXVECTOR3 m;
    bool lands = false;
    if (f >= 0 && PlaneHeight(planes_[static_cast<std::size_t>(f)], c.position, &m)) {
      // Lands when the floor lies between the old and the new height. From 5 to 4.8 over floor at
      // 4.95 it does; the 0.1 also catches a probe that starts slightly below the floor.
      lands = c.position.y + 0.1f > m.y && m.y >= target.y && !IsHole(static_cast<std::size_t>(f));
      // Stored even without landing, so an airborne probe still knows the floor point on its
      // vertical line.
      c.floor_point = m;
      if (lands) c.face = f;
    }
    if (!lands) {
      // No collision in the air.
      c.flags |= ProbeFlag::Airborne;
      c.position = target;
      *probe = c;
      return c.face;
    }
  }

  const D3DXVECTOR3 dirXZ = FlatUnit(move);
  // The sweep starts one radius behind the probe. A probe already resting on a moved edge then
  // still crosses it: with radius 1 and a step of 1 the crossing lies halfway, not at the very
  // start.
  const D3DXVECTOR3 sweepStart = c.position - w.dir * w.radius;
  const WallHit wall = FindWallHit(w, sweepStart, dirXZ, c.face);
  D3DXVECTOR3 next = target;
  if (wall.face < 0) {
    const CornerHit corner = FindCornerHit(w, c.position, c.face);
    if (corner.face >= 0) {
      // Around the corner on the circle of the radius.
      constexpr float kTwoPi = 6.2831854820251465f;
      const OutlinePoint& p = outline_[corner.point];
      const D3DXVECTOR3& v = positions_[corner.point];
      float a = AngleOf(Normalize(target - v)), i = p.in_angle, o = p.out_angle;
      // The arc runs from the incoming normal's angle up to the outgoing one's and may pass 0.
      // With i = 5.5 and o = 0.5, o becomes 6.78, and a target angle of 0.2 becomes 6.48, inside
      // the arc.
      if (i > o) {
        if (a < o) a += kTwoPi;
        o += kTwoPi;
      }
      if (a < i || a > o) {
        const auto shorter = [&](float x, float y) {
          const float d = std::fmod(std::fabs(x - y), kTwoPi);
          return d > kTwoPi * 0.5f ? kTwoPi - d : d;
        };
        const float di = shorter(a, i), dout = shorter(a, o);
        // Outside the arc, the angle is shifted by a full turn where needed so that it lies on the
        // side of the nearer end. With i = 0.2, o = 1.0 and a = 6.2, a becomes about -0.08, just
        // before i.
        if (dout > di && std::fabs(i - a) > std::fabs(o - a)) {
          a -= kTwoPi;
        } else if (dout <= di && std::fabs(o - a) > std::fabs(i - a)) {
          a += kTwoPi;
        }
      }
      // Below 0 the target lies before the arc, above 1 beyond it, and in between the probe stays
      // on the circle.
      const float t = o != i ? (a - i) / (o - i) : 0.0f;
      const float arc = std::clamp(a, i, o);
      const D3DXVECTOR3 onArc(v.x + w.radius * std::cos(arc), v.y, v.z + w.radius * std::sin(arc));
      c.position = onArc;
      c.face = corner.face;
      *probe = c;
      next = onArc;
      // Sliding on needs a move that also heads along that edge; otherwise the probe stops at the
      // end of the arc.
      const bool before = t < 0.0f && Dot(p.to_previous, dirXZ) >= 0.0f;
      const bool after = t > 1.0f && Dot(p.to_next, dirXZ) >= 0.0f;
      if (before || after) {
        // The rest of the move slides along that edge.
        const D3DXVECTOR3 along = before ? p.to_previous : p.to_next;
        const D3DXVECTOR3 base = v + (before ? p.in_normal : p.out_normal) * w.radius;
        // The horizontal distance left from the arc point to the target is spent along the edge,
        // and the result is projected onto the moved edge so that it keeps its radius from the
        // wall.
        const D3DXVECTOR3 carried = onArc + along * std::sqrt(Length2XZ(target - onArc));
        const float s = (carried.x - base.x) * along.x + (carried.z - base.z) * along.z;
        next = D3DXVECTOR3(base.x + along.x * s, v.y, base.z + along.z * s);
      }
    }
  } else {
    const std::size_t f = static_cast<std::size_t>(wall.face);
    c.wall_face = wall.face;
    c.wall_edge = wall.edge;
    c.face = wall.face;
    const D3DXVECTOR3 q0 = MovedEdgePoint(f, wall.edge, 0, w.radius), q1 = MovedEdgePoint(f, wall.edge, 1, w.radius);
    const D3DXVECTOR3 u = q1 - q0;
    const float uu = Length2XZ(u);
    // Projects the target onto the line of the moved edge. With q0 = (0, 0, 0), q1 = (0, 0, 10)
    // and a target of (-3, 0, 4), t is 0.4 and the probe slides to (0, 0, 4). t is not limited to
    // 0..1; the loop below handles the next wall.
    const float t = uu > 0.0f ? ((target.x - q0.x) * u.x + (target.z - q0.z) * u.z) / uu : 0.0f;
    const D3DXVECTOR3 slid = q0 + u * t;
    c.position = slid;
    *probe = c;
    next = slid;
    for (int end = 0; end < 2; ++end) {
      const std::uint32_t vertex = PointId(f, (wall.edge + end) % 3);
      const OutlinePoint& p = outline_[vertex];
      std::uint32_t g = 0;
      int j = 0;
      // Just corners where the floor narrows can stop a slide against a second wall; at jutting
      // ones the next edge turns away.
      if (!(p.corner > 0.001f) || !NextOutlineEdge(static_cast<std::uint32_t>(f), wall.edge, vertex, &g, &j)) {
        continue;
      }
      const D3DXVECTOR3 m0 = MovedEdgePoint(g, j, 0, w.radius), m1 = MovedEdgePoint(g, j, 1, w.radius);
      D3DXVECTOR3 onWall, onOther;
      float sw = 0.0f, so = 0.0f;
      if (!ClosestPointsOfLines(&onWall, &onOther, &sw, &so, &q0, &q1, &m0, &m1)) continue;
      // Applies when the slide passed the crossing with the next wall: for a crossing at 0.8, t =
      // 1.1 is pulled back to it and t = 0.5 is left alone.
      if (!(end == 0 ? sw > t : sw < t)) continue;
      next = D3DXVECTOR3((onWall.x + onOther.x) * 0.5f, q0.y + u.y * sw, (onWall.z + onOther.z) * 0.5f);
      // Steps a little away from the crossing, along whichever edge the move leans toward, with
      // the previous one tried first.
      if (Dot(p.to_previous, w.dir) >= 0.0f) {
        next = next + p.to_previous * kCornerNudge;
      } else if (Dot(p.to_next, w.dir) >= 0.0f) {
        next = next + p.to_next * kCornerNudge;
      }
      break;
    }
  }

  const Work to(c, next);
  const Hit floor = FindFloorFrom(next, to.reach, c.face);
  // With no floor at the end point, the probe stays as last stored: at the arc or wall point, or
  // as it came in if neither was met.
  if (floor.face < 0) return probe->face;
  c.position = c.floor_point = floor.point;
  c.face = floor.face;
  // Searches again from the face just found, since a flood from there can reach faces the first
  // one did not.
  const Hit snap = FindFloorFrom(next, to.reach, c.face);
  if (snap.face >= 0) {
    c.position = c.floor_point = snap.point;
  } else {
    c.face = -1;  // the floor point of the search above stands
  }
  *probe = c;
  return c.face;
}

// Returns the number of Move calls, not a face. With radius 1 and a length of 2, the step is 0.9:
// two full steps, then one of 0.2, so 3.
int Collision::MoveStepped(CollisionProbe* probe, const D3DXVECTOR3& move) {
  if (!std::isfinite(move.x) || !std::isfinite(move.y) || !std::isfinite(move.z)) return 0;
  const float step = kStepFactor * probe->radius;
  const float length = std::sqrt(Length2(move));
  // Also covers a radius of 0, which has no usable step, and a length that overflowed; both go
  // through a single Move.
  if (!(step > 0.0f) || length <= step || !std::isfinite(length)) {
    Move(probe, move);
    return 1;
  }
  const D3DXVECTOR3 dir = move * (1.0f / length);
  const float rem = std::fmod(length, step);
  // length - rem is a whole number of steps; rounding keeps a quotient
  // just below it from losing one.
  const double whole = std::round(static_cast<double>(length - rem) / step);
  const int n = whole >= kMaxSteps ? kMaxSteps : static_cast<int>(whole);
  for (int i = 0; i < n; ++i) Move(probe, dir * step);
  if (n == kMaxSteps && whole > kMaxSteps) return n;  // a huge move stops here
  Move(probe, dir * rem);
  return n + 1;
}

// --- lifetime ---------------------------------------------------------------

HRESULT Collision_Load(Collision** out, const char* path) {
  // On success the caller owns the object and hands it back with Collision_Release. The output
  // stays null on failure.
  constexpr const char* kStep = "Collision_Load: ";
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* c = new Collision;
  std::uint32_t size = 0;
  void* data = path ? LoadFileA(path, &size) : nullptr;
  if (!data) {
    LogPrintf("Collision: %s: loading error. %s", kStep, path ? path : "(NULL)");
    delete c;
    return E_FAIL;
  }
  std::vector<D3DXMATERIAL> materials;
  ID3DXMesh* mesh = nullptr;
  HRESULT hr = D3DXLoadMeshFromXInMemory(data, size, D3DXMESH_SYSTEMMEM, nullptr, &materials, nullptr, &mesh);
  if (SUCCEEDED(hr)) {
    hr = c->SetFromMesh(mesh, materials.empty() ? nullptr : materials.data(), static_cast<DWORD>(materials.size()));
  }
  // Both are given back whether or not the load worked, since SetFromMesh keeps copies.
  sys::LocalFree(data);
  if (mesh) mesh->Release();
  if (FAILED(hr)) {
    delete c;
    Log(kStep, GetErrorText(static_cast<std::uint32_t>(hr)));
    return hr;
  }
  // Set once loading has succeeded, so a failed load leaves the earlier default in place.
  Current() = c;
  *out = c;
  return S_OK;
}

Collision* CurrentCollision() { return Current(); }

int Collision_MoveStepped(Collision* collision, CollisionProbe* probe, const D3DXVECTOR3& move) {
  if (!collision) collision = Current();
  return collision ? collision->MoveStepped(probe, move) : 0;
}

// While other references remain, this just counts down. The last one deletes the object, whose
// destructor takes it off the live list and chooses a new current one if needed.
void Collision_Release(Collision* collision) {
  if (!collision) return;
  if (collision->refs > 1) {
    --collision->refs;
    return;
  }
  delete collision;
}

const std::vector<Collision*>& LiveCollisions() { return Live(); }

}  // namespace olvast
