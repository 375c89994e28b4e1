#pragma once
// The program's frames and mesh containers of an X-file hierarchy: the
// allocator that the loader fills them through, the reader of the
// program's own X-file templates (material names, object transform,
// animation events), material names and textures, per-vertex alpha, deep
// copies, bone binding and drawing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/d3dx_hierarchy.h"
#include "vlib/critical_section.h"

class D3DObject;
class D3DTexture;

// The program's own templates, recognised by GUID alone.
extern const GUID TID_MeshMaterialName;     // material names, inside a Mesh
extern const GUID TID_ObjectTransform;      // scale, rotation (degrees), translation: nine floats
extern const GUID TID_AnimationEvents;      // a set name and its animation event table
// The material-names template as registered for the material-name pass.
extern const char kMeshMaterialNameTemplate[];

// Guards the list of mesh containers and the list of mesh objects.
varune::critical_section_t& MeshRegistryLock();

// A mesh's name and the names of its materials, in order.
struct MaterialNameGroup {
  std::string meshName;
  std::vector<std::string> names;
};

struct alignas(16) MeshFrame : D3DXFRAME {
  MeshFrame();
  MeshFrame(const MeshFrame&) = delete;
  MeshFrame& operator=(const MeshFrame&) = delete;
  ~MeshFrame();

  MeshFrame* Sibling() const { return static_cast<MeshFrame*>(pFrameSibling); }
  MeshFrame* FirstChild() const { return static_cast<MeshFrame*>(pFrameFirstChild); }
  // A copy of the tree (containers, siblings, children); none on failure.
  MeshFrame* Clone() const;

  int refCount = 1;
  alignas(16) D3DXMATRIX combined;  // transformation x parent's combined
};

class MeshContainer : public D3DXMESHCONTAINER {
 public:
  MeshContainer();  // zero-filled, alpha 255, reference count 1, on the container list
  MeshContainer(const MeshContainer&) = delete;
  MeshContainer& operator=(const MeshContainer&) = delete;
  ~MeshContainer();  // releases everything it holds and leaves the list

  ID3DXMesh* DrawnMesh() const { return MeshData.pMesh; }
  MeshContainer* Next() const { return static_cast<MeshContainer*>(pNextMeshContainer); }
  bool Skinned() const { return pSkinInfo != nullptr; }

  // Copies of the materials with their textures from the texture cache.
  HRESULT CreateMaterials(const char* objectPath, const D3DXMATERIAL* materials);
  // E_OUTOFMEMORY (nothing changed) unless the group has one name per material.
  HRESULT SetMaterialNames(const MaterialNameGroup& group);
  // Scales the alpha of every vertex colour (white colours are added first
  // when the mesh has none); 255 restores the stored colours.
  HRESULT SetAlpha(int alpha);
  // A copy of this container and of the ones after it; none on failure.
  MeshContainer* Clone() const;

  int refCount = 1;
  char* texturePath = nullptr;  // folder fallback for textures when the object has no path
  DWORD alpha = 255;
  std::vector<std::uint32_t> unscaledColours;
  std::vector<std::optional<std::string>> materialNames;
  std::vector<D3DTexture*> textures;        // texture stage 0 of each material, may be null
  std::vector<D3DTexture*> secondTextures;  // the field model code's; empty when none
  std::vector<DWORD> materialFlags;         // 1: the texture's file name begins with '@'
  std::shared_ptr<void> materialExtensions; // the field model code's
  int materialExtensionRefs = 0;
  ID3DXMesh* bindPoseMesh = nullptr;        // skinned: what skinning reads
  DWORD attributeTableSize = 0;
  std::vector<D3DXATTRIBUTERANGE> attributeTable;
  std::vector<D3DXMATRIX*> boneMatrices;    // skinned: combined matrix of each bone's frame

  std::vector<D3DXMATERIAL> materialStore;  // behind pMaterials
  std::vector<DWORD> adjacencyStore;        // behind pAdjacency

 private:
  friend void ShutdownMeshContainers();
  friend std::size_t MeshContainerCount();
  MeshContainer* listPrev_ = nullptr;
  MeshContainer* listNext_ = nullptr;
};

// Registered containers (for tests and reports).
std::size_t MeshContainerCount();
// Destroys every registered container, whatever its reference count.
void ShutdownMeshContainers();

class AllocateHierarchy : public ID3DXAllocateHierarchy {
 public:
  explicit AllocateHierarchy(D3DObject* owner) : object(owner) {}
  // The material names of every mesh of an X file in memory.
  HRESULT LoadMaterialNames(const void* data, std::size_t size);

  HRESULT CreateFrame(const char* name, D3DXFRAME** out) override;
  HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                              const D3DXEFFECTINSTANCE* effects, DWORD numMaterials, const DWORD* adjacency,
                              ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER** out) override;
  HRESULT DestroyFrame(D3DXFRAME* frame) override;
  HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) override;

  std::vector<MaterialNameGroup> groups;
  D3DObject* object;
};

class D3DObjLoadUserData : public ID3DXLoadUserData {
 public:
  explicit D3DObjLoadUserData(D3DObject* owner) : object(owner) {}
  HRESULT LoadTopLevelData(ID3DXFileData* data) override;
  HRESULT LoadFrameChildData(D3DXFRAME*, ID3DXFileData*) override { return S_OK; }
  HRESULT LoadMeshChildData(D3DXMESHCONTAINER* container, ID3DXFileData* data) override;

  D3DObject* object;
};

// Calls function(container, argument) for every container of the tree;
// true when every call succeeded.
using MeshContainerFunction = HRESULT (*)(MeshContainer* container, void* argument);
bool ForEachMeshContainer(MeshFrame* frame, MeshContainerFunction function, void* argument);
// MeshContainer::SetAlpha with the int that argument points to.
HRESULT SetMeshContainerAlpha(MeshContainer* container, void* argument);

// Points every skinned container's bone matrices at the combined matrices
// of the frames its bones name; E_FAIL when a bone names no frame.
HRESULT BindBoneMatrices(MeshFrame* root);
// combined = transformation x parent, for the frame, its siblings (same
// parent) and its children (this frame's combined).
void UpdateFrameMatrices(MeshFrame* frame, const D3DXMATRIX* parent);
// The first frame whose name ends with text, ignoring case: the frame, then
// its sibling subtree, then its child subtree.
MeshFrame* FindFrameBySuffix(MeshFrame* frame, const char* text);
// Sets the world transform for drawing a container: identity for a skinned
// one (its vertices are posed), else the frame's combined matrix.
HRESULT SetContainerWorld(MeshFrame* frame, MeshContainer* container);

struct D3DMesh {
  // Draws a frame tree: each container's subsets with their materials and
  // textures, then the siblings, then the children. The first failure ends
  // the draw.
  static HRESULT Draw(MeshFrame* frame);
};

// True when meshes may be drawn and cloned with declarations for the
// pixel-shader 2.0 path.
bool PixelShader20PathUsable();
