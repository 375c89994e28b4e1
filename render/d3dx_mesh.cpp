/*
 * Keeps a mesh as byte arrays in system memory and copies them to device buffers only when a
 * subset is drawn. A vertex declaration fixes the layout; the FVF helpers convert to and from that
 * form, and both creation and cloning pass through D3DXCreateMesh, which checks the declaration
 * and sizes the arrays. Locks for writing raise a version number, and Upload compares it with the
 * version last copied to see what is stale. Adjacency is found in two steps: vertices at equal
 * positions are joined, then faces are paired across the edges they share.
 */
#include "render/d3dx_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace detail_d3dx_mesh {

// Byte offsets within one source and one target vertex, and the length to copy.
struct Copy {
  UINT from, to, bytes;
};

// The copies that turn a vertex of one layout into one of another.
std::vector<Copy> ConversionOps(const std::vector<D3DVERTEXELEMENT9>& from, const D3DVERTEXELEMENT9* to) {
  // Elements are matched by usage and usage index within stream 0. A target element without a
  // match gets no copy, so it keeps the zeros a new mesh starts with.
  std::vector<Copy> ops;
  for (const D3DVERTEXELEMENT9* e = to; e->Stream != 0xFF; ++e) {
    if (e->Stream != 0) continue;
    for (const D3DVERTEXELEMENT9& s : from) {
      if (s.Stream != 0 || s.Usage != e->Usage || s.UsageIndex != e->UsageIndex) continue;
      const UINT fromSize = D3DXGetDeclTypeSize(s.Type), toSize = D3DXGetDeclTypeSize(e->Type);
      // The float types are numbered FLOAT1 to FLOAT4 in sequence, so one comparison covers them.
      // FLOAT3 to FLOAT2 copies 8 bytes and drops z; FLOAT2 to FLOAT4 copies 8 and leaves the rest
      // zero. Other types must be identical.
      const bool floats = s.Type <= D3DDECLTYPE_FLOAT4 && e->Type <= D3DDECLTYPE_FLOAT4;
      if (s.Type == e->Type || floats) ops.push_back({s.Offset, e->Offset, std::min(fromSize, toSize)});
      // The first match settles the element, even when its type allowed no copy.
      break;
    }
  }
  return ops;
}

std::size_t IndexBytes(DWORD options) { return (options & D3DXMESH_32BIT) ? 4 : 2; }

}  // namespace detail_d3dx_mesh

UINT D3DXGetDeclTypeSize(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    // Types not listed, D3DDECLTYPE_UNUSED included, count as no bytes.
    default: return 0;
  }
}

// Counts the elements before the terminator. The cap stops the scan of an unterminated array, so a
// caller must look at decl[result] to know whether a terminator was found.
UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* decl) {
  if (!decl) return 0;
  UINT n = 0;
  while (n < MAX_FVF_DECL_SIZE - 1 && decl[n].Stream != 0xFF) ++n;
  return n;
}

// Takes the furthest end of the stream's elements, not the sum of their sizes, so gaps count: a
// FLOAT3 at 0 and a FLOAT2 at 16 give 24.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* decl, DWORD stream) {
  UINT size = 0;
  const UINT n = D3DXGetDeclLength(decl);
  for (UINT i = 0; i < n; ++i) {
    if (decl[i].Stream != stream) continue;
    size = std::max(size, static_cast<UINT>(decl[i].Offset) + D3DXGetDeclTypeSize(decl[i].Type));
  }
  return size;
}

HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) {
  if (!decl) return D3DERR_INVALIDCALL;
  int n = 0;
  WORD offset = 0;
  // Appends an element at the running offset, so the layout is packed and the order of the calls
  // below is the order in the vertex.
  auto add = [&](BYTE type, BYTE usage, BYTE index) {
    decl[n++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    offset = static_cast<WORD>(offset + D3DXGetDeclTypeSize(type));
  };
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  // Refuses flags that the code below does not translate. The upper 16 bits pass because they hold
  // the texture coordinate formats.
  if (fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
              D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u)) {
    return D3DERR_INVALIDCALL;
  }
  switch (position) {
    case 0: break;
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); break;
    case 0x006:
    case 0x008:
    case 0x00A:
    case 0x00C:
    case 0x00E: {
      // XYZB1..XYZB5: the weights as one float vector (at most 4).
      add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
      // 0x006 gives one weight and 0x00A gives three, which becomes FLOAT3.
      const int weights = static_cast<int>((position - 0x004) / 2);
      add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + std::min(weights, 4) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
      break;
    }
    default: return D3DERR_INVALIDCALL;
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold more than the eight sets an FVF allows. On this failure decl is
  // already partly written and has no terminator.
  if (sets > 8) return D3DERR_INVALIDCALL;
  for (DWORD i = 0; i < sets; ++i) {
    // Each set has a two-bit code from bit 16 up, and the table is in code order: 0 is two floats,
    // 1 three, 2 four and 3 one.
    static const BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    add(kTypes[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
  }
  decl[n] = D3DDECL_END();
  return D3D_OK;
}

// Zero means the FVF is invalid or empty. XYZ, NORMAL and one default texture set give 12 + 12 + 8
// = 32.
UINT D3DXGetFVFVertexSize(DWORD fvf) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(D3DXDeclaratorFromFVF(fvf, decl))) return 0;
  return D3DXGetDeclVertexSize(decl, 0);
}

// Gathers flags from the elements with loose checks, then relies on the conversion back to refuse
// what an FVF cannot express. *fvf is written only on success.
HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* decl, DWORD* fvf) {
  if (!decl || !fvf) return D3DERR_INVALIDCALL;
  DWORD f = 0;
  DWORD sets = 0;
  const UINT n = D3DXGetDeclLength(decl);
  for (UINT i = 0; i < n; ++i) {
    const D3DVERTEXELEMENT9& e = decl[i];
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION: f |= e.Type == D3DDECLTYPE_FLOAT4 ? D3DFVF_XYZW : D3DFVF_XYZ; break;
      case D3DDECLUSAGE_POSITIONT: f |= D3DFVF_XYZRHW; break;
      case D3DDECLUSAGE_BLENDWEIGHT:
        // Weights replace the plain XYZ code, so a three-float position must come first.
        if ((f & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || e.Type > D3DDECLTYPE_FLOAT4) return D3DERR_INVALIDCALL;
        // FLOAT1 is 0 and gives 0x006; FLOAT3 is 2 and gives 0x00A.
        f = (f & ~D3DFVF_POSITION_MASK) | static_cast<DWORD>(0x006 + 2 * e.Type);
        break;
      case D3DDECLUSAGE_NORMAL: f |= D3DFVF_NORMAL; break;
      case D3DDECLUSAGE_PSIZE: f |= D3DFVF_PSIZE; break;
      case D3DDECLUSAGE_COLOR: f |= e.UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR; break;
      case D3DDECLUSAGE_TEXCOORD: {
        // An FVF stores only the number of sets, so their indices must run 0, 1, 2 without gaps.
        if (e.UsageIndex != sets || sets >= 8) return D3DERR_INVALIDCALL;
        DWORD code = 0;
        switch (e.Type) {
          case D3DDECLTYPE_FLOAT1: code = 3; break;
          case D3DDECLTYPE_FLOAT2: code = 0; break;
          case D3DDECLTYPE_FLOAT3: code = 1; break;
          case D3DDECLTYPE_FLOAT4: code = 2; break;
          default: return D3DERR_INVALIDCALL;
        }
        f |= code << (16 + 2 * sets);
        ++sets;
        break;
      }
      default: return D3DERR_INVALIDCALL;
    }
  }
  f |= sets << D3DFVF_TEXCOUNT_SHIFT;
  // The FVF form must give back exactly this declaration.
  D3DVERTEXELEMENT9 back[MAX_FVF_DECL_SIZE];
  // This comparison catches padding, another element order, other streams and unsuitable types. A
  // colour with index 2, for example, was taken as specular above and comes back with index 1, so
  // it is refused.
  if (FAILED(D3DXDeclaratorFromFVF(f, back)) || D3DXGetDeclLength(back) != n) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < n; ++i) {
    const D3DVERTEXELEMENT9 &a = decl[i], &b = back[i];
    if (a.Stream != b.Stream || a.Offset != b.Offset || a.Type != b.Type || a.Usage != b.Usage ||
        a.UsageIndex != b.UsageIndex) {
      return D3DERR_INVALIDCALL;
    }
  }
  *fvf = f;
  return D3D_OK;
}

