/*
 * Blends vertex positions and directions on the CPU from weighted bone matrices. Influences are
 * set bone by bone, but skinning needs them vertex by vertex, so SetBoneInfluence only marks the
 * table stale and the next UpdateSkinnedMesh rebuilds it under a mutex. SetDeclaration must have
 * found a float3 position first, as it supplies the stride and the byte offsets that skinning
 * reads.
 */
#include "render/d3dx_skin.h"

#include <algorithm>
#include <cstring>

HRESULT D3DXCreateSkinInfo(DWORD numVertices, const D3DVERTEXELEMENT9* decl, DWORD numBones, ID3DXSkinInfo** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Up to 65,536 bones are accepted, and zero is allowed.
  if (!decl || numBones > 0x10000) return D3DERR_INVALIDCALL;
  auto* s = new ID3DXSkinInfo;
  s->numVertices_ = numVertices;
  HRESULT hr = s->SetDeclaration(decl);
  if (FAILED(hr)) {
    // Drops the only reference, which deletes the half-made object.
    s->Release();
    return hr;
  }
  s->bones_.resize(numBones);
  // A bone whose offset is never set then leaves points where they are.
  for (auto& b : s->bones_) D3DXMatrixIdentity(&b.offset);
  *out = s;
  return D3D_OK;
}

HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones, ID3DXSkinInfo** out) {
  // Cleared here because a bad FVF returns before D3DXCreateSkinInfo could do it. A null out is
  // rejected there.
  if (out) *out = nullptr;
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  HRESULT hr = D3DXDeclaratorFromFVF(fvf, decl);
  if (FAILED(hr)) return hr;
  return D3DXCreateSkinInfo(numVertices, decl, numBones, out);
}

unsigned long ID3DXSkinInfo::Release() {
  // The decrement's own result decides, since reading refs_ again could see another thread's
  // change; exactly one caller gets 0.
  const unsigned long left = --refs_;
  if (left == 0) delete this;
  return left;
}

// The pointer leads into the bone's string and may go stale at the next SetBoneName for that bone.
// A bone named with an empty string returns that string, not null.
const char* ID3DXSkinInfo::GetBoneName(DWORD bone) const {
  return bone < bones_.size() && bones_[bone].named ? bones_[bone].name.c_str() : nullptr;
}

HRESULT ID3DXSkinInfo::SetBoneName(DWORD bone, const char* name) {
  if (bone >= bones_.size() || !name) return D3DERR_INVALIDCALL;
  bones_[bone].name = name;
  bones_[bone].named = true;
  return D3D_OK;
}

const D3DXMATRIX* ID3DXSkinInfo::GetBoneOffsetMatrix(DWORD bone) const {
  return bone < bones_.size() ? &bones_[bone].offset : nullptr;
}

HRESULT ID3DXSkinInfo::SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* matrix) {
  if (bone >= bones_.size() || !matrix) return D3DERR_INVALIDCALL;
  bones_[bone].offset = *matrix;
  return D3D_OK;
}

DWORD ID3DXSkinInfo::GetNumBoneInfluences(DWORD bone) const {
  return bone < bones_.size() ? static_cast<DWORD>(bones_[bone].vertices.size()) : 0;
}

