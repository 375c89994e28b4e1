/*
 * Builds, copies, changes and draws the frame trees of X file models. While D3DX loads a file,
 * AllocateHierarchy creates the frames and mesh containers and D3DObjLoadUserData reads the
 * program's own data objects; material names gathered beforehand by LoadMaterialNames are matched
 * to containers by mesh name. For a loaded tree, BindBoneMatrices points each skinned container at
 * its bone frames, UpdateFrameMatrices refreshes those matrices, and D3DMesh::Draw skins and draws
 * from them, in that order. Containers own their meshes, texts and texture references and are
 * linked into one global list under MeshRegistryLock.
 */
#include "render/mesh_hierarchy.h"

#include <algorithm>
#include <cstring>

#include "platform/log.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/shader_caps.h"
#include "render/skinning.h"
#include "render/texture.h"
#include "vlib/sjis.h"

// Must stay equal to the id inside kMeshMaterialNameTemplate, because LoadMeshChildData recognises
// the parsed objects by it.
const GUID TID_MeshMaterialName = {0xDC475F64, 0xB932, 0x4F21, {0x95, 0xD2, 0x92, 0x54, 0xB8, 0xD0, 0x15, 0x7D}};
const GUID TID_ObjectTransform = {0xDC2BED6E, 0x02A4, 0x41C5, {0x98, 0xE9, 0xA3, 0x82, 0x69, 0xDE, 0x04, 0x59}};
const GUID TID_AnimationEvents = {0x46787183, 0xA277, 0x4CCB, {0xB4, 0xFB, 0xFA, 0x4E, 0xCA, 0x56, 0x76, 0xF6}};

const char kMeshMaterialNameTemplate[] =
    "xof 0303txt 0032\ntemplate MeshMaterialName {\n <DC475F64-B932-4f21-95D2-9254B8D0157D>\n DWORD nMaterials;\n"
    " array STRING names[nMaterials];\n}";

namespace detail_mesh_hierarchy {

// The copy comes from new[] and has to be freed with FreeText; a null text stays null.
char* CopyText(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

void FreeText(char*& text) {
  delete[] text;
  text = nullptr;
}

MeshContainer*& ContainerListHead() {
  static MeshContainer* head = nullptr;
  return head;
}

// A borrowed pointer without an added reference, null while there is no application object.
IDirect3DDevice9* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// A copy of a mesh with its own layout: by declaration on the shader path
// or when the mesh has no FVF form, else by FVF.
HRESULT CopyMesh(ID3DXMesh* mesh, bool byDeclaration, ID3DXMesh** out) {
  IDirect3DDevice9* device = nullptr;
  // GetDevice adds a reference, which is given back below whether or not the clone succeeds.
  mesh->GetDevice(&device);
  HRESULT hr;
  if (byDeclaration || mesh->GetFVF() == 0) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    mesh->GetDeclaration(decl);
    hr = mesh->CloneMesh(mesh->GetOptions(), decl, device, out);
  } else {
    hr = mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF(), device, out);
  }
  if (device) device->Release();
  return hr;
}

// A copy of a mesh with a vertex colour added (white).
HRESULT CopyMeshWithColour(ID3DXMesh* mesh, bool byDeclaration, ID3DXMesh** out,
                           D3DVERTEXELEMENT9 newDecl[MAX_FVF_DECL_SIZE]) {
  IDirect3DDevice9* device = nullptr;
  mesh->GetDevice(&device);
  HRESULT hr;
  if (byDeclaration || mesh->GetFVF() == 0) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    mesh->GetDeclaration(decl);
    const UINT n = D3DXGetDeclLength(decl);
    bool present = false;
    for (UINT i = 0; i < n; ++i) present |= decl[i].Usage == D3DDECLUSAGE_COLOR && decl[i].UsageIndex == 0;
    std::copy(decl, decl + n, newDecl);
    UINT m = n;
    // The colour goes behind the existing vertex data: a 32-byte vertex gets it at offset 32 and
    // grows to 36 bytes. The size test leaves room for the end marker.
    if (!present && n + 1 < MAX_FVF_DECL_SIZE) {
      newDecl[m++] = {0, static_cast<WORD>(mesh->GetNumBytesPerVertex()), D3DDECLTYPE_D3DCOLOR,
                      D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0};
    }
    newDecl[m] = D3DDECL_END();
    hr = mesh->CloneMesh(mesh->GetOptions(), newDecl, device, out);
  } else {
    // The FVF order is fixed, so the colour lands in the middle: position, normal and one texture
    // pair put it at offset 24 and push the texture coordinates to 28.
    const DWORD fvf = mesh->GetFVF() | D3DFVF_DIFFUSE;
    D3DXDeclaratorFromFVF(fvf, newDecl);
    hr = mesh->CloneMeshFVF(mesh->GetOptions(), fvf, device, out);
  }
  if (device) device->Release();
  if (FAILED(hr)) return hr;
  const int colour = (*out)->FindElement(D3DDECLUSAGE_COLOR, 0);
  // The offset is read back from the finished copy, since the two branches place the colour
  // differently.
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  (*out)->GetDeclaration(decl);
  std::uint8_t* v = nullptr;
  (*out)->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
  const UINT stride = (*out)->GetNumBytesPerVertex();
  const std::uint32_t white = 0xFFFFFFFFu;
  for (DWORD i = 0; i < (*out)->GetNumVertices(); ++i) {
    std::memcpy(v + static_cast<std::size_t>(i) * stride + decl[colour].Offset, &white, 4);
  }
  (*out)->UnlockVertexBuffer();
  return S_OK;
}