// ---------------------------------------------------------------------------

HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* decl,
                       IDirect3DDevice9* device, ID3DXMesh** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!decl || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
  // 16-bit indices reach 0 to 0xFFFF, which is 0x10000 vertices.
  if (!(options & D3DXMESH_32BIT) && numVertices > 0x10000) return D3DERR_INVALIDCALL;
  const UINT length = D3DXGetDeclLength(decl);
  // D3DXGetDeclLength also stops at its cap, so this refuses a declaration without a terminator.
  if (decl[length].Stream != 0xFF) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < length; ++i) {
    if (decl[i].Stream != 0 || decl[i].Type >= D3DDECLTYPE_UNUSED) return D3DERR_INVALIDCALL;
  }
  const UINT stride = D3DXGetDeclVertexSize(decl, 0);
  if (stride == 0) return D3DERR_INVALIDCALL;
  // Vertex and index data may each take up to 256 MB. The products are formed in 64 bits so that
  // large counts cannot wrap below the limit.
  if (static_cast<std::uint64_t>(numVertices) * stride > (256u << 20) ||
      static_cast<std::uint64_t>(numFaces) * 3 * detail_d3dx_mesh::IndexBytes(options) > (256u << 20)) {
    return E_OUTOFMEMORY;
  }
  auto* mesh = new ID3DXMesh;
  mesh->numFaces_ = numFaces;
  mesh->numVertices_ = numVertices;
  mesh->options_ = options;
  mesh->stride_ = stride;
  // The terminator is stored too, so decl_ can go straight to CreateVertexDeclaration.
  mesh->decl_.assign(decl, decl + length + 1);
  DWORD fvf = 0;
  // fvf_ is set only if an FVF describes this exact layout; when it is zero, drawing uses a
  // declaration object instead.
  if (SUCCEEDED(D3DXFVFFromDeclarator(decl, &fvf))) mesh->fvf_ = fvf;
  mesh->vertices_.assign(static_cast<std::size_t>(numVertices) * stride, 0);
  mesh->indices_.assign(static_cast<std::size_t>(numFaces) * 3 * detail_d3dx_mesh::IndexBytes(options), 0);
  mesh->attributes_.assign(numFaces, 0);
  mesh->device_ = device;
  // The mesh holds a device reference until its destructor. A null device is accepted for a mesh
  // that is only data; DrawSubset then fails.
  if (device) device->AddRef();
  *out = mesh;
  return D3D_OK;
}

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** out) {
  if (out) *out = nullptr;
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  HRESULT hr = D3DXDeclaratorFromFVF(fvf, decl);
  if (FAILED(hr)) return hr;
  return D3DXCreateMesh(numFaces, numVertices, options, decl, device, out);
}

ID3DXMesh::~ID3DXMesh() {
  // Buffers go first, while the mesh still holds its reference to the device.
  ReleaseDeviceObjects();
  if (device_) device_->Release();
}

unsigned long ID3DXMesh::Release() {
  const unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Drops only the device copies. The arrays in system memory stay, and the next Upload creates the
// buffers again.
void ID3DXMesh::ReleaseDeviceObjects() {
  if (vb_) vb_->Release();
  if (ib_) ib_->Release();
  if (declObject_) declObject_->Release();
  vb_ = nullptr;
  ib_ = nullptr;
  declObject_ = nullptr;
  vertexUploaded_ = indexUploaded_ = 0;
}

HRESULT ID3DXMesh::GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) const {
  if (!decl) return D3DERR_INVALIDCALL;
  // Copies the terminator as well; D3DXCreateMesh keeps the total within MAX_FVF_DECL_SIZE.
  std::copy(decl_.begin(), decl_.end(), decl);
  return D3D_OK;
}

