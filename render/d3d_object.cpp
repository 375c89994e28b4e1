#include "render/d3d_object.h"

#include <cstring>
#include <mutex>

#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/skinning.h"
#include "sys/local_alloc.h"
#include "vlib/sjis.h"

namespace detail_d3d_object {

D3DObject*& ObjectListHead() {
  static D3DObject* head = nullptr;
  return head;
}

char* DuplicateText(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

void RegisterHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    DeviceResourceHooks hooks;
    hooks.releaseAll = ShutdownMeshes;
    SetDeviceResourceHooks(DeviceResourceKind::Meshes, hooks);
  });
}

void LogLoadFailure(const char* label, HRESULT hr, const char* path) {
  LogPrintf("%s: %s \"%s\"", label, GetErrorText(static_cast<std::uint32_t>(hr)), path ? path : "(NULL)");
}

}  // namespace detail_d3d_object

D3DObject::D3DObject() {
  D3DXMatrixIdentity(&baseMatrix);
  D3DXMatrixIdentity(&worldMatrix);
  detail_d3d_object::RegisterHooks();
  varune::critical_section_lock_t lock(MeshRegistryLock());
  D3DObject*& head = detail_d3d_object::ObjectListHead();
  listNext_ = head;
  if (head) head->listPrev_ = this;
  head = this;
}

D3DObject::~D3DObject() {
  varune::critical_section_lock_t lock(MeshRegistryLock());
  if (listPrev_) {
    listPrev_->listNext_ = listNext_;
  } else {
    detail_d3d_object::ObjectListHead() = listNext_;
  }
  if (listNext_) listNext_->listPrev_ = listPrev_;
}

void D3DObject::TearDown() {
  if (destroyCallback) destroyCallback(this, destroyCallbackValue);
  destroyCallback = nullptr;
  if (root && --root->refCount <= 0) {
    AllocateHierarchy alloc(this);
    D3DXFrameDestroy(root, &alloc);
  }
  root = nullptr;
  animationSets.clear();
  delete[] path;
  delete[] name;
  path = nullptr;
  name = nullptr;
  setIndexMap.clear();
  eventTables.reset();
  modelIntegers.clear();
}

void D3DObject::Release() {
  if (--refCount > 0) return;
  varune::critical_section_lock_t lock(MeshRegistryLock());
  TearDown();
  delete this;
}

std::size_t D3DObjectCount() {
  varune::critical_section_lock_t lock(MeshRegistryLock());
  std::size_t n = 0;
  for (D3DObject* o = detail_d3d_object::ObjectListHead(); o; o = o->listNext_) ++n;
  return n;
}

D3DObject* FindD3DObject(const char* name) {
  if (!name) return nullptr;
  varune::critical_section_lock_t lock(MeshRegistryLock());
  for (D3DObject* o = detail_d3d_object::ObjectListHead(); o; o = o->listNext_) {
    if (o->name && varune::sjis::iequals(o->name, name)) return o;
  }
  return nullptr;
}

void ShutdownMeshes() {
  StopSkinningWorkers();
  varune::critical_section_lock_t lock(MeshRegistryLock());
  while (D3DObject* o = detail_d3d_object::ObjectListHead()) {
    o->TearDown();
    delete o;
  }
  ShutdownMeshContainers();
}

HRESULT CreateD3DObject(D3DObject** out, const char* path, DWORD options) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* object = new D3DObject;
  const HRESULT hr = object->Load(path, options);
  if (FAILED(hr)) {
    object->Release();
    return hr;
  }
  *out = object;
  return S_OK;
}

HRESULT D3DObject::SetName(const char* text) {
  if (!text) return E_OUTOFMEMORY;
  char* copy = detail_d3d_object::DuplicateText(text);
  delete[] name;
  name = copy;
  return S_OK;
}

HRESULT D3DObject::Load(const char* file, DWORD options) {
  const HRESULT hr = LoadObject(file, options);
  if (FAILED(hr)) detail_d3d_object::LogLoadFailure("D3DObject::Load", hr, file);
  return hr;
}