// Takes no array sizes: the caller makes both arrays at least GetNumBoneInfluences long. Null
// arrays fail even for a bone without influences.
HRESULT ID3DXSkinInfo::GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) const {
  if (bone >= bones_.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
  const Bone& b = bones_[bone];
  std::copy(b.vertices.begin(), b.vertices.end(), vertices);
  std::copy(b.weights.begin(), b.weights.end(), weights);
  return D3D_OK;
}

HRESULT ID3DXSkinInfo::SetBoneInfluence(DWORD bone, DWORD count, const DWORD* vertices, const float* weights) {
  if (bone >= bones_.size() || (count && (!vertices || !weights))) return D3DERR_INVALIDCALL;
  // The indices are checked before anything is stored, so a failed call keeps the old influences.
  // The table build and GetMaxVertexInfluences index by these values without a check of their own.
  for (DWORD i = 0; i < count; ++i) {
    if (vertices[i] >= numVertices_) return D3DERR_INVALIDCALL;
  }
  Bone& b = bones_[bone];
  b.vertices.assign(vertices, vertices + count);
  b.weights.assign(weights, weights + count);
  dirty_.store(true, std::memory_order_release);
  return D3D_OK;
}

HRESULT ID3DXSkinInfo::GetMaxVertexInfluences(DWORD* maxInfluences) const {
  if (!maxInfluences) return D3DERR_INVALIDCALL;
  std::vector<DWORD> counts(numVertices_, 0);
  DWORD most = 0;
  for (const Bone& b : bones_) {
    // Counts entries, not distinct bones: a vertex listed twice by one bone counts as two.
    for (DWORD v : b.vertices) most = std::max(most, ++counts[v]);
  }
  *maxInfluences = most;
  return D3D_OK;
}

HRESULT ID3DXSkinInfo::GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) const {
  if (!decl) return D3DERR_INVALIDCALL;
  // The stored declaration includes the end marker, so the caller's array needs room for it as
  // well.
  std::copy(decl_.begin(), decl_.end(), decl);
  return D3D_OK;
}

HRESULT ID3DXSkinInfo::SetFVF(DWORD fvf) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  HRESULT hr = D3DXDeclaratorFromFVF(fvf, decl);
  if (FAILED(hr)) return hr;
  return SetDeclaration(decl);
}

HRESULT ID3DXSkinInfo::SetDeclaration(const D3DVERTEXELEMENT9* decl) {
  if (!decl) return D3DERR_INVALIDCALL;
  const UINT n = D3DXGetDeclLength(decl);
  // The copy below takes n + 1 elements, so the last one has to be the end marker.
  if (decl[n].Stream != 0xFF) return D3DERR_INVALIDCALL;
  int position = -1, normal = -1, tangent = -1, binormal = -1;
  for (UINT i = 0; i < n; ++i) {
    const D3DVERTEXELEMENT9& e = decl[i];
    // What is skipped here is not blended, and skinning copies it unchanged. A layout without a
    // matching position is still accepted, but UpdateSkinnedMesh then refuses to run.
    if (e.Stream != 0 || e.UsageIndex != 0 || e.Type != D3DDECLTYPE_FLOAT3) continue;
    if (e.Usage == D3DDECLUSAGE_POSITION) position = e.Offset;
    if (e.Usage == D3DDECLUSAGE_NORMAL) normal = e.Offset;
    if (e.Usage == D3DDECLUSAGE_TANGENT) tangent = e.Offset;
    if (e.Usage == D3DDECLUSAGE_BINORMAL) binormal = e.Offset;
  }
  decl_.assign(decl, decl + n + 1);
  stride_ = D3DXGetDeclVertexSize(decl, 0);
  DWORD fvf = 0;
  fvf_ = SUCCEEDED(D3DXFVFFromDeclarator(decl, &fvf)) ? fvf : 0;
  position_ = position;
  normal_ = normal;
  tangent_ = tangent;
  binormal_ = binormal;
  return D3D_OK;
}

// Counts, sums, then fills. With three vertices, bone 0 on vertices 0 and 2 and bone 1 on vertex
// 2, the counts are {0, 1, 0, 2} and the sums {0, 1, 1, 3}: vertex 1 has an empty range and vertex
// 2 owns entries 1 and 2.
void ID3DXSkinInfo::BuildInfluenceTable() {
  first_.assign(static_cast<std::size_t>(numVertices_) + 1, 0);
  for (const Bone& b : bones_) {
    for (DWORD v : b.vertices) ++first_[v + 1];
  }
  for (DWORD v = 0; v < numVertices_; ++v) first_[v + 1] += first_[v];
  influences_.resize(first_[numVertices_]);
  // A separate write position per vertex, so first_ keeps the range starts while the entries are
  // filled in.
  std::vector<DWORD> next(first_.begin(), first_.end() - 1);
  for (DWORD bone = 0; bone < bones_.size(); ++bone) {
    const Bone& b = bones_[bone];
    for (std::size_t i = 0; i < b.vertices.size(); ++i) influences_[next[b.vertices[i]]++] = {bone, b.weights[i]};
  }
}