HRESULT ID3DXMesh::GetDevice(IDirect3DDevice9** device) const {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  if (!device_) return D3DERR_INVALIDCALL;
  // The caller receives its own reference and must release it.
  device_->AddRef();
  return D3D_OK;
}

// Returns the index in decl_, or -1. The loop bound leaves out the terminator.
int ID3DXMesh::FindElement(BYTE usage, BYTE usageIndex) const {
  for (std::size_t i = 0; i + 1 < decl_.size(); ++i) {
    if (decl_[i].Usage == usage && decl_[i].UsageIndex == usageIndex) return static_cast<int>(i);
  }
  return -1;
}

HRESULT ID3DXMesh::LockVertexBuffer(DWORD flags, void** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = vertices_.data();
  // The version rises at the lock, not at the unlock, so writing must be finished before the next
  // DrawSubset. Data changed through a read-only lock is not uploaded.
  if (!(flags & D3DLOCK_READONLY)) ++vertexVersion_;
  return D3D_OK;
}

// Nothing is left to do here, as the lock handed out the mesh's own array.
HRESULT ID3DXMesh::UnlockVertexBuffer() { return D3D_OK; }

HRESULT ID3DXMesh::LockIndexBuffer(DWORD flags, void** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = indices_.data();
  // Indices have their own version, so changing them does not send the vertices again.
  if (!(flags & D3DLOCK_READONLY)) ++indexVersion_;
  return D3D_OK;
}

HRESULT ID3DXMesh::UnlockIndexBuffer() { return D3D_OK; }

// Attributes are not sent to the device, so no version is kept. Changing them leaves table_ as it
// was, and DrawSubset prefers table_ while it has entries.
HRESULT ID3DXMesh::LockAttributeBuffer(DWORD, DWORD** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = attributes_.data();
  return D3D_OK;
}

HRESULT ID3DXMesh::UnlockAttributeBuffer() { return D3D_OK; }

HRESULT ID3DXMesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) const {
  if (!size) return D3DERR_INVALIDCALL;
  // A null table asks only for the count. *size is written but not read, so the caller's array
  // must have room for the whole table.
  if (table) std::copy(table_.begin(), table_.end(), table);
  *size = static_cast<DWORD>(table_.size());
  return D3D_OK;
}

HRESULT ID3DXMesh::SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) {
  if (size && !table) return D3DERR_INVALIDCALL;
  for (DWORD i = 0; i < size; ++i) {
    const D3DXATTRIBUTERANGE& r = table[i];
    // Comparing with the remainder avoids overflow in start + count. With 10 faces, start 8 and
    // count 3, 3 > 2 is refused.
    if (r.FaceStart > numFaces_ || r.FaceCount > numFaces_ - r.FaceStart || r.VertexStart > numVertices_ ||
        r.VertexCount > numVertices_ - r.VertexStart) {
      return D3DERR_INVALIDCALL;
    }
  }
  // A size of zero empties the table, and DrawSubset goes back to the per-face attributes.
  table_.assign(table, table + size);
  return D3D_OK;
}

