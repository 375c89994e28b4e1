/*
 * Rebuilds the normals, tangents and binormals stored in a mesh's vertex buffer, in place. Byte
 * offsets come from the vertex declaration, and the locked vertices are walked by stride; the two
 * functions that work from faces first copy the index buffer and gather sums per vertex index.
 * ComputeMeshTangents reads the stored normals, and FixTangentFrame the stored normals and
 * tangents, so those must be filled in beforehand.
 */
#include "render/field/field_tangents.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "vlib/d3dx_math.h"

namespace detail_field_tangents {

// Byte offsets inside one vertex; -1 marks an element that is absent or has another type. A failed
// GetDeclaration leaves them all at -1, which the callers refuse.
struct Layout {
  int position = -1, normal = -1, tangent = -1, binormal = -1, uv = -1;
};

// The type must match as well as the usage, because Get3 and Put3 move exactly three floats.
int Float3At(const D3DVERTEXELEMENT9* decl, BYTE usage) {
  for (int e = 0; decl[e].Stream != 0xFF; ++e) {
    if (decl[e].Usage == usage && decl[e].UsageIndex == 0 && decl[e].Type == D3DDECLTYPE_FLOAT3) return decl[e].Offset;
  }
  return -1;
}

Layout LayoutOf(const ID3DXMesh* mesh, DWORD texture_set) {
  Layout l;
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(mesh->GetDeclaration(decl))) return l;
  l.position = Float3At(decl, D3DDECLUSAGE_POSITION);
  l.normal = Float3At(decl, D3DDECLUSAGE_NORMAL);
  l.tangent = Float3At(decl, D3DDECLUSAGE_TANGENT);
  l.binormal = Float3At(decl, D3DDECLUSAGE_BINORMAL);
  for (int e = 0; decl[e].Stream != 0xFF; ++e) {
    if (decl[e].Usage == D3DDECLUSAGE_TEXCOORD && decl[e].UsageIndex == texture_set &&
        decl[e].Type == D3DDECLTYPE_FLOAT2) {
      l.uv = decl[e].Offset;
    }
  }
  return l;
}

// The mesh's triangles as vertex indices (empty when the indices cannot be
// read or point past the vertices).
std::vector<DWORD> Triangles(ID3DXMesh* mesh) {
  std::vector<DWORD> out;
  void* data = nullptr;
  if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data)) || !data) return out;
  const DWORD n = mesh->GetNumFaces() * 3;
  out.resize(n);
  for (DWORD i = 0; i < n; ++i) {
    out[i] = mesh->Uses32BitIndices() ? static_cast<const std::uint32_t*>(data)[i]
                                      : static_cast<const std::uint16_t*>(data)[i];
    // Later code addresses vertex memory and the sums with these indices unchecked, so one out of
    // range discards the whole list. Leaving by break still reaches the unlock.
    if (out[i] >= mesh->GetNumVertices()) {
      out.clear();
      break;
    }
  }
  mesh->UnlockIndexBuffer();
  return out;
}

D3DXVECTOR3 Get3(const unsigned char* vertex, int offset) {
  D3DXVECTOR3 v;
  std::memcpy(&v, vertex + offset, sizeof v);
  return v;
}

void Put3(unsigned char* vertex, int offset, const D3DXVECTOR3& v) { std::memcpy(vertex + offset, &v, sizeof v); }

// A vector no longer than 1e-12 gives zero instead of a division by almost nothing.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out(0.0f, 0.0f, 0.0f);
  if (D3DXVec3Length(&v) > 1e-12f) D3DXVec3Normalize(&out, &v);
  return out;
}

}  // namespace detail_field_tangents

HRESULT ComputeMeshNormals(ID3DXMesh* mesh) {
  using namespace detail_field_tangents;
  if (!mesh) return E_FAIL;
  const Layout l = LayoutOf(mesh, 0);
  if (l.position < 0 || l.normal < 0) return E_FAIL;
  const std::vector<DWORD> tris = Triangles(mesh);
  // An empty list is an error only when the mesh has faces; without faces the normals all become
  // zero.
  if (tris.empty() && mesh->GetNumFaces() > 0) return E_FAIL;
  void* data = nullptr;
  if (FAILED(mesh->LockVertexBuffer(0, &data)) || !data) return E_FAIL;
  auto* bytes = static_cast<unsigned char*>(data);
  const DWORD stride = mesh->GetNumBytesPerVertex();
  std::vector<D3DXVECTOR3> sum(mesh->GetNumVertices(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  for (std::size_t f = 0; f + 2 < tris.size(); f += 3) {
    const D3DXVECTOR3 p0 = Get3(bytes + tris[f] * stride, l.position);
    const D3DXVECTOR3 p1 = Get3(bytes + tris[f + 1] * stride, l.position);
    const D3DXVECTOR3 p2 = Get3(bytes + tris[f + 2] * stride, l.position);
    const D3DXVECTOR3 a = p1 - p0, b = p2 - p0;
    // Left unnormalised, since the length is twice the face's area and so acts as the weight: a
    // right triangle with legs 2 and 2 adds length 4, one with legs 1 and 1 adds 1.
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &a, &b);  // clockwise faces: toward the viewer
    for (int k = 0; k < 3; ++k) sum[tris[f + k]] = sum[tris[f + k]] + n;
  }
  for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) Put3(bytes + v * stride, l.normal, Unit(sum[v]));
  mesh->UnlockVertexBuffer();
  return S_OK;
}