namespace detail_d3dx_skin {

inline void Load3(const std::uint8_t* p, float v[3]) { std::memcpy(v, p, 12); }
inline void Store3(std::uint8_t* p, const float v[3]) { std::memcpy(p, v, 12); }

}  // namespace detail_d3dx_skin

HRESULT ID3DXSkinInfo::UpdateSkinnedMesh(const D3DXMATRIX* boneTransforms,
                                         const D3DXMATRIX* boneInvTransposeTransforms, const void* src, void* dst) {
  using detail_d3dx_skin::Load3;
  using detail_d3dx_skin::Store3;
  if (!boneTransforms || !src || !dst || position_ < 0) return D3DERR_INVALIDCALL;
  // The flag is tested again under the lock, so threads that arrive together build the table once.
  // The release store comes after the build, so a thread that reads false also sees the finished
  // table.
  if (dirty_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(build_);
    if (dirty_.load(std::memory_order_relaxed)) {
      BuildInfluenceTable();
      dirty_.store(false, std::memory_order_release);
    }
  }
  const auto* s = static_cast<const std::uint8_t*>(src);
  auto* d = static_cast<std::uint8_t*>(dst);
  const D3DXMATRIX* normalMatrices = boneInvTransposeTransforms ? boneInvTransposeTransforms : boneTransforms;
  const int directions[3] = {normal_, tangent_, binormal_};
  // Source and destination may be the same buffer, since each element is loaded before it is
  // overwritten. Buffers that overlap only in part are not allowed by memcpy.
  if (s != d) std::memcpy(d, s, static_cast<std::size_t>(numVertices_) * stride_);
  for (DWORD v = 0; v < numVertices_; ++v) {
    const DWORD begin = first_[v], end = first_[v + 1];
    if (begin == end) continue;
    const std::uint8_t* sv = s + static_cast<std::size_t>(v) * stride_;
    std::uint8_t* dv = d + static_cast<std::size_t>(v) * stride_;
    float p[3];
    Load3(sv + position_, p);
    float out[3] = {0.0f, 0.0f, 0.0f};
    for (DWORD k = begin; k < end; ++k) {
      const D3DXMATRIX& m = boneTransforms[influences_[k].bone];
      const float w = influences_[k].weight;
      // Weights are used as given, without scaling their sum to 1. For x = 2, a bone that moves by
      // 4 with weight 0.25 and a still one with 0.75 give 0.25 × 6 + 0.75 × 2 = 3.
      out[0] += w * (p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41);
      out[1] += w * (p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42);
      out[2] += w * (p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43);
    }
    Store3(dv + position_, out);
    for (int offset : directions) {
      if (offset < 0) continue;
      float n[3];
      Load3(sv + offset, n);
      float r[3] = {0.0f, 0.0f, 0.0f};
      for (DWORD k = begin; k < end; ++k) {
        const D3DXMATRIX& m = normalMatrices[influences_[k].bone];
        const float w = influences_[k].weight;
        // The translation row is left out because directions do not move with a point. The blended
        // result is stored without being normalised.
        r[0] += w * (n[0] * m._11 + n[1] * m._21 + n[2] * m._31);
        r[1] += w * (n[0] * m._12 + n[1] * m._22 + n[2] * m._32);
        r[2] += w * (n[0] * m._13 + n[1] * m._23 + n[2] * m._33);
      }
      Store3(dv + offset, r);
    }
  }
  return D3D_OK;
}

// The influence table is not copied: the new object starts out dirty and builds its own at its
// first skinning. It has its own reference count, starting at 1.
HRESULT ID3DXSkinInfo::Clone(ID3DXSkinInfo** out) const {
  if (!out) return D3DERR_INVALIDCALL;
  auto* s = new ID3DXSkinInfo;
  s->numVertices_ = numVertices_;
  s->fvf_ = fvf_;
  s->decl_ = decl_;
  s->stride_ = stride_;
  s->position_ = position_;
  s->normal_ = normal_;
  s->tangent_ = tangent_;
  s->binormal_ = binormal_;
  s->bones_ = bones_;
  *out = s;
  return D3D_OK;
}