// Creates whatever is still missing, then copies whatever is stale. After a failure the parts
// already made are kept, and the next call carries on from them.
HRESULT ID3DXMesh::Upload() {
  if (!vb_) {
    DWORD usage = D3DUSAGE_WRITEONLY;
    if (options_ & D3DXMESH_VB_DYNAMIC) usage |= D3DUSAGE_DYNAMIC;
    const D3DPOOL pool = (options_ & D3DXMESH_VB_SYSTEMMEM) ? D3DPOOL_SYSTEMMEM : D3DPOOL_MANAGED;
    HRESULT hr = device_->CreateVertexBuffer(static_cast<UINT>(vertices_.size()), usage, fvf_, pool, &vb_, nullptr);
    if (FAILED(hr)) return hr;
    vertexUploaded_ = 0;
  }
  if (!ib_) {
    DWORD usage = D3DUSAGE_WRITEONLY;
    if (options_ & D3DXMESH_IB_DYNAMIC) usage |= D3DUSAGE_DYNAMIC;
    const D3DPOOL pool = (options_ & D3DXMESH_IB_SYSTEMMEM) ? D3DPOOL_SYSTEMMEM : D3DPOOL_MANAGED;
    HRESULT hr = device_->CreateIndexBuffer(static_cast<UINT>(indices_.size()), usage,
                                            Uses32BitIndices() ? D3DFMT_INDEX32 : D3DFMT_INDEX16, pool, &ib_,
                                            nullptr);
    if (FAILED(hr)) return hr;
    indexUploaded_ = 0;
  }
  // Needed only for layouts that have no FVF.
  if (!fvf_ && !declObject_) {
    HRESULT hr = device_->CreateVertexDeclaration(decl_.data(), &declObject_);
    if (FAILED(hr)) return hr;
  }
  if (vertexUploaded_ != vertexVersion_) {
    void* p = nullptr;
    HRESULT hr = vb_->Lock(0, 0, &p, (options_ & D3DXMESH_VB_DYNAMIC) ? D3DLOCK_DISCARD : 0);
    if (FAILED(hr)) return hr;
    std::memcpy(p, vertices_.data(), vertices_.size());
    vb_->Unlock();
    // Recorded only after the copy, so a failed lock is tried again at the next draw.
    vertexUploaded_ = vertexVersion_;
  }
  if (indexUploaded_ != indexVersion_) {
    void* p = nullptr;
    HRESULT hr = ib_->Lock(0, 0, &p, 0);
    if (FAILED(hr)) return hr;
    std::memcpy(p, indices_.data(), indices_.size());
    ib_->Unlock();
    indexUploaded_ = indexVersion_;
  }
  return D3D_OK;
}

HRESULT ID3DXMesh::DrawSubset(DWORD attribId) {
  if (!device_) return D3DERR_INVALIDCALL;
  HRESULT hr = Upload();
  if (FAILED(hr)) return hr;
  hr = fvf_ ? device_->SetFVF(fvf_) : device_->SetVertexDeclaration(declObject_);
  if (SUCCEEDED(hr)) hr = device_->SetStreamSource(0, vb_, 0, stride_);
  if (SUCCEEDED(hr)) hr = device_->SetIndices(ib_);
  if (FAILED(hr)) return hr;
  // The table gives each range its own vertex span, so a draw call names only the vertices it
  // needs. An attribId that matches nothing draws nothing and succeeds.
  if (!table_.empty()) {
    for (const D3DXATTRIBUTERANGE& r : table_) {
      if (r.AttribId != attribId || r.FaceCount == 0) continue;
      hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount, r.FaceStart * 3,
                                         r.FaceCount);
      if (FAILED(hr)) return hr;
    }
    return D3D_OK;
  }
  // Without a table, neighbouring faces with the attribute are drawn together. Attributes 0, 0, 1,
  // 0 with attribId 0 take two calls: faces 0 to 1, then face 3.
  for (DWORD f = 0; f < numFaces_;) {
    if (attributes_[f] != attribId) {
      ++f;
      continue;
    }
    DWORD end = f;
    while (end < numFaces_ && attributes_[end] == attribId) ++end;
    hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, numVertices_, f * 3, end - f);
    if (FAILED(hr)) return hr;
    f = end;
  }
  return D3D_OK;
}

