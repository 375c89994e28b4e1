/*
 * Finds and loads the textures, meshes and field models that effects ask for by name, and chooses
 * the pixel format for effect images. Names are resolved through the data path table in force at
 * the time of the call. Textures pass through a name table shared by the whole program and tied to
 * the texture list's generation, so a repeated request costs a lookup and an AddRef. Each
 * successful load hands its caller one reference to release, and CEffectResources is a holder for
 * such references. A field model measures its meshes when loaded, and its later recolouring writes
 * vertex alpha by those bounds.
 */
#include "effect/engine/effect_resources.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3dx_texture.h"
#include "render/field/field_frame.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/geometry.h"
#include "render/mesh_hierarchy.h"
#include "render/render_state.h"
#include "render/resource_text.h"
#include "render/texture.h"
#include "render/xfile_extend.h"
#include "sys/local_alloc.h"

namespace detail_effect_resources {

// The current table takes precedence when one is set. Its address also marks name table entries,
// so a change of table makes them stale.
const FilePathEntry* table() { return CurrentDataPathTable ? CurrentDataPathTable : DataPathTable; }

// Sets the texture load divisor to 2^FieldReduce for its scope, 1 after.
struct reduced_divisor_t {
  reduced_divisor_t() {
    // The clamp keeps the shift defined for any setting: 2 gives a divisor of 4, -1 gives 1 and 20
    // gives 65536.
    const int q = std::clamp(FieldReduce, 0, 16);
    const unsigned divisor = 1u << q;
    SetTextureLoadDivisor(&divisor);
  }
  // Sets 1 rather than the divisor found at construction, so these scopes must not be nested: the
  // inner one would end the reduction for the outer.
  ~reduced_divisor_t() {
    const unsigned one = 1;
    SetTextureLoadDivisor(&one);
  }
};

bool in(D3DFORMAT f, std::initializer_list<D3DFORMAT> list) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

// The effect textures loaded so far by name, each with one reference, until
// the texture list is emptied (the device's end): parts spawned by the
// thousand neither resolve their picture's path again nor make a texture
// anew once the last part using it has gone. A name that did not load is
// not looked for again (every bolt of a frame would search the folders)
// until the list ends or another data table is current.
struct named_texture_t {
  // The path table the name was resolved with; the same name may lead to another file under a
  // different table.
  const FilePathEntry* table = nullptr;
  std::string path;
  D3DTexture* texture = nullptr;
};
struct texture_names_t {
  std::uint64_t generation = 0;
  std::unordered_map<std::string, named_texture_t> byName;
  // Maps a name to the path table it failed under, so the failure counts only while that table is
  // current.
  std::unordered_map<std::string, const FilePathEntry*> missing;
};

// Every use of the names goes through here, so the generation check runs before any stored pointer
// is looked at. The returned reference stays valid because the object is static and is only
// emptied, never replaced.
texture_names_t& texture_names() {
  static texture_names_t names;
  if (names.generation != TextureListGeneration()) {
    // Their textures went with the list.
    names.byName.clear();
    names.missing.clear();
    names.generation = TextureListGeneration();
  }
  return names;
}

// The texture kept for the name, or null. An entry whose texture is no
// longer listed under its path (released by its users more often than
// they took it) is dropped unreleased.
D3DTexture* kept_texture(const char* name) {
  auto& byName = texture_names().byName;
  const auto found = byName.find(name);
  if (found == byName.end()) return nullptr;
  const named_texture_t& e = found->second;
  // The order of the tests matters: the texture may already be gone, so its path is read only once
  // TextureListed has confirmed the pointer. The path comparison then catches a different texture
  // that was created at the same address.
  if (e.table == table() && TextureListed(e.texture) && SamePathNoCase(e.texture->path, e.path.c_str())) {
    return e.texture;
  }
  byName.erase(found);
  return nullptr;
}

// Takes a reference for the name table on top of the caller's own. LoadEffectTexture comes here
// only after kept_texture has found nothing or erased the stale entry, so no live entry is
// overwritten.
void keep_texture(const char* name, const std::string& path, D3DTexture* t) {
  t->AddRef();
  texture_names().byName[name] = {table(), path, t};
}

}  // namespace detail_effect_resources

