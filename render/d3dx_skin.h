#pragma once
// D3DX-style skin information: bones with names, offset matrices and vertex
// influences, and the software skinning of one mesh's vertices
// (UpdateSkinnedMesh). Safe to skin from a worker thread while nothing else
// changes the skin info; skinning itself allocates nothing once the
// per-vertex influence table is built (at the first skinning after the
// influences change).
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "render/d3dx_mesh.h"
#include "vlib/d3dx_math.h"

class ID3DXSkinInfo {
 public:
  unsigned long AddRef() { return ++refs_; }
  unsigned long Release();

  DWORD GetNumBones() const { return static_cast<DWORD>(bones_.size()); }
  DWORD GetNumVertices() const { return numVertices_; }
  // Null for a bone out of range or one without a name.
  const char* GetBoneName(DWORD bone) const;
  HRESULT SetBoneName(DWORD bone, const char* name);
  const D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) const;
  HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* matrix);
  DWORD GetNumBoneInfluences(DWORD bone) const;
  HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) const;
  // Vertex indices must lie below the vertex count.
  HRESULT SetBoneInfluence(DWORD bone, DWORD count, const DWORD* vertices, const float* weights);
  HRESULT GetMaxVertexInfluences(DWORD* maxInfluences) const;

  DWORD GetFVF() const { return fvf_; }
  UINT VertexStride() const { return stride_; }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) const;
  HRESULT SetFVF(DWORD fvf);
  HRESULT SetDeclaration(const D3DVERTEXELEMENT9* decl);

  // dst = src with positions (and normals, tangents and binormals) blended
  // from the bone transforms: p' = sum of weight × p × transform. Vertices
  // without influences keep their source values. Null inverse-transposes
  // transform normals with the bone transforms themselves.
  HRESULT UpdateSkinnedMesh(const D3DXMATRIX* boneTransforms, const D3DXMATRIX* boneInvTransposeTransforms,
                            const void* src, void* dst);

  HRESULT Clone(ID3DXSkinInfo** out) const;

 private:
  friend HRESULT D3DXCreateSkinInfo(DWORD, const D3DVERTEXELEMENT9*, DWORD, ID3DXSkinInfo**);
  struct Bone {
    std::string name;
    bool named = false;
    D3DXMATRIX offset;
    std::vector<DWORD> vertices;
    std::vector<float> weights;
  };
  struct Influence {
    DWORD bone;
    float weight;
  };
  ID3DXSkinInfo() = default;
  ~ID3DXSkinInfo() = default;
  void BuildInfluenceTable();

  std::atomic<unsigned long> refs_{1};
  DWORD numVertices_ = 0;
  DWORD fvf_ = 0;
  std::vector<D3DVERTEXELEMENT9> decl_;
  UINT stride_ = 0;
  int position_ = -1, normal_ = -1, tangent_ = -1, binormal_ = -1;  // byte offsets of float3 elements
  std::vector<Bone> bones_;
  // Per-vertex influences: entries [first[v], first[v + 1]).
  std::vector<DWORD> first_;
  std::vector<Influence> influences_;
  std::atomic<bool> dirty_{true};
  std::mutex build_;
};

HRESULT D3DXCreateSkinInfo(DWORD numVertices, const D3DVERTEXELEMENT9* decl, DWORD numBones, ID3DXSkinInfo** out);
HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones, ID3DXSkinInfo** out);