HRESULT ID3DXMesh::CloneMesh(DWORD options, const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* device,
                             ID3DXMesh** out) const {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if ((options_ & D3DXMESH_32BIT) && !(options & D3DXMESH_32BIT) && numVertices_ > 0x10000) {
    return D3DERR_INVALIDCALL;
  }
  ID3DXMesh* m = nullptr;
  HRESULT hr = D3DXCreateMesh(numFaces_, numVertices_, options, decl, device, &m);
  if (FAILED(hr)) return hr;
  const auto ops = detail_d3dx_mesh::ConversionOps(decl_, decl);
  // With identical layouts, terminator included, the vertex bytes can be taken over whole.
  if (m->stride_ == stride_ && std::equal(decl_.begin(), decl_.end(), m->decl_.begin(), m->decl_.end(),
                                          [](const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b) {
                                            return std::memcmp(&a, &b, sizeof a) == 0;
                                          })) {
    m->vertices_ = vertices_;
  } else {
    for (DWORD v = 0; v < numVertices_; ++v) {
      const std::uint8_t* s = vertices_.data() + static_cast<std::size_t>(v) * stride_;
      std::uint8_t* d = m->vertices_.data() + static_cast<std::size_t>(v) * m->stride_;
      // Elements without a source keep the zeros from D3DXCreateMesh.
      for (const auto& op : ops) std::memcpy(d + op.to, s + op.from, op.bytes);
    }
  }
  const std::size_t n = static_cast<std::size_t>(numFaces_) * 3;
  const bool from32 = Uses32BitIndices(), to32 = m->Uses32BitIndices();
  if (from32 == to32) {
    m->indices_ = indices_;
  } else {
    // Index widths differ, so each index goes through a 32-bit value. memcpy is used because the
    // indices are stored as bytes.
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t v = 0;
      if (from32) {
        std::memcpy(&v, indices_.data() + i * 4, 4);
      } else {
        std::uint16_t w;
        std::memcpy(&w, indices_.data() + i * 2, 2);
        v = w;
      }
      if (to32) {
        std::memcpy(m->indices_.data() + i * 4, &v, 4);
      } else {
        // Indices within the vertex count fit, since D3DXCreateMesh refused 16-bit indices for
        // more than 0x10000 vertices.
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(m->indices_.data() + i * 2, &w, 2);
      }
    }
  }
  // Faces and vertices keep their order, so attributes and ranges hold for the copy unchanged.
  m->attributes_ = attributes_;
  m->table_ = table_;
  *out = m;
  return D3D_OK;
}

HRESULT ID3DXMesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** out) const {
  // Cleared here as well, because a bad FVF returns before CloneMesh would do it.
  if (out) *out = nullptr;
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  HRESULT hr = D3DXDeclaratorFromFVF(fvf, decl);
  if (FAILED(hr)) return hr;
  return CloneMesh(options, decl, device, out);
}

// Each face side looks in a hash table for an earlier side with the same two corners; if none
// waits, it is stored to wait itself. For faces (0,1,2) and (2,1,3), side 1 waits as edge 1-2 and
// side 3 finds it, so adjacency[1] becomes 1 and adjacency[3] becomes 0. Sides without a partner
// keep 0xFFFFFFFF.
void PairFaceEdges(const std::vector<DWORD>& corners, std::vector<DWORD>* adjacency) {
  // kEmpty has the kUsed bit set too, so a slot must be tested for kEmpty first.
  constexpr DWORD kEmpty = 0xFFFFFFFFu, kUsed = 0x80000000u;
  const std::size_t edges = corners.size() / 3 * 3;
  adjacency->assign(edges, kEmpty);
  std::size_t capacity = 16;
  while (capacity < edges + edges / 2) capacity <<= 1;
  std::vector<std::uint64_t> keys(capacity);
  std::vector<DWORD> slots(capacity, kEmpty);  // face * 3 + side, kUsed once paired
  const std::size_t mask = capacity - 1;
  for (std::size_t edge = 0; edge < edges; ++edge) {
    const std::size_t face = edge / 3;
    // The side ends at the face's next corner, wrapping at the third: edge 5 runs from corner 5
    // back to corner 3.
    DWORD a = corners[edge], b = corners[face * 3 + (edge % 3 + 1) % 3];
    // A side whose ends were joined into one point has no neighbour.
    if (a == b) continue;
    // Faces sharing an edge may run along it in opposite directions; ordering the ends gives both
    // the same key.
    if (a > b) std::swap(a, b);
    const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | b;
    std::size_t h = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    for (;; h = (h + 1) & mask) {
      const DWORD slot = slots[h];
      if (slot == kEmpty) {
        keys[h] = key;
        slots[h] = static_cast<DWORD>(edge);
        break;
      }
      // A side pairs once, and not with its own face. A third face on the same edge passes the
      // used slot, takes a new one and waits for a fourth. Used slots stay filled so that later
      // probes do not stop early.
      if (keys[h] == key && !(slot & kUsed) && slot / 3 != face) {
        (*adjacency)[slot] = static_cast<DWORD>(face);
        (*adjacency)[edge] = slot / 3;
        slots[h] = slot | kUsed;
        break;
      }
    }
  }
}