HRESULT ComputeMeshTangents(ID3DXMesh* mesh, DWORD texture_set) {
  using namespace detail_field_tangents;
  if (!mesh) return E_FAIL;
  const Layout l = LayoutOf(mesh, texture_set);
  if (l.position < 0 || l.normal < 0 || l.uv < 0 || l.tangent < 0 || l.binormal < 0) return E_FAIL;
  const std::vector<DWORD> tris = Triangles(mesh);
  if (tris.empty() && mesh->GetNumFaces() > 0) return E_FAIL;
  void* data = nullptr;
  if (FAILED(mesh->LockVertexBuffer(0, &data)) || !data) return E_FAIL;
  auto* bytes = static_cast<unsigned char*>(data);
  const DWORD stride = mesh->GetNumBytesPerVertex();
  const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
  std::vector<D3DXVECTOR3> tangents(mesh->GetNumVertices(), zero), binormals(mesh->GetNumVertices(), zero);
  for (std::size_t f = 0; f + 2 < tris.size(); f += 3) {
    const unsigned char* v0 = bytes + tris[f] * stride;
    const unsigned char* v1 = bytes + tris[f + 1] * stride;
    const unsigned char* v2 = bytes + tris[f + 2] * stride;
    float uv0[2], uv1[2], uv2[2];
    std::memcpy(uv0, v0 + l.uv, sizeof uv0);
    std::memcpy(uv1, v1 + l.uv, sizeof uv1);
    std::memcpy(uv2, v2 + l.uv, sizeof uv2);
    const D3DXVECTOR3 e1 = Get3(v1, l.position) - Get3(v0, l.position);
    const D3DXVECTOR3 e2 = Get3(v2, l.position) - Get3(v0, l.position);
    const float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
    const float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
    // Twice the signed area in texture space; negative for mirrored coordinates, where dividing by
    // it keeps the directions right.
    const float det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) < 1e-12f) continue;  // no texture area: no direction
    // Solves e1 = t*du1 + b*dv1 and e2 = t*du2 + b*dv2. With e1 = (1,0,0), e2 = (0,1,0) and steps
    // (1,0) and (0,1), det is 1, t is (1,0,0) and b is (0,1,0). Normalising here gives faces equal
    // weight whatever their size.
    const D3DXVECTOR3 t = Unit((e1 * dv2 - e2 * dv1) * (1.0f / det));
    const D3DXVECTOR3 b = Unit((e2 * du1 - e1 * du2) * (1.0f / det));
    for (int k = 0; k < 3; ++k) {
      tangents[tris[f + k]] = tangents[tris[f + k]] + t;
      binormals[tris[f + k]] = binormals[tris[f + k]] + b;
    }
  }
  for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
    unsigned char* at = bytes + v * stride;
    // The projections below remove the part along n correctly only if n has unit length; the
    // stored normal is left as it is.
    const D3DXVECTOR3 n = Unit(Get3(at, l.normal));
    D3DXVECTOR3 t = tangents[v], b = binormals[v];
    t = Unit(t - n * D3DXVec3Dot(&n, &t));
    // Needs the finished t from the line above. Starting from the summed b, not a cross product,
    // preserves the handedness of mirrored coordinates.
    b = Unit(b - n * D3DXVec3Dot(&n, &b) - t * D3DXVec3Dot(&t, &b));
    Put3(at, l.tangent, t);
    Put3(at, l.binormal, b);
  }
  mesh->UnlockVertexBuffer();
  return S_OK;
}

void FixTangentFrame(ID3DXMesh* mesh) {
  using namespace detail_field_tangents;
  if (!mesh) return;
  const Layout l = LayoutOf(mesh, 0);
  if (l.normal < 0 || l.tangent < 0 || l.binormal < 0) return;
  void* data = nullptr;
  if (FAILED(mesh->LockVertexBuffer(0, &data)) || !data) return;
  auto* bytes = static_cast<unsigned char*>(data);
  const DWORD stride = mesh->GetNumBytesPerVertex();
  for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
    unsigned char* at = bytes + v * stride;
    const D3DXVECTOR3 n = Get3(at, l.normal);
    D3DXVECTOR3 t = Get3(at, l.tangent);
    // b is taken from the tangent before the turn. The stored binormal is not read, and a second
    // call would start from the exchanged frame, so it does not undo the first.
    D3DXVECTOR3 b;
    D3DXVec3Cross(&b, &n, &t);
    b = b * -1.0f;
    D3DXMATRIX turn;
    // A normal along +x gives no turn; one along +z gives atan2(-1, 0), a turn of -90 degrees.
    D3DXMatrixRotationAxis(&turn, &n, std::atan2(-n.z, n.x));
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &t, &turn);
    Put3(at, l.tangent, b);
    Put3(at, l.binormal, turned);
  }
  mesh->UnlockVertexBuffer();
}
