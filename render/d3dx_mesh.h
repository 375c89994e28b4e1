#pragma once
// D3DX-style meshes: vertices in any FVF or declaration, 16- or 32-bit
// indices, one attribute id per face and the attribute table, with the
// vertex-format helpers. The data lives on the CPU, where the loaders and
// the skinning workers write it; DrawSubset (main thread only) copies what
// changed into device buffers and draws. Meshes are reference counted.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "render/d3d.h"
#include "vlib/d3dx_math.h"

// D3DXMESH options.
constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
constexpr DWORD D3DXMESH_POINTS = 0x004;
constexpr DWORD D3DXMESH_RTPATCHES = 0x008;
constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
constexpr DWORD D3DXMESH_VB_SHARE = 0x1000;
constexpr DWORD D3DXMESH_USEHWONLY = 0x2000;
constexpr DWORD D3DXMESH_NPATCHES = 0x4000;
constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr DWORD D3DXMESH_MANAGED = 0x220;
constexpr DWORD D3DXMESH_WRITEONLY = 0x440;
constexpr DWORD D3DXMESH_DYNAMIC = 0x880;

enum D3DXMESHDATATYPE : DWORD { D3DXMESHTYPE_MESH = 1, D3DXMESHTYPE_PMESH = 2, D3DXMESHTYPE_PATCHMESH = 3 };

constexpr int MAX_FVF_DECL_SIZE = 65;  // 64 elements and the end marker

struct D3DXATTRIBUTERANGE {
  DWORD AttribId;
  DWORD FaceStart;
  DWORD FaceCount;
  DWORD VertexStart;
  DWORD VertexCount;
};

// Bytes of one element of a declaration type (0 for UNUSED and unknown).
UINT D3DXGetDeclTypeSize(BYTE type);
// Elements before the end marker.
UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* decl);
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* decl, DWORD stream);
UINT D3DXGetFVFVertexSize(DWORD fvf);
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]);
// D3DERR_INVALIDCALL when the declaration has no FVF form.
HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* decl, DWORD* fvf);

class ID3DXMesh {
 public:
  unsigned long AddRef() { return ++refs_; }
  unsigned long Release();

  DWORD GetNumFaces() const { return numFaces_; }
  DWORD GetNumVertices() const { return numVertices_; }
  DWORD GetFVF() const { return fvf_; }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) const;
  DWORD GetNumBytesPerVertex() const { return stride_; }
  DWORD GetOptions() const { return options_; }
  // The device given at creation (with a reference), or null.
  HRESULT GetDevice(IDirect3DDevice9** device) const;

  // Locks hand out the CPU copy. A lock without D3DLOCK_READONLY marks the
  // data for the next upload.
  HRESULT LockVertexBuffer(DWORD flags, void** data);
  HRESULT UnlockVertexBuffer();
  HRESULT LockIndexBuffer(DWORD flags, void** data);
  HRESULT UnlockIndexBuffer();
  HRESULT LockAttributeBuffer(DWORD flags, DWORD** data);
  HRESULT UnlockAttributeBuffer();
  // With a null table, *size receives the entry count.
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) const;
  HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size);

  // Draws the faces of one attribute id (the table's ranges, or the runs of
  // the attribute buffer when there is no table).
  HRESULT DrawSubset(DWORD attribId);

  // Copies with another vertex layout: elements of the same usage and usage
  // index are copied (float vectors of another width are widened or cut),
  // new ones are zero. Indices, attributes and the table are copied.
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** out) const;
  HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* device, ID3DXMesh** out) const;

  // Drops the device buffers; the next draw makes them again.
  void ReleaseDeviceObjects();

  // Three neighbour faces per face (0xFFFFFFFF: none), edge k running from
  // corner k to corner k + 1. Vertices join when their positions differ by
  // at most epsilon on every axis (0: equal), so split copies of one point
  // still join; positions with NaN join nothing.
  HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) const;

  bool Uses32BitIndices() const { return (options_ & D3DXMESH_32BIT) != 0; }
  // Position of the element of a usage and index (-1 when absent).
  int FindElement(BYTE usage, BYTE usageIndex) const;

 private:
  friend HRESULT D3DXCreateMesh(DWORD, DWORD, DWORD, const D3DVERTEXELEMENT9*, IDirect3DDevice9*, ID3DXMesh**);
  ID3DXMesh() = default;
  ~ID3DXMesh();
  HRESULT Upload();

  std::atomic<unsigned long> refs_{1};
  DWORD numFaces_ = 0, numVertices_ = 0, options_ = 0, fvf_ = 0, stride_ = 0;
  std::vector<D3DVERTEXELEMENT9> decl_;  // with the end marker
  std::vector<std::uint8_t> vertices_;
  std::vector<std::uint8_t> indices_;
  std::vector<DWORD> attributes_;
  std::vector<D3DXATTRIBUTERANGE> table_;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DVertexBuffer9* vb_ = nullptr;
  IDirect3DIndexBuffer9* ib_ = nullptr;
  IDirect3DVertexDeclaration9* declObject_ = nullptr;
  std::uint64_t vertexVersion_ = 1, indexVersion_ = 1;
  std::uint64_t vertexUploaded_ = 0, indexUploaded_ = 0;
};

HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* decl,
                       IDirect3DDevice9* device, ID3DXMesh** out);
// Pairs the edges of faces given by three point ids each (edge k from
// corner k to corner k + 1): two faces sharing an edge's two points become
// neighbours, first come first paired; an edge of one point and an edge
// without a partner get 0xFFFFFFFF.
// Each point's group: the index of the group's first point in (x, y, z)
// order; points within epsilon on every axis (0: equal) join, NaN ones
// stay alone.
std::vector<DWORD> JoinEqualPoints(const std::vector<D3DXVECTOR3>& points, float epsilon);

void PairFaceEdges(const std::vector<DWORD>& corners, std::vector<DWORD>* adjacency);

struct D3DXMATERIAL;

// Every mesh of an X file as one mesh: each placed by its frames and
// appended (its attribute ids after the earlier meshes' materials, one
// attribute range per material), in the first mesh's vertex layout, with
// 32-bit indices when the points need them. Each material's
// pTextureFilename points into textureNames (null for none). A file
// without a mesh is E_FAIL; a malformed one fails as the frame loader does.
HRESULT D3DXLoadMeshFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                  std::vector<D3DXMATERIAL>* materials, std::vector<std::string>* textureNames,
                                  ID3DXMesh** mesh);

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** out);