// Gives each point the index of the point that stands for it. Sorting by x limits the search to a
// window of epsilon.
std::vector<DWORD> JoinEqualPoints(const std::vector<D3DXVECTOR3>& points, float epsilon) {
  const DWORD count = static_cast<DWORD>(points.size());
  std::vector<DWORD> id(count), order;
  order.reserve(count);
  for (DWORD v = 0; v < count; ++v) {
    id[v] = v;
    const D3DXVECTOR3& p = points[v];
    // A NaN would break the sort's ordering, so such a point is left out and keeps its own index.
    if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z)) order.push_back(v);
  }
  // Being stable, the sort keeps exactly equal points in index order, so the lowest index stands
  // for them.
  std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) {
    const D3DXVECTOR3 &p = points[a], &q = points[b];
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return p.z < q.z;
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const D3DXVECTOR3& p = points[order[i]];
    for (std::size_t j = i; j-- > 0;) {
      const D3DXVECTOR3& q = points[order[j]];
      // Points further back have an x at least this far away, so none of them can match.
      if (p.x - q.x > epsilon) break;
      if (std::fabs(p.y - q.y) <= epsilon && std::fabs(p.z - q.z) <= epsilon) {
        // Takes over the match's own representative, so joins can chain: x at 0, 0.9 and 1.8 with
        // epsilon 1 all become one point.
        id[order[i]] = id[order[j]];
        break;
      }
      if (epsilon == 0.0f) break;  // equal points sit side by side
    }
  }
  return id;
}

HRESULT ID3DXMesh::GenerateAdjacency(float epsilon, DWORD* adjacency) const {
  // The negated test refuses a NaN epsilon as well as a negative one.
  if (!adjacency || !(epsilon >= 0.0f)) return D3DERR_INVALIDCALL;
  const int element = FindElement(D3DDECLUSAGE_POSITION, 0);
  // Three floats are read at the position's offset, so they must lie within the vertex.
  if (element < 0 || decl_[static_cast<std::size_t>(element)].Offset + 12u > stride_) return D3DERR_INVALIDCALL;
  const std::size_t offset = decl_[static_cast<std::size_t>(element)].Offset;
  std::vector<D3DXVECTOR3> points(numVertices_);
  for (DWORD v = 0; v < numVertices_; ++v) {
    std::memcpy(&points[v], vertices_.data() + static_cast<std::size_t>(v) * stride_ + offset, 12);
  }
  const std::vector<DWORD> id = JoinEqualPoints(points, epsilon);
  const std::size_t n = static_cast<std::size_t>(numFaces_) * 3;
  std::vector<DWORD> corners(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v = 0;
    if (Uses32BitIndices()) {
      std::memcpy(&v, indices_.data() + i * 4, 4);
    } else {
      std::uint16_t w;
      std::memcpy(&w, indices_.data() + i * 2, 2);
      v = w;
    }
    // An index beyond the vertices has no entry in id and is kept as it stands.
    corners[i] = v < numVertices_ ? id[v] : v;
  }
  std::vector<DWORD> pairs;
  PairFaceEdges(corners, &pairs);
  // The caller's array needs three entries per face, one for each side in corner order.
  std::copy(pairs.begin(), pairs.end(), adjacency);
  return D3D_OK;
}