std::string EffectTexturePath(const char* name) {
  if (!name) return {};
  // The test of name[0] before name[1] keeps an empty name from being read past its terminator.
  if (name[0] == '\\' || (name[0] && name[1] == ':')) return name;
  const char* p = GetFilePath(detail_effect_resources::table(), 20, name);
  return p ? p : "";
}

// Tries the cheapest source first: the kept names, the remembered failures, the texture list by
// path, and only then a load. After a first successful load the texture carries two references
// from here, the caller's and the name table's; each later call adds one for its caller.
bool LoadEffectTexture(D3DTexture*& out, const char* name) {
  using namespace detail_effect_resources;
  out = nullptr;
  if (!name) return false;
  if (D3DTexture* kept = kept_texture(name)) {
    kept->AddRef();
    out = kept;
    return true;
  }
  auto& missing = texture_names().missing;
  // A failure recorded under another table does not count, and the name is searched for again.
  if (const auto m = missing.find(name); m != missing.end() && m->second == table()) return false;
  const std::string path = EffectTexturePath(name);
  if (path.empty()) {
    missing[name] = table();
    return false;
  }
  if (D3DTexture* found = FindTexture(path.c_str(), 0, D3DFMT_UNKNOWN)) {
    found->AddRef();
    keep_texture(name, path, found);
    out = found;
    return true;
  }
  // Set up only now, so the lookups above never touch the global divisor; the destructor resets it
  // on both the failing and the successful return.
  reduced_divisor_t divisor;
  D3DTexture* loaded = nullptr;
  if (FAILED(GetTexture(path.c_str(), &loaded, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)) || !loaded) {
    missing[name] = table();
    return false;
  }
  keep_texture(name, path, loaded);
  out = loaded;
  return true;
}

// Works by three classes of display format: 24 and 32 bit, 16 bit, and anything else, which
// includes D3DFMT_UNKNOWN when there is no device. An image format not named in its class, such as
// a compressed one, comes back unchanged.
D3DFORMAT MapEffectImageFormat(D3DFORMAT display, D3DFORMAT image) {
  using detail_effect_resources::in;
  if (in(display, {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8})) {
    // Deep and palettised images become plain 32 bit: an A2R10G10B10 image gives A8R8G8B8, while
    // R8G8B8 stays as it is.
    if (in(image, {D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16, D3DFMT_A8P8, D3DFMT_P8})) {
      return D3DFMT_A8R8G8B8;
    }
    return image;
  }
  if (in(display, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4})) {
    // On a 16 bit display, images without alpha keep more colour bits as R5G6B5; those with alpha
    // go to A4R4G4B4 below, giving up colour precision for 4 bits of alpha.
    if (in(image, {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_X8B8G8R8})) return D3DFMT_R5G6B5;
    if (in(image, {D3DFMT_A8R8G8B8, D3DFMT_A2B10G10R10, D3DFMT_A8B8G8R8, D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16,
                   D3DFMT_A8P8})) {
      return D3DFMT_A4R4G4B4;
    }
    if (image == D3DFMT_P8) return D3DFMT_A1R5G5B5;
    return image;
  }
  // For the remaining displays only palettised images are converted.
  if (in(image, {D3DFMT_A8P8, D3DFMT_P8})) return D3DFMT_A8R8G8B8;
  return image;
}