HRESULT D3DObject::LoadObject(const char* file, DWORD options) {
  if (SkinningPending()) WaitSkinning();
  AllocateHierarchy alloc(this);
  D3DObjLoadUserData user(this);
  std::uint32_t size = 0;
  void* data = file ? LoadFileA(file, &size) : nullptr;
  HRESULT hr = E_FAIL;
  if (data) {
    char* copy = detail_d3d_object::DuplicateText(file);
    delete[] path;
    path = copy;
    alloc.LoadMaterialNames(data, size);
    // Managed pools are never used.
    if (!(options & (D3DXMESH_VB_WRITEONLY | D3DXMESH_VB_DYNAMIC))) {
      options = (options & ~D3DXMESH_VB_MANAGED) | D3DXMESH_VB_SYSTEMMEM;
    } else {
      options &= ~D3DXMESH_VB_MANAGED;
    }
    if (!(options & (D3DXMESH_IB_WRITEONLY | D3DXMESH_IB_DYNAMIC))) {
      options = (options & ~D3DXMESH_IB_MANAGED) | D3DXMESH_IB_SYSTEMMEM;
    } else {
      options &= ~D3DXMESH_IB_MANAGED;
    }
    IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
    D3DXFRAME* loaded = nullptr;
    std::vector<KeyframedAnimationSet> sets;
    hr = D3DXLoadMeshHierarchyFromXInMemory(data, size, options, device, &alloc, &user, &loaded, &sets);
    if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY) {
      const bool vertexBit = (options & 0x30) != 0, indexBit = (options & 0x300) != 0;
      if (!(vertexBit && indexBit)) {
        if (vertexBit) {
          options |= D3DXMESH_IB_SYSTEMMEM;
        } else {
          options |= D3DXMESH_VB_SYSTEMMEM;
          if (!indexBit) options |= D3DXMESH_IB_SYSTEMMEM;
        }
        hr = D3DXLoadMeshHierarchyFromXInMemory(data, size, options, device, &alloc, &user, &loaded, &sets);
      }
    }
    if (SUCCEEDED(hr)) {
      if (root && --root->refCount <= 0) D3DXFrameDestroy(root, &alloc);
      root = static_cast<MeshFrame*>(loaded);
      animationSets = std::move(sets);
      hr = BindBoneMatrices(root);
      if (!name) SetName(std::string(varune::sjis::base_name(file)).c_str());
      if (!animationSets.empty() && setIndexMap.empty()) {
        for (const KeyframedAnimationSet& set : animationSets) {
          std::string key = set.name;
          varune::sjis::lower_ascii(key.data(), key.size());
          setIndexMap.emplace(key, static_cast<int>(setIndexMap.size()));
        }
        setCount = static_cast<DWORD>(setIndexMap.size());
      }
    }
    sys::LocalFree(data);
  }
  if (FAILED(hr)) detail_d3d_object::LogLoadFailure("D3DObject::LoadObject", hr, file);
  return hr;
}

HRESULT D3DObject::Update(double) {
  if (flags & kRebuildWorld) {
    D3DXMATRIX s, ry, rx, rz, t;
    D3DXMatrixScaling(&s, scale[0], scale[1], scale[2]);
    D3DXMatrixRotationY(&ry, rotation[1]);
    D3DXMatrixRotationX(&rx, rotation[0]);
    D3DXMatrixRotationZ(&rz, rotation[2]);
    D3DXMatrixTranslation(&t, position[0], position[1], position[2]);
    worldMatrix = baseMatrix * s * ry * rx * rz * t;
    flags = (flags & ~kRebuildWorld) | kUpdateFrames;
  }
  if (flags & kUpdateFrames) {
    UpdateFrameMatrices(root, &worldMatrix);
    flags &= ~kUpdateFrames;
  }
  return S_OK;
}

HRESULT D3DObject::Render() {
  if (SkinningPending()) WaitSkinning();
  const HRESULT hr = D3DMesh::Draw(root);
  if (FAILED(hr)) LogFailure("D3DObject::Render", hr);
  return hr;
}

void D3DObject::AddEventTable(const char* setName, const AnimationEventTable& table) {
  if (!setName) return;
  if (!eventTables) eventTables = std::make_unique<std::map<std::string, std::shared_ptr<AnimationEventTable>>>();
  eventTables->emplace(setName, std::make_shared<AnimationEventTable>(table));
}