// D3DXFrameDestroy hands the frames and containers back to the allocator's Destroy methods, which
// need no object, hence the null.
void DestroyTree(MeshFrame* root) {
  AllocateHierarchy alloc(nullptr);
  D3DXFrameDestroy(root, &alloc);
}

// Gives the first match in visiting order; "Bip01 Head" is found by "head". An empty text matches
// the very first frame.
MeshFrame* FindSuffix(MeshFrame* frame, std::string_view text) {
  MeshFrame* found = nullptr;
  ForEachFrameInOrder(frame, [&](D3DXFRAME* f) {
    const std::string_view name = f->Name ? f->Name : "";
    if (name.size() >= text.size() && varune::sjis::iequals(name.substr(name.size() - text.size()), text)) {
      found = static_cast<MeshFrame*>(f);
      return false;
    }
    return true;
  });
  return found;
}

// CollectMaterialNames: one group per mesh, material names appended to the
// last group.
HRESULT CollectMaterialNames(ID3DXFileData* object, std::vector<MaterialNameGroup>& groups, int depth,
                             std::int64_t* budget) {
  // References may repeat subtrees: visits are bounded by the file's size.
  if (depth > 64 || --*budget < 0) return D3DXFERR_BADDATAREFERENCE;
  GUID type{};
  HRESULT hr = object->GetType(&type);
  if (FAILED(hr)) return hr;
  if (IsEqualGUID(type, TID_D3DRMMaterial)) {
    // Requires at least one group; LoadMaterialNames puts an unnamed one in front before the first
    // call.
    auto& names = groups.back().names;
    names.push_back(object->NameText());
    const std::size_t at = names.size() - 1;
    // An unnamed material borrows the name at the same position in the front group, which collects
    // materials found before any mesh. An empty second name, for instance, needs two names there.
    if (names[at].empty() && groups.front().names.size() >= names.size()) names[at] = groups.front().names[at];
    return S_OK;
  }
  if (IsEqualGUID(type, TID_D3DRMMesh)) {
    // From here on, materials go to this mesh's group until another mesh opens the next one.
    groups.push_back({object->NameText(), {}});
  } else if (!IsEqualGUID(type, TID_D3DRMFrame) && !IsEqualGUID(type, TID_D3DRMMeshMaterialList)) {
    return S_OK;
  }
  SIZE_T count = 0;
  object->GetChildren(&count);
  for (SIZE_T i = 0; i < count; ++i) {
    ID3DXFileData* child = nullptr;
    hr = object->GetChild(i, &child);
    if (FAILED(hr)) return hr;
    hr = CollectMaterialNames(child, groups, depth + 1, budget);
    child->Release();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace detail_mesh_hierarchy


// A function-local static, so the lock exists by the time the first container is constructed, even
// during static initialisation.
varune::critical_section_t& MeshRegistryLock() {
  static varune::critical_section_t lock;
  return lock;
}

// Also decides how meshes are cloned here: by vertex declaration when true, by FVF code when false
// and the mesh has one.
bool PixelShader20PathUsable() { return HasPixelShader2(); }

// ---------------------------------------------------------------------------
// Frames.

MeshFrame::MeshFrame() {
  Name = nullptr;
  D3DXMatrixIdentity(&TransformationMatrix);
  pMeshContainer = nullptr;
  pFrameSibling = nullptr;
  pFrameFirstChild = nullptr;
  D3DXMatrixIdentity(&combined);
}

// Frees only the name. Children, siblings and the container belong to the tree and go through
// DestroyTree or D3DXFrameDestroy.
MeshFrame::~MeshFrame() { detail_mesh_hierarchy::FreeText(Name); }

// Copies this frame, the siblings after it and everything below them. Siblings are walked in a
// loop and children by recursion, so the call depth follows the depth of the tree. Null means that
// some part could not be copied.
MeshFrame* MeshFrame::Clone() const {
  MeshFrame* first = nullptr;
  MeshFrame* last = nullptr;
  bool failed = false;
  for (const MeshFrame* s = this; s && !failed; s = s->Sibling()) {
    auto* f = new MeshFrame;
    f->Name = detail_mesh_hierarchy::CopyText(s->Name);
    f->TransformationMatrix = s->TransformationMatrix;
    f->combined = s->combined;
    // Each frame is linked in before its container and children are copied, so after a failure the
    // whole partial copy can be reached from first and destroyed.
    if (last) {
      last->pFrameSibling = f;
    } else {
      first = f;
    }
    last = f;
    if (s->pMeshContainer) {
      f->pMeshContainer = static_cast<const MeshContainer*>(s->pMeshContainer)->Clone();
      failed = !f->pMeshContainer;
    }
    if (!failed && s->pFrameFirstChild) {
      f->pFrameFirstChild = s->FirstChild()->Clone();
      failed = !f->pFrameFirstChild;
    }
  }
  if (failed) {
    detail_mesh_hierarchy::DestroyTree(first);
    return nullptr;
  }
  return first;
}

// ---------------------------------------------------------------------------
// Containers.

MeshContainer::MeshContainer() {
  Name = nullptr;
  MeshData = {D3DXMESHTYPE_MESH, nullptr};
  pMaterials = nullptr;
  pEffects = nullptr;
  NumMaterials = 0;
  pAdjacency = nullptr;
  pSkinInfo = nullptr;
  pNextMeshContainer = nullptr;
  varune::critical_section_lock_t lock(MeshRegistryLock());
  MeshContainer*& head = detail_mesh_hierarchy::ContainerListHead();
  listNext_ = head;
  if (head) head->listPrev_ = this;
  head = this;
}

// Releases what the container owns, then unlinks it under the lock. Containers chained through
// pNextMeshContainer are not deleted here.
MeshContainer::~MeshContainer() {
  if (MeshData.pMesh) MeshData.pMesh->Release();
  if (bindPoseMesh) bindPoseMesh->Release();
  if (pSkinInfo) pSkinInfo->Release();
  for (D3DXMATERIAL& m : materialStore) detail_mesh_hierarchy::FreeText(m.pTextureFilename);
  for (D3DTexture* t : textures) {
    if (t) t->Release();
  }
  for (D3DTexture* t : secondTextures) {
    if (t) t->Release();
  }
  detail_mesh_hierarchy::FreeText(Name);
  detail_mesh_hierarchy::FreeText(texturePath);
  varune::critical_section_lock_t lock(MeshRegistryLock());
  // Without a predecessor this container is the list head, so the head itself moves on.
  if (listPrev_) {
    listPrev_->listNext_ = listNext_;
  } else {
    detail_mesh_hierarchy::ContainerListHead() = listNext_;
  }
  if (listNext_) listNext_->listPrev_ = listPrev_;
}

std::size_t MeshContainerCount() {
  varune::critical_section_lock_t lock(MeshRegistryLock());
  std::size_t n = 0;
  for (MeshContainer* c = detail_mesh_hierarchy::ContainerListHead(); c; c = c->listNext_) ++n;
  return n;
}

// Deletes every container left, whatever its refCount, so no frame or other holder may use one
// afterwards. Each destructor removes the head from the list, which ends the loop, and takes the
// same lock again, so the lock has to be re-entrant.
void ShutdownMeshContainers() {
  varune::critical_section_lock_t lock(MeshRegistryLock());
  while (MeshContainer* c = detail_mesh_hierarchy::ContainerListHead()) delete c;
}

// NumMaterials must be set before the call, as it sizes all the per-material arrays. Old texture
// references and file names are dropped first. With null materials the entries stay zeroed.
HRESULT MeshContainer::CreateMaterials(const char* objectPath, const D3DXMATERIAL* materials) {
  for (D3DXMATERIAL& m : materialStore) detail_mesh_hierarchy::FreeText(m.pTextureFilename);
  for (D3DTexture* t : textures) {
    if (t) t->Release();
  }
  const DWORD n = NumMaterials;
  materialStore.assign(n, D3DXMATERIAL{});
  materialNames.assign(n, std::nullopt);
  textures.assign(n, nullptr);
  materialFlags.assign(n, 0);
  // Points into the vector, so it has to be set again whenever materialStore is resized or copied.
  pMaterials = materialStore.empty() ? nullptr : materialStore.data();
  // Textures are looked for beside the object's file, else in the folder
  // path; paths are never cut.
  const char* base = objectPath ? objectPath : texturePath;
  for (DWORD i = 0; i < n && materials; ++i) {
    D3DXMATERIAL& m = materialStore[i];
    m.MatD3D = materials[i].MatD3D;
    // X file materials carry no ambient colour; taking the diffuse one lets ambient light show on
    // the mesh.
    m.MatD3D.Ambient = m.MatD3D.Diffuse;
    m.pTextureFilename = nullptr;
    if (!materials[i].pTextureFilename) continue;
    const std::string_view file = varune::sjis::base_name(materials[i].pTextureFilename);
    std::string textureFile;
    // A name may hold both texture and material: "body#skin.png" gives the material name "skin"
    // and the texture "body.png", while "#skin.png" gives only the name. Shift-JIS trail bytes
    // start at 0x40, so searching for '#' or '.' cannot hit half a character.
    const std::size_t hash = file.find('#');
    if (hash != std::string_view::npos) {
      const std::string_view after = file.substr(hash + 1);
      const std::size_t dot = after.rfind('.');
      const std::string_view extension = dot == std::string_view::npos ? std::string_view() : after.substr(dot);
      const std::string_view name = after.substr(0, after.size() - extension.size());
      if (!name.empty()) materialNames[i] = std::string(name);
      if (hash > 0) textureFile = std::string(file.substr(0, hash)) + std::string(extension);
    } else {
      textureFile = std::string(file);
    }
    if (textureFile.empty()) continue;
    std::string path;
    if (base) {
      const std::string_view b(base);
      // Keeps the folder part with its separator: "models/hero.x" and "body.png" become
      // "models/body.png".
      path = std::string(b.substr(0, b.size() - varune::sjis::base_name(b).size())) + textureFile;
    } else {
      path = textureFile;
    }
    D3DTexture* texture = nullptr;
    // A texture that fails to load is no error: its slot stays null and the material is drawn
    // untextured.
    if (FAILED(GetTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !texture) {
      if (texture) texture->Release();
      continue;
    }
    textures[i] = texture;
    const char* stored = texture->path ? texture->path : texture->name;
    // Flags materials whose texture file name begins with "@", judged by the path or name stored
    // in the texture object, not by the one requested.
    if (stored && varune::sjis::base_name(stored).substr(0, 1) == "@") materialFlags[i] = 1;
  }
  return S_OK;
}

// Takes the names only when their count fits the materials exactly; otherwise the earlier ones
// stay. Empty names in the group also replace earlier ones.
HRESULT MeshContainer::SetMaterialNames(const MaterialNameGroup& group) {
  if (group.names.empty() || group.names.size() != NumMaterials) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < group.names.size() && i < materialNames.size(); ++i) materialNames[i] = group.names[i];
  return S_OK;
}

// Writes the alpha into the vertex colours, adding a colour element first if the mesh has none. A
// skinned container is changed in its bind-pose mesh, the source from which the drawn mesh is
// skinned. Without a mesh only the value is stored.
HRESULT MeshContainer::SetAlpha(int requested) {
  const DWORD c = static_cast<DWORD>(std::clamp(requested, 0, 255));
  ID3DXMesh* mesh = Skinned() && bindPoseMesh ? bindPoseMesh : DrawnMesh();
  if (!mesh) {
    alpha = c;
    return S_OK;
  }
  // Workers read the bind-pose mesh and write the drawn one.
  if (Skinned() && SkinningPending()) WaitSkinning();
  int colour = mesh->FindElement(D3DDECLUSAGE_COLOR, 0);
  if (colour < 0) {
    const bool byDeclaration = PixelShader20PathUsable();
    ID3DXMesh* copy = nullptr;
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    HRESULT hr = detail_mesh_hierarchy::CopyMeshWithColour(mesh, byDeclaration, &copy, decl);
    if (FAILED(hr)) return hr;
    // Both copies are made before either mesh is replaced, so a failure on the second leaves the
    // container as it was.
    if (Skinned() && bindPoseMesh) {
      ID3DXMesh* drawnCopy = nullptr;
      D3DVERTEXELEMENT9 drawnDecl[MAX_FVF_DECL_SIZE];
      if (DrawnMesh()) {
        hr = detail_mesh_hierarchy::CopyMeshWithColour(DrawnMesh(), byDeclaration, &drawnCopy, drawnDecl);
        if (FAILED(hr)) {
          copy->Release();
          return hr;
        }
      }
      bindPoseMesh->Release();
      bindPoseMesh = copy;
      const DWORD fvf = copy->GetFVF();
      // The skin info has to describe the same vertex layout as the new bind-pose mesh, now that
      // each vertex has grown.
      if (fvf && !byDeclaration) {
        pSkinInfo->SetFVF(fvf);
      } else {
        pSkinInfo->SetDeclaration(decl);
      }
      if (drawnCopy) {
        MeshData.pMesh->Release();
        MeshData.pMesh = drawnCopy;
      }
    } else {
      MeshData.pMesh->Release();
      MeshData.pMesh = copy;
    }
    mesh = copy;
    // The added colour is white, so the reference colours are known without reading the buffer.
    unscaledColours.assign(mesh->GetNumVertices(), 0xFFFFFFFFu);
    colour = mesh->FindElement(D3DDECLUSAGE_COLOR, 0);
  }
  if (static_cast<DWORD>(requested) == alpha || colour < 0) {
    alpha = c;
    return S_OK;
  }
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  mesh->GetDeclaration(decl);
  const WORD offset = decl[colour].Offset;
  std::uint8_t* v = nullptr;
  HRESULT hr = mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
  if (FAILED(hr)) return hr;
  const DWORD count = mesh->GetNumVertices();
  const UINT stride = mesh->GetNumBytesPerVertex();
  // Keeps the mesh's own colours before they are first overwritten. Each later call scales from
  // these, so fading out and back in loses nothing.
  if (unscaledColours.size() != count) {
    unscaledColours.resize(count);
    for (DWORD i = 0; i < count; ++i) std::memcpy(&unscaledColours[i], v + static_cast<std::size_t>(i) * stride + offset, 4);
  }
  for (DWORD i = 0; i < count; ++i) {
    const std::uint32_t u = unscaledColours[i];
    // Only the alpha byte is scaled: 0x80FFFFFF with c = 128 gives 128 * 128 / 255 = 64, that is
    // 0x40FFFFFF.
    const std::uint32_t scaled = (((u >> 24) * c / 255) << 24) | (u & 0xFFFFFFu);
    std::memcpy(v + static_cast<std::size_t>(i) * stride + offset, &scaled, 4);
  }
  hr = mesh->UnlockVertexBuffer();
  alpha = c;
  return hr;
}

// Copies meshes, skin info and texts, but shares the textures by adding references. boneMatrices
// is not copied, since its pointers lead into the frames of the original tree; BindBoneMatrices
// has to be run on the new tree.
MeshContainer* MeshContainer::Clone() const {
  auto* c = new MeshContainer;
  c->Name = detail_mesh_hierarchy::CopyText(Name);
  c->texturePath = detail_mesh_hierarchy::CopyText(texturePath);
  c->MeshData.Type = MeshData.Type;
  const bool byDeclaration = PixelShader20PathUsable();
  HRESULT hr = S_OK;
  if (MeshData.pMesh) hr = detail_mesh_hierarchy::CopyMesh(MeshData.pMesh, byDeclaration, &c->MeshData.pMesh);
  if (SUCCEEDED(hr) && bindPoseMesh) hr = detail_mesh_hierarchy::CopyMesh(bindPoseMesh, byDeclaration, &c->bindPoseMesh);
  if (SUCCEEDED(hr) && pSkinInfo) hr = pSkinInfo->Clone(&c->pSkinInfo);
  c->NumMaterials = NumMaterials;
  c->materialNames = materialNames;
  c->materialStore = materialStore;
  // The vector copy duplicated only the pointers; without texts of its own, both destructors would
  // free the same memory.
  for (D3DXMATERIAL& m : c->materialStore) m.pTextureFilename = detail_mesh_hierarchy::CopyText(m.pTextureFilename);
  c->pMaterials = c->materialStore.empty() ? nullptr : c->materialStore.data();
  c->textures = textures;
  for (D3DTexture* t : c->textures) {
    if (t) t->AddRef();
  }
  c->secondTextures = secondTextures;
  for (D3DTexture* t : c->secondTextures) {
    if (t) t->AddRef();
  }
  c->materialFlags = materialFlags;
  c->adjacencyStore = adjacencyStore;
  c->pAdjacency = c->adjacencyStore.empty() ? nullptr : c->adjacencyStore.data();
  if (SUCCEEDED(hr) && c->MeshData.pMesh) {
    DWORD n = 0;
    // The first call asks only for the number of ranges, the second fills the array.
    hr = c->MeshData.pMesh->GetAttributeTable(nullptr, &n);
    if (SUCCEEDED(hr)) {
      c->attributeTable.resize(n);
      hr = c->MeshData.pMesh->GetAttributeTable(c->attributeTable.data(), &n);
      c->attributeTableSize = n;
    }
  }
  c->alpha = alpha;
  c->unscaledColours = unscaledColours;
  // The rest of the chain is copied last, so when hr reports a failure there is no copied
  // successor that the delete below would leave behind.
  if (SUCCEEDED(hr) && Next()) {
    c->pNextMeshContainer = Next()->Clone();
    if (!c->pNextMeshContainer) hr = E_FAIL;
  }
  if (FAILED(hr)) {
    delete c;
    return nullptr;
  }
  return c;
}

// ---------------------------------------------------------------------------
// The allocator.

HRESULT AllocateHierarchy::LoadMaterialNames(const void* data, std::size_t size) {
  ID3DXFile* file = nullptr;
  HRESULT hr = D3DXFileCreate(&file);
  if (SUCCEEDED(hr)) hr = file->RegisterTemplates(kStandardXTemplates, kStandardXTemplatesSize);
  if (SUCCEEDED(hr)) hr = file->RegisterTemplates(kMeshMaterialNameTemplate, std::strlen(kMeshMaterialNameTemplate));
  ID3DXFileEnumObject* e = nullptr;
  if (SUCCEEDED(hr)) {
    D3DXF_FILELOADMEMORY memory{data, size};
    hr = file->CreateEnumObject(&memory, D3DXF_FILELOAD_FROMMEMORY | XFILELOAD_NODATA, &e);
  }
  if (SUCCEEDED(hr)) {
    // The unnamed front group takes materials outside any mesh and serves as the fallback for
    // meshes without a group of their own.
    groups.push_back({});
    // One visit per byte of the file, with at least 4096 for small files. The budget is shared by
    // all top-level objects.
    std::int64_t budget = static_cast<std::int64_t>(std::max<std::size_t>(size, 4096));
    for (SIZE_T i = 0;; ++i) {
      ID3DXFileData* object = nullptr;
      hr = e->GetChild(i, &object);
      // Running out of objects is the normal end of the loop, not a failure.
      if (hr == D3DXFERR_NOMOREOBJECTS) {
        hr = S_OK;
        break;
      }
      if (FAILED(hr)) break;
      hr = detail_mesh_hierarchy::CollectMaterialNames(object, groups, 0, &budget);
      object->Release();
      if (FAILED(hr)) break;
    }
  }
  if (e) e->Release();
  if (file) file->Release();
  if (FAILED(hr)) LogFailure("AllocateHierarchy::LoadMaterialNames", hr);
  return hr;
}

HRESULT AllocateHierarchy::CreateFrame(const char* name, D3DXFRAME** out) {
  if (!out) return E_INVALIDARG;
  auto* f = new MeshFrame;
  f->Name = detail_mesh_hierarchy::CopyText(name);
  *out = f;
  return S_OK;
}

// Called by D3DX for each mesh in the file. Only plain meshes are accepted; progressive and patch
// meshes fail. Effects are ignored, and the caller keeps its own references to the mesh and skin
// info.
HRESULT AllocateHierarchy::CreateMeshContainer(const char* name, const D3DXMESHDATA* meshData,
                                               const D3DXMATERIAL* materials, const D3DXEFFECTINSTANCE*,
                                               DWORD numMaterials, const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                               D3DXMESHCONTAINER** out) {
  static const char kLabel[] = "AllocateHierarchy::CreateMeshContainer";
  if (!out || !meshData) return E_INVALIDARG;
  *out = nullptr;
  if (meshData->Type != D3DXMESHTYPE_MESH || !meshData->pMesh) {
    LogFailure(kLabel, E_FAIL);
    return E_FAIL;
  }
  auto* c = new MeshContainer;
  c->Name = detail_mesh_hierarchy::CopyText(name);
  c->NumMaterials = numMaterials;
  HRESULT hr = c->CreateMaterials(object ? object->path : nullptr, materials);
  if (SUCCEEDED(hr)) {
    const MaterialNameGroup* group = nullptr;
    const std::string_view containerName = name ? name : "";
    for (const MaterialNameGroup& g : groups) {
      if (varune::sjis::iequals(g.meshName, containerName)) {
        group = &g;
        break;
      }
    }
    // Meshes without a matching name use the unnamed front group.
    if (!group && !groups.empty()) group = &groups.front();
    // The result is ignored on purpose of the flow: a group with the wrong count leaves the names
    // taken from the texture file names.
    if (group) c->SetMaterialNames(*group);
    ID3DXMesh* mesh = meshData->pMesh;
    if (adjacency) {
      // Adjacency holds three entries per face, one for each edge, so 100 faces need 300 entries.
      c->adjacencyStore.assign(adjacency, adjacency + static_cast<std::size_t>(mesh->GetNumFaces()) * 3);
      c->pAdjacency = c->adjacencyStore.data();
    }
    mesh->AddRef();
    c->MeshData.pMesh = mesh;
    // A skinned container needs two meshes: the loaded one becomes the untouched bind pose, and a
    // separate copy receives the skinned vertices and is drawn. The reference taken above for
    // MeshData moves away accordingly.
    if (skinInfo) {
      skinInfo->AddRef();
      c->pSkinInfo = skinInfo;
      mesh->AddRef();
      c->bindPoseMesh = mesh;
      c->MeshData.pMesh->Release();
      c->MeshData.pMesh = nullptr;
      hr = detail_mesh_hierarchy::CopyMesh(mesh, false, &c->MeshData.pMesh);
      if (SUCCEEDED(hr)) {
        DWORD n = 0;
        // Draw takes a skinned mesh's subsets from this table.
        hr = c->MeshData.pMesh->GetAttributeTable(nullptr, &n);
        if (SUCCEEDED(hr)) {
          c->attributeTable.resize(n);
          hr = c->MeshData.pMesh->GetAttributeTable(c->attributeTable.data(), &n);
          c->attributeTableSize = n;
        }
      }
    }
  }
  if (FAILED(hr)) {
    LogFailure(kLabel, hr);
    DestroyMeshContainer(c);
    return hr;
  }
  *out = c;
  return S_OK;
}

HRESULT AllocateHierarchy::DestroyFrame(D3DXFRAME* frame) {
  delete static_cast<MeshFrame*>(frame);
  return S_OK;
}

// Gives up one reference and deletes the container with the last one, so another holder can keep
// it alive beyond its frame.
HRESULT AllocateHierarchy::DestroyMeshContainer(D3DXMESHCONTAINER* container) {
  if (!container) return S_OK;
  auto* c = static_cast<MeshContainer*>(container);
  if (--c->refCount <= 0) delete c;
  return S_OK;
}

// ---------------------------------------------------------------------------
// The program's own templates.

HRESULT D3DObjLoadUserData::LoadTopLevelData(ID3DXFileData* data) {
  static const char kLabel[] = "D3DObjLoadUserData::LoadTopLevelData";
  GUID type{};
  // Problems with an object of this kind are logged or passed over but still return S_OK, so they
  // do not abort the loading of the model.
  if (FAILED(data->GetType(&type))) return S_OK;
  const bool transform = IsEqualGUID(type, TID_ObjectTransform);
  const bool events = IsEqualGUID(type, TID_AnimationEvents);
  if (!transform && !events) return S_OK;
  SIZE_T size = 0;
  const void* bytes = nullptr;
  if (FAILED(data->Lock(&size, &bytes))) return S_OK;
  const auto* p = static_cast<const char*>(bytes);
  if (transform) {
    if (size < 36) {
      LogPrintf("%s: object transform of %zu bytes ignored (36 needed)", kLabel, size);
    } else if (object) {
      // Nine floats: scale x, y, z, then the rotation about x, y, z in degrees, then the
      // translation.
      float v[9];
      std::memcpy(v, p, sizeof v);
      // Pi / 180, so 90 degrees become about 1.5708.
      const float k = 0.017453292f;
      D3DXMATRIX s, ry, rx, rz, t;
      D3DXMatrixScaling(&s, v[0], v[1], v[2]);
      D3DXMatrixRotationY(&ry, v[4] * k);
      D3DXMatrixRotationX(&rx, v[3] * k);
      D3DXMatrixRotationZ(&rz, v[5] * k);
      D3DXMatrixTranslation(&t, v[6], v[7], v[8]);
      // D3DX multiplies row vectors, so the steps apply from left to right: scale, turn about Y, X
      // and Z, then move. Another order would give another placement.
      object->baseMatrix = s * ry * rx * rz * t;
    }
  } else {
    // The data is a zero-terminated set name, a playback type, an event count and 12 bytes per
    // event. "walk" with two events takes 5 + 8 + 24 = 37 bytes.
    const char* end = static_cast<const char*>(std::memchr(p, '\0', size));
    if (!end) {
      LogPrintf("%s: animation events without a terminated set name ignored", kLabel);
    } else {
      const std::size_t at = static_cast<std::size_t>(end - p) + 1;
      const std::size_t left = size - at;
      std::uint32_t head[2] = {0, 0};
      // The name can have any length, so the numbers behind it may be unaligned and are copied out
      // instead of read in place.
      if (left >= 8) std::memcpy(head, p + at, 8);
      // Computed in 64 bits, so a huge count cannot wrap round and pass the size check.
      const std::uint64_t needed = 8 + 12ull * head[1];
      if (left < 8 || needed > left) {
        LogPrintf("%s: animation events of \"%s\" ignored (%llu bytes needed, %zu present)", kLabel, p,
                  static_cast<unsigned long long>(left < 8 ? 8 : needed), left);
      } else if (object) {
        AnimationEventTable table;
        table.playbackType = head[0];
        table.events.resize(head[1]);
        if (head[1]) std::memcpy(table.events.data(), p + at + 8, 12ull * head[1]);
        object->AddEventTable(p, table);
      }
    }
  }
  data->Unlock();
  return S_OK;
}

HRESULT D3DObjLoadUserData::LoadMeshChildData(D3DXMESHCONTAINER* container, ID3DXFileData* data) {
  GUID type{};
  HRESULT hr = data->GetType(&type);
  // Other kinds of child data are skipped and count as success.
  if (SUCCEEDED(hr) && !IsEqualGUID(type, TID_MeshMaterialName)) return hr;
  if (SUCCEEDED(hr)) {
    auto* c = static_cast<MeshContainer*>(container);
    SIZE_T size = 0;
    const void* bytes = nullptr;
    hr = data->Lock(&size, &bytes);
    if (SUCCEEDED(hr)) {
      if (size >= 4) {
        const auto* p = static_cast<const char*>(bytes);
        std::uint32_t n = 0;
        std::memcpy(&n, p, 4);
        std::size_t at = 4;
        // Limited by the file's count and by the container's materials, so surplus names are
        // ignored and missing ones leave the earlier names in place.
        const std::size_t limit = std::min<std::size_t>({n, c->NumMaterials, c->materialNames.size()});
        for (std::size_t i = 0; i < limit && at < size; ++i) {
          const char* end = static_cast<const char*>(std::memchr(p + at, '\0', size - at));
          // A last name without its terminator takes the remaining bytes. For "skin" and "eye", at
          // goes from 4 to 9 and then to 13, the end of the data.
          const std::size_t length = end ? static_cast<std::size_t>(end - (p + at)) : size - at;
          c->materialNames[i] = std::string(p + at, length);
          at += length + 1;
        }
        hr = data->Unlock();
      } else {
        data->Unlock();
        hr = E_FAIL;
      }
    }
  }
  if (FAILED(hr)) LogFailure("D3DObjLoadUserData::LoadMeshChildData", hr);
  return hr;
}

// ---------------------------------------------------------------------------
// Tree operations.

bool ForEachMeshContainer(MeshFrame* frame, MeshContainerFunction function, void* argument) {
  bool all = true;
  ForEachFrameInOrder(frame, [&](D3DXFRAME* f) {
    for (auto* c = static_cast<MeshContainer*>(f->pMeshContainer); c; c = c->Next()) {
      if (FAILED(function(c, argument))) all = false;
    }
    return true;
  });
  return all;
}

// Adapts SetAlpha to ForEachMeshContainer; argument must point to an int.
HRESULT SetMeshContainerAlpha(MeshContainer* container, void* argument) {
  return container->SetAlpha(*static_cast<const int*>(argument));
}

// Needs the root of the whole tree, since bones are looked up by name from there. A missing bone
// gives E_FAIL and leaves later entries null.
HRESULT BindBoneMatrices(MeshFrame* root) {
  HRESULT hr = S_OK;
  ForEachFrameInOrder(root, [&](D3DXFRAME* f) {
    for (auto* c = static_cast<MeshContainer*>(f->pMeshContainer); c; c = c->Next()) {
      if (!c->pSkinInfo) continue;
      const DWORD bones = c->pSkinInfo->GetNumBones();
      c->boneMatrices.assign(bones, nullptr);
      for (DWORD i = 0; i < bones; ++i) {
        D3DXFRAME* bone = D3DXFrameFind(root, c->pSkinInfo->GetBoneName(i));
        if (!bone) {
          hr = E_FAIL;
          return false;
        }
        // Points at the frame's matrix instead of copying it, so UpdateFrameMatrices is seen at
        // once; the frames must outlive this binding.
        c->boneMatrices[i] = &static_cast<MeshFrame*>(bone)->combined;
      }
    }
    return true;
  });
  return hr;
}

// Run it after changing any TransformationMatrix and before drawing. It also updates the siblings
// of the given frame, all with the same parent.
void UpdateFrameMatrices(MeshFrame* frame, const D3DXMATRIX* parent) {
  D3DXMATRIX identity;
  if (!parent) parent = D3DXMatrixIdentity(&identity);
  for (MeshFrame* f = frame; f; f = f->Sibling()) {
    // Own transform first, then the parent's: a child moved by 1 under a parent moved by 5 ends up
    // at 6.
    D3DXMatrixMultiply(&f->combined, &f->TransformationMatrix, parent);
    if (f->FirstChild()) UpdateFrameMatrices(f->FirstChild(), &f->combined);
  }
}

MeshFrame* FindFrameBySuffix(MeshFrame* frame, const char* text) {
  return detail_mesh_hierarchy::FindSuffix(frame, text ? text : "");
}

HRESULT SetContainerWorld(MeshFrame* frame, MeshContainer* container) {
  D3DXMATRIX world;
  // The bone matrices already contain the frame transforms, so applying this frame's matrix as
  // well would place a skinned mesh twice.
  if (container->Skinned()) {
    D3DXMatrixIdentity(&world);
  } else {
    world = frame->combined;
  }
  SetDeviceTransform(D3DTS_WORLD, &world);
  return S_OK;
}

// Draws the frame and what the walk reaches from it, using the combined matrices as they stand.
// The first device error ends the drawing and is returned; a null frame counts as success.
HRESULT D3DMesh::Draw(MeshFrame* frame) {
  static const char kLabel[] = "D3DMesh::Draw";
  if (!frame) return S_OK;
  IDirect3DDevice9* device = detail_mesh_hierarchy::Device();
  if (!device) return E_FAIL;
  HRESULT hr = S_OK;
  std::vector<DWORD> subsets;
  ForEachFrameInOrder(frame, [&](D3DXFRAME* f) {
    auto* mf = static_cast<MeshFrame*>(f);
    for (auto* c = static_cast<MeshContainer*>(f->pMeshContainer); c; c = c->Next()) {
      if (!c->DrawnMesh()) continue;
      SetContainerWorld(mf, c);
      // Has to come before the draw calls, which read the vertices it writes.
      SkinMeshContainerNow(c);
      subsets.clear();
      // A skinned mesh is drawn by the subsets in its attribute table, any other by one subset for
      // each material number.
      if (c->Skinned()) {
        for (const D3DXATTRIBUTERANGE& r : c->attributeTable) subsets.push_back(r.AttribId);
      } else {
        for (DWORD a = 0; a < c->NumMaterials; ++a) subsets.push_back(a);
      }
      for (DWORD a : subsets) {
        // A subset without a material would read past the end of pMaterials.
        if (a >= c->NumMaterials) continue;
        hr = device->SetMaterial(&c->pMaterials[a].MatD3D);
        if (FAILED(hr)) {
          LogFailure(kLabel, hr);
          return false;
        }
        D3DTexture* t = a < c->textures.size() ? c->textures[a] : nullptr;
        // Null is set on purpose, otherwise the texture of the previous material would stay bound.
        hr = device->SetTexture(0, t ? t->texture : nullptr);
        if (FAILED(hr)) {
          LogFailure("D3D_SetTexture", hr);
          LogFailure(kLabel, hr);
          return false;
        }
        hr = c->DrawnMesh()->DrawSubset(a);
        if (FAILED(hr)) {
          LogFailure(kLabel, hr);
          return false;
        }
      }
    }
    return true;
  });
  return hr;
}