D3DFORMAT EffectImageFormatFromBytes(const void* data, std::size_t size, D3DFORMAT display) {
  if (!data || size == 0) return D3DFMT_UNKNOWN;
  D3DXIMAGE_INFO info{};
  // 5000 bytes give a head of 2048, and 100 bytes give 100.
  const UINT head = static_cast<UINT>(std::min<std::size_t>(size, 2048));
  if (FAILED(D3DXGetImageInfoFromFileInMemory(data, head, &info)) || info.Format == D3DFMT_UNKNOWN) {
    info = {};
    // A second try makes sense only when there are bytes beyond the head, and D3DX takes the size
    // as a UINT, so larger data is refused instead of being truncated by the cast.
    if (size <= head || size > UINT_MAX || FAILED(D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info))) {
      return D3DFMT_UNKNOWN;
    }
  }
  if (info.Format == D3DFMT_UNKNOWN) return D3DFMT_UNKNOWN;
  return MapEffectImageFormat(display, info.Format);
}

// Reads a file in two steps so that most of it need not be loaded when its header is enough. Each
// buffer is freed before the function returns, and size is overwritten by the second load.
D3DFORMAT GetEffectImageInfo(const char* path) {
  if (!path) return D3DFMT_UNKNOWN;
  const D3DFORMAT display = g_d3dApp ? g_d3dApp->present.BackBufferFormat : D3DFMT_UNKNOWN;
  std::uint32_t size = 0;
  void* head = LoadFileA(path, &size, 2048);
  if (!head) return D3DFMT_UNKNOWN;
  D3DXIMAGE_INFO info{};
  const bool headerOk = SUCCEEDED(D3DXGetImageInfoFromFileInMemory(head, size, &info)) && info.Format != D3DFMT_UNKNOWN;
  sys::LocalFree(head);
  if (headerOk) return MapEffectImageFormat(display, info.Format);
  void* whole = LoadFileA(path, &size, 0);
  if (!whole) return D3DFMT_UNKNOWN;
  const D3DFORMAT f = EffectImageFormatFromBytes(whole, size, display);
  sys::LocalFree(whole);
  return f;
}

// The key is looked up before file is checked, so a call with a null file still succeeds if the
// keyed object is already loaded. A null or empty key means no sharing: nothing is looked up and
// the new object is left unnamed.
bool LoadEffectMesh(D3DObject*& out, const char* file, const char* key) {
  out = nullptr;
  if (key && *key) {
    if (D3DObject* found = FindD3DObject(key)) {
      found->AddRef();
      out = found;
      return true;
    }
  }
  if (!file) return false;
  std::string path;
  if (const char* p = GetFilePath(detail_effect_resources::table(), 25, file)) path = p;
  if (path.empty() || ResolveExistingPath(path.c_str()) == 0) {
    // This second path is not tested for existence; a missing file shows up as a failure of
    // CreateD3DObject.
    const char* p = GetFilePath(detail_effect_resources::table(), 26, file);
    path = p ? p : "";
  }
  if (path.empty()) return false;
  detail_effect_resources::reduced_divisor_t divisor;
  D3DObject* object = nullptr;
  if (FAILED(CreateD3DObject(&object, path.c_str(), 0)) || !object) return false;
  // The name is what lets a later call with the same key find this object.
  if (key && *key) object->SetName(key);
  out = object;
  return true;
}

HRESULT SetEffectMeshAnimation(D3DObject* object, int setIndex, double transition) {
  return object ? object->SetAnimation(setIndex, transition) : E_INVALIDARG;
}

// Gives back one reference per entry, so an object listed twice must have been referenced twice.
// Null entries are skipped.
void CEffectResources::Clear() {
  for (D3DTexture* t : textures) {
    if (t) t->Release();
  }
  for (D3DObject* m : meshes) {
    if (m) m->Release();
  }
  textures.clear();
  meshes.clear();
}

void CEffectResources::Destroy() {
  Clear();
  // clear() leaves the capacity in place, so the storage has to be given up separately.
  textures.shrink_to_fit();
  meshes.shrink_to_fit();
}

// --- EffectFieldModel ---

