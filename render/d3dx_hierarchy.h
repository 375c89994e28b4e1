#pragma once
// Loading an X file into a frame hierarchy, D3DX style: frames with their
// transforms, meshes (with normals, texture coordinates, vertex colours,
// materials and skin weights) handed to an allocator as mesh containers,
// the objects the loader does not know handed to a user-data loader, and
// the animation sets as keyframe data.
//
// Meshes are built as D3DX builds them: polygons become triangle fans, a
// position used with several normals is split into several vertices (the
// copies after the originals), faces are sorted by material, and the
// attribute table and the face adjacency are filled.
#include <string>
#include <vector>

#include "render/d3dx_mesh.h"
#include "render/d3dx_skin.h"
#include "render/xfile.h"
#include "vlib/d3dx_math.h"

struct D3DXMATERIAL {
  D3DMATERIAL9 MatD3D;
  char* pTextureFilename;
};

struct D3DXEFFECTINSTANCE {
  char* pEffectFilename;
  DWORD NumDefaults;
  void* pDefaults;
};

struct D3DXMESHDATA {
  D3DXMESHDATATYPE Type;
  ID3DXMesh* pMesh;  // none for patch meshes (the allocator refuses them)
};

struct D3DXMESHCONTAINER {
  char* Name;
  D3DXMESHDATA MeshData;
  D3DXMATERIAL* pMaterials;
  D3DXEFFECTINSTANCE* pEffects;
  DWORD NumMaterials;
  DWORD* pAdjacency;
  ID3DXSkinInfo* pSkinInfo;
  D3DXMESHCONTAINER* pNextMeshContainer;
};

struct D3DXFRAME {
  char* Name;
  D3DXMATRIX TransformationMatrix;
  D3DXMESHCONTAINER* pMeshContainer;
  D3DXFRAME* pFrameSibling;
  D3DXFRAME* pFrameFirstChild;
};

class ID3DXAllocateHierarchy {
 public:
  virtual HRESULT CreateFrame(const char* name, D3DXFRAME** out) = 0;
  virtual HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                      const D3DXEFFECTINSTANCE* effects, DWORD numMaterials, const DWORD* adjacency,
                                      ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER** out) = 0;
  virtual HRESULT DestroyFrame(D3DXFRAME* frame) = 0;
  virtual HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) = 0;

 protected:
  ~ID3DXAllocateHierarchy() = default;
};

class ID3DXLoadUserData {
 public:
  virtual HRESULT LoadTopLevelData(ID3DXFileData* data) = 0;
  virtual HRESULT LoadFrameChildData(D3DXFRAME* frame, ID3DXFileData* data) = 0;
  virtual HRESULT LoadMeshChildData(D3DXMESHCONTAINER* container, ID3DXFileData* data) = 0;

 protected:
  ~ID3DXLoadUserData() = default;
};

// Animation keys. Times are in the set's ticks; rotations are the file's
// quaternions (w, x, y, z in the file) as they stand.
struct D3DXKEY_VECTOR3 {
  float Time;
  D3DXVECTOR3 Value;
};
struct D3DXKEY_QUATERNION {
  float Time;
  D3DXQUATERNION Value;
};
struct XMatrixKey {
  float Time;
  D3DXMATRIX Value;
};

struct KeyframedAnimation {
  std::string frameName;  // the frame the animation's reference names
  std::vector<D3DXKEY_QUATERNION> rotationKeys;
  std::vector<D3DXKEY_VECTOR3> scaleKeys;
  std::vector<D3DXKEY_VECTOR3> translationKeys;
  std::vector<XMatrixKey> matrixKeys;
  DWORD openClosed = 1;  // 0 open, 1 closed
  DWORD positionQuality = 1;
};

struct KeyframedAnimationSet {
  std::string name;
  double ticksPerSecond = 4800.0;  // from AnimTicksPerSecond
  std::vector<KeyframedAnimation> animations;
};

// Top-level frames become siblings under the first; a top-level mesh gets
// an unnamed frame of its own. *root is null for a file without frames and
// meshes. On failure everything made so far is destroyed through alloc, and
// the reason (for malformed files) is logged as one "X file: ..." line and
// kept in *error when given.
HRESULT D3DXLoadMeshHierarchyFromXInMemory(const void* data, DWORD size, DWORD options, IDirect3DDevice9* device,
                                           ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* userData,
                                           D3DXFRAME** root, std::vector<KeyframedAnimationSet>* animations,
                                           std::string* error = nullptr);

// Calls f(frame) for a frame, its siblings and all their children in the
// order of "the frame, its sibling subtree, its child subtree": every frame
// of a sibling chain before any of their children, then the children of
// the last sibling back to those of the first. f returns false to stop;
// the result is false when it stopped.
template <class F>
bool ForEachFrameInOrder(D3DXFRAME* frame, F&& f) {
  std::vector<D3DXFRAME*> chain;
  for (D3DXFRAME* s = frame; s; s = s->pFrameSibling) chain.push_back(s);
  for (D3DXFRAME* s : chain) {
    if (!f(s)) return false;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->pFrameFirstChild && !ForEachFrameInOrder((*it)->pFrameFirstChild, f)) return false;
  }
  return true;
}

// Destroys the frame, its siblings and children and their containers.
HRESULT D3DXFrameDestroy(D3DXFRAME* root, ID3DXAllocateHierarchy* alloc);
// The frame of that exact name (an unnamed frame has the empty name): the
// frame itself, then its child subtree, then its siblings'.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* root, const char* name);