namespace detail_effect_resources {

// Mesh walk callback; argument is the EffectFieldModel. The bounds are in each mesh's own vertex
// coordinates, with no frame transform applied, and the mesh is chosen as in recolour so that
// positions and bounds agree. A mesh that is empty or cannot be measured adds nothing and still
// returns S_OK.
HRESULT widen_bounds(MeshContainer* c, void* argument) {
  auto* m = static_cast<EffectFieldModel*>(argument);
  ID3DXMesh* mesh = c->Skinned() && c->bindPoseMesh ? c->bindPoseMesh : c->DrawnMesh();
  if (!mesh || mesh->GetNumVertices() == 0) return S_OK;
  D3DXVECTOR3 lo, hi;
  if (FAILED(MeshBoundingBox(mesh, &lo, &hi, nullptr))) return S_OK;
  const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  for (int i = 0; i < 3; ++i) {
    m->boundsMin[i] = std::min(m->boundsMin[i], l[i]);
    m->boundsMax[i] = std::max(m->boundsMax[i], h[i]);
  }
  return S_OK;
}

// Mesh walk callback with two modes. Without an easing curve the container sets one alpha for the
// whole mesh; with one, each vertex gets an alpha from its position along the chosen axis.
HRESULT recolour(MeshContainer* c, void* argument) {
  const auto* m = static_cast<const EffectFieldModel*>(argument);
  if (!m->easing) {
    // Truncates, so 0.5 gives 127.
    const int alpha = static_cast<int>(std::clamp(m->alphaLow * 255.0f, 0.0f, 255.0f));
    return c->SetAlpha(alpha);
  }
  // Gives the mesh a colour element when it has none and fills the list of
  // starting colours.
  if (c->unscaledColours.empty()) c->SetAlpha(INT_MAX);
  // Fetched after the SetAlpha call above, so that the declaration read below includes a colour
  // element added there.
  ID3DXMesh* mesh = c->Skinned() && c->bindPoseMesh ? c->bindPoseMesh : c->DrawnMesh();
  if (!mesh) return S_OK;
  const int colour = mesh->FindElement(D3DDECLUSAGE_COLOR, 0);
  const int position = mesh->FindElement(D3DDECLUSAGE_POSITION, 0);
  if (colour < 0 || position < 0) return S_OK;
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  mesh->GetDeclaration(decl);
  const WORD colourOffset = decl[colour].Offset, positionOffset = decl[position].Offset;
  std::uint8_t* v = nullptr;
  HRESULT hr = mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
  if (FAILED(hr)) return hr;
  // Taking the smaller count keeps the loop inside both the vertex buffer and the colour list.
  const DWORD count = std::min<DWORD>(mesh->GetNumVertices(), static_cast<DWORD>(c->unscaledColours.size()));
  const UINT stride = mesh->GetNumBytesPerVertex();
  const int axis = std::clamp(m->axis, 0, 2);
  const float extent = m->boundsMax[axis] - m->boundsMin[axis];
  for (DWORD i = 0; i < count; ++i) {
    std::uint8_t* vertex = v + static_cast<std::size_t>(i) * stride;
    float p[3];
    std::memcpy(p, vertex + positionOffset, sizeof p);
    // With bounds 2 to 10, a vertex at 4 gives t = 0.25. A flat model, or one whose bounds were
    // never widened, has no positive extent and uses t = 0, which avoids the division.
    const float t = extent > 0.0f ? (p[axis] - m->boundsMin[axis]) / extent : 0.0f;
    float f = m->easing(t) * (m->alphaHigh - m->alphaLow) + m->alphaLow;
    f = std::clamp(f, 0.0f, 1.0f);
    const std::uint32_t start = c->unscaledColours[i];
    // Scales the starting alpha, not the present one, so repeated recolouring does not compound.
    // With t = 0.25, alphas 0.5 to 1 and a linear curve, f is 0.625 and a starting alpha of 200
    // becomes 125.
    const int alpha = std::clamp(static_cast<int>(static_cast<float>(start >> 24) * f), 0, 255);
    std::uint32_t now;
    std::memcpy(&now, vertex + colourOffset, 4);
    now = (now & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24);
    std::memcpy(vertex + colourOffset, &now, 4);
  }
  mesh->UnlockVertexBuffer();
  return S_OK;
}

}  // namespace detail_effect_resources

// Drops the old map first, so any failure leaves the model without one.
bool EffectFieldModel::Load(const char* name, int fileId, bool unshared) {
  Release();
  if (!name) return false;
  const char* p = GetFilePath(detail_effect_resources::table(), fileId, name);
  if (!p || !*p) return false;
  const std::string path = p;
  // Recolouring writes into the map's own meshes, so models sharing a map also share its alpha; a
  // model that needs its own has to ask for an unshared one.
  CFieldMap* found = unshared ? nullptr : FindFieldMap(path.c_str());
  if (found) {
    found->AddRef();
    map = found;
  } else {
    auto* created = new (std::nothrow) CFieldMap;
    if (!created) return false;
    // The load only reads the extension text, so it need not outlive it.
    const std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path.c_str());
    if (!created->Load(path.c_str(), extend.get(), nullptr, nullptr, false, 16)) {
      created->Release();
      return false;
    }
    map = created;
  }
  for (int i = 0; i < 3; ++i) {
    // Inverted limits let the first measured mesh set both ends.
    boundsMin[i] = FLT_MAX;
    boundsMax[i] = -FLT_MAX;
  }
  if (MeshFrame* root = Root()) ForEachMeshContainer(root, detail_effect_resources::widen_bounds, this);
  return true;
}

bool LoadEffectFieldModel(EffectFieldModel& model, const char* name, int fileId, bool unshared) {
  return model.Load(name, fileId, unshared);
}

void EffectFieldModel::SetAlpha(float value) {
  if (value == alphaLow && value == alphaHigh) return;
  alphaLow = alphaHigh = value;
  easing = nullptr;
  Recolour();
}

void EffectFieldModel::SetGradient(float low, float high) {
  if (low == alphaLow && high == alphaHigh) return;
  alphaLow = low;
  alphaHigh = high;
  // A curve that is not null sends recolour down its per-vertex branch; SetAlpha clears it again.
  easing = EaseLinear;
  axis = 1;
  Recolour();
}

// Applies the present alphas, curve and axis. Code that changes those public fields directly has
// to call this for the change to reach the vertices.
void EffectFieldModel::Recolour() {
  if (MeshFrame* root = Root()) ForEachMeshContainer(root, detail_effect_resources::recolour, this);
}

MeshFrame* EffectFieldModel::Root() const {
  if (!map || !map->model || !map->model->object) return nullptr;
  return map->model->object->root;
}

void EffectFieldModel::Release() {
  if (map) map->Release();
  // Clearing the pointer lets Load and the destructor call this again without releasing twice.
  map = nullptr;
}

void DrawFieldModelsAlone() {
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!device || FieldMapCount() == 0) return;
  using varune::graphic::render_state_guard_t;
  // Each guard holds its state for the whole function and puts it back at the end of the scope.
  render_state_guard_t lighting(D3DRS_LIGHTING, TRUE), ambient(D3DRS_AMBIENT, 0xFF606060u);
  render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, FALSE), alphaTest(D3DRS_ALPHATESTENABLE, FALSE);
  render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_ONE), dest(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  render_state_guard_t zWrite(D3DRS_ZWRITEENABLE, TRUE), zFunc(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  render_state_guard_t cull(D3DRS_CULLMODE, D3DCULL_CCW);
  // The guards cover render states only, so light 0, its enable flag and the world matrix are
  // saved here and put back by hand after the drawing.
  D3DLIGHT9 kept{};
  BOOL keptOn = FALSE;
  device->GetLight(0, &kept);
  device->GetLightEnable(0, &keptOn);
  D3DXMATRIX world;
  device->GetTransform(D3DTS_WORLD, &world);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
  light.Direction = {0.5f, -0.7f, 0.5f};
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  DrawFieldScene(nullptr);
  device->SetLight(0, &kept);
  device->LightEnable(0, keptOn);
  device->SetTransform(D3DTS_WORLD, &world);
}
